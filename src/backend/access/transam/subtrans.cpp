/*
 * subtrans.cpp
 *    The subtransaction parent log.
 *
 * PLACEHOLDER until subtransactions exist: the check hook of subtransaction_buffers, which
 * accepts every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_subtrans_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

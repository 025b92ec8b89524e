/*
 * clog.cpp
 *    The commit log.
 *
 * PLACEHOLDER until the commit log exists: the check hook of transaction_buffers, which
 * accepts every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_transaction_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

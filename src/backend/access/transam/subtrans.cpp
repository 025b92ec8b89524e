/*
 * subtrans.cpp
 *    The subtransaction parent log.
 *
 * PLACEHOLDER until subtransactions exist: the check hook of subtransaction_buffers, which
 * accepts every value.
 * Its area of the main segment (the subtransaction map's buffers) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/subtrans.h"
#include "utils/guc_hooks.h"

bool
check_subtrans_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
SUBTRANSShmemSize(void)
{
    return 0;
}

void
SUBTRANSShmemInit(void)
{
}

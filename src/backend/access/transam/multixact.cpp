/*
 * multixact.cpp
 *    Multixacts: sets of transactions locking one row.
 *
 * PLACEHOLDER until multixacts exist: the check hooks of their buffer settings, which accept
 * every value.
 * Its area of the main segment (the multixact buffers and state) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/multixact.h"
#include "utils/guc_hooks.h"

bool
check_multixact_offset_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_multixact_member_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
MultiXactShmemSize(void)
{
    return 0;
}

void
MultiXactShmemInit(void)
{
}

/*
 * multixact.cpp
 *    Multixacts: sets of transactions locking one row.
 *
 * PLACEHOLDER until multixacts exist: the check hooks of their buffer settings, which accept
 * every value, and the next identifier, which is the first since none has been assigned.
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

MultiXactId
ReadNextMultiXactId(void)
{
    return FirstMultiXactId;
}

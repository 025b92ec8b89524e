/*
 * autovacuum.cpp
 *    The autovacuum launcher and workers.
 *
 * PLACEHOLDER until autovacuum exists: the check hook of autovacuum_work_mem, which accepts
 * every value.
 * Its area of the main segment (the autovacuum worker slots) takes no room and holds
 * nothing yet, and no launcher is asked for.
 */
#include "norvex.h"

#include "overhold/autovacuum.h"
#include "utils/guc_hooks.h"

bool
check_autovacuum_work_mem(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
AutoVacuumShmemSize(void)
{
    return 0;
}

void
AutoVacuumShmemInit(void)
{
}

bool
AutoVacuumingActive(void)
{
    return false;
}

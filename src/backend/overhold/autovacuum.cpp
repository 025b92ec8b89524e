/*
 * autovacuum.cpp
 *    The autovacuum launcher and workers.
 *
 * PLACEHOLDER until autovacuum exists: the check hook of autovacuum_work_mem, which accepts
 * every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_autovacuum_work_mem(int *newval, void **extra, GucSource source)
{
    return true;
}

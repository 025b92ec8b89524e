/*
 * vacuum.cpp
 *    VACUUM and ANALYZE.
 *
 * PLACEHOLDER until the maintenance commands exist: the check hook of
 * vacuum_buffer_usage_limit, which accepts every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_vacuum_buffer_usage_limit(int *newval, void **extra, GucSource source)
{
    return true;
}

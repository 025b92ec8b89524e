/*
 * xlogprefetcher.cpp
 *    Prefetching of blocks referenced by the write-ahead log during recovery.
 *
 * PLACEHOLDER until recovery exists: the hooks of recovery_prefetch, which accept every
 * value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_recovery_prefetch(int *new_value, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_prefetch(int new_value, void *extra)
{
}

/*
 * xlogprefetcher.cpp
 *    Prefetching of blocks referenced by the write-ahead log during recovery.
 *
 * PLACEHOLDER until recovery exists: the hooks of recovery_prefetch, which accept every
 * value.
 * Its area of the main segment (the prefetcher's statistics) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/xlogprefetcher.h"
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

Size
XLogPrefetchShmemSize(void)
{
    return 0;
}

void
XLogPrefetchShmemInit(void)
{
}

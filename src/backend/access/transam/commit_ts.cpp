/*
 * commit_ts.cpp
 *    Commit timestamps.
 *
 * PLACEHOLDER until commit timestamps exist: the check hook of commit_timestamp_buffers,
 * which accepts every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_commit_ts_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

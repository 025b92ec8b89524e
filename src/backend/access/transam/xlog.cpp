/*
 * xlog.cpp
 *    The write-ahead log.
 *
 * PLACEHOLDER until the write-ahead log exists: the server is never in recovery, and the
 * hooks of the log's settings accept every value; the show hooks of archive_command and
 * in_hot_standby are complete. There is no control file yet: whether pages carry checksums
 * is the value of the data_checksums setting, which nothing but tests changes. The
 * checkpoint statistics record exists for the code that fills it.
 * Its area of the main segment (the log's insertion state and buffers) takes no room and
 * holds nothing yet.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"

CheckpointStatsData CheckpointStats;

bool
RecoveryInProgress(void)
{
    return false;
}

bool
DataChecksumsEnabled(void)
{
    return data_checksums;
}

/* There is no log to recover from yet. */
void
StartupXLOG(void)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the write-ahead log is not available in this build yet"));
}

void
ShutdownXLOG(int code, Datum arg)
{
}

bool
check_wal_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_max_wal_size(int newval, void *extra)
{
}

void
assign_checkpoint_completion_target(double newval, void *extra)
{
}

bool
check_wal_segment_size(int *newval, void **extra, GucSource source)
{
    return true;
}

const char *
show_archive_command(void)
{
    return XLogArchiveMode != 0 ? XLogArchiveCommand : "(disabled)";
}

const char *
show_in_hot_standby(void)
{
    return RecoveryInProgress() ? "on" : "off";
}

bool
check_wal_consistency_checking(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_wal_consistency_checking(const char *newval, void *extra)
{
}

void
assign_wal_sync_method(int new_wal_sync_method, void *extra)
{
}

Size
XLOGShmemSize(void)
{
    return 0;
}

void
XLOGShmemInit(void)
{
}

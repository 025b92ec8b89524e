/*
 * xlogrecovery.cpp
 *    Recovery and its targets.
 *
 * The shared recovery state "XLOG Recovery Ctl" is built here: how far replay has gone, the
 * time of the last replayed transaction, hot standby, promotion and the pause state, all
 * under its spinlock; the startup process caches the two flags that never go back.
 *
 * PLACEHOLDER until recovery exists: the hooks of the recovery-target settings and of
 * primary_slot_name, which accept every value; InitWalRecovery accepts only a cluster that
 * was shut down cleanly (anything else is refused with FATAL: crash recovery is not
 * built), PerformWalRecovery replays nothing, and FinishWalRecovery reports the end of the
 * log as the end of the shutdown checkpoint record the control file points at.
 */
#include "norvex.h"

#include "access/xlogrecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "port/fileops.h"
#include "access/xlogrecord.h"
#include "catalog/qz_control.h"
#include "miscadmin.h"
#include "overhold/startup.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

#include "utils/guc_hooks.h"

bool reachedConsistency = false;
bool ArchiveRecoveryRequested = false;
bool lastReplayedFullPageWrites = false;

typedef struct XLogRecoveryShared
{
    bool hot_standby_active;
    bool promote_triggered;
    Latch recovery_wakeup_latch;
    XLogRecPtr last_replayed_read;
    XLogRecPtr last_replayed_end;
    TimeLineID last_replayed_tli;
    XLogRecPtr replay_end;
    TimeLineID replay_end_tli;
    TimestampTz latest_xact_time;
    TimestampTz current_chunk_start_time;
    int32 pause_state;
    ConditionVariable not_paused;
    slock_t info_lock;
} XLogRecoveryShared;

static XLogRecoveryShared *XLogRecoveryCtl = nullptr;

/* Caches of the startup process: once true they never go back. */
static bool hotStandbyActiveHere = false;
static bool promoteTriggeredHere = false;
static bool walReceiverReplyRequested = false;
/* When and from where the startup process last received log (set by page reading). */
static TimestampTz XLogReceiptTime = 0;
static bool XLogReceiptFromStream = false;

/* What FinishWalRecovery hands back; lives as long as the process. */
static EndOfWalRecoveryInfo end_of_recovery_info;
static struct ControlFile *recovery_control = nullptr;

bool
check_recovery_target(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target(const char *newval, void *extra)
{
}

bool
check_recovery_target_xid(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_xid(const char *newval, void *extra)
{
}

bool
check_recovery_target_time(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_time(const char *newval, void *extra)
{
}

bool
check_recovery_target_name(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_name(const char *newval, void *extra)
{
}

bool
check_recovery_target_lsn(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_lsn(const char *newval, void *extra)
{
}

bool
check_recovery_target_timeline(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_timeline(const char *newval, void *extra)
{
}

bool
check_primary_slot_name(char **newval, void **extra, GucSource source)
{
    return true;
}

Size
XLogRecoveryShmemSize(void)
{
    return sizeof(XLogRecoveryShared);
}

void
XLogRecoveryShmemInit(void)
{
    bool found;
    XLogRecoveryCtl = (XLogRecoveryShared *) ShmemInitStruct("XLOG Recovery Ctl",
                                                             sizeof(XLogRecoveryShared), &found);
    hotStandbyActiveHere = promoteTriggeredHere = false;
    if (found)
        return;
    memset(XLogRecoveryCtl, 0, sizeof(XLogRecoveryShared));
    SpinLockInit(&XLogRecoveryCtl->info_lock);
    InitSharedLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
    ConditionVariableInit(&XLogRecoveryCtl->not_paused);
}

/* ----------------------------------------------------------------
 * The start-up sequence's calls
 * ----------------------------------------------------------------
 */

void
InitWalRecovery(struct ControlFile *control, bool *was_shutdown, bool *have_backup_label,
                bool *have_tblspc_map)
{
    recovery_control = control;
    *have_backup_label = *have_tblspc_map = false;
    if (control->state != DB_SHUTDOWNED)
        ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg_internal("recovery of a cluster that was not shut down cleanly is not "
                                "available in this build yet"));
    *was_shutdown = true;
    InRecovery = false;
}

void
PerformWalRecovery(void)
{
}

/* The log ends right after the shutdown checkpoint record; its page comes from the file. */
EndOfWalRecoveryInfo *
FinishWalRecovery(void)
{
    const struct ControlFile *control = recovery_control;
    XLogRecPtr last = control->checkpoint_location;
    TimeLineID tli = control->checkpoint_copy.timeline;
    uint64 usable = LSNToUsableBytePosForSize(last, wal_segment_size);
    usable += MAXALIGN(SizeOfXLogRecord + 2 + sizeof(CheckPoint));
    XLogRecPtr end = UsableBytePosToLSNForSize(usable, wal_segment_size, false);

    EndOfWalRecoveryInfo *info = &end_of_recovery_info;
    memset(info, 0, sizeof(*info));
    info->endOfLog = end;
    info->endOfLogTLI = tli;
    info->lastRec = last;
    info->lastRecTLI = tli;
    info->lastPageBeginPtr = XLogPageStart(end);
    info->lastPage = (char *) MemoryContextAllocZero(TopMemoryContext, XLOG_BLCKSZ);

    if (end % XLOG_BLCKSZ != 0) {
        char path[MAXQZPATH];
        XLogSegNo segno = XLByteToSeg(end, wal_segment_size);
        XLogFilePath(path, tli, segno, wal_segment_size);
        int fd = BasicOpenFile(path, O_RDONLY | O_BINARY);
        if (fd < 0)
            ereport(FATAL, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
        off_t offset = XLogSegmentOffset(info->lastPageBeginPtr, wal_segment_size);
        if (pread(fd, info->lastPage, XLOG_BLCKSZ, offset) != XLOG_BLCKSZ)
            ereport(FATAL, errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path));
        close(fd);
    }
    return info;
}

void
ShutdownWalRecovery(void)
{
}

/* ----------------------------------------------------------------
 * Replay progress
 * ----------------------------------------------------------------
 */

XLogRecPtr
GetXLogReplayRecPtr(TimeLineID *timeline)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecPtr result = XLogRecoveryCtl->last_replayed_end;
    TimeLineID tli = XLogRecoveryCtl->last_replayed_tli;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (timeline != nullptr)
        *timeline = tli;
    return result;
}

XLogRecPtr
GetCurrentReplayRecPtr(TimeLineID *timeline)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecPtr result = XLogRecoveryCtl->replay_end;
    TimeLineID tli = XLogRecoveryCtl->replay_end_tli;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (timeline != nullptr)
        *timeline = tli;
    return result;
}

void
SetLatestXTime(TimestampTz xtime)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->latest_xact_time = xtime;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

TimestampTz
GetLatestXTime(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    TimestampTz result = XLogRecoveryCtl->latest_xact_time;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return result;
}

void
SetCurrentChunkStartTime(TimestampTz xtime)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->current_chunk_start_time = xtime;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

TimestampTz
GetCurrentChunkReplayStartTime(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    TimestampTz result = XLogRecoveryCtl->current_chunk_start_time;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return result;
}

void
GetXLogReceiptTime(TimestampTz *receipt_time, bool *from_stream)
{
    *receipt_time = XLogReceiptTime;
    *from_stream = XLogReceiptFromStream;
}

/* ----------------------------------------------------------------
 * Pause, hot standby and promotion
 * ----------------------------------------------------------------
 */

RecoveryPauseState
GetRecoveryPauseState(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    RecoveryPauseState state = (RecoveryPauseState) XLogRecoveryCtl->pause_state;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return state;
}

void
SetRecoveryPause(bool recovery_pause)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    if (!recovery_pause)
        XLogRecoveryCtl->pause_state = RECOVERY_NOT_PAUSED;
    else if (XLogRecoveryCtl->pause_state == RECOVERY_NOT_PAUSED)
        XLogRecoveryCtl->pause_state = RECOVERY_PAUSE_REQUESTED;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (!recovery_pause)
        ConditionVariableBroadcast(&XLogRecoveryCtl->not_paused);
}

/* A requested pause becomes a pause. */
static void
ConfirmRecoveryPaused(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    if (XLogRecoveryCtl->pause_state == RECOVERY_PAUSE_REQUESTED)
        XLogRecoveryCtl->pause_state = RECOVERY_PAUSED;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

void
SetHotStandbyActive(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->hot_standby_active = true;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    hotStandbyActiveHere = true;
}

bool
HotStandbyActive(void)
{
    if (hotStandbyActiveHere)
        return true;
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    hotStandbyActiveHere = XLogRecoveryCtl->hot_standby_active;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return hotStandbyActiveHere;
}

bool
PromoteIsTriggered(void)
{
    if (promoteTriggeredHere)
        return true;
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    promoteTriggeredHere = XLogRecoveryCtl->promote_triggered;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return promoteTriggeredHere;
}

static void
SetPromoteIsTriggered(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->promote_triggered = true;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    /* A pause must not outlive the promotion that ends recovery. */
    SetRecoveryPause(false);
    promoteTriggeredHere = true;
}

#define PROMOTE_SIGNAL_FILE "promote"

bool
CheckPromoteSignal(void)
{
    struct stat info;
    return stat(PROMOTE_SIGNAL_FILE, &info) == 0;
}

void
RemovePromoteSignalFiles(void)
{
    unlink(PROMOTE_SIGNAL_FILE);
}

bool
CheckForStandbyTrigger(void)
{
    if (promoteTriggeredHere)
        return true;
    if (IsPromoteSignaled() && CheckPromoteSignal()) {
        ereport(LOG, errmsg("received promote request"));
        RemovePromoteSignalFiles();
        ResetPromoteSignaled();
        SetPromoteIsTriggered();
        return true;
    }
    return false;
}

void
OwnRecoveryWakeupLatch(void)
{
    OwnLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
}

void
WakeupRecovery(void)
{
    SetLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
}

void
XLogRequestWalReceiverReply(void)
{
    walReceiverReplyRequested = true;
}

void
recoveryPausesHere(bool end_of_recovery)
{
    if (!HotStandbyActive() || PromoteIsTriggered())
        return;

    if (end_of_recovery)
        ereport(LOG, errmsg("pausing at the end of recovery"),
                errhint("Execute qz_wal_replay_resume() to promote."));
    else
        ereport(LOG, errmsg("recovery has paused"),
                errhint("Execute qz_wal_replay_resume() to continue."));

    while (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED) {
        ProcessStartupProcInterrupts();
        if (CheckForStandbyTrigger())
            return;
        ConfirmRecoveryPaused();
        ConditionVariableTimedSleep(&XLogRecoveryCtl->not_paused, 1000,
                                    WAIT_EVENT_RECOVERY_PAUSE);
    }
    ConditionVariableCancelSleep();
}

void
RecoveryRequiresIntParameter(const char *param_name, int current_value, int primary_value)
{
    if (current_value >= primary_value)
        return;

    if (HotStandbyActive()) {
        bool warned_for_promote = false;
        ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("hot standby is not possible because of insufficient parameter settings"),
                errdetail("%s = %d is a lower setting than on the primary server, where its "
                          "value was %d.",
                          param_name, current_value, primary_value));
        SetRecoveryPause(true);
        ereport(LOG, errmsg("recovery has paused"),
                errdetail("If recovery is unpaused, the server will shut down."),
                errhint("You can then restart the server after making the necessary "
                        "configuration changes."));
        while (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED) {
            ProcessStartupProcInterrupts();
            if (CheckForStandbyTrigger() && !warned_for_promote) {
                ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("promotion is not possible because of insufficient parameter "
                               "settings"),
                        errdetail("%s = %d is a lower setting than on the primary server, where "
                                  "its value was %d.",
                                  param_name, current_value, primary_value),
                        errhint("Restart the server after making the necessary configuration "
                                "changes."));
                warned_for_promote = true;
            }
            ConfirmRecoveryPaused();
            ConditionVariableTimedSleep(&XLogRecoveryCtl->not_paused, 1000,
                                        WAIT_EVENT_RECOVERY_PAUSE);
        }
        ConditionVariableCancelSleep();
    }

    ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("recovery aborted because of insufficient parameter settings"),
            errdetail("%s = %d is a lower setting than on the primary server, where its value "
                      "was %d.",
                      param_name, current_value, primary_value),
            errhint("You can restart the server after making the necessary configuration "
                    "changes."));
}

/*
 * access/xlogrecovery.h
 *    Recovery: whether it was requested, the calls of the start-up sequence around replay,
 *    and the shared recovery state (replay progress, pause, promotion, hot standby).
 */
#ifndef ACCESS_XLOGRECOVERY_H
#define ACCESS_XLOGRECOVERY_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "utils/timestamp.h"

struct ControlFile;

extern QZ_EXPORT bool reachedConsistency;
/* Log is being fetched from the archive (and stream), not from qz_wal alone. */
extern QZ_EXPORT bool InArchiveRecovery;
/* Standby mode: keep replaying until promoted. */
extern QZ_EXPORT bool StandbyMode;
/* The timeline recovery follows. */
extern QZ_EXPORT TimeLineID recoveryTargetTLI;

/* Kinds of recovery target. */
typedef enum RecoveryTargetType
{
    RECOVERY_TARGET_UNSET = 0,
    RECOVERY_TARGET_XID = 1,
    RECOVERY_TARGET_TIME = 2,
    RECOVERY_TARGET_NAME = 3,
    RECOVERY_TARGET_LSN = 4,
    RECOVERY_TARGET_IMMEDIATE = 5,
} RecoveryTargetType;

/* What recovery does when it reaches its target (recovery_target_action). */
typedef enum RecoveryTargetAction
{
    RECOVERY_TARGET_ACTION_PAUSE = 0,
    RECOVERY_TARGET_ACTION_PROMOTE = 1,
    RECOVERY_TARGET_ACTION_SHUTDOWN = 2,
} RecoveryTargetAction;

/* Which timeline recovery follows (recovery_target_timeline). */
typedef enum RecoveryTargetTimeLineGoal
{
    RECOVERY_TARGET_TIMELINE_CONTROLFILE = 0,
    RECOVERY_TARGET_TIMELINE_LATEST = 1,
    RECOVERY_TARGET_TIMELINE_NUMERIC = 2,
} RecoveryTargetTimeLineGoal;

extern QZ_EXPORT RecoveryTargetType recoveryTarget;
extern QZ_EXPORT TransactionId recoveryTargetXid;
extern QZ_EXPORT TimestampTz recoveryTargetTime;
extern QZ_EXPORT const char *recoveryTargetName;
extern QZ_EXPORT XLogRecPtr recoveryTargetLSN;
extern QZ_EXPORT RecoveryTargetTimeLineGoal recoveryTargetTimeLineGoal;
extern QZ_EXPORT TimeLineID recoveryTargetTLIRequested;
/* "recovery.signal" or "standby.signal" was found. */
extern QZ_EXPORT bool ArchiveRecoveryRequested;
/* The full_page_writes value last seen in the replayed log. */
extern QZ_EXPORT bool lastReplayedFullPageWrites;

/* Values of the pause state. */
typedef enum RecoveryPauseState
{
    RECOVERY_NOT_PAUSED = 0,
    RECOVERY_PAUSE_REQUESTED = 1,
    RECOVERY_PAUSED = 2,
} RecoveryPauseState;

/* Where the log ended, as the start-up sequence continues from it. */
typedef struct EndOfWalRecoveryInfo
{
    XLogRecPtr endOfLog;          /* just past the last valid record */
    TimeLineID endOfLogTLI;
    XLogRecPtr lastRec;           /* start of the last valid record */
    TimeLineID lastRecTLI;
    XLogRecPtr lastPageBeginPtr;  /* the page holding endOfLog, and its bytes */
    char *lastPage;
    XLogRecPtr abortedRecPtr;     /* a torn record and its missing continuation; 0 if none */
    XLogRecPtr missingContrecPtr;
    char *recoveryStopReason;
    bool standby_signal_file_found;
    bool recovery_signal_file_found;
} EndOfWalRecoveryInfo;

/* Size and create-or-attach of the recovery state in the main segment. */
Size XLogRecoveryShmemSize(void);
void XLogRecoveryShmemInit(void);

/* The start-up sequence's calls. */
void InitWalRecovery(struct ControlFile *control, bool *was_shutdown, bool *have_backup_label,
                     bool *have_tblspc_map);
void PerformWalRecovery(void);
EndOfWalRecoveryInfo *FinishWalRecovery(void);
void ShutdownWalRecovery(void);
/* Declares the cluster consistent once replay has passed the minimum recovery point. */
void CheckRecoveryConsistency(void);
/* Called by the startup process's reload handling when the connection settings changed. */
void StartupRequestWalReceiverRestart(void);

struct StringInfoData;
struct XLogReaderState;
/* Appends the description of the reader's current record. */
void xlog_outdesc(struct StringInfoData *buf, struct XLogReaderState *record);

/* Replay progress. */
XLogRecPtr GetXLogReplayRecPtr(TimeLineID *timeline);
XLogRecPtr GetCurrentReplayRecPtr(TimeLineID *timeline);
TimestampTz GetLatestXTime(void);
TimestampTz GetCurrentChunkReplayStartTime(void);
void GetXLogReceiptTime(TimestampTz *receipt_time, bool *from_stream);

/* Pause and promotion. */
RecoveryPauseState GetRecoveryPauseState(void);
void SetRecoveryPause(bool recovery_pause);
bool HotStandbyActive(void);
bool PromoteIsTriggered(void);
bool CheckPromoteSignal(void);
void RemovePromoteSignalFiles(void);
void WakeupRecovery(void);
void XLogRequestWalReceiverReply(void);
void RecoveryRequiresIntParameter(const char *param_name, int current_value, int primary_value);

/* For the replay loop of the startup process. */
void SetLatestXTime(TimestampTz xtime);
void SetCurrentChunkStartTime(TimestampTz xtime);
void recoveryPausesHere(bool end_of_recovery);
bool CheckForStandbyTrigger(void);
void SetHotStandbyActive(void);
void OwnRecoveryWakeupLatch(void);

#endif /* ACCESS_XLOGRECOVERY_H */

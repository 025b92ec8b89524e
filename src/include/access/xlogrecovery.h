/*
 * access/xlogrecovery.h
 *    Recovery: whether it was requested, the calls of the start-up sequence around replay,
 *    and the shared recovery state (replay progress, pause, promotion, hot standby).
 *
 * PLACEHOLDER until recovery exists: InitWalRecovery, PerformWalRecovery and
 * FinishWalRecovery only handle a cluster that was shut down cleanly (see xlogrecovery.cpp).
 */
#ifndef ACCESS_XLOGRECOVERY_H
#define ACCESS_XLOGRECOVERY_H

#include "access/xlogdefs.h"
#include "utils/timestamp.h"

struct ControlFile;

extern QZ_EXPORT bool reachedConsistency;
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

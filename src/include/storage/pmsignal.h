/*
 * storage/pmsignal.h
 *    Signals from children to the overhold (a reason flag in shared memory, then one user
 *    signal), the overhold's quit reason, the state of every child slot, and the test of
 *    whether the overhold is still alive.
 *
 * The overhold's death is seen as end-of-file on a pipe whose write end only the overhold
 * holds: every child inherits the read end (OverholdHandle) and closes the write end after
 * fork, so the kernel ends the pipe exactly when the overhold is gone, however it died.
 */
#ifndef STORAGE_PMSIGNAL_H
#define STORAGE_PMSIGNAL_H

typedef enum OverholdSignalReason
{
    OH_RECOVERY_STARTED = 0,
    OH_RECOVERY_CONSISTENT = 1,
    OH_BEGIN_HOT_STANDBY = 2,
    OH_ROTATE_LOGFILE = 3,
    OH_START_AUTOVAC_LAUNCHER = 4,
    OH_START_AUTOVAC_WORKER = 5,
    OH_BACKGROUND_WORKER_CHANGE = 6,
    OH_START_LOG_RECEIVER = 7,
    OH_ADVANCE_STATE_MACHINE = 8,
    OH_LOG_IS_SHUT_DOWN = 9,
} OverholdSignalReason;

#define NUM_OVERHOLD_SIGNAL_REASONS (OH_LOG_IS_SHUT_DOWN + 1)

typedef enum QuitSignalReason
{
    QUIT_REASON_NONE = 0,
    QUIT_REASON_CRASH = 1,
    QUIT_REASON_IMMEDIATE_STOP = 2,
} QuitSignalReason;

/* States of a child slot. */
#define CHILD_SLOT_UNUSED 0
#define CHILD_SLOT_ASSIGNED 1
#define CHILD_SLOT_ACTIVE 2
#define CHILD_SLOT_LOG_SENDER 3

/* The flags and slot states in the main segment; a child gets the address from its starter. */
typedef struct PMSignalData PMSignalData;
extern QZ_EXPORT PMSignalData *PMSignalState;

Size PMSignalShmemSize(void);
void PMSignalShmemInit(void);

/* Child side: flag the reason and signal the overhold; nothing in a standalone process. */
void SendOverholdSignal(OverholdSignalReason reason);
/* Overhold side: true (and the flag cleared) when the reason was flagged. */
bool CheckOverholdSignal(OverholdSignalReason reason);
void SetQuitSignalReason(QuitSignalReason reason);
QuitSignalReason GetQuitSignalReason(void);

/* Overhold side, around a child's life; slots count from 1. */
void MarkOverholdChildSlotAssigned(int slot);
bool MarkOverholdChildSlotUnassigned(int slot);
bool IsOverholdChildWalSender(int slot);

/* Child side: the slot is active until the child leaves shared memory properly. */
void RegisterOverholdChildActive(void);
void MarkOverholdChildWalSender(void);

/*
 * The read end of the death pipe: -1 in a process that has no overhold. A child gets it
 * from its starter; the overhold makes it with InitOverholdDeathWatch.
 */
extern QZ_EXPORT int OverholdHandle;

/* Overhold side, at start: makes the death pipe, both ends close-on-exec. */
void InitOverholdDeathWatch(void);
/* In a child just forked from the overhold: closes the write end, which only it may hold. */
void ReleaseOverholdDeathWatchWriteEnd(void);
/* True while the overhold runs (its write end is open). */
bool OverholdIsAliveInternal(void);
/* Child side start-up: nothing to prepare here. */
void OverholdDeathSignalInit(void);

#define OverholdIsAlive() OverholdIsAliveInternal()

#endif /* STORAGE_PMSIGNAL_H */

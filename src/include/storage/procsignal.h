/*
 * storage/procsignal.h
 *    Reasons for signals between server processes, multiplexed over one user signal
 *    (SIGUSR1); process-signal barriers; the cancel keys that cancel requests must match.
 *
 * Every process number has a slot in the shared structure "ProcSignal". A sender sets the
 * reason's flag in the target's slot under the slot's spinlock and sends SIGUSR1; the
 * target's handler clears each set flag and runs that reason's action (each of which only
 * sets flags and the latch). A barrier makes every process absorb a state change: the
 * emitter raises the generation and waits until every slot shows it.
 */
#ifndef STORAGE_PROCSIGNAL_H
#define STORAGE_PROCSIGNAL_H

#include "storage/condition_variable.h"
#include "storage/s_lock.h"

/* The reasons, in the order the handler tests them (except the last two, see there). */
typedef enum ProcessSignalReason
{
    PSR_CATCHUP_INTERRUPT = 0,
    PSR_NOTIFY_INTERRUPT = 1,
    PSR_PARALLEL_MESSAGE = 2,
    PSR_WALSND_INIT_STOPPING = 3,
    PSR_BARRIER = 4,
    PSR_LOG_MEMORY_CONTEXT = 5,
    PSR_PARALLEL_APPLY_MESSAGE = 6,
    /* Recovery conflicts; also the codes by which the statistics count them. */
    PSR_CONFLICT_DATABASE = 7,
    PSR_CONFLICT_TABLESPACE = 8,
    PSR_CONFLICT_LOCK = 9,
    PSR_CONFLICT_SNAPSHOT = 10,
    PSR_CONFLICT_LOGICAL_SLOT = 11,
    PSR_CONFLICT_BUFFERPIN = 12,
    PSR_CONFLICT_STARTUP_DEADLOCK = 13,
} ProcessSignalReason;

#define NUM_PROCSIGNALS 14

/* Barrier types, one bit each in a slot's check mask; the fixed type holds any bit number. */
typedef enum ProcSignalBarrierKind : int
{
    PSB_SMGR_RELEASE = 0, /* every process closes all its open relation files */
} ProcSignalBarrierKind;

#define MAX_CANCEL_KEY_LENGTH 32

typedef struct ProcSignalSlot
{
    uint32 pid;                     /* atomic; owner, 0 when free */
    int32 cancelKeyLength;          /* 0: the process cannot be cancelled */
    uint8 cancelKey[MAX_CANCEL_KEY_LENGTH];
    volatile int32 signalFlags[NUM_PROCSIGNALS]; /* 1: reason pending */
    slock_t mutex;                  /* guards pid changes, the key and the flags */
    uint64 slotBarrierGeneration;   /* atomic; all ones in a free slot */
    uint32 barrierCheckMask;        /* atomic; barrier types still to process */
    ConditionVariable barrierCV;    /* broadcast when the generation advances */
} ProcSignalSlot;

typedef struct ProcSignalHeader
{
    uint64 barrierGeneration; /* atomic; the latest emitted generation */
    ProcSignalSlot slots[]; /* by process number */
} ProcSignalHeader;

extern QZ_EXPORT ProcSignalHeader *ProcSignal;
/* Set by the handler when a barrier is to be absorbed at the next interrupt check. */
extern QZ_EXPORT volatile sig_atomic_t ProcSignalBarrierPending;

/* Size and create-or-attach of the process-signal slots in the main segment. */
Size ProcSignalShmemSize(void);
void ProcSignalShmemInit(void);

/*
 * Claims the process's slot (by MyProcNumber) and records the key cancel requests must
 * match (0 to 32 bytes; length 0 for a process that cannot be cancelled).
 */
void ProcSignalInit(const uint8 *cancel_key, int cancel_key_len);

/*
 * Asks process pid to act on reason: 0, or -1 with errno ESRCH when the slot (of
 * procNumber, or found by scanning when it is -1) does not hold pid, or the delivery's
 * failure.
 */
int SendProcSignal(int pid, ProcessSignalReason reason, int procNumber);

/* The SIGUSR1 handler of every process that claims a slot. */
void procsignal_sigusr1_handler(int signo);

/* Makes every process absorb a change of the given type; the generation to wait for. */
uint64 EmitProcSignalBarrier(ProcSignalBarrierKind type);
/* Waits until every slot has absorbed generation (free slots count as absorbed). */
void WaitForProcSignalBarrier(uint64 generation);
/* Absorbs pending barriers; from the interrupt checks when ProcSignalBarrierPending. */
void ProcessProcSignalBarrier(void);

/* Cancels the query of process pid when the key matches; outcomes are only logged. */
void SendCancelRequest(int pid, const uint8 *cancel_key, int cancel_key_len);

#endif /* STORAGE_PROCSIGNAL_H */

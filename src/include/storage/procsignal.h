/*
 * storage/procsignal.h
 *    Reasons for signals between server processes, multiplexed over one user signal.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the signal slots: only claiming one,
 * and the reasons, which recovery-conflict reports name.
 */
#ifndef STORAGE_PROCSIGNAL_H
#define STORAGE_PROCSIGNAL_H

/* Why a process signals another; the value indexes the target's flags. */
typedef enum ProcessSignalReason
{
    PSR_CATCHUP_INTERRUPT = 0,
    PSR_NOTIFY_INTERRUPT = 1,
    PSR_PARALLEL_MESSAGE = 2,
    PSR_WALSND_INIT_STOPPING = 3,
    PSR_BARRIER = 4,
    PSR_LOG_MEMORY_CONTEXT = 5,
    PSR_PARALLEL_APPLY_MESSAGE = 6,
    PSR_CONFLICT_DATABASE = 7,
    PSR_CONFLICT_TABLESPACE = 8,
    PSR_CONFLICT_LOCK = 9,
    PSR_CONFLICT_SNAPSHOT = 10,
    PSR_CONFLICT_LOGICAL_SLOT = 11,
    PSR_CONFLICT_BUFFERPIN = 12,
    PSR_CONFLICT_STARTUP_DEADLOCK = 13,
} ProcessSignalReason;

/* Claims the process's slot and records the key cancel requests must match. */
void ProcSignalInit(const uint8 *cancel_key, int cancel_key_len);

/* Size and create-or-attach of the process-signal slots in the main segment. */
Size ProcSignalShmemSize(void);
void ProcSignalShmemInit(void);

#endif /* STORAGE_PROCSIGNAL_H */

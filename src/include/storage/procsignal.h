/*
 * storage/procsignal.h
 *    Reasons for signals between server processes, multiplexed over one user signal.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the signal slots: only claiming one
 * and sending a cancel request.
 */
#ifndef STORAGE_PROCSIGNAL_H
#define STORAGE_PROCSIGNAL_H

/* Claims the process's slot and records the key cancel requests must match. */
void ProcSignalInit(const uint8 *cancel_key, int cancel_key_len);

/* Cancels the query of process pid when key is the one that process holds. */
void SendCancelRequest(int pid, const uint8 *cancel_key, int cancel_key_len);

/* Size and create-or-attach of the process-signal slots in the main segment. */
Size ProcSignalShmemSize(void);
void ProcSignalShmemInit(void);

#endif /* STORAGE_PROCSIGNAL_H */

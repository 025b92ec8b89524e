/*
 * storage/procarray.h
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: only the counts
 * of connections that session start-up checks against the limits, and whether a
 * transaction is running.
 */
#ifndef STORAGE_PROCARRAY_H
#define STORAGE_PROCARRAY_H

#include "access/transam.h"

/* The client backends (process id set) of the role, this process included once registered. */
/*
 * Whether the transaction is still running (a top-level id or a subtransaction id of a
 * running transaction).
 */
bool TransactionIdIsInProgress(TransactionId xid);

int CountUserBackends(Oid role_id);

/* The client backends attached to the database (0: all databases). */
int CountDBConnections(Oid database_id);

/* Whether the transaction (or a subtransaction of a running one) is still running. */
bool TransactionIdIsInProgress(TransactionId xid);

struct QZPROC;

/* Enters the process's entry in the array; takes it out again with its latest xid. */
void ProcArrayAdd(struct QZPROC *proc);
void ProcArrayRemove(struct QZPROC *proc, TransactionId latest_xid);

/* Size and create-or-attach of the process array in the main segment. */
/* The entry of process number n; null out of range or when no process uses it. No lock. */
struct QZPROC *ProcNumberGetProc(int n);
/* The entry of the process with this pid, or null; the caller holds ProcArrayLock. */
struct QZPROC *BackendPidGetProcWithLock(int pid);
/* Whether xid belongs to a transaction still running. */
bool TransactionIdIsInProgress(TransactionId xid);

Size ProcArrayShmemSize(void);
void ProcArrayShmemInit(void);

#endif /* STORAGE_PROCARRAY_H */

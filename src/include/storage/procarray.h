/*
 * storage/procarray.h
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: only the counts
 * of connections that session start-up checks against the limits.
 */
#ifndef STORAGE_PROCARRAY_H
#define STORAGE_PROCARRAY_H

#include "access/transam.h"

/* The client backends (process id set) of the role, this process included once registered. */
int CountUserBackends(Oid role_id);

/* The client backends attached to the database (0: all databases). */
int CountDBConnections(Oid database_id);

struct QZPROC;

/* Enters the process's entry in the array; takes it out again with its latest xid. */
void ProcArrayAdd(struct QZPROC *proc);
void ProcArrayRemove(struct QZPROC *proc, TransactionId latest_xid);

/* Size and create-or-attach of the process array in the main segment. */
Size ProcArrayShmemSize(void);
void ProcArrayShmemInit(void);

#endif /* STORAGE_PROCARRAY_H */

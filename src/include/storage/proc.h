/*
 * storage/proc.h
 *    The shared per-process entry (QZPROC) and the process's own pointer to it.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process entries: only the fields
 * that the runtime core reads are declared, and no process has an entry yet (MyProc is
 * null), which every reader handles. No process holds locks yet either.
 */
#ifndef STORAGE_PROC_H
#define STORAGE_PROC_H

#include "access/transam.h"
#include "storage/latch.h"

/* Index of a process entry in the entry array; -1 means none. */
typedef int32 ProcNumber;
#define INVALID_PROC_NUMBER (-1)

/* Identity of a transaction that may have no transaction id; valid when localXid != 0. */
typedef struct VirtualXactId
{
    ProcNumber procNumber;
    uint32 localXid;
} VirtualXactId;

typedef struct QZPROC
{
    int32 pid;                     /* operating-system process id */
    VirtualXactId vxid;            /* (-1, 0) in auxiliary entries */
    struct QZPROC *groupLeader;    /* lock-group leader, itself when leading, null if none */
    Oid roleId;                    /* the authenticated role, 0 when none */
    Oid databaseId;                /* the database attached to, 0 when none */
    Latch procLatch;               /* the latch others set to wake this process */
} QZPROC;

extern QZ_EXPORT QZPROC *MyProc;

/* Takes a free shared process entry for this process (MyProc). */
void InitProcess(void);

/* Adds the process's entry to the shared process array and registers its removal at exit. */
void InitProcessPhase2(void);

/* The deadlock-timeout handler: marks that the deadlock check should run, sets the latch. */
void CheckDeadLockAlert(void);

/*
 * Whether at least n process entries are free; *nfree receives the count found (counting
 * stops at n).
 */
bool HaveNFreeProcs(int n, int *nfree);

/*
 * Cancels a pending lock wait, then releases the transaction's locks (session-level locks
 * stay at commit) and its advisory locks.
 */
void ProcReleaseLocks(bool is_commit);

#endif /* STORAGE_PROC_H */

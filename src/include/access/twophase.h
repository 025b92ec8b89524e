/*
 * access/twophase.h
 *    Prepared transactions (two-phase commit).
 *
 * PLACEHOLDER until two-phase commit exists: only its area of the main segment, the
 * registration of a state record during PREPARE and the dummy process of a prepared
 * transaction.
 */
#ifndef ACCESS_TWOPHASE_H
#define ACCESS_TWOPHASE_H

#include "utils/timestamp.h"

#include "access/xlogdefs.h"

#include "access/transam.h"
#include "storage/proc.h"

/* Resource managers of two-phase state records. */
#define TWOPHASE_RM_LOCK_ID 1
#define TWOPHASE_RM_MULTIXACT_ID 3

/* Size and create-or-attach of the prepared-transaction state in the main segment. */
Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

/* Adds a record of a resource manager to the state file of the transaction being prepared. */
void RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len);

/* The process number of the dummy process of the prepared transaction xid. */
ProcNumber TwoPhaseGetDummyProcNumber(TransactionId xid, bool lock_held);

/* The dummy process entry of the prepared transaction xid. */
QZPROC *TwoPhaseGetDummyProc(TransactionId xid, bool lock_held);
/*
 * The xid of a prepared transaction that carries vxid, or 0; *have_more says whether
 * another one may carry it too.
 */
TransactionId TwoPhaseGetXidByVirtualXID(VirtualXactId vxid, bool *have_more);
/* Whether a state file in "qz_twophase" names xid (no lock taken; for standby replay). */
bool StandbyTransactionIdIsPrepared(TransactionId xid);

/* Start-up and checkpoint work on the prepared transactions' state files. */
void restoreTwoPhaseData(void);
TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
void RecoverPreparedTransactions(void);
void CheckPointTwoPhase(XLogRecPtr redo_horizon);
/* Releases the prepared-transaction entry a failed PREPARE reserved. */
void AtAbort_Twophase(void);

/* Reserves a global id for PREPARE TRANSACTION. */
typedef struct GlobalTransactionData *GlobalTransaction;
GlobalTransaction MarkAsPreparing(FullTransactionId fxid, const char *gid, TimestampTz prepared_at,
                                  Oid owner, Oid databaseid);

/* Replay of a prepare record and of the end of a prepared transaction; the caller holds
 * TwoPhaseState exclusively. */
void PrepareRedoAdd(const char *buf, XLogRecPtr start_lsn, XLogRecPtr end_lsn, RepOriginId origin_id);
void PrepareRedoRemove(TransactionId xid, bool giveWarning);

#endif /* ACCESS_TWOPHASE_H */

/*
 * access/twophase.h
 *    Prepared transactions (two-phase commit).
 */
#ifndef ACCESS_TWOPHASE_H
#define ACCESS_TWOPHASE_H

#include "access/transam.h"

/* Size and create-or-attach of the prepared-transaction state in the main segment. */
Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

struct QZPROC;
struct VirtualXactId;

/* Resource manager ids of the two-phase state file's records. */
#define TWOPHASE_RM_LOCK_ID 1

/* The dummy process entry of the prepared transaction xid. */
struct QZPROC *TwoPhaseGetDummyProc(TransactionId xid, bool lock_held);
/*
 * The xid of a prepared transaction that carries vxid, or 0; *have_more says whether
 * another one may carry it too.
 */
TransactionId TwoPhaseGetXidByVirtualXID(struct VirtualXactId vxid, bool *have_more);
/* Adds a record for the resource manager to the state file of the transaction being prepared. */
void RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len);

#endif /* ACCESS_TWOPHASE_H */

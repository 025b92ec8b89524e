/*
 * access/subtrans.h
 *    The subtransaction parent map: the parent of every subtransaction id, kept in the
 *    status-log cache "subtransaction" (directory "qz_subtrans"), neither logged nor synced.
 */
#ifndef ACCESS_SUBTRANS_H
#define ACCESS_SUBTRANS_H

#include "access/transam.h"

/* Size and create-or-attach of the subtransaction map's buffers in the main segment. */
Size SUBTRANSShmemSize(void);
void SUBTRANSShmemInit(void);

void BootStrapSUBTRANS(void);
/* Zeroes every page from that of oldestActiveXID up to that of the next id. */
void StartupSUBTRANS(TransactionId oldestActiveXID);
void CheckPointSUBTRANS(void);
void ExtendSUBTRANS(TransactionId newestXact);
void TruncateSUBTRANS(TransactionId oldestXact);

void SubTransSetParent(TransactionId xid, TransactionId parent);
/* 0 when none is recorded (and for the special ids). */
TransactionId SubTransGetParent(TransactionId xid);
/* Climbs to the top-level transaction, stopping at ids older than TransactionXmin. */
TransactionId SubTransGetTopmostTransaction(TransactionId xid);

#endif /* ACCESS_SUBTRANS_H */

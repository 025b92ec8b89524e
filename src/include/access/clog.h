/*
 * access/clog.h
 *    The commit log: two status bits per transaction id, kept in the status-log cache
 *    "transaction" and the segment files of "qz_xact".
 */
#ifndef ACCESS_CLOG_H
#define ACCESS_CLOG_H

#include "access/transam.h"
#include "storage/sync.h"

/* Log records of resource manager "CLOG"; the info byte's high four bits give the kind. */
#include "access/rmgr.h"
#define CLOG_ZEROPAGE 0x00
#define CLOG_TRUNCATE 0x10

typedef struct xl_clog_truncate
{
    int64 pageno;
    TransactionId oldestXact;
    Oid oldestXactDb;
} xl_clog_truncate;

/* Size and create-or-attach of the commit log's buffers in the main segment. */
Size CLOGShmemSize(void);
void CLOGShmemInit(void);

void BootStrapCLOG(void);
void StartupCLOG(void);
void TrimCLOG(void);
void CheckPointCLOG(void);
void ExtendCLOG(TransactionId newestXact);
void TruncateCLOG(TransactionId oldestXact, Oid oldestxid_datoid);

/*
 * Records committed or aborted for xid and its subtransactions; lsn is the commit record's
 * end for an asynchronous commit, else 0.
 */
void TransactionIdSetTreeStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
                                XidStatus status, XLogRecPtr lsn);
/* The two status bits of xid and the position kept for its group of entries. */
XidStatus TransactionIdGetStatus(TransactionId xid, XLogRecPtr *lsn);

/* Replays a record of the commit log: its info byte and main data. */
void clog_redo_record(uint8 info, const char *data);
/* Replays a record of the commit log, as the resource-manager table calls it. */
void clog_redo(struct XLogReaderState *record);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int clogsyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_CLOG_H */

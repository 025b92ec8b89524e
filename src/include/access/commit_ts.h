/*
 * access/commit_ts.h
 *    Commit timestamps: the commit time and replication origin of each committed
 *    transaction while track_commit_timestamp is on, kept in the status-log cache
 *    "commit_timestamp" (directory "qz_commit_ts").
 */
#ifndef ACCESS_COMMIT_TS_H
#define ACCESS_COMMIT_TS_H

#include "access/transam.h"
#include "storage/sync.h"
#include "utils/timestamp.h"

/* A replication origin; 0 is local (none). */
typedef uint16 RepOriginId;

/* Log records of resource manager "CommitTs". */
#include "access/rmgr.h"
#define COMMIT_TS_ZEROPAGE 0x00
#define COMMIT_TS_TRUNCATE 0x10

typedef struct xl_commit_ts_truncate
{
    int64 pageno;
    TransactionId oldestXid;
} xl_commit_ts_truncate;

#define SizeOfCommitTsTruncate (offsetof(xl_commit_ts_truncate, oldestXid) + sizeof(TransactionId))

/* Size and create-or-attach of the commit timestamps' buffers in the main segment. */
Size CommitTsShmemSize(void);
void CommitTsShmemInit(void);

void BootStrapCommitTs(void);
void StartupCommitTs(void);
void CompleteCommitTsInitialization(void);
void CommitTsParameterChange(bool newvalue, bool oldvalue);
void CheckPointCommitTs(void);
void ExtendCommitTs(TransactionId newestXact);
void TruncateCommitTs(TransactionId oldestXact);
void SetCommitTsLimit(TransactionId oldestXact, TransactionId newestXact);
void AdvanceOldestCommitTsXid(TransactionId oldestXact);

void TransactionTreeSetCommitTsData(TransactionId xid, int nsubxids, TransactionId *subxids,
                                    TimestampTz timestamp, RepOriginId nodeid);
/* True when a non-zero timestamp is known; nodeid may be null. */
bool TransactionIdGetCommitTsData(TransactionId xid, TimestampTz *ts, RepOriginId *nodeid);
/* The last commit recorded; either output may be null. */
TransactionId GetLatestCommitTsData(TimestampTz *ts, RepOriginId *nodeid);

/* Replays a record of commit timestamps: its info byte and main data. */
void commit_ts_redo_record(uint8 info, const char *data);
/* Replays a record of the commit time stamps, as the resource-manager table calls it. */
void commit_ts_redo(struct XLogReaderState *record);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int committssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_COMMIT_TS_H */

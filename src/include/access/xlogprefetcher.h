/*
 * access/xlogprefetcher.h
 *    The read-ahead queue between the redo loop and the log reader, and its statistics in
 *    shared memory.
 */
#ifndef ACCESS_XLOGPREFETCHER_H
#define ACCESS_XLOGPREFETCHER_H

#include "access/xlogdefs.h"

struct XLogReaderState;
struct XLogRecord;
typedef struct XLogPrefetcher XLogPrefetcher;

/* Values of recovery_prefetch. */
typedef enum RecoveryPrefetchValue
{
    RECOVERY_PREFETCH_OFF = 0,
    RECOVERY_PREFETCH_ON = 1,
    RECOVERY_PREFETCH_TRY = 2,
} RecoveryPrefetchValue;

/* Size and create-or-attach of the prefetcher's statistics in the main segment. */
Size XLogPrefetchShmemSize(void);
void XLogPrefetchShmemInit(void);
void XLogPrefetchResetStats(void);
/* Makes every prefetcher rebuild its queue at its next read. */
void XLogPrefetchReconfigure(void);

XLogPrefetcher *XLogPrefetcherAllocate(struct XLogReaderState *reader);
void XLogPrefetcherFree(XLogPrefetcher *prefetcher);
struct XLogReaderState *XLogPrefetcherGetReader(XLogPrefetcher *prefetcher);
void XLogPrefetcherBeginRead(XLogPrefetcher *prefetcher, XLogRecPtr position);
/* The next record, as XLogReadRecord returns it. */
struct XLogRecord *XLogPrefetcherReadRecord(XLogPrefetcher *prefetcher, char **errmsg);
void XLogPrefetcherComputeStats(XLogPrefetcher *prefetcher);

#endif /* ACCESS_XLOGPREFETCHER_H */

/*
 * access/xlogprefetcher.h
 *    Prefetching of blocks referenced by the write-ahead log during recovery.
 */
#ifndef ACCESS_XLOGPREFETCHER_H
#define ACCESS_XLOGPREFETCHER_H

/* Size and create-or-attach of the prefetcher's statistics in the main segment. */
Size XLogPrefetchShmemSize(void);
void XLogPrefetchShmemInit(void);

#endif /* ACCESS_XLOGPREFETCHER_H */

/*
 * access/commit_ts.h
 *    Commit timestamps.
 */
#ifndef ACCESS_COMMIT_TS_H
#define ACCESS_COMMIT_TS_H

/* Size and create-or-attach of the commit timestamps' buffers in the main segment. */
Size CommitTsShmemSize(void);
void CommitTsShmemInit(void);

#endif /* ACCESS_COMMIT_TS_H */

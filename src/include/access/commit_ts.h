/*
 * access/commit_ts.h
 *    Commit timestamps.
 *
 * PLACEHOLDER until commit timestamps exist: only their area of the main segment and the
 * sync handler of their segment files.
 */
#ifndef ACCESS_COMMIT_TS_H
#define ACCESS_COMMIT_TS_H

#include "storage/sync.h"

/* Size and create-or-attach of the commit timestamps' buffers in the main segment. */
Size CommitTsShmemSize(void);
void CommitTsShmemInit(void);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int committssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_COMMIT_TS_H */

/*
 * access/commit_ts.h
 *    Commit timestamps as the storage layer sees them.
 *
 * PLACEHOLDER until commit timestamps exist: only the sync handler of their segment files.
 */
#ifndef ACCESS_COMMIT_TS_H
#define ACCESS_COMMIT_TS_H

#include "storage/sync.h"

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int committssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_COMMIT_TS_H */

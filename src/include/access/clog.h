/*
 * access/clog.h
 *    The commit log as the storage layer sees them.
 *
 * PLACEHOLDER until commit log exist: only the sync handler of their segment files.
 */
#ifndef ACCESS_CLOG_H
#define ACCESS_CLOG_H

#include "storage/sync.h"

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int clogsyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_CLOG_H */

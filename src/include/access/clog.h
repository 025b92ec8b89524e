/*
 * access/clog.h
 *    The commit log.
 *
 * PLACEHOLDER until the commit log exists: only its area of the main segment and the sync
 * handler of its segment files.
 */
#ifndef ACCESS_CLOG_H
#define ACCESS_CLOG_H

#include "storage/sync.h"

/* Size and create-or-attach of the commit log's buffers in the main segment. */
Size CLOGShmemSize(void);
void CLOGShmemInit(void);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int clogsyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_CLOG_H */

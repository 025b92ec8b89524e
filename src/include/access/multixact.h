/*
 * access/multixact.h
 *    Multixacts: sets of transactions locking one row.
 *
 * PLACEHOLDER until multixacts exist: only their area of the main segment, the next
 * identifier to be assigned and the sync handlers of their segment files.
 */
#ifndef ACCESS_MULTIXACT_H
#define ACCESS_MULTIXACT_H

#include "access/transam.h"
#include "storage/sync.h"

/* Size and create-or-attach of the multixact buffers and state in the main segment. */
Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);

/* The multixact identifier the next new multixact will get. */
MultiXactId ReadNextMultiXactId(void);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int multixactoffsetssyncfiletag(const FileTag *ftag, char *path);
int multixactmemberssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_MULTIXACT_H */

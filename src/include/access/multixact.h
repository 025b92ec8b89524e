/*
 * access/multixact.h
 *    Multixacts as the storage layer sees them.
 *
 * PLACEHOLDER until multixacts exist: only the sync handler of their segment files.
 */
#ifndef ACCESS_MULTIXACT_H
#define ACCESS_MULTIXACT_H

#include "storage/sync.h"

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int multixactoffsetssyncfiletag(const FileTag *ftag, char *path);
int multixactmemberssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_MULTIXACT_H */

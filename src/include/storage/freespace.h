/*
 * storage/freespace.h
 *    The free-space map: for each page of a relation's main fork, roughly how many bytes are
 *    free. A hint only: it may be stale or ahead of the relation, and every reader copes.
 */
#ifndef STORAGE_FREESPACE_H
#define STORAGE_FREESPACE_H

#include "storage/block.h"
#include "storage/relfilelocator.h"

struct RelationData;

Size GetRecordedFreeSpace(struct RelationData *rel, BlockNumber heapBlk);
BlockNumber GetPageWithFreeSpace(struct RelationData *rel, Size spaceNeeded);
BlockNumber RecordAndGetPageWithFreeSpace(struct RelationData *rel, BlockNumber oldPage,
                                          Size oldSpaceAvail, Size spaceNeeded);
void RecordPageWithFreeSpace(struct RelationData *rel, BlockNumber heapBlk, Size spaceAvail);
void XLogRecordPageWithFreeSpace(RelFileLocator rlocator, BlockNumber heapBlk, Size spaceAvail);

/* The map fork's new size for a heap of nblocks, or InvalidBlockNumber when it keeps its size. */
BlockNumber FreeSpaceMapPrepareTruncateRel(struct RelationData *rel, BlockNumber nblocks);

/* Brings the upper levels up to date, for all heap blocks or for start..end-1. */
void FreeSpaceMapVacuum(struct RelationData *rel);
void FreeSpaceMapVacuumRange(struct RelationData *rel, BlockNumber start, BlockNumber end);

#endif /* STORAGE_FREESPACE_H */

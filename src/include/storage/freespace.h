/*
 * storage/freespace.h
 *    The free-space map: for each page of a relation, roughly how many bytes are free, so
 *    that inserts find a page with room without reading the relation.
 *
 * PLACEHOLDER until the free-space map exists (see freespace.cpp).
 */
#ifndef STORAGE_FREESPACE_H
#define STORAGE_FREESPACE_H

#include "storage/block.h"
#include "storage/relfilelocator.h"

typedef struct RelationData *Relation;

/* A block believed to have at least space free bytes, or InvalidBlockNumber. */
BlockNumber GetPageWithFreeSpace(Relation relation, Size space);
/* Records old_block's free space and returns another candidate, or InvalidBlockNumber. */
BlockNumber RecordAndGetPageWithFreeSpace(Relation relation, BlockNumber old_block,
                                          Size old_free, Size needed);
void RecordPageWithFreeSpace(Relation relation, BlockNumber block, Size space);
Size GetRecordedFreeSpace(Relation relation, BlockNumber block);
/* Propagates the leaf values of blocks [start, end) to the upper levels. */
void FreeSpaceMapVacuumRange(Relation relation, BlockNumber start, BlockNumber end);
/* Replay's update of a page's free space. */
void XLogRecordPageWithFreeSpace(RelFileLocator locator, BlockNumber block, Size space);

#endif /* STORAGE_FREESPACE_H */

/*
 * storage/indexfsm.h
 *    The free-space map of indexes, which record and take whole empty pages.
 */
#ifndef STORAGE_INDEXFSM_H
#define STORAGE_INDEXFSM_H

#include "storage/block.h"

struct RelationData;

BlockNumber GetFreeIndexPage(struct RelationData *rel);
void RecordFreeIndexPage(struct RelationData *rel, BlockNumber freeBlock);
void RecordUsedIndexPage(struct RelationData *rel, BlockNumber usedBlock);
void IndexFreeSpaceMapVacuum(struct RelationData *rel);

#endif /* STORAGE_INDEXFSM_H */

/*
 * indexfsm.cpp
 *    The free-space map of indexes: a page is either wholly free (the top category) or in
 *    use (0), recorded through the ordinary map.
 */
#include "norvex.h"

#include "storage/freespace.h"
#include "storage/indexfsm.h"
#include "utils/rel.h"

BlockNumber
GetFreeIndexPage(Relation rel)
{
    /* Any page recorded as free has category 255, which a half-page request finds. */
    BlockNumber blkno = GetPageWithFreeSpace(rel, BLCKSZ / 2);
    if (blkno != InvalidBlockNumber)
        RecordUsedIndexPage(rel, blkno);
    return blkno;
}

void
RecordFreeIndexPage(Relation rel, BlockNumber freeBlock)
{
    RecordPageWithFreeSpace(rel, freeBlock, BLCKSZ - 1);
}

void
RecordUsedIndexPage(Relation rel, BlockNumber usedBlock)
{
    RecordPageWithFreeSpace(rel, usedBlock, 0);
}

void
IndexFreeSpaceMapVacuum(Relation rel)
{
    FreeSpaceMapVacuum(rel);
}

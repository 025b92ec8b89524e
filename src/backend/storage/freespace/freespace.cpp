/*
 * freespace.cpp
 *    The free-space map.
 *
 * PLACEHOLDER until the free-space map exists: nothing is recorded, so no page is ever
 * suggested and every recorded amount reads as 0; inserts then fall back to the last page of
 * the relation and to extension.
 */
#include "norvex.h"

#include "storage/freespace.h"

BlockNumber
GetPageWithFreeSpace(Relation relation, Size space)
{
    return InvalidBlockNumber;
}

BlockNumber
RecordAndGetPageWithFreeSpace(Relation relation, BlockNumber old_block, Size old_free,
                              Size needed)
{
    return InvalidBlockNumber;
}

void
RecordPageWithFreeSpace(Relation relation, BlockNumber block, Size space)
{
}

Size
GetRecordedFreeSpace(Relation relation, BlockNumber block)
{
    return 0;
}

void
FreeSpaceMapVacuumRange(Relation relation, BlockNumber start, BlockNumber end)
{
}

void
XLogRecordPageWithFreeSpace(RelFileLocator locator, BlockNumber block, Size space)
{
}

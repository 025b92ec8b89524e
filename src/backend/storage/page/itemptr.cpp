/*
 * itemptr.cpp
 *    Ordering and stepping of row addresses (block, offset), both parts compared and counted
 *    as plain unsigned numbers without any validity check.
 */
#include "norvex.h"

#include "storage/itemptr.h"

int32
ItemPointerCompare(const ItemPointerData *a, const ItemPointerData *b)
{
    BlockNumber block_a = ItemPointerGetBlockNumberNoCheck(a);
    BlockNumber block_b = ItemPointerGetBlockNumberNoCheck(b);

    if (block_a != block_b)
        return block_a < block_b ? -1 : 1;
    if (a->ip_posid != b->ip_posid)
        return a->ip_posid < b->ip_posid ? -1 : 1;
    return 0;
}

void
ItemPointerInc(ItemPointerData *pointer)
{
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(pointer);
    OffsetNumber offset = pointer->ip_posid;

    if (offset != QZ_UINT16_MAX) {
        pointer->ip_posid = (OffsetNumber) (offset + 1);
        return;
    }
    /* The very last address has nowhere to go. */
    if (block != InvalidBlockNumber)
        ItemPointerSet(pointer, block + 1, 0);
}

void
ItemPointerDec(ItemPointerData *pointer)
{
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(pointer);
    OffsetNumber offset = pointer->ip_posid;

    if (offset != 0) {
        pointer->ip_posid = (OffsetNumber) (offset - 1);
        return;
    }
    /* The very first address has nowhere to go. */
    if (block != 0)
        ItemPointerSet(pointer, block - 1, QZ_UINT16_MAX);
}

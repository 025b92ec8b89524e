/*
 * storage/itemptr.h
 *    The (block, offset) address of a row version in a relation: six bytes, the block number
 *    as two 16-bit halves (high first) so that the record needs only 2-byte alignment.
 *
 * An invalid address has block 0xFFFFFFFF and offset 0.
 */
#ifndef STORAGE_ITEMPTR_H
#define STORAGE_ITEMPTR_H

#include "storage/block.h"

/* Positions of line pointers on a page, from 1; 0 is none. */
typedef uint16 OffsetNumber;

#define InvalidOffsetNumber ((OffsetNumber) 0)
#define FirstOffsetNumber ((OffsetNumber) 1)
/* One line pointer per 4 bytes of a page is the most any page can hold. */
#define MaxOffsetNumber ((OffsetNumber) (BLCKSZ / 4))

typedef struct BlockIdData
{
    uint16 bi_hi;
    uint16 bi_lo;
} BlockIdData;

typedef struct ItemPointerData
{
    BlockIdData ip_blkid;
    OffsetNumber ip_posid;
} ItemPointerData;

typedef ItemPointerData *ItemPointer;

StaticAssertDecl(sizeof(ItemPointerData) == 6, "an item pointer is six bytes");

static inline BlockNumber
ItemPointerGetBlockNumberNoCheck(const ItemPointerData *pointer)
{
    return ((BlockNumber) pointer->ip_blkid.bi_hi << 16) | pointer->ip_blkid.bi_lo;
}

static inline OffsetNumber
ItemPointerGetOffsetNumberNoCheck(const ItemPointerData *pointer)
{
    return pointer->ip_posid;
}

static inline void
ItemPointerSet(ItemPointerData *pointer, BlockNumber block, OffsetNumber offset)
{
    pointer->ip_blkid.bi_hi = (uint16) (block >> 16);
    pointer->ip_blkid.bi_lo = (uint16) (block & 0xFFFF);
    pointer->ip_posid = offset;
}

/* Whether two row addresses are equal. */
static inline bool
ItemPointerEquals(const ItemPointerData *a, const ItemPointerData *b)
{
    return ItemPointerGetBlockNumberNoCheck(a) == ItemPointerGetBlockNumberNoCheck(b) &&
           a->ip_posid == b->ip_posid;
}

/* Compares by block number, then offset number, both unsigned: -1, 0 or 1. */
int32 ItemPointerCompare(const ItemPointerData *a, const ItemPointerData *b);

/*
 * Steps to the next and the previous address, treating block and offset as plain unsigned
 * numbers: offset 65535 is followed by offset 0 of the next block, and the last address
 * (block 0xFFFFFFFF, offset 65535) and the first (block 0, offset 0) stay where they are.
 */
void ItemPointerInc(ItemPointerData *pointer);
void ItemPointerDec(ItemPointerData *pointer);

#endif /* STORAGE_ITEMPTR_H */

/*
 * storage/itemptr.h
 *    The (block, offset) address of a row version in a relation: six bytes, the block number
 *    as two 16-bit halves (high first) so that the record needs only 2-byte alignment.
 *
 * An invalid address has block 0xFFFFFFFF and offset 0.
 */
#ifndef STORAGE_ITEMPTR_H
#define STORAGE_ITEMPTR_H

typedef uint32 BlockNumber;
typedef uint16 OffsetNumber;

#define InvalidBlockNumber ((BlockNumber) 0xFFFFFFFF)
#define InvalidOffsetNumber ((OffsetNumber) 0)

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

#endif /* STORAGE_ITEMPTR_H */

/*
 * storage/block.h
 *    Block numbers: the position of a page within one fork of a relation, counted from 0.
 *
 * 0xFFFFFFFF is no block; the largest block a fork can hold is one less, so a fork never
 * has more than 0xFFFFFFFF blocks.
 */
#ifndef STORAGE_BLOCK_H
#define STORAGE_BLOCK_H

typedef uint32 BlockNumber;

#define InvalidBlockNumber ((BlockNumber) 0xFFFFFFFF)
#define MaxBlockNumber ((BlockNumber) 0xFFFFFFFE)

static inline bool
BlockNumberIsValid(BlockNumber block)
{
    return block != InvalidBlockNumber;
}

#endif /* STORAGE_BLOCK_H */

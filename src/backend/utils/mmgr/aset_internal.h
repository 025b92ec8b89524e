/*
 * aset_internal.h
 *    The record layout of allocation sets and their small-chunk fast paths, shared by
 *    aset.cpp and by the allocation entry points of mcxt.cpp.
 *
 * Allocation sets serve almost every request of the server. The entry points (palloc, pfree
 * and relatives) run these inline paths directly when the target is an allocation set and
 * the request is served from a free list or the active block; everything else (large
 * chunks, new blocks, other kinds) goes through the method table as usual. The paths here
 * are the same ones AllocSetAlloc and AllocSetFree run, so both routes behave identically.
 *
 * Private to src/backend/utils/mmgr.
 */
#ifndef MMGR_ASET_INTERNAL_H
#define MMGR_ASET_INTERNAL_H

#include "utils/memutils_internal.h"

#define ALLOCSET_NUM_FREELISTS 11
#define ALLOC_MIN_CHUNK_BITS 3 /* the smallest class is 8 bytes */
#define ALLOC_CHUNK_LIMIT 8192 /* the largest class */
#define ALLOCSET_BLOCK_HEADER_SIZE 40
#define ALLOCSET_CONTEXT_SIZE 200
/* The smallest first allocation: the record, one block header, one chunk header. */
#define ALLOCSET_MIN_FIRST_ALLOCATION \
    (ALLOCSET_CONTEXT_SIZE + ALLOCSET_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE)

typedef struct AllocSetContext AllocSetContext;

typedef struct AllocSetBlockHeader
{
    AllocSetContext *owner;
    struct AllocSetBlockHeader *prev;
    struct AllocSetBlockHeader *next;
    char *free_ptr; /* start of the unused space */
    char *end_ptr;  /* end of the block */
} AllocSetBlockHeader;

struct AllocSetContext
{
    MemoryContextData header;
    AllocSetBlockHeader *blocks;                 /* active block first */
    void *free_lists[ALLOCSET_NUM_FREELISTS];    /* data pointers of free chunks */
    uint32 init_block_size;
    uint32 max_block_size;
    uint32 next_block_size;
    uint32 alloc_chunk_limit;
    int32 context_free_list_index; /* -1, or the context free list that takes it */
};

StaticAssertDecl(sizeof(AllocSetBlockHeader) == ALLOCSET_BLOCK_HEADER_SIZE,
                 "block header layout");
StaticAssertDecl(sizeof(AllocSetContext) == ALLOCSET_CONTEXT_SIZE, "context record layout");

#define KeeperBlock(set) \
    ((AllocSetBlockHeader *) ((char *) (set) + ALLOCSET_CONTEXT_SIZE))
#define BlockFirstChunk(block) ((char *) (block) + ALLOCSET_BLOCK_HEADER_SIZE)

/*
 * The smallest class that holds size: 0 up to 8 bytes, else floor(log2(size - 1)) - 2.
 * A leading-zero count, no search. Sizes reaching here are at most the chunk limit.
 */
static inline int
free_list_index_for_size(Size size)
{
    Assert(size <= ALLOC_CHUNK_LIMIT);
    if (size <= (1 << ALLOC_MIN_CHUNK_BITS))
        return 0;
    return 31 - __builtin_clz((uint32) (size - 1)) - (ALLOC_MIN_CHUNK_BITS - 1);
}

static inline Size
class_size(int index)
{
    return (Size) 1 << (index + ALLOC_MIN_CHUNK_BITS);
}

/*
 * Carves a chunk of the class at the block's free pointer; the caller checked the room and
 * marks the data (only the header is made addressable here).
 */
static inline void *
alloc_chunk_from_block(AllocSetBlockHeader *block, int index)
{
    ChunkHeader *chunk = (ChunkHeader *) block->free_ptr;

    block->free_ptr += class_size(index) + CHUNK_HEADER_SIZE;
    MEMCTX_UNPOISON(chunk, CHUNK_HEADER_SIZE);
    ChunkHeaderSetNormal(chunk, block, (Size) index, MCTX_ASET_ID);
    return ChunkHeaderGetPointer(chunk);
}

/*
 * A chunk for a request of at most the chunk limit, from its free list or the active
 * block; null when a new block is needed. Constant time, no call.
 */
static inline void *
allocset_alloc_small(AllocSetContext *set, Size size)
{
    int index = free_list_index_for_size(size);
    void *pointer = set->free_lists[index];

    if (likely(pointer != nullptr)) {
        set->free_lists[index] = memctx_free_link(pointer);
        memctx_mark_chunk_allocated(pointer, size, class_size(index));
        return pointer;
    }

    AllocSetBlockHeader *block = set->blocks;
    if (likely((Size) (block->end_ptr - block->free_ptr) >= class_size(index) + CHUNK_HEADER_SIZE)) {
        pointer = alloc_chunk_from_block(block, index);
        memctx_mark_chunk_allocated(pointer, size, class_size(index));
        return pointer;
    }
    return nullptr;
}

/* Puts a chunk with a normal header on the free list of its class. */
static inline void
allocset_free_small(void *pointer, ChunkHeader *chunk)
{
    AllocSetBlockHeader *block = (AllocSetBlockHeader *) ChunkHeaderGetBlock(chunk);
    AllocSetContext *set = block->owner;
    int index = (int) ChunkHeaderGetValue(*chunk);

    Assert(index < ALLOCSET_NUM_FREELISTS);
    memctx_mark_chunk_free(pointer, class_size(index));
    memctx_set_free_link(pointer, set->free_lists[index]);
    set->free_lists[index] = pointer;
}

#endif /* MMGR_ASET_INTERNAL_H */

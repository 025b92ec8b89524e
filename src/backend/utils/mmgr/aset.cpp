/*
 * aset.cpp
 *    Allocation sets: the general-purpose memory-context kind.
 *
 * Small requests are rounded up to a power of two from 8 to 8,192 bytes and carved from
 * blocks obtained from the C library; a freed small chunk goes on the free list of its size
 * class and is handed out again as is. Requests above the context's chunk limit get a block
 * of their own that goes back to the C library as soon as the chunk is freed. The first block
 * (the keeper block) shares one allocation with the context record and survives resets.
 * Deleted contexts of the two common size presets are parked on process-wide free lists and
 * reused by the next creator of the same preset.
 *
 * Relies on mcxt.cpp for the tree, the dispatch by chunk header and the failure exits. The
 * record layout and the small-chunk fast paths are in aset_internal.h, which the entry
 * points of mcxt.cpp also run inline. Invariants:
 *  - the head of the block list is the active block, which new chunks are carved from; a
 *    large-chunk block is never the head (it is linked right after the active block);
 *  - a normal chunk's header value is its free-list index and its offset leads to its block;
 *    the chunk holds exactly 8 << index bytes whatever was asked for;
 *  - a large-chunk block has an external header and free_ptr == end_ptr, which together with
 *    its owner's tag is how a large chunk is recognised;
 *  - a free chunk keeps its header; its first 8 data bytes link to the next free chunk;
 *  - under AddressSanitizer, free chunks (headers included) and the uncarved rest of each
 *    block are poisoned, and a chunk handed out is addressable up to the size asked for.
 */
#include "norvex.h"

#include "aset_internal.h"

/* A block that cannot be obtained is retried at half size down to this size. */
#define ALLOCSET_SHRINK_FLOOR (1024 * 1024)

/* Parked contexts of one preset; at most this many are kept. */
#define MAX_FREE_CONTEXTS 100

typedef struct AllocSetFreeList
{
    int num_free;
    AllocSetContext *first_free; /* linked through header.next_sibling */
} AllocSetFreeList;

/* 0: (0, 8,192, any maximum); 1: (0, 1,024, any maximum). */
static AllocSetFreeList context_free_lists[2] = {{0, nullptr}, {0, nullptr}};

static inline Size
block_size_of(const AllocSetBlockHeader *block)
{
    return (Size) (block->end_ptr - (const char *) block);
}

static inline bool
large_block_is_valid(const AllocSetBlockHeader *block)
{
    return block != nullptr && block->owner != nullptr &&
           IsA(&block->owner->header, AllocSetContext) && block->free_ptr == block->end_ptr;
}

/* ----------------------------------------------------------------
 * Creation
 * ----------------------------------------------------------------
 */

MemoryContext
AllocSetContextCreateInternal(MemoryContext parent, const char *name, Size min_context_size,
                              Size init_block_size, Size max_block_size)
{
    /* Block offsets in chunk headers hold 30 bits. */
    Assert(init_block_size > 0 && init_block_size <= max_block_size);
    Assert(max_block_size > ALLOCSET_BLOCK_HEADER_SIZE && max_block_size <= CHUNK_MAX_BLOCKOFFSET);
    Assert(min_context_size <= CHUNK_MAX_BLOCKOFFSET);

    int free_list_index = -1;
    if (min_context_size == 0 && init_block_size == 8192)
        free_list_index = 0;
    else if (min_context_size == 0 && init_block_size == 1024)
        free_list_index = 1;

    if (free_list_index >= 0) {
        AllocSetFreeList *free_list = &context_free_lists[free_list_index];
        AllocSetContext *set = free_list->first_free;

        if (set != nullptr) {
            free_list->first_free = (AllocSetContext *) set->header.next_sibling;
            free_list->num_free--;
            /* A parked context is already reset; its chunk limit stays as first computed. */
            set->max_block_size = (uint32) max_block_size;
            MemoryContextCreate(&set->header, T_AllocSetContext, MCTX_ASET_ID, parent, name);
            set->header.allocated_bytes = (Size) (KeeperBlock(set)->end_ptr - (char *) set);
            return &set->header;
        }
    }

    Size first_size = min_context_size != 0 ? min_context_size : init_block_size;
    if (first_size < ALLOCSET_MIN_FIRST_ALLOCATION)
        first_size = ALLOCSET_MIN_FIRST_ALLOCATION;

    AllocSetContext *set = (AllocSetContext *) memctx_system_malloc(first_size);
    if (set == nullptr)
        MemoryContextCreationFailure(name);

    AllocSetBlockHeader *keeper = KeeperBlock(set);
    keeper->owner = set;
    keeper->prev = nullptr;
    keeper->next = nullptr;
    keeper->free_ptr = BlockFirstChunk(keeper);
    keeper->end_ptr = (char *) set + first_size;
    MEMCTX_POISON(keeper->free_ptr, keeper->end_ptr - keeper->free_ptr);

    set->blocks = keeper;
    memset(set->free_lists, 0, sizeof(set->free_lists));
    set->init_block_size = (uint32) init_block_size;
    set->next_block_size = (uint32) init_block_size;
    set->max_block_size = (uint32) max_block_size;
    set->context_free_list_index = free_list_index;

    /*
     * Keep chunks small against the maximum block, so that at least four of the largest
     * chunks fit a block and a block does not end up mostly wasted.
     */
    uint32 limit = ALLOC_CHUNK_LIMIT;
    while ((Size) limit + CHUNK_HEADER_SIZE > (max_block_size - ALLOCSET_BLOCK_HEADER_SIZE) / 4)
        limit >>= 1;
    set->alloc_chunk_limit = limit;

    MemoryContextCreate(&set->header, T_AllocSetContext, MCTX_ASET_ID, parent, name);
    set->header.allocated_bytes = first_size;
    return &set->header;
}

/* ----------------------------------------------------------------
 * Allocation
 * ----------------------------------------------------------------
 */

static qz_attribute_noinline void *
alloc_large_chunk(AllocSetContext *set, Size size, int flags)
{
    MemoryContextCheckSize(&set->header, size, flags);

    Size block_size = MAXALIGN(size) + ALLOCSET_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE;
    AllocSetBlockHeader *block = (AllocSetBlockHeader *) memctx_system_malloc(block_size);
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes += block_size;
    block->owner = set;
    block->free_ptr = block->end_ptr = (char *) block + block_size;

    ChunkHeader *chunk = (ChunkHeader *) BlockFirstChunk(block);
    ChunkHeaderSetExternal(chunk, MCTX_ASET_ID);

    /* Second in the list, so that the active block keeps serving small chunks. */
    AllocSetBlockHeader *active = set->blocks;
    if (active != nullptr) {
        block->prev = active;
        block->next = active->next;
        if (active->next != nullptr)
            active->next->prev = block;
        active->next = block;
    } else {
        block->prev = block->next = nullptr;
        set->blocks = block;
    }
    return ChunkHeaderGetPointer(chunk);
}

/*
 * Puts what is left of the active block on the free lists, largest fitting classes first,
 * so that the space is not lost when another block becomes active.
 */
static void
carve_rest_of_block(AllocSetContext *set, AllocSetBlockHeader *block)
{
    Size remaining = (Size) (block->end_ptr - block->free_ptr);

    while (remaining >= class_size(0) + CHUNK_HEADER_SIZE) {
        Size available = remaining - CHUNK_HEADER_SIZE;
        /* The class of available if it is a class size, else the next smaller class. */
        int index = 63 - __builtin_clzll((unsigned long long) available) - ALLOC_MIN_CHUNK_BITS;
        if (index >= ALLOCSET_NUM_FREELISTS)
            index = ALLOCSET_NUM_FREELISTS - 1;

        void *pointer = alloc_chunk_from_block(block, index);
        memctx_mark_chunk_free(pointer, class_size(index));
        memctx_set_free_link(pointer, set->free_lists[index]);
        set->free_lists[index] = pointer;
        remaining -= class_size(index) + CHUNK_HEADER_SIZE;
    }
}

static qz_attribute_noinline void *
alloc_from_new_block(AllocSetContext *set, Size size, int flags, int index)
{
    carve_rest_of_block(set, set->blocks);

    Size block_size = set->next_block_size;
    set->next_block_size = (uint32) Min((Size) set->next_block_size << 1, (Size) set->max_block_size);

    Size required = class_size(index) + ALLOCSET_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE;
    while (block_size < required)
        block_size <<= 1;

    /* When memory is tight, settle for a smaller block that still holds the chunk. */
    AllocSetBlockHeader *block = (AllocSetBlockHeader *) memctx_system_malloc(block_size);
    while (block == nullptr && block_size > ALLOCSET_SHRINK_FLOOR) {
        block_size >>= 1;
        if (block_size < required)
            break;
        block = (AllocSetBlockHeader *) memctx_system_malloc(block_size);
    }
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes += block_size;
    block->owner = set;
    block->free_ptr = BlockFirstChunk(block);
    block->end_ptr = (char *) block + block_size;
    MEMCTX_POISON(block->free_ptr, block->end_ptr - block->free_ptr);
    block->prev = nullptr;
    block->next = set->blocks;
    if (set->blocks != nullptr)
        set->blocks->prev = block;
    set->blocks = block;

    void *pointer = alloc_chunk_from_block(block, index);
    memctx_mark_chunk_allocated(pointer, size, class_size(index));
    return pointer;
}

void *
AllocSetAlloc(MemoryContext context, Size size, int flags)
{
    AllocSetContext *set = (AllocSetContext *) context;

    if (unlikely(size > set->alloc_chunk_limit))
        return alloc_large_chunk(set, size, flags);

    void *pointer = allocset_alloc_small(set, size);
    if (likely(pointer != nullptr))
        return pointer;
    return alloc_from_new_block(set, size, flags, free_list_index_for_size(size));
}

/* ----------------------------------------------------------------
 * Free and resize
 * ----------------------------------------------------------------
 */

static AllocSetBlockHeader *
large_chunk_block(ChunkHeader *chunk)
{
    AllocSetBlockHeader *block =
        (AllocSetBlockHeader *) ((char *) chunk - ALLOCSET_BLOCK_HEADER_SIZE);

    if (!large_block_is_valid(block))
        elog(ERROR, "could not find block containing chunk %p", (void *) chunk);
    return block;
}

static void
free_large_chunk(ChunkHeader *chunk)
{
    AllocSetBlockHeader *block = large_chunk_block(chunk);
    AllocSetContext *set = block->owner;

    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        set->blocks = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;

    set->header.allocated_bytes -= block_size_of(block);
    free(block);
}

void
AllocSetFree(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);

    if (unlikely(ChunkHeaderIsExternal(*chunk))) {
        free_large_chunk(chunk);
        return;
    }
    allocset_free_small(pointer, chunk);
}

static void *
realloc_large_chunk(ChunkHeader *chunk, Size size, int flags)
{
    AllocSetBlockHeader *block = large_chunk_block(chunk);
    AllocSetContext *set = block->owner;

    MemoryContextCheckSize(&set->header, size, flags);

    Size old_block_size = block_size_of(block);
    Size new_block_size = MAXALIGN(size) + ALLOCSET_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE;
    /* On failure the old block is untouched and the chunk stays valid. */
    block = (AllocSetBlockHeader *) memctx_system_realloc(block, new_block_size);
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes -= old_block_size;
    set->header.allocated_bytes += new_block_size;
    block->free_ptr = block->end_ptr = (char *) block + new_block_size;

    /* The block may have moved: point its neighbours at it again. */
    if (block->prev != nullptr)
        block->prev->next = block;
    else
        set->blocks = block;
    if (block->next != nullptr)
        block->next->prev = block;

    return BlockFirstChunk(block) + CHUNK_HEADER_SIZE;
}

void *
AllocSetRealloc(void *pointer, Size size, int flags)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);
    ChunkHeader header = *chunk;

    if (unlikely(ChunkHeaderIsExternal(header)))
        return realloc_large_chunk(chunk, size, flags);

    AllocSetBlockHeader *block = (AllocSetBlockHeader *) ChunkHeaderGetBlock(chunk);
    AllocSetContext *set = block->owner;
    int index = (int) ChunkHeaderGetValue(header);
    Size old_size = class_size(index);

    /* Within the class nothing moves, shrinking included. */
    if (old_size >= size) {
        memctx_mark_chunk_allocated(pointer, size, old_size);
        return pointer;
    }

    void *new_pointer = AllocSetAlloc(&set->header, size, flags);
    if (new_pointer == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    /* The whole class is copied, the slack beyond the old request included. */
    MEMCTX_UNPOISON(pointer, old_size);
    memcpy(new_pointer, pointer, old_size);
    memctx_mark_chunk_free(pointer, old_size);
    memctx_set_free_link(pointer, set->free_lists[index]);
    set->free_lists[index] = pointer;
    return new_pointer;
}

/* ----------------------------------------------------------------
 * Reset and delete
 * ----------------------------------------------------------------
 */

void
AllocSetReset(MemoryContext context)
{
    AllocSetContext *set = (AllocSetContext *) context;
    AllocSetBlockHeader *keeper = KeeperBlock(set);

    memset(set->free_lists, 0, sizeof(set->free_lists));

    /* One pass over the blocks, whatever the number of chunks in them. */
    AllocSetBlockHeader *block = set->blocks;
    while (block != nullptr) {
        AllocSetBlockHeader *next = block->next;

        if (block == keeper) {
            keeper->free_ptr = BlockFirstChunk(keeper);
            keeper->prev = keeper->next = nullptr;
            MEMCTX_POISON(keeper->free_ptr, keeper->end_ptr - keeper->free_ptr);
        } else {
            set->header.allocated_bytes -= block_size_of(block);
            free(block);
        }
        block = next;
    }

    set->blocks = keeper;
    set->next_block_size = set->init_block_size;
}

void
AllocSetDelete(MemoryContext context)
{
    AllocSetContext *set = (AllocSetContext *) context;

    if (set->context_free_list_index >= 0) {
        AllocSetFreeList *free_list = &context_free_lists[set->context_free_list_index];

        if (!context->is_reset)
            MemoryContextResetOnly(context);

        /* A full list is emptied at once rather than trimmed context by context. */
        if (free_list->num_free >= MAX_FREE_CONTEXTS) {
            while (free_list->first_free != nullptr) {
                AllocSetContext *parked = free_list->first_free;

                free_list->first_free = (AllocSetContext *) parked->header.next_sibling;
                free_list->num_free--;
                free(parked);
            }
            Assert(free_list->num_free == 0);
        }

        set->header.next_sibling = (MemoryContext) free_list->first_free;
        free_list->first_free = set;
        free_list->num_free++;
        return;
    }

    AllocSetBlockHeader *keeper = KeeperBlock(set);
    AllocSetBlockHeader *block = set->blocks;
    while (block != nullptr) {
        AllocSetBlockHeader *next = block->next;

        if (block != keeper)
            free(block);
        block = next;
    }
    free(set);
}

/* ----------------------------------------------------------------
 * Chunk and context queries
 * ----------------------------------------------------------------
 */

MemoryContext
AllocSetGetChunkContext(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);
    AllocSetBlockHeader *block;

    if (ChunkHeaderIsExternal(*chunk))
        block = (AllocSetBlockHeader *) ((char *) chunk - ALLOCSET_BLOCK_HEADER_SIZE);
    else
        block = (AllocSetBlockHeader *) ChunkHeaderGetBlock(chunk);
    return &block->owner->header;
}

Size
AllocSetGetChunkSpace(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);

    if (ChunkHeaderIsExternal(*chunk)) {
        AllocSetBlockHeader *block =
            (AllocSetBlockHeader *) ((char *) chunk - ALLOCSET_BLOCK_HEADER_SIZE);
        return (Size) (block->end_ptr - (char *) chunk);
    }
    return class_size((int) ChunkHeaderGetValue(*chunk)) + CHUNK_HEADER_SIZE;
}

bool
AllocSetIsEmpty(MemoryContext context)
{
    return context->is_reset;
}

void
AllocSetStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
              MemoryStatsCounters *totals, bool print_to_stderr)
{
    AllocSetContext *set = (AllocSetContext *) context;
    Size blocks = 0;
    Size free_chunks = 0;
    Size total_space = ALLOCSET_CONTEXT_SIZE;
    Size free_space = 0;

    for (AllocSetBlockHeader *block = set->blocks; block != nullptr; block = block->next) {
        blocks++;
        total_space += block_size_of(block);
        free_space += (Size) (block->end_ptr - block->free_ptr);
    }
    for (int index = 0; index < ALLOCSET_NUM_FREELISTS; index++) {
        for (void *pointer = set->free_lists[index]; pointer != nullptr;
             pointer = memctx_free_link(pointer)) {
            free_chunks++;
            free_space += class_size(index) + CHUNK_HEADER_SIZE;
        }
    }

    if (printfunc != nullptr) {
        char stats_string[200];

        qz_snprintf(stats_string, sizeof(stats_string),
                    "%zu total in %zu blocks; %zu free (%zu chunks); %zu used", total_space,
                    blocks, free_space, free_chunks, total_space - free_space);
        printfunc(context, passthru, stats_string, print_to_stderr);
    }
    if (totals != nullptr) {
        totals->nblocks += blocks;
        totals->freechunks += free_chunks;
        totals->totalspace += total_space;
        totals->freespace += free_space;
    }
}

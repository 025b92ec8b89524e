/*
 * generation.cpp
 *    Generation contexts: for chunks that are freed in roughly the order they were
 *    allocated.
 *
 * Chunks are carved at their exact size (rounded up to 8) and never reused one by one; each
 * block counts the chunks carved from it and the chunks freed, and as soon as the two are
 * equal the whole block is empty: it is recycled in place (the keeper and current blocks),
 * kept as the one spare free_block, or given back to the C library.
 *
 * Relies on mcxt.cpp for the tree, the dispatch by chunk header and the failure exits.
 * Invariants:
 *  - current_block is never null; the keeper block follows the record in one allocation
 *    and is never freed before the context;
 *  - a normal chunk's header value is its (rounded) size and its offset leads to its block;
 *  - a large chunk sits alone in a block with chunk_count 1 and an external header 56 bytes
 *    after the block start;
 *  - free_block, when set, is an empty block that is still on the block list;
 *  - under AddressSanitizer, freed chunks (headers included) and the uncarved space of each
 *    block are poisoned, and a chunk handed out is addressable up to the size asked for.
 */
#include "norvex.h"

#include "utils/memutils_internal.h"

#define GENERATION_CONTEXT_SIZE 128
#define GENERATION_BLOCK_HEADER_SIZE 56
#define GENERATION_MIN_FIRST_ALLOCATION \
    (GENERATION_CONTEXT_SIZE + GENERATION_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE)

typedef struct GenerationContext GenerationContext;

typedef struct GenerationBlock
{
    MemBlockLink links;
    GenerationContext *context;
    Size block_size;   /* including this header */
    int32 chunk_count; /* chunks carved since the block was last emptied */
    int32 free_count;  /* of those, how many were freed */
    char *free_ptr;    /* start of the uncarved space */
    char *end_ptr;
} GenerationBlock;

struct GenerationContext
{
    MemoryContextData header;
    uint32 init_block_size;
    uint32 max_block_size;
    uint32 next_block_size;
    uint32 alloc_chunk_limit;
    GenerationBlock *current_block;
    GenerationBlock *free_block; /* one empty block kept for reuse, or null */
    MemBlockLink blocks;         /* newest first */
};

StaticAssertDecl(sizeof(GenerationBlock) == GENERATION_BLOCK_HEADER_SIZE, "block header layout");
StaticAssertDecl(sizeof(GenerationContext) == GENERATION_CONTEXT_SIZE, "context record layout");

#define KeeperBlock(set) \
    ((GenerationBlock *) ((char *) (set) + GENERATION_CONTEXT_SIZE))
#define BlockFirstChunk(block) ((char *) (block) + GENERATION_BLOCK_HEADER_SIZE)
#define BlockOfLink(link) memblock_container(GenerationBlock, links, link)

static inline Size
block_free_space(const GenerationBlock *block)
{
    return (Size) (block->end_ptr - block->free_ptr);
}

static inline void
block_init(GenerationBlock *block, GenerationContext *set, Size block_size)
{
    block->context = set;
    block->block_size = block_size;
    block->chunk_count = 0;
    block->free_count = 0;
    block->free_ptr = BlockFirstChunk(block);
    block->end_ptr = (char *) block + block_size;
    MEMCTX_POISON(block->free_ptr, block_free_space(block));
}

static inline void
block_mark_empty(GenerationBlock *block)
{
    block->chunk_count = 0;
    block->free_count = 0;
    block->free_ptr = BlockFirstChunk(block);
    MEMCTX_POISON(block->free_ptr, block_free_space(block));
}

/* The block of a large chunk, or an ERROR when the memory before it is not one. */
static GenerationBlock *
large_chunk_block(ChunkHeader *chunk)
{
    GenerationBlock *block = (GenerationBlock *) ((char *) chunk - GENERATION_BLOCK_HEADER_SIZE);

    if (block == nullptr || block->context == nullptr ||
        !IsA(&block->context->header, GenerationContext))
        elog(ERROR, "could not find block containing chunk %p", (void *) chunk);
    return block;
}

MemoryContext
GenerationContextCreate(MemoryContext parent, const char *name, Size min_context_size,
                        Size init_block_size, Size max_block_size)
{
    Assert(init_block_size > 0 && init_block_size <= max_block_size);
    Assert(max_block_size > GENERATION_BLOCK_HEADER_SIZE && max_block_size <= CHUNK_MAX_BLOCKOFFSET);
    Assert(min_context_size <= CHUNK_MAX_BLOCKOFFSET);

    Size first_size = min_context_size != 0 ? min_context_size : init_block_size;
    if (first_size < GENERATION_MIN_FIRST_ALLOCATION)
        first_size = GENERATION_MIN_FIRST_ALLOCATION;

    GenerationContext *set = (GenerationContext *) memctx_system_malloc(first_size);
    if (set == nullptr)
        MemoryContextCreationFailure(name);

    GenerationBlock *keeper = KeeperBlock(set);
    block_init(keeper, set, first_size - GENERATION_CONTEXT_SIZE);
    memblock_list_init(&set->blocks);
    memblock_list_push_head(&set->blocks, &keeper->links);
    set->current_block = keeper;
    set->free_block = nullptr;

    set->init_block_size = (uint32) init_block_size;
    set->next_block_size = (uint32) init_block_size;
    set->max_block_size = (uint32) max_block_size;

    /* At least eight of the largest ordinary chunks fit the largest block. */
    Size limit = Min(max_block_size, (Size) MEMCTX_MAX_ALLOC_SIZE);
    while (limit + CHUNK_HEADER_SIZE > (max_block_size - GENERATION_BLOCK_HEADER_SIZE) / 8)
        limit >>= 1;
    set->alloc_chunk_limit = (uint32) limit;

    MemoryContextCreate(&set->header, T_GenerationContext, MCTX_GENERATION_ID, parent, name);
    set->header.allocated_bytes = first_size - GENERATION_CONTEXT_SIZE;
    return &set->header;
}

static qz_attribute_noinline void *
alloc_large_chunk(GenerationContext *set, Size size, int flags)
{
    MemoryContextCheckSize(&set->header, size, flags);

    Size block_size = MAXALIGN(size) + GENERATION_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE;
    GenerationBlock *block = (GenerationBlock *) memctx_system_malloc(block_size);
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes += block_size;
    block_init(block, set, block_size);
    block->chunk_count = 1;
    block->free_ptr = block->end_ptr;

    ChunkHeader *chunk = (ChunkHeader *) BlockFirstChunk(block);
    memctx_mark_chunk_allocated(ChunkHeaderGetPointer(chunk), size, MAXALIGN(size));
    ChunkHeaderSetExternal(chunk, MCTX_GENERATION_ID);
    /* current_block keeps serving ordinary chunks. */
    memblock_list_push_head(&set->blocks, &block->links);
    return ChunkHeaderGetPointer(chunk);
}

static qz_attribute_noinline GenerationBlock *
alloc_new_block(GenerationContext *set, Size chunk_size)
{
    Size block_size = set->next_block_size;
    set->next_block_size = (uint32) Min((Size) set->next_block_size << 1, (Size) set->max_block_size);

    Size required = chunk_size + GENERATION_BLOCK_HEADER_SIZE + CHUNK_HEADER_SIZE;
    if (block_size < required)
        block_size = memctx_next_power_of_2(required);

    GenerationBlock *block = (GenerationBlock *) memctx_system_malloc(block_size);
    if (block == nullptr)
        return nullptr;

    set->header.allocated_bytes += block_size;
    block_init(block, set, block_size);
    memblock_list_push_head(&set->blocks, &block->links);
    return block;
}

void *
GenerationAlloc(MemoryContext context, Size size, int flags)
{
    GenerationContext *set = (GenerationContext *) context;

    /* Compared before rounding: rounding a size near the top of the range would wrap. */
    if (unlikely(size > set->alloc_chunk_limit))
        return alloc_large_chunk(set, size, flags);

    Size chunk_size = MAXALIGN(size);
    Size needed = chunk_size + CHUNK_HEADER_SIZE;
    GenerationBlock *block = set->current_block;

    if (unlikely(block_free_space(block) < needed)) {
        GenerationBlock *spare = set->free_block;

        if (spare != nullptr && block_free_space(spare) >= needed) {
            set->free_block = nullptr;
            block = spare;
        } else {
            /* What is left of the old current block waits until that block is emptied. */
            block = alloc_new_block(set, chunk_size);
            if (block == nullptr)
                return MemoryContextAllocationFailure(context, size, flags);
        }
        set->current_block = block;
    }

    ChunkHeader *chunk = (ChunkHeader *) block->free_ptr;
    block->free_ptr += needed;
    block->chunk_count++;
    void *pointer = ChunkHeaderGetPointer(chunk);
    memctx_mark_chunk_allocated(pointer, size, chunk_size);
    ChunkHeaderSetNormal(chunk, block, chunk_size, MCTX_GENERATION_ID);
    return pointer;
}

/* The block and usable size of a chunk; large chunks are validated. */
static GenerationBlock *
chunk_block(ChunkHeader *chunk, const void *pointer, Size *size)
{
    if (ChunkHeaderIsExternal(*chunk)) {
        GenerationBlock *block = large_chunk_block(chunk);
        if (size != nullptr)
            *size = (Size) (block->end_ptr - (const char *) pointer);
        return block;
    }
    if (size != nullptr)
        *size = ChunkHeaderGetValue(*chunk);
    return (GenerationBlock *) ChunkHeaderGetBlock(chunk);
}

void
GenerationFree(void *pointer)
{
    Size size;
    GenerationBlock *block = chunk_block(PointerGetChunkHeader(pointer), pointer, &size);

    memctx_mark_chunk_free(pointer, size);
    block->free_count++;
    if (block->free_count < block->chunk_count)
        return;

    /* Every chunk of the block is gone. */
    GenerationContext *set = block->context;
    if (block == KeeperBlock(set) || block == set->current_block) {
        block_mark_empty(block);
        return;
    }
    if (set->free_block == nullptr) {
        /* Also for a large chunk's block, which then serves ordinary chunks. */
        block_mark_empty(block);
        set->free_block = block;
        return;
    }
    memblock_list_delete(&block->links);
    set->header.allocated_bytes -= block->block_size;
    free(block);
}

void *
GenerationRealloc(void *pointer, Size size, int flags)
{
    Size old_size;
    GenerationBlock *block = chunk_block(PointerGetChunkHeader(pointer), pointer, &old_size);

    /* Chunks never grow in place: the space after one belongs to the next. */
    if (old_size >= size) {
        memctx_mark_chunk_allocated(pointer, size, old_size);
        return pointer;
    }

    MemoryContext context = &block->context->header;
    void *new_pointer = GenerationAlloc(context, size, flags);
    if (new_pointer == nullptr)
        return MemoryContextAllocationFailure(context, size, flags);

    /* The whole chunk is copied, the slack beyond the old request included. */
    MEMCTX_UNPOISON(pointer, old_size);
    memcpy(new_pointer, pointer, old_size);
    GenerationFree(pointer);
    return new_pointer;
}

void
GenerationReset(MemoryContext context)
{
    GenerationContext *set = (GenerationContext *) context;
    GenerationBlock *keeper = KeeperBlock(set);

    set->free_block = nullptr;
    MemBlockLink *link = set->blocks.next;
    while (link != &set->blocks) {
        MemBlockLink *next = link->next;
        GenerationBlock *block = BlockOfLink(link);

        if (block != keeper) {
            memblock_list_delete(link);
            set->header.allocated_bytes -= block->block_size;
            free(block);
        }
        link = next;
    }

    block_mark_empty(keeper);
    set->current_block = keeper;
    set->next_block_size = set->init_block_size;
}

void
GenerationDelete(MemoryContext context)
{
    GenerationReset(context);
    free(context);
}

MemoryContext
GenerationGetChunkContext(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);
    GenerationBlock *block;

    if (ChunkHeaderIsExternal(*chunk))
        block = (GenerationBlock *) ((char *) chunk - GENERATION_BLOCK_HEADER_SIZE);
    else
        block = (GenerationBlock *) ChunkHeaderGetBlock(chunk);
    return &block->context->header;
}

Size
GenerationGetChunkSpace(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);

    if (ChunkHeaderIsExternal(*chunk)) {
        GenerationBlock *block = (GenerationBlock *) ((char *) chunk - GENERATION_BLOCK_HEADER_SIZE);
        return (Size) (block->end_ptr - (char *) chunk);
    }
    return ChunkHeaderGetValue(*chunk) + CHUNK_HEADER_SIZE;
}

bool
GenerationIsEmpty(MemoryContext context)
{
    GenerationContext *set = (GenerationContext *) context;

    for (MemBlockLink *link = set->blocks.next; link != &set->blocks; link = link->next) {
        if (BlockOfLink(link)->chunk_count > 0)
            return false;
    }
    return true;
}

void
GenerationStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
                MemoryStatsCounters *totals, bool print_to_stderr)
{
    GenerationContext *set = (GenerationContext *) context;
    Size blocks = 0;
    Size chunks = 0;
    Size free_chunks = 0;
    Size total_space = GENERATION_CONTEXT_SIZE;
    Size free_space = 0;

    for (MemBlockLink *link = set->blocks.next; link != &set->blocks; link = link->next) {
        GenerationBlock *block = BlockOfLink(link);

        blocks++;
        chunks += (Size) block->chunk_count;
        free_chunks += (Size) block->free_count;
        total_space += block->block_size;
        free_space += block_free_space(block);
    }

    if (printfunc != nullptr) {
        char stats_string[200];

        qz_snprintf(stats_string, sizeof(stats_string),
                    "%zu total in %zu blocks (%zu chunks); %zu free (%zu chunks); %zu used",
                    total_space, blocks, chunks, free_space, free_chunks,
                    total_space - free_space);
        printfunc(context, passthru, stats_string, print_to_stderr);
    }
    if (totals != nullptr) {
        totals->nblocks += blocks;
        totals->freechunks += free_chunks;
        totals->totalspace += total_space;
        totals->freespace += free_space;
    }
}

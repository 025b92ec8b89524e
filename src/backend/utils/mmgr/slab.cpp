/*
 * slab.cpp
 *    Slab contexts: very many chunks of one fixed size.
 *
 * Blocks of one size are divided into equal chunks. Each block keeps its own free list plus
 * a pointer to the chunks never handed out yet, so a new block costs nothing to set up.
 * Blocks are filed on three lists by how many free chunks they hold, and allocation takes
 * from the fullest partially used blocks, so that freed memory gathers in the emptier ones
 * and whole blocks become free and can be given back. Up to ten completely free blocks are
 * kept for reuse.
 *
 * Relies on mcxt.cpp for the tree, the dispatch by chunk header and the failure exits.
 * Invariants:
 *  - every block with at least one chunk handed out is on block_lists[i] with
 *    i = list_index(free_count): 0 when full, else ceil(free_count / 2^list_shift), 1 or 2;
 *  - completely free blocks are only on empty_blocks (at most 10 of them);
 *  - current_list_index is 0 exactly when lists 1 and 2 are empty, else a non-empty one;
 *  - only blocks count in allocated_bytes; the record is a separate allocation;
 *  - under AddressSanitizer, free and never-used chunks (headers included) are poisoned, and
 *    a chunk handed out is addressable up to the context's chunk size.
 */
#include "norvex.h"

#include "utils/memutils_internal.h"

#define SLAB_CONTEXT_SIZE 176
#define SLAB_BLOCK_HEADER_SIZE 48
#define SLAB_BLOCK_LISTS 3
#define SLAB_MAX_EMPTY_BLOCKS 10
#define SLAB_MIN_CHUNK_SIZE 8 /* a free chunk holds the link to the next */

typedef struct SlabContext SlabContext;

typedef struct SlabBlock
{
    SlabContext *owner;
    int32 free_count;   /* free plus never-used chunks */
    int32 unused_count; /* chunks never handed out */
    void *free_head;    /* data pointer of the first freed chunk; its first 8 bytes link on */
    char *unused_ptr;   /* header of the next never-used chunk */
    MemBlockLink links;
} SlabBlock;

struct SlabContext
{
    MemoryContextData header;
    uint32 chunk_size;      /* the only size that may be requested */
    uint32 full_chunk_size; /* chunk size rounded up to 8, plus the header */
    uint32 block_size;
    int32 chunks_per_block;
    int32 current_list_index; /* the list allocations take from; 0: no free chunk anywhere */
    int32 list_shift;         /* smallest s with chunks_per_block >> s <= 1 */
    MemBlockLink empty_blocks;
    uint32 empty_block_count;
    MemBlockLink block_lists[SLAB_BLOCK_LISTS];
};

StaticAssertDecl(sizeof(SlabBlock) == SLAB_BLOCK_HEADER_SIZE, "block header layout");
StaticAssertDecl(sizeof(SlabContext) == SLAB_CONTEXT_SIZE, "context record layout");

#define BlockOfLink(link) memblock_container(SlabBlock, links, link)
#define BlockFirstChunk(block) ((char *) (block) + SLAB_BLOCK_HEADER_SIZE)

/* The list of a block with free_count free chunks, with a shift instead of a division. */
static inline int32
list_index(const SlabContext *slab, int32 free_count)
{
    return -((-free_count) >> slab->list_shift);
}

static inline int32
first_nonempty_list(const SlabContext *slab)
{
    for (int32 index = 1; index < SLAB_BLOCK_LISTS; index++) {
        if (!memblock_list_is_empty(&slab->block_lists[index]))
            return index;
    }
    return 0;
}

MemoryContext
SlabContextCreate(MemoryContext parent, const char *name, Size block_size, Size chunk_size)
{
    if (chunk_size < SLAB_MIN_CHUNK_SIZE)
        chunk_size = SLAB_MIN_CHUNK_SIZE;
    /* Block offsets in chunk headers hold 30 bits. */
    Assert(block_size <= CHUNK_MAX_BLOCKOFFSET);

    Size full_chunk_size = MAXALIGN(chunk_size) + CHUNK_HEADER_SIZE;
    /* Compared first: a block smaller than its header would make the subtraction wrap. */
    Size chunks_per_block = block_size >= SLAB_BLOCK_HEADER_SIZE + full_chunk_size
                                ? (block_size - SLAB_BLOCK_HEADER_SIZE) / full_chunk_size
                                : 0;
    if (chunks_per_block == 0)
        elog(ERROR, "block size %zu for slab is too small for %zu-byte chunks", block_size,
             chunk_size);

    SlabContext *slab = (SlabContext *) memctx_system_malloc(SLAB_CONTEXT_SIZE);
    if (slab == nullptr)
        MemoryContextCreationFailure(name);

    slab->chunk_size = (uint32) chunk_size;
    slab->full_chunk_size = (uint32) full_chunk_size;
    slab->block_size = (uint32) block_size;
    slab->chunks_per_block = (int32) chunks_per_block;
    slab->current_list_index = 0;

    int32 shift = 0;
    while ((slab->chunks_per_block >> shift) > 1)
        shift++;
    slab->list_shift = shift;

    memblock_list_init(&slab->empty_blocks);
    slab->empty_block_count = 0;
    for (int index = 0; index < SLAB_BLOCK_LISTS; index++)
        memblock_list_init(&slab->block_lists[index]);

    MemoryContextCreate(&slab->header, T_SlabContext, MCTX_SLAB_ID, parent, name);
    return &slab->header;
}

qz_noreturn static qz_attribute_noinline void
SlabAllocInvalidSize(SlabContext *slab, Size size)
{
    elog(ERROR, "unexpected alloc chunk size %zu (expected %u)", size, slab->chunk_size);
    qz_unreachable();
}

/* Takes a chunk from a block that has one: a freed one first, else a never-used one. */
static inline ChunkHeader *
take_chunk(SlabContext *slab, SlabBlock *block)
{
    ChunkHeader *chunk;

    if (block->free_head != nullptr) {
        void *pointer = block->free_head;
        block->free_head = memctx_free_link(pointer);
        chunk = PointerGetChunkHeader(pointer);
    } else {
        Assert(block->unused_count > 0);
        chunk = (ChunkHeader *) block->unused_ptr;
        block->unused_ptr += slab->full_chunk_size;
        block->unused_count--;
    }
    block->free_count--;
    return chunk;
}

void *
SlabAlloc(MemoryContext context, Size size, int flags)
{
    SlabContext *slab = (SlabContext *) context;
    SlabBlock *block;
    ChunkHeader *chunk;

    if (unlikely(size != slab->chunk_size))
        SlabAllocInvalidSize(slab, size);

    if (unlikely(slab->current_list_index == 0)) {
        /* No block has a free chunk: reuse an empty block or obtain a new one. */
        if (slab->empty_block_count > 0) {
            block = BlockOfLink(slab->empty_blocks.next);
            memblock_list_delete(&block->links);
            slab->empty_block_count--;
            chunk = take_chunk(slab, block);
        } else {
            block = (SlabBlock *) memctx_system_malloc(slab->block_size);
            if (block == nullptr)
                return MemoryContextAllocationFailure(context, size, flags);

            context->allocated_bytes += slab->block_size;
            block->owner = slab;
            chunk = (ChunkHeader *) BlockFirstChunk(block);
            MEMCTX_POISON(chunk, slab->block_size - SLAB_BLOCK_HEADER_SIZE);
            block->free_count = slab->chunks_per_block - 1;
            block->unused_count = slab->chunks_per_block - 1;
            block->unused_ptr = (char *) chunk + slab->full_chunk_size;
            block->free_head = nullptr;
        }
        int32 index = list_index(slab, block->free_count);
        memblock_list_push_head(&slab->block_lists[index], &block->links);
        slab->current_list_index = index;
    } else {
        int32 old_index = slab->current_list_index;
        MemBlockLink *old_list = &slab->block_lists[old_index];

        block = BlockOfLink(old_list->next);
        chunk = take_chunk(slab, block);

        int32 new_index = list_index(slab, block->free_count);
        if (new_index != old_index) {
            memblock_list_delete(&block->links);
            memblock_list_push_head(&slab->block_lists[new_index], &block->links);
            if (memblock_list_is_empty(old_list))
                slab->current_list_index = first_nonempty_list(slab);
        }
    }

    void *pointer = ChunkHeaderGetPointer(chunk);
    memctx_mark_chunk_allocated(pointer, slab->chunk_size, MAXALIGN(slab->chunk_size));
    ChunkHeaderSetNormal(chunk, block, MAXALIGN(slab->chunk_size), MCTX_SLAB_ID);
    return pointer;
}

void
SlabFree(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);
    SlabBlock *block = (SlabBlock *) ChunkHeaderGetBlock(chunk);
    SlabContext *slab = block->owner;

    memctx_mark_chunk_free(pointer, MAXALIGN(slab->chunk_size));
    memctx_set_free_link(pointer, block->free_head);
    block->free_head = pointer;

    int32 old_index = list_index(slab, block->free_count);
    block->free_count++;
    int32 new_index = list_index(slab, block->free_count);

    if (new_index != old_index) {
        memblock_list_delete(&block->links);
        memblock_list_push_head(&slab->block_lists[new_index], &block->links);
        if (slab->current_list_index >= old_index)
            slab->current_list_index = first_nonempty_list(slab);
    }

    if (block->free_count == slab->chunks_per_block) {
        memblock_list_delete(&block->links);
        if (slab->empty_block_count < SLAB_MAX_EMPTY_BLOCKS) {
            memblock_list_push_head(&slab->empty_blocks, &block->links);
            slab->empty_block_count++;
        } else {
            free(block);
            slab->header.allocated_bytes -= slab->block_size;
        }
        if (slab->current_list_index == new_index &&
            memblock_list_is_empty(&slab->block_lists[new_index]))
            slab->current_list_index = first_nonempty_list(slab);
    }
}

void *
SlabRealloc(void *pointer, Size size, int flags)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);
    SlabBlock *block = (SlabBlock *) ChunkHeaderGetBlock(chunk);

    if (block == nullptr || block->owner == nullptr || !IsA(&block->owner->header, SlabContext))
        elog(ERROR, "could not find block containing chunk %p", (void *) chunk);

    /* The one size fits where the chunk already is. */
    if (size == block->owner->chunk_size)
        return pointer;
    elog(ERROR, "slab allocator does not support realloc()");
    return nullptr;
}

/* Frees every block on a list, leaving it empty. */
static void
free_block_list(SlabContext *slab, MemBlockLink *head)
{
    MemBlockLink *link = head->next;

    while (link != head) {
        MemBlockLink *next = link->next;

        free(BlockOfLink(link));
        slab->header.allocated_bytes -= slab->block_size;
        link = next;
    }
    memblock_list_init(head);
}

void
SlabReset(MemoryContext context)
{
    SlabContext *slab = (SlabContext *) context;

    free_block_list(slab, &slab->empty_blocks);
    slab->empty_block_count = 0;
    for (int index = 0; index < SLAB_BLOCK_LISTS; index++)
        free_block_list(slab, &slab->block_lists[index]);
    slab->current_list_index = 0;
    Assert(context->allocated_bytes == 0);
}

void
SlabDelete(MemoryContext context)
{
    SlabReset(context);
    free(context);
}

MemoryContext
SlabGetChunkContext(void *pointer)
{
    SlabBlock *block = (SlabBlock *) ChunkHeaderGetBlock(PointerGetChunkHeader(pointer));
    return &block->owner->header;
}

Size
SlabGetChunkSpace(void *pointer)
{
    SlabBlock *block = (SlabBlock *) ChunkHeaderGetBlock(PointerGetChunkHeader(pointer));
    return block->owner->full_chunk_size;
}

bool
SlabIsEmpty(MemoryContext context)
{
    return context->allocated_bytes == 0;
}

void
SlabStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
          MemoryStatsCounters *totals, bool print_to_stderr)
{
    SlabContext *slab = (SlabContext *) context;
    Size blocks = 0;
    Size free_chunks = 0;
    Size total_space = SLAB_CONTEXT_SIZE + (Size) slab->block_size * slab->empty_block_count;
    Size free_space = 0;

    /* Chunks of the kept empty blocks are not counted as free. */
    for (int index = 0; index < SLAB_BLOCK_LISTS; index++) {
        for (MemBlockLink *link = slab->block_lists[index].next; link != &slab->block_lists[index];
             link = link->next) {
            SlabBlock *block = BlockOfLink(link);

            blocks++;
            total_space += slab->block_size;
            free_chunks += (Size) block->free_count;
            free_space += (Size) slab->full_chunk_size * (Size) block->free_count;
        }
    }

    if (printfunc != nullptr) {
        char stats_string[200];

        qz_snprintf(stats_string, sizeof(stats_string),
                    "%zu total in %zu blocks; %u empty blocks; %zu free (%zu chunks); %zu used",
                    total_space, blocks, slab->empty_block_count, free_space, free_chunks,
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

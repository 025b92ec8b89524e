/*
 * bump.cpp
 *    Bump contexts: for chunks that are never freed one by one.
 *
 * Allocation only advances a pointer in the active block; chunks carry no header, so the
 * memory per chunk is exactly the request rounded up to 8. Memory comes back only by reset
 * or delete of the whole context.
 *
 * Because a bump chunk has no header, pfree, the repalloc family, GetMemoryChunkContext and
 * GetMemoryChunkSpace must never be given one: they would read the end of the previous
 * chunk as a header. This kind's chunk operations exist only to report the mistake when
 * those bytes happen to select its row.
 *
 * Relies on mcxt.cpp for the tree and the failure exits. Invariants:
 *  - the head of the block list is the active block; blocks of large chunks are at the tail
 *    and are full (free_ptr == end_ptr);
 *  - the keeper block follows the record in one allocation and is never freed before it;
 *  - under AddressSanitizer, the unused space of each block and the padding after each
 *    chunk are poisoned.
 */
#include "norvex.h"

#include "utils/memutils_internal.h"

#define BUMP_CONTEXT_SIZE 112
#define BUMP_BLOCK_HEADER_SIZE 32
#define BUMP_MIN_FIRST_ALLOCATION (BUMP_CONTEXT_SIZE + BUMP_BLOCK_HEADER_SIZE)

typedef struct BumpBlock
{
    MemBlockLink links;
    char *free_ptr;
    char *end_ptr;
} BumpBlock;

typedef struct BumpContext
{
    MemoryContextData header;
    uint32 init_block_size;
    uint32 max_block_size;
    uint32 next_block_size;
    uint32 alloc_chunk_limit;
    MemBlockLink blocks; /* active block first, large-chunk blocks last */
} BumpContext;

StaticAssertDecl(sizeof(BumpBlock) == BUMP_BLOCK_HEADER_SIZE, "block header layout");
StaticAssertDecl(sizeof(BumpContext) == BUMP_CONTEXT_SIZE, "context record layout");

#define KeeperBlock(set) ((BumpBlock *) ((char *) (set) + BUMP_CONTEXT_SIZE))
#define BlockFirstChunk(block) ((char *) (block) + BUMP_BLOCK_HEADER_SIZE)
#define BlockOfLink(link) memblock_container(BumpBlock, links, link)

MemoryContext
BumpContextCreate(MemoryContext parent, const char *name, Size min_context_size,
                  Size init_block_size, Size max_block_size)
{
    Assert(init_block_size > 0 && init_block_size <= max_block_size);
    Assert(max_block_size > BUMP_BLOCK_HEADER_SIZE && max_block_size <= MEMCTX_MAX_ALLOC_SIZE);

    Size first_size = min_context_size != 0 ? min_context_size : init_block_size;
    if (first_size < BUMP_MIN_FIRST_ALLOCATION)
        first_size = BUMP_MIN_FIRST_ALLOCATION;

    BumpContext *set = (BumpContext *) memctx_system_malloc(first_size);
    if (set == nullptr)
        MemoryContextCreationFailure(name);

    BumpBlock *keeper = KeeperBlock(set);
    keeper->free_ptr = BlockFirstChunk(keeper);
    keeper->end_ptr = (char *) set + first_size;
    MEMCTX_POISON(keeper->free_ptr, keeper->end_ptr - keeper->free_ptr);
    memblock_list_init(&set->blocks);
    memblock_list_push_head(&set->blocks, &keeper->links);

    set->init_block_size = (uint32) init_block_size;
    set->next_block_size = (uint32) init_block_size;
    set->max_block_size = (uint32) max_block_size;

    /* At least eight of the largest ordinary chunks fit the largest block. */
    Size limit = Min(max_block_size, (Size) MEMCTX_MAX_ALLOC_SIZE);
    while (limit > (max_block_size - BUMP_BLOCK_HEADER_SIZE) / 8)
        limit >>= 1;
    set->alloc_chunk_limit = (uint32) limit;

    MemoryContextCreate(&set->header, T_BumpContext, MCTX_BUMP_ID, parent, name);
    set->header.allocated_bytes = first_size;
    return &set->header;
}

static qz_attribute_noinline void *
alloc_large_chunk(BumpContext *set, Size size, int flags)
{
    MemoryContextCheckSize(&set->header, size, flags);

    Size block_size = MAXALIGN(size) + BUMP_BLOCK_HEADER_SIZE;
    BumpBlock *block = (BumpBlock *) memctx_system_malloc(block_size);
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes += block_size;
    block->free_ptr = block->end_ptr = (char *) block + block_size;
    /* The active block at the head keeps serving. */
    memblock_list_push_tail(&set->blocks, &block->links);
    return BlockFirstChunk(block);
}

static qz_attribute_noinline void *
alloc_from_new_block(BumpContext *set, Size size, int flags, Size chunk_size)
{
    Size block_size = set->next_block_size;
    set->next_block_size = (uint32) Min((Size) set->next_block_size << 1, (Size) set->max_block_size);

    Size required = chunk_size + BUMP_BLOCK_HEADER_SIZE;
    if (block_size < required)
        block_size = memctx_next_power_of_2(required);

    BumpBlock *block = (BumpBlock *) memctx_system_malloc(block_size);
    if (block == nullptr)
        return MemoryContextAllocationFailure(&set->header, size, flags);

    set->header.allocated_bytes += block_size;
    block->end_ptr = (char *) block + block_size;
    /* The rest of the old active block stays unused until reset. */
    memblock_list_push_head(&set->blocks, &block->links);

    char *pointer = BlockFirstChunk(block);
    block->free_ptr = pointer + chunk_size;
    MEMCTX_POISON(block->free_ptr, block->end_ptr - block->free_ptr);
    MEMCTX_POISON(pointer + size, chunk_size - size);
    return pointer;
}

void *
BumpAlloc(MemoryContext context, Size size, int flags)
{
    BumpContext *set = (BumpContext *) context;

    /* Compared before rounding: rounding a size near the top of the range would wrap. */
    if (unlikely(size > set->alloc_chunk_limit))
        return alloc_large_chunk(set, size, flags);

    Size chunk_size = MAXALIGN(size);
    BumpBlock *block = BlockOfLink(set->blocks.next);

    if (unlikely((Size) (block->end_ptr - block->free_ptr) < chunk_size))
        return alloc_from_new_block(set, size, flags, chunk_size);

    char *pointer = block->free_ptr;
    block->free_ptr += chunk_size;
    MEMCTX_UNPOISON(pointer, size);
    return pointer;
}

void
BumpFree(void *pointer)
{
    elog(ERROR, "%s is not supported by the bump memory allocator", "pfree");
}

void *
BumpRealloc(void *pointer, Size size, int flags)
{
    elog(ERROR, "%s is not supported by the bump memory allocator", "realloc");
    return nullptr;
}

MemoryContext
BumpGetChunkContext(void *pointer)
{
    elog(ERROR, "%s is not supported by the bump memory allocator", "GetMemoryChunkContext");
    return nullptr;
}

Size
BumpGetChunkSpace(void *pointer)
{
    elog(ERROR, "%s is not supported by the bump memory allocator", "GetMemoryChunkSpace");
    return 0;
}

void
BumpReset(MemoryContext context)
{
    BumpContext *set = (BumpContext *) context;
    BumpBlock *keeper = KeeperBlock(set);

    MemBlockLink *link = set->blocks.next;
    while (link != &set->blocks) {
        MemBlockLink *next = link->next;
        BumpBlock *block = BlockOfLink(link);

        if (block != keeper) {
            memblock_list_delete(link);
            set->header.allocated_bytes -= (Size) (block->end_ptr - (char *) block);
            free(block);
        }
        link = next;
    }

    keeper->free_ptr = BlockFirstChunk(keeper);
    MEMCTX_POISON(keeper->free_ptr, keeper->end_ptr - keeper->free_ptr);
    set->next_block_size = set->init_block_size;
}

void
BumpDelete(MemoryContext context)
{
    BumpReset(context);
    free(context);
}

bool
BumpIsEmpty(MemoryContext context)
{
    BumpContext *set = (BumpContext *) context;

    for (MemBlockLink *link = set->blocks.next; link != &set->blocks; link = link->next) {
        BumpBlock *block = BlockOfLink(link);
        if (block->free_ptr != BlockFirstChunk(block))
            return false;
    }
    return true;
}

void
BumpStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
          MemoryStatsCounters *totals, bool print_to_stderr)
{
    BumpContext *set = (BumpContext *) context;
    Size blocks = 0;
    Size total_space = 0; /* the record is not counted */
    Size free_space = 0;

    for (MemBlockLink *link = set->blocks.next; link != &set->blocks; link = link->next) {
        BumpBlock *block = BlockOfLink(link);

        blocks++;
        total_space += (Size) (block->end_ptr - (char *) block);
        free_space += (Size) (block->end_ptr - block->free_ptr);
    }

    if (printfunc != nullptr) {
        char stats_string[200];

        qz_snprintf(stats_string, sizeof(stats_string), "%zu total in %zu blocks; %zu free; %zu used",
                    total_space, blocks, free_space, total_space - free_space);
        printfunc(context, passthru, stats_string, print_to_stderr);
    }
    if (totals != nullptr) {
        totals->nblocks += blocks;
        totals->totalspace += total_space;
        totals->freespace += free_space;
    }
}

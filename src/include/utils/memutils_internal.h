/*
 * utils/memutils_internal.h
 *    What the memory-context kinds share with the context tree and with each other: the
 *    method identifiers, every kind's method functions, the creation and failure exits, the
 *    C-library allocator the kinds obtain blocks from, and a small intrusive block list.
 *
 * Only the memory-context code includes this header; the rest of the server uses palloc.h
 * and memutils.h.
 */
#ifndef UTILS_MEMUTILS_INTERNAL_H
#define UTILS_MEMUTILS_INTERNAL_H

#include "utils/memutils.h"
#include "utils/memutils_memorychunk.h"

/*
 * Rows of the method table, selected by the low 4 bits of a chunk header. The reserved rows
 * answer every chunk operation with an ERROR, so that a stray pointer is reported instead of
 * being followed.
 */
typedef enum MemoryContextMethodID
{
    MCTX_RESERVED0_ID = 0,
    MCTX_RESERVED1_ID = 1,
    MCTX_RESERVED2_ID = 2,
    MCTX_ASET_ID = 3,
    MCTX_GENERATION_ID = 4,
    MCTX_SLAB_ID = 5,
    MCTX_ALIGNED_REDIRECT_ID = 6,
    MCTX_BUMP_ID = 7,
} MemoryContextMethodID;

#define MEMORY_CONTEXT_METHODID_COUNT 16

/* Allocation sets (aset.cpp). */
void *AllocSetAlloc(MemoryContext context, Size size, int flags);
void AllocSetFree(void *pointer);
void *AllocSetRealloc(void *pointer, Size size, int flags);
void AllocSetReset(MemoryContext context);
void AllocSetDelete(MemoryContext context);
MemoryContext AllocSetGetChunkContext(void *pointer);
Size AllocSetGetChunkSpace(void *pointer);
bool AllocSetIsEmpty(MemoryContext context);
void AllocSetStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
                   MemoryStatsCounters *totals, bool print_to_stderr);

/* Generation contexts (generation.cpp). */
void *GenerationAlloc(MemoryContext context, Size size, int flags);
void GenerationFree(void *pointer);
void *GenerationRealloc(void *pointer, Size size, int flags);
void GenerationReset(MemoryContext context);
void GenerationDelete(MemoryContext context);
MemoryContext GenerationGetChunkContext(void *pointer);
Size GenerationGetChunkSpace(void *pointer);
bool GenerationIsEmpty(MemoryContext context);
void GenerationStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
                     MemoryStatsCounters *totals, bool print_to_stderr);

/* Slab contexts (slab.cpp). */
void *SlabAlloc(MemoryContext context, Size size, int flags);
void SlabFree(void *pointer);
void *SlabRealloc(void *pointer, Size size, int flags);
void SlabReset(MemoryContext context);
void SlabDelete(MemoryContext context);
MemoryContext SlabGetChunkContext(void *pointer);
Size SlabGetChunkSpace(void *pointer);
bool SlabIsEmpty(MemoryContext context);
void SlabStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
               MemoryStatsCounters *totals, bool print_to_stderr);

/* Aligned-chunk redirects (alignedalloc.cpp); only the chunk operations exist. */
void AlignedAllocFree(void *pointer);
void *AlignedAllocRealloc(void *pointer, Size size, int flags);
MemoryContext AlignedAllocGetChunkContext(void *pointer);
Size AlignedAllocGetChunkSpace(void *pointer);

/* Bump contexts (bump.cpp). */
void *BumpAlloc(MemoryContext context, Size size, int flags);
void BumpFree(void *pointer);
void *BumpRealloc(void *pointer, Size size, int flags);
void BumpReset(MemoryContext context);
void BumpDelete(MemoryContext context);
MemoryContext BumpGetChunkContext(void *pointer);
Size BumpGetChunkSpace(void *pointer);
bool BumpIsEmpty(MemoryContext context);
void BumpStats(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
               MemoryStatsCounters *totals, bool print_to_stderr);

/* Links a kind's freshly obtained record into the tree (mcxt.cpp). */
void MemoryContextCreate(MemoryContext node, NodeTag tag, MemoryContextMethodID method_id,
                         MemoryContext parent, const char *name);

/*
 * Failure exits (mcxt.cpp). MemoryContextAllocationFailure returns null under
 * MEMCTX_ALLOC_NO_OOM and otherwise raises "out of memory"; the other two always raise.
 */
void *MemoryContextAllocationFailure(MemoryContext context, Size size, int flags);
qz_noreturn void MemoryContextSizeFailure(MemoryContext context, Size size, int flags);
qz_noreturn void MemoryContextCreationFailure(const char *name);

/* Raises "invalid memory alloc request size" unless the flags allow the size. */
static inline void
MemoryContextCheckSize(MemoryContext context, Size size, int flags)
{
    if (unlikely(!MemoryContextAllocSizeIsValid(size))) {
        if (!(flags & MEMCTX_ALLOC_HUGE) || !MemoryContextAllocHugeSizeIsValid(size))
            MemoryContextSizeFailure(context, size, flags);
    }
}

/*
 * The C-library allocator every kind obtains its records and blocks from (free() is called
 * directly). Only block-level paths reach these pointers, never the small-chunk paths; tests
 * point them at a failing allocator to exercise the out-of-memory exits.
 */
extern void *(*memctx_system_malloc)(size_t size);
extern void *(*memctx_system_realloc)(void *pointer, size_t size);

/*
 * In a build with AddressSanitizer the kinds tell it which context memory callers may
 * touch: the header of a chunk handed out and its data up to the size asked for. Everything
 * else inside a block (free chunks with their headers, space never carved, a chunk's slack
 * beyond the request) is poisoned, so that a use of freed or unallocated context memory is
 * reported as surely as with malloc. Records and block headers stay addressable. In other
 * builds the marks are empty and cost nothing.
 */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MEMCTX_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define MEMCTX_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define MEMCTX_POISON(address, size) ((void) 0)
#define MEMCTX_UNPOISON(address, size) ((void) 0)
#endif

/*
 * A chunk being handed out, whose data holds chunk_size bytes: its header and the size
 * asked for become addressable, the rest of its data not.
 */
static inline void
memctx_mark_chunk_allocated(void *pointer, Size size, Size chunk_size)
{
    MEMCTX_POISON(pointer, chunk_size);
    MEMCTX_UNPOISON(PointerGetChunkHeader(pointer), CHUNK_HEADER_SIZE + size);
}

/* A chunk given back: its header and data are poisoned, a second pfree is reported. */
static inline void
memctx_mark_chunk_free(void *pointer, Size chunk_size)
{
    MEMCTX_POISON(PointerGetChunkHeader(pointer), CHUNK_HEADER_SIZE + chunk_size);
}

/* The free-list link kept in the first 8 bytes of a free chunk's (poisoned) data. */
static inline void *
memctx_free_link(void *pointer)
{
    MEMCTX_UNPOISON(pointer, sizeof(void *));
    void *next = *(void **) pointer;
    MEMCTX_POISON(pointer, sizeof(void *));
    return next;
}

static inline void
memctx_set_free_link(void *pointer, void *next)
{
    MEMCTX_UNPOISON(pointer, sizeof(void *));
    *(void **) pointer = next;
    MEMCTX_POISON(pointer, sizeof(void *));
}

/* The smallest power of two at or above value (value >= 1). */
static inline Size
memctx_next_power_of_2(Size value)
{
    Assert(value >= 1);
    if (value <= 1)
        return 1;
    return (Size) 1 << (64 - __builtin_clzll((unsigned long long) (value - 1)));
}

/*
 * A circular doubly linked list of blocks, linked through a MemBlockLink inside each block
 * header; the list head is a MemBlockLink of its own that points at itself when empty.
 */
typedef struct MemBlockLink
{
    struct MemBlockLink *prev;
    struct MemBlockLink *next;
} MemBlockLink;

static inline void
memblock_list_init(MemBlockLink *head)
{
    head->prev = head->next = head;
}

static inline bool
memblock_list_is_empty(const MemBlockLink *head)
{
    return head->next == head;
}

static inline void
memblock_list_push_head(MemBlockLink *head, MemBlockLink *node)
{
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

static inline void
memblock_list_push_tail(MemBlockLink *head, MemBlockLink *node)
{
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}

static inline void
memblock_list_delete(MemBlockLink *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

/* The record that holds link at the given member offset. */
#define memblock_container(type, member, link) \
    ((type *) ((char *) (link) - offsetof(type, member)))

#endif /* UTILS_MEMUTILS_INTERNAL_H */

/*
 * mcxt.cpp
 *    The memory-context tree: creation of the standard contexts, the allocation entry points
 *    (palloc and relatives), chunk operations dispatched by the chunk header, reset and
 *    delete with their callbacks, statistics and on-request logging of the tree.
 *
 * Relies on the kinds (aset.cpp, generation.cpp, slab.cpp, bump.cpp, alignedalloc.cpp) for
 * the memory itself; this file never touches a block. Invariants kept here:
 *  - every context except a root is on exactly one parent's child list, newest first;
 *  - is_reset is true from creation and after each reset until the next allocation or
 *    callback registration, so that resetting an untouched context costs nothing;
 *  - the method table is a constant array of 16 rows indexed by the low 4 bits of a chunk
 *    header; rows not owned by a kind answer chunk operations with an ERROR;
 *  - deletion and every walk of the tree run without recursion; only the statistics
 *    printer recurses, bounded by its level limit and the stack-depth guard.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/memutils_internal.h"

#include "aset_internal.h"

#if defined(__SANITIZE_ADDRESS__)
/*
 * Under AddressSanitizer a failed allocation must come back as a null pointer, as it does
 * without it: the memory layer turns that into an out-of-memory error the caller survives.
 */
extern "C" const char *
__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}
#endif

MemoryContext CurrentMemoryContext = nullptr;
MemoryContext TopMemoryContext = nullptr;
MemoryContext ErrorContext = nullptr;
MemoryContext OverholdContext = nullptr;
MemoryContext CacheMemoryContext = nullptr;
MemoryContext MessageContext = nullptr;
MemoryContext TopTransactionContext = nullptr;
MemoryContext CurTransactionContext = nullptr;
MemoryContext PortalContext = nullptr;

void *(*memctx_system_malloc)(size_t size) = malloc;
void *(*memctx_system_realloc)(void *pointer, size_t size) = realloc;

/* The reserved space of ErrorContext: its keeper block, never returned while it lives. */
#define ERROR_CONTEXT_BLOCK_SIZE 8192

/* Identifiers are shown clipped to this many bytes in statistics lines. */
#define MAX_IDENTIFIER_SHOWN 100

static void BogusFree(void *pointer);
static void *BogusRealloc(void *pointer, Size size, int flags);
static MemoryContext BogusGetChunkContext(void *pointer);
static Size BogusGetChunkSpace(void *pointer);

#define BOGUS_METHODS                                                                     \
    {                                                                                     \
        nullptr, BogusFree, BogusRealloc, nullptr, nullptr, BogusGetChunkContext,          \
            BogusGetChunkSpace, nullptr, nullptr                                          \
    }

#define KIND_METHODS(kind)                                                                \
    {                                                                                     \
        kind##Alloc, kind##Free, kind##Realloc, kind##Reset, kind##Delete,                \
            kind##GetChunkContext, kind##GetChunkSpace, kind##IsEmpty, kind##Stats        \
    }

static const MemoryContextMethodSet mcxt_methods[MEMORY_CONTEXT_METHODID_COUNT] = {
    BOGUS_METHODS, /* 0 */
    BOGUS_METHODS, /* 1 */
    BOGUS_METHODS, /* 2 */
    KIND_METHODS(AllocSet),
    KIND_METHODS(Generation),
    KIND_METHODS(Slab),
    {nullptr, AlignedAllocFree, AlignedAllocRealloc, nullptr, nullptr,
     AlignedAllocGetChunkContext, AlignedAllocGetChunkSpace, nullptr, nullptr},
    KIND_METHODS(Bump),
    BOGUS_METHODS, /* 8 */
    BOGUS_METHODS,
    BOGUS_METHODS,
    BOGUS_METHODS,
    BOGUS_METHODS,
    BOGUS_METHODS,
    BOGUS_METHODS,
    BOGUS_METHODS, /* 15 */
};

/* The method row that owns the chunk at pointer. */
static inline const MemoryContextMethodSet *
chunk_methods(const void *pointer)
{
    return &mcxt_methods[ChunkHeaderGetMethodID(*PointerGetChunkHeader(pointer))];
}

static inline unsigned long long
chunk_header_word(const void *pointer)
{
    return (unsigned long long) *PointerGetChunkHeader(pointer);
}

static void
BogusFree(void *pointer)
{
    elog(ERROR, "pfree called with invalid pointer %p (header 0x%016llx)", pointer,
         chunk_header_word(pointer));
}

static void *
BogusRealloc(void *pointer, Size size, int flags)
{
    elog(ERROR, "repalloc called with invalid pointer %p (header 0x%016llx)", pointer,
         chunk_header_word(pointer));
    return nullptr;
}

static MemoryContext
BogusGetChunkContext(void *pointer)
{
    elog(ERROR, "GetMemoryChunkContext called with invalid pointer %p (header 0x%016llx)",
         pointer, chunk_header_word(pointer));
    return nullptr;
}

static Size
BogusGetChunkSpace(void *pointer)
{
    elog(ERROR, "GetMemoryChunkSpace called with invalid pointer %p (header 0x%016llx)",
         pointer, chunk_header_word(pointer));
    return 0;
}

/* ----------------------------------------------------------------
 * Context management
 * ----------------------------------------------------------------
 */

void
MemoryContextInit(void)
{
    Assert(TopMemoryContext == nullptr);

    TopMemoryContext = AllocSetContextCreate(nullptr, "TopMemoryContext", MEMCTX_SIZES_DEFAULT);
    CurrentMemoryContext = TopMemoryContext;

    /*
     * Error reporting must work when memory is exhausted: the keeper block of ErrorContext
     * is obtained now and never given back, and with a maximum block size equal to it the
     * context stays small when it has to grow.
     */
    ErrorContext = AllocSetContextCreate(TopMemoryContext, "ErrorContext",
                                         ERROR_CONTEXT_BLOCK_SIZE, ERROR_CONTEXT_BLOCK_SIZE,
                                         ERROR_CONTEXT_BLOCK_SIZE);
    MemoryContextAllowInCriticalSection(ErrorContext, true);
}

void
MemoryContextCreate(MemoryContext node, NodeTag tag, MemoryContextMethodID method_id,
                    MemoryContext parent, const char *name)
{
    node->tag = tag;
    node->is_reset = true;
    node->methods = &mcxt_methods[method_id];
    node->parent = parent;
    node->first_child = nullptr;
    node->prev_sibling = nullptr;
    node->name = name;
    node->identifier = nullptr;
    node->reset_callbacks = nullptr;
    node->allocated_bytes = 0;

    if (parent != nullptr) {
        node->next_sibling = parent->first_child;
        if (parent->first_child != nullptr)
            parent->first_child->prev_sibling = node;
        parent->first_child = node;
        node->allow_in_critical_section = parent->allow_in_critical_section;
    } else {
        node->next_sibling = nullptr;
        node->allow_in_critical_section = false;
    }
}

/*
 * The next context of a pre-order walk of the subtree under top, or null when the walk is
 * done. Needs no stack: it climbs through the parent links.
 */
static MemoryContext
next_context_in_walk(MemoryContext context, MemoryContext top)
{
    if (context->first_child != nullptr)
        return context->first_child;
    while (context != top && context->next_sibling == nullptr)
        context = context->parent;
    if (context == top)
        return nullptr;
    return context->next_sibling;
}

/*
 * Runs the reset callbacks newest first. Each is unlinked before it runs, so one that raises
 * an error is not run again by a later reset or delete.
 */
static void
run_reset_callbacks(MemoryContext context)
{
    MemoryContextResetCallback *callback;

    while ((callback = context->reset_callbacks) != nullptr) {
        context->reset_callbacks = callback->next;
        callback->func(callback->arg);
    }
}

void
MemoryContextResetOnly(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    if (context->is_reset)
        return;
    run_reset_callbacks(context);
    context->methods->reset_context(context);
    context->is_reset = true;
}

void
MemoryContextReset(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    if (context->first_child != nullptr)
        MemoryContextDeleteChildren(context);
    MemoryContextResetOnly(context);
}

void
MemoryContextResetChildren(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    for (MemoryContext current = next_context_in_walk(context, context); current != nullptr;
         current = next_context_in_walk(current, context))
        MemoryContextResetOnly(current);
}

/* Deletes one context that has no children. */
static void
delete_one_context(MemoryContext context)
{
    Assert(context->first_child == nullptr);

    run_reset_callbacks(context);
    MemoryContextSetParent(context, nullptr);
    /* The identifier may point into the context's own memory. */
    context->identifier = nullptr;
    context->methods->delete_context(context);
}

void
MemoryContextDelete(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    /*
     * Bottom-up without recursion: descend to a leaf through first children (the newest
     * subtree first), delete it, continue from its parent. Every callback of a subtree thus
     * runs before the memory of its parent is released.
     */
    MemoryContext current = context;
    for (;;) {
        while (current->first_child != nullptr)
            current = current->first_child;

        MemoryContext parent = current->parent;
        bool was_target = (current == context);

        delete_one_context(current);
        if (was_target)
            break;
        current = parent;
    }
}

void
MemoryContextDeleteChildren(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    while (context->first_child != nullptr)
        MemoryContextDelete(context->first_child);
}

void
MemoryContextRegisterResetCallback(MemoryContext context, MemoryContextResetCallback *callback)
{
    Assert(MemoryContextIsValid(context));

    callback->next = context->reset_callbacks;
    context->reset_callbacks = callback;
    /* The next reset must run the callback even if nothing is allocated before it. */
    context->is_reset = false;
}

void
MemoryContextSetIdentifier(MemoryContext context, const char *identifier)
{
    Assert(MemoryContextIsValid(context));
    context->identifier = identifier;
}

MemoryContext
MemoryContextGetParent(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));
    return context->parent;
}

void
MemoryContextAllowInCriticalSection(MemoryContext context, bool allow)
{
    Assert(MemoryContextIsValid(context));
    context->allow_in_critical_section = allow;
}

void
MemoryContextSetParent(MemoryContext context, MemoryContext new_parent)
{
    Assert(MemoryContextIsValid(context));
    Assert(context != new_parent);

    if (new_parent == context->parent)
        return;

    MemoryContext old_parent = context->parent;
    if (old_parent != nullptr) {
        if (context->prev_sibling != nullptr)
            context->prev_sibling->next_sibling = context->next_sibling;
        else
            old_parent->first_child = context->next_sibling;
        if (context->next_sibling != nullptr)
            context->next_sibling->prev_sibling = context->prev_sibling;
    }

    if (new_parent != nullptr) {
        context->parent = new_parent;
        context->prev_sibling = nullptr;
        context->next_sibling = new_parent->first_child;
        if (new_parent->first_child != nullptr)
            new_parent->first_child->prev_sibling = context;
        new_parent->first_child = context;
    } else {
        context->parent = nullptr;
        context->prev_sibling = nullptr;
        context->next_sibling = nullptr;
    }
}

bool
MemoryContextIsEmpty(MemoryContext context)
{
    Assert(MemoryContextIsValid(context));

    if (context->first_child != nullptr)
        return false;
    return context->methods->is_empty(context);
}

Size
MemoryContextMemAllocated(MemoryContext context, bool recurse)
{
    Assert(MemoryContextIsValid(context));

    Size total = context->allocated_bytes;
    if (recurse) {
        for (MemoryContext current = next_context_in_walk(context, context); current != nullptr;
             current = next_context_in_walk(current, context))
            total += current->allocated_bytes;
    }
    return total;
}

void
MemoryContextMemConsumed(MemoryContext context, MemoryStatsCounters *counters)
{
    Assert(MemoryContextIsValid(context));

    memset(counters, 0, sizeof(*counters));
    for (MemoryContext current = context; current != nullptr;
         current = next_context_in_walk(current, context))
        current->methods->stats(current, nullptr, nullptr, counters, false);
}

MemoryContext
GetMemoryChunkContext(void *pointer)
{
    return chunk_methods(pointer)->get_chunk_context(pointer);
}

Size
GetMemoryChunkSpace(void *pointer)
{
    return chunk_methods(pointer)->get_chunk_space(pointer);
}

/* ----------------------------------------------------------------
 * Failure exits shared by the kinds
 * ----------------------------------------------------------------
 */

void *
MemoryContextAllocationFailure(MemoryContext context, Size size, int flags)
{
    if (flags & MEMCTX_ALLOC_NO_OOM)
        return nullptr;

    if (TopMemoryContext != nullptr)
        MemoryContextStats(TopMemoryContext);
    ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
            errdetail("Failed on request of size %zu in memory context \"%s\".", size,
                      context->name));
    return nullptr;
}

void
MemoryContextSizeFailure(MemoryContext context, Size size, int flags)
{
    elog(ERROR, "invalid memory alloc request size %zu", size);
    qz_unreachable();
}

void
MemoryContextCreationFailure(const char *name)
{
    if (TopMemoryContext != nullptr)
        MemoryContextStats(TopMemoryContext);
    ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
            errdetail("Failed while creating memory context \"%s\".", name));
    qz_unreachable();
}

/* ----------------------------------------------------------------
 * Allocation entry points
 *
 * The small-request paths make no size check here: the kinds check only where a request
 * can exceed the limit (their large-chunk paths).
 * ----------------------------------------------------------------
 */

/*
 * Allocates in the context through its kind. Allocation sets, which serve nearly every
 * request, are served inline from a free list or the active block; anything else (another
 * kind, a large chunk, a new block) takes the method table.
 */
static inline void *
alloc_in_context(MemoryContext context, Size size, int flags)
{
    Assert(context != nullptr);
    context->is_reset = false;
    if (likely(context->tag == T_AllocSetContext)) {
        AllocSetContext *set = (AllocSetContext *) context;

        if (likely(size <= set->alloc_chunk_limit)) {
            void *pointer = allocset_alloc_small(set, size);
            if (likely(pointer != nullptr))
                return pointer;
        }
    }
    return context->methods->alloc_chunk(context, size, flags);
}

void *
MemoryContextAlloc(MemoryContext context, Size size)
{
    return alloc_in_context(context, size, 0);
}

void *
MemoryContextAllocZero(MemoryContext context, Size size)
{
    void *result = alloc_in_context(context, size, 0);
    memset(result, 0, size);
    return result;
}

void *
MemoryContextAllocExtended(MemoryContext context, Size size, int flags)
{
    Assert(context != nullptr);
    /* Checked here even under MEMCTX_ALLOC_NO_OOM: a bad size is a caller's bug. */
    if ((flags & MEMCTX_ALLOC_HUGE) ? !MemoryContextAllocHugeSizeIsValid(size)
                                    : !MemoryContextAllocSizeIsValid(size))
        MemoryContextSizeFailure(context, size, flags);

    void *result = alloc_in_context(context, size, flags);
    if (result == nullptr)
        return nullptr;
    if (flags & MEMCTX_ALLOC_ZERO)
        memset(result, 0, size);
    return result;
}

void *
MemoryContextAllocHuge(MemoryContext context, Size size)
{
    return alloc_in_context(context, size, MEMCTX_ALLOC_HUGE);
}

void *
palloc(Size size)
{
    return alloc_in_context(CurrentMemoryContext, size, 0);
}

void *
palloc0(Size size)
{
    void *result = alloc_in_context(CurrentMemoryContext, size, 0);
    memset(result, 0, size);
    return result;
}

void *
palloc_extended(Size size, int flags)
{
    void *result = alloc_in_context(CurrentMemoryContext, size, flags);
    if (result == nullptr)
        return nullptr;
    if (flags & MEMCTX_ALLOC_ZERO)
        memset(result, 0, size);
    return result;
}

void *
MemoryContextAllocAligned(MemoryContext context, Size size, Size alignto, int flags)
{
    Assert(IS_POWER_OF_TWO(alignto));
    Assert(alignto <= CHUNK_MAX_VALUE);

    if (alignto <= MAXIMUM_ALIGNOF)
        return MemoryContextAllocExtended(context, size, flags);

    /*
     * Room for the redirect header and the worst-case padding. A sum that wraps around
     * would hand out a chunk far smaller than asked for: treat it as an invalid size.
     */
    Size alloc_size = size + alignto;
    if (alloc_size < size)
        MemoryContextSizeFailure(context, size, flags);

    void *unaligned = MemoryContextAllocExtended(context, alloc_size, flags);
    if (unaligned == nullptr)
        return nullptr;

    void *aligned = (void *) TYPEALIGN(alignto, (char *) unaligned + CHUNK_HEADER_SIZE);
    /* Only the redirect header and the size asked for are addressable, not the padding. */
    MEMCTX_POISON(unaligned, alloc_size);
    MEMCTX_UNPOISON(PointerGetChunkHeader(aligned), CHUNK_HEADER_SIZE + size);
    ChunkHeaderSetNormal(PointerGetChunkHeader(aligned), unaligned, alignto,
                         MCTX_ALIGNED_REDIRECT_ID);
    return aligned;
}

void *
palloc_aligned(Size size, Size alignto, int flags)
{
    return MemoryContextAllocAligned(CurrentMemoryContext, size, alignto, flags);
}

char *
MemoryContextStrdup(MemoryContext context, const char *string)
{
    Size length = strlen(string) + 1;
    char *copy = (char *) MemoryContextAlloc(context, length);

    memcpy(copy, string, length);
    return copy;
}

char *
pstrdup(const char *in)
{
    return MemoryContextStrdup(CurrentMemoryContext, in);
}

char *
pnstrdup(const char *in, Size len)
{
    len = strnlen(in, len);
    char *copy = (char *) palloc(len + 1);

    memcpy(copy, in, len);
    copy[len] = '\0';
    return copy;
}

char *
pchomp(const char *in)
{
    Size length = strlen(in);

    while (length > 0 && in[length - 1] == '\n')
        length--;
    return pnstrdup(in, length);
}

/* ----------------------------------------------------------------
 * Chunk operations: the header word selects the method row
 * ----------------------------------------------------------------
 */

void
pfree(void *pointer)
{
    ChunkHeader *chunk = PointerGetChunkHeader(pointer);

    /* An allocation-set chunk with a normal header: straight onto its free list. */
    if (likely((*chunk & (CHUNK_METHODID_MASK | CHUNK_EXTERNAL_FLAG)) == MCTX_ASET_ID)) {
        allocset_free_small(pointer, chunk);
        return;
    }
    chunk_methods(pointer)->free_chunk(pointer);
}

void *
repalloc(void *pointer, Size size)
{
    return chunk_methods(pointer)->realloc_chunk(pointer, size, 0);
}

void *
repalloc_extended(void *pointer, Size size, int flags)
{
    return chunk_methods(pointer)->realloc_chunk(pointer, size, flags);
}

void *
repalloc_huge(void *pointer, Size size)
{
    return chunk_methods(pointer)->realloc_chunk(pointer, size, MEMCTX_ALLOC_HUGE);
}

void *
repalloc0(void *pointer, Size oldsize, Size size)
{
    if (oldsize > size)
        elog(ERROR, "invalid repalloc0 call: oldsize %zu, new size %zu", oldsize, size);

    char *result = (char *) repalloc(pointer, size);
    memset(result + oldsize, 0, size - oldsize);
    return result;
}

/* ----------------------------------------------------------------
 * Statistics
 * ----------------------------------------------------------------
 */

/*
 * Prints one context line. passthru carries the level. Works without allocating: it runs
 * when memory is exhausted.
 */
static void
MemoryContextStatsPrint(MemoryContext context, void *passthru, const char *stats_string,
                        bool print_to_stderr)
{
    int level = (int) (intptr_t) passthru;
    const char *name = context->name;
    const char *identifier = context->identifier;
    /* ": ", the clipped identifier, "..." and the terminator */
    char identifier_part[2 + MAX_IDENTIFIER_SHOWN + 3 + 1];

    /* Hash tables share one name; their identifier is the useful label. */
    if (identifier != nullptr && strcmp(name, "dynahash") == 0) {
        name = identifier;
        identifier = nullptr;
    }

    identifier_part[0] = '\0';
    if (identifier != nullptr) {
        Size length = strlen(identifier);
        bool clipped = false;

        if (length > MAX_IDENTIFIER_SHOWN) {
            length = qz_mbcliplen(identifier, (int) Min(length, (Size) INT_MAX),
                                  MAX_IDENTIFIER_SHOWN);
            clipped = true;
        }

        char *out = identifier_part;
        *out++ = ':';
        *out++ = ' ';
        for (Size i = 0; i < length; i++) {
            unsigned char byte = (unsigned char) identifier[i];
            /* Control characters would break the one-line-per-context layout. */
            *out++ = byte < ' ' ? ' ' : (char) byte;
        }
        if (clipped) {
            memcpy(out, "...", 3);
            out += 3;
        }
        *out = '\0';
    }

    if (print_to_stderr) {
        for (int i = 1; i < level; i++)
            fputs("  ", stderr);
        qz_fprintf(stderr, "%s: %s%s\n", name, stats_string, identifier_part);
    } else {
        ereport(LOG_SERVER_ONLY, errhidestmt(true), errhidecontext(true),
                errmsg_internal("level: %d; %s: %s%s", level, name, stats_string,
                                identifier_part));
    }
}

/*
 * Prints the context at the given level and, within the limits, its children; the rest of
 * the subtree is summed up in one line. Adds everything it covers to totals.
 */
static void
MemoryContextStatsInternal(MemoryContext context, int level, int max_level, int max_children,
                           MemoryStatsCounters *totals, bool print_to_stderr)
{
    context->methods->stats(context, MemoryContextStatsPrint, (void *) (intptr_t) level, totals,
                            print_to_stderr);

    MemoryContext child = context->first_child;
    if (level <= max_level && !stack_is_too_deep()) {
        for (int shown = 0; child != nullptr && shown < max_children;
             child = child->next_sibling, shown++)
            MemoryContextStatsInternal(child, level + 1, max_level, max_children, totals,
                                       print_to_stderr);
    }

    if (child == nullptr)
        return;

    /* Children left over by the count, the level or the stack: one summary line. */
    MemoryStatsCounters local_totals;
    int count = 0;

    memset(&local_totals, 0, sizeof(local_totals));
    for (; child != nullptr; child = child->next_sibling) {
        for (MemoryContext current = child; current != nullptr;
             current = next_context_in_walk(current, child)) {
            current->methods->stats(current, nullptr, nullptr, &local_totals, print_to_stderr);
            count++;
        }
    }

    if (print_to_stderr) {
        for (int i = 0; i < level; i++)
            fputs("  ", stderr);
        qz_fprintf(stderr,
                   "%d more child contexts containing %zu total in %zu blocks; %zu free (%zu "
                   "chunks); %zu used\n",
                   count, local_totals.totalspace, local_totals.nblocks, local_totals.freespace,
                   local_totals.freechunks, local_totals.totalspace - local_totals.freespace);
    } else {
        ereport(LOG_SERVER_ONLY, errhidestmt(true), errhidecontext(true),
                errmsg_internal("level: %d; %d more child contexts containing %zu total in %zu "
                                "blocks; %zu free (%zu chunks); %zu used",
                                level, count, local_totals.totalspace, local_totals.nblocks,
                                local_totals.freespace, local_totals.freechunks,
                                local_totals.totalspace - local_totals.freespace));
    }

    if (totals != nullptr) {
        totals->nblocks += local_totals.nblocks;
        totals->freechunks += local_totals.freechunks;
        totals->totalspace += local_totals.totalspace;
        totals->freespace += local_totals.freespace;
    }
}

void
MemoryContextStats(MemoryContext context)
{
    MemoryContextStatsDetail(context, 100, 100, true);
}

void
MemoryContextStatsDetail(MemoryContext context, int max_level, int max_children,
                         bool print_to_stderr)
{
    MemoryStatsCounters grand_totals;

    memset(&grand_totals, 0, sizeof(grand_totals));
    MemoryContextStatsInternal(context, 1, max_level, max_children, &grand_totals,
                               print_to_stderr);

    if (print_to_stderr) {
        qz_fprintf(stderr, "Grand total: %zu bytes in %zu blocks; %zu free (%zu chunks); %zu used\n",
                   grand_totals.totalspace, grand_totals.nblocks, grand_totals.freespace,
                   grand_totals.freechunks, grand_totals.totalspace - grand_totals.freespace);
    } else {
        ereport(LOG_SERVER_ONLY, errhidestmt(true), errhidecontext(true),
                errmsg_internal("Grand total: %zu bytes in %zu blocks; %zu free (%zu chunks); "
                                "%zu used",
                                grand_totals.totalspace, grand_totals.nblocks,
                                grand_totals.freespace, grand_totals.freechunks,
                                grand_totals.totalspace - grand_totals.freespace));
    }
}

/* ----------------------------------------------------------------
 * Logging the tree on request of another process
 * ----------------------------------------------------------------
 */

/* Runs in signal context: only sets flags that the next interrupt check reads. */
void
HandleLogMemoryContextInterrupt(void)
{
    InterruptPending = true;
    LogMemoryContextPending = true;
}

/* Set while the tree is being logged; a request arriving meanwhile is dropped. */
static bool log_memory_contexts_in_progress = false;

void
ProcessLogMemoryContextInterrupt(void)
{
    LogMemoryContextPending = false;

    if (log_memory_contexts_in_progress)
        return;

    log_memory_contexts_in_progress = true;
    QZ_TRY();
    {
        ereport(LOG_SERVER_ONLY, errhidestmt(true), errhidecontext(true),
                errmsg("logging memory contexts of PID %d", MyProcPid));
        /* Only to the server log: the output may be large and the client did not ask. */
        MemoryContextStatsDetail(TopMemoryContext, 100, 100, false);
    }
    QZ_CATCH();
    {
        log_memory_contexts_in_progress = false;
        qz_re_throw();
    }
    QZ_END_TRY();
    log_memory_contexts_in_progress = false;
}

/*
 * mcxt.cpp -- TEMPORARY STAND-IN, replaced by the memory-context tree.
 * Allocates straight from the C library and never frees on reset.
 */
#include "norvex.h"

#include "utils/memutils.h"

MemoryContext CurrentMemoryContext = nullptr;
MemoryContext TopMemoryContext = nullptr;
MemoryContext ErrorContext = nullptr;
MemoryContext OverholdContext = nullptr;
MemoryContext CacheMemoryContext = nullptr;
MemoryContext MessageContext = nullptr;
MemoryContext TopTransactionContext = nullptr;
MemoryContext CurTransactionContext = nullptr;
MemoryContext PortalContext = nullptr;

static MemoryContext
make_context(MemoryContext parent, const char *name)
{
    MemoryContext context = (MemoryContext) calloc(1, sizeof(MemoryContextData));
    context->tag = T_AllocSetContext;
    context->parent = parent;
    context->name = name;
    context->is_reset = true;
    return context;
}

void
MemoryContextInit(void)
{
    TopMemoryContext = make_context(nullptr, "TopMemoryContext");
    ErrorContext = make_context(TopMemoryContext, "ErrorContext");
    CurrentMemoryContext = TopMemoryContext;
}

MemoryContext
AllocSetContextCreateInternal(MemoryContext parent, const char *name, Size, Size, Size)
{
    return make_context(parent, name);
}

void MemoryContextReset(MemoryContext) {}
void MemoryContextResetOnly(MemoryContext) {}
void MemoryContextDelete(MemoryContext context) { free(context); }

static void *
checked(void *pointer, int flags, Size size)
{
    if (pointer == nullptr && !(flags & MEMCTX_ALLOC_NO_OOM))
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    if (pointer != nullptr && (flags & MEMCTX_ALLOC_ZERO))
        memset(pointer, 0, size);
    return pointer;
}

void *MemoryContextAlloc(MemoryContext, Size size) { return checked(malloc(size ? size : 1), 0, size); }
void *MemoryContextAllocZero(MemoryContext, Size size) { return checked(calloc(1, size ? size : 1), 0, size); }
void *MemoryContextAllocExtended(MemoryContext, Size size, int flags) { return checked(malloc(size ? size : 1), flags, size); }
void *palloc(Size size) { return checked(malloc(size ? size : 1), 0, size); }
void *palloc0(Size size) { return checked(calloc(1, size ? size : 1), 0, size); }
void *palloc_extended(Size size, int flags) { return checked(malloc(size ? size : 1), flags, size); }
void *repalloc(void *pointer, Size size) { return checked(realloc(pointer, size ? size : 1), 0, size); }
void pfree(void *pointer) { free(pointer); }

char *
MemoryContextStrdup(MemoryContext, const char *string)
{
    return pstrdup(string);
}

char *
pstrdup(const char *in)
{
    size_t length = strlen(in);
    char *result = (char *) palloc(length + 1);
    memcpy(result, in, length + 1);
    return result;
}

char *
pnstrdup(const char *in, Size size)
{
    size_t length = strnlen(in, size);
    char *result = (char *) palloc(length + 1);
    memcpy(result, in, length);
    result[length] = '\0';
    return result;
}

/* The rest of the interface, inert in this stand-in. */
void MemoryContextResetChildren(MemoryContext) {}
void MemoryContextDeleteChildren(MemoryContext) {}
void MemoryContextSetIdentifier(MemoryContext context, const char *identifier) { context->identifier = identifier; }
void MemoryContextSetParent(MemoryContext context, MemoryContext new_parent) { context->parent = new_parent; }
MemoryContext MemoryContextGetParent(MemoryContext context) { return context->parent; }
void MemoryContextAllowInCriticalSection(MemoryContext context, bool allow) { context->allow_in_critical_section = allow; }
bool MemoryContextIsEmpty(MemoryContext) { return false; }
Size MemoryContextMemAllocated(MemoryContext, bool) { return 0; }
void MemoryContextMemConsumed(MemoryContext, MemoryStatsCounters *counters) { memset(counters, 0, sizeof(*counters)); }
MemoryContext GetMemoryChunkContext(void *) { return CurrentMemoryContext; } /* every chunk comes from malloc here */
Size GetMemoryChunkSpace(void *) { abort(); }
void MemoryContextStats(MemoryContext) {}
void MemoryContextStatsDetail(MemoryContext, int, int, bool) {}
void HandleLogMemoryContextInterrupt(void) {}
void ProcessLogMemoryContextInterrupt(void) {}
MemoryContext GenerationContextCreate(MemoryContext parent, const char *name, Size, Size, Size) { return make_context(parent, name); }
MemoryContext SlabContextCreate(MemoryContext parent, const char *name, Size, Size) { return make_context(parent, name); }
MemoryContext BumpContextCreate(MemoryContext parent, const char *name, Size, Size, Size) { return make_context(parent, name); }
void *MemoryContextAllocAligned(MemoryContext, Size size, Size alignto, int flags) { return checked(aligned_alloc(alignto, (size + alignto - 1) / alignto * alignto), flags, size); }
void *palloc_aligned(Size size, Size alignto, int flags) { return MemoryContextAllocAligned(nullptr, size, alignto, flags); }
void *repalloc_extended(void *pointer, Size size, int flags) { return checked(realloc(pointer, size ? size : 1), flags, size); }
void *repalloc0(void *pointer, Size oldsize, Size size) { char *p = (char *) repalloc(pointer, size); memset(p + oldsize, 0, size - oldsize); return p; }
void *MemoryContextAllocHuge(MemoryContext, Size size) { return checked(malloc(size ? size : 1), 0, size); }
void *repalloc_huge(void *pointer, Size size) { return repalloc(pointer, size); }
void MemoryContextRegisterResetCallback(MemoryContext, MemoryContextResetCallback *) {}
char *pchomp(const char *in) { size_t n = strlen(in); while (n > 0 && in[n - 1] == '\n') n--; return pnstrdup(in, n); }

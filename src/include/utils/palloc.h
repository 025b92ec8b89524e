/*
 * utils/palloc.h
 *    The allocation entry points of the server: palloc and relatives allocate in the current
 *    memory context; pfree and repalloc find the owning context from the chunk header.
 *
 * Everything the server allocates lives in a memory context, and freeing the context frees
 * it all. Allocation failure is an ERROR ("out of memory") unless MEMCTX_ALLOC_NO_OOM asks
 * for a null result instead. Client builds of shared code get the same names from the client
 * memory family, which ends the program on failure.
 */
#ifndef UTILS_PALLOC_H
#define UTILS_PALLOC_H

/* A memory context: pointer to the common header that every context kind begins with. */
typedef struct MemoryContextData *MemoryContext;

/* A function run when its context is reset or deleted; registered by the caller. */
typedef void (*MemoryContextCallbackFunction)(void *arg);
typedef struct MemoryContextResetCallback
{
    MemoryContextCallbackFunction func;
    void *arg;
    struct MemoryContextResetCallback *next;
} MemoryContextResetCallback;

/* Allocation flags. */
#define MEMCTX_ALLOC_HUGE 0x01   /* sizes above MEMCTX_MAX_ALLOC_SIZE allowed */
#define MEMCTX_ALLOC_NO_OOM 0x02 /* return null instead of raising on failure */
#define MEMCTX_ALLOC_ZERO 0x04   /* zero the requested size */

#ifndef QZ_FRONTEND
extern QZ_EXPORT MemoryContext CurrentMemoryContext;
#endif

void *MemoryContextAlloc(MemoryContext context, Size size);
void *MemoryContextAllocZero(MemoryContext context, Size size);
void *MemoryContextAllocExtended(MemoryContext context, Size size, int flags);
void *MemoryContextAllocAligned(MemoryContext context, Size size, Size alignto, int flags);

void *palloc(Size size);
void *palloc0(Size size);
void *palloc_extended(Size size, int flags);
void *palloc_aligned(Size size, Size alignto, int flags);
void *repalloc(void *pointer, Size size);
void *repalloc_extended(void *pointer, Size size, int flags);
void *repalloc0(void *pointer, Size oldsize, Size size);
void pfree(void *pointer);

/* Allocation helpers for arrays of a type. */
#define palloc_object(type) ((type *) palloc(sizeof(type)))
#define palloc0_object(type) ((type *) palloc0(sizeof(type)))
#define palloc_array(type, count) ((type *) palloc(sizeof(type) * (count)))
#define palloc0_array(type, count) ((type *) palloc0(sizeof(type) * (count)))
#define repalloc_array(pointer, type, count) ((type *) repalloc(pointer, sizeof(type) * (count)))

void *MemoryContextAllocHuge(MemoryContext context, Size size);
void *repalloc_huge(void *pointer, Size size);

#ifndef QZ_FRONTEND
/* Makes the given context current and returns the previous one. */
static inline MemoryContext
MemoryContextSwitchTo(MemoryContext context)
{
    MemoryContext old = CurrentMemoryContext;

    CurrentMemoryContext = context;
    return old;
}
#endif

void MemoryContextRegisterResetCallback(MemoryContext context,
                                        MemoryContextResetCallback *callback);

char *MemoryContextStrdup(MemoryContext context, const char *string);
char *pstrdup(const char *in);
char *pnstrdup(const char *in, Size len);
char *pchomp(const char *in);

/* Formatting into new memory (src/common/psprintf.cpp). */
char *psprintf(const char *fmt, ...) qz_attribute_printf(1, 2);
size_t pvsnprintf(char *buf, size_t len, const char *fmt, va_list args) qz_attribute_printf(3, 0);

#endif /* UTILS_PALLOC_H */

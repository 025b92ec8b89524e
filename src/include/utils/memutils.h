/*
 * utils/memutils.h
 *    Memory-context management: the standard contexts, creation of each context kind,
 *    reset and delete, statistics, and the size limits every kind enforces.
 *
 * Contexts form one tree per process under TopMemoryContext. Resetting a context frees all
 * chunks in it and deletes its children; deleting it also releases the context itself.
 */
#ifndef UTILS_MEMUTILS_H
#define UTILS_MEMUTILS_H

#include "nodes/memnodes.h"

/* An ordinary request is at most 1 GB minus one byte; a huge one has its top bit clear. */
#define MEMCTX_MAX_ALLOC_SIZE ((Size) 0x3fffffff)
#define MEMCTX_MAX_HUGE_ALLOC_SIZE ((Size) (SIZE_MAX >> 1))
#define MemoryContextAllocSizeIsValid(size) ((Size) (size) <= MEMCTX_MAX_ALLOC_SIZE)
#define MemoryContextAllocHugeSizeIsValid(size) ((Size) (size) <= MEMCTX_MAX_HUGE_ALLOC_SIZE)

/* Standard contexts. */
extern QZ_EXPORT MemoryContext TopMemoryContext;
extern QZ_EXPORT MemoryContext ErrorContext;
extern QZ_EXPORT MemoryContext OverholdContext;
extern QZ_EXPORT MemoryContext CacheMemoryContext;
extern QZ_EXPORT MemoryContext MessageContext;
extern QZ_EXPORT MemoryContext TopTransactionContext;
extern QZ_EXPORT MemoryContext CurTransactionContext;
extern QZ_EXPORT MemoryContext PortalContext;

/* Context management (mcxt.cpp). */
void MemoryContextInit(void);
void MemoryContextReset(MemoryContext context);
void MemoryContextResetOnly(MemoryContext context);
void MemoryContextResetChildren(MemoryContext context);
void MemoryContextDelete(MemoryContext context);
void MemoryContextDeleteChildren(MemoryContext context);
void MemoryContextSetIdentifier(MemoryContext context, const char *identifier);
void MemoryContextSetParent(MemoryContext context, MemoryContext new_parent);
MemoryContext MemoryContextGetParent(MemoryContext context);
void MemoryContextAllowInCriticalSection(MemoryContext context, bool allow);
bool MemoryContextIsEmpty(MemoryContext context);
Size MemoryContextMemAllocated(MemoryContext context, bool recurse);
void MemoryContextMemConsumed(MemoryContext context, MemoryStatsCounters *counters);
MemoryContext GetMemoryChunkContext(void *pointer);
Size GetMemoryChunkSpace(void *pointer);

void MemoryContextStats(MemoryContext context);
void MemoryContextStatsDetail(MemoryContext context, int max_level, int max_children,
                              bool print_to_stderr);
void HandleLogMemoryContextInterrupt(void);
void ProcessLogMemoryContextInterrupt(void);

/* Size presets of allocation sets: minimum context size, initial block, maximum block. */
#define MEMCTX_SIZES_DEFAULT 0, (8 * 1024), (8 * 1024 * 1024)
#define MEMCTX_SIZES_SMALL 0, (1 * 1024), (8 * 1024)
#define MEMCTX_SIZES_START_SMALL 0, (1 * 1024), (8 * 1024 * 1024)

/* Allocation sets, the general-purpose kind (aset.cpp). */
MemoryContext AllocSetContextCreateInternal(MemoryContext parent, const char *name,
                                            Size min_context_size, Size init_block_size,
                                            Size max_block_size);
#define AllocSetContextCreate AllocSetContextCreateInternal

/* Generation contexts: chunks freed in roughly the order they were allocated (generation.cpp). */
MemoryContext GenerationContextCreate(MemoryContext parent, const char *name,
                                      Size min_context_size, Size init_block_size,
                                      Size max_block_size);

/* Slab contexts: chunks of one fixed size (slab.cpp). */
MemoryContext SlabContextCreate(MemoryContext parent, const char *name, Size block_size,
                                Size chunk_size);

/* Bump contexts: no chunk headers, no pfree; only reset or delete (bump.cpp). */
MemoryContext BumpContextCreate(MemoryContext parent, const char *name, Size min_context_size,
                                Size init_block_size, Size max_block_size);

#endif /* UTILS_MEMUTILS_H */

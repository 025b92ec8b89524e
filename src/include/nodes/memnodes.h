/*
 * nodes/memnodes.h
 *    The common header of every memory-context kind and the method table through which the
 *    kinds are driven.
 *
 * Each kind's context record begins with MemoryContextData. Every chunk a kind hands out
 * (bump chunks excepted) is preceded by an 8-byte header whose low 4 bits select the kind's
 * row of the method table, so chunk operations need no context argument.
 */
#ifndef NODES_MEMNODES_H
#define NODES_MEMNODES_H

#include "nodes/nodes.h"
#include "utils/palloc.h"

/* Statistics of one context or a whole tree, in bytes except for the two counts. */
typedef struct MemoryStatsCounters
{
    Size nblocks;
    Size freechunks;
    Size totalspace;
    Size freespace;
} MemoryStatsCounters;

typedef void (*MemoryStatsPrintFunc)(MemoryContext context, void *passthru, const char *stats_string,
                                     bool print_to_stderr);

/* One row of the method table; the slot order is fixed. */
typedef struct MemoryContextMethodSet
{
    void *(*alloc_chunk)(MemoryContext context, Size size, int flags);
    void (*free_chunk)(void *pointer);
    void *(*realloc_chunk)(void *pointer, Size size, int flags);
    void (*reset_context)(MemoryContext context);
    void (*delete_context)(MemoryContext context);
    MemoryContext (*get_chunk_context)(void *pointer);
    Size (*get_chunk_space)(void *pointer);
    bool (*is_empty)(MemoryContext context);
    void (*stats)(MemoryContext context, MemoryStatsPrintFunc printfunc, void *passthru,
                  MemoryStatsCounters *totals, bool print_to_stderr);
} MemoryContextMethodSet;

typedef struct MemoryContextData
{
    NodeTag tag;                    /* the kind: T_AllocSetContext and the others */
    bool is_reset;                  /* nothing allocated since the last reset */
    bool allow_in_critical_section; /* may allocate inside a critical section */
    Size allocated_bytes;           /* bytes obtained from the C library */
    const MemoryContextMethodSet *methods;
    MemoryContext parent;
    MemoryContext first_child;
    MemoryContext prev_sibling;
    MemoryContext next_sibling;
    const char *name;
    const char *identifier;
    MemoryContextResetCallback *reset_callbacks;
} MemoryContextData;

#define MemoryContextIsValid(context)                                                     \
    ((context) != nullptr &&                                                              \
     (IsA((context), AllocSetContext) || IsA((context), SlabContext) ||                   \
      IsA((context), GenerationContext) || IsA((context), BumpContext)))

#endif /* NODES_MEMNODES_H */

/*
 * lib/bipartite_match.h
 *    Maximum matching of a bipartite graph (Hopcroft-Karp), with which the planner pairs
 *    grouping sets into chains that one sort order serves.
 *
 * Vertices are numbered from 1 on both sides; 0 stands for "no partner". The adjacency
 * array has left_count + 1 entries indexed by left vertex (entry 0 unused), each null or an
 * int16 array whose element 0 is the number n of neighbours and elements 1 to n are right
 * vertices. Both sides are limited to 32,766 vertices by the 16-bit arrays.
 */
#ifndef LIB_BIPARTITE_MATCH_H
#define LIB_BIPARTITE_MATCH_H

typedef struct BipartiteMatchResult
{
    int32 left_count;
    int32 right_count;
    int16 **adjacency;   /* the caller's, not copied */
    int32 matched_count; /* size of the matching */
    int16 *left_match;   /* right vertex matched to each left vertex, 0 when none */
    int16 *right_match;  /* left vertex matched to each right vertex, 0 when none */
    int16 *distance;     /* search layer of each left vertex; [0] for the free end */
    int16 *queue;        /* breadth-first queue */
} BipartiteMatchResult;

/* Marks a layer not reached; also the bound that limits each side to 32,766 vertices. */
#define MATCH_INFINITY 0x7FFF

BipartiteMatchResult *BipartiteMatch(int left_count, int right_count, int16 **adjacency);
/* Frees the result and its arrays, not the adjacency. */
void BipartiteMatchFree(BipartiteMatchResult *result);

#endif /* LIB_BIPARTITE_MATCH_H */

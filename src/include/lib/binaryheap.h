/*
 * lib/binaryheap.h
 *    A binary heap of pointer-sized nodes ordered by a caller's comparator, in one
 *    allocation of fixed capacity.
 *
 * The node that orders highest under the comparator is at index 0; the children of node i
 * are 2i + 1 and 2i + 2. Nodes may be added without ordering and ordered once with
 * binaryheap_build, which is cheaper than adding them one by one.
 */
#ifndef LIB_BINARYHEAP_H
#define LIB_BINARYHEAP_H

#ifndef QZ_FRONTEND
#include "datum.h"
typedef Datum bh_node_type;
#else
typedef void *bh_node_type;
#endif

/* Negative when a orders below b, 0 when equal, positive when above. */
typedef int (*binaryheap_comparator)(bh_node_type a, bh_node_type b, void *arg);

typedef struct binaryheap
{
    int bh_space;             /* capacity */
    int bh_size;              /* nodes in use */
    bool bh_has_heap_property; /* false after unordered additions, until built */
    binaryheap_comparator bh_compare;
    void *bh_arg;
    bh_node_type bh_nodes[]; /* bh_space slots */
} binaryheap;

binaryheap *binaryheap_allocate(int capacity, binaryheap_comparator compare, void *arg);
void binaryheap_reset(binaryheap *heap);
void binaryheap_free(binaryheap *heap);
void binaryheap_add_unordered(binaryheap *heap, bh_node_type d);
void binaryheap_build(binaryheap *heap);
void binaryheap_add(binaryheap *heap, bh_node_type d);
bh_node_type binaryheap_first(binaryheap *heap);
bh_node_type binaryheap_remove_first(binaryheap *heap);
void binaryheap_remove_node(binaryheap *heap, int n);
void binaryheap_replace_first(binaryheap *heap, bh_node_type d);

#define binaryheap_empty(h) ((h)->bh_size == 0)
#define binaryheap_size(h) ((h)->bh_size)
#define binaryheap_get_node(h, n) ((h)->bh_nodes[n])

#endif /* LIB_BINARYHEAP_H */

/*
 * binaryheap.cpp
 *    A binary heap of pointer-sized nodes with a caller's comparator.
 *
 * Invariant: while bh_has_heap_property is set, no node orders above its parent. Sifting
 * moves a hole instead of swapping: the moving node is written once, at its final place.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#endif

#include "lib/binaryheap.h"

static inline int
left_offset(int i)
{
    return 2 * i + 1;
}

static inline int
right_offset(int i)
{
    return 2 * i + 2;
}

static inline int
parent_offset(int i)
{
    return (i - 1) / 2;
}

binaryheap *
binaryheap_allocate(int capacity, binaryheap_comparator compare, void *arg)
{
    size_t size = offsetof(binaryheap, bh_nodes) + sizeof(bh_node_type) * capacity;
    binaryheap *heap = (binaryheap *) palloc(size);

    heap->bh_space = capacity;
    heap->bh_compare = compare;
    heap->bh_arg = arg;
    heap->bh_size = 0;
    heap->bh_has_heap_property = true;
    return heap;
}

void
binaryheap_reset(binaryheap *heap)
{
    heap->bh_size = 0;
    heap->bh_has_heap_property = true;
}

void
binaryheap_free(binaryheap *heap)
{
    pfree(heap);
}

/* Moves the node at index up while it orders above its parent. */
static void
sift_up(binaryheap *heap, int index)
{
    bh_node_type node = heap->bh_nodes[index];

    while (index != 0) {
        int parent = parent_offset(index);
        bh_node_type parent_node = heap->bh_nodes[parent];

        if (heap->bh_compare(node, parent_node, heap->bh_arg) <= 0)
            break;
        heap->bh_nodes[index] = parent_node;
        index = parent;
    }
    heap->bh_nodes[index] = node;
}

/* Moves the node at index down while it orders below its higher child. */
static void
sift_down(binaryheap *heap, int index)
{
    bh_node_type node = heap->bh_nodes[index];

    for (;;) {
        int left = left_offset(index);
        int right = right_offset(index);

        if (left >= heap->bh_size)
            break;

        int child = left;
        if (right < heap->bh_size &&
            heap->bh_compare(heap->bh_nodes[left], heap->bh_nodes[right], heap->bh_arg) < 0)
            child = right;

        if (heap->bh_compare(node, heap->bh_nodes[child], heap->bh_arg) >= 0)
            break;
        heap->bh_nodes[index] = heap->bh_nodes[child];
        index = child;
    }
    heap->bh_nodes[index] = node;
}

static void
check_room(binaryheap *heap)
{
    if (heap->bh_size < heap->bh_space)
        return;
#ifndef QZ_FRONTEND
    elog(ERROR, "out of binary heap slots");
#else
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "out of binary heap slots");
    exit(1);
#endif
}

void
binaryheap_add_unordered(binaryheap *heap, bh_node_type d)
{
    check_room(heap);
    heap->bh_has_heap_property = false;
    heap->bh_nodes[heap->bh_size] = d;
    heap->bh_size++;
}

void
binaryheap_build(binaryheap *heap)
{
    for (int i = parent_offset(heap->bh_size - 1); i >= 0; i--)
        sift_down(heap, i);
    heap->bh_has_heap_property = true;
}

void
binaryheap_add(binaryheap *heap, bh_node_type d)
{
    check_room(heap);
    heap->bh_nodes[heap->bh_size] = d;
    heap->bh_size++;
    sift_up(heap, heap->bh_size - 1);
}

bh_node_type
binaryheap_first(binaryheap *heap)
{
    Assert(!binaryheap_empty(heap) && heap->bh_has_heap_property);
    return heap->bh_nodes[0];
}

bh_node_type
binaryheap_remove_first(binaryheap *heap)
{
    Assert(!binaryheap_empty(heap) && heap->bh_has_heap_property);

    bh_node_type result = heap->bh_nodes[0];
    heap->bh_size--;
    if (heap->bh_size > 0) {
        heap->bh_nodes[0] = heap->bh_nodes[heap->bh_size];
        sift_down(heap, 0);
    }
    return result;
}

void
binaryheap_remove_node(binaryheap *heap, int n)
{
    Assert(!binaryheap_empty(heap) && heap->bh_has_heap_property);
    Assert(n >= 0 && n < heap->bh_size);

    int comparison = heap->bh_compare(heap->bh_nodes[heap->bh_size - 1], heap->bh_nodes[n],
                                      heap->bh_arg);
    heap->bh_size--;
    /* Removing the last node leaves the rest untouched. */
    if (n == heap->bh_size)
        return;
    heap->bh_nodes[n] = heap->bh_nodes[heap->bh_size];
    if (comparison > 0)
        sift_up(heap, n);
    else if (comparison < 0)
        sift_down(heap, n);
}

void
binaryheap_replace_first(binaryheap *heap, bh_node_type d)
{
    Assert(!binaryheap_empty(heap) && heap->bh_has_heap_property);

    heap->bh_nodes[0] = d;
    if (heap->bh_size > 1)
        sift_down(heap, 0);
}

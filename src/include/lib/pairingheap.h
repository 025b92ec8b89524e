/*
 * lib/pairingheap.h
 *    A pairing heap: a priority queue of caller-owned records, each embedding a
 *    pairingheap_node, ordered only through the caller's comparator.
 *
 * The top of the heap is a node that orders above or equal to every other node; a caller
 * who wants the smallest first supplies a comparator with the signs reversed. Insertion is
 * one comparison; removing the top costs one pass over its children (amortised
 * logarithmic). The heap never allocates or copies elements, and an empty heap is a null
 * root. A heap is private to its user: nothing is locked.
 */
#ifndef LIB_PAIRINGHEAP_H
#define LIB_PAIRINGHEAP_H

/*
 * Embedded in each element. Siblings form a list through next; back is the previous
 * sibling, or the parent for a first child, and null for the root.
 */
typedef struct pairingheap_node
{
    struct pairingheap_node *child; /* first child, or null */
    struct pairingheap_node *next;  /* next sibling, or null */
    struct pairingheap_node *back;  /* previous sibling, or the parent of a first child */
} pairingheap_node;

/* Negative when a orders below b, 0 when equal, positive when above. */
typedef int (*pairingheap_comparator)(const pairingheap_node *a, const pairingheap_node *b,
                                      void *arg);

typedef struct pairingheap
{
    pairingheap_comparator compare;
    void *arg;              /* passed to every comparison */
    pairingheap_node *root; /* the top node, null when the heap is empty */
} pairingheap;

/* The record that embeds the node. */
#define pairingheap_container(type, membername, ptr)                                       \
    ((type *) ((char *) (ptr) - offsetof(type, membername)))
#define pairingheap_const_container(type, membername, ptr)                                 \
    ((const type *) ((const char *) (ptr) - offsetof(type, membername)))

#define pairingheap_is_empty(h) ((h)->root == nullptr)

pairingheap *pairingheap_allocate(pairingheap_comparator compare, void *arg);
void pairingheap_free(pairingheap *heap);
void pairingheap_add(pairingheap *heap, pairingheap_node *node);
pairingheap_node *pairingheap_first(pairingheap *heap);
pairingheap_node *pairingheap_remove_first(pairingheap *heap);
void pairingheap_remove(pairingheap *heap, pairingheap_node *node);

#endif /* LIB_PAIRINGHEAP_H */

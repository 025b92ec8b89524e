/*
 * lib/rbtree.h
 *    A red-black tree of caller-sized nodes: an ordered set with lookup of equal,
 *    next-greater and next-smaller keys, insertion that merges into an equal node, deletion
 *    and in-order iteration in either direction.
 *
 * Every node starts with a RedBlackNode header; the caller's payload follows it in the same
 * allocation of node_size bytes. The tree knows the payload only through the caller's
 * comparator, combiner and node allocator. A missing child is one process-wide black
 * sentinel, never null. A tree is private to its user: nothing is locked.
 */
#ifndef LIB_RBTREE_H
#define LIB_RBTREE_H

#define RBTBLACK 0
#define RBTRED 1

typedef struct RedBlackNode
{
    char color; /* RBTBLACK or RBTRED */
    struct RedBlackNode *left;
    struct RedBlackNode *right;
    struct RedBlackNode *parent;
} RedBlackNode;

/* Negative, 0 or positive as a orders below, equal to or above b. */
typedef int (*rbt_comparator)(const RedBlackNode *a, const RedBlackNode *b, void *arg);
/* Merges the payload of new_data into existing, which compares equal to it. */
typedef void (*rbt_combiner)(RedBlackNode *existing, const RedBlackNode *new_data, void *arg);
/* A new node of the tree's node_size bytes. */
typedef RedBlackNode *(*rbt_allocfunc)(void *arg);
typedef void (*rbt_freefunc)(RedBlackNode *node, void *arg);

typedef struct RedBlackTree
{
    RedBlackNode *root; /* the sentinel when the tree is empty */
    Size node_size;     /* of a whole node, header included */
    rbt_comparator compare;
    rbt_combiner combine;
    rbt_allocfunc alloc_node;
    rbt_freefunc free_node; /* may be null */
    void *arg;              /* passed to every callback */
} RedBlackTree;

typedef enum RedBlackOrder
{
    RB_ASCENDING = 0,
    RB_DESCENDING = 1,
} RedBlackOrder;

typedef struct RedBlackIterator RedBlackIterator;

struct RedBlackIterator
{
    RedBlackTree *tree;
    RedBlackNode *(*iterate)(RedBlackIterator *iterator); /* the step of the chosen order */
    RedBlackNode *last_visited; /* null before the first step */
    bool is_over;
};

RedBlackTree *rbt_create(Size node_size, rbt_comparator compare, rbt_combiner combine,
                         rbt_allocfunc alloc_node, rbt_freefunc free_node, void *arg);

RedBlackNode *rbt_find(RedBlackTree *rbt, const RedBlackNode *data);
RedBlackNode *rbt_find_great(RedBlackTree *rbt, const RedBlackNode *data, bool equal_match);
RedBlackNode *rbt_find_less(RedBlackTree *rbt, const RedBlackNode *data, bool equal_match);
RedBlackNode *rbt_leftmost(RedBlackTree *rbt);

RedBlackNode *rbt_insert(RedBlackTree *rbt, const RedBlackNode *data, bool *is_new);
void rbt_delete(RedBlackTree *rbt, RedBlackNode *node);

void rbt_begin_iterate(RedBlackTree *rbt, RedBlackOrder order, RedBlackIterator *iterator);
RedBlackNode *rbt_iterate(RedBlackIterator *iterator);

#endif /* LIB_RBTREE_H */

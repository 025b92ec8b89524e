/*
 * rbtree.cpp
 *    The red-black tree: lookups, insertion with rebalancing, deletion with rebalancing,
 *    and iteration in either order by climbing parent pointers (no stack).
 *
 * Relies on palloc for the tree header only; nodes come from the caller's allocator and go
 * back to its free function.
 *
 * Invariants, holding between calls:
 *   - the root is black and a red node has black children;
 *   - every path from a node down to the sentinel passes the same number of black nodes;
 *   - in-order traversal visits nodes in increasing comparator order, no two equal;
 *   - every missing child is the sentinel, whose left and right point at itself.
 * The sentinel is shared by every tree of the process. Deletion writes its parent while it
 * rebalances from it, which is safe because a server process runs its logic on one thread.
 *
 * Callbacks may raise an ERROR. The comparator and combiner run before the tree changes,
 * the allocator before the new node is linked, and the free function after the tree is
 * whole again, so an ERROR from any of them leaves a valid tree.
 */
#include "norvex.h"

#include "lib/rbtree.h"

static RedBlackNode sentinel = {RBTBLACK, &sentinel, &sentinel, nullptr};

#define RBTNIL (&sentinel)

RedBlackTree *
rbt_create(Size node_size, rbt_comparator compare, rbt_combiner combine,
           rbt_allocfunc alloc_node, rbt_freefunc free_node, void *arg)
{
    RedBlackTree *tree = (RedBlackTree *) palloc(sizeof(RedBlackTree));

    Assert(node_size >= sizeof(RedBlackNode));
    tree->root = RBTNIL;
    tree->node_size = node_size;
    tree->compare = compare;
    tree->combine = combine;
    tree->alloc_node = alloc_node;
    tree->free_node = free_node;
    tree->arg = arg;
    return tree;
}

/* The payload follows the header in the same allocation. */
static inline void
copy_payload(RedBlackTree *rbt, RedBlackNode *destination, const RedBlackNode *source)
{
    memcpy(destination + 1, source + 1, rbt->node_size - sizeof(RedBlackNode));
}

/* ----------------------------------------------------------------
 * Lookups
 * ----------------------------------------------------------------
 */
RedBlackNode *
rbt_find(RedBlackTree *rbt, const RedBlackNode *data)
{
    RedBlackNode *node = rbt->root;

    while (node != RBTNIL) {
        int comparison = rbt->compare(data, node, rbt->arg);
        if (comparison == 0)
            return node;
        node = comparison < 0 ? node->left : node->right;
    }
    return nullptr;
}

/* The smallest node above data, or the node equal to it under equal_match. */
RedBlackNode *
rbt_find_great(RedBlackTree *rbt, const RedBlackNode *data, bool equal_match)
{
    RedBlackNode *node = rbt->root;
    RedBlackNode *greater = nullptr;

    while (node != RBTNIL) {
        int comparison = rbt->compare(data, node, rbt->arg);
        if (equal_match && comparison == 0)
            return node;
        if (comparison < 0) {
            greater = node;
            node = node->left;
        } else {
            node = node->right;
        }
    }
    return greater;
}

/* The greatest node below data, or the node equal to it under equal_match. */
RedBlackNode *
rbt_find_less(RedBlackTree *rbt, const RedBlackNode *data, bool equal_match)
{
    RedBlackNode *node = rbt->root;
    RedBlackNode *lesser = nullptr;

    while (node != RBTNIL) {
        int comparison = rbt->compare(data, node, rbt->arg);
        if (equal_match && comparison == 0)
            return node;
        if (comparison > 0) {
            lesser = node;
            node = node->right;
        } else {
            node = node->left;
        }
    }
    return lesser;
}

RedBlackNode *
rbt_leftmost(RedBlackTree *rbt)
{
    RedBlackNode *node = rbt->root;
    RedBlackNode *leftmost = nullptr;

    while (node != RBTNIL) {
        leftmost = node;
        node = node->left;
    }
    return leftmost;
}

/* ----------------------------------------------------------------
 * Rotations
 * ----------------------------------------------------------------
 */

/* Puts y (the subtree's new top) where x was in x's parent, or at the root. */
static inline void
replace_in_parent(RedBlackTree *rbt, RedBlackNode *x, RedBlackNode *y)
{
    if (x->parent == nullptr)
        rbt->root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
}

/* x's right child y takes x's place; x becomes y's left child. */
static void
rotate_left(RedBlackTree *rbt, RedBlackNode *x)
{
    RedBlackNode *y = x->right;

    x->right = y->left;
    if (y->left != RBTNIL)
        y->left->parent = x;
    if (y != RBTNIL)
        y->parent = x->parent;
    replace_in_parent(rbt, x, y);
    y->left = x;
    if (x != RBTNIL)
        x->parent = y;
}

/* x's left child y takes x's place; x becomes y's right child. */
static void
rotate_right(RedBlackTree *rbt, RedBlackNode *x)
{
    RedBlackNode *y = x->left;

    x->left = y->right;
    if (y->right != RBTNIL)
        y->right->parent = x;
    if (y != RBTNIL)
        y->parent = x->parent;
    replace_in_parent(rbt, x, y);
    y->right = x;
    if (x != RBTNIL)
        x->parent = y;
}

/* ----------------------------------------------------------------
 * Insertion
 * ----------------------------------------------------------------
 */

/* Restores the invariants after the red node x was linked in as a leaf. */
static void
insert_fixup(RedBlackTree *rbt, RedBlackNode *x)
{
    while (x != rbt->root && x->parent->color == RBTRED) {
        RedBlackNode *parent = x->parent;
        RedBlackNode *grandparent = parent->parent;

        if (parent == grandparent->left) {
            RedBlackNode *uncle = grandparent->right;
            if (uncle->color == RBTRED) {
                parent->color = RBTBLACK;
                uncle->color = RBTBLACK;
                grandparent->color = RBTRED;
                x = grandparent;
                continue;
            }
            if (x == parent->right) {
                /* The inner grandchild: turn it into the outer one. */
                x = parent;
                rotate_left(rbt, x);
            }
            x->parent->color = RBTBLACK;
            x->parent->parent->color = RBTRED;
            rotate_right(rbt, x->parent->parent);
        } else {
            RedBlackNode *uncle = grandparent->left;
            if (uncle->color == RBTRED) {
                parent->color = RBTBLACK;
                uncle->color = RBTBLACK;
                grandparent->color = RBTRED;
                x = grandparent;
                continue;
            }
            if (x == parent->left) {
                x = parent;
                rotate_right(rbt, x);
            }
            x->parent->color = RBTBLACK;
            x->parent->parent->color = RBTRED;
            rotate_left(rbt, x->parent->parent);
        }
    }
    rbt->root->color = RBTBLACK;
}

/*
 * Inserts a copy of data's payload, or, when a node compares equal, merges data into it
 * with the combiner. *is_new tells which.
 */
RedBlackNode *
rbt_insert(RedBlackTree *rbt, const RedBlackNode *data, bool *is_new)
{
    RedBlackNode *current = rbt->root;
    RedBlackNode *parent = nullptr;
    int comparison = 0;

    while (current != RBTNIL) {
        comparison = rbt->compare(data, current, rbt->arg);
        if (comparison == 0) {
            rbt->combine(current, data, rbt->arg);
            *is_new = false;
            return current;
        }
        parent = current;
        current = comparison < 0 ? current->left : current->right;
    }

    RedBlackNode *node = rbt->alloc_node(rbt->arg);
    *is_new = true;
    node->color = RBTRED;
    node->left = RBTNIL;
    node->right = RBTNIL;
    node->parent = parent;
    copy_payload(rbt, node, data);

    if (parent == nullptr)
        rbt->root = node;
    else if (comparison < 0)
        parent->left = node;
    else
        parent->right = node;

    insert_fixup(rbt, node);
    return node;
}

/* ----------------------------------------------------------------
 * Deletion
 * ----------------------------------------------------------------
 */

/*
 * Restores the invariants after a black node was unlinked; x took its place and carries
 * an extra black (x may be the sentinel, whose parent then says where it stands).
 */
static void
delete_fixup(RedBlackTree *rbt, RedBlackNode *x)
{
    while (x != rbt->root && x->color == RBTBLACK) {
        RedBlackNode *parent = x->parent;

        if (x == parent->left) {
            RedBlackNode *w = parent->right;
            if (w->color == RBTRED) {
                w->color = RBTBLACK;
                parent->color = RBTRED;
                rotate_left(rbt, parent);
                w = parent->right;
            }
            if (w->left->color == RBTBLACK && w->right->color == RBTBLACK) {
                w->color = RBTRED;
                x = parent;
                continue;
            }
            if (w->right->color == RBTBLACK) {
                w->left->color = RBTBLACK;
                w->color = RBTRED;
                rotate_right(rbt, w);
                w = parent->right;
            }
            w->color = parent->color;
            parent->color = RBTBLACK;
            w->right->color = RBTBLACK;
            rotate_left(rbt, parent);
            x = rbt->root;
        } else {
            RedBlackNode *w = parent->left;
            if (w->color == RBTRED) {
                w->color = RBTBLACK;
                parent->color = RBTRED;
                rotate_right(rbt, parent);
                w = parent->left;
            }
            if (w->right->color == RBTBLACK && w->left->color == RBTBLACK) {
                w->color = RBTRED;
                x = parent;
                continue;
            }
            if (w->left->color == RBTBLACK) {
                w->right->color = RBTBLACK;
                w->color = RBTRED;
                rotate_left(rbt, w);
                w = parent->left;
            }
            w->color = parent->color;
            parent->color = RBTBLACK;
            w->left->color = RBTBLACK;
            rotate_right(rbt, parent);
            x = rbt->root;
        }
    }
    x->color = RBTBLACK;
}

/*
 * Removes node from the tree. A node with two children stays in place holding its
 * successor's payload, and the successor's memory is what goes to the free function.
 */
void
rbt_delete(RedBlackTree *rbt, RedBlackNode *node)
{
    if (node == nullptr || node == RBTNIL)
        return;

    /* y: the node unlinked, node itself or its in-order successor; x: y's only child. */
    RedBlackNode *y = node;
    if (node->left != RBTNIL && node->right != RBTNIL) {
        y = node->right;
        while (y->left != RBTNIL)
            y = y->left;
    }
    RedBlackNode *x = y->left != RBTNIL ? y->left : y->right;

    x->parent = y->parent;
    replace_in_parent(rbt, y, x);

    if (y != node)
        copy_payload(rbt, node, y);

    if (y->color == RBTBLACK)
        delete_fixup(rbt, x);

    if (rbt->free_node != nullptr)
        rbt->free_node(y, rbt->arg);
}

/* ----------------------------------------------------------------
 * Iteration
 * ----------------------------------------------------------------
 */
static RedBlackNode *
step_left_to_right(RedBlackIterator *iterator)
{
    RedBlackNode *node = iterator->last_visited;

    if (node == nullptr) {
        node = iterator->tree->root;
        while (node->left != RBTNIL)
            node = node->left;
    } else if (node->right != RBTNIL) {
        node = node->right;
        while (node->left != RBTNIL)
            node = node->left;
    } else {
        /* Climb until arriving from a left child; that parent comes next. */
        RedBlackNode *came_from;
        do {
            came_from = node;
            node = node->parent;
        } while (node != nullptr && node->left != came_from);
        if (node == nullptr)
            iterator->is_over = true;
    }
    iterator->last_visited = node;
    return node;
}

static RedBlackNode *
step_right_to_left(RedBlackIterator *iterator)
{
    RedBlackNode *node = iterator->last_visited;

    if (node == nullptr) {
        node = iterator->tree->root;
        while (node->right != RBTNIL)
            node = node->right;
    } else if (node->left != RBTNIL) {
        node = node->left;
        while (node->right != RBTNIL)
            node = node->right;
    } else {
        RedBlackNode *came_from;
        do {
            came_from = node;
            node = node->parent;
        } while (node != nullptr && node->right != came_from);
        if (node == nullptr)
            iterator->is_over = true;
    }
    iterator->last_visited = node;
    return node;
}

void
rbt_begin_iterate(RedBlackTree *rbt, RedBlackOrder order, RedBlackIterator *iterator)
{
    iterator->tree = rbt;
    iterator->last_visited = nullptr;
    iterator->is_over = rbt->root == RBTNIL;

    switch (order) {
        case RB_ASCENDING:
            iterator->iterate = step_left_to_right;
            break;
        case RB_DESCENDING:
            iterator->iterate = step_right_to_left;
            break;
        default:
            elog(ERROR, "unrecognized rbtree iteration order: %d", (int) order);
    }
}

RedBlackNode *
rbt_iterate(RedBlackIterator *iterator)
{
    if (iterator->is_over)
        return nullptr;
    return iterator->iterate(iterator);
}

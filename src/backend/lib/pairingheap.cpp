/*
 * pairingheap.cpp
 *    The pairing heap: linking two subtrees, the two-pass combination of a child list, and
 *    insertion and removal built on them.
 *
 * Relies on palloc for the heap record only; the nodes belong to the caller.
 *
 * Invariants:
 *   - every node orders at or below its parent under the comparator;
 *   - the root's back and next are null; a first child's back is its parent, any other
 *     node's back is its previous sibling, so the one pointer that refers to a node is
 *     found in constant time.
 * A comparator may raise an ERROR. Linking compares before it changes any pointer, and the
 * combination of a child list puts every subtree it holds back under the node being removed
 * when an ERROR interrupts it: the heap is then as it was before the call, node included.
 */
#include "norvex.h"

#include "lib/pairingheap.h"

pairingheap *
pairingheap_allocate(pairingheap_comparator compare, void *arg)
{
    pairingheap *heap = (pairingheap *) palloc(sizeof(pairingheap));

    heap->compare = compare;
    heap->arg = arg;
    heap->root = nullptr;
    return heap;
}

void
pairingheap_free(pairingheap *heap)
{
    pfree(heap);
}

/*
 * Makes the lower of two subtrees the first child of the higher and returns the higher;
 * on equality a stays on top. The result's next and back are left as they were: the
 * caller sets them. Nothing is changed when the comparison raises.
 */
static pairingheap_node *
link_subtrees(pairingheap *heap, pairingheap_node *a, pairingheap_node *b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;

    pairingheap_node *parent = a;
    pairingheap_node *child = b;
    if (heap->compare(a, b, heap->arg) < 0) {
        parent = b;
        child = a;
    }
    child->back = parent;
    child->next = parent->child;
    if (parent->child != nullptr)
        parent->child->back = child;
    parent->child = child;
    return parent;
}

/*
 * Makes the subtrees still held by an interrupted combination the child list of owner
 * again: the one being built up (running), the pairs already formed and the children not
 * yet reached. Each is heap-ordered and orders at or below owner, so the heap is whole.
 */
static void
restore_children(pairingheap_node *owner, pairingheap_node *running, pairingheap_node *pairs,
                 pairingheap_node *rest)
{
    pairingheap_node *first = nullptr;
    pairingheap_node *last = nullptr;
    auto append = [&](pairingheap_node *node) {
        node->back = last != nullptr ? last : owner;
        if (last != nullptr)
            last->next = node;
        else
            first = node;
        last = node;
    };

    if (running != nullptr)
        append(running);
    pairingheap_node *lists[] = {pairs, rest};
    for (pairingheap_node *list : lists) {
        while (list != nullptr) {
            pairingheap_node *following = list->next;
            append(list);
            list = following;
        }
    }
    if (last != nullptr)
        last->next = nullptr;
    owner->child = first;
}

/*
 * Combines the children of owner into one subtree in two passes: link them pairwise from
 * the first, then link the pairs from the last formed to the first. The result's next and
 * back are stale. owner->child is left pointing into the result; the caller replaces
 * owner. When a comparison raises, owner keeps all its children (see restore_children).
 */
static pairingheap_node *
merge_children(pairingheap *heap, pairingheap_node *owner)
{
    pairingheap_node *rest = owner->child;
    if (rest == nullptr || rest->next == nullptr)
        return rest;

    /* pairs: the linked pairs, threaded through next, the last formed in front. */
    pairingheap_node *pairs = nullptr;
    pairingheap_node *running = nullptr;
    QZ_TRY();
    {
        while (rest != nullptr) {
            pairingheap_node *a = rest;
            pairingheap_node *b = a->next;
            if (b == nullptr) {
                rest = nullptr;
                a->next = pairs;
                pairs = a;
                break;
            }
            pairingheap_node *after = b->next;
            /* rest moves on only once the pair is linked: an ERROR leaves a and b in it. */
            pairingheap_node *pair = link_subtrees(heap, a, b);
            rest = after;
            pair->next = pairs;
            pairs = pair;
        }

        running = pairs;
        pairs = pairs->next;
        while (pairs != nullptr) {
            pairingheap_node *after = pairs->next;
            running = link_subtrees(heap, running, pairs);
            pairs = after;
        }
    }
    QZ_CATCH();
    {
        restore_children(owner, running, pairs, rest);
        qz_re_throw();
    }
    QZ_END_TRY();
    return running;
}

void
pairingheap_add(pairingheap *heap, pairingheap_node *node)
{
    node->child = nullptr;
    heap->root = link_subtrees(heap, heap->root, node);
    heap->root->back = nullptr;
    heap->root->next = nullptr;
}

pairingheap_node *
pairingheap_first(pairingheap *heap)
{
    return heap->root;
}

pairingheap_node *
pairingheap_remove_first(pairingheap *heap)
{
    Assert(heap->root != nullptr);

    pairingheap_node *result = heap->root;
    pairingheap_node *new_root = merge_children(heap, result);
    heap->root = new_root;
    if (new_root != nullptr) {
        new_root->back = nullptr;
        new_root->next = nullptr;
    }
    return result;
}

void
pairingheap_remove(pairingheap *heap, pairingheap_node *node)
{
    if (node == heap->root) {
        (void) pairingheap_remove_first(heap);
        return;
    }

    /* The one pointer that refers to node: its parent's child or its previous sibling's next. */
    pairingheap_node *back = node->back;
    pairingheap_node **link = back->child == node ? &back->child : &back->next;
    Assert(*link == node);

    pairingheap_node *next_sibling = node->next;
    if (node->child != nullptr) {
        pairingheap_node *replacement = merge_children(heap, node);
        replacement->back = back;
        replacement->next = next_sibling;
        if (next_sibling != nullptr)
            next_sibling->back = replacement;
        *link = replacement;
    } else {
        if (next_sibling != nullptr)
            next_sibling->back = back;
        *link = next_sibling;
    }
}

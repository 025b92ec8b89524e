/*
 * pairingheap_test.cpp
 *    The pairing heap against a model: random additions, removals of the top and of
 *    arbitrary nodes, with every link and the heap order checked after each step, under a
 *    comparator of each sign; the tie rule; and comparators that raise an ERROR in the
 *    middle of a removal, after which the heap must hold every node and keep working.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "lib/pairingheap.h"
#include "error_capture.h"

namespace {

struct HeapElement
{
    int key;
    int id;
    pairingheap_node node;
};

const HeapElement *
element_of(const pairingheap_node *node)
{
    return pairingheap_const_container(HeapElement, node, node);
}

int
compare_larger_first(const pairingheap_node *a, const pairingheap_node *b, void *)
{
    int ka = element_of(a)->key, kb = element_of(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int
compare_smaller_first(const pairingheap_node *a, const pairingheap_node *b, void *arg)
{
    return -compare_larger_first(a, b, arg);
}

/*
 * Walks the heap from the root, checking every back link and that no node orders above
 * its parent; returns the ids of the nodes reached.
 */
std::multiset<int>
check_heap(pairingheap *heap)
{
    std::multiset<int> ids;
    if (heap->root == nullptr)
        return ids;
    EXPECT_EQ(heap->root->back, nullptr);
    EXPECT_EQ(heap->root->next, nullptr);

    std::vector<pairingheap_node *> pending{heap->root};
    while (!pending.empty()) {
        pairingheap_node *parent = pending.back();
        pending.pop_back();
        ids.insert(element_of(parent)->id);
        pairingheap_node *expected_back = parent;
        for (pairingheap_node *child = parent->child; child != nullptr; child = child->next) {
            EXPECT_EQ(child->back, expected_back);
            EXPECT_LE(heap->compare(child, parent, heap->arg), 0);
            expected_back = child;
            pending.push_back(child);
        }
    }
    return ids;
}

/* A model run: the heap and a set of the ids in it must agree after every step. */
void
run_against_model(pairingheap_comparator compare, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<HeapElement> elements(400);
    for (int i = 0; i < (int) elements.size(); i++)
        elements[i] = {(int) (random() % 60), i, {}};

    pairingheap *heap = pairingheap_allocate(compare, nullptr);
    std::set<int> in_heap;
    std::vector<int> outside(elements.size());
    for (int i = 0; i < (int) outside.size(); i++)
        outside[i] = i;

    for (int step = 0; step < 4000; step++) {
        int action = random() % 10;
        if (action < 5 && !outside.empty()) {
            size_t pick = random() % outside.size();
            int id = outside[pick];
            outside[pick] = outside.back();
            outside.pop_back();
            pairingheap_add(heap, &elements[id].node);
            in_heap.insert(id);
        } else if (action < 8 && !in_heap.empty()) {
            /* The top orders at or above every node in the heap. */
            pairingheap_node *first = pairingheap_first(heap);
            for (int id : in_heap)
                ASSERT_GE(compare(first, &elements[id].node, nullptr), 0);
            ASSERT_EQ(pairingheap_remove_first(heap), first);
            in_heap.erase(element_of(first)->id);
            outside.push_back(element_of(first)->id);
        } else if (!in_heap.empty()) {
            auto it = in_heap.begin();
            std::advance(it, random() % in_heap.size());
            int id = *it;
            pairingheap_remove(heap, &elements[id].node);
            in_heap.erase(it);
            outside.push_back(id);
        }
        ASSERT_EQ(check_heap(heap), std::multiset<int>(in_heap.begin(), in_heap.end()))
            << "step " << step;
    }

    /* Draining returns the keys in the comparator's order. */
    std::vector<int> drained, expected;
    for (int id : in_heap)
        expected.push_back(elements[id].key);
    while (!pairingheap_is_empty(heap))
        drained.push_back(element_of(pairingheap_remove_first(heap))->key);
    std::sort(expected.begin(), expected.end());
    if (compare == compare_larger_first)
        std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(drained, expected);
    EXPECT_EQ(pairingheap_first(heap), nullptr);
    pairingheap_free(heap);
}

TEST(PairingHeap, RandomWorkloadAgainstModelInBothOrders)
{
    for (pairingheap_comparator compare : {compare_larger_first, compare_smaller_first})
        for (unsigned seed = 1; seed <= 5; seed++)
            run_against_model(compare, seed);
}

TEST(PairingHeap, EqualKeysKeepTheOlderNodeOnTopAndOneNodeEmpties)
{
    pairingheap *heap = pairingheap_allocate(compare_larger_first, nullptr);
    HeapElement older = {5, 1, {}}, newer = {5, 2, {}};

    pairingheap_add(heap, &older.node);
    EXPECT_EQ(pairingheap_first(heap), &older.node);
    pairingheap_remove(heap, &older.node);
    EXPECT_TRUE(pairingheap_is_empty(heap));
    EXPECT_EQ(pairingheap_first(heap), nullptr);

    pairingheap_add(heap, &older.node);
    pairingheap_add(heap, &newer.node);
    EXPECT_EQ(pairingheap_first(heap), &older.node);
    EXPECT_EQ(pairingheap_remove_first(heap), &older.node);
    EXPECT_EQ(pairingheap_remove_first(heap), &newer.node);
    EXPECT_TRUE(pairingheap_is_empty(heap));
    pairingheap_free(heap);
}

/*
 * The same heap each time, with children below first, middle and last siblings: removing
 * the top and adding it back leaves sibling lists at several levels; a node above all then
 * takes the old top as its only child, and the nodes added after it push that child to the
 * end of the list.
 */
pairingheap *
build_shaped_heap(std::vector<HeapElement> &elements)
{
    std::mt19937 random(7);
    pairingheap *heap = pairingheap_allocate(compare_larger_first, nullptr);
    int count = (int) elements.size();
    for (int i = 0; i < count; i++) {
        elements[i] = {(int) (random() % 1000), i, {}};
        if (i == count - 5)
            elements[i].key = 2000;
        if (i < count - 5)
            pairingheap_add(heap, &elements[i].node);
    }
    for (int round = 0; round < 2; round++) {
        pairingheap_node *top = pairingheap_remove_first(heap);
        pairingheap_add(heap, top);
    }
    for (int i = count - 5; i < count; i++)
        pairingheap_add(heap, &elements[i].node);
    return heap;
}

/*
 * Every node of a shaped heap removed in turn from a fresh copy: first children, middle
 * and last siblings, each with and without children, all leave every other node reachable
 * with correct back links.
 */
TEST(PairingHeap, RemovingEachNodeKeepsTheRestLinked)
{
    std::vector<HeapElement> elements(40);
    bool seen[2][3] = {}; /* [has children][first, middle, last sibling] */

    for (int victim = 0; victim < (int) elements.size(); victim++) {
        pairingheap *heap = build_shaped_heap(elements);
        pairingheap_node *node = &elements[victim].node;
        if (node != heap->root) {
            int position = node->back->child == node ? 0 : node->next != nullptr ? 1 : 2;
            seen[node->child != nullptr][position] = true;
        }
        std::multiset<int> expected;
        for (const HeapElement &element : elements)
            if (element.id != victim)
                expected.insert(element.id);
        pairingheap_remove(heap, node);
        ASSERT_EQ(check_heap(heap), expected) << "victim " << victim;
        pairingheap_free(heap);
    }
    for (int has_children = 0; has_children < 2; has_children++)
        for (int position = 0; position < 3; position++)
            EXPECT_TRUE(seen[has_children][position])
                << "the shaped heap must cover position " << position << " with"
                << (has_children ? "" : "out") << " children";
}

/* ----------------------------------------------------------------
 * A comparator that raises
 * ----------------------------------------------------------------
 */
int comparisons_left = -1; /* raise when it reaches 0; -1 never */
int comparisons_made = 0;

int
compare_or_raise(const pairingheap_node *a, const pairingheap_node *b, void *arg)
{
    comparisons_made++;
    if (comparisons_left == 0)
        elog(ERROR, "comparison refused");
    if (comparisons_left > 0)
        comparisons_left--;
    return compare_larger_first(a, b, arg);
}

/*
 * For every comparison a removal makes, a run in which that comparison raises: the heap
 * afterwards holds every node (the one being removed included), keeps the heap order,
 * and the removal then succeeds.
 */
/* In the subtree of node, the node with the longest child list. */
pairingheap_node *
node_with_most_children(pairingheap_node *node)
{
    pairingheap_node *best = node;
    int best_count = -1;
    std::vector<pairingheap_node *> pending{node};
    while (!pending.empty()) {
        pairingheap_node *parent = pending.back();
        pending.pop_back();
        int count = 0;
        for (pairingheap_node *child = parent->child; child != nullptr; child = child->next) {
            pending.push_back(child);
            count++;
        }
        if (count > best_count) {
            best = parent;
            best_count = count;
        }
    }
    return best;
}

TEST(PairingHeap, ErrorInComparatorLeavesTheHeapWhole)
{
    for (bool remove_top : {true, false}) {
        int errors_raised = 0;
        int comparisons_of_removal = -1;
        for (int fail_at = 0; fail_at < 80; fail_at++) {
            std::mt19937 random(17); /* the same heap every time */
            std::vector<HeapElement> elements(60);
            pairingheap *heap = pairingheap_allocate(compare_or_raise, nullptr);
            comparisons_left = -1;
            for (int i = 0; i < (int) elements.size(); i++) {
                /* The first node stays on top: every later one becomes its child. */
                elements[i] = {i == 0 ? 1000 : (int) (random() % 100), i, {}};
                pairingheap_add(heap, &elements[i].node);
            }
            /*
             * Added nodes are the root's children, so removing the top combines a long
             * list. For a removal below the top, taking the top off and adding it back
             * makes nodes below the root with children of their own.
             */
            if (!remove_top) {
                pairingheap_node *top = pairingheap_remove_first(heap);
                pairingheap_add(heap, top);
            }

            std::multiset<int> all;
            for (const HeapElement &element : elements)
                all.insert(element.id);

            pairingheap_node *victim =
                remove_top ? heap->root : node_with_most_children(heap->root->child);
            comparisons_left = fail_at;
            comparisons_made = 0;
            ErrorData *error = capture_error([&] {
                if (remove_top)
                    pairingheap_remove_first(heap);
                else
                    pairingheap_remove(heap, victim);
            });
            bool raised = error != nullptr;
            comparisons_left = -1;
            if (!raised && comparisons_of_removal < 0)
                comparisons_of_removal = comparisons_made;
            if (raised) {
                errors_raised++;
                EXPECT_STREQ(error->message, "comparison refused");
                ASSERT_EQ(check_heap(heap), all) << "fail_at " << fail_at;
                if (remove_top)
                    EXPECT_EQ(pairingheap_remove_first(heap), victim);
                else
                    pairingheap_remove(heap, victim);
            }
            all.erase(all.find(element_of(victim)->id));
            ASSERT_EQ(check_heap(heap), all) << "fail_at " << fail_at;
            pairingheap_free(heap);
        }
        /*
         * Every comparison of the removal was made to raise once, in both passes of the
         * combination (a list of more than two subtrees needs both).
         */
        EXPECT_EQ(errors_raised, comparisons_of_removal);
        EXPECT_GE(comparisons_of_removal, 3) << (remove_top ? "top" : "below the top");
    }
}

} // namespace

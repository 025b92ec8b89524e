/*
 * binaryheap_test.cpp
 *    The binary heap: ordered and unordered additions, removal of the first and of any
 *    node, replacement of the first, and the full-heap error.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <vector>

#include "lib/binaryheap.h"
#include "error_capture.h"

/* A max-heap of integers; with arg set, a min-heap. */
static int
compare_ints(bh_node_type a, bh_node_type b, void *arg)
{
    int64 x = (int64) a, y = (int64) b;
    int result = x < y ? -1 : (x > y ? 1 : 0);
    return arg != nullptr ? -result : result;
}

static std::vector<int64>
drain(binaryheap *heap)
{
    std::vector<int64> result;
    while (!binaryheap_empty(heap))
        result.push_back((int64) binaryheap_remove_first(heap));
    return result;
}

static void
expect_heap_property(binaryheap *heap)
{
    for (int i = 1; i < binaryheap_size(heap); i++)
        EXPECT_LE(compare_ints(binaryheap_get_node(heap, i),
                               binaryheap_get_node(heap, (i - 1) / 2), heap->bh_arg),
                  0)
            << "node " << i;
}

TEST(BinaryHeap, OrderedAndUnorderedAdditions)
{
    std::mt19937 random(42);
    std::vector<int64> values;
    for (int i = 0; i < 500; i++)
        values.push_back((int64) (random() % 200));

    binaryheap *heap = binaryheap_allocate(500, compare_ints, nullptr);
    for (int64 value : values)
        binaryheap_add(heap, (bh_node_type) value);
    expect_heap_property(heap);
    EXPECT_EQ((int64) binaryheap_first(heap), *std::max_element(values.begin(), values.end()));

    std::vector<int64> sorted = values;
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(drain(heap), sorted);

    for (int64 value : values)
        binaryheap_add_unordered(heap, (bh_node_type) value);
    EXPECT_FALSE(heap->bh_has_heap_property);
    binaryheap_build(heap);
    EXPECT_TRUE(heap->bh_has_heap_property);
    expect_heap_property(heap);
    EXPECT_EQ(drain(heap), sorted);

    /* A comparator argument turns it around. */
    int flag;
    binaryheap *min_heap = binaryheap_allocate(8, compare_ints, &flag);
    for (int64 value : {5, 1, 4})
        binaryheap_add(min_heap, (bh_node_type) value);
    EXPECT_EQ(drain(min_heap), (std::vector<int64>{1, 4, 5}));

    binaryheap_free(heap);
    binaryheap_free(min_heap);
}

TEST(BinaryHeap, BuildSmallHeaps)
{
    binaryheap *heap = binaryheap_allocate(4, compare_ints, nullptr);
    binaryheap_build(heap);
    EXPECT_TRUE(binaryheap_empty(heap));
    binaryheap_add_unordered(heap, (bh_node_type) 3);
    binaryheap_build(heap);
    EXPECT_EQ((int64) binaryheap_first(heap), 3);
    binaryheap_reset(heap);
    EXPECT_TRUE(binaryheap_empty(heap));
    EXPECT_TRUE(heap->bh_has_heap_property);
    binaryheap_free(heap);
}

TEST(BinaryHeap, ReplaceFirstAndRemoveNode)
{
    binaryheap *heap = binaryheap_allocate(16, compare_ints, nullptr);
    for (int64 value : {10, 9, 8, 7, 6, 5, 4, 3, 2, 1})
        binaryheap_add(heap, (bh_node_type) value);

    binaryheap_replace_first(heap, (bh_node_type) 0);
    expect_heap_property(heap);
    EXPECT_EQ((int64) binaryheap_first(heap), 9);

    /* Removing the last node leaves the others exactly where they were. */
    std::vector<int64> before;
    for (int i = 0; i < binaryheap_size(heap) - 1; i++)
        before.push_back((int64) binaryheap_get_node(heap, i));
    binaryheap_remove_node(heap, binaryheap_size(heap) - 1);
    std::vector<int64> after;
    for (int i = 0; i < binaryheap_size(heap); i++)
        after.push_back((int64) binaryheap_get_node(heap, i));
    EXPECT_EQ(after, before);

    /* Removing inner nodes keeps the order, whether the last node moves up or down. */
    std::mt19937 random(7);
    for (int round = 0; round < 200; round++) {
        binaryheap_reset(heap);
        std::vector<int64> values;
        for (int i = 0; i < 16; i++) {
            values.push_back((int64) (random() % 50));
            binaryheap_add(heap, (bh_node_type) values.back());
        }
        int victim = (int) (random() % 16);
        int64 removed = (int64) binaryheap_get_node(heap, victim);
        binaryheap_remove_node(heap, victim);
        expect_heap_property(heap);
        values.erase(std::find(values.begin(), values.end(), removed));
        std::sort(values.rbegin(), values.rend());
        ASSERT_EQ(drain(heap), values) << "round " << round;
    }
    binaryheap_free(heap);
}

TEST(BinaryHeap, FullHeapIsAnError)
{
    binaryheap *heap = binaryheap_allocate(2, compare_ints, nullptr);
    binaryheap_add(heap, (bh_node_type) 1);
    binaryheap_add_unordered(heap, (bh_node_type) 2);

    for (int unordered = 0; unordered < 2; unordered++) {
        ErrorData *edata = capture_error([&] {
            if (unordered)
                binaryheap_add_unordered(heap, (bh_node_type) 3);
            else
                binaryheap_add(heap, (bh_node_type) 3);
        });
        ASSERT_NE(edata, nullptr);
        EXPECT_STREQ(edata->message, "out of binary heap slots");
        EXPECT_EQ(binaryheap_size(heap), 2);
    }
    binaryheap_free(heap);
}

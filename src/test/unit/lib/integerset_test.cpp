/*
 * integerset_test.cpp
 *    The packed integer set: the packing boundaries, huge gaps, a three-level tree, the
 *    errors (and the set still working after each), and random ascending workloads of up
 *    to ten million values checked against a plain array for membership, iteration and
 *    memory per value.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <vector>

#include "error_capture.h"
#include "lib/integerset.h"

static std::vector<uint64>
iterate_all(PackedIntegerSet *intset)
{
    std::vector<uint64> values;
    uint64 value;

    intset_begin_iterate(intset);
    while (intset_iterate_next(intset, &value))
        values.push_back(value);
    EXPECT_EQ(value, 0u);
    return values;
}

static PackedIntegerSet *
make_set(const std::vector<uint64> &values)
{
    PackedIntegerSet *intset = intset_create();
    for (uint64 value : values)
        intset_add_member(intset, value);
    return intset;
}

/* Membership of every value and of the values just around each, and iteration. */
static void
expect_same_as(PackedIntegerSet *intset, const std::vector<uint64> &values)
{
    ASSERT_EQ(intset_num_entries(intset), values.size());
    for (size_t i = 0; i < values.size(); i++) {
        ASSERT_TRUE(intset_is_member(intset, values[i])) << values[i];
        bool before_is_free = values[i] > 0 && (i == 0 || values[i - 1] != values[i] - 1);
        bool after_is_free =
            values[i] < UINT64_MAX && (i + 1 == values.size() || values[i + 1] != values[i] + 1);
        if (before_is_free) {
            ASSERT_FALSE(intset_is_member(intset, values[i] - 1)) << values[i] - 1;
        }
        if (after_is_free) {
            ASSERT_FALSE(intset_is_member(intset, values[i] + 1)) << values[i] + 1;
        }
    }
    ASSERT_EQ(iterate_all(intset), values);
}

static std::vector<uint64>
consecutive(uint64 start, int count)
{
    std::vector<uint64> values(count);
    for (int i = 0; i < count; i++)
        values[i] = start + (uint64) i;
    return values;
}

TEST(PackedIntegerSet, PackingBoundaries)
{
    /* 482 values wait unpacked; the 483rd packs them into two full mode-0 items. */
    PackedIntegerSet *intset = make_set(consecutive(0, 482));
    EXPECT_EQ(intset->root, nullptr);
    EXPECT_EQ(intset->pending_count, 482);
    expect_same_as(intset, consecutive(0, 482));

    intset = make_set(consecutive(0, 483));
    ASSERT_NE(intset->root, nullptr);
    IntsetLeafNode *leaf = intset->first_leaf;
    ASSERT_EQ(leaf->item_count, 2);
    EXPECT_EQ(leaf->items[0].first, 0u);
    EXPECT_EQ(leaf->items[0].codeword, 0u); /* selector 0: the 240 values after 0 */
    EXPECT_EQ(leaf->items[1].first, 241u);
    EXPECT_EQ(leaf->items[1].codeword, 0u);
    EXPECT_EQ(intset->pending_count, 1);
    expect_same_as(intset, consecutive(0, 483));
    EXPECT_FALSE(intset_is_member(intset, 483));
}

TEST(PackedIntegerSet, HugeGapsAndEveryMode)
{
    /* Runs whose gaps need each field width, 0 to 60 bits (few of the widest). */
    std::vector<uint64> values;
    uint64 value = 7;
    for (int bits = 0; bits <= 60; bits++) {
        int count = bits <= 50 ? 300 : 3;
        for (int i = 0; i < count; i++) {
            value += 1 + (bits == 0 ? 0 : (UINT64CONST(1) << (bits - 1)) + (uint64) i % 3);
            values.push_back(value);
        }
    }
    ASSERT_LT(value, UINT64CONST(1) << 62);

    /* Gaps of 2^60 and more: they leave items holding only their first value. */
    int huge_gaps = 0;
    while (value < UINT64_MAX - (UINT64CONST(1) << 61)) {
        value += (UINT64CONST(1) << 60) + 3;
        values.push_back(value);
        huge_gaps++;
    }
    /* Enough after them that every huge gap is packed; the largest value last. */
    for (int i = 0; i < 600; i++)
        values.push_back(++value);
    values.push_back(UINT64_MAX);

    PackedIntegerSet *intset = make_set(values);
    int empty_items = 0;
    for (IntsetLeafNode *leaf = intset->first_leaf; leaf != nullptr; leaf = leaf->next) {
        for (int i = 0; i < leaf->item_count; i++)
            empty_items += leaf->items[i].codeword == INTSET_EMPTY_CODEWORD;
    }
    /* The first huge gap only ends the item before it; each later one starts at a value
       followed by a huge gap and so holds nothing after it. */
    EXPECT_GE(huge_gaps, 10);
    EXPECT_EQ(empty_items, huge_gaps - 1);
    expect_same_as(intset, values);
}

TEST(PackedIntegerSet, ThreeLevels)
{
    /* Gaps of 2^31 need 60-bit fields: two values per item, so 9,000 values fill over 64
       leaves of 64 items. */
    std::vector<uint64> values;
    for (int i = 0; i < 9000; i++)
        values.push_back(1000 + (uint64) i * (UINT64CONST(1) << 31));

    PackedIntegerSet *intset = make_set(values);
    EXPECT_EQ(intset->level_count, 3);
    EXPECT_EQ(intset->root->level, 2);
    expect_same_as(intset, values);
    EXPECT_FALSE(intset_is_member(intset, 0));
    EXPECT_FALSE(intset_is_member(intset, 999));
    EXPECT_FALSE(intset_is_member(intset, values.back() + 1));
    EXPECT_FALSE(intset_is_member(intset, UINT64_MAX));
}

TEST(PackedIntegerSet, ErrorsLeaveTheSetWorking)
{
    PackedIntegerSet *intset = intset_create();
    EXPECT_FALSE(intset_is_member(intset, 0));
    intset_add_member(intset, 0); /* 0 first is allowed */

    ErrorData *error = capture_error([&] { intset_add_member(intset, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot add value to integer set out of order");

    for (uint64 value = 1; value < 1000; value++)
        intset_add_member(intset, value * 3);
    error = capture_error([&] { intset_add_member(intset, 2000); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot add value to integer set out of order");

    /* A value added after the iteration starts is refused; the iteration carries on. */
    uint64 value;
    intset_begin_iterate(intset);
    ASSERT_TRUE(intset_iterate_next(intset, &value));
    EXPECT_EQ(value, 0u);
    error = capture_error([&] { intset_add_member(intset, 5000); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "cannot add new values to integer set while iteration is in progress");
    ASSERT_TRUE(intset_iterate_next(intset, &value));
    EXPECT_EQ(value, 3u);
    while (intset_iterate_next(intset, &value)) {
    }

    /* Once the iteration has ended, adding works again. */
    intset_add_member(intset, 5000);
    std::vector<uint64> expected = {0};
    for (uint64 v = 1; v < 1000; v++)
        expected.push_back(v * 3);
    expected.push_back(5000);
    expect_same_as(intset, expected);
}

/*
 * Random ascending values in runs of different densities, up to ten million: after every
 * batch the set agrees with a plain array on membership (of the batch and of values
 * around it); at the end iteration returns the whole array, and dense runs cost under 2
 * bytes per value.
 */
TEST(PackedIntegerSet, RandomAscendingAgainstReference)
{
    std::mt19937_64 random(20240601);
    PackedIntegerSet *intset = intset_create();
    std::vector<uint64> reference;
    uint64 next = random() % 1000;

    reference.reserve(10000000);
    while (reference.size() < 10000000) {
        /* A run of one shape: consecutive, small gaps, medium gaps or sparse. */
        int shape = (int) (random() % 4);
        size_t run = 1 + random() % 200000;
        size_t start = reference.size();
        for (size_t i = 0; i < run && reference.size() < 10000000; i++) {
            reference.push_back(next);
            intset_add_member(intset, next);
            uint64 gap = shape == 0 ? 1
                         : shape == 1 ? 1 + random() % 4
                         : shape == 2 ? 1 + random() % 5000
                                      : 1 + random() % (UINT64CONST(1) << 36);
            next += gap;
        }
        /* Sample membership of this run, while part of it is still pending. */
        for (int probe = 0; probe < 200; probe++) {
            size_t i = start + random() % (reference.size() - start);
            ASSERT_TRUE(intset_is_member(intset, reference[i])) << reference[i];
            uint64 other = reference[i] + 1 + random() % 3;
            bool expected = std::binary_search(reference.begin(), reference.end(), other);
            ASSERT_EQ(intset_is_member(intset, other), expected) << other;
        }
    }
    ASSERT_EQ(intset_num_entries(intset), reference.size());

    for (size_t i = 0; i < reference.size(); i += 7)
        ASSERT_TRUE(intset_is_member(intset, reference[i])) << reference[i];
    ASSERT_TRUE(iterate_all(intset) == reference);

    /* Dense: consecutive values and small gaps. */
    for (int gap_limit : {1, 4}) {
        PackedIntegerSet *dense = intset_create();
        uint64 value = 0;
        for (int i = 0; i < 10000000; i++) {
            intset_add_member(dense, value);
            value += 1 + random() % gap_limit;
        }
        EXPECT_LT((double) intset_memory_usage(dense) / 10000000.0, 2.0) << gap_limit;
    }
}

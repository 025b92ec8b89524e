/*
 * knapsack_test.cpp
 *    The 0/1 knapsack: hand-solved cases (ties, zero weights, unit values) and random
 *    instances whose chosen total equals the best total found by trying every subset.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>
#include <vector>

#include "lib/knapsack.h"
#include "nodes/memnodes.h"
#include "utils/memutils.h"

static std::vector<int>
members(const Bitmapset *set)
{
    std::vector<int> result;
    for (int i = bms_next_member(set, -1); i >= 0; i = bms_next_member(set, i))
        result.push_back(i);
    return result;
}

TEST(Knapsack, HandSolvedCases)
{
    static const struct
    {
        const char *what;
        int max_weight;
        std::vector<int> weights;
        std::vector<double> values; /* empty: null values array */
        std::vector<int> chosen;
    } cases[] = {
        {"fills 4 with the two light items", 4, {2, 2, 3}, {1, 1, 1.5}, {0, 1}},
        {"fills 5 with a light and the heavy item", 5, {2, 2, 3}, {1, 1, 1.5}, {1, 2}},
        {"max weight 0 takes the weightless items", 0, {0, 3, 0, 1}, {2, 5, 0, 1}, {0, 2}},
        {"an item heavier than the limit is never chosen", 3, {4, 1}, {100, 1}, {1}},
        {"equal totals: the later item wins", 2, {2, 2}, {1, 1}, {1}},
        {"unit values maximise the count", 6, {5, 1, 2, 3, 4}, {}, {1, 2, 3}},
        {"nothing fits", 1, {2, 3}, {}, {}},
    };

    for (const auto &c : cases) {
        std::vector<int> weights = c.weights;
        std::vector<double> values = c.values;
        Bitmapset *result = DiscreteKnapsack(c.max_weight, (int) weights.size(), weights.data(),
                                             values.empty() ? nullptr : values.data());
        EXPECT_EQ(members(result), c.chosen) << c.what;
    }
}

/* The best total of any subset within max_weight, by trying all of them. */
static double
best_total(int max_weight, const std::vector<int> &weights, const std::vector<double> &values)
{
    double best = 0;
    for (unsigned subset = 0; subset < (1u << weights.size()); subset++) {
        int weight = 0;
        double value = 0;
        for (size_t i = 0; i < weights.size(); i++) {
            if (subset & (1u << i)) {
                weight += weights[i];
                value += values[i];
            }
        }
        if (weight <= max_weight && value > best)
            best = value;
    }
    return best;
}

TEST(Knapsack, RandomInstancesReachTheBestTotal)
{
    std::mt19937 random(7);

    for (int round = 0; round < 300; round++) {
        int count = 1 + (int) (random() % 10);
        int max_weight = (int) (random() % 30);
        std::vector<int> weights(count);
        std::vector<double> values(count);
        for (int i = 0; i < count; i++) {
            weights[i] = (int) (random() % 12);
            values[i] = (double) (random() % 20); /* integers: exact sums */
        }

        MemoryContext before_children = CurrentMemoryContext->first_child;
        Bitmapset *result = DiscreteKnapsack(max_weight, count, weights.data(), values.data());
        /* The temporary context is gone. */
        ASSERT_EQ(CurrentMemoryContext->first_child, before_children);

        int weight = 0;
        double value = 0;
        for (int i : members(result)) {
            ASSERT_LT(i, count);
            weight += weights[i];
            value += values[i];
        }
        ASSERT_LE(weight, max_weight) << "round " << round;
        ASSERT_EQ(value, best_total(max_weight, weights, values)) << "round " << round;
        bms_free(result);
    }
}

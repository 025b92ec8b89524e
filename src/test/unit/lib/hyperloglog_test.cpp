/*
 * hyperloglog_test.cpp
 *    The distinct-value estimator: width choice, the register update rule, the two range
 *    corrections and accuracy on a stream with repeats.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>

#include "common/hashfn.h"
#include "error_capture.h"
#include "lib/hyperloglog.h"

TEST(HyperLogLogTest, WidthsOutsideFourToSixteenAreRefused)
{
    struct
    {
        int width;
        bool accepted;
    } cases[] = {{3, false}, {4, true}, {16, true}, {17, false}};

    for (const auto &c : cases) {
        hyperLogLogState state;
        ErrorData *error = capture_error([&] { initHyperLogLog(&state, (uint8) c.width); });
        bool accepted = error == nullptr;
        EXPECT_EQ(accepted, c.accepted) << "width " << c.width;
        if (accepted) {
            EXPECT_EQ(state.register_count, (Size) 1 << c.width);
            EXPECT_EQ(state.registers_size, state.register_count + 1);
            freeHyperLogLog(&state);
        } else {
            EXPECT_STREQ(error->message, "bit width must be between 4 and 16 inclusive");
        }
    }
}

TEST(HyperLogLogTest, ErrorRateChoosesTheFewestRegistersThatMeetIt)
{
    struct
    {
        double error;
        int width;
    } cases[] = {{0.3, 4}, {0.26, 5}, {0.05, 9}, {0.001, 16}};

    for (const auto &c : cases) {
        hyperLogLogState state;
        initHyperLogLogError(&state, c.error);
        EXPECT_EQ(state.register_width, c.width) << "error " << c.error;
        freeHyperLogLog(&state);
    }
}

TEST(HyperLogLogTest, RegisterKeepsTheLargestRankOfItsHashes)
{
    hyperLogLogState state;
    initHyperLogLog(&state, 4);

    /* Index 0x3, all bits below the index zero: the largest rank, 32 - 4 + 1. */
    addHyperLogLog(&state, 0x30000000u);
    EXPECT_EQ(state.registers[3], 29);
    /* A smaller rank never lowers it. */
    addHyperLogLog(&state, 0x38000000u);
    EXPECT_EQ(state.registers[3], 29);
    /* Index 0xF, the bit right below the index set: rank 1. */
    addHyperLogLog(&state, 0xF8000000u);
    EXPECT_EQ(state.registers[15], 1);
    /* Rank 3: two zero bits, then a one. */
    addHyperLogLog(&state, 0x12000000u);
    EXPECT_EQ(state.registers[1], 3);
    freeHyperLogLog(&state);
}

TEST(HyperLogLogTest, EstimatesFollowTheDistinctCountNotTheRepeats)
{
    hyperLogLogState state;
    initHyperLogLog(&state, 10);
    EXPECT_EQ(estimateHyperLogLog(&state), 0.0);

    for (int repeat = 0; repeat < 1000; repeat++)
        addHyperLogLog(&state, hash_bytes_uint32(42));
    double once = estimateHyperLogLog(&state);
    EXPECT_NEAR(once, 1.0, 0.01);

    /* 50,000 distinct values, each added three times: within a few standard errors. */
    for (int repeat = 0; repeat < 3; repeat++) {
        for (uint32 value = 0; value < 50000; value++)
            addHyperLogLog(&state, hash_bytes_uint32(value));
    }
    double estimate = estimateHyperLogLog(&state);
    EXPECT_NEAR(estimate, 50001.0, 50001.0 * 4 * 1.04 / std::sqrt(1024.0));
    freeHyperLogLog(&state);
}

TEST(HyperLogLogTest, LargeRangeCorrectionAppliesAboveAThirtiethOfTheHashSpace)
{
    hyperLogLogState state;
    initHyperLogLog(&state, 4);
    /* Every register at rank 26 (25 zero bits, then a one): the raw estimate is about 7e8. */
    for (uint32 index = 0; index < 16; index++)
        addHyperLogLog(&state, (index << 28) | 4);
    ASSERT_EQ(state.registers[7], 26);
    double raw = state.alpha_mm / (16 * std::ldexp(1.0, -26));
    ASSERT_GT(raw, 4294967296.0 / 30.0);
    ASSERT_LT(raw, 4294967296.0);
    double expected = -4294967296.0 * std::log(1.0 - raw / 4294967296.0);
    EXPECT_DOUBLE_EQ(estimateHyperLogLog(&state), expected);
    freeHyperLogLog(&state);
}

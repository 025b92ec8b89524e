/*
 * prng_test.cpp
 *    The xoroshiro128** generator: exact sequences for known seeds (computed independently
 *    from the algorithm's definition), the derived integer and floating-point outputs,
 *    ranges that consume nothing, unbiased rejection sampling, and the extremes of the
 *    floating-point outputs reached through hand-made states.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/qz_prng.h"

#include <cmath>
#include <vector>

namespace {

/* The multiplicative inverse of an odd number modulo 2^64 (Newton's iteration). */
uint64
inverse(uint64 odd)
{
    uint64 x = odd;
    for (int i = 0; i < 6; i++)
        x *= 2 - odd * x;
    return x;
}

/* A state whose next output is `output` (the output depends on s0 alone). */
PrngState
state_giving(uint64 output)
{
    uint64 rotated = output * inverse(9);
    uint64 product = (rotated >> 7) | (rotated << 57);
    PrngState state = {product * inverse(5), 1};
    return state;
}

} // namespace

TEST(Prng, KnownSequences)
{
    struct
    {
        uint64 seed;
        uint64 s0, s1;
        uint64 outputs[5];
    } cases[] = {
        {0,
         UINT64_C(0xe220a8397b1dcdaf),
         UINT64_C(0x6e789e6aa1b965f4),
         {UINT64_C(0xdec90d521e93e35d), UINT64_C(0x6d33ac6f18895e08),
          UINT64_C(0xab21904eec6fa48a), UINT64_C(0x87afdbc188423fbe),
          UINT64_C(0x64c1fc972d0be37f)}},
        {42,
         UINT64_C(0xbdd732262feb6e95),
         UINT64_C(0x28efe333b266f103),
         {UINT64_C(0x69e85b3631381baa), UINT64_C(0x3bc32c541d626e1d),
          UINT64_C(0x3e35de64b3b378d8), UINT64_C(0x106e3c0092b088bf),
          UINT64_C(0x03cca1710d00ca12)}},
        {(uint64) INT64_C(-12345),
         UINT64_C(0xdb5123fb227de1f9),
         UINT64_C(0xed00d831f304b2be),
         {UINT64_C(0xa1a99288105c63c4), UINT64_C(0x4a2cbfe3a0b5ca48),
          UINT64_C(0x1f710d5d86163bb2), UINT64_C(0x1ae00cfbfc31061d),
          UINT64_C(0x0ae08d831a84c386)}},
    };
    for (const auto &c : cases) {
        PrngState state;
        qz_prng_seed(&state, c.seed);
        EXPECT_EQ(state.s0, c.s0) << c.seed;
        EXPECT_EQ(state.s1, c.s1) << c.seed;
        for (uint64 expected : c.outputs)
            EXPECT_EQ(qz_prng_uint64(&state), expected) << c.seed;
    }
}

/* A double seed d seeds with trunc(d * (2^52 - 1)). */
TEST(Prng, DoubleSeeds)
{
    struct
    {
        double seed;
        int64 integer_seed;
        uint64 first_output;
    } cases[] = {
        {0.5, INT64_C(2251799813685247), UINT64_C(0xfc33f397e30dfe3e)},
        {-0.25, INT64_C(-1125899906842623), UINT64_C(0x8e2989f851681d50)},
        {0.0, 0, UINT64_C(0xdec90d521e93e35d)},
    };
    for (const auto &c : cases) {
        PrngState from_double, from_integer;
        qz_prng_fseed(&from_double, c.seed);
        qz_prng_seed(&from_integer, (uint64) c.integer_seed);
        EXPECT_EQ(from_double.s0, from_integer.s0) << c.seed;
        EXPECT_EQ(from_double.s1, from_integer.s1) << c.seed;
        EXPECT_EQ(qz_prng_uint64(&from_double), c.first_output) << c.seed;
    }
}

TEST(Prng, ZeroStateIsReplaced)
{
    PrngState state = {0, 0};
    EXPECT_TRUE(qz_prng_seed_check(&state));
    EXPECT_EQ(state.s0, UINT64_C(0x5851F42D4C957F2D));
    EXPECT_EQ(state.s1, UINT64_C(0x14057B7EF767814F));

    PrngState kept = {0, 5};
    EXPECT_TRUE(qz_prng_seed_check(&kept));
    EXPECT_EQ(kept.s0, 0u);
    EXPECT_EQ(kept.s1, 5u);

    PrngState seeded;
    qz_prng_seed(&seeded, 0);
    EXPECT_FALSE(seeded.s0 == 0 && seeded.s1 == 0);
}

/* Each derived output takes one draw of the sequence of seed 42. */
TEST(Prng, DerivedOutputs)
{
    PrngState state;
    qz_prng_seed(&state, 42);
    EXPECT_EQ(qz_prng_int64p(&state), INT64_C(0x69e85b3631381baa));
    EXPECT_EQ(qz_prng_uint32(&state), UINT32_C(0x3bc32c54));
    EXPECT_EQ(qz_prng_int32(&state), 1043717732);
    EXPECT_EQ(qz_prng_int32p(&state), 137829888);
    EXPECT_FALSE(qz_prng_bool(&state));

    qz_prng_seed(&state, 42);
    EXPECT_EQ(qz_prng_int64(&state), INT64_C(0x69e85b3631381baa));
    EXPECT_EQ(qz_prng_double(&state), 0.23344685605605653);
    EXPECT_EQ(qz_prng_double(&state), 0.24300947149795404);

    qz_prng_seed(&state, 42);
    EXPECT_NEAR(qz_prng_double_normal(&state), -1.0277857220540605, 1e-12);

    /* Sign bits of the signed outputs and of the boolean. */
    PrngState top = state_giving(UINT64_MAX);
    EXPECT_EQ(qz_prng_int64p(&top), INT64_MAX);
    top = state_giving(UINT64_MAX);
    EXPECT_EQ(qz_prng_int32(&top), -1);
    top = state_giving(UINT64_MAX);
    EXPECT_EQ(qz_prng_int32p(&top), INT32_MAX);
    top = state_giving(UINT64_MAX);
    EXPECT_TRUE(qz_prng_bool(&top));
}

TEST(Prng, Ranges)
{
    PrngState state;
    qz_prng_seed(&state, 42);
    for (uint64 expected : {433, 249, 258, 75, 25, 185})
        EXPECT_EQ(qz_prng_uint64_range(&state, 10, 1000), expected);

    /* Empty or inverted ranges give the minimum and consume nothing. */
    qz_prng_seed(&state, 42);
    EXPECT_EQ(qz_prng_uint64_range(&state, 5, 5), 5u);
    EXPECT_EQ(qz_prng_uint64_range(&state, 7, 3), 7u);
    EXPECT_EQ(qz_prng_int64_range(&state, -3, -3), -3);
    EXPECT_EQ(qz_prng_int64_range(&state, 4, -4), 4);
    EXPECT_EQ(qz_prng_uint64(&state), UINT64_C(0x69e85b3631381baa));

    /* The whole signed range: every output is used as it is, offset from the minimum. */
    qz_prng_seed(&state, 42);
    EXPECT_EQ(qz_prng_int64_range(&state, INT64_MIN, INT64_MAX),
              (int64) (UINT64_C(0x69e85b3631381baa) + (uint64) INT64_MIN));
    EXPECT_EQ(qz_prng_uint64_range(&state, 0, UINT64_MAX), UINT64_C(0x3bc32c541d626e1d));

    /* A small signed range reaches both ends and stays inside. */
    std::vector<int> seen(11);
    for (int i = 0; i < 10000; i++) {
        int64 value = qz_prng_int64_range(&state, -5, 5);
        ASSERT_GE(value, -5);
        ASSERT_LE(value, 5);
        seen[value + 5]++;
    }
    for (int count : seen)
        EXPECT_GT(count, 0);
}

/*
 * Rejection sampling: over [0, 2] a draw of two bits lands on 3 a quarter of the time and
 * is drawn again; a modulo would give 0 twice the weight.
 */
TEST(Prng, RangesAreUnbiased)
{
    PrngState state;
    qz_prng_seed(&state, 7);
    const int draws = 300000;
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < draws; i++)
        counts[qz_prng_uint64_range(&state, 0, 2)]++;
    for (int count : counts)
        EXPECT_NEAR(count, draws / 3, draws / 100);
}

/* The largest output gives the largest double below 1; normals stay finite at both ends. */
TEST(Prng, FloatingPointExtremes)
{
    PrngState state = state_giving(UINT64_MAX);
    const double largest = qz_prng_double(&state);
    EXPECT_LT(largest, 1.0);
    EXPECT_EQ(largest, 1.0 - std::ldexp(1.0, -52));

    state = state_giving(0);
    EXPECT_EQ(qz_prng_double(&state), 0.0);

    for (uint64 output : {UINT64_C(0), UINT64_MAX}) {
        state = state_giving(output);
        EXPECT_TRUE(std::isfinite(qz_prng_double_normal(&state))) << output;
    }

    qz_prng_seed(&state, 99);
    double sum = 0, squares = 0;
    const int draws = 100000;
    for (int i = 0; i < draws; i++) {
        double value = qz_prng_double_normal(&state);
        sum += value;
        squares += value * value;
    }
    EXPECT_NEAR(sum / draws, 0.0, 0.02);
    EXPECT_NEAR(squares / draws, 1.0, 0.02);
}

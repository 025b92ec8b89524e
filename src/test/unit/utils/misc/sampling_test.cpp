/*
 * sampling_test.cpp
 *    Block and row sampling: the block sampler returns exactly min(n, N) increasing blocks
 *    and picks every block equally often; reservoir skipping keeps every row equally likely
 *    on both sides of the switch from one-row-at-a-time to rejection-based skipping; the
 *    older process-wide interface carries its state through the caller's variable.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <vector>

#include "utils/sampling.h"

namespace {

std::vector<BlockNumber>
sample_blocks(BlockNumber total, int wanted, uint32 seed, BlockNumber *promised)
{
    BlockSampler sampler;
    *promised = BlockSampler_Init(&sampler, total, wanted, seed);
    std::vector<BlockNumber> blocks;
    while (BlockSampler_HasMore(&sampler))
        blocks.push_back(BlockSampler_Next(&sampler));
    return blocks;
}

TEST(BlockSamplerTest, MoreWantedThanThereAreTakesEveryBlockInOrder)
{
    BlockNumber promised;
    std::vector<BlockNumber> blocks = sample_blocks(30, 100, 7, &promised);
    EXPECT_EQ(promised, 30u);
    ASSERT_EQ(blocks.size(), 30u);
    for (BlockNumber i = 0; i < 30; i++)
        EXPECT_EQ(blocks[i], i);
}

TEST(BlockSamplerTest, ReturnsExactlyThePromisedIncreasingBlocks)
{
    struct Case
    {
        BlockNumber total;
        int wanted;
    };
    const Case cases[] = {{0, 10}, {10, 0}, {1, 1}, {1000, 1}, {1000, 999}, {1000, 30},
                          {100000, 300}, {5, 5}};
    for (const Case &c : cases) {
        for (uint32 seed = 0; seed < 20; seed++) {
            BlockNumber promised;
            std::vector<BlockNumber> blocks = sample_blocks(c.total, c.wanted, seed, &promised);
            EXPECT_EQ(promised, std::min<BlockNumber>(c.total, c.wanted));
            ASSERT_EQ(blocks.size(), promised) << c.total << " " << c.wanted;
            for (size_t i = 0; i < blocks.size(); i++) {
                EXPECT_LT(blocks[i], c.total);
                if (i > 0)
                    EXPECT_LT(blocks[i - 1], blocks[i]);
            }
        }
    }
}

TEST(BlockSamplerTest, EveryBlockIsEquallyLikely)
{
    const BlockNumber total = 10;
    const int wanted = 3;
    const int runs = 20000;
    std::vector<int> chosen(total, 0);
    for (int run = 0; run < runs; run++) {
        BlockNumber promised;
        for (BlockNumber block : sample_blocks(total, wanted, (uint32) run, &promised))
            chosen[block]++;
    }
    const double expected = (double) runs * wanted / total;
    for (BlockNumber block = 0; block < total; block++)
        EXPECT_NEAR(chosen[block], expected, expected * 0.06) << "block " << block;
}

TEST(SamplerRandomTest, FractionsLieStrictlyBetweenZeroAndOne)
{
    PrngState state;
    sampler_random_init_state(12345, &state);
    for (int i = 0; i < 100000; i++) {
        double value = sampler_random_fract(&state);
        ASSERT_GT(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
}

/*
 * How often each row of a stream of rows ends up in a reservoir of n, over many runs, with
 * the skipping that row sampling uses.
 */
std::vector<int>
reservoir_counts(int rows, int n, int runs)
{
    std::vector<int> counts(rows, 0);
    qz_prng_seed(&qz_global_prng_state, 42);
    for (int run = 0; run < runs; run++) {
        ReservoirSampler sampler;
        reservoir_init_selection_state(&sampler, n);
        std::vector<int> reservoir;
        double skip = -1;
        for (int row = 0; row < rows; row++) {
            if ((int) reservoir.size() < n) {
                reservoir.push_back(row);
                continue;
            }
            if (skip < 0)
                skip = reservoir_get_next_S(&sampler, row, n);
            if (skip <= 0) {
                int slot = (int) (n * sampler_random_fract(&sampler.random_state));
                reservoir[slot] = row;
            }
            skip -= 1;
        }
        for (int row : reservoir)
            counts[row]++;
    }
    return counts;
}

TEST(ReservoirSamplerTest, RowsAreEquallyLikelyBeforeAndAfterTheSwitch)
{
    /* With n = 5 the skipping switches methods once 110 rows have been seen. */
    const int rows = 400, n = 5, runs = 6000;
    std::vector<int> counts = reservoir_counts(rows, n, runs);

    auto sum = [&](int from, int to) {
        long total = 0;
        for (int row = from; row < to; row++)
            total += counts[row];
        return total;
    };
    const double per_hundred = 100.0 * runs * n / rows;
    EXPECT_NEAR(sum(0, 100), per_hundred, per_hundred * 0.08);
    EXPECT_NEAR(sum(100, 200), per_hundred, per_hundred * 0.08);
    EXPECT_NEAR(sum(200, 300), per_hundred, per_hundred * 0.08);
    EXPECT_NEAR(sum(300, 400), per_hundred, per_hundred * 0.08);
}

TEST(ReservoirSamplerTest, OlderInterfaceCarriesItsStateThroughTheCaller)
{
    double w = anl_init_selection_state(10);
    EXPECT_GT(w, 1.0);

    /* One row at a time below 22 n leaves W alone; beyond it W is redrawn. */
    double before = w;
    double skip = anl_get_next_S(50, 10, &w);
    EXPECT_GE(skip, 0);
    EXPECT_EQ(w, before);
    skip = anl_get_next_S(1000, 10, &w);
    EXPECT_GE(skip, 0);
    EXPECT_NE(w, before);
    EXPECT_GT(w, 1.0);

    double fraction = anl_random_fract();
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
}

} // namespace

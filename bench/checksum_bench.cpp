/*
 * checksum_bench.cpp
 *    Throughput of the page checksum: the dispatched raw sum over one 8 KB page, the same
 *    algorithm built without vector instructions for comparison, and the whole page
 *    checksum as the write path computes it.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "storage/checksum_impl.h"

namespace {

struct BenchPage
{
    alignas(4096) char data[BLCKSZ];

    BenchPage()
    {
        PageInit(data, BLCKSZ, 0);
        for (int i = SizeOfPageHeaderData; i < BLCKSZ; i++)
            data[i] = (char) (i * 131 + 7);
    }
};

__attribute__((optimize("no-tree-vectorize"), noinline)) uint32
scalar_checksum_block(const char *page)
{
    return checksum_block_impl(page);
}

void
BM_PageChecksumBlock(benchmark::State &state)
{
    BenchPage page;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.data);
        benchmark::DoNotOptimize(page_checksum_block(page.data));
    }
    state.SetBytesProcessed((int64_t) state.iterations() * BLCKSZ);
}
BENCHMARK(BM_PageChecksumBlock);

void
BM_PageChecksumBlockScalar(benchmark::State &state)
{
    BenchPage page;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.data);
        benchmark::DoNotOptimize(scalar_checksum_block(page.data));
    }
    state.SetBytesProcessed((int64_t) state.iterations() * BLCKSZ);
}
BENCHMARK(BM_PageChecksumBlockScalar);

void
BM_QzChecksumPage(benchmark::State &state)
{
    BenchPage page;
    BlockNumber block = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_checksum_page(page.data, block++));
    }
    state.SetBytesProcessed((int64_t) state.iterations() * BLCKSZ);
}
BENCHMARK(BM_QzChecksumPage);

} // namespace

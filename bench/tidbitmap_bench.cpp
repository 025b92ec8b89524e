/*
 * tidbitmap_bench.cpp
 *    TID bitmaps filled with and iterated over 1,000,000 row addresses.
 *
 * Patterns (items are row addresses, so items per second is the address rate):
 *  - AddInBlockOrder: 30 addresses per page over 33,334 pages, in block order, as an
 *    index on a column correlated with the table yields them; one page lookup per page.
 *  - AddInRandomOrder: the same addresses in random order, as an uncorrelated index yields
 *    them, one call per address.
 *  - AddUnderSmallBudget: random order under a 1 MB budget (16,384 entries), so exact
 *    pages keep folding into lossy chunks.
 *  - IterateFirst: the first private iteration of a filled bitmap (sorting included),
 *    extracting every page's offsets; the bitmap is built outside the timing.
 *  - IterateAgain: a later private iteration over the already sorted pages.
 *  - IterateShared: the same through a shared preparation in an area, one process (the
 *    lock taken per page included); sorting happened at the first preparation.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <vector>

#include "nodes/tidbitmap.h"
#include "utils/dsa.h"
#include "utils/memutils.h"

namespace {

constexpr int kAddresses = 1000000;
constexpr int kPerPage = 30;
constexpr Size kLargeBudget = (Size) 256 * 1024 * 1024;

const std::vector<ItemPointerData> &
ordered_addresses()
{
    static std::vector<ItemPointerData> addresses = [] {
        std::vector<ItemPointerData> result(kAddresses);
        for (int i = 0; i < kAddresses; i++)
            ItemPointerSet(&result[i], (BlockNumber) (i / kPerPage),
                           (OffsetNumber) (1 + (i % kPerPage) * 9));
        return result;
    }();
    return addresses;
}

const std::vector<ItemPointerData> &
shuffled_addresses()
{
    static std::vector<ItemPointerData> addresses = [] {
        std::vector<ItemPointerData> result = ordered_addresses();
        std::shuffle(result.begin(), result.end(), std::mt19937(42));
        return result;
    }();
    return addresses;
}

/* A context of its own per bitmap, deleted after each round. */
MemoryContext
bench_context()
{
    return AllocSetContextCreate(TopMemoryContext, "tidbitmap bench", MEMCTX_SIZES_DEFAULT);
}

void
add_all(TidBitmap *tbm, const std::vector<ItemPointerData> &addresses, bool one_call)
{
    if (one_call) {
        tbm_add_tuples(tbm, addresses.data(), (int32) addresses.size(), false);
        return;
    }
    for (const ItemPointerData &address : addresses)
        tbm_add_tuples(tbm, &address, 1, false);
}

void
run_add(benchmark::State &state, const std::vector<ItemPointerData> &addresses, Size budget,
        bool one_call)
{
    int32 lossy_chunks = 0;

    for (auto _ : state) {
        MemoryContext context = bench_context();
        MemoryContext old = MemoryContextSwitchTo(context);
        TidBitmap *tbm = tbm_create(budget, nullptr);
        add_all(tbm, addresses, one_call);
        lossy_chunks = tbm->lossy_chunks;
        benchmark::DoNotOptimize(tbm->entry_count);
        MemoryContextSwitchTo(old);
        MemoryContextDelete(context);
    }
    state.counters["lossy_chunks"] = lossy_chunks;
    state.SetItemsProcessed(state.iterations() * (int64_t) addresses.size());
}

void
BM_TidBitmapAddInBlockOrder(benchmark::State &state)
{
    run_add(state, ordered_addresses(), kLargeBudget, true);
}
BENCHMARK(BM_TidBitmapAddInBlockOrder)->Unit(benchmark::kMillisecond);

void
BM_TidBitmapAddInRandomOrder(benchmark::State &state)
{
    run_add(state, shuffled_addresses(), kLargeBudget, false);
}
BENCHMARK(BM_TidBitmapAddInRandomOrder)->Unit(benchmark::kMillisecond);

void
BM_TidBitmapAddUnderSmallBudget(benchmark::State &state)
{
    run_add(state, shuffled_addresses(), (Size) 1024 * 1024, false);
}
BENCHMARK(BM_TidBitmapAddUnderSmallBudget)->Unit(benchmark::kMillisecond);

/* Returns the number of offsets seen, so that extraction cannot be optimised away. */
int64
iterate_all(TidBitmapIterator *iterator)
{
    TidBitmapPageResult result;
    OffsetNumber offsets[TBM_MAX_TUPLES_PER_PAGE];
    int64 seen = 0;

    while (tbm_iterate(iterator, &result))
        seen += tbm_extract_page_tuple(&result, offsets, TBM_MAX_TUPLES_PER_PAGE);
    return seen;
}

void
BM_TidBitmapIterateFirst(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MemoryContext context = bench_context();
        MemoryContext old = MemoryContextSwitchTo(context);
        TidBitmap *tbm = tbm_create(kLargeBudget, nullptr);
        add_all(tbm, shuffled_addresses(), true);
        state.ResumeTiming();

        TidBitmapIterator iterator = tbm_begin_iterate(tbm, nullptr, InvalidDsaPointer);
        benchmark::DoNotOptimize(iterate_all(&iterator));
        tbm_end_iterate(&iterator);

        state.PauseTiming();
        MemoryContextSwitchTo(old);
        MemoryContextDelete(context);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) kAddresses);
}
BENCHMARK(BM_TidBitmapIterateFirst)->Unit(benchmark::kMillisecond);

void
BM_TidBitmapIterateAgain(benchmark::State &state)
{
    MemoryContext context = bench_context();
    MemoryContext old = MemoryContextSwitchTo(context);
    TidBitmap *tbm = tbm_create(kLargeBudget, nullptr);
    add_all(tbm, shuffled_addresses(), true);
    TidBitmapIterator warm = tbm_begin_iterate(tbm, nullptr, InvalidDsaPointer);
    tbm_end_iterate(&warm);

    for (auto _ : state) {
        TidBitmapIterator iterator = tbm_begin_iterate(tbm, nullptr, InvalidDsaPointer);
        benchmark::DoNotOptimize(iterate_all(&iterator));
        tbm_end_iterate(&iterator);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
    state.SetItemsProcessed(state.iterations() * (int64_t) kAddresses);
}
BENCHMARK(BM_TidBitmapIterateAgain)->Unit(benchmark::kMillisecond);

void
BM_TidBitmapIterateShared(benchmark::State &state)
{
    dsa_area *area = dsa_create_ext(76, DSA_DEFAULT_INIT_SEGMENT_SIZE, DSA_MAX_SEGMENT_SIZE);
    MemoryContext context = bench_context();
    MemoryContext old = MemoryContextSwitchTo(context);
    TidBitmap *tbm = tbm_create(kLargeBudget, area);
    add_all(tbm, shuffled_addresses(), true);
    /* Holds the shared arrays while each round prepares and releases a state of its own. */
    dsa_relative_pointer anchor = tbm_prepare_shared_iterate(tbm);

    for (auto _ : state) {
        dsa_relative_pointer shared = tbm_prepare_shared_iterate(tbm);
        TidBitmapIterator iterator = tbm_begin_iterate(tbm, area, shared);
        benchmark::DoNotOptimize(iterate_all(&iterator));
        tbm_end_iterate(&iterator);
        tbm_free_shared_area(area, shared);
    }
    tbm_free_shared_area(area, anchor);
    tbm_free(tbm);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
    dsa_detach(area);
    state.SetItemsProcessed(state.iterations() * (int64_t) kAddresses);
}
BENCHMARK(BM_TidBitmapIterateShared)->Unit(benchmark::kMillisecond);

} // namespace

/*
 * small_structures_bench.cpp
 *    The packed integer set (ascending insertion of dense and sparse values, membership
 *    probes, iteration) and the Bloom filter (adding and probing 8-byte elements).
 * Items are values added or probed.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "norvex.h"

#include "lib/bloomfilter.h"
#include "lib/integerset.h"
#include "utils/memutils.h"

namespace {

/* Ascending values: gap 1 (dense) or random gaps up to range(0). */
std::vector<uint64>
ascending(size_t count, uint64 max_gap)
{
    std::mt19937_64 random(5);
    std::vector<uint64> values(count);
    uint64 value = 0;
    for (uint64 &v : values) {
        value += max_gap <= 1 ? 1 : 1 + random() % max_gap;
        v = value;
    }
    return values;
}

void
BM_IntsetAdd(benchmark::State &state)
{
    std::vector<uint64> values = ascending(1 << 20, state.range(0));
    MemoryContext context = AllocSetContextCreate(TopMemoryContext, "bench", MEMCTX_SIZES_DEFAULT);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(context);
        PackedIntegerSet *intset = intset_create();
        for (uint64 v : values)
            intset_add_member(intset, v);
        benchmark::DoNotOptimize(intset);
        state.counters["bytes_per_value"] =
            (double) intset_memory_usage(intset) / (double) values.size();
        MemoryContextSwitchTo(old);
        MemoryContextReset(context);
    }
    MemoryContextDelete(context);
    state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_IntsetAdd)->Arg(1)->Arg(8)->Arg(1000);

void
BM_IntsetIsMember(benchmark::State &state)
{
    std::vector<uint64> values = ascending(1 << 20, state.range(0));
    PackedIntegerSet *intset = intset_create();
    for (uint64 v : values)
        intset_add_member(intset, v);
    std::mt19937_64 random(9);
    uint64 top = values.back() + 1;
    int64 found = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            found += intset_is_member(intset, random() % top);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_IntsetIsMember)->Arg(1)->Arg(8)->Arg(1000);

void
BM_IntsetIterate(benchmark::State &state)
{
    std::vector<uint64> values = ascending(1 << 20, state.range(0));
    PackedIntegerSet *intset = intset_create();
    for (uint64 v : values)
        intset_add_member(intset, v);
    for (auto _ : state) {
        uint64 value, sum = 0;
        intset_begin_iterate(intset);
        while (intset_iterate_next(intset, &value))
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_IntsetIterate)->Arg(1)->Arg(1000);

void
BM_BloomAdd(benchmark::State &state)
{
    BloomFilter *filter = bloom_create(1 << 20, 1 << 20, 0);
    uint64 element = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++, element++)
            bloom_add_element(filter, (const unsigned char *) &element, sizeof(element));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    bloom_free(filter);
}
BENCHMARK(BM_BloomAdd);

void
BM_BloomProbe(benchmark::State &state)
{
    BloomFilter *filter = bloom_create(1 << 20, 1 << 20, 0);
    for (uint64 element = 0; element < (1 << 20); element++)
        bloom_add_element(filter, (const unsigned char *) &element, sizeof(element));
    uint64 element = state.range(0) ? 0 : (uint64) 1 << 40; /* present, or absent */
    int64 lacking = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++, element++)
            lacking += bloom_lacks_element(filter, (const unsigned char *) &element, sizeof(element));
        if (state.range(0) && element >= (1 << 20))
            element = 0;
    }
    benchmark::DoNotOptimize(lacking);
    state.SetItemsProcessed(state.iterations() * 1024);
    bloom_free(filter);
}
BENCHMARK(BM_BloomProbe)->Arg(1)->Arg(0);

} // namespace

/*
 * dynahash_bench.cpp
 *    Dynamic hash tables: lookups at growing table sizes (the cost per lookup must stay flat
 *    apart from cache effects, which the hot-key variant takes out), insertion with
 *    linear-hashing growth from an empty table, and 16-byte tag keys as shared lookup tables
 *    use them.
 *
 * Tables allocate through a recording allocator so that each iteration can give its memory
 * back; the allocation pattern is the one the table's own context would see.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "utils/hsearch.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

std::vector<void *> bench_blocks;

void *
bench_alloc(Size size)
{
    void *block = malloc(size);
    bench_blocks.push_back(block);
    return block;
}

void
bench_free_all()
{
    for (void *block : bench_blocks)
        free(block);
    bench_blocks.clear();
}

struct IntEntry
{
    uint32 key;
    uint32 value;
};

struct TagKey
{
    uint32 words[4];
};

struct TagEntry
{
    TagKey key;
    int64 value;
};

std::vector<uint32>
distinct_keys(size_t count, uint32 seed)
{
    std::mt19937 random(seed);
    std::vector<uint32> keys;

    keys.reserve(count + count / 8);
    while (keys.size() < count) {
        while (keys.size() < count + count / 8)
            keys.push_back((uint32) random());
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    keys.resize(count);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

DynamicHashTable *
make_int_table(int64 nelem)
{
    HashControl control;

    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(uint32);
    control.entry_size = sizeof(IntEntry);
    control.alloc = bench_alloc;
    return hash_create("bench", nelem, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_ALLOC);
}

/* Lookups of present keys in random order; Arg(0) is the number of entries. */
void
BM_DynahashLookup(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count, 17);
    DynamicHashTable *table = make_int_table(0);

    for (uint32 key : keys)
        ((IntEntry *) hash_search(table, &key, HASHACT_ENTER, nullptr))->value = key;
    std::vector<uint32> probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(99));

    size_t next = 0;
    for (auto _ : state) {
        IntEntry *entry = (IntEntry *) hash_search(table, &probes[next], HASHACT_FIND, nullptr);
        benchmark::DoNotOptimize(entry->value);
        if (++next == probes.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    hash_destroy(table);
    bench_free_all();
}
BENCHMARK(BM_DynahashLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

/*
 * Lookups of the same 1,000 keys in tables of Arg(0) entries: the working set stays in cache,
 * so the time shows the table's own cost per lookup, which must not grow with its size.
 */
void
BM_DynahashHotLookup(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count, 17);
    DynamicHashTable *table = make_int_table(0);

    for (uint32 key : keys)
        ((IntEntry *) hash_search(table, &key, HASHACT_ENTER, nullptr))->value = key;
    std::vector<uint32> probes(keys.begin(), keys.begin() + 1000);

    size_t next = 0;
    for (auto _ : state) {
        IntEntry *entry = (IntEntry *) hash_search(table, &probes[next], HASHACT_FIND, nullptr);
        benchmark::DoNotOptimize(entry->value);
        if (++next == probes.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    hash_destroy(table);
    bench_free_all();
}
BENCHMARK(BM_DynahashHotLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

/* Lookups of absent keys (a full chain walk each). */
void
BM_DynahashLookupMiss(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count * 2, 23);
    DynamicHashTable *table = make_int_table(0);

    for (size_t i = 0; i < count; i++)
        hash_search(table, &keys[i], HASHACT_ENTER, nullptr);

    size_t next = count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hash_search(table, &keys[next], HASHACT_FIND, nullptr));
        if (++next == keys.size())
            next = count;
    }
    state.SetItemsProcessed(state.iterations());
    hash_destroy(table);
    bench_free_all();
}
BENCHMARK(BM_DynahashLookupMiss)->Arg(1000)->Arg(100000)->Arg(1000000);

/* Insertion of Arg(0) keys into a table created empty: every split and batch included. */
void
BM_DynahashInsertWithGrowth(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count, 31);

    for (auto _ : state) {
        DynamicHashTable *table = make_int_table(0);
        for (uint32 key : keys)
            ((IntEntry *) hash_search(table, &key, HASHACT_ENTER, nullptr))->value = key;
        benchmark::DoNotOptimize(hash_get_num_entries(table));
        state.PauseTiming();
        hash_destroy(table);
        bench_free_all();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) count);
}
BENCHMARK(BM_DynahashInsertWithGrowth)->Arg(1000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

/* Insertion into a table sized for its entries at creation: no splits. */
void
BM_DynahashInsertPresized(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count, 31);

    for (auto _ : state) {
        DynamicHashTable *table = make_int_table((int64) count);
        for (uint32 key : keys)
            ((IntEntry *) hash_search(table, &key, HASHACT_ENTER, nullptr))->value = key;
        benchmark::DoNotOptimize(hash_get_num_entries(table));
        state.PauseTiming();
        hash_destroy(table);
        bench_free_all();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) count);
}
BENCHMARK(BM_DynahashInsertPresized)->Arg(1000000)->Unit(benchmark::kMillisecond);

/* Insert and remove at a steady size: elements cycle through the free list. */
void
BM_DynahashInsertRemove(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count * 2, 41);
    DynamicHashTable *table = make_int_table(0);

    for (size_t i = 0; i < count; i++)
        hash_search(table, &keys[i], HASHACT_ENTER, nullptr);
    size_t oldest = 0;
    size_t next = count;
    for (auto _ : state) {
        hash_search(table, &keys[next], HASHACT_ENTER, nullptr);
        hash_search(table, &keys[oldest], HASHACT_REMOVE, nullptr);
        next = (next + 1) % keys.size();
        oldest = (oldest + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
    hash_destroy(table);
    bench_free_all();
}
BENCHMARK(BM_DynahashInsertRemove)->Arg(100000);

/* 16-byte keys hashed as bytes, the shape of buffer and lock tags. */
void
BM_DynahashTagLookup(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> seeds = distinct_keys(count, 53);
    std::vector<TagKey> tags(count);
    HashControl control;

    for (size_t i = 0; i < count; i++)
        tags[i] = {{1663, 5, 16384 + seeds[i] % 1000, seeds[i]}};
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(TagKey);
    control.entry_size = sizeof(TagEntry);
    control.alloc = bench_alloc;
    DynamicHashTable *table =
        hash_create("tags", 0, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_ALLOC);
    for (const TagKey &tag : tags)
        hash_search(table, &tag, HASHACT_ENTER, nullptr);
    std::shuffle(tags.begin(), tags.end(), std::mt19937(7));

    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hash_search(table, &tags[next], HASHACT_FIND, nullptr));
        if (++next == tags.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    hash_destroy(table);
    bench_free_all();
}
BENCHMARK(BM_DynahashTagLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

/* The standard library's table on the same lookups, as a point of reference. */
void
BM_StdUnorderedMapLookup(benchmark::State &state)
{
    size_t count = (size_t) state.range(0);
    std::vector<uint32> keys = distinct_keys(count, 17);
    std::unordered_map<uint32, uint32> map;

    for (uint32 key : keys)
        map[key] = key;
    std::vector<uint32> probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(99));

    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[next])->second);
        if (++next == probes.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdUnorderedMapLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

} // namespace

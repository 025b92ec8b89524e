/*
 * varlena_bench.cpp
 *    Sorting text keys as the executor's sort does, under the C collation: 16,384 words of
 *    4 to 24 letters drawn from a small alphabet (many shared prefixes), sorted with
 *    std::sort through the key's sort-support record.
 *
 *  - TextSortFull: the plain comparator on every comparison.
 *  - TextSortAbbreviated: 8-byte abbreviated keys built once per value, compared as
 *    unsigned integers, ties broken by the full comparator.
 *  - TextCompareCall: bttextcmp through the function manager's direct call, for scale.
 * Each reports items per second: values sorted (or pairs compared).
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

namespace {

constexpr int kWords = 16384;

std::vector<Datum>
bench_words()
{
    std::mt19937 random(5);
    std::vector<Datum> words;
    for (int i = 0; i < kWords; i++) {
        std::string word;
        for (int n = 4 + (int) (random() % 21); n > 0; n--)
            word.push_back("abcdefgh"[random() % 8]);
        words.push_back(PointerGetDatum(cstring_to_text(word.c_str())));
    }
    return words;
}

void
run_sort(benchmark::State &state, bool abbreviate)
{
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "varlena bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext old_context = MemoryContextSwitchTo(context);
    std::vector<Datum> words = bench_words();

    for (auto _ : state) {
        SortSupportData ssup = {};
        ssup.memoryContext = CurrentMemoryContext;
        ssup.collation = C_COLLATION_OID;
        ssup.abbreviate = abbreviate;
        varstr_sortsupport(&ssup, TEXTOID, C_COLLATION_OID);

        std::vector<std::pair<Datum, Datum>> keyed;
        keyed.reserve(words.size());
        for (Datum word : words)
            keyed.push_back({abbreviate ? ssup.abbreviationConverter(word, &ssup) : word, word});
        std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
            int result = ssup.comparator(a.first, b.first, &ssup);
            if (result == 0 && abbreviate)
                result = ssup.fullComparator(a.second, b.second, &ssup);
            return result < 0;
        });
        benchmark::DoNotOptimize(keyed.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) words.size());
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(context);
}

void
TextSortFull(benchmark::State &state)
{
    run_sort(state, false);
}
BENCHMARK(TextSortFull);

void
TextSortAbbreviated(benchmark::State &state)
{
    run_sort(state, true);
}
BENCHMARK(TextSortAbbreviated);

void
TextCompareCall(benchmark::State &state)
{
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "varlena bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext old_context = MemoryContextSwitchTo(context);
    std::vector<Datum> words = bench_words();
    size_t i = 0;

    for (auto _ : state) {
        Datum a = words[i % words.size()];
        Datum b = words[(i + 1) % words.size()];
        benchmark::DoNotOptimize(DirectFunctionCall2Coll(bttextcmp, C_COLLATION_OID, a, b));
        i++;
    }
    state.SetItemsProcessed(state.iterations());
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(context);
}
BENCHMARK(TextCompareCall);

} // namespace

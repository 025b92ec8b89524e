/*
 * interval_bench.cpp
 *    Interval comparison and hashing, which sorts and hash joins call once per row and
 *    which must not allocate, and interval text input (the traditional form, a clock time
 *    with days, and an ISO 8601 duration) and output in the default and ISO styles per value.
 * Items are calls (or values); values are read and written in a context reset every 1024
 * of them.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace {

void
BM_IntervalCompare(benchmark::State &state)
{
    Interval a = {INT64CONST(3600000000), 30, 1};
    Interval b = {INT64CONST(7200000000), 0, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(interval_cmp_internal(&a, &b));
        a.interval_micros += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntervalCompare);

void
BM_IntervalHash(benchmark::State &state)
{
    Interval value = {INT64CONST(3600000000), 30, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DirectFunctionCall1(interval_hash, IntervalPGetDatum(&value)));
        value.interval_micros += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntervalHash);

/* Runs body once per iteration in a context reset every 1024 iterations. */
template <typename Body>
void
run_interval_values(benchmark::State &state, Body body)
{
    MemoryContext values = AllocSetContextCreate(TopMemoryContext, "values", MEMCTX_SIZES_DEFAULT);
    MemoryContext old = MemoryContextSwitchTo(values);
    int count = 0;
    for (auto _ : state) {
        body();
        if (++count == 1024) {
            MemoryContextReset(values);
            count = 0;
        }
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(values);
    state.SetItemsProcessed(state.iterations());
}

void
interval_input_bench(benchmark::State &state, const char *text)
{
    run_interval_values(state, [text] {
        benchmark::DoNotOptimize(DirectFunctionCall3(interval_in, CStringGetDatum(text),
                                                     ObjectIdGetDatum(InvalidOid),
                                                     Int32GetDatum(-1)));
    });
}

void
BM_IntervalInUnits(benchmark::State &state)
{
    interval_input_bench(state, "1 year 2 mons 3 days 4 hours 5 mins 6.5 secs");
}
BENCHMARK(BM_IntervalInUnits);

void
BM_IntervalInClockTime(benchmark::State &state)
{
    interval_input_bench(state, "3 days 04:05:06.5");
}
BENCHMARK(BM_IntervalInClockTime);

void
BM_IntervalInIso8601(benchmark::State &state)
{
    interval_input_bench(state, "P1Y2M3DT4H5M6.5S");
}
BENCHMARK(BM_IntervalInIso8601);

void
interval_output_bench(benchmark::State &state, int style)
{
    int saved_style = IntervalStyle;
    IntervalStyle = style;
    Interval value = {INT64CONST(14706500000), 3, 14};
    run_interval_values(state, [&value] {
        benchmark::DoNotOptimize(DirectFunctionCall1(interval_out, IntervalPGetDatum(&value)));
        value.interval_micros += 1000003;
    });
    IntervalStyle = saved_style;
}

void
BM_IntervalOutNorvex(benchmark::State &state)
{
    interval_output_bench(state, INTSTYLE_NORVEX);
}
BENCHMARK(BM_IntervalOutNorvex);

void
BM_IntervalOutIso8601(benchmark::State &state)
{
    interval_output_bench(state, INTSTYLE_ISO_8601);
}
BENCHMARK(BM_IntervalOutIso8601);

} // namespace

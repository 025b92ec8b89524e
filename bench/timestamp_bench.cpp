/*
 * timestamp_bench.cpp
 *    The clock and time differences that hot paths call (log insertion, statistics, waits),
 *    and timestamptz text input and output per value: an ISO text with a numeric zone, one
 *    resolved in the session zone (daylight rules), one with a zone name, and output in the
 *    ISO and the Norvex styles.
 * The session zone comes from a POSIX rule string, so no zone files are needed. Items are
 * calls (or values); values are read and written in a context reset every 1024 of them.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "miscadmin.h"
#include "qztime.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace {

const char *const kZone = "EST5EDT,M3.2.0,M11.1.0";

void
BM_GetCurrentTimestamp(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetCurrentTimestamp());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetCurrentTimestamp);

void
BM_TimestampDifference(benchmark::State &state)
{
    TimestampTz start = GetCurrentTimestamp();
    TimestampTz stop = start + 123456789;
    long seconds;
    int microseconds;
    for (auto _ : state) {
        TimestampDifference(start, stop, &seconds, &microseconds);
        benchmark::DoNotOptimize(seconds);
        benchmark::DoNotOptimize(microseconds);
        stop += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimestampDifference);

void
BM_TimestampDifferenceMilliseconds(benchmark::State &state)
{
    TimestampTz start = GetCurrentTimestamp();
    TimestampTz stop = start + 123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimestampDifferenceMilliseconds(start, stop));
        stop += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimestampDifferenceMilliseconds);

/* Runs body once per iteration in a context reset every 1024 iterations. */
template <typename Body>
void
run_with_context(benchmark::State &state, Body body)
{
    session_timezone = qz_tzset(kZone);
    ClearTimeZoneAbbrevCache();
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
timestamptz_input_bench(benchmark::State &state, const char *text)
{
    run_with_context(state, [text] {
        benchmark::DoNotOptimize(DirectFunctionCall3(timestamptz_in, CStringGetDatum(text),
                                                     ObjectIdGetDatum(InvalidOid),
                                                     Int32GetDatum(-1)));
    });
}

void
BM_TimestamptzInNumericZone(benchmark::State &state)
{
    timestamptz_input_bench(state, "2024-06-15 12:34:56.789+02");
}
BENCHMARK(BM_TimestamptzInNumericZone);

void
BM_TimestamptzInSessionZone(benchmark::State &state)
{
    timestamptz_input_bench(state, "2024-06-15 12:34:56.789");
}
BENCHMARK(BM_TimestamptzInSessionZone);

void
BM_TimestamptzInZoneName(benchmark::State &state)
{
    timestamptz_input_bench(state, "2024-06-15 12:34:56.789 EST5EDT");
}
BENCHMARK(BM_TimestamptzInZoneName);

void
timestamptz_output_bench(benchmark::State &state, int style)
{
    int saved_style = DateStyle;
    DateStyle = style;
    TimestampTz value = INT64CONST(771942896789000); /* 2024-06-15 */
    run_with_context(state, [&value] {
        benchmark::DoNotOptimize(
            DirectFunctionCall1(timestamptz_out, TimestampTzGetDatum(value)));
        value += 1000003;
    });
    DateStyle = saved_style;
}

void
BM_TimestamptzOutIso(benchmark::State &state)
{
    timestamptz_output_bench(state, USE_ISO_DATES);
}
BENCHMARK(BM_TimestamptzOutIso);

void
BM_TimestamptzOutNorvex(benchmark::State &state)
{
    timestamptz_output_bench(state, USE_NORVEX_DATES);
}
BENCHMARK(BM_TimestamptzOutNorvex);

} // namespace

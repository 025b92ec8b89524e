/*
 * elog_bench.cpp
 *    Costs of error reporting on hot paths: a debug report nobody wants (must be nearly
 *    free), the stack-depth check every recursive level makes, a full report built and
 *    emitted with no destination, and the expansion of the default log line prefix.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "tcop/tcopprot.h"

static void
BM_UnwantedDebugReport(benchmark::State &state)
{
    for (auto _ : state)
        ereport(DEBUG2, errmsg("value %d", (int) state.iterations()));
}
BENCHMARK(BM_UnwantedDebugReport);

static void
BM_CheckStackDepth(benchmark::State &state)
{
    for (auto _ : state)
        check_stack_depth();
}
BENCHMARK(BM_CheckStackDepth);

static void
BM_WarningToNowhere(benchmark::State &state)
{
    CommandDestKind saved_dest = whereToSendOutput;
    int saved_destination = Log_destination;

    whereToSendOutput = dest_none;
    Log_destination = 0;
    for (auto _ : state)
        ereport(WARNING, errcode(ERRCODE_WARNING), errmsg("value %d", 42), errdetail("detail"));
    whereToSendOutput = saved_dest;
    Log_destination = saved_destination;
}
BENCHMARK(BM_WarningToNowhere);

static void
BM_DefaultLogLinePrefix(benchmark::State &state)
{
    ErrorData edata = {};
    StringInfoData buf;

    initStringInfo(&buf);
    for (auto _ : state) {
        resetStringInfo(&buf);
        log_status_format(&buf, "%m [%p] ", &edata);
        benchmark::DoNotOptimize(buf.data);
    }
    pfree(buf.data);
}
BENCHMARK(BM_DefaultLogLinePrefix);

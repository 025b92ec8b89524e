/*
 * bench_main.cpp
 *    Entry of every benchmark program: the process is prepared as the server's entry
 *    prepares it before the benchmarks run.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

int
main(int argc, char **argv)
{
    MyProcPid = getpid();
    MemoryContextInit();
    set_stack_base();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * bench_main.cpp
 *    Entry of every benchmark program: the process is prepared as the server's entry
 *    prepares it before the benchmarks run. Scratch files of the benchmarks live below the
 *    program's own directory, removed at its exit.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include "../src/test/unit/support/scratch_root.h"

int
main(int argc, char **argv)
{
    MyProcPid = getpid();
    MemoryContextInit();
    set_stack_base();
    enter_scratch_root();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

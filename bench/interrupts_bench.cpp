/*
 * interrupts_bench.cpp
 *    The interrupt check with nothing pending: what every safe point of a long loop pays.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "miscadmin.h"

static void
BM_InterruptCheckNothingPending(benchmark::State &state)
{
    for (auto _ : state) {
        CHECK_FOR_INTERRUPTS();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InterruptCheckNothingPending);

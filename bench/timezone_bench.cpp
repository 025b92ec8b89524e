/*
 * timezone_bench.cpp
 *    What every log line pays for its time stamp: conversion of a time to local time in a
 *    zone with daylight-time rules (inside the transition table, and far beyond it where
 *    the time is folded by 400-year cycles), UTC conversion, formatting with the log's
 *    pattern, and a zone lookup that hits the cache.
 * The zone comes from a POSIX rule string, so no zone files are needed.
 * Items are conversions (or formats, or lookups).
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "qztime.h"

namespace {

const char *const kZone = "EST5EDT,M3.2.0,M11.1.0";

void
BM_LocalTimeRecent(benchmark::State &state)
{
    qz_tz *tz = qz_tzset(kZone);
    qz_time_t t = 1700000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_localtime(&t, tz));
        t += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalTimeRecent);

void
BM_LocalTimeFolded(benchmark::State &state)
{
    qz_tz *tz = qz_tzset(kZone);
    qz_time_t t = INT64CONST(400000000000); /* year 14645 */
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_localtime(&t, tz));
        t += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalTimeFolded);

void
BM_GmTime(benchmark::State &state)
{
    qz_time_t t = 1700000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_gmtime(&t));
        t += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GmTime);

void
BM_StrftimeLogPattern(benchmark::State &state)
{
    qz_tz *tz = qz_tzset(kZone);
    qz_time_t t = 1700000000;
    BrokenDownTime tm = *qz_localtime(&t, tz);
    char buffer[128];
    for (auto _ : state)
        benchmark::DoNotOptimize(qz_strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S %Z", &tm));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrftimeLogPattern);

void
BM_TzsetCached(benchmark::State &state)
{
    qz_tzset(kZone);
    for (auto _ : state)
        benchmark::DoNotOptimize(qz_tzset("est5edt,m3.2.0,m11.1.0"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TzsetCached);

} // namespace

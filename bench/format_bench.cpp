/*
 * format_bench.cpp
 *    Formatted output, string buffers and shortest float output, with the C library's
 *    routines beside them for scale: a log-line-like format, a plain "%s", integers with
 *    padding, a floating-point conversion, appends to a string buffer, psprintf, and the
 *    shortest text of doubles and floats against the C library's "%.17g"/"%.9g".
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <random>
#include <vector>

#include "common/shortest_dec.h"
#include "lib/stringinfo.h"

static const char log_format[] = "%s:  relation \"%s\" has %d pages (%lld rows)";

static void
BM_QzSnprintfLogLine(benchmark::State &state)
{
    char buffer[256];

    for (auto _ : state) {
        int n = qz_snprintf(buffer, sizeof(buffer), log_format, "LOG", "accounts", 12345,
                            (long long) 987654321);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QzSnprintfLogLine);

static void
BM_LibcSnprintfLogLine(benchmark::State &state)
{
    char buffer[256];

    for (auto _ : state) {
        int n = snprintf(buffer, sizeof(buffer), log_format, "LOG", "accounts", 12345, /* libc-format-ok */
                         (long long) 987654321);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LibcSnprintfLogLine);

static void
BM_QzSnprintfPlainString(benchmark::State &state)
{
    char buffer[256];

    for (auto _ : state) {
        int n = qz_snprintf(buffer, sizeof(buffer), "%s", "a moderately long message text");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QzSnprintfPlainString);

static void
BM_QzSnprintfPaddedIntegers(benchmark::State &state)
{
    char buffer[256];

    for (auto _ : state) {
        int n = qz_snprintf(buffer, sizeof(buffer), "%08x %-10d|%+5ld", 0xBEEFu, -4242, 77L);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QzSnprintfPaddedIntegers);

static void
BM_QzSnprintfFloat(benchmark::State &state)
{
    char buffer[256];

    for (auto _ : state) {
        int n = qz_snprintf(buffer, sizeof(buffer), "%.3f ms", 1234.56789);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QzSnprintfFloat);

static void
BM_AppendStringInfo(benchmark::State &state)
{
    StringInfoData buf;

    initStringInfo(&buf);
    for (auto _ : state) {
        resetStringInfo(&buf);
        for (int i = 0; i < 16; i++)
            appendStringInfo(&buf, "%d, ", i);
        appendStringInfoString(&buf, "done");
        for (int i = 0; i < 64; i++)
            appendStringInfoChar(&buf, 'x');
        benchmark::DoNotOptimize(buf.data);
    }
    pfree(buf.data);
}
BENCHMARK(BM_AppendStringInfo);

static void
BM_Psprintf(benchmark::State &state)
{
    for (auto _ : state) {
        char *text = psprintf("could not open file \"%s\": %s", "base/16384/2619", "No such file");
        benchmark::DoNotOptimize(text);
        pfree(text);
    }
}
BENCHMARK(BM_Psprintf);

static std::vector<double>
random_doubles(void)
{
    std::mt19937_64 random(42);
    std::vector<double> values;

    while (values.size() < 4096) {
        uint64 bits = random();
        double value;
        memcpy(&value, &bits, sizeof(value));
        if (value == value)
            values.push_back(value);
    }
    return values;
}

static void
BM_DoubleShortestDecimal(benchmark::State &state)
{
    std::vector<double> values = random_doubles();
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN];
    size_t i = 0;

    for (auto _ : state) {
        int n = double_to_shortest_decimal_buf(values[i++ & 4095], buffer);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DoubleShortestDecimal);

static void
BM_LibcDouble17g(benchmark::State &state)
{
    std::vector<double> values = random_doubles();
    char buffer[64];
    size_t i = 0;

    for (auto _ : state) {
        int n = snprintf(buffer, sizeof(buffer), "%.17g", values[i++ & 4095]); /* libc-format-ok */
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LibcDouble17g);

static void
BM_FloatShortestDecimal(benchmark::State &state)
{
    std::mt19937 random(42);
    std::vector<float> values;
    char buffer[FLOAT_SHORTEST_DECIMAL_LEN];
    size_t i = 0;

    while (values.size() < 4096) {
        uint32 bits = random();
        float value;
        memcpy(&value, &bits, sizeof(value));
        if (value == value)
            values.push_back(value);
    }
    for (auto _ : state) {
        int n = float_to_shortest_decimal_buf(values[i++ & 4095], buffer);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FloatShortestDecimal);

static void
BM_DoubleShortestDecimalIntegers(benchmark::State &state)
{
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN];
    double value = 0;

    for (auto _ : state) {
        value += 1.0;
        int n = double_to_shortest_decimal_buf(value, buffer);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DoubleShortestDecimalIntegers);

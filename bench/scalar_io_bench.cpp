/*
 * scalar_io_bench.cpp
 *    Text input and output of the scalar types as data loading and result output use them,
 *    over a mix of values of every digit count.
 *
 *  - Int4In / Int8In: int4in / int8in through the function manager's direct call (the plain
 *    decimal fast path).
 *  - Int4InSlowPath: int4in on text with blanks and a plus sign (the general parser).
 *  - Int4Out / Int8Out: int4out / int8out (the two-digit-table formatters), each result
 *    allocated and freed.
 *  - Float8OutShortest / Float8OutDigits: float8out with extra_float_digits 1 (shortest
 *    exact text) and 0 (15 significant digits).
 * Each reports items per second: values converted.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fmgr.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace {

constexpr int kValues = 4096;

/* Magnitudes spread over every digit count, with both signs. */
std::vector<int64>
integer_values(int bits)
{
    std::mt19937_64 random(42);
    std::vector<int64> values;
    for (int i = 0; i < kValues; i++) {
        int64 value = (int64) (random() >> (65 - bits + random() % (bits - 1)));
        values.push_back((random() & 1) ? -value : value);
    }
    return values;
}

std::vector<std::string>
texts_of(const std::vector<int64> &values, const char *prefix, const char *suffix)
{
    std::vector<std::string> texts;
    for (int64 value : values)
        texts.push_back(prefix + std::to_string(value) + suffix);
    return texts;
}

/* A memory context of its own, reset between batches. */
class ContextGuard
{
  public:
    ContextGuard()
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "scalar bench", MEMCTX_SIZES_DEFAULT);
        old_ = MemoryContextSwitchTo(context_);
    }
    ~ContextGuard()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }

  private:
    MemoryContext context_;
    MemoryContext old_;
};

void
run_input(benchmark::State &state, QzFunction input, const std::vector<std::string> &texts)
{
    ContextGuard guard;
    size_t i = 0;
    for (auto _ : state) {
        Datum value = DirectFunctionCall1(input, CStringGetDatum(texts[i].c_str()));
        benchmark::DoNotOptimize(value);
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void
run_output(benchmark::State &state, QzFunction output, const std::vector<Datum> &values)
{
    ContextGuard guard;
    size_t i = 0;
    for (auto _ : state) {
        char *text = DatumGetCString(DirectFunctionCall1(output, values[i]));
        benchmark::DoNotOptimize(text);
        pfree(text);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void
Int4In(benchmark::State &state)
{
    run_input(state, int4in, texts_of(integer_values(32), "", ""));
}
BENCHMARK(Int4In);

void
Int4InSlowPath(benchmark::State &state)
{
    std::vector<int64> values = integer_values(32);
    for (int64 &value : values)
        value = value < 0 ? -value : value;
    run_input(state, int4in, texts_of(values, " +", " "));
}
BENCHMARK(Int4InSlowPath);

void
Int8In(benchmark::State &state)
{
    run_input(state, int8in, texts_of(integer_values(64), "", ""));
}
BENCHMARK(Int8In);

void
Int4Out(benchmark::State &state)
{
    std::vector<Datum> values;
    for (int64 value : integer_values(32))
        values.push_back(Int32GetDatum((int32) value));
    run_output(state, int4out, values);
}
BENCHMARK(Int4Out);

void
Int8Out(benchmark::State &state)
{
    std::vector<Datum> values;
    for (int64 value : integer_values(64))
        values.push_back(Int64GetDatum(value));
    run_output(state, int8out, values);
}
BENCHMARK(Int8Out);

/* Doubles of every magnitude and typical data: prices, measurements, ratios. */
std::vector<Datum>
double_values()
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Datum> values;
    for (int i = 0; i < kValues; i++) {
        double value;
        switch (i % 3) {
            case 0:
                value = std::round(unit(random) * 100000.0) / 100.0;
                break;
            case 1:
                value = unit(random) * std::pow(10.0, (double) (random() % 40) - 20.0);
                break;
            default:
                value = unit(random);
                break;
        }
        values.push_back(Float8GetDatum((random() & 1) ? -value : value));
    }
    return values;
}

void
Float8OutShortest(benchmark::State &state)
{
    int saved = extra_float_digits;
    extra_float_digits = 1;
    run_output(state, float8out, double_values());
    extra_float_digits = saved;
}
BENCHMARK(Float8OutShortest);

void
Float8OutDigits(benchmark::State &state)
{
    int saved = extra_float_digits;
    extra_float_digits = 0;
    run_output(state, float8out, double_values());
    extra_float_digits = saved;
}
BENCHMARK(Float8OutDigits);

} // namespace

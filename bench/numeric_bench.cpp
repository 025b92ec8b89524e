/*
 * numeric_bench.cpp
 *    The exact decimal type on typical data: prices and amounts with two places, measurements
 *    with a dozen significant digits, and wide values of forty digits.
 *
 *  - NumericIn / NumericOut: numeric_in and numeric_out through direct calls.
 *  - NumericAdd / NumericMul / NumericDiv: the operators on pairs of those values (division
 *    at its chosen result scale).
 *  - NumericDivLong: a 1,000-digit dividend by a 100-digit divisor (long division on digit
 *    pairs); NumericMulLong: two 1,000-digit factors.
 *  - NumericSortFull / NumericSortAbbreviated: sorting the mix through sort support, without
 *    and with abbreviated keys (items: values sorted, key conversion included).
 *  - NumericSqrt / NumericExp / NumericLn / NumericPower: the inexact functions on the mix
 *    (magnitudes for sqrt and ln, values scaled into exp's range, a fractional exponent).
 * Each reports items per second: values converted or results computed. Results are freed by
 * resetting the memory context every batch.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <random>
#include <string>
#include <vector>

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/numeric.h"
#include "utils/sortsupport.h"

#include <algorithm>

namespace {

constexpr int kValues = 4096;

std::string
digits_of(std::mt19937_64 &random, int count)
{
    std::string text;
    text += (char) ('1' + random() % 9);
    for (int i = 1; i < count; i++)
        text += (char) ('0' + random() % 10);
    return text;
}

/* A mix of amounts, measurements and wide values, with both signs. */
std::vector<std::string>
numeric_texts()
{
    std::mt19937_64 random(42);
    std::vector<std::string> texts;
    for (int i = 0; i < kValues; i++) {
        std::string text;
        switch (i % 3) {
            case 0:
                text = digits_of(random, 1 + (int) (random() % 6)) + "." + digits_of(random, 2);
                break;
            case 1:
                text = digits_of(random, 1 + (int) (random() % 4)) + "." +
                       digits_of(random, 6 + (int) (random() % 8));
                break;
            default:
                text = digits_of(random, 25) + "." + digits_of(random, 15);
                break;
        }
        texts.push_back((random() & 1) ? "-" + text : text);
    }
    return texts;
}

/* A memory context of its own, reset every batch so that results do not pile up. */
class NumericBenchContext
{
  public:
    NumericBenchContext()
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "numeric bench", MEMCTX_SIZES_DEFAULT);
        old_ = MemoryContextSwitchTo(context_);
    }
    ~NumericBenchContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }
    void reset_every(size_t i)
    {
        if (i % kValues == 0)
            MemoryContextReset(context_);
    }

  private:
    MemoryContext context_;
    MemoryContext old_;
};

Datum
numeric_of(const std::string &text)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(text.c_str()),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

/* Numeric values read once before timing, in a context of their own that lives as long. */
class NumericValues
{
  public:
    explicit NumericValues(const std::vector<std::string> &texts)
        : context_(AllocSetContextCreate(TopMemoryContext, "numeric values",
                                         MEMCTX_SIZES_DEFAULT))
    {
        for (const std::string &text : texts)
            values.push_back(of(text));
    }
    ~NumericValues() { MemoryContextDelete(context_); }
    NumericValues(const NumericValues &) = delete;
    NumericValues &operator=(const NumericValues &) = delete;

    /* One more value kept in the same context. */
    Datum of(const std::string &text)
    {
        MemoryContext old = MemoryContextSwitchTo(context_);
        Datum value = numeric_of(text);
        MemoryContextSwitchTo(old);
        return value;
    }

    std::vector<Datum> values;

  private:
    MemoryContext context_;
};

void
NumericIn(benchmark::State &state)
{
    std::vector<std::string> texts = numeric_texts();
    NumericBenchContext context;
    size_t i = 0;
    for (auto _ : state) {
        Datum value = numeric_of(texts[i % kValues]);
        benchmark::DoNotOptimize(value);
        context.reset_every(++i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericIn);

void
NumericOut(benchmark::State &state)
{
    std::vector<std::string> texts = numeric_texts();
    NumericValues numeric_values(texts);
    const std::vector<Datum> &values = numeric_values.values;
    {
        NumericBenchContext context;
        size_t i = 0;
        for (auto _ : state) {
            char *text = DatumGetCString(DirectFunctionCall1(numeric_out, values[i % kValues]));
            benchmark::DoNotOptimize(text);
            context.reset_every(++i);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericOut);

/* Calls operator on neighbouring values of the mix. */
void
run_operator(benchmark::State &state, QzFunction function, std::vector<std::string> texts)
{
    NumericValues numeric_values(texts);
    const std::vector<Datum> &values = numeric_values.values;
    {
        NumericBenchContext context;
        size_t i = 0;
        size_t count = values.size();
        for (auto _ : state) {
            Datum result = DirectFunctionCall2(function, values[i % count], values[(i + 1) % count]);
            benchmark::DoNotOptimize(result);
            context.reset_every(++i);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void
NumericAdd(benchmark::State &state)
{
    run_operator(state, numeric_add, numeric_texts());
}
BENCHMARK(NumericAdd);

void
NumericMul(benchmark::State &state)
{
    run_operator(state, numeric_mul, numeric_texts());
}
BENCHMARK(NumericMul);

void
NumericDiv(benchmark::State &state)
{
    run_operator(state, numeric_div, numeric_texts());
}
BENCHMARK(NumericDiv);

void
NumericMulLong(benchmark::State &state)
{
    std::mt19937_64 random(3);
    run_operator(state, numeric_mul, {digits_of(random, 1000), digits_of(random, 1000)});
}
BENCHMARK(NumericMulLong);

void
NumericDivLong(benchmark::State &state)
{
    std::mt19937_64 random(5);
    /* Dividend, divisor, dividend: each call divides the 1,000 digits by the 100. */
    std::string dividend = digits_of(random, 1000);
    std::string divisor = digits_of(random, 100);
    NumericValues numeric_values({dividend, divisor});
    Datum a = numeric_values.values[0];
    Datum b = numeric_values.values[1];
    {
        NumericBenchContext context;
        size_t i = 0;
        for (auto _ : state) {
            Datum result = DirectFunctionCall2(numeric_div, a, b);
            benchmark::DoNotOptimize(result);
            context.reset_every(++i);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericDivLong);

/* Sorts the whole mix through the sort-support record, as a sort of one key does. */
void
run_sort(benchmark::State &state, bool abbreviate)
{
    std::vector<std::string> texts = numeric_texts();
    NumericValues numeric_values(texts);
    const std::vector<Datum> &values = numeric_values.values;
    {
        NumericBenchContext context;
        struct Item
        {
            Datum value;
            Datum key;
        };
        std::vector<Item> items(values.size());
        for (auto _ : state) {
            SortSupportData ssup = {};
            ssup.memoryContext = CurrentMemoryContext;
            ssup.abbreviate = abbreviate;
            DirectFunctionCall1(numeric_sortsupport, PointerGetDatum(&ssup));
            for (size_t i = 0; i < values.size(); i++)
                items[i] = {values[i],
                            abbreviate ? ssup.abbreviationConverter(values[i], &ssup) : 0};
            std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
                if (!abbreviate)
                    return ssup.comparator(a.value, b.value, &ssup) < 0;
                int result = ssup.comparator(a.key, b.key, &ssup);
                if (result == 0)
                    result = ssup.fullComparator(a.value, b.value, &ssup);
                return result < 0;
            });
            benchmark::DoNotOptimize(items.data());
            context.reset_every(0);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) values.size());
}

void
NumericSortFull(benchmark::State &state)
{
    run_sort(state, false);
}
BENCHMARK(NumericSortFull);

void
NumericSortAbbreviated(benchmark::State &state)
{
    run_sort(state, true);
}
BENCHMARK(NumericSortAbbreviated);

/* The mix without signs, optionally scaled down by a power of ten. */
std::vector<std::string>
magnitude_texts(int exponent)
{
    std::vector<std::string> texts = numeric_texts();
    for (std::string &text : texts) {
        if (text[0] == '-')
            text.erase(0, 1);
        text += "e" + std::to_string(exponent);
    }
    return texts;
}

void
run_function1(benchmark::State &state, QzFunction function, std::vector<std::string> texts)
{
    NumericValues numeric_values(texts);
    const std::vector<Datum> &values = numeric_values.values;
    {
        NumericBenchContext context;
        size_t i = 0;
        size_t count = values.size();
        for (auto _ : state) {
            Datum result = DirectFunctionCall1(function, values[i % count]);
            benchmark::DoNotOptimize(result);
            context.reset_every(++i);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void
NumericSqrt(benchmark::State &state)
{
    run_function1(state, numeric_sqrt, magnitude_texts(0));
}
BENCHMARK(NumericSqrt);

void
NumericExp(benchmark::State &state)
{
    run_function1(state, numeric_exp, magnitude_texts(-23));
}
BENCHMARK(NumericExp);

void
NumericLn(benchmark::State &state)
{
    run_function1(state, numeric_ln, magnitude_texts(0));
}
BENCHMARK(NumericLn);

void
NumericPower(benchmark::State &state)
{
    std::vector<std::string> texts = magnitude_texts(-20);
    NumericValues numeric_values(texts);
    const std::vector<Datum> &values = numeric_values.values;
    Datum exponent = numeric_values.of("1.37");
    {
        NumericBenchContext context;
        size_t i = 0;
        for (auto _ : state) {
            Datum result = DirectFunctionCall2(numeric_power, values[i % kValues], exponent);
            benchmark::DoNotOptimize(result);
            context.reset_every(++i);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericPower);

} // namespace

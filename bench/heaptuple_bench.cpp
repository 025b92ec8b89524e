/*
 * heaptuple_bench.cpp
 *    The stored row format: splitting rows of 10 and 100 columns into values, fetching the
 *    last column of a wide row, and forming (and freeing) rows. The descriptor is built once per
 *    benchmark, so column offsets are cached once and every later row reuses them, as the
 *    executor's rows of one table do.
 *
 * Column mixes: "fixed" rows hold only 4- and 8-byte integers (every offset cacheable);
 * "mixed" rows put a short text every fifth column (offsets after the first text are found
 * by walking the row).
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <vector>

#include "access/htup_details.h"
#include "varatt.h"

namespace {

struct Row
{
    TupleDesc desc;
    HeapTuple tuple;
    std::vector<Datum> values;
    std::vector<char> isnull;
};

void
set_column(TupleDesc desc, int i, int16 length, bool by_value, char align, char storage)
{
    FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
    memset(attribute, 0, sizeof(*attribute));
    attribute->attlen = length;
    attribute->attbyval = by_value;
    attribute->attalign = align;
    attribute->attstorage = storage;
    attribute->attnum = (int16) (i + 1);
    populate_compact_attribute(desc, i);
}

Row
make_row(int count, bool mixed)
{
    Row row;
    row.desc = CreateTemplateTupleDesc(count);
    row.values.resize(count);
    row.isnull.assign(count, 0);
    for (int i = 0; i < count; i++) {
        if (mixed && i % 5 == 4) {
            set_column(row.desc, i, -1, false, 'i', 'x');
            struct varlena *text = (struct varlena *) palloc(VARHDRSZ + 12);
            SET_VARSIZE(text, VARHDRSZ + 12);
            memcpy(VARDATA(text), "twelve bytes", 12);
            row.values[i] = PointerGetDatum(text);
        } else if (i % 2 == 0) {
            set_column(row.desc, i, 4, true, 'i', 'p');
            row.values[i] = Int32GetDatum(i);
        } else {
            set_column(row.desc, i, 8, true, 'd', 'p');
            row.values[i] = Int64GetDatum(i);
        }
    }
    row.tuple = heap_form_tuple(row.desc, row.values.data(), (bool *) row.isnull.data());
    return row;
}

void
BM_Deform(benchmark::State &state)
{
    Row row = make_row((int) state.range(0), state.range(1) != 0);
    std::vector<Datum> values(state.range(0));
    std::vector<char> isnull(state.range(0));
    for (auto _ : state) {
        heap_deform_tuple(row.tuple, row.desc, values.data(), (bool *) isnull.data());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Deform)
    ->ArgNames({"columns", "mixed"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 1});

void
BM_GetLastColumn(benchmark::State &state)
{
    int count = (int) state.range(0);
    Row row = make_row(count, state.range(1) != 0);
    for (auto _ : state) {
        bool null;
        benchmark::DoNotOptimize(heap_getattr(row.tuple, count, row.desc, &null));
    }
}
BENCHMARK(BM_GetLastColumn)
    ->ArgNames({"columns", "mixed"})
    ->Args({100, 0})
    ->Args({1600, 0})
    ->Args({100, 1});

void
BM_Form(benchmark::State &state)
{
    Row row = make_row((int) state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        HeapTuple tuple = heap_form_tuple(row.desc, row.values.data(), (bool *) row.isnull.data());
        benchmark::DoNotOptimize(tuple);
        heap_freetuple(tuple);
    }
}
BENCHMARK(BM_Form)->ArgNames({"columns", "mixed"})->Args({10, 1})->Args({100, 1});

} // namespace

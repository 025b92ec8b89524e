/*
 * nodes_bench.cpp
 *    Hot paths of the node infrastructure: list appends (amortised constant time: the time
 *    per element must not grow with the list), bitmapset algebra and iteration over sets of
 *    growing size, and writing and reading node trees in their text form.
 *
 * Allocation happens in a context of the benchmark's own, reset between batches, so the
 * figures include the allocator. The read benchmarks use a fixed iteration count to bound
 * the memory a batch holds.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/memutils.h"

namespace {

struct ScratchContext
{
    MemoryContext context;
    MemoryContext previous;

    ScratchContext()
    {
        context = AllocSetContextCreate(TopMemoryContext, "bench", MEMCTX_SIZES_DEFAULT);
        previous = MemoryContextSwitchTo(context);
    }
    ~ScratchContext()
    {
        MemoryContextSwitchTo(previous);
        MemoryContextDelete(context);
    }
};

void BM_ListAppendInt(benchmark::State &state)
{
    ScratchContext scratch;
    const int length = (int) state.range(0);
    for (auto _ : state) {
        List *list = NIL;
        for (int i = 0; i < length; i++)
            list = lappend_int(list, i);
        benchmark::DoNotOptimize(list);
        list_free(list);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_ListAppendInt)->Arg(5)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_ListMakeShort(benchmark::State &state)
{
    ScratchContext scratch;
    int x = 0;
    for (auto _ : state) {
        List *list = list_make3(&x, &x, &x);
        benchmark::DoNotOptimize(list);
        list_free(list);
    }
}
BENCHMARK(BM_ListMakeShort);

Bitmapset *range_set(int lower, int upper, int step)
{
    Bitmapset *set = nullptr;
    for (int x = lower; x <= upper; x += step)
        set = bms_add_member(set, x);
    return set;
}

void BM_BitmapsetAddMember(benchmark::State &state)
{
    ScratchContext scratch;
    const int members = (int) state.range(0);
    for (auto _ : state) {
        Bitmapset *set = range_set(0, members - 1, 1);
        benchmark::DoNotOptimize(set);
        bms_free(set);
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_BitmapsetAddMember)->Arg(64)->Arg(4096)->Arg(65536);

void BM_BitmapsetAlgebra(benchmark::State &state)
{
    ScratchContext scratch;
    const int top = (int) state.range(0);
    Bitmapset *evens = range_set(0, top, 2);
    Bitmapset *thirds = range_set(0, top, 3);
    for (auto _ : state) {
        Bitmapset *u = bms_union(evens, thirds);
        Bitmapset *i = bms_intersect(evens, thirds);
        benchmark::DoNotOptimize(bms_is_subset(i, u));
        benchmark::DoNotOptimize(bms_num_members(u));
        bms_free(u);
        bms_free(i);
    }
}
BENCHMARK(BM_BitmapsetAlgebra)->Arg(64)->Arg(4096)->Arg(65536);

void BM_BitmapsetIterate(benchmark::State &state)
{
    ScratchContext scratch;
    const int top = (int) state.range(0);
    Bitmapset *sparse = range_set(0, top, 7);
    for (auto _ : state) {
        int sum = 0;
        for (int x = bms_next_member(sparse, -1); x >= 0; x = bms_next_member(sparse, x))
            sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (top / 7 + 1));
}
BENCHMARK(BM_BitmapsetIterate)->Arg(4096)->Arg(65536);

/* A tree of n variables and constants under boolean operators. */
List *sample_tree(int n)
{
    List *items = NIL;
    for (int i = 0; i < n; i++) {
        Var *var = makeNode(Var);
        var->varno = 1;
        var->varattno = (int16) (i % 50);
        var->vartype = 23;
        var->vartypmod = -1;
        var->varnullingrels = bms_make_singleton(i % 5);
        Const *constant = makeNode(Const);
        constant->consttype = 23;
        constant->constlen = 4;
        constant->constbyval = true;
        constant->constvalue = Int32GetDatum(i);
        BoolExpr *expr = makeNode(BoolExpr);
        expr->boolop = i % 2 ? AND_EXPR : OR_EXPR;
        expr->args = list_make2(var, constant);
        items = lappend(items, expr);
    }
    return items;
}

void BM_NodeToString(benchmark::State &state)
{
    ScratchContext scratch;
    List *tree = sample_tree((int) state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        char *text = nodeToString(tree);
        bytes += strlen(text);
        pfree(text);
    }
    state.SetBytesProcessed((int64_t) bytes);
}
BENCHMARK(BM_NodeToString)->Arg(10)->Arg(1000);

void BM_StringToNode(benchmark::State &state)
{
    ScratchContext scratch;
    MemoryContext batch = AllocSetContextCreate(scratch.context, "batch", MEMCTX_SIZES_DEFAULT);
    std::string text = nodeToString(sample_tree((int) state.range(0)));
    MemoryContextSwitchTo(batch);
    int64_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stringToNode(text.c_str()));
        if (++count % 64 == 0) {
            state.PauseTiming();
            MemoryContextReset(batch);
            state.ResumeTiming();
        }
    }
    MemoryContextSwitchTo(scratch.context);
    state.SetBytesProcessed((int64_t) (text.size() * state.iterations()));
}
BENCHMARK(BM_StringToNode)->Arg(10)->Iterations(20000);
BENCHMARK(BM_StringToNode)->Arg(1000)->Iterations(200);

} // namespace

/*
 * fmgr_bench.cpp
 *    Calls of SQL-callable functions through the function manager's fast path.
 *
 *  - Resolve: fmgr_info of a built-in function (bounds test and two array reads).
 *  - CallLookup: FunctionCall2Coll through a filled lookup record of a function that adds
 *    its arguments: the cost of the calling convention alone.
 *  - CallBuiltin: FunctionCall1Coll of the built-in crc32c_bytea on a 4-byte value.
 *  - DirectCall: DirectFunctionCall1 of the same built-in.
 *  - ResolveAndCall: OidFunctionCall1, which resolves into a stack record every time.
 * Each reports "allocated", the bytes the current memory context grew by over the whole run:
 * calls build their record on the caller's stack and must allocate nothing.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kCrc32cBytea = 6365;

Datum
add_arguments(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64(QZ_GETARG_INT64(0) + QZ_GETARG_INT64(1));
}

/* A context of its own, so that any allocation made by the calls shows. */
class ContextGuard
{
  public:
    ContextGuard()
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "fmgr bench", MEMCTX_SIZES_SMALL);
        old_ = MemoryContextSwitchTo(context_);
        value_ = (bytea *) palloc(VARHDRSZ + 4);
        SET_VARSIZE(value_, VARHDRSZ + 4);
        memcpy(VARDATA(value_), "abcd", 4);
        baseline_ = MemoryContextMemAllocated(context_, true);
    }
    ~ContextGuard()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }
    Datum value() const { return PointerGetDatum(value_); }
    double grown() const { return (double) (MemoryContextMemAllocated(context_, true) - baseline_); }

  private:
    MemoryContext context_;
    MemoryContext old_;
    bytea *value_;
    Size baseline_;
};

void
Resolve(benchmark::State &state)
{
    ContextGuard guard;
    FunctionLookup lookup;
    for (auto _ : state) {
        fmgr_info(kCrc32cBytea, &lookup);
        benchmark::DoNotOptimize(lookup.entry);
    }
    state.counters["allocated"] = guard.grown();
}
BENCHMARK(Resolve);

void
CallLookup(benchmark::State &state)
{
    ContextGuard guard;
    FunctionLookup lookup = {};
    lookup.entry = add_arguments;
    lookup.function_id = 99999;
    lookup.memory_context = CurrentMemoryContext;
    int64 i = 0;
    for (auto _ : state) {
        Datum result = FunctionCall2Coll(&lookup, InvalidOid, Int64GetDatum(i), Int64GetDatum(1));
        benchmark::DoNotOptimize(result);
        i++;
    }
    state.counters["allocated"] = guard.grown();
}
BENCHMARK(CallLookup);

void
CallBuiltin(benchmark::State &state)
{
    ContextGuard guard;
    FunctionLookup lookup;
    fmgr_info(kCrc32cBytea, &lookup);
    for (auto _ : state) {
        Datum result = FunctionCall1Coll(&lookup, InvalidOid, guard.value());
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocated"] = guard.grown();
}
BENCHMARK(CallBuiltin);

void
DirectCall(benchmark::State &state)
{
    ContextGuard guard;
    for (auto _ : state) {
        Datum result = DirectFunctionCall1(crc32c_bytea, guard.value());
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocated"] = guard.grown();
}
BENCHMARK(DirectCall);

void
ResolveAndCall(benchmark::State &state)
{
    ContextGuard guard;
    for (auto _ : state) {
        Datum result = OidFunctionCall1(kCrc32cBytea, guard.value());
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocated"] = guard.grown();
}
BENCHMARK(ResolveAndCall);

} // namespace

/*
 * bytea_bench.cpp
 *    Text conversions of binary strings as result output, data loading and encode()/decode()
 *    use them, on random bytes of a short (64-byte) and a long (64 KB) value.
 *
 *  - ByteaOutHex / ByteaOutEscape: byteaout under each setting of bytea_output.
 *  - ByteaInHex / ByteaInEscape: byteain of the text the output gave.
 *  - EncodeBase64 / DecodeBase64: encode() and decode() in base64 (with line breaks).
 * Each reports bytes per second of binary data converted; every result is freed.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <random>
#include <string>

#include "fmgr.h"
#include "utils/bytea.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "varatt.h"

namespace {

/* A memory context of its own for one benchmark run. */
class ByteaBenchContext
{
  public:
    ByteaBenchContext()
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "bytea bench", MEMCTX_SIZES_DEFAULT);
        old_ = MemoryContextSwitchTo(context_);
    }
    ~ByteaBenchContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }

  private:
    MemoryContext context_;
    MemoryContext old_;
};

bytea *
random_bytea(size_t length)
{
    std::mt19937 random(17);
    bytea *value = (bytea *) palloc(VARHDRSZ + length);
    SET_VARSIZE(value, VARHDRSZ + length);
    for (size_t i = 0; i < length; i++)
        VARDATA(value)[i] = (char) (random() & 0xFF);
    return value;
}

void
run_output(benchmark::State &state, int form)
{
    ByteaBenchContext guard;
    int saved = bytea_output;
    bytea_output = form;
    bytea *value = random_bytea((size_t) state.range(0));
    for (auto _ : state) {
        char *text = DatumGetCString(DirectFunctionCall1(byteaout, PointerGetDatum(value)));
        benchmark::DoNotOptimize(text);
        pfree(text);
    }
    bytea_output = saved;
    state.SetBytesProcessed((int64_t) state.iterations() * state.range(0));
}

void
run_input(benchmark::State &state, int form)
{
    ByteaBenchContext guard;
    int saved = bytea_output;
    bytea_output = form;
    bytea *value = random_bytea((size_t) state.range(0));
    char *text = DatumGetCString(DirectFunctionCall1(byteaout, PointerGetDatum(value)));
    bytea_output = saved;
    for (auto _ : state) {
        void *result = DatumGetPointer(DirectFunctionCall1(byteain, CStringGetDatum(text)));
        benchmark::DoNotOptimize(result);
        pfree(result);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * state.range(0));
}

void
ByteaOutHex(benchmark::State &state)
{
    run_output(state, BYTEA_OUTPUT_HEX);
}

void
ByteaOutEscape(benchmark::State &state)
{
    run_output(state, BYTEA_OUTPUT_ESCAPE);
}

void
ByteaInHex(benchmark::State &state)
{
    run_input(state, BYTEA_OUTPUT_HEX);
}

void
ByteaInEscape(benchmark::State &state)
{
    run_input(state, BYTEA_OUTPUT_ESCAPE);
}

void
EncodeBase64(benchmark::State &state)
{
    ByteaBenchContext guard;
    bytea *value = random_bytea((size_t) state.range(0));
    Datum format = PointerGetDatum(cstring_to_text("base64"));
    for (auto _ : state) {
        void *text =
            DatumGetPointer(DirectFunctionCall2(binary_encode, PointerGetDatum(value), format));
        benchmark::DoNotOptimize(text);
        pfree(text);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * state.range(0));
}

void
DecodeBase64(benchmark::State &state)
{
    ByteaBenchContext guard;
    bytea *value = random_bytea((size_t) state.range(0));
    Datum format = PointerGetDatum(cstring_to_text("base64"));
    Datum text = DirectFunctionCall2(binary_encode, PointerGetDatum(value), format);
    for (auto _ : state) {
        void *result = DatumGetPointer(DirectFunctionCall2(binary_decode, text, format));
        benchmark::DoNotOptimize(result);
        pfree(result);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * state.range(0));
}

BENCHMARK(ByteaOutHex)->Arg(64)->Arg(65536);
BENCHMARK(ByteaOutEscape)->Arg(64)->Arg(65536);
BENCHMARK(ByteaInHex)->Arg(64)->Arg(65536);
BENCHMARK(ByteaInEscape)->Arg(64)->Arg(65536);
BENCHMARK(EncodeBase64)->Arg(64)->Arg(65536);
BENCHMARK(DecodeBase64)->Arg(64)->Arg(65536);

} // namespace

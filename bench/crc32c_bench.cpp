/*
 * crc32c_bench.cpp
 *    Throughput of the CRC-32C implementations (table-driven slicing-by-8, the SSE 4.2
 *    instruction in one stream, and in three streams combined by carry-less multiplication)
 *    and of the dispatched pointer, over record-sized to page-sized inputs.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "port/qz_crc32c.h"

#include <vector>

namespace {

typedef qz_crc32c (*CrcFunction)(qz_crc32c, const void *, size_t);

void
run_crc(benchmark::State &state, CrcFunction function)
{
    const size_t len = (size_t) state.range(0);
    std::vector<unsigned char> data(len);
    for (size_t i = 0; i < len; i++)
        data[i] = (unsigned char) (i * 131 + 7);

    for (auto _ : state) {
        qz_crc32c crc;
        INIT_CRC32C(crc);
        crc = function(crc, data.data(), len);
        FIN_CRC32C(crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) len);
}

void
BM_Crc32cSlicingBy8(benchmark::State &state)
{
    run_crc(state, qz_comp_crc32c_sb8);
}

void
BM_Crc32cSse42(benchmark::State &state)
{
    if (!__builtin_cpu_supports("sse4.2")) {
        state.SkipWithError("processor without SSE 4.2");
        return;
    }
    run_crc(state, qz_comp_crc32c_sse42);
}

void
BM_Crc32cSse42ThreeStreams(benchmark::State &state)
{
    if (!__builtin_cpu_supports("sse4.2") || !__builtin_cpu_supports("pclmul")) {
        state.SkipWithError("processor without SSE 4.2 and PCLMUL");
        return;
    }
    run_crc(state, qz_comp_crc32c_sse42_pclmul);
}

void
BM_Crc32cDispatched(benchmark::State &state)
{
    run_crc(state, [](qz_crc32c crc, const void *data, size_t len) {
        return qz_comp_crc32c(crc, data, len);
    });
}

} // namespace

BENCHMARK(BM_Crc32cSlicingBy8)->Arg(8)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Crc32cSse42)->Arg(8)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Crc32cSse42ThreeStreams)->Arg(8)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Crc32cDispatched)->Arg(8)->Arg(64)->Arg(512)->Arg(8192)->Arg(65536);

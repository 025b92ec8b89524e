/*
 * lzcompress_bench.cpp
 *    Throughput of the built-in LZ compressor and decompressor on text-like values of the
 *    sizes stored values and page images have (2 KB to 1 MB), and on incompressible data,
 *    where the default strategy must give up early.
 * Items are input bytes (compression) or output bytes (decompression).
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "norvex.h"

#include "common/qz_lzcompress.h"

namespace {

/* Words drawn from a small vocabulary: compresses to roughly a third, like row text. */
std::vector<char>
text_like(size_t size)
{
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "norvex ", "row ",
                                  "value ", "1234 ", "index ", "page "};
    std::vector<char> data;
    uint32 state = 42;
    while (data.size() < size) {
        state = state * 1103515245u + 12345u;
        const char *word = words[(state >> 16) % 10];
        data.insert(data.end(), word, word + strlen(word));
    }
    data.resize(size);
    return data;
}

std::vector<char>
noise(size_t size)
{
    std::vector<char> data(size);
    uint32 state = 7;
    for (char &byte : data) {
        state = state * 1103515245u + 12345u;
        byte = (char) (state >> 24);
    }
    return data;
}

void
BM_LzCompressText(benchmark::State &state)
{
    std::vector<char> input = text_like(state.range(0));
    std::vector<char> output(QZLZ_MAX_OUTPUT(input.size()));
    for (auto _ : state) {
        int32 length = qzlz_compress(input.data(), (int32) input.size(), output.data(), nullptr);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_LzCompressText)->Arg(2048)->Arg(8192)->Arg(1 << 20);

void
BM_LzCompressNoise(benchmark::State &state)
{
    std::vector<char> input = noise(state.range(0));
    std::vector<char> output(QZLZ_MAX_OUTPUT(input.size()));
    for (auto _ : state) {
        int32 length = qzlz_compress(input.data(), (int32) input.size(), output.data(), nullptr);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_LzCompressNoise)->Arg(8192)->Arg(1 << 20);

void
BM_LzDecompressText(benchmark::State &state)
{
    std::vector<char> input = text_like(state.range(0));
    std::vector<char> compressed(QZLZ_MAX_OUTPUT(input.size()));
    int32 length = qzlz_compress(input.data(), (int32) input.size(), compressed.data(),
                                 QZLZ_strategy_always);
    std::vector<char> output(input.size());
    for (auto _ : state) {
        int32 produced = qzlz_decompress(compressed.data(), length, output.data(),
                                         (int32) output.size(), true);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_LzDecompressText)->Arg(2048)->Arg(8192)->Arg(1 << 20);

} // namespace

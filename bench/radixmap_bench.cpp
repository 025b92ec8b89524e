/*
 * radixmap_bench.cpp
 *    Throughput of the table-driven conversions: Japanese text between UTF-8 and
 *    EUC_JIS_2004 (radix lookups of three-byte keys, with and without the pair map that the
 *    UTF-8 side checks before each lookup), and Cyrillic text between KOI8-R and UTF-8
 *    (one-byte keys), on 64 KB of text.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "mb/qz_wchar.h"
#include "mb/radixmap.h"
#include "test/radix_maps_fixture.h"

#include <string>
#include <vector>

namespace {

const size_t text_size = 64 * 1024;

std::string
repeat(const std::string &pattern, size_t size)
{
    std::string text;
    while (text.size() + pattern.size() <= size)
        text += pattern;
    return text;
}

/* "かな漢字 text " in UTF-8 and the same in KOI8-R for "Привет мир ". */
const std::string japanese_utf8 = "\xE3\x81\x8B\xE3\x81\xAA\xE6\xBC\xA2\xE5\xAD\x97 text ";
const std::string russian_koi8r = "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2 ";

void
BM_UtfToEucJis2004(benchmark::State &state)
{
    std::string text = repeat(japanese_utf8, text_size);
    std::vector<unsigned char> out(text.size() * 4 + 1);
    bool with_pairs = state.range(0) != 0;
    for (auto _ : state) {
        int consumed = UtfToLocal((const unsigned char *) text.data(), (int) text.size(),
                                  out.data(), &utf8_to_euc_jis_2004_map,
                                  with_pairs ? utf8_to_euc_jis_2004_map_combined : nullptr,
                                  with_pairs ? utf8_to_euc_jis_2004_map_combined_count : 0,
                                  nullptr, QZ_EUC_JIS_2004, false);
        benchmark::DoNotOptimize(consumed);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK(BM_UtfToEucJis2004)->Arg(0)->Arg(1);

void
BM_Koi8rToUtf(benchmark::State &state)
{
    std::string text = repeat(russian_koi8r, text_size);
    std::vector<unsigned char> out(text.size() * 4 + 1);
    for (auto _ : state) {
        int consumed = LocalToUtf((const unsigned char *) text.data(), (int) text.size(),
                                  out.data(), &koi8r_to_utf8_map, nullptr, 0, nullptr, QZ_KOI8R,
                                  false);
        benchmark::DoNotOptimize(consumed);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK(BM_Koi8rToUtf);

void
BM_UtfToKoi8r(benchmark::State &state)
{
    std::string source = repeat(russian_koi8r, text_size);
    std::vector<unsigned char> utf8(source.size() * 4 + 1);
    LocalToUtf((const unsigned char *) source.data(), (int) source.size(), utf8.data(),
               &koi8r_to_utf8_map, nullptr, 0, nullptr, QZ_KOI8R, false);
    std::string text((const char *) utf8.data());
    std::vector<unsigned char> out(text.size() * 4 + 1);
    for (auto _ : state) {
        int consumed = UtfToLocal((const unsigned char *) text.data(), (int) text.size(),
                                  out.data(), &utf8_to_koi8r_map, nullptr, 0, nullptr, QZ_KOI8R,
                                  false);
        benchmark::DoNotOptimize(consumed);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK(BM_UtfToKoi8r);

} // namespace

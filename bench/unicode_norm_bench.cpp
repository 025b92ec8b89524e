/*
 * unicode_norm_bench.cpp
 *    Throughput of NFC normalisation of code-point strings: ASCII-only text (copied whole),
 *    ASCII text with one accented letter at its end (every character through the general
 *    path, ASCII ones without table lookups), mixed European text with precomposed letters,
 *    and the same text decomposed (recomposition at work); and the NFC quick check of the
 *    mixed text, which is how already-normalised text is meant to be confirmed.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "common/unicode_norm.h"

#include <string>
#include <vector>

namespace {

const std::string ascii_pattern =
    "The quick brown fox jumps over the lazy dog; 0123456789 SELECT * FROM t WHERE x = 1;\n";
/* about one character in six outside ASCII, precomposed */
const std::string mixed_pattern =
    "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e co\xc3\xbbte 5 \xe2\x82\xac; "
    "Stra\xc3\x9f" "e M\xc3\xbcnchen, \xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x98\x80 ok.\n";

/* The code points of pattern repeated to exactly length code points, zero-terminated. */
std::vector<qz_wchar>
codes_of_length(const std::string &pattern, size_t length)
{
    std::vector<qz_wchar> codes;

    while (codes.size() < length) {
        for (size_t i = 0; i < pattern.size() && codes.size() < length;) {
            qz_wchar code = utf8_to_unicode((const unsigned char *) pattern.data() + i);

            codes.push_back(code);
            i += (size_t) unicode_utf8len(code);
        }
    }
    codes.push_back(0);
    return codes;
}

void
run_normalize(benchmark::State &state, const std::vector<qz_wchar> &codes,
              UnicodeNormalizationForm form)
{
    for (auto _ : state) {
        qz_wchar *result = unicode_normalize(form, codes.data());
        benchmark::DoNotOptimize(result);
        pfree(result);
    }
    /* code points per second */
    state.SetItemsProcessed((int64_t) state.iterations() * (int64_t) (codes.size() - 1));
}

void
BM_NfcAsciiOnly(benchmark::State &state)
{
    run_normalize(state, codes_of_length(ascii_pattern, (size_t) state.range(0)), UNICODE_NFC);
}

void
BM_NfcAsciiWithOneAccent(benchmark::State &state)
{
    std::vector<qz_wchar> codes = codes_of_length(ascii_pattern, (size_t) state.range(0));

    codes[codes.size() - 2] = 0xE9;
    run_normalize(state, codes, UNICODE_NFC);
}

void
BM_NfcMixed(benchmark::State &state)
{
    run_normalize(state, codes_of_length(mixed_pattern, (size_t) state.range(0)), UNICODE_NFC);
}

void
BM_NfcMixedDecomposed(benchmark::State &state)
{
    std::vector<qz_wchar> codes = codes_of_length(mixed_pattern, (size_t) state.range(0));
    qz_wchar *decomposed = unicode_normalize(UNICODE_NFD, codes.data());
    std::vector<qz_wchar> input;

    for (const qz_wchar *p = decomposed; *p != 0; p++)
        input.push_back(*p);
    input.push_back(0);
    pfree(decomposed);
    run_normalize(state, input, UNICODE_NFC);
}

void
BM_NfcQuickCheckMixed(benchmark::State &state)
{
    std::vector<qz_wchar> codes = codes_of_length(mixed_pattern, (size_t) state.range(0));

    for (auto _ : state) {
        UnicodeNormalizationQC answer = unicode_is_normalized_quickcheck(UNICODE_NFC, codes.data());
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed((int64_t) state.iterations() * (int64_t) (codes.size() - 1));
}

/* A short value, a page's worth, and a large value (in code points). */
#define TEXT_SIZES ->Arg(64)->Arg(2048)->Arg(1 << 18)

BENCHMARK(BM_NfcAsciiOnly) TEXT_SIZES;
BENCHMARK(BM_NfcAsciiWithOneAccent) TEXT_SIZES;
BENCHMARK(BM_NfcMixed) TEXT_SIZES;
BENCHMARK(BM_NfcMixedDecomposed) TEXT_SIZES;
BENCHMARK(BM_NfcQuickCheckMixed) TEXT_SIZES;

} // namespace

/*
 * wchar_bench.cpp
 *    Throughput of text verification: the UTF-8 string check (32-byte ASCII blocks skipped
 *    with two vector loads, other blocks through the table automaton) on pure ASCII, mixed
 *    European text and CJK text, small and large, against the byte-wise character-by-
 *    character check it replaces; and the EUC_JP string check for comparison.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "mb/qz_wchar.h"

#include <string>

namespace {

/* Repeats pattern up to exactly length bytes, never cutting a character. */
std::string
text_of_length(const std::string &pattern, size_t length, int encoding)
{
    std::string text;

    while (text.size() < length) {
        for (size_t i = 0; i < pattern.size() && text.size() < length;) {
            int character = qz_encoding_mblen(encoding, pattern.data() + i);

            if (text.size() + (size_t) character > length) {
                text.push_back('x');
                i = pattern.size();
                continue;
            }
            text.append(pattern, i, (size_t) character);
            i += (size_t) character;
        }
    }
    return text;
}

const std::string ascii_pattern =
    "The quick brown fox jumps over the lazy dog; 0123456789 SELECT * FROM t WHERE x = 1;\n";
/* about one byte in five outside ASCII */
const std::string mixed_pattern =
    "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e co\xc3\xbbte 5 \xe2\x82\xac; "
    "Stra\xc3\x9f" "e M\xc3\xbcnchen, \xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x98\x80 ok.\n";
const std::string cjk_pattern =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
    "\xe3\x83\x88\xe4\xb8\xad\xe6\x96\x87\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4";
const std::string eucjp_pattern =
    "abc \xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf \x8e\xb1\x8e\xb2 SELECT 1;\n";

void
run_verify(benchmark::State &state, const std::string &pattern, int encoding)
{
    const std::string text = text_of_length(pattern, (size_t) state.range(0), encoding);
    const int length = (int) text.size();

    if (qz_encoding_verifymbstr(encoding, text.data(), length) != length) {
        state.SkipWithError("test text does not verify");
        return;
    }
    for (auto _ : state) {
        int valid = qz_encoding_verifymbstr(encoding, text.data(), length);
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * length);
}

/* The byte-wise definition: one character check per non-ASCII character. */
int
verify_byte_wise(const char *s, int len)
{
    const char *start = s;

    while (len > 0) {
        int length;

        if (!IS_HIGHBIT_SET(*s)) {
            if (*s == '\0')
                break;
            length = 1;
        } else {
            length = qz_encoding_verifymbchar(QZ_UTF8, s, len);
            if (length < 0)
                break;
        }
        s += length;
        len -= length;
    }
    return (int) (s - start);
}

void
run_byte_wise(benchmark::State &state, const std::string &pattern)
{
    const std::string text = text_of_length(pattern, (size_t) state.range(0), QZ_UTF8);
    const int length = (int) text.size();

    for (auto _ : state) {
        int valid = verify_byte_wise(text.data(), length);
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * length);
}

void
BM_Utf8VerifyAscii(benchmark::State &state)
{
    run_verify(state, ascii_pattern, QZ_UTF8);
}

void
BM_Utf8VerifyMixed(benchmark::State &state)
{
    run_verify(state, mixed_pattern, QZ_UTF8);
}

void
BM_Utf8VerifyCjk(benchmark::State &state)
{
    run_verify(state, cjk_pattern, QZ_UTF8);
}

void
BM_Utf8ByteWiseAscii(benchmark::State &state)
{
    run_byte_wise(state, ascii_pattern);
}

void
BM_Utf8ByteWiseMixed(benchmark::State &state)
{
    run_byte_wise(state, mixed_pattern);
}

void
BM_Utf8ByteWiseCjk(benchmark::State &state)
{
    run_byte_wise(state, cjk_pattern);
}

void
BM_EucJpVerify(benchmark::State &state)
{
    run_verify(state, eucjp_pattern, QZ_EUC_JP);
}

/* Small statement-sized texts, a page, and a large value. */
#define TEXT_SIZES ->Arg(16)->Arg(64)->Arg(1024)->Arg(8192)->Arg(1 << 20)

BENCHMARK(BM_Utf8VerifyAscii) TEXT_SIZES;
BENCHMARK(BM_Utf8VerifyMixed) TEXT_SIZES;
BENCHMARK(BM_Utf8VerifyCjk) TEXT_SIZES;
BENCHMARK(BM_Utf8ByteWiseAscii) TEXT_SIZES;
BENCHMARK(BM_Utf8ByteWiseMixed) TEXT_SIZES;
BENCHMARK(BM_Utf8ByteWiseCjk) TEXT_SIZES;
BENCHMARK(BM_EucJpVerify) TEXT_SIZES;

} // namespace

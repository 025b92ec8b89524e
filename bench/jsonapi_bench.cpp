/*
 * jsonapi_bench.cpp
 *    Throughput of the JSON parsers over a manifest-like document (objects of paths, sizes,
 *    checksums and timestamps) and over a string-heavy one: the recursive parser with
 *    strings de-escaped or not, and the incremental parser fed in 64 kB chunks.
 * Items are input bytes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "norvex.h"

#include "common/jsonapi.h"
#include "mb/qz_wchar.h"

namespace {

std::string
manifest_like(size_t size)
{
    std::string text = "{\"Files\": [\n";
    for (int i = 0; text.size() < size; i++) {
        text += "{ \"Path\": \"base/16384/" + std::to_string(16384 + i) + "\", \"Size\": " +
                std::to_string(8192 * (i % 977)) +
                ", \"Last-Modified\": \"2024-05-01 12:00:00 GMT\", \"Checksum-Algorithm\": "
                "\"CRC32C\", \"Checksum\": \"" +
                std::to_string(10000000 + i) + "\" },\n";
    }
    text += "{}]}\n";
    return text;
}

std::string
string_heavy(size_t size)
{
    std::string text = "[";
    while (text.size() < size)
        text += "\"a long run of ordinary text, as log messages and comments carry it, "
                "with an escape \\n now and then\",";
    text += "0]";
    return text;
}

JsonParseErrorType
count_scalar(void *state, char *token, JsonTokenType kind)
{
    ++*(int64 *) state;
    if (token != nullptr)
        pfree(token);
    return JSON_SUCCESS;
}

void
run_recursive(benchmark::State &state, const std::string &text, bool want_strings)
{
    int64 scalars = 0;
    JsonParseCallbacks callbacks = {};
    callbacks.semstate = &scalars;
    callbacks.scalar = count_scalar;
    for (auto _ : state) {
        JsonLexContext lex;
        makeJsonLexContextCstringLen(&lex, text.data(), text.size(), QZ_UTF8, want_strings);
        if (qz_parse_json(&lex, &callbacks) != JSON_SUCCESS)
            state.SkipWithError("parse failed");
        freeJsonLexContext(&lex);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void
run_incremental(benchmark::State &state, const std::string &text)
{
    const size_t chunk = 65536;
    int64 scalars = 0;
    JsonParseCallbacks callbacks = {};
    callbacks.semstate = &scalars;
    callbacks.scalar = count_scalar;
    for (auto _ : state) {
        JsonLexContext *lex = makeJsonLexContextIncremental(nullptr, QZ_UTF8, true);
        for (size_t at = 0; at < text.size(); at += chunk) {
            size_t length = std::min(chunk, text.size() - at);
            bool is_last = at + length == text.size();
            JsonParseErrorType result =
                qz_parse_json_incremental(lex, &callbacks, text.data() + at, length, is_last);
            if (result != (is_last ? JSON_SUCCESS : JSON_INCOMPLETE))
                state.SkipWithError("parse failed");
        }
        freeJsonLexContext(lex);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void
BM_JsonRecursiveManifest(benchmark::State &state)
{
    run_recursive(state, manifest_like(8 << 20), state.range(0) != 0);
}
BENCHMARK(BM_JsonRecursiveManifest)->Arg(0)->Arg(1);

void
BM_JsonIncrementalManifest(benchmark::State &state)
{
    run_incremental(state, manifest_like(8 << 20));
}
BENCHMARK(BM_JsonIncrementalManifest);

void
BM_JsonRecursiveStrings(benchmark::State &state)
{
    run_recursive(state, string_heavy(8 << 20), state.range(0) != 0);
}
BENCHMARK(BM_JsonRecursiveStrings)->Arg(0)->Arg(1);

void
BM_JsonIncrementalStrings(benchmark::State &state)
{
    run_incremental(state, string_heavy(8 << 20));
}
BENCHMARK(BM_JsonIncrementalStrings);

} // namespace

/*
 * libc_collate_bench.cpp
 *    Cost of C-library collations: comparing two strings that differ only at their end under
 *    a language locale, through the byte comparison (terminated copies on the stack or the
 *    heap) and through the wide comparison of UTF-8 databases (decoding both strings first),
 *    against the C library's own comparison of already terminated strings; and upper-casing
 *    through wide characters. Skipped when the locale is not installed.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <clocale>
#include <string>

#include "catalog/qz_collation.h"
#include "mb/qz_wchar.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"

namespace {

struct qz_locale_struct
english_object(benchmark::State &state)
{
    struct qz_locale_struct locale = {};
    locale.provider = COLLPROVIDER_LIBC;
    locale.deterministic = true;
    locale.info.libc.libc_handle = (void *) newlocale(LC_ALL_MASK, "en_US.UTF-8", (locale_t) 0);
    if (locale.info.libc.libc_handle == nullptr)
        state.SkipWithError("locale en_US.UTF-8 is not installed");
    return locale;
}

/* Two strings of the given length in mixed European text, differing in their last byte. */
void
make_pair(size_t length, std::string *left, std::string *right)
{
    const std::string pattern = "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e ";
    left->clear();
    while (left->size() + pattern.size() < length)
        left->append(pattern);
    left->resize(length - 1, 'x');
    *right = *left + "b";
    left->push_back('a');
}

enum CompareKind
{
    COMPARE_BYTES,
    COMPARE_WIDE,
    COMPARE_LIBRARY
};

void
run_compare(benchmark::State &state, CompareKind kind)
{
    SetDatabaseEncoding(QZ_UTF8);
    struct qz_locale_struct locale = english_object(state);
    if (locale.info.libc.libc_handle == nullptr)
        return;
    std::string left;
    std::string right;
    make_pair((size_t) state.range(0), &left, &right);
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "libc bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext old = MemoryContextSwitchTo(context);

    for (auto _ : state) {
        int result = 0;
        switch (kind) {
            case COMPARE_BYTES:
                result = strncoll_libc(left.data(), (ssize_t) left.size(), right.data(),
                                       (ssize_t) right.size(), &locale);
                break;
            case COMPARE_WIDE:
                result = strncoll_libc_win32_utf8(left.data(), (ssize_t) left.size(),
                                                  right.data(), (ssize_t) right.size(), &locale);
                break;
            case COMPARE_LIBRARY:
                result = strcoll_l(left.c_str(), right.c_str(),
                                   (locale_t) locale.info.libc.libc_handle);
                break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) (left.size() * 2));
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
}

void
BM_LibcCompareBytes(benchmark::State &state)
{
    run_compare(state, COMPARE_BYTES);
}
BENCHMARK(BM_LibcCompareBytes)->Arg(16)->Arg(400)->Arg(4000);

void
BM_LibcCompareWide(benchmark::State &state)
{
    run_compare(state, COMPARE_WIDE);
}
BENCHMARK(BM_LibcCompareWide)->Arg(16)->Arg(400)->Arg(4000);

void
BM_LibcCompareLibraryOnly(benchmark::State &state)
{
    run_compare(state, COMPARE_LIBRARY);
}
BENCHMARK(BM_LibcCompareLibraryOnly)->Arg(16)->Arg(400)->Arg(4000);

void
BM_LibcUpperWide(benchmark::State &state)
{
    SetDatabaseEncoding(QZ_UTF8);
    struct qz_locale_struct locale = english_object(state);
    if (locale.info.libc.libc_handle == nullptr)
        return;
    std::string text;
    std::string unused;
    make_pair((size_t) state.range(0), &text, &unused);
    std::string dest(text.size() * 4 + 1, '\0');
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "libc bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext old = MemoryContextSwitchTo(context);

    for (auto _ : state) {
        size_t length =
            strupper_libc(dest.data(), dest.size(), text.data(), (ssize_t) text.size(), &locale);
        benchmark::DoNotOptimize(length);
        MemoryContextReset(context);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) text.size());
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
}
BENCHMARK(BM_LibcUpperWide)->Arg(16)->Arg(400)->Arg(4000);

} // namespace

/*
 * regcomp.cpp
 *    The regular-expression engine's entry points.
 *
 * PLACEHOLDER until the regular-expression engine exists: a pattern is compiled by the C++
 * library's ECMAScript engine over wide characters (wchar_t holds a qz_wchar on this
 * platform); its errors come back as REG_BADPAT or REG_ESPACE and never escape as C++
 * exceptions. The engine's state lives in the memory context current at compile time and
 * is released by qz_regfree.
 */
#include "norvex.h"

#include <new>
#include <regex>
#include <string>

#include "regex/regex.h"

static_assert(sizeof(wchar_t) == sizeof(qz_wchar), "wide characters hold a qz_wchar");

int
qz_regcomp(qz_regex_t *re, const qz_wchar *string, size_t len, int flags, Oid collation)
{
    (void) collation; /* the C collation is the only one this engine knows */
    re->re_nsub = 0;
    re->re_guts = nullptr;

    std::wstring pattern(reinterpret_cast<const wchar_t *>(string), len);
    auto syntax = std::regex_constants::ECMAScript;
    if (flags & REG_ICASE)
        syntax |= std::regex_constants::icase;

    void *space = palloc(sizeof(std::wregex));
    try {
        std::wregex *compiled = new (space) std::wregex(pattern, syntax);
        re->re_nsub = compiled->mark_count();
        re->re_guts = compiled;
    } catch (const std::regex_error &) {
        pfree(space);
        return REG_BADPAT;
    } catch (const std::bad_alloc &) {
        pfree(space);
        return REG_ESPACE;
    }
    return REG_OKAY;
}

int
qz_regexec(qz_regex_t *re, const qz_wchar *string, size_t len, size_t search_start,
           void *details, size_t nmatch, qz_regmatch_t pmatch[], int flags)
{
    (void) details;
    (void) flags;
    const auto *compiled = static_cast<const std::wregex *>(re->re_guts);
    if (compiled == nullptr || search_start > len)
        return REG_BADPAT;

    const wchar_t *begin = reinterpret_cast<const wchar_t *>(string);
    std::wcmatch found;
    try {
        if (!std::regex_search(begin + search_start, begin + len, found, *compiled))
            return REG_NOMATCH;
    } catch (const std::regex_error &) {
        return REG_ESPACE;
    } catch (const std::bad_alloc &) {
        return REG_ESPACE;
    }

    for (size_t i = 0; i < nmatch; i++) {
        if (i < found.size() && found[i].matched) {
            pmatch[i].rm_so = found[i].first - begin;
            pmatch[i].rm_eo = found[i].second - begin;
        } else {
            pmatch[i].rm_so = -1;
            pmatch[i].rm_eo = -1;
        }
    }
    return REG_OKAY;
}

size_t
qz_regerror(int errcode, const qz_regex_t *re, char *errbuf, size_t errbuf_size)
{
    (void) re;
    const char *message;
    switch (errcode) {
    case REG_OKAY:
        message = "no errors detected";
        break;
    case REG_NOMATCH:
        message = "failed to match";
        break;
    case REG_BADPAT:
        message = "invalid regular expression";
        break;
    case REG_ESPACE:
        message = "out of memory";
        break;
    default:
        message = "unknown regular expression error";
        break;
    }
    size_t needed = strlen(message) + 1;
    if (errbuf_size > 0)
        strlcpy(errbuf, message, errbuf_size);
    return needed;
}

void
qz_regfree(qz_regex_t *re)
{
    auto *compiled = static_cast<std::wregex *>(re->re_guts);
    if (compiled == nullptr)
        return;
    compiled->~basic_regex();
    pfree(compiled);
    re->re_guts = nullptr;
    re->re_nsub = 0;
}

/*
 * kwlookup.cpp
 *    Keyword lookup: one hash computation and one string comparison per identifier.
 *
 * Relies on the list's generated perfect hash (see common/kwlookup.h), which names at most
 * one candidate; the comparison makes the answer exact. Case is folded for ASCII letters
 * only: the lookup must give the same answer in every locale, so no other byte is folded.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/kwlookup.h"

int
ScanKeywordLookup(const char *text, const KeywordList *keywords)
{
    /* Over-long identifiers are rejected before hashing, without measuring all of them. */
    const size_t length = strnlen(text, (size_t) keywords->max_kw_len + 1);
    if (length > (size_t) keywords->max_kw_len)
        return -1;

    const int index = keywords->hash(text, length);
    if (index < 0 || index >= keywords->num_keywords)
        return -1;

    const char *keyword = GetScanKeyword(index, keywords);
    for (const char *p = text; *p != '\0'; p++, keyword++) {
        char ch = *p;
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        /* Also stops at the keyword's end, whose zero byte never equals a text byte. */
        if (ch != *keyword)
            return -1;
    }
    if (*keyword != '\0')
        return -1;
    return index;
}

/*
 * common/kwlookup.h
 *    Keyword lookup over a read-only keyword list with a generated perfect hash function.
 *
 * A KeywordList is constant data written at build time by src/tools/gen_keywordlist.py
 * from a keyword list file: the keyword texts (lower case, ascending byte order, each
 * zero-terminated) concatenated in one string, the 16-bit offset of each text, the list's
 * hash function, the keyword count and the length of the longest keyword. A keyword is
 * identified by its index; owners keep parallel arrays (categories, token codes) indexed
 * the same way.
 *
 * Hash-function contract: for each keyword, in any case of its ASCII letters, the hash
 * returns that keyword's index; for any other text it may return anything, which the lookup
 * rejects unless the keyword at that index matches.
 */
#ifndef COMMON_KWLOOKUP_H
#define COMMON_KWLOOKUP_H

typedef int (*ScanKeywordHashFunc)(const void *key, size_t keylen);

typedef struct KeywordList
{
    const char *kw_string;     /* all keyword texts, each followed by a zero byte */
    const uint16 *kw_offsets;  /* start of each keyword's text in kw_string */
    ScanKeywordHashFunc hash;  /* the list's perfect hash function */
    int32 num_keywords;
    int32 max_kw_len;          /* length of the longest keyword */
} KeywordList;

/* The index of the keyword `text` (zero-terminated, any case), or -1. */
int ScanKeywordLookup(const char *text, const KeywordList *keywords);

/* The text of keyword number `index` (0-based) of a list. */
static inline const char *
GetScanKeyword(int index, const KeywordList *keywords)
{
    return keywords->kw_string + keywords->kw_offsets[index];
}

#endif /* COMMON_KWLOOKUP_H */

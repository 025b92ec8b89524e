/*
 * common/unicode_case.h
 *    Case mapping and case folding of Unicode code points and of UTF-8 text, with the full
 *    (special) mappings on request. Language-specific rules are not carried. Shared by the
 *    server and the client programs; nothing here allocates or raises.
 */
#ifndef COMMON_UNICODE_CASE_H
#define COMMON_UNICODE_CASE_H

#include "mb/qz_wchar.h"

/*
 * The caller's word-boundary iterator for title case: each call returns the byte offset of
 * the next word boundary of the text (the first call returns 0).
 */
typedef size_t (*WordBoundaryNext)(void *wbstate);

/* The simple mapping of one code point, or the code point itself when it has none. */
qz_wchar unicode_lowercase_simple(qz_wchar code);
qz_wchar unicode_titlecase_simple(qz_wchar code);
qz_wchar unicode_uppercase_simple(qz_wchar code);
qz_wchar unicode_casefold_simple(qz_wchar code);

/*
 * Converts src (valid UTF-8 of srclen bytes, or zero-terminated when srclen is negative;
 * conversion also stops at a zero byte) and returns the length in bytes of the result.
 * The result is written to dst as far as whole characters fit in dstsize bytes, followed by
 * a zero byte when there is room: a buffer of result + 1 bytes always holds it all. full
 * selects the full mappings (one character may become up to three).
 */
size_t unicode_strlower(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full);
size_t unicode_strupper(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full);
size_t unicode_strfold(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full);
/* A character at a word boundary gets the title mapping (upper without full), others lower. */
size_t unicode_strtitle(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full,
                        WordBoundaryNext wbnext, void *wbstate);

#endif /* COMMON_UNICODE_CASE_H */

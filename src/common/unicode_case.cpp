/*
 * unicode_case.cpp
 *    Case mapping and case folding of code points and of UTF-8 text.
 *
 * Relies on the generated case maps of common/unicode_tables.h: four parallel arrays of
 * simple mappings indexed by entry number (entries 1 to 128 are ASCII, so ASCII never
 * touches the sparse index), a sparse index from code point to entry, and the special
 * mappings, each unconditional or under Final_Sigma.
 *
 * Invariants: string conversion measures and writes in one pass; what it writes to the
 * destination is always a prefix of the converted text made of whole characters, and the
 * returned length is that of the whole converted text, so a caller can size a second try.
 *
 * Built for the server and for the client programs; nothing here allocates or raises.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/unicode_case.h"
#include "common/unicode_category.h"
#include "common/unicode_tables.h"

/* The entry number of code in the case maps; 0 when it has no mapping. */
static inline uint16
case_entry(qz_wchar code)
{
    if (code < 0x80)
        return (uint16) (code + 1);
    for (int i = 0; i < unicode_case_index_range_count; i++) {
        const UnicodeCaseIndexRange *range = &unicode_case_index_ranges[i];

        if (code < range->first)
            break;
        if (code <= range->last)
            return unicode_case_index[range->offset + (code - range->first)];
    }
    return 0;
}

static inline qz_wchar
simple_mapping(qz_wchar code, UnicodeCaseKind kind)
{
    uint16 entry = case_entry(code);

    return entry == 0 ? code : unicode_case_map[kind][entry];
}

qz_wchar
unicode_lowercase_simple(qz_wchar code)
{
    return simple_mapping(code, UNICODE_CASE_LOWER);
}

qz_wchar
unicode_titlecase_simple(qz_wchar code)
{
    return simple_mapping(code, UNICODE_CASE_TITLE);
}

qz_wchar
unicode_uppercase_simple(qz_wchar code)
{
    return simple_mapping(code, UNICODE_CASE_UPPER);
}

qz_wchar
unicode_casefold_simple(qz_wchar code)
{
    return simple_mapping(code, UNICODE_CASE_FOLD);
}

/*
 * Final_Sigma at byte offset `offset` of text (`limit` bytes, or up to a zero byte): the
 * nearest character before it that is not Case_Ignorable is Cased, and the nearest one
 * after it that is not Case_Ignorable is not Cased (or there is none).
 */
static bool
final_sigma_holds(const unsigned char *text, size_t limit, size_t offset)
{
    bool cased_before = false;
    size_t position = offset;

    while (position > 0) {
        /* Step back to the lead byte of the previous character. */
        do
            position--;
        while (position > 0 && (text[position] & 0xC0) == 0x80);

        qz_wchar code = utf8_to_unicode(text + position);
        if (qz_u_prop_case_ignorable(code))
            continue;
        cased_before = qz_u_prop_cased(code);
        break;
    }
    if (!cased_before)
        return false;

    position = offset + (size_t) unicode_utf8len(utf8_to_unicode(text + offset));
    while (position < limit && text[position] != '\0') {
        qz_wchar code = utf8_to_unicode(text + position);

        if (!qz_u_prop_case_ignorable(code))
            return !qz_u_prop_cased(code);
        position += (size_t) unicode_utf8len(code);
    }
    return true;
}

/*
 * The mapping of kind `kind` of the character `code` found at byte offset `offset` of the
 * text: writes 1 to 3 code points to result and returns their count, or returns 0 when the
 * character maps to itself.
 */
static int
map_character(qz_wchar code, UnicodeCaseKind kind, bool full, const unsigned char *text,
              size_t limit, size_t offset, qz_wchar result[3])
{
    if (code < 0x80) {
        result[0] = unicode_case_map[kind][code + 1];
        return 1;
    }

    uint16 entry = case_entry(code);
    if (entry == 0)
        return 0;

    if (full && unicode_case_special[entry] != 0) {
        const UnicodeSpecialCase *special = &unicode_special_cases[unicode_case_special[entry]];
        bool applies = true;

        if (special->conditions & UNICODE_CASE_FINAL_SIGMA)
            applies = final_sigma_holds(text, limit, offset);
        if (applies) {
            int count = 0;

            while (count < 3 && special->map[kind][count] != 0) {
                result[count] = special->map[kind][count];
                count++;
            }
            return count;
        }
    }
    result[0] = unicode_case_map[kind][entry];
    return 1;
}

/* Appends length bytes to dst when they fit whole; counts them either way. */
static inline void
append_bytes(char *dst, size_t dstsize, size_t *result_length, const void *bytes, size_t length)
{
    if (*result_length + length <= dstsize)
        memcpy(dst + *result_length, bytes, length);
    *result_length += length;
}

static size_t
convert_case(char *dst, size_t dstsize, const char *src, ssize_t srclen, UnicodeCaseKind kind,
             bool full, WordBoundaryNext wbnext, void *wbstate)
{
    const unsigned char *text = (const unsigned char *) src;
    const size_t limit = srclen < 0 ? SIZE_MAX : (size_t) srclen;
    const bool title = kind == UNICODE_CASE_TITLE;
    size_t boundary = 0;
    size_t offset = 0;
    size_t result_length = 0;

    if (title)
        boundary = wbnext(wbstate);

    while (offset < limit && text[offset] != '\0') {
        qz_wchar code = utf8_to_unicode(text + offset);
        size_t length = (size_t) unicode_utf8len(code);
        UnicodeCaseKind character_kind = kind;

        if (title) {
            if (offset == boundary) {
                character_kind = full ? UNICODE_CASE_TITLE : UNICODE_CASE_UPPER;
                boundary = wbnext(wbstate);
            } else
                character_kind = UNICODE_CASE_LOWER;
        }

        qz_wchar mapped[3];
        int count = map_character(code, character_kind, full, text, limit, offset, mapped);

        if (count == 0)
            append_bytes(dst, dstsize, &result_length, text + offset, length);
        for (int i = 0; i < count; i++) {
            unsigned char encoded[4];

            unicode_to_utf8(mapped[i], encoded);
            append_bytes(dst, dstsize, &result_length, encoded, (size_t) unicode_utf8len(mapped[i]));
        }
        offset += length;
    }

    if (result_length < dstsize)
        dst[result_length] = '\0';
    return result_length;
}

size_t
unicode_strlower(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full)
{
    return convert_case(dst, dstsize, src, srclen, UNICODE_CASE_LOWER, full, nullptr, nullptr);
}

size_t
unicode_strupper(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full)
{
    return convert_case(dst, dstsize, src, srclen, UNICODE_CASE_UPPER, full, nullptr, nullptr);
}

size_t
unicode_strfold(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full)
{
    return convert_case(dst, dstsize, src, srclen, UNICODE_CASE_FOLD, full, nullptr, nullptr);
}

size_t
unicode_strtitle(char *dst, size_t dstsize, const char *src, ssize_t srclen, bool full,
                 WordBoundaryNext wbnext, void *wbstate)
{
    return convert_case(dst, dstsize, src, srclen, UNICODE_CASE_TITLE, full, wbnext, wbstate);
}

/*
 * common/unicode_tables.h
 *    Layout of the Unicode character tables. The tables themselves are generated at build time
 *    by src/tools/gen_unicode_tables.py from the Unicode Character Database and, for the
 *    SASLprep ranges, from the stringprep tables; this header is included only by the
 *    Unicode services (unicode_category.cpp, unicode_case.cpp, unicode_norm.cpp,
 *    saslprep.cpp) and by the generated sources.
 *
 * Invariants the generator checks and the services rely on:
 *  - range tables are sorted, non-overlapping and start at U+0080 or above (code points
 *    below U+0080 are answered by the ASCII table);
 *  - no code point below U+0080 has a decomposition, a combining class, a quick-check answer
 *    other than Yes, or is the second half of a recomposition pair;
 *  - entry 0 of the case maps means "no mapping"; entries 1 to 128 are U+0000 to U+007F;
 *  - a perfect hash names at most one candidate, which the caller confirms by comparing the
 *    stored code point (or pair); a hash value at or above the table's count means absent.
 */
#ifndef COMMON_UNICODE_TABLES_H
#define COMMON_UNICODE_TABLES_H

#include "mb/qz_wchar.h"

/* A sorted table of (first, last) code-point ranges. */
typedef struct UnicodeRange
{
    uint32 first;
    uint32 last;
} UnicodeRange;

typedef struct UnicodeRangeTable
{
    const UnicodeRange *ranges;
    int count;
} UnicodeRangeTable;

/* Whether code lies in one of the table's ranges (end points first, then binary search). */
bool unicode_range_contains(const UnicodeRangeTable *table, qz_wchar code);

/* ------------------------------------------------------------------------------------
 * Categories and properties
 * ------------------------------------------------------------------------------------
 */

/* Property bits of the ASCII table. */
#define UNICODE_PROP_ALPHABETIC 0x01
#define UNICODE_PROP_LOWERCASE 0x02
#define UNICODE_PROP_UPPERCASE 0x04
#define UNICODE_PROP_CASED 0x08
#define UNICODE_PROP_CASE_IGNORABLE 0x10
#define UNICODE_PROP_WHITE_SPACE 0x20
#define UNICODE_PROP_JOIN_CONTROL 0x40
#define UNICODE_PROP_HEX_DIGIT 0x80

typedef struct UnicodeAsciiEntry
{
    uint8 category;
    uint8 properties;
} UnicodeAsciiEntry;

typedef struct UnicodeCategoryRange
{
    uint32 first;
    uint32 last;
    uint8 category;
} UnicodeCategoryRange;

extern const UnicodeAsciiEntry unicode_ascii_table[128];
extern const UnicodeCategoryRange unicode_category_ranges[];
extern const int unicode_category_range_count;

extern const UnicodeRangeTable unicode_alphabetic;
extern const UnicodeRangeTable unicode_lowercase;
extern const UnicodeRangeTable unicode_uppercase;
extern const UnicodeRangeTable unicode_case_ignorable;
extern const UnicodeRangeTable unicode_white_space;
extern const UnicodeRangeTable unicode_hex_digit;
extern const UnicodeRangeTable unicode_join_control;

/* ------------------------------------------------------------------------------------
 * Case maps
 * ------------------------------------------------------------------------------------
 */

typedef enum UnicodeCaseKind
{
    UNICODE_CASE_LOWER = 0,
    UNICODE_CASE_TITLE,
    UNICODE_CASE_UPPER,
    UNICODE_CASE_FOLD,
    UNICODE_CASE_KINDS
} UnicodeCaseKind;

/* Conditions of a special mapping (0: unconditional). */
#define UNICODE_CASE_FINAL_SIGMA 0x0001

/* A full mapping of up to three code points per kind, zero-terminated when shorter. */
typedef struct UnicodeSpecialCase
{
    uint16 conditions;
    qz_wchar map[UNICODE_CASE_KINDS][3];
} UnicodeSpecialCase;

/* A slice of the sparse index: code points first..last are at index[offset + code - first]. */
typedef struct UnicodeCaseIndexRange
{
    uint32 first;
    uint32 last;
    uint32 offset;
} UnicodeCaseIndexRange;

/* The simple mapping of each kind, by entry number. */
extern const qz_wchar *const unicode_case_map[UNICODE_CASE_KINDS];
/* The special mapping of each entry (index into unicode_special_cases; 0: none). */
extern const uint8 unicode_case_special[];
extern const UnicodeSpecialCase unicode_special_cases[];
extern const UnicodeCaseIndexRange unicode_case_index_ranges[];
extern const int unicode_case_index_range_count;
extern const uint16 unicode_case_index[];

/* ------------------------------------------------------------------------------------
 * Normalisation
 * ------------------------------------------------------------------------------------
 */

#define UNICODE_DECOMP_SIZE_MASK 0x1F
#define UNICODE_DECOMP_COMPAT 0x20    /* a compatibility decomposition */
#define UNICODE_DECOMP_INLINE 0x40    /* the one decomposed code point is dec_index itself */
#define UNICODE_DECOMP_NO_COMPOSE 0x80 /* excluded from recomposition */

/* One code point with a decomposition or a non-zero canonical combining class. */
typedef struct UnicodeDecomposition
{
    uint32 codepoint;
    uint8 comb_class;
    uint8 dec_size_flags;
    uint16 dec_index; /* into unicode_decomp_chars, or the code point itself when inline */
} UnicodeDecomposition;

/* A quick-check answer other than Yes: 0 No, -1 Maybe. */
typedef struct UnicodeNormQuickCheck
{
    unsigned int codepoint : 21;
    signed int answer : 4;
} UnicodeNormQuickCheck;

/* Sorted by code point; the perfect hash takes the code point's 4 bytes, high byte first. */
extern const UnicodeDecomposition unicode_decomp_main[];
extern const int unicode_decomp_main_count;
extern const uint32 unicode_decomp_chars[];
uint32 unicode_decomp_hash(const void *key);

/* Main-table entries of the composable pairs; hashed over the pair's 8 bytes. */
extern const uint16 unicode_recomp_entries[];
extern const int unicode_recomp_count;
uint32 unicode_recomp_hash(const void *key);

extern const UnicodeNormQuickCheck unicode_nfc_quickcheck[];
extern const int unicode_nfc_quickcheck_count;
uint32 unicode_nfc_quickcheck_hash(const void *key);
extern const UnicodeNormQuickCheck unicode_nfkc_quickcheck[];
extern const int unicode_nfkc_quickcheck_count;
uint32 unicode_nfkc_quickcheck_hash(const void *key);

/* ------------------------------------------------------------------------------------
 * SASLprep (the stringprep tables)
 * ------------------------------------------------------------------------------------
 */

extern const UnicodeRangeTable saslprep_non_ascii_space;
extern const UnicodeRangeTable saslprep_mapped_to_nothing;
extern const UnicodeRangeTable saslprep_prohibited;
extern const UnicodeRangeTable saslprep_unassigned;
extern const UnicodeRangeTable saslprep_bidi_ral;
extern const UnicodeRangeTable saslprep_bidi_l;

#endif /* COMMON_UNICODE_TABLES_H */

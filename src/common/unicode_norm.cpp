/*
 * unicode_norm.cpp
 *    The normalisation forms NFC, NFD, NFKC and NFKD of code-point strings, and their quick
 *    check.
 *
 * Normalisation decomposes every code point (Hangul syllables by arithmetic, the others from
 * the decomposition table, recursively; compatibility decompositions only for NFKC and
 * NFKD), puts each run of combining marks in canonical order (a stable sort by combining
 * class), and for NFC and NFKC recomposes: a mark joins the last starter when no mark of an
 * equal or higher class stands between them and the pair is a composable one.
 *
 * Relies on the generated tables of common/unicode_tables.h, reached through their perfect
 * hashes: every code point is looked up two or three times, so a lookup is one hash of four
 * bytes and one comparison. Code points below U+0080 have no decomposition, class 0 and
 * quick-check answer Yes; they are never looked up, and text that is all ASCII is copied.
 *
 * Allocation: palloc in the server (failure raises); in the client programs an allocation
 * that fails makes unicode_normalize return null, with nothing left allocated.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/unicode_norm.h"
#include "common/unicode_tables.h"

#include <utility>

#ifndef QZ_FRONTEND
#define ALLOC(size) palloc(size)
#else
#define ALLOC(size) palloc_extended((size), MEMCTX_ALLOC_NO_OOM)
#endif
#define FREE(pointer) pfree(pointer)

/* Hangul syllables and their jamo. */
#define SBASE 0xAC00
#define LBASE 0x1100
#define VBASE 0x1161
#define TBASE 0x11A7
#define LCOUNT 19
#define VCOUNT 21
#define TCOUNT 28
#define NCOUNT (VCOUNT * TCOUNT)
#define SCOUNT (LCOUNT * NCOUNT)

#define IS_HANGUL_SYLLABLE(code) ((code) >= SBASE && (code) < SBASE + SCOUNT)

/* A run of combining marks longer than this is ordered by counting sort, not by swaps. */
#define SHORT_RUN 32

static inline void
code_key(qz_wchar code, unsigned char *key)
{
    key[0] = (unsigned char) (code >> 24);
    key[1] = (unsigned char) (code >> 16);
    key[2] = (unsigned char) (code >> 8);
    key[3] = (unsigned char) code;
}

/* The decomposition-table entry of code, or null when it has none. */
static inline const UnicodeDecomposition *
get_code_entry(qz_wchar code)
{
    if (code < 0x80)
        return nullptr;

    unsigned char key[4];
    code_key(code, key);
    uint32 index = unicode_decomp_hash(key);
    if (index >= (uint32) unicode_decomp_main_count)
        return nullptr;

    const UnicodeDecomposition *entry = &unicode_decomp_main[index];
    return entry->codepoint == code ? entry : nullptr;
}

static inline uint8
get_canonical_class(qz_wchar code)
{
    const UnicodeDecomposition *entry = get_code_entry(code);

    return entry == nullptr ? 0 : entry->comb_class;
}

/*
 * The decomposition of entry that applies (a compatibility one only when compat is set):
 * its code points and their count in *size; null when there is none.
 */
static inline const qz_wchar *
get_decomposition(const UnicodeDecomposition *entry, bool compat, qz_wchar *single, int *size)
{
    if (entry == nullptr)
        return nullptr;
    *size = entry->dec_size_flags & UNICODE_DECOMP_SIZE_MASK;
    if (*size == 0 || (!compat && (entry->dec_size_flags & UNICODE_DECOMP_COMPAT)))
        return nullptr;
    if (entry->dec_size_flags & UNICODE_DECOMP_INLINE) {
        *single = entry->dec_index;
        return single;
    }
    return &unicode_decomp_chars[entry->dec_index];
}

static size_t
get_decomposed_size(qz_wchar code, bool compat)
{
    if (IS_HANGUL_SYLLABLE(code))
        return (code - SBASE) % TCOUNT == 0 ? 2 : 3;

    qz_wchar single;
    int size;
    const qz_wchar *decomposition = get_decomposition(get_code_entry(code), compat, &single, &size);
    if (decomposition == nullptr)
        return 1;

    size_t total = 0;
    for (int i = 0; i < size; i++)
        total += get_decomposed_size(decomposition[i], compat);
    return total;
}

static void
decompose_code(qz_wchar code, bool compat, qz_wchar *result, size_t *current)
{
    if (IS_HANGUL_SYLLABLE(code)) {
        uint32 s = code - SBASE;

        result[(*current)++] = LBASE + s / NCOUNT;
        result[(*current)++] = VBASE + (s % NCOUNT) / TCOUNT;
        if (s % TCOUNT != 0)
            result[(*current)++] = TBASE + s % TCOUNT;
        return;
    }

    qz_wchar single;
    int size;
    const qz_wchar *decomposition = get_decomposition(get_code_entry(code), compat, &single, &size);
    if (decomposition == nullptr) {
        result[(*current)++] = code;
        return;
    }
    for (int i = 0; i < size; i++)
        decompose_code(decomposition[i], compat, result, current);
}

/*
 * Orders one run of combining marks (all of non-zero class) by class, keeping the order of
 * marks of equal class. Short runs swap neighbours as the canonical ordering algorithm
 * describes; long runs, where swapping would be quadratic, are sorted by counting. False
 * when the scratch array cannot be allocated (client programs only).
 */
static bool
order_combining_run(qz_wchar *run, size_t count)
{
    if (count <= SHORT_RUN) {
        uint8 classes[SHORT_RUN];

        for (size_t i = 0; i < count; i++)
            classes[i] = get_canonical_class(run[i]);
        for (size_t i = 1; i < count; i++) {
            for (size_t j = i; j > 0 && classes[j - 1] > classes[j]; j--) {
                std::swap(classes[j - 1], classes[j]);
                std::swap(run[j - 1], run[j]);
            }
        }
        return true;
    }

    size_t position[256] = {0};
    for (size_t i = 0; i < count; i++)
        position[get_canonical_class(run[i])]++;
    size_t start = 0;
    for (size_t &slot : position) {
        size_t members = slot;

        slot = start;
        start += members;
    }

    qz_wchar *sorted = (qz_wchar *) ALLOC(count * sizeof(qz_wchar));
    if (sorted == nullptr)
        return false;
    for (size_t i = 0; i < count; i++)
        sorted[position[get_canonical_class(run[i])]++] = run[i];
    memcpy(run, sorted, count * sizeof(qz_wchar));
    FREE(sorted);
    return true;
}

static bool
canonical_order(qz_wchar *chars, size_t count)
{
    size_t i = 0;

    while (i < count) {
        if (get_canonical_class(chars[i]) == 0) {
            i++;
            continue;
        }
        size_t start = i;
        while (i < count && get_canonical_class(chars[i]) != 0)
            i++;
        if (i - start > 1 && !order_combining_run(chars + start, i - start))
            return false;
    }
    return true;
}

/* The composite of starter and code, when the two compose. */
static bool
recompose_pair(qz_wchar starter, qz_wchar code, qz_wchar *composite)
{
    if (starter >= LBASE && starter < LBASE + LCOUNT && code >= VBASE && code < VBASE + VCOUNT) {
        *composite = SBASE + ((starter - LBASE) * VCOUNT + (code - VBASE)) * TCOUNT;
        return true;
    }
    if (IS_HANGUL_SYLLABLE(starter) && (starter - SBASE) % TCOUNT == 0 && code > TBASE &&
        code < TBASE + TCOUNT) {
        *composite = starter + (code - TBASE);
        return true;
    }
    if (code < 0x80)
        return false;

    unsigned char key[8];
    code_key(starter, key);
    code_key(code, key + 4);
    uint32 index = unicode_recomp_hash(key);
    if (index >= (uint32) unicode_recomp_count)
        return false;

    const UnicodeDecomposition *entry = &unicode_decomp_main[unicode_recomp_entries[index]];
    const qz_wchar *pair = &unicode_decomp_chars[entry->dec_index];
    if (pair[0] != starter || pair[1] != code)
        return false;
    *composite = entry->codepoint;
    return true;
}

/* Recomposes count decomposed, ordered code points into result; returns the new count. */
static size_t
recompose(const qz_wchar *chars, size_t count, qz_wchar *result)
{
    size_t length = 0;
    size_t starter = 0;
    int last_class = -1;

    if (count == 0)
        return 0;
    result[length++] = chars[0];
    for (size_t i = 1; i < count; i++) {
        qz_wchar code = chars[i];
        int code_class = get_canonical_class(code);
        qz_wchar composite;

        if (last_class < code_class && recompose_pair(result[starter], code, &composite))
            result[starter] = composite;
        else if (code_class == 0) {
            starter = length;
            result[length++] = code;
            last_class = -1;
        } else {
            result[length++] = code;
            last_class = code_class;
        }
    }
    return length;
}

qz_wchar *
unicode_normalize(UnicodeNormalizationForm form, const qz_wchar *input)
{
    const bool compat = form == UNICODE_NFKC || form == UNICODE_NFKD;
    const bool compose = form == UNICODE_NFC || form == UNICODE_NFKC;

    /* Text that is all ASCII is in every form already. */
    const qz_wchar *end = input;
    while (*end != 0 && *end < 0x80)
        end++;
    if (*end == 0) {
        size_t bytes = (size_t) (end - input + 1) * sizeof(qz_wchar);
        qz_wchar *copy = (qz_wchar *) ALLOC(bytes);

        if (copy != nullptr)
            memcpy(copy, input, bytes);
        return copy;
    }

    size_t decomposed_size = (size_t) (end - input);
    for (const qz_wchar *p = end; *p != 0; p++)
        decomposed_size += *p < 0x80 ? 1 : get_decomposed_size(*p, compat);

    qz_wchar *decomposed = (qz_wchar *) ALLOC((decomposed_size + 1) * sizeof(qz_wchar));
    if (decomposed == nullptr)
        return nullptr;
    size_t current = 0;
    for (const qz_wchar *p = input; *p != 0; p++) {
        if (*p < 0x80)
            decomposed[current++] = *p;
        else
            decompose_code(*p, compat, decomposed, &current);
    }
    Assert(current == decomposed_size);
    decomposed[decomposed_size] = 0;

    if (!canonical_order(decomposed, decomposed_size)) {
        FREE(decomposed);
        return nullptr;
    }
    if (!compose)
        return decomposed;

    qz_wchar *recomposed = (qz_wchar *) ALLOC((decomposed_size + 1) * sizeof(qz_wchar));
    if (recomposed == nullptr) {
        FREE(decomposed);
        return nullptr;
    }
    recomposed[recompose(decomposed, decomposed_size, recomposed)] = 0;
    FREE(decomposed);
    return recomposed;
}

/* The quick-check answer of code for NFC or NFKC. */
static UnicodeNormalizationQC
quickcheck_answer(UnicodeNormalizationForm form, qz_wchar code)
{
    const UnicodeNormQuickCheck *table;
    int count;
    uint32 (*hash)(const void *key);

    if (form == UNICODE_NFC) {
        table = unicode_nfc_quickcheck;
        count = unicode_nfc_quickcheck_count;
        hash = unicode_nfc_quickcheck_hash;
    } else {
        table = unicode_nfkc_quickcheck;
        count = unicode_nfkc_quickcheck_count;
        hash = unicode_nfkc_quickcheck_hash;
    }

    unsigned char key[4];
    code_key(code, key);
    uint32 index = hash(key);
    if (index >= (uint32) count || table[index].codepoint != code)
        return UNICODE_NORM_QC_YES;
    return (UnicodeNormalizationQC) table[index].answer;
}

UnicodeNormalizationQC
unicode_is_normalized_quickcheck(UnicodeNormalizationForm form, const qz_wchar *input)
{
    if (form == UNICODE_NFD || form == UNICODE_NFKD)
        return UNICODE_NORM_QC_MAYBE;

    UnicodeNormalizationQC result = UNICODE_NORM_QC_YES;
    uint8 previous_class = 0;

    for (const qz_wchar *p = input; *p != 0; p++) {
        qz_wchar code = *p;

        if (code < 0x80) {
            previous_class = 0;
            continue;
        }

        uint8 code_class = get_canonical_class(code);
        if (code_class != 0 && previous_class > code_class)
            return UNICODE_NORM_QC_NO;

        UnicodeNormalizationQC answer = quickcheck_answer(form, code);
        if (answer == UNICODE_NORM_QC_NO)
            return UNICODE_NORM_QC_NO;
        if (answer == UNICODE_NORM_QC_MAYBE)
            result = UNICODE_NORM_QC_MAYBE;
        previous_class = code_class;
    }
    return result;
}

/*
 * saslprep.cpp
 *    SASLprep of passwords: non-ASCII spaces become U+0020, characters that map to nothing
 *    are dropped, the result is normalised to NFKC, and a password with prohibited or
 *    unassigned characters, or that breaks the bidirectional rule, is refused.
 *
 * Relies on the stringprep range tables of common/unicode_tables.h (fixed to Unicode 3.2, as
 * stored password verifiers expect) and on unicode_normalize.
 *
 * Invariants: *output is null unless the result is success, and every working array is
 * freed on every path. Text that is all ASCII is returned unchanged, so existing ASCII
 * passwords keep their verifiers.
 *
 * Allocation: palloc in the server (failure raises); in the client programs a failed
 * allocation is reported as SASLPREP_OOM.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/saslprep.h"
#include "common/unicode_norm.h"
#include "common/unicode_tables.h"
#include "utils/memutils.h"

#ifndef QZ_FRONTEND
#define ALLOC(size) palloc(size)
#else
#define ALLOC(size) palloc_extended((size), MEMCTX_ALLOC_NO_OOM)
#endif
#define FREE(pointer) pfree(pointer)

/* An array of this many code points (and its terminator) would exceed an allocation. */
#define MAX_PASSWORD_CHARACTERS (MEMCTX_MAX_ALLOC_SIZE / sizeof(qz_wchar))

static bool
is_all_ascii(const unsigned char *text, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (IS_HIGHBIT_SET(text[i]))
            return false;
    }
    return true;
}

/* The number of characters of text, or -1 when it is not valid UTF-8. */
static ssize_t
count_characters(const unsigned char *text, size_t length)
{
    ssize_t count = 0;

    for (size_t position = 0; position < length; count++) {
        int character_length = qz_utf_mblen_private(text + position);

        if ((size_t) character_length > length - position ||
            !qz_utf8_islegal(text + position, character_length))
            return -1;
        position += (size_t) character_length;
    }
    return count;
}

/*
 * Maps spaces and drops characters that map to nothing, in place; returns the new count
 * (the array is zero-terminated again).
 */
static size_t
map_characters(qz_wchar *chars, size_t count)
{
    size_t mapped = 0;

    for (size_t i = 0; i < count; i++) {
        qz_wchar code = chars[i];

        if (unicode_range_contains(&saslprep_non_ascii_space, code))
            chars[mapped++] = 0x20;
        else if (!unicode_range_contains(&saslprep_mapped_to_nothing, code))
            chars[mapped++] = code;
    }
    chars[mapped] = 0;
    return mapped;
}

/* Prohibited or unassigned characters, or a mix of right-to-left and left-to-right text. */
static bool
is_prohibited(const qz_wchar *chars, size_t count)
{
    bool has_right_to_left = false;
    bool has_left_to_right = false;

    for (size_t i = 0; i < count; i++) {
        if (unicode_range_contains(&saslprep_prohibited, chars[i]) ||
            unicode_range_contains(&saslprep_unassigned, chars[i]))
            return true;
        if (unicode_range_contains(&saslprep_bidi_ral, chars[i]))
            has_right_to_left = true;
        if (unicode_range_contains(&saslprep_bidi_l, chars[i]))
            has_left_to_right = true;
    }

    /* Right-to-left text holds no left-to-right character and starts and ends with R/AL. */
    if (has_right_to_left) {
        if (has_left_to_right || !unicode_range_contains(&saslprep_bidi_ral, chars[0]) ||
            !unicode_range_contains(&saslprep_bidi_ral, chars[count - 1]))
            return true;
    }
    return false;
}

/* The UTF-8 form of a zero-terminated code-point string, or null when allocation fails. */
static char *
encode_utf8(const qz_wchar *chars)
{
    size_t length = 0;

    for (const qz_wchar *p = chars; *p != 0; p++)
        length += (size_t) unicode_utf8len(*p);

    char *result = (char *) ALLOC(length + 1);
    if (result == nullptr)
        return nullptr;

    unsigned char *out = (unsigned char *) result;
    for (const qz_wchar *p = chars; *p != 0; p++) {
        unicode_to_utf8(*p, out);
        out += unicode_utf8len(*p);
    }
    *out = '\0';
    return result;
}

qz_saslprep_rc
qz_saslprep(const char *input, char **output)
{
    const unsigned char *text = (const unsigned char *) input;
    const size_t length = strlen(input);

    *output = nullptr;

    if (is_all_ascii(text, length)) {
        char *copy = (char *) ALLOC(length + 1);

        if (copy == nullptr)
            return SASLPREP_OOM;
        memcpy(copy, input, length + 1);
        *output = copy;
        return SASLPREP_SUCCESS;
    }

    ssize_t count = count_characters(text, length);
    if (count < 0)
        return SASLPREP_INVALID_UTF8;
    if ((size_t) count >= MAX_PASSWORD_CHARACTERS)
        return SASLPREP_OOM;

    qz_wchar *chars = (qz_wchar *) ALLOC(((size_t) count + 1) * sizeof(qz_wchar));
    if (chars == nullptr)
        return SASLPREP_OOM;
    const unsigned char *p = text;
    for (ssize_t i = 0; i < count; i++) {
        chars[i] = utf8_to_unicode(p);
        p += unicode_utf8len(chars[i]);
    }

    size_t mapped = map_characters(chars, (size_t) count);
    if (mapped == 0) {
        FREE(chars);
        return SASLPREP_PROHIBITED;
    }

    qz_wchar *normalized = unicode_normalize(UNICODE_NFKC, chars);
    if (normalized == nullptr) {
        FREE(chars);
        return SASLPREP_OOM;
    }

    /* The checks look at the mapped text as it was before normalisation. */
    if (is_prohibited(chars, mapped)) {
        FREE(normalized);
        FREE(chars);
        return SASLPREP_PROHIBITED;
    }

    char *result = encode_utf8(normalized);
    FREE(normalized);
    FREE(chars);
    if (result == nullptr)
        return SASLPREP_OOM;
    *output = result;
    return SASLPREP_SUCCESS;
}

/*
 * encode.cpp
 *    Text encodings of binary strings: encode(bytea, format) and decode(text, format) for the
 *    formats hex, base64 and escape, and the hex routines that bytea's own text forms and
 *    other subsystems use directly.
 *
 * Each format is one record of four operations (encoded size, decoded size, encode,
 * decode), so the two SQL functions are generic. Relies on the encoding routines only to
 * quote a whole offending character in error messages.
 *
 * Invariants:
 *  - A size operation never returns less than its conversion then writes: each conversion
 *    allocates once, from the estimate, and writes in place. The escape decoder's size is
 *    exact (and validates); the others are upper bounds.
 *  - Decoders run over the given length and never stop at a zero byte.
 */
#include "norvex.h"

#include <array>

#include "mb/qz_wchar.h"
#include "nodes/miscnodes.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "varatt.h"

/* The largest data part a value may have: the largest allocation less the header. */
static constexpr uint64 MAX_RESULT_SIZE = MEMCTX_MAX_ALLOC_SIZE - VARHDRSZ;

struct binary_encoding_ops
{
    const char *name;
    uint64 (*encode_len)(const char *src, size_t srclen);
    uint64 (*decode_len)(const char *src, size_t srclen);
    uint64 (*encode)(const char *src, size_t srclen, char *dst);
    uint64 (*decode)(const char *src, size_t srclen, char *dst);
};

/* ----------------------------------------------------------------
 * Hex
 * ----------------------------------------------------------------
 */

/* The two lower-case digits of every byte value, "00" to "ff". */
static constexpr std::array<char, 512> hex_pairs = [] {
    std::array<char, 512> pairs{};
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 256; i++) {
        pairs[2 * i] = digits[i >> 4];
        pairs[2 * i + 1] = digits[i & 0xF];
    }
    return pairs;
}();

/* The value of each ASCII hex digit, either case; -1 for every other code below 128. */
static constexpr std::array<int8, 128> hex_values = [] {
    std::array<int8, 128> values{};
    for (int i = 0; i < 128; i++)
        values[i] = -1;
    for (int i = 0; i < 10; i++)
        values['0' + i] = (int8) i;
    for (int i = 0; i < 6; i++) {
        values['a' + i] = (int8) (10 + i);
        values['A' + i] = (int8) (10 + i);
    }
    return values;
}();

uint64
hex_encode(const char *src, size_t len, char *dst)
{
    for (size_t i = 0; i < len; i++)
        memcpy(dst + 2 * i, &hex_pairs[2 * (unsigned char) src[i]], 2);
    return (uint64) len * 2;
}

/* The digit's value, or -1 when the byte is not a hex digit (bytes from 0x7F never are). */
static inline int
hex_digit_value(char c)
{
    unsigned char byte = (unsigned char) c;
    return byte < 0x7F ? hex_values[byte] : -1;
}

static inline bool
is_hex_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

uint64
hex_decode_safe(const char *src, size_t len, char *dst, Node *escontext)
{
    const char *s = src;
    const char *end = src + len;
    char *p = dst;

    while (s < end) {
        if (is_hex_blank(*s)) {
            s++;
            continue;
        }
        int high = hex_digit_value(*s);
        if (high < 0)
            ereturn(escontext, 0, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid hexadecimal digit: \"%.*s\"", qz_mblen_range(s, end), s));
        s++;
        /* A pair is two digits side by side: no blank may stand inside it. */
        if (s >= end)
            ereturn(escontext, 0, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid hexadecimal data: odd number of digits"));
        int low = hex_digit_value(*s);
        if (low < 0)
            ereturn(escontext, 0, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid hexadecimal digit: \"%.*s\"", qz_mblen_range(s, end), s));
        s++;
        *p++ = (char) ((high << 4) | low);
    }
    return (uint64) (p - dst);
}

uint64
hex_decode(const char *src, size_t len, char *dst)
{
    return hex_decode_safe(src, len, dst, nullptr);
}

static uint64
hex_enc_len(const char *src, size_t srclen)
{
    return (uint64) srclen * 2;
}

static uint64
hex_dec_len(const char *src, size_t srclen)
{
    return (uint64) srclen / 2;
}

/* ----------------------------------------------------------------
 * Base64 (standard alphabet, "=" padding, a line break after every 76 characters)
 * ----------------------------------------------------------------
 */

static const char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static constexpr std::array<int8, 128> base64_values = [] {
    std::array<int8, 128> values{};
    for (int i = 0; i < 128; i++)
        values[i] = -1;
    for (int i = 0; i < 64; i++)
        values[(unsigned char) base64_alphabet[i]] = (int8) i;
    return values;
}();

static constexpr int BASE64_LINE_LENGTH = 76;

static uint64
base64_encode_bytes(const char *src, size_t len, char *dst)
{
    const unsigned char *s = (const unsigned char *) src;
    const unsigned char *end = s + len;
    char *p = dst;
    char *line_end = dst + BASE64_LINE_LENGTH;
    uint32 group = 0;
    int shift = 16; /* where the next byte goes in the 24-bit group */

    while (s < end) {
        group |= (uint32) *s++ << shift;
        shift -= 8;
        if (shift < 0) {
            *p++ = base64_alphabet[(group >> 18) & 0x3F];
            *p++ = base64_alphabet[(group >> 12) & 0x3F];
            *p++ = base64_alphabet[(group >> 6) & 0x3F];
            *p++ = base64_alphabet[group & 0x3F];
            group = 0;
            shift = 16;
        }
        if (p >= line_end) {
            *p++ = '\n';
            line_end = p + BASE64_LINE_LENGTH;
        }
    }
    if (shift != 16) {
        /* One byte left (shift 8) gives two characters, two bytes (shift 0) three. */
        *p++ = base64_alphabet[(group >> 18) & 0x3F];
        *p++ = base64_alphabet[(group >> 12) & 0x3F];
        *p++ = shift == 0 ? base64_alphabet[(group >> 6) & 0x3F] : '=';
        *p++ = '=';
    }
    return (uint64) (p - dst);
}

static uint64
qz_base64_decode(const char *src, size_t len, char *dst)
{
    const char *s = src;
    const char *end = src + len;
    char *p = dst;
    uint32 group = 0;
    int symbols = 0;        /* symbols read of the current group */
    int padded_bytes = 0;   /* once padding is seen: the bytes each group yields */

    while (s < end) {
        char c = *s++;
        int value;

        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            if (padded_bytes == 0) {
                if (symbols == 2)
                    padded_bytes = 1;
                else if (symbols == 3)
                    padded_bytes = 2;
                else
                    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unexpected \"=\" while decoding base64 sequence"));
            }
            value = 0;
        } else {
            unsigned char byte = (unsigned char) c;
            value = byte < 128 ? base64_values[byte] : -1;
            if (value < 0)
                ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid symbol \"%.*s\" found while decoding base64 sequence",
                               qz_mblen_range(s - 1, end), s - 1));
        }
        group = (group << 6) | (uint32) value;
        if (++symbols < 4)
            continue;

        int bytes = padded_bytes == 0 ? 3 : padded_bytes;
        *p++ = (char) (group >> 16);
        if (bytes > 1)
            *p++ = (char) (group >> 8);
        if (bytes > 2)
            *p++ = (char) group;
        group = 0;
        symbols = 0;
    }
    if (symbols != 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid base64 end sequence"),
                errhint("Input data is missing padding, is truncated, or is otherwise "
                        "corrupted."));
    return (uint64) (p - dst);
}

static uint64
base64_enc_len(const char *src, size_t srclen)
{
    /* Four characters per started group, and the line breaks. */
    return ((uint64) srclen + 2) / 3 * 4 + (uint64) srclen / 57;
}

static uint64
base64_dec_len(const char *src, size_t srclen)
{
    return (uint64) srclen * 3 / 4;
}

/* ----------------------------------------------------------------
 * Escape: the zero byte and bytes from 0x80 as \ooo, a backslash doubled
 * ----------------------------------------------------------------
 */

static inline bool
is_octal(char c, char highest)
{
    return c >= '0' && c <= highest;
}

/* True when s (before end) starts a backslash and three octal digits of one byte's value. */
static inline bool
is_octal_escape(const char *s, const char *end)
{
    return end - s >= 4 && s[0] == '\\' && is_octal(s[1], '3') && is_octal(s[2], '7') &&
           is_octal(s[3], '7');
}

static inline bool
needs_octal(unsigned char byte)
{
    return byte == 0 || byte >= 0x80;
}

static uint64
escape_encode_bytes(const char *src, size_t srclen, char *dst)
{
    char *p = dst;

    for (size_t i = 0; i < srclen; i++) {
        unsigned char byte = (unsigned char) src[i];
        if (needs_octal(byte)) {
            p[0] = '\\';
            p[1] = (char) ('0' + (byte >> 6));
            p[2] = (char) ('0' + ((byte >> 3) & 7));
            p[3] = (char) ('0' + (byte & 7));
            p += 4;
        } else if (byte == '\\') {
            p[0] = '\\';
            p[1] = '\\';
            p += 2;
        } else {
            *p++ = (char) byte;
        }
    }
    return (uint64) (p - dst);
}

static uint64
esc_enc_len(const char *src, size_t srclen)
{
    uint64 len = 0;

    for (size_t i = 0; i < srclen; i++) {
        unsigned char byte = (unsigned char) src[i];
        len += needs_octal(byte) ? 4 : byte == '\\' ? 2 : 1;
    }
    return len;
}

static void
report_bad_escape(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid input syntax for type %s", "bytea"));
}

/* The exact decoded size; a bad backslash sequence is an ERROR. */
static uint64
esc_dec_len(const char *src, size_t srclen)
{
    const char *s = src;
    const char *end = src + srclen;
    uint64 len = 0;

    while (s < end) {
        if (s[0] != '\\')
            s++;
        else if (is_octal_escape(s, end))
            s += 4;
        else if (end - s >= 2 && s[1] == '\\')
            s += 2;
        else
            report_bad_escape();
        len++;
    }
    return len;
}

static uint64
esc_decode(const char *src, size_t srclen, char *dst)
{
    const char *s = src;
    const char *end = src + srclen;
    char *p = dst;

    while (s < end) {
        if (s[0] != '\\') {
            *p++ = *s++;
        } else if (is_octal_escape(s, end)) {
            *p++ = (char) (((s[1] - '0') << 6) | ((s[2] - '0') << 3) | (s[3] - '0'));
            s += 4;
        } else if (end - s >= 2 && s[1] == '\\') {
            *p++ = '\\';
            s += 2;
        } else {
            report_bad_escape();
        }
    }
    return (uint64) (p - dst);
}

/* ----------------------------------------------------------------
 * encode() and decode()
 * ----------------------------------------------------------------
 */

static const binary_encoding_ops binary_encodings[] = {
    {"hex", hex_enc_len, hex_dec_len, hex_encode, hex_decode},
    {"base64", base64_enc_len, base64_dec_len, base64_encode_bytes, qz_base64_decode},
    {"escape", esc_enc_len, esc_dec_len, escape_encode_bytes, esc_decode},
};

static const binary_encoding_ops *
find_binary_encoding(const char *name)
{
    for (const binary_encoding_ops &ops : binary_encodings) {
        if (qz_strcasecmp(ops.name, name) == 0)
            return &ops;
    }
    return nullptr;
}

static const binary_encoding_ops *
encoding_named(text *name_text)
{
    char *name = text_to_cstring(name_text);
    const binary_encoding_ops *ops = find_binary_encoding(name);

    if (ops == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("unrecognized encoding: \"%s\"", name));
    pfree(name);
    return ops;
}

Datum
binary_encode(QZ_FUNCTION_ARGS)
{
    bytea *data = QZ_GETARG_BYTEA_PP(0);
    const binary_encoding_ops *ops = encoding_named(QZ_GETARG_TEXT_PP(1));
    const char *source = VARDATA_ANY(data);
    size_t source_len = VARSIZE_ANY_EXHDR(data);
    uint64 estimate = ops->encode_len(source, source_len);

    if (estimate > MAX_RESULT_SIZE)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("result of encoding conversion is too large"));

    text *result = (text *) palloc(VARHDRSZ + estimate);
    uint64 written = ops->encode(source, source_len, VARDATA(result));
    /* Past the estimate the buffer has been overrun: memory can no longer be trusted. */
    if (written > estimate)
        elog(FATAL, "overflow - encode estimate too small");
    SET_VARSIZE(result, VARHDRSZ + written);
    QZ_RETURN_TEXT_P(result);
}

Datum
binary_decode(QZ_FUNCTION_ARGS)
{
    text *data = QZ_GETARG_TEXT_PP(0);
    const binary_encoding_ops *ops = encoding_named(QZ_GETARG_TEXT_PP(1));
    const char *source = VARDATA_ANY(data);
    size_t source_len = VARSIZE_ANY_EXHDR(data);
    uint64 estimate = ops->decode_len(source, source_len);

    if (estimate > MAX_RESULT_SIZE)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("result of decoding conversion is too large"));

    bytea *result = (bytea *) palloc(VARHDRSZ + estimate);
    uint64 written = ops->decode(source, source_len, VARDATA(result));
    if (written > estimate)
        elog(FATAL, "overflow - decode estimate too small");
    SET_VARSIZE(result, VARHDRSZ + written);
    QZ_RETURN_BYTEA_P(result);
}

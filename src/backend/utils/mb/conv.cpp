/*
 * conv.cpp
 *    The table-driven conversions that the encoding conversion modules call: between UTF-8
 *    and a local encoding through radix-tree maps, combined-character maps and fallback
 *    functions, and between single-byte encodings and MULE_INTERNAL or each other through
 *    128-entry tables of the upper half.
 *
 * Relies on: the map lookups of src/common/radixmap.cpp, the per-encoding character checks
 * and the two error reports of the encoding machinery.
 * Invariants: nothing is allocated; the output is always terminated; the result counts
 * exactly the source bytes whose conversion was written, so a caller in no-error mode can
 * resume or report at that point. ASCII bytes are copied without any lookup.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "mb/radixmap.h"

/* Writes a code's non-zero bytes, most significant first. */
static inline unsigned char *
store_coded_char(unsigned char *dest, uint32 code)
{
    if (code & 0xFF000000)
        *dest++ = (unsigned char) (code >> 24);
    if (code & 0x00FF0000)
        *dest++ = (unsigned char) (code >> 16);
    if (code & 0x0000FF00)
        *dest++ = (unsigned char) (code >> 8);
    if (code & 0x000000FF)
        *dest++ = (unsigned char) code;
    return dest;
}

static void
check_local_encoding(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid encoding number: %d", encoding));
}

/* The character's bytes as one code; the caller has checked 1 <= length <= 4. */
static inline uint32
pack_code(const unsigned char *bytes, int length)
{
    uint32 code = 0;

    for (int i = 0; i < length; i++)
        code = (code << 8) | bytes[i];
    return code;
}

static inline uint32
map_lookup(const EncodingRadixMap *map, uint32 code, int length)
{
    return qz_radix_map_lookup(map, length, (uint8) (code >> 24), (uint8) (code >> 16),
                               (uint8) (code >> 8), (uint8) code);
}

int
LocalToUtf(const unsigned char *src, int len, unsigned char *dest,
           const EncodingRadixMap *map, const LocalToUtf8Pair *cmap, int cmap_count,
           EncodingFallbackFunction fallback, int encoding, bool no_error)
{
    const unsigned char *start = src;
    int length;

    check_local_encoding(encoding);

    for (; len > 0; len -= length) {
        if (*src == '\0')
            break;
        if (!IS_HIGHBIT_SET(*src)) {
            *dest++ = *src++;
            length = 1;
            continue;
        }

        length = qz_encoding_verifymbchar(encoding, (const char *) src, len);
        if (length < 0)
            break;
        if (length > 4)
            elog(ERROR, "unsupported character length %d", length);
        uint32 code = pack_code(src, length);
        src += length;

        if (map != nullptr) {
            uint32 converted = map_lookup(map, code, length);
            if (converted != 0) {
                dest = store_coded_char(dest, converted);
                continue;
            }
            /* Pairs are only ever listed beside a map. */
            if (cmap != nullptr) {
                const LocalToUtf8Pair *pair = qz_find_local_pair(cmap, cmap_count, code);
                if (pair != nullptr) {
                    dest = store_coded_char(dest, pair->utf8_first);
                    dest = store_coded_char(dest, pair->utf8_second);
                    continue;
                }
            }
        }
        if (fallback != nullptr) {
            uint32 converted = fallback(code);
            if (converted != 0) {
                dest = store_coded_char(dest, converted);
                continue;
            }
        }

        src -= length;
        if (no_error)
            break;
        report_untranslatable_char(encoding, QZ_UTF8, (const char *) src, len);
    }

    if (len > 0 && !no_error)
        report_invalid_encoding(encoding, (const char *) src, len);
    *dest = '\0';
    return (int) (src - start);
}

int
UtfToLocal(const unsigned char *src, int len, unsigned char *dest,
           const EncodingRadixMap *map, const Utf8PairToLocal *cmap, int cmap_count,
           EncodingFallbackFunction fallback, int encoding, bool no_error)
{
    const unsigned char *start = src;
    int length;

    check_local_encoding(encoding);

    for (; len > 0; len -= length) {
        if (*src == '\0')
            break;
        length = qz_utf_mblen_private(src);
        if (len < length || !qz_utf8_islegal(src, length))
            break;
        if (length == 1) {
            *dest++ = *src++;
            continue;
        }
        if (length > 4)
            elog(ERROR, "unsupported character length %d", length);
        uint32 code = pack_code(src, length);
        src += length;

        /* A combinable character may join the next one into a single local code. */
        if (cmap != nullptr && len > length) {
            int next_length = qz_utf_mblen_private(src);
            if (len - length < next_length) {
                /* The pair cannot be decided without more input: stop before the first. */
                src -= length;
                break;
            }
            if (!qz_utf8_islegal(src, next_length)) {
                if (!no_error)
                    report_invalid_encoding(QZ_UTF8, (const char *) src, len - length);
                src -= length;
                break;
            }
            if (next_length > 1) {
                uint32 next_code = pack_code(src, next_length);
                const Utf8PairToLocal *pair = qz_find_utf8_pair(cmap, cmap_count, code,
                                                                next_code);
                if (pair != nullptr) {
                    dest = store_coded_char(dest, pair->local_code);
                    src += next_length;
                    length += next_length;
                    continue;
                }
            }
        }

        if (map != nullptr) {
            uint32 converted = map_lookup(map, code, length);
            if (converted != 0) {
                dest = store_coded_char(dest, converted);
                continue;
            }
        }
        if (fallback != nullptr) {
            uint32 converted = fallback(code);
            if (converted != 0) {
                dest = store_coded_char(dest, converted);
                continue;
            }
        }

        src -= length;
        if (no_error)
            break;
        report_untranslatable_char(QZ_UTF8, encoding, (const char *) src, len);
    }

    if (len > 0 && !no_error)
        report_invalid_encoding(QZ_UTF8, (const char *) src, len);
    *dest = '\0';
    return (int) (src - start);
}

int
latin2mic(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
          int encoding, bool no_error)
{
    const unsigned char *start = src;

    for (; len > 0; len--, src++) {
        if (*src == '\0') {
            if (no_error)
                break;
            report_invalid_encoding(encoding, (const char *) src, len);
        }
        if (IS_HIGHBIT_SET(*src))
            *dest++ = (unsigned char) charset_byte;
        *dest++ = *src;
    }
    *dest = '\0';
    return (int) (src - start);
}

int
latin2mic_with_table(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
                     int encoding, const unsigned char *table, bool no_error)
{
    const unsigned char *start = src;

    for (; len > 0; len--, src++) {
        if (*src == '\0') {
            if (no_error)
                break;
            report_invalid_encoding(encoding, (const char *) src, len);
        }
        if (!IS_HIGHBIT_SET(*src)) {
            *dest++ = *src;
            continue;
        }
        unsigned char mapped = table[*src - 0x80];
        if (mapped == 0) {
            if (no_error)
                break;
            report_untranslatable_char(encoding, QZ_MULE_INTERNAL, (const char *) src, len);
        }
        *dest++ = (unsigned char) charset_byte;
        *dest++ = mapped;
    }
    *dest = '\0';
    return (int) (src - start);
}

/*
 * The MULE reading side of both forms; table null means the byte after the charset byte is
 * the target byte itself.
 */
static int
mic_to_single_byte(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
                   int encoding, const unsigned char *table, bool no_error)
{
    const unsigned char *start = src;

    while (len > 0) {
        if (*src == '\0') {
            if (no_error)
                break;
            report_invalid_encoding(QZ_MULE_INTERNAL, (const char *) src, len);
        }
        if (!IS_HIGHBIT_SET(*src)) {
            *dest++ = *src++;
            len--;
            continue;
        }

        int length = qz_mule_mblen(src);
        if (len < length) {
            if (no_error)
                break;
            report_invalid_encoding(QZ_MULE_INTERNAL, (const char *) src, len);
        }
        unsigned char target = 0;
        if (length == 2 && src[0] == charset_byte && IS_HIGHBIT_SET(src[1]))
            target = table != nullptr ? table[src[1] - 0x80] : src[1];
        if (target == 0) {
            if (no_error)
                break;
            report_untranslatable_char(QZ_MULE_INTERNAL, encoding, (const char *) src, len);
        }
        *dest++ = target;
        src += 2;
        len -= 2;
    }
    *dest = '\0';
    return (int) (src - start);
}

int
mic2latin(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
          int encoding, bool no_error)
{
    return mic_to_single_byte(src, dest, len, charset_byte, encoding, nullptr, no_error);
}

int
mic2latin_with_table(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
                     int encoding, const unsigned char *table, bool no_error)
{
    return mic_to_single_byte(src, dest, len, charset_byte, encoding, table, no_error);
}

int
local2local(const unsigned char *src, unsigned char *dest, int len, int src_encoding,
            int dest_encoding, const unsigned char *table, bool no_error)
{
    const unsigned char *start = src;

    for (; len > 0; len--, src++) {
        if (*src == '\0') {
            if (no_error)
                break;
            report_invalid_encoding(src_encoding, (const char *) src, len);
        }
        if (!IS_HIGHBIT_SET(*src)) {
            *dest++ = *src;
            continue;
        }
        unsigned char mapped = table[*src - 0x80];
        if (mapped == 0) {
            if (no_error)
                break;
            report_untranslatable_char(src_encoding, dest_encoding, (const char *) src, len);
        }
        *dest++ = mapped;
    }
    *dest = '\0';
    return (int) (src - start);
}

/*
 * wchar.cpp
 *    The per-encoding character routines: character length from a lead byte, validity of a
 *    character and of a string, terminal display width, and conversion to and from wide
 *    characters. qz_wchar_table (generated from src/include/mb/encodings.txt) binds one rule
 *    of each kind to every encoding; the qz_encoding_* functions dispatch through it.
 *
 * Relies on: the display-width tables generated from the Unicode Character Database.
 *
 * Invariants: no routine raises an error or allocates; a routine reads only the bytes it is
 * allowed to (the length rules read the lead byte, GB18030 also the next one; the checks
 * never read past the length they are given). Invalid identifiers behave as SQL_ASCII.
 *
 * Built for the server and for the client programs.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <climits>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QZ_UTF8_SSE2 1
#endif

#include "common/unicode_width_tables.h"
#include "mb/qz_wchar.h"

/* A byte that may follow the lead byte of an EUC character. */
#define IS_EUC_RANGE_VALID(c) ((c) >= 0xa1 && (c) <= 0xfe)

/* ------------------------------------------------------------------------------------
 * Length rules
 * ------------------------------------------------------------------------------------
 */

static int
qz_latin1_mblen(const unsigned char *s)
{
    return 1;
}

static int
qz_eucjp_mblen(const unsigned char *s)
{
    if (*s == SS2)
        return 2;
    if (*s == SS3)
        return 3;
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
qz_euccn_mblen(const unsigned char *s)
{
    if (*s == SS2 || *s == SS3)
        return 3;
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
qz_euctw_mblen(const unsigned char *s)
{
    if (*s == SS2)
        return 4;
    if (*s == SS3)
        return 3;
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
qz_utf8_mblen(const unsigned char *s)
{
    if ((*s & 0x80) == 0)
        return 1;
    if ((*s & 0xe0) == 0xc0)
        return 2;
    if ((*s & 0xf0) == 0xe0)
        return 3;
    if ((*s & 0xf8) == 0xf0)
        return 4;
    return 1; /* a continuation byte, or 0xF8 to 0xFF */
}

int
qz_utf_mblen_private(const unsigned char *s)
{
    return qz_utf8_mblen(s);
}

int
qz_mule_mblen(const unsigned char *s)
{
    if (*s >= 0x81 && *s <= 0x8d)
        return 2; /* official one-byte set */
    if (*s >= 0x90 && *s <= 0x99)
        return 3; /* official two-byte set */
    if (*s == 0x9a || *s == 0x9b)
        return 3; /* private one-byte set */
    if (*s == 0x9c || *s == 0x9d)
        return 4; /* private two-byte set */
    return 1;
}

static int
qz_sjis_mblen(const unsigned char *s)
{
    if (*s >= 0xa1 && *s <= 0xdf)
        return 1; /* one-byte katakana */
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

static int
qz_doublebyte_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

/* Reads the byte after a high-bit lead: a digit there makes a four-byte character. */
static int
qz_gb18030_mblen(const unsigned char *s)
{
    if (!IS_HIGHBIT_SET(*s))
        return 1;
    if (s[1] >= 0x30 && s[1] <= 0x39)
        return 4;
    return 2;
}

/* ------------------------------------------------------------------------------------
 * To-wide rules: each stops at a zero byte and drops an incomplete last character.
 * ------------------------------------------------------------------------------------
 */

static int
qz_latin12wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    int count = 0;

    while (len > 0 && *from != '\0') {
        *to++ = *from++;
        len--;
        count++;
    }
    *to = 0;
    return count;
}

/* The EUC-JP rule, with the lengths of the two single-shift characters given. */
static inline int
euc2wchar_with_len(const unsigned char *from, qz_wchar *to, int len, int ss2_length)
{
    int count = 0;

    while (len > 0 && *from != '\0') {
        if (*from == SS2 && ss2_length == 2) {
            if (len < 2)
                break;
            *to = (qz_wchar) SS2 << 8 | from[1];
            from += 2;
            len -= 2;
        } else if (*from == SS2 && ss2_length == 3) {
            if (len < 3)
                break;
            *to = (qz_wchar) SS2 << 16 | (qz_wchar) from[1] << 8 | from[2];
            from += 3;
            len -= 3;
        } else if (*from == SS2) { /* four bytes */
            if (len < 4)
                break;
            *to = (qz_wchar) SS2 << 24 | (qz_wchar) from[1] << 16 | (qz_wchar) from[2] << 8 |
                  from[3];
            from += 4;
            len -= 4;
        } else if (*from == SS3) {
            if (len < 3)
                break;
            *to = (qz_wchar) SS3 << 16 | (qz_wchar) from[1] << 8 | from[2];
            from += 3;
            len -= 3;
        } else if (IS_HIGHBIT_SET(*from)) {
            if (len < 2)
                break;
            *to = (qz_wchar) from[0] << 8 | from[1];
            from += 2;
            len -= 2;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        count++;
    }
    *to = 0;
    return count;
}

static int
qz_eucjp2wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    return euc2wchar_with_len(from, to, len, 2);
}

static int
qz_euccn2wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    return euc2wchar_with_len(from, to, len, 3);
}

static int
qz_euctw2wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    return euc2wchar_with_len(from, to, len, 4);
}

static int
qz_utf82wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    int count = 0;

    while (len > 0 && *from != '\0') {
        int length = qz_utf8_mblen(from);

        if (length > len)
            break;
        switch (length) {
            case 2:
                *to = (qz_wchar) (from[0] & 0x1f) << 6 | (from[1] & 0x3f);
                break;
            case 3:
                *to = (qz_wchar) (from[0] & 0x0f) << 12 | (qz_wchar) (from[1] & 0x3f) << 6 |
                      (from[2] & 0x3f);
                break;
            case 4:
                *to = (qz_wchar) (from[0] & 0x07) << 18 | (qz_wchar) (from[1] & 0x3f) << 12 |
                      (qz_wchar) (from[2] & 0x3f) << 6 | (from[3] & 0x3f);
                break;
            default:
                /* ASCII, or a byte that cannot start a character: taken as it is */
                *to = *from;
                break;
        }
        from += length;
        len -= length;
        to++;
        count++;
    }
    *to = 0;
    return count;
}

static int
qz_mule2wchar_with_len(const unsigned char *from, qz_wchar *to, int len)
{
    int count = 0;

    while (len > 0 && *from != '\0') {
        int length = qz_mule_mblen(from);

        if (length > len)
            break;
        if (*from >= 0x81 && *from <= 0x8d)
            *to = (qz_wchar) from[0] << 16 | from[1];
        else if (*from == 0x9a || *from == 0x9b)
            *to = (qz_wchar) from[1] << 16 | from[2]; /* the prefix byte is dropped */
        else if (*from >= 0x90 && *from <= 0x99)
            *to = (qz_wchar) from[0] << 16 | (qz_wchar) from[1] << 8 | from[2];
        else if (*from == 0x9c || *from == 0x9d)
            *to = (qz_wchar) from[1] << 16 | (qz_wchar) from[2] << 8 | from[3];
        else
            *to = *from;
        from += length;
        len -= length;
        to++;
        count++;
    }
    *to = 0;
    return count;
}

/* ------------------------------------------------------------------------------------
 * From-wide rules: each stops after len characters or at a zero wide character.
 * ------------------------------------------------------------------------------------
 */

static int
qz_wchar2single_with_len(const qz_wchar *from, unsigned char *to, int len)
{
    int count = 0;

    while (len > 0 && *from != 0) {
        *to++ = (unsigned char) *from++;
        len--;
        count++;
    }
    *to = 0;
    return count;
}

static int
qz_wchar2euc_with_len(const qz_wchar *from, unsigned char *to, int len)
{
    int count = 0;

    while (len > 0 && *from != 0) {
        qz_wchar c = *from;

        if (c & 0xff000000) {
            *to++ = (unsigned char) (c >> 24);
            *to++ = (unsigned char) (c >> 16);
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 4;
        } else if (c & 0x00ff0000) {
            *to++ = (unsigned char) (c >> 16);
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 3;
        } else if (c & 0x0000ff00) {
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 2;
        } else {
            *to++ = (unsigned char) c;
            count++;
        }
        from++;
        len--;
    }
    *to = 0;
    return count;
}

unsigned char *
unicode_to_utf8(qz_wchar c, unsigned char *utf8string)
{
    if (c <= 0x7f) {
        utf8string[0] = (unsigned char) c;
    } else if (c <= 0x7ff) {
        utf8string[0] = (unsigned char) (0xc0 | ((c >> 6) & 0x1f));
        utf8string[1] = (unsigned char) (0x80 | (c & 0x3f));
    } else if (c <= 0xffff) {
        utf8string[0] = (unsigned char) (0xe0 | ((c >> 12) & 0x0f));
        utf8string[1] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
        utf8string[2] = (unsigned char) (0x80 | (c & 0x3f));
    } else {
        utf8string[0] = (unsigned char) (0xf0 | ((c >> 18) & 0x07));
        utf8string[1] = (unsigned char) (0x80 | ((c >> 12) & 0x3f));
        utf8string[2] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
        utf8string[3] = (unsigned char) (0x80 | (c & 0x3f));
    }
    return utf8string;
}

qz_wchar
utf8_to_unicode(const unsigned char *c)
{
    if ((*c & 0x80) == 0)
        return c[0];
    if ((*c & 0xe0) == 0xc0)
        return (qz_wchar) (c[0] & 0x1f) << 6 | (c[1] & 0x3f);
    if ((*c & 0xf0) == 0xe0)
        return (qz_wchar) (c[0] & 0x0f) << 12 | (qz_wchar) (c[1] & 0x3f) << 6 | (c[2] & 0x3f);
    if ((*c & 0xf8) == 0xf0)
        return (qz_wchar) (c[0] & 0x07) << 18 | (qz_wchar) (c[1] & 0x3f) << 12 |
               (qz_wchar) (c[2] & 0x3f) << 6 | (c[3] & 0x3f);
    return 0xffffffff;
}

static int
qz_wchar2utf8_with_len(const qz_wchar *from, unsigned char *to, int len)
{
    int count = 0;

    while (len > 0 && *from != 0) {
        unicode_to_utf8(*from, to);
        int length = qz_utf8_mblen(to);

        to += length;
        count += length;
        from++;
        len--;
    }
    *to = 0;
    return count;
}

static int
qz_wchar2mule_with_len(const qz_wchar *from, unsigned char *to, int len)
{
    int count = 0;

    while (len > 0 && *from != 0) {
        qz_wchar c = *from;
        unsigned char charset = (unsigned char) (c >> 16);

        if (charset >= 0x81 && charset <= 0x8d) {
            *to++ = charset;
            *to++ = (unsigned char) c;
            count += 2;
        } else if (charset >= 0x90 && charset <= 0x99) {
            *to++ = charset;
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 3;
        } else if (charset >= 0xa0 && charset <= 0xdf) {
            *to++ = 0x9a;
            *to++ = charset;
            *to++ = (unsigned char) c;
            count += 3;
        } else if (charset >= 0xe0 && charset <= 0xef) {
            *to++ = 0x9b;
            *to++ = charset;
            *to++ = (unsigned char) c;
            count += 3;
        } else if (charset >= 0xf0 && charset <= 0xf4) {
            *to++ = 0x9c;
            *to++ = charset;
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 4;
        } else if (charset >= 0xf5 && charset <= 0xfe) {
            *to++ = 0x9d;
            *to++ = charset;
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            count += 4;
        } else {
            *to++ = (unsigned char) c;
            count++;
        }
        from++;
        len--;
    }
    *to = 0;
    return count;
}

/* ------------------------------------------------------------------------------------
 * Display-width rules
 * ------------------------------------------------------------------------------------
 */

static int
qz_ascii_dsplen(const unsigned char *s)
{
    if (*s == '\0')
        return 0;
    if (*s < 0x20 || *s == 0x7f)
        return -1;
    return 1;
}

static int
qz_eucjp_dsplen(const unsigned char *s)
{
    if (*s == SS2)
        return 1; /* one-byte katakana */
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return qz_ascii_dsplen(s);
}

static int
qz_euc_dsplen(const unsigned char *s)
{
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return qz_ascii_dsplen(s);
}

static int
qz_sjis_dsplen(const unsigned char *s)
{
    if (*s >= 0xa1 && *s <= 0xdf)
        return 1; /* one-byte katakana */
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return qz_ascii_dsplen(s);
}

static int
qz_doublebyte_dsplen(const unsigned char *s)
{
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return qz_ascii_dsplen(s);
}

/* MULE text has no non-printing characters: control bytes count one column. */
static int
qz_mule_dsplen(const unsigned char *s)
{
    if ((*s >= 0x81 && *s <= 0x8d) || *s == 0x9a || *s == 0x9b)
        return 1;
    if ((*s >= 0x90 && *s <= 0x99) || *s == 0x9c || *s == 0x9d)
        return 2;
    return 1;
}

static bool
code_point_in_ranges(qz_wchar c, const UnicodeWidthRange *ranges, int count)
{
    if (c < ranges[0].first || c > ranges[count - 1].last)
        return false;

    int low = 0;
    int high = count - 1;

    while (low <= high) {
        int middle = low + (high - low) / 2;

        if (c > ranges[middle].last)
            low = middle + 1;
        else if (c < ranges[middle].first)
            high = middle - 1;
        else
            return true;
    }
    return false;
}

/* Terminal columns of a code point; the non-spacing test comes before the wide one. */
static int
ucs_wcwidth(qz_wchar c)
{
    if (c == 0)
        return 0;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff)
        return -1;
    if (code_point_in_ranges(c, unicode_nonspacing_ranges,
                             (int) lengthof(unicode_nonspacing_ranges)))
        return 0;
    if (code_point_in_ranges(c, unicode_wide_ranges, (int) lengthof(unicode_wide_ranges)))
        return 2;
    return 1;
}

static int
qz_utf8_dsplen(const unsigned char *s)
{
    return ucs_wcwidth(utf8_to_unicode(s));
}

/* ------------------------------------------------------------------------------------
 * Character checks: the length of one valid complete character, else -1.
 * ------------------------------------------------------------------------------------
 */

/* Every byte is a character of a single-byte encoding; the string check rejects zero. */
static int
qz_latin1_verifychar(const unsigned char *s, int len)
{
    return 1;
}

static int
qz_eucjp_verifychar(const unsigned char *s, int len)
{
    unsigned char lead = s[0];

    if (lead == SS2) {
        if (len < 2 || s[1] < 0xa1 || s[1] > 0xdf)
            return -1;
        return 2;
    }
    if (lead == SS3) {
        if (len < 3 || !IS_EUC_RANGE_VALID(s[1]) || !IS_EUC_RANGE_VALID(s[2]))
            return -1;
        return 3;
    }
    if (IS_HIGHBIT_SET(lead)) {
        if (len < 2 || !IS_EUC_RANGE_VALID(lead) || !IS_EUC_RANGE_VALID(s[1]))
            return -1;
        return 2;
    }
    return 1;
}

/* Also EUC_CN: the single-shift leads 0x8E and 0x8F fail the lead range test. */
static int
qz_euckr_verifychar(const unsigned char *s, int len)
{
    if (IS_HIGHBIT_SET(s[0])) {
        if (len < 2 || !IS_EUC_RANGE_VALID(s[0]) || !IS_EUC_RANGE_VALID(s[1]))
            return -1;
        return 2;
    }
    return 1;
}

static int
qz_euctw_verifychar(const unsigned char *s, int len)
{
    unsigned char lead = s[0];

    if (lead == SS2) {
        if (len < 4 || s[1] < 0xa1 || s[1] > 0xa7 || !IS_EUC_RANGE_VALID(s[2]) ||
            !IS_EUC_RANGE_VALID(s[3]))
            return -1;
        return 4;
    }
    if (lead == SS3)
        return -1;
    if (IS_HIGHBIT_SET(lead)) {
        if (len < 2 || !IS_EUC_RANGE_VALID(s[1]))
            return -1;
        return 2;
    }
    return 1;
}

static int
qz_johab_verifychar(const unsigned char *s, int len)
{
    int length = qz_eucjp_mblen(s);

    if (length > len)
        return -1;
    for (int i = 1; i < length; i++) {
        if (!IS_EUC_RANGE_VALID(s[i]))
            return -1;
    }
    return length;
}

static int
qz_mule_verifychar(const unsigned char *s, int len)
{
    int length = qz_mule_mblen(s);

    if (length > len)
        return -1;
    for (int i = 1; i < length; i++) {
        if (!IS_HIGHBIT_SET(s[i]))
            return -1;
    }
    return length;
}

static int
qz_sjis_verifychar(const unsigned char *s, int len)
{
    int length = qz_sjis_mblen(s);

    if (length > len)
        return -1;
    if (length == 1)
        return 1;

    unsigned char lead = s[0];
    unsigned char trail = s[1];
    bool lead_valid = (lead >= 0x81 && lead <= 0x9f) || (lead >= 0xe0 && lead <= 0xfc);
    bool trail_valid = (trail >= 0x40 && trail <= 0x7e) || (trail >= 0x80 && trail <= 0xfc);

    if (!lead_valid || !trail_valid)
        return -1;
    return 2;
}

/* BIG5, GBK and UHC. */
static int
qz_doublebyte_verifychar(const unsigned char *s, int len)
{
    int length = qz_doublebyte_mblen(s);

    if (length > len)
        return -1;
    /* The sequence qz_encoding_set_invalid writes must never pass. */
    if (length == 2 && s[0] == 0x8d && s[1] == 0x20)
        return -1;
    for (int i = 1; i < length; i++) {
        if (s[i] == '\0')
            return -1;
    }
    return length;
}

static int
qz_gb18030_verifychar(const unsigned char *s, int len)
{
    if (!IS_HIGHBIT_SET(s[0]))
        return 1;
    if (len >= 4 && s[1] >= 0x30 && s[1] <= 0x39) {
        if (s[0] >= 0x81 && s[0] <= 0xfe && s[2] >= 0x81 && s[2] <= 0xfe && s[3] >= 0x30 &&
            s[3] <= 0x39)
            return 4;
        return -1;
    }
    if (len >= 2 && s[0] >= 0x81 && s[0] <= 0xfe) {
        if ((s[1] >= 0x40 && s[1] <= 0x7e) || (s[1] >= 0x80 && s[1] <= 0xfe))
            return 2;
    }
    return -1;
}

bool
qz_utf8_islegal(const unsigned char *source, int length)
{
    unsigned char a;

    switch (length) {
        default:
            return false;
        case 4:
            a = source[3];
            if (a < 0x80 || a > 0xbf)
                return false;
            [[fallthrough]];
        case 3:
            a = source[2];
            if (a < 0x80 || a > 0xbf)
                return false;
            [[fallthrough]];
        case 2:
            a = source[1];
            switch (*source) {
                case 0xe0: /* no overlong three-byte forms */
                    if (a < 0xa0 || a > 0xbf)
                        return false;
                    break;
                case 0xed: /* no surrogates */
                    if (a < 0x80 || a > 0x9f)
                        return false;
                    break;
                case 0xf0: /* no overlong four-byte forms */
                    if (a < 0x90 || a > 0xbf)
                        return false;
                    break;
                case 0xf4: /* nothing above U+10FFFF */
                    if (a < 0x80 || a > 0x8f)
                        return false;
                    break;
                default:
                    if (a < 0x80 || a > 0xbf)
                        return false;
                    break;
            }
            [[fallthrough]];
        case 1:
            a = *source;
            if (a >= 0x80 && a < 0xc2)
                return false;
            if (a > 0xf4)
                return false;
            break;
    }
    return true;
}

static int
qz_utf8_verifychar(const unsigned char *s, int len)
{
    if (!IS_HIGHBIT_SET(*s))
        return *s == '\0' ? -1 : 1;

    int length = qz_utf8_mblen(s);

    if (length > len || !qz_utf8_islegal(s, length))
        return -1;
    return length;
}

/* ------------------------------------------------------------------------------------
 * String checks: the byte length of the longest valid prefix.
 * ------------------------------------------------------------------------------------
 */

/* Single-byte encodings and SQL_ASCII: everything up to the first zero byte. */
static int
qz_latin1_verifystr(const unsigned char *s, int len)
{
    const void *zero = memchr(s, 0, (size_t) len);

    return zero == nullptr ? len : (int) ((const unsigned char *) zero - s);
}

/* The common loop of the multi-byte encodings around their character check. */
static inline int
verify_multibyte_string(const unsigned char *s, int len, mbchar_verifier verifychar)
{
    const unsigned char *start = s;

    while (len > 0) {
        int length;

        if (!IS_HIGHBIT_SET(*s)) {
            if (*s == '\0')
                break;
            length = 1;
        } else {
            length = verifychar(s, len);
            if (length == -1)
                break;
        }
        s += length;
        len -= length;
    }
    return (int) (s - start);
}

#define DEFINE_VERIFYSTR(rule)                                                   \
    static int qz_##rule##_verifystr(const unsigned char *s, int len)            \
    {                                                                            \
        return verify_multibyte_string(s, len, qz_##rule##_verifychar);          \
    }

DEFINE_VERIFYSTR(eucjp)
DEFINE_VERIFYSTR(euckr)
DEFINE_VERIFYSTR(euctw)
DEFINE_VERIFYSTR(johab)
DEFINE_VERIFYSTR(mule)
DEFINE_VERIFYSTR(sjis)
DEFINE_VERIFYSTR(doublebyte)
DEFINE_VERIFYSTR(gb18030)

/*
 * The UTF-8 automaton. Each state is a bit offset into a 32-bit word; the word of a byte
 * holds, at the offset of every state, the 5-bit number of the state that byte leads to, so
 * next = (utf8_transition[byte] >> state) & 31. The lookup does not depend on the previous
 * state, which lets the loads of consecutive bytes overlap. ERR is 0 and no word has bits
 * below 5 set, so the error state is never left.
 */
enum Utf8State : uint32
{
    UTF8_ERR = 0,  /* error */
    UTF8_BGN = 11, /* begin/end of a character */
    UTF8_CS1 = 16, /* one more continuation byte expected */
    UTF8_CS2 = 1,  /* two more */
    UTF8_CS3 = 5,  /* three more */
    UTF8_P3A = 6,  /* after lead 0xE0: second byte 0xA0-0xBF */
    UTF8_P3B = 20, /* after lead 0xED: second byte 0x80-0x9F */
    UTF8_P4A = 25, /* after lead 0xF0: second byte 0x90-0xBF */
    UTF8_P4B = 30, /* after lead 0xF4: second byte 0x80-0x8F */
};

/* Transition words by byte class. */
#define UTF8_ILL 0u          /* 0x00, 0xC0, 0xC1, 0xF5-0xFF */
#define UTF8_ASC 0x5800u     /* 0x01-0x7F */
#define UTF8_CR1 0x410B0020u /* 0x80-0x8F */
#define UTF8_CR2 0x030B0020u /* 0x90-0x9F */
#define UTF8_CR3 0x020B0420u /* 0xA0-0xBF */
#define UTF8_L2A 0x8000u     /* 0xC2-0xDF */
#define UTF8_L3A 0x3000u     /* 0xE0 */
#define UTF8_L3B 0x0800u     /* 0xE1-0xEC, 0xEE-0xEF */
#define UTF8_L3C 0xA000u     /* 0xED */
#define UTF8_L4A 0xC800u     /* 0xF0 */
#define UTF8_L4B 0x2800u     /* 0xF1-0xF3 */
#define UTF8_L4C 0xF000u     /* 0xF4 */

/* The words must encode the transitions their comments describe. */
StaticAssertDecl(((UTF8_ASC >> UTF8_BGN) & 31) == UTF8_BGN, "ASCII keeps begin");
StaticAssertDecl(((UTF8_CR1 >> UTF8_CS1) & 31) == UTF8_BGN, "last continuation ends");
StaticAssertDecl(((UTF8_CR1 >> UTF8_CS3) & 31) == UTF8_CS2, "continuation counts down");
StaticAssertDecl(((UTF8_CR1 >> UTF8_P3B) & 31) == UTF8_CS1, "0xED 0x80-0x8F allowed");
StaticAssertDecl(((UTF8_CR1 >> UTF8_P4B) & 31) == UTF8_CS2, "0xF4 0x80-0x8F allowed");
StaticAssertDecl(((UTF8_CR1 >> UTF8_P4A) & 31) == UTF8_ERR, "0xF0 0x80-0x8F overlong");
StaticAssertDecl(((UTF8_CR2 >> UTF8_P4A) & 31) == UTF8_CS2, "0xF0 0x90-0x9F allowed");
StaticAssertDecl(((UTF8_CR2 >> UTF8_P4B) & 31) == UTF8_ERR, "above U+10FFFF");
StaticAssertDecl(((UTF8_CR3 >> UTF8_P3A) & 31) == UTF8_CS1, "0xE0 0xA0-0xBF allowed");
StaticAssertDecl(((UTF8_CR3 >> UTF8_P3B) & 31) == UTF8_ERR, "surrogates");
StaticAssertDecl(((UTF8_L4C >> UTF8_BGN) & 31) == UTF8_P4B, "0xF4 lead");

static constexpr uint32
utf8_transition_of(unsigned byte)
{
    if (byte == 0)
        return UTF8_ILL;
    if (byte < 0x80)
        return UTF8_ASC;
    if (byte < 0x90)
        return UTF8_CR1;
    if (byte < 0xa0)
        return UTF8_CR2;
    if (byte < 0xc0)
        return UTF8_CR3;
    if (byte < 0xc2)
        return UTF8_ILL;
    if (byte < 0xe0)
        return UTF8_L2A;
    if (byte == 0xe0)
        return UTF8_L3A;
    if (byte == 0xed)
        return UTF8_L3C;
    if (byte < 0xf0)
        return UTF8_L3B;
    if (byte == 0xf0)
        return UTF8_L4A;
    if (byte < 0xf4)
        return UTF8_L4B;
    if (byte == 0xf4)
        return UTF8_L4C;
    return UTF8_ILL;
}

struct Utf8TransitionTable
{
    uint32 word[256];

    constexpr Utf8TransitionTable() : word()
    {
        for (unsigned byte = 0; byte < 256; byte++)
            word[byte] = utf8_transition_of(byte);
    }
};

static constexpr Utf8TransitionTable utf8_transition;

/* Bytes the fast path looks at in one step. */
#define UTF8_BLOCK_SIZE 32

/* True when none of the 32 bytes at s is zero or has its high bit set. */
static inline bool
utf8_block_is_plain_ascii(const unsigned char *s)
{
#ifdef QZ_UTF8_SSE2
    __m128i first = _mm_loadu_si128((const __m128i *) s);
    __m128i second = _mm_loadu_si128((const __m128i *) (s + 16));
    /* A zero in either half makes the bytewise minimum zero. */
    __m128i zeros = _mm_cmpeq_epi8(_mm_min_epu8(first, second), _mm_setzero_si128());
    __m128i high_bits = _mm_or_si128(first, second);

    return _mm_movemask_epi8(_mm_or_si128(zeros, high_bits)) == 0;
#else
    const uint64 ones = UINT64CONST(0x0101010101010101);
    const uint64 high = UINT64CONST(0x8080808080808080);
    uint64 any_high = 0;
    uint64 any_zero = 0;

    for (int i = 0; i < UTF8_BLOCK_SIZE; i += 8) {
        uint64 word;

        memcpy(&word, s + i, sizeof(word));
        any_high |= word;
        /* Sets the high bit of a byte that is zero (exact for bytes below 0x80). */
        any_zero |= (word - ones) & ~word;
    }
    return ((any_high | any_zero) & high) == 0;
#endif
}

/*
 * Feeds count bytes to the automaton. Only the low 5 bits of the running value are the state;
 * masking the shift count instead of the result lets the processor's own count masking do
 * the work, which keeps one shift per byte on the dependency chain.
 */
static inline uint32
utf8_advance(uint32 state, const unsigned char *s, int count)
{
#pragma GCC unroll 8
    for (int i = 0; i < count; i++)
        state = utf8_transition.word[s[i]] >> (state & 31);
    return state & 31;
}

static int
qz_utf8_verifystr(const unsigned char *s, int len)
{
    const unsigned char *start = s;
    const int original_len = len;

    if (len >= UTF8_BLOCK_SIZE) {
        uint32 state = UTF8_BGN;

        while (len >= UTF8_BLOCK_SIZE) {
            if (state != UTF8_BGN || !utf8_block_is_plain_ascii(s))
                state = utf8_advance(state, s, UTF8_BLOCK_SIZE);
            s += UTF8_BLOCK_SIZE;
            len -= UTF8_BLOCK_SIZE;
        }

        if (state == UTF8_ERR) {
            /* The exact end of the valid prefix is found by the byte-wise loop. */
            s = start;
            len = original_len;
        } else if (state != UTF8_BGN) {
            /* Back up to the lead byte of the character the last block cut. */
            do {
                s--;
                len++;
            } while (qz_utf8_mblen(s) <= 1);
        }
    }
    return (int) (s - start) + verify_multibyte_string(s, len, qz_utf8_verifychar);
}

/* The routine table and the rule functions it names. */
#include "common/wchar_table.h"

StaticAssertDecl(lengthof(qz_wchar_table) == _QZ_LAST_ENCODING_,
                 "one routine row per encoding identifier");

/* ------------------------------------------------------------------------------------
 * Dispatch by encoding identifier
 * ------------------------------------------------------------------------------------
 */

int
qz_encoding_mblen(int encoding, const char *mbstr)
{
    if (!QZ_VALID_ENCODING(encoding))
        return 1;
    return qz_wchar_table[encoding].mblen((const unsigned char *) mbstr);
}

int
qz_encoding_mblen_bounded(int encoding, const char *mbstr)
{
    return (int) strnlen(mbstr, (size_t) qz_encoding_mblen(encoding, mbstr));
}

int
qz_encoding_mblen_or_incomplete(int encoding, const char *mbstr, size_t remaining)
{
    /* The GB18030 length rule reads the second byte, which may not be there. */
    if (remaining < 1 ||
        (encoding == QZ_GB18030 && IS_HIGHBIT_SET(*mbstr) && remaining < 2))
        return INT_MAX;
    return qz_encoding_mblen(encoding, mbstr);
}

int
qz_encoding_dsplen(int encoding, const char *mbstr)
{
    if (!QZ_VALID_ENCODING(encoding))
        return qz_ascii_dsplen((const unsigned char *) mbstr);
    return qz_wchar_table[encoding].dsplen((const unsigned char *) mbstr);
}

int
qz_encoding_verifymbchar(int encoding, const char *mbstr, int len)
{
    if (!QZ_VALID_ENCODING(encoding))
        return 1;
    return qz_wchar_table[encoding].mbverifychar((const unsigned char *) mbstr, len);
}

int
qz_encoding_verifymbstr(int encoding, const char *mbstr, int len)
{
    if (!QZ_VALID_ENCODING(encoding))
        return qz_latin1_verifystr((const unsigned char *) mbstr, len);
    return qz_wchar_table[encoding].mbverifystr((const unsigned char *) mbstr, len);
}

int
qz_encoding_max_length(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        return 1;
    return qz_wchar_table[encoding].maxmblen;
}

void
qz_encoding_set_invalid(int encoding, char *dst)
{
    Assert(qz_encoding_max_length(encoding) > 1);

    dst[0] = (char) (encoding == QZ_UTF8 ? 0xc0 : 0x8d);
    dst[1] = ' ';
}

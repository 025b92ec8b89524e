/*
 * wchar_test.cpp
 *    The per-encoding routines: validity of characters and strings for every multi-byte
 *    rule (invalid, truncated and overlong sequences, surrogates, code points above
 *    U+10FFFF, lead and trail ranges, embedded zero bytes), the UTF-8 block fast path
 *    against the byte-wise check, wide-character conversion, display widths and the
 *    fallbacks for invalid identifiers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "mb/qz_wchar.h"

#include <random>
#include <string>
#include <vector>

namespace {

std::string
bytes(std::initializer_list<int> values)
{
    std::string result;
    for (int value : values)
        result.push_back((char) value);
    return result;
}

int
check_char(int encoding, const std::string &text)
{
    return qz_encoding_verifymbchar(encoding, text.data(), (int) text.size());
}

int
check_string(int encoding, const std::string &text)
{
    return qz_encoding_verifymbstr(encoding, text.data(), (int) text.size());
}

/* The byte-wise definition of the string check, for comparison with the fast path. */
int
reference_verifystr(int encoding, const std::string &text)
{
    int position = 0;
    int remaining = (int) text.size();

    while (remaining > 0) {
        unsigned char ch = (unsigned char) text[position];
        int length;

        if (ch == 0)
            break;
        if (ch < 0x80)
            length = 1;
        else {
            length = qz_encoding_verifymbchar(encoding, text.data() + position, remaining);
            if (length < 0)
                break;
        }
        position += length;
        remaining -= length;
    }
    return position;
}

struct CharCase
{
    int encoding;
    std::string text;
    int expected; /* character length, or -1 */
};

TEST(EncodingChecks, Utf8Characters)
{
    const CharCase cases[] = {
        {QZ_UTF8, "a", 1},
        {QZ_UTF8, bytes({0x00}), -1},                   /* zero byte */
        {QZ_UTF8, bytes({0xc3, 0xa9}), 2},              /* U+00E9 */
        {QZ_UTF8, bytes({0xc0, 0x80}), -1},             /* overlong NUL */
        {QZ_UTF8, bytes({0xc1, 0xbf}), -1},             /* overlong two-byte */
        {QZ_UTF8, bytes({0xc2, 0x7f}), -1},             /* bad continuation */
        {QZ_UTF8, bytes({0xc2}), -1},                   /* truncated */
        {QZ_UTF8, bytes({0xe0, 0x80, 0x80}), -1},       /* overlong three-byte */
        {QZ_UTF8, bytes({0xe0, 0x9f, 0xbf}), -1},
        {QZ_UTF8, bytes({0xe0, 0xa0, 0x80}), 3},        /* U+0800 */
        {QZ_UTF8, bytes({0xed, 0x9f, 0xbf}), 3},        /* U+D7FF */
        {QZ_UTF8, bytes({0xed, 0xa0, 0x80}), -1},       /* surrogate U+D800 */
        {QZ_UTF8, bytes({0xed, 0xbf, 0xbf}), -1},       /* surrogate U+DFFF */
        {QZ_UTF8, bytes({0xee, 0x80, 0x80}), 3},        /* U+E000 */
        {QZ_UTF8, bytes({0xe2, 0x82}), -1},             /* truncated euro sign */
        {QZ_UTF8, bytes({0xe2, 0x82, 0xac}), 3},        /* euro sign */
        {QZ_UTF8, bytes({0xf0, 0x80, 0x80, 0x80}), -1}, /* overlong four-byte */
        {QZ_UTF8, bytes({0xf0, 0x8f, 0xbf, 0xbf}), -1},
        {QZ_UTF8, bytes({0xf0, 0x90, 0x80, 0x80}), 4},  /* U+10000 */
        {QZ_UTF8, bytes({0xf4, 0x8f, 0xbf, 0xbf}), 4},  /* U+10FFFF */
        {QZ_UTF8, bytes({0xf4, 0x90, 0x80, 0x80}), -1}, /* U+110000 */
        {QZ_UTF8, bytes({0xf5, 0x80, 0x80, 0x80}), -1},
        {QZ_UTF8, bytes({0xf8, 0x88, 0x80, 0x80, 0x80}), -1},
        {QZ_UTF8, bytes({0xff}), -1},
        {QZ_UTF8, bytes({0x80}), -1},                   /* lone continuation */
        {QZ_UTF8, bytes({0xbf}), -1},
        {QZ_UTF8, bytes({0xf0, 0x9f, 0x98}), -1},       /* truncated emoji */
        {QZ_UTF8, bytes({0xf0, 0x9f, 0x98, 0x80}), 4},  /* U+1F600 */
        {QZ_UTF8, bytes({0xe2, 0x00, 0xac}), -1},       /* zero inside a character */
    };

    for (const CharCase &c : cases)
        EXPECT_EQ(check_char(c.encoding, c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(EncodingChecks, Utf8IsLegal)
{
    EXPECT_TRUE(qz_utf8_islegal((const unsigned char *) "a", 1));
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "\xc0\x80", 2));
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "\xed\xa0\x80", 3));
    EXPECT_TRUE(qz_utf8_islegal((const unsigned char *) "\xed\x9f\xbf", 3));
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "\xf4\x90\x80\x80", 4));
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "\xf5\x80\x80\x80", 4));
    /* only lengths 1 to 4 are ever legal */
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "a", 0));
    EXPECT_FALSE(qz_utf8_islegal((const unsigned char *) "\xf0\x90\x80\x80\x80", 5));
}

TEST(EncodingChecks, MultiByteLeadAndTrailRules)
{
    const CharCase cases[] = {
        /* EUC_JP: SS2 + katakana A1-DF; SS3 + two trail bytes; lead and trail A1-FE */
        {QZ_EUC_JP, bytes({0x8e, 0xa1}), 2},
        {QZ_EUC_JP, bytes({0x8e, 0xdf}), 2},
        {QZ_EUC_JP, bytes({0x8e, 0xe0}), -1},
        {QZ_EUC_JP, bytes({0x8e}), -1},
        {QZ_EUC_JP, bytes({0x8f, 0xa1, 0xa1}), 3},
        {QZ_EUC_JP, bytes({0x8f, 0xa1, 0xa0}), -1},
        {QZ_EUC_JP, bytes({0x8f, 0xa1}), -1},
        {QZ_EUC_JP, bytes({0xa4, 0xa2}), 2},
        {QZ_EUC_JP, bytes({0xa4, 0xff}), -1},
        {QZ_EUC_JP, bytes({0xa0, 0xa2}), -1}, /* lead below A1 */
        {QZ_EUC_JP, bytes({0xff, 0xa2}), -1},
        {QZ_EUC_JP, bytes({0xa4}), -1},
        {QZ_EUC_JIS_2004, bytes({0x8f, 0xfe, 0xfe}), 3},
        /* EUC_KR and EUC_CN: single-shift leads are invalid */
        {QZ_EUC_KR, bytes({0xb0, 0xa1}), 2},
        {QZ_EUC_KR, bytes({0x8e, 0xa1}), -1},
        {QZ_EUC_KR, bytes({0x8f, 0xa1, 0xa1}), -1},
        {QZ_EUC_KR, bytes({0xb0, 0x41}), -1},
        {QZ_EUC_CN, bytes({0xb0, 0xa1}), 2},
        {QZ_EUC_CN, bytes({0x8e, 0xa1, 0xa1}), -1},
        /* EUC_TW: SS2 plane A1-A7 and two trail bytes; SS3 invalid; any other lead */
        {QZ_EUC_TW, bytes({0x8e, 0xa1, 0xa1, 0xa1}), 4},
        {QZ_EUC_TW, bytes({0x8e, 0xa7, 0xfe, 0xfe}), 4},
        {QZ_EUC_TW, bytes({0x8e, 0xa8, 0xa1, 0xa1}), -1},
        {QZ_EUC_TW, bytes({0x8e, 0xa1, 0xa1}), -1},
        {QZ_EUC_TW, bytes({0x8f, 0xa1, 0xa1}), -1},
        {QZ_EUC_TW, bytes({0x90, 0xa1}), 2},
        {QZ_EUC_TW, bytes({0xc4, 0x21}), -1},
        /* SJIS: katakana one byte; lead 81-9F/E0-FC, trail 40-7E/80-FC */
        {QZ_SJIS, bytes({0xb1}), 1},
        {QZ_SJIS, bytes({0x82, 0xa0}), 2},
        {QZ_SJIS, bytes({0x81, 0x40}), 2},
        {QZ_SJIS, bytes({0xfc, 0xfc}), 2},
        {QZ_SJIS, bytes({0x82, 0x7f}), -1},
        {QZ_SJIS, bytes({0x82, 0xfd}), -1},
        {QZ_SJIS, bytes({0x82, 0x3f}), -1},
        {QZ_SJIS, bytes({0xa0, 0x40}), -1}, /* lead A0 is neither katakana nor a lead */
        {QZ_SJIS, bytes({0xfd, 0x40}), -1},
        {QZ_SJIS, bytes({0x82}), -1},
        {QZ_SHIFT_JIS_2004, bytes({0xe0, 0x80}), 2},
        /* BIG5, GBK, UHC: any trail but zero; 8D 20 is reserved as invalid */
        {QZ_BIG5, bytes({0xa4, 0x40}), 2},
        {QZ_BIG5, bytes({0xa4, 0x00}), -1},
        {QZ_BIG5, bytes({0x8d, 0x20}), -1},
        {QZ_BIG5, bytes({0x8d, 0x21}), 2},
        {QZ_GBK, bytes({0x81, 0x40}), 2},
        {QZ_UHC, bytes({0x81, 0x41}), 2},
        {QZ_UHC, bytes({0x81}), -1},
        /* GB18030: two-byte and four-byte forms */
        {QZ_GB18030, bytes({0x81, 0x40}), 2},
        {QZ_GB18030, bytes({0x81, 0x7f}), -1},
        {QZ_GB18030, bytes({0x81, 0xff}), -1},
        {QZ_GB18030, bytes({0x81, 0x30, 0x81, 0x30}), 4},
        {QZ_GB18030, bytes({0x81, 0x30, 0x81, 0x3a}), -1},
        {QZ_GB18030, bytes({0x81, 0x30, 0x7f, 0x30}), -1},
        {QZ_GB18030, bytes({0xff, 0x30, 0x81, 0x30}), -1},
        {QZ_GB18030, bytes({0x81, 0x30}), -1}, /* a digit second byte needs four bytes */
        {QZ_GB18030, bytes({0x80, 0x40}), -1},
        {QZ_GB18030, bytes({0x81}), -1},
        /* JOHAB: any lead, trail bytes A1-FE */
        {QZ_JOHAB, bytes({0x88, 0xa1}), 2},
        {QZ_JOHAB, bytes({0x88, 0x61}), -1},
        {QZ_JOHAB, bytes({0x8f, 0xa1, 0xa1}), 3},
        {QZ_JOHAB, bytes({0x8f, 0xa1}), -1},
        /* MULE_INTERNAL: every byte after the lead has its high bit */
        {QZ_MULE_INTERNAL, bytes({0x81, 0xe9}), 2},
        {QZ_MULE_INTERNAL, bytes({0x81, 0x69}), -1},
        {QZ_MULE_INTERNAL, bytes({0x92, 0xb0, 0xa1}), 3},
        {QZ_MULE_INTERNAL, bytes({0x9a, 0xa0, 0xb1}), 3},
        {QZ_MULE_INTERNAL, bytes({0x9d, 0xf5, 0xa1, 0xa1}), 4},
        {QZ_MULE_INTERNAL, bytes({0x9d, 0xf5, 0xa1}), -1},
        /* single-byte encodings take every byte, the zero byte included */
        {QZ_LATIN1, bytes({0xff}), 1},
        {QZ_LATIN1, bytes({0x00}), 1},
        {QZ_SQL_ASCII, bytes({0x80}), 1},
    };

    for (const CharCase &c : cases) {
        EXPECT_EQ(check_char(c.encoding, c.text), c.expected)
            << qz_encoding_to_char_private(c.encoding) << " " << testing::PrintToString(c.text);
    }
}

TEST(EncodingChecks, StringChecksStopAtZeroBytesAndBadCharacters)
{
    struct StringCase
    {
        int encoding;
        std::string text;
        int expected;
    };
    const StringCase cases[] = {
        {QZ_SQL_ASCII, bytes({'a', 0x80, 0xff, 'b'}), 4}, /* SQL_ASCII takes high bytes */
        {QZ_SQL_ASCII, std::string("ab\0cd", 5), 2},
        {QZ_LATIN1, std::string("\xe9t\xe9\0x", 5), 3},
        {QZ_KOI8U, "plain", 5},
        {QZ_UTF8, std::string("ab\0cd", 5), 2},
        {QZ_UTF8, "caf\xc3\xa9!", 6},
        {QZ_UTF8, "caf\xc3", 3},
        {QZ_UTF8, "x\xed\xa0\x80y", 1},
        {QZ_EUC_JP, "a\xa4\xa2\x8e\xb1z", 6},
        {QZ_EUC_JP, std::string("a\xa4\xa2\0\xa4\xa2", 6), 3},
        {QZ_EUC_JP, "a\xa4\xa2\xa4", 3},
        {QZ_EUC_KR, "\xb0\xa1\x8e\xa1", 2},
        {QZ_EUC_TW, "\x8e\xa2\xa1\xa1x", 5},
        {QZ_SJIS, "\x82\xa0\xb1\x82", 3},
        {QZ_SJIS, std::string("\x82\xa0\0\x82\xa0", 5), 2},
        {QZ_BIG5, std::string("\xa4\x40\xa4\0", 4), 2},
        {QZ_GB18030, "\x81\x30\x81\x30\x81\x40\x81", 6},
        {QZ_JOHAB, "\x88\xa1\x88\x61", 2},
        {QZ_MULE_INTERNAL, "a\x81\xe9\x81", 3},
    };

    for (const StringCase &c : cases) {
        EXPECT_EQ(check_string(c.encoding, c.text), c.expected)
            << qz_encoding_to_char_private(c.encoding) << " " << testing::PrintToString(c.text);
    }
}

TEST(EncodingChecks, Utf8FastPathEdges)
{
    std::string ascii(40, 'x');

    EXPECT_EQ(check_string(QZ_UTF8, ascii), 40);
    EXPECT_EQ(check_string(QZ_UTF8, ascii + bytes({0xe2, 0x82})), 40);

    std::string with_zero = ascii + bytes({0xe2, 0x82});
    with_zero[35] = '\0';
    EXPECT_EQ(check_string(QZ_UTF8, with_zero), 35);

    /* a character cut by the 32-byte block boundary, complete in the tail */
    std::string straddling = std::string(31, 'a') + "\xe2\x82\xac" + std::string(10, 'b');
    EXPECT_EQ(check_string(QZ_UTF8, straddling), (int) straddling.size());

    /* the same, but the input ends inside the character right after the block */
    std::string cut = std::string(31, 'a') + "\xf0\x9f";
    EXPECT_EQ(check_string(QZ_UTF8, cut), 31);

    /* an error in the first block, found exactly by the byte-wise rerun */
    std::string early_error = std::string(5, 'a') + "\xc0\x80" + std::string(60, 'b');
    EXPECT_EQ(check_string(QZ_UTF8, early_error), 5);

    /* a surrogate after many valid multi-byte blocks */
    std::string multibyte;
    for (int i = 0; i < 40; i++)
        multibyte += "\xd0\x96";
    EXPECT_EQ(check_string(QZ_UTF8, multibyte + "\xed\xa0\x80" + std::string(40, 'z')),
              (int) multibyte.size());
}

/*
 * The block fast path must agree with the byte-wise check on every input: random mixtures
 * of ASCII, valid characters of each length, and injected faults (zero bytes, truncations,
 * overlong forms, surrogates, bytes above U+10FFFF) at every offset around the blocks.
 */
TEST(EncodingChecks, Utf8FastPathAgreesWithByteWiseCheck)
{
    const std::vector<std::string> pieces = {
        "a", "Z", "0", " ", "\xc3\xa9", "\xdf\xbf", "\xe2\x82\xac", "\xef\xbf\xbd",
        "\xed\x9f\xbf", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
    };
    const std::vector<std::string> faults = {
        std::string(1, '\0'), "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xf5", "\x80", "\xe2\x82", "\xf0\x9f\x98", "\xc3",
    };
    std::mt19937 random(20261216);

    for (int round = 0; round < 4000; round++) {
        std::string text;
        int target = (int) (random() % 140);
        bool ascii_only = random() % 3 == 0;

        while ((int) text.size() < target)
            text += ascii_only ? pieces[random() % 4] : pieces[random() % pieces.size()];
        if (random() % 2 == 0) {
            size_t position = random() % (text.size() + 1);
            text.insert(position, faults[random() % faults.size()]);
        }
        ASSERT_EQ(check_string(QZ_UTF8, text), reference_verifystr(QZ_UTF8, text))
            << testing::PrintToString(text);
    }
}

TEST(EncodingChecks, MblenOrIncomplete)
{
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_GB18030, "\x81", 1), INT_MAX);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_GB18030, "\x81\x30", 2), 4);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_GB18030, "\x81\x40", 2), 2);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_GB18030, "a", 1), 1);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_UTF8, "\xe2", 1), 3);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_UTF8, "\xe2", 0), INT_MAX);
    EXPECT_EQ(qz_encoding_mblen_bounded(QZ_UTF8, "\xe2\x82"), 2);
    EXPECT_EQ(qz_encoding_mblen_bounded(QZ_UTF8, "\xe2\x82\xac"), 3);
}

TEST(EncodingLengths, LengthRules)
{
    struct LengthCase
    {
        int encoding;
        int lead;
        int expected;
    };
    const LengthCase cases[] = {
        {QZ_UTF8, 0x41, 1},    {QZ_UTF8, 0x80, 1},    {QZ_UTF8, 0xc2, 2},
        {QZ_UTF8, 0xe0, 3},    {QZ_UTF8, 0xf4, 4},    {QZ_UTF8, 0xf8, 1},
        {QZ_EUC_JP, 0x8e, 2},  {QZ_EUC_JP, 0x8f, 3},  {QZ_EUC_JP, 0xb0, 2},
        {QZ_EUC_CN, 0x8e, 3},  {QZ_EUC_CN, 0x8f, 3},  {QZ_EUC_CN, 0xb0, 2},
        {QZ_EUC_TW, 0x8e, 4},  {QZ_EUC_TW, 0x8f, 3},  {QZ_EUC_TW, 0xb0, 2},
        {QZ_MULE_INTERNAL, 0x81, 2}, {QZ_MULE_INTERNAL, 0x8d, 2},
        {QZ_MULE_INTERNAL, 0x8e, 1}, {QZ_MULE_INTERNAL, 0x90, 3},
        {QZ_MULE_INTERNAL, 0x9b, 3}, {QZ_MULE_INTERNAL, 0x9d, 4},
        {QZ_SJIS, 0xb1, 1},    {QZ_SJIS, 0x82, 2},    {QZ_BIG5, 0xa4, 2},
        {QZ_JOHAB, 0x8f, 3},   {QZ_LATIN1, 0xe9, 1},
    };

    for (const LengthCase &c : cases) {
        char text[4] = {(char) c.lead, 0, 0, 0};
        EXPECT_EQ(qz_encoding_mblen(c.encoding, text), c.expected)
            << qz_encoding_to_char_private(c.encoding) << " lead " << c.lead;
    }
    EXPECT_EQ(qz_mule_mblen((const unsigned char *) "\x9c"), 4);
    EXPECT_EQ(qz_utf_mblen_private((const unsigned char *) "\xf0"), 4);
}

TEST(EncodingLengths, InvalidIdentifiersBehaveAsSqlAscii)
{
    for (int id : {-1, (int) _QZ_LAST_ENCODING_, 9999}) {
        EXPECT_EQ(qz_encoding_mblen(id, "\xe2\x82\xac"), 1);
        EXPECT_EQ(qz_encoding_verifymbchar(id, "\xe2", 1), 1);
        EXPECT_EQ(qz_encoding_verifymbstr(id, "\xe2\x82\0x", 4), 2);
        EXPECT_EQ(qz_encoding_max_length(id), 1);
        EXPECT_EQ(qz_encoding_dsplen(id, "\x07"), -1);
        EXPECT_EQ(qz_encoding_dsplen(id, "\xe9"), 1);
    }
}

TEST(EncodingLengths, MaximumLengths)
{
    const std::pair<int, int> cases[] = {
        {QZ_SQL_ASCII, 1}, {QZ_EUC_JP, 3}, {QZ_EUC_TW, 4}, {QZ_UTF8, 4},
        {QZ_MULE_INTERNAL, 4}, {QZ_KOI8U, 1}, {QZ_SJIS, 2}, {QZ_GB18030, 4},
        {QZ_JOHAB, 3}, {QZ_SHIFT_JIS_2004, 2},
    };
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(qz_encoding_max_length(id), expected) << qz_encoding_to_char_private(id);
}

TEST(EncodingLengths, SetInvalidNeverVerifies)
{
    for (int id = 0; id < _QZ_LAST_ENCODING_; id++) {
        if (qz_encoding_max_length(id) == 1)
            continue;
        char invalid[2];

        qz_encoding_set_invalid(id, invalid);
        EXPECT_EQ(qz_encoding_verifymbchar(id, invalid, 2), -1)
            << qz_encoding_to_char_private(id);
        EXPECT_EQ(qz_encoding_verifymbstr(id, invalid, 2), 0)
            << qz_encoding_to_char_private(id);
    }
}

/* Converts text to wide characters in the given encoding. */
std::vector<qz_wchar>
to_wide(int encoding, const std::string &text)
{
    std::vector<qz_wchar> wide(text.size() + 1, 0xdeadbeef);
    int count = qz_wchar_table[encoding].mb2wchar_with_len(
        (const unsigned char *) text.data(), wide.data(), (int) text.size());

    EXPECT_EQ(wide[count], 0u) << "terminator";
    wide.resize(count);
    return wide;
}

std::string
from_wide(int encoding, const std::vector<qz_wchar> &wide)
{
    std::vector<unsigned char> out(wide.size() * MAX_MULTIBYTE_CHAR_LEN + 1, 0xaa);
    int count =
        qz_wchar_table[encoding].wchar2mb_with_len(wide.data(), out.data(), (int) wide.size());

    EXPECT_EQ(out[count], 0) << "terminator";
    return std::string((const char *) out.data(), count);
}

TEST(WideCharacters, PackingOfEachEncoding)
{
    struct WideCase
    {
        int encoding;
        std::string text;
        std::vector<qz_wchar> expected;
    };
    const WideCase cases[] = {
        {QZ_EUC_JP, "\x8f\xa1\xa1", {0x8fa1a1}},
        {QZ_EUC_JP, "\x8f\xa1", {}}, /* incomplete: dropped */
        {QZ_EUC_JP, "a\x8e\xb1\xa4\xa2", {'a', 0x8eb1, 0xa4a2}},
        {QZ_EUC_CN, "\x8e\xa1\xa2\xb0\xa1", {0x8ea1a2, 0xb0a1}},
        {QZ_EUC_TW, "\x8e\xa2\xa1\xa3\x8f\xa1\xa1", {0x8ea2a1a3, 0x8fa1a1}},
        {QZ_UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {'a', 0xe9, 0x20ac, 0x1f600}},
        {QZ_UTF8, "\x80z", {0x80, 'z'}}, /* a byte that cannot start a character */
        {QZ_UTF8, "a\xe2\x82", {'a'}},
        {QZ_MULE_INTERNAL, "\x81\xe9", {0x8100e9}},
        {QZ_MULE_INTERNAL, "\x9a\xa0\xb1", {0xa000b1}},
        {QZ_MULE_INTERNAL, "\x92\xb0\xa1", {0x92b0a1}},
        {QZ_MULE_INTERNAL, "\x9d\xf5\xa1\xa2", {0xf5a1a2}},
        {QZ_LATIN1, "\xe9t\xe9", {0xe9, 't', 0xe9}},
        {QZ_SQL_ASCII, std::string("ab\0c", 4), {'a', 'b'}}, /* stops at a zero byte */
    };

    for (const WideCase &c : cases) {
        EXPECT_EQ(to_wide(c.encoding, c.text), c.expected)
            << qz_encoding_to_char_private(c.encoding) << " " << testing::PrintToString(c.text);
    }
}

TEST(WideCharacters, RoundTripsForServerEncodings)
{
    const std::pair<int, std::string> cases[] = {
        {QZ_EUC_JP, "a\x8e\xb1\xa4\xa2\x8f\xa1\xa1"},
        {QZ_EUC_JIS_2004, "\xa4\xa2\x8f\xfe\xfe"},
        {QZ_EUC_CN, "\xb0\xa1\x8e\xa1\xa2"},
        {QZ_EUC_KR, "\xb0\xa1x"},
        {QZ_EUC_TW, "\x8e\xa2\xa1\xa3\xc4\xa1"},
        {QZ_UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {QZ_MULE_INTERNAL, "a\x81\xe9\x92\xb0\xa1\x9a\xa0\xb1\x9b\xe0\xb1\x9c\xf0\xa1\xa2"
                           "\x9d\xf5\xa1\xa2"},
        {QZ_WIN1251, "\xcf\xf0\xe8"},
    };

    for (const auto &[encoding, text] : cases)
        EXPECT_EQ(from_wide(encoding, to_wide(encoding, text)), text)
            << qz_encoding_to_char_private(encoding);
}

TEST(WideCharacters, ClientOnlyEncodingsHaveNoWideForm)
{
    for (int id = QZ_ENCODING_BE_LAST + 1; id < _QZ_LAST_ENCODING_; id++) {
        EXPECT_EQ(qz_wchar_table[id].mb2wchar_with_len, nullptr);
        EXPECT_EQ(qz_wchar_table[id].wchar2mb_with_len, nullptr);
    }
    for (int id = 0; id <= QZ_ENCODING_BE_LAST; id++) {
        EXPECT_NE(qz_wchar_table[id].mb2wchar_with_len, nullptr);
        EXPECT_NE(qz_wchar_table[id].wchar2mb_with_len, nullptr);
    }
}

TEST(WideCharacters, Utf8CodePointHelpers)
{
    unsigned char buffer[4];
    const qz_wchar code_points[] = {0x41, 0x7f, 0x80, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff};

    for (qz_wchar c : code_points) {
        unicode_to_utf8(c, buffer);
        int length = qz_utf_mblen_private(buffer);

        EXPECT_TRUE(qz_utf8_islegal(buffer, length)) << c;
        EXPECT_EQ(utf8_to_unicode(buffer), c);
    }
    EXPECT_EQ(utf8_to_unicode((const unsigned char *) "\x80"), 0xffffffffu);
    EXPECT_EQ(utf8_to_unicode((const unsigned char *) "\xf8\x80\x80\x80\x80"), 0xffffffffu);
}

TEST(DisplayWidth, Utf8)
{
    const std::pair<std::string, int> cases[] = {
        {"a", 1},
        {std::string(1, '\0'), 0},
        {"\x07", -1},
        {"\x7f", -1},
        {"\xc2\x85", -1},         /* U+0085, a C1 control */
        {"\xc2\xa0", 1},          /* U+00A0 */
        {"\xc2\xad", 0},          /* U+00AD soft hyphen, Cf */
        {"\xcc\x81", 0},          /* U+0301 combining acute, Mn */
        {"\xe2\x80\x8b", 0},      /* U+200B, Cf */
        {"\xe4\xb8\x80", 2},      /* U+4E00 */
        {"\xea\xb0\x80", 2},      /* U+AC00 Hangul */
        {"\xef\xbc\x81", 2},      /* U+FF01 fullwidth */
        {"\xf0\x9f\x98\x80", 2},  /* U+1F600 */
        {"\xf0\xa0\x80\x80", 2},  /* U+20000 */
        {"\xf3\xa0\x87\xaf", 0},  /* U+E01EF, last variation selector */
        {"\xf3\xa0\x87\xb0", 1},  /* U+E01F0, past the last non-spacing range */
        {"\xe2\x82\xac", 1},      /* euro sign */
        {"\x80", -1},             /* cannot start a character */
    };

    for (const auto &[text, expected] : cases)
        EXPECT_EQ(qz_encoding_dsplen(QZ_UTF8, text.c_str()), expected)
            << testing::PrintToString(text);
}

TEST(DisplayWidth, OtherEncodings)
{
    struct WidthCase
    {
        int encoding;
        std::string text;
        int expected;
    };
    const WidthCase cases[] = {
        {QZ_MULE_INTERNAL, "\x07", 1}, /* no non-printing characters in MULE */
        {QZ_MULE_INTERNAL, "\x90\xb0\xa1", 2},
        {QZ_MULE_INTERNAL, "\x81\xe9", 1},
        {QZ_MULE_INTERNAL, "\x9a\xa0\xb1", 1},
        {QZ_MULE_INTERNAL, "\x9d\xf5\xa1\xa1", 2},
        {QZ_LATIN1, "\xe9", 1},
        {QZ_LATIN1, "\x1f", -1},
        {QZ_LATIN1, std::string(1, '\0'), 0},
        {QZ_EUC_JP, "\x8e\xb1", 1},
        {QZ_EUC_JP, "\x8f\xa1\xa1", 2},
        {QZ_EUC_JP, "\xa4\xa2", 2},
        {QZ_EUC_JP, "\x0a", -1},
        {QZ_EUC_KR, "\x8e", 2},
        {QZ_EUC_TW, "\x8e\xa2\xa1\xa1", 2},
        {QZ_SJIS, "\xb1", 1},
        {QZ_SJIS, "\x82\xa0", 2},
        {QZ_BIG5, "\xa4\x40", 2},
        {QZ_GB18030, "\x81\x30\x81\x30", 2},
        {QZ_JOHAB, "\x88\xa1", 2},
        {QZ_UHC, "x", 1},
    };

    for (const WidthCase &c : cases) {
        EXPECT_EQ(qz_encoding_dsplen(c.encoding, c.text.c_str()), c.expected)
            << qz_encoding_to_char_private(c.encoding) << " " << testing::PrintToString(c.text);
    }
}

} // namespace

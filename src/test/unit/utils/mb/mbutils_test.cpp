/*
 * mbutils_test.cpp
 *    The server encoding and client conversion: the exact invalid-input and untranslatable
 *    reports with their SQLSTATEs, verification with and without errors, the paths that
 *    need no conversion procedure, the refusals where one would be needed but none can be
 *    found, Unicode code points to the server encoding, clipping and counting over the server
 *    encoding, character incrementers, and the client-encoding start-up sequence.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "error_capture.h"
#include "lib/stringinfo.h"
#include "mb/qz_wchar.h"
#include "mb/stringinfo_mb.h"
#include "miscadmin.h"
#include "utils/memutils.h"

#include <string>
#include <vector>

namespace {

/* Puts the process into a database encoding for one test; back to SQL_ASCII afterwards. */
class ServerEncodingTest : public testing::Test
{
protected:
    void TearDown() override
    {
        SetDatabaseEncoding(QZ_SQL_ASCII);
        SetMessageEncoding(QZ_SQL_ASCII);
    }
};

std::string
sqlstate_of(const ErrorData *error)
{
    return unpack_sql_state(error->sqlstate);
}

/* The message and SQLSTATE of the ERROR body raises; empty strings when none. */
template <typename Body>
std::pair<std::string, std::string>
error_of(Body body)
{
    ErrorData *error = capture_error(body);

    if (error == nullptr)
        return {"", ""};
    std::pair<std::string, std::string> result(error->message, sqlstate_of(error));
    FreeErrorData(error);
    return result;
}

TEST_F(ServerEncodingTest, InvalidByteSequenceReports)
{
    struct Case
    {
        int encoding;
        std::string bytes;
        const char *message;
    };
    const Case cases[] = {
        /* a three-byte character cut after two bytes lists exactly those two */
        {QZ_UTF8, "\xe2\x82", "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82"},
        {QZ_UTF8, "\xe2\x82\x41", "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82 0x41"},
        /* the character's length by its lead, whatever follows */
        {QZ_UTF8, std::string("\xf5\x80\x80\x80\x80\x80\x80\x80\x80\x80"),
         "invalid byte sequence for encoding \"UTF8\": 0xf5 0x80 0x80 0x80"},
        {QZ_UTF8, std::string(1, '\0'), "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {QZ_UTF8, "\x80\x80", "invalid byte sequence for encoding \"UTF8\": 0x80"},
        {QZ_EUC_JP, "\x8f\xa1", "invalid byte sequence for encoding \"EUC_JP\": 0x8f 0xa1"},
        {QZ_GB18030, "\x81", "invalid byte sequence for encoding \"GB18030\": 0x81"},
        {QZ_GB18030, "\x81\x30\x20\x20",
         "invalid byte sequence for encoding \"GB18030\": 0x81 0x30 0x20 0x20"},
    };

    for (const Case &c : cases) {
        auto [message, sqlstate] = error_of([&] {
            report_invalid_encoding(c.encoding, c.bytes.data(), (int) c.bytes.size());
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(sqlstate, "22021");
    }
}

TEST_F(ServerEncodingTest, UntranslatableCharacterReports)
{
    auto [message, sqlstate] = error_of([] {
        report_untranslatable_char(QZ_UTF8, QZ_LATIN1, "\xe2\x82\xac and more", 12);
    });
    EXPECT_EQ(message, "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has "
                       "no equivalent in encoding \"LATIN1\"");
    EXPECT_EQ(sqlstate, "22P05");

    std::tie(message, sqlstate) = error_of([] {
        report_untranslatable_char(QZ_MULE_INTERNAL, QZ_KOI8R, "\x92\xb0", 2);
    });
    EXPECT_EQ(message, "character with byte sequence 0x92 0xb0 in encoding \"MULE_INTERNAL\" "
                       "has no equivalent in encoding \"KOI8R\"");
    EXPECT_EQ(sqlstate, "22P05");
}

TEST_F(ServerEncodingTest, VerificationReportsTheFirstBadCharacter)
{
    const std::string text = "ok \xc3\xa9 then \xed\xa0\x80 rest";

    EXPECT_FALSE(qz_verify_mbstr(QZ_UTF8, text.data(), (int) text.size(), true));
    EXPECT_TRUE(qz_verify_mbstr(QZ_UTF8, text.data(), 10, true));
    auto [message, sqlstate] = error_of([&] {
        qz_verify_mbstr(QZ_UTF8, text.data(), (int) text.size(), false);
    });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xed 0xa0 0x80");
    EXPECT_EQ(sqlstate, "22021");

    /* the server-encoding form */
    SetDatabaseEncoding(QZ_EUC_KR);
    EXPECT_TRUE(qz_verifymbstr("\xb0\xa1", 2, false));
    std::tie(message, sqlstate) = error_of([] { qz_verifymbstr("a\x8e\xa1", 3, false); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"EUC_KR\": 0x8e 0xa1");
}

TEST_F(ServerEncodingTest, VerificationWithCharacterCount)
{
    struct Case
    {
        int encoding;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {QZ_UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 4},
        {QZ_UTF8, "", 0},
        {QZ_UTF8, "ab\xe2\x82", -1},
        {QZ_UTF8, std::string("a\0b", 3), -1},
        {QZ_EUC_JP, "\x8e\xb1x\xa4\xa2", 3},
        {QZ_LATIN1, "\xe9t\xe9", 3},
        {QZ_LATIN1, std::string("\xe9\0", 2), -1},
        {QZ_SQL_ASCII, "\x80\xff", 2},
    };

    for (const Case &c : cases) {
        EXPECT_EQ(qz_verify_mbstr_len(c.encoding, c.text.data(), (int) c.text.size(), true),
                  c.expected)
            << testing::PrintToString(c.text);
    }

    auto [message, sqlstate] = error_of([] { qz_verify_mbstr_len(QZ_LATIN1, "ab\0c", 4, false); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"LATIN1\": 0x00");
    std::tie(message, sqlstate) = error_of([] {
        qz_verify_mbstr_len(QZ_UTF8, "ab\xe2\x82", 4, false);
    });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82");
    EXPECT_EQ(sqlstate, "22021");
}

TEST_F(ServerEncodingTest, DatabaseEncodingMustBeAServerEncoding)
{
    SetDatabaseEncoding(QZ_KOI8U);
    EXPECT_EQ(GetDatabaseEncoding(), QZ_KOI8U);
    EXPECT_STREQ(GetDatabaseEncodingName(), "KOI8U");

    for (int encoding : {(int) QZ_SJIS, -1, 42}) {
        auto [message, sqlstate] = error_of([&] { SetDatabaseEncoding(encoding); });
        EXPECT_EQ(message, "invalid database encoding: " + std::to_string(encoding));
    }
    EXPECT_EQ(GetDatabaseEncoding(), QZ_KOI8U);

    SetMessageEncoding(QZ_UTF8);
    EXPECT_EQ(GetMessageEncoding(), QZ_UTF8);
}

TEST_F(ServerEncodingTest, SqlAsciiServerRefusesHighBytesOfClientOnlyEncodings)
{
    /* SJIS bytes may hide ASCII; only plain ASCII is let in */
    auto [message, sqlstate] = error_of([] { qz_any_to_server("ab\x82\xa0", 4, QZ_SJIS); });
    EXPECT_EQ(message, "invalid byte value for encoding \"SQL_ASCII\": 0x82");
    EXPECT_EQ(sqlstate, "22021");
    std::tie(message, sqlstate) = error_of([] { qz_any_to_server("ab\0c", 4, QZ_BIG5); });
    EXPECT_EQ(message, "invalid byte value for encoding \"SQL_ASCII\": 0x00");

    const char *plain = "plain";
    EXPECT_EQ(qz_any_to_server(plain, 5, QZ_SJIS), plain);

    /* a server encoding's bytes are verified and passed through unchanged */
    const char *latin = "\x82\xe9";
    EXPECT_EQ(qz_any_to_server(latin, 2, QZ_LATIN1), latin);
    std::tie(message, sqlstate) = error_of([] { qz_any_to_server("\xe2\x82", 2, QZ_UTF8); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82");

    /* towards a client the same holds */
    const char *utf8 = "\xc3\xa9";
    EXPECT_EQ(qz_server_to_any(utf8, 2, QZ_UTF8), utf8);
    std::tie(message, sqlstate) = error_of([] { qz_server_to_any("\xff", 1, QZ_UTF8); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xff");
}

TEST_F(ServerEncodingTest, PathsThatNeedNoConversion)
{
    SetDatabaseEncoding(QZ_UTF8);
    const char *text = "caf\xc3\xa9";
    const char *garbage = "\xff\xfe";

    /* to SQL_ASCII: returned without any check */
    EXPECT_EQ(qz_server_to_any(garbage, 2, QZ_SQL_ASCII), garbage);
    EXPECT_EQ(qz_server_to_any(text, 5, QZ_UTF8), text);
    EXPECT_EQ(qz_server_to_any(garbage, 0, QZ_LATIN1), garbage);

    /* from the server encoding or SQL_ASCII: verified in the server encoding */
    EXPECT_EQ(qz_any_to_server(text, 5, QZ_UTF8), text);
    EXPECT_EQ(qz_any_to_server(text, 5, QZ_SQL_ASCII), text);
    auto [message, sqlstate] = error_of([&] { qz_any_to_server(garbage, 2, QZ_SQL_ASCII); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xff");

    /* the client encoding is still SQL_ASCII: client traffic is only checked */
    EXPECT_EQ(qz_client_to_server(text, 5), text);
    EXPECT_EQ(qz_server_to_client(text, 5), text);

    unsigned char *bytes = (unsigned char *) text;
    EXPECT_EQ(qz_do_encoding_conversion(bytes, 5, QZ_UTF8, QZ_UTF8), bytes);
    EXPECT_EQ(qz_do_encoding_conversion(bytes, 5, QZ_LATIN1, QZ_SQL_ASCII), bytes);
    EXPECT_EQ(qz_do_encoding_conversion(bytes, 0, QZ_UTF8, QZ_LATIN1), bytes);
    EXPECT_EQ(qz_do_encoding_conversion(bytes, 5, QZ_SQL_ASCII, QZ_UTF8), bytes);
    std::tie(message, sqlstate) = error_of([] {
        qz_do_encoding_conversion((unsigned char *) "\xc3", 1, QZ_SQL_ASCII, QZ_UTF8);
    });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xc3");
}

TEST_F(ServerEncodingTest, ConversionOutsideATransactionIsRefused)
{
    SetDatabaseEncoding(QZ_UTF8);
    auto [message, sqlstate] = error_of([] {
        qz_do_encoding_conversion((unsigned char *) "\xe9", 1, QZ_LATIN1, QZ_UTF8);
    });
    EXPECT_EQ(message, "cannot perform encoding conversion outside a transaction");
    std::tie(message, sqlstate) = error_of([] { qz_any_to_server("\xe9", 1, QZ_LATIN1); });
    EXPECT_EQ(message, "cannot perform encoding conversion outside a transaction");
    std::tie(message, sqlstate) = error_of([] { qz_server_to_any("\xc3\xa9", 2, QZ_LATIN1); });
    EXPECT_EQ(message, "cannot perform encoding conversion outside a transaction");
}

TEST_F(ServerEncodingTest, UnicodeCodePointsToTheServerEncoding)
{
    unsigned char out[MAX_MULTIBYTE_CHAR_LEN + 1];

    for (qz_wchar invalid : {0u, 0x110000u, 0xffffffffu}) {
        auto [message, sqlstate] = error_of([&] { qz_unicode_to_server(invalid, out); });
        EXPECT_EQ(message, "invalid Unicode code point");
        EXPECT_EQ(sqlstate, "42601");
        EXPECT_FALSE(qz_unicode_to_server_noerror(invalid, out));
    }

    /* ASCII needs no conversion procedure in any server encoding */
    for (int encoding : {QZ_SQL_ASCII, QZ_LATIN1, QZ_EUC_JP, QZ_UTF8}) {
        SetDatabaseEncoding(encoding);
        qz_unicode_to_server(0x41, out);
        EXPECT_STREQ((const char *) out, "A");
        EXPECT_TRUE(qz_unicode_to_server_noerror(0x7f, out));
        EXPECT_STREQ((const char *) out, "\x7f");
    }

    SetDatabaseEncoding(QZ_UTF8);
    qz_unicode_to_server(0x20ac, out);
    EXPECT_STREQ((const char *) out, "\xe2\x82\xac");
    EXPECT_TRUE(qz_unicode_to_server_noerror(0x10ffff, out));
    EXPECT_STREQ((const char *) out, "\xf4\x8f\xbf\xbf");

    /* no UTF-8 conversion is installed: refused, SQL_ASCII included */
    for (int encoding : {QZ_LATIN1, QZ_SQL_ASCII}) {
        SetDatabaseEncoding(encoding);
        auto [message, sqlstate] = error_of([&] { qz_unicode_to_server(0xe9, out); });
        EXPECT_EQ(message, std::string("conversion between UTF8 and ") +
                               qz_encoding_to_char_private(encoding) + " is not supported");
        EXPECT_EQ(sqlstate, "0A000");
        EXPECT_FALSE(qz_unicode_to_server_noerror(0xe9, out));
    }
}

TEST_F(ServerEncodingTest, ConversionProcedureArgumentChecks)
{
    struct Case
    {
        int src;
        int dest;
        int len;
        int expected_src;
        int expected_dest;
        const char *message;
    };
    const Case cases[] = {
        {QZ_UTF8, QZ_LATIN1, 3, QZ_UTF8, QZ_LATIN1, ""},
        {QZ_UTF8, QZ_LATIN1, 0, -1, -1, ""},
        {42, QZ_LATIN1, 3, -1, -1, "invalid source encoding ID: 42"},
        {QZ_LATIN2, QZ_LATIN1, 3, QZ_UTF8, -1,
         "expected source encoding \"UTF8\", but got \"LATIN2\""},
        {QZ_UTF8, -3, 3, QZ_UTF8, -1, "invalid destination encoding ID: -3"},
        {QZ_UTF8, QZ_LATIN2, 3, -1, QZ_LATIN1,
         "expected destination encoding \"LATIN1\", but got \"LATIN2\""},
        {QZ_UTF8, QZ_LATIN1, -1, -1, -1, "encoding conversion length must not be negative"},
        /* the tests run in order: the source is judged first */
        {-1, -1, -1, -1, -1, "invalid source encoding ID: -1"},
    };

    for (const Case &c : cases) {
        auto [message, sqlstate] = error_of([&] {
            check_encoding_conversion_args(c.src, c.dest, c.len, c.expected_src,
                                           c.expected_dest);
        });
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(ServerEncodingTest, ClippingNeverSplitsACharacter)
{
    SetDatabaseEncoding(QZ_UTF8);
    const char *text = "a\xc3\xa9\xe2\x82\xac" "b"; /* 1 + 2 + 3 + 1 bytes */

    const std::pair<int, int> byte_limits[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 7}, {100, 7},
    };
    for (const auto &[limit, expected] : byte_limits)
        EXPECT_EQ(qz_mbcliplen(text, 7, limit), expected) << "limit " << limit;
    /* the length given bounds it too, and a zero byte ends the text */
    EXPECT_EQ(qz_mbcliplen(text, 3, 100), 3);
    EXPECT_EQ(qz_mbcliplen("ab\0cd", 5, 5), 2);

    const std::pair<int, int> character_limits[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {9, 7}};
    for (const auto &[limit, expected] : character_limits)
        EXPECT_EQ(qz_mbcharcliplen(text, 7, limit), expected) << "limit " << limit;

    EXPECT_EQ(qz_mbstrlen(text), 4);
    EXPECT_EQ(qz_mbstrlen_with_len(text, 3), 2);
    EXPECT_EQ(qz_mbstrlen_with_len(text, 100), 4);

    /* one-byte encodings: plain byte arithmetic up to a zero byte */
    EXPECT_EQ(qz_encoding_mbcliplen(QZ_LATIN1, "\xe9\xe9\xe9", 3, 2), 2);
    EXPECT_EQ(qz_encoding_mbcliplen(QZ_LATIN1, "\xe9\0\xe9", 3, 3), 1);
    EXPECT_EQ(qz_encoding_mbcliplen(QZ_EUC_JP, "\xa4\xa2\xa4\xa2", 4, 3), 2);

    SetDatabaseEncoding(QZ_LATIN1);
    EXPECT_EQ(qz_mbstrlen("\xe9t\xe9"), 3);
    EXPECT_EQ(qz_mbstrlen_with_len("\xe9t\xe9", 2), 2);
    EXPECT_EQ(qz_mbcharcliplen("\xe9t\xe9", 3, 2), 2);
}

TEST_F(ServerEncodingTest, BoundedLengthsReportCutCharacters)
{
    SetDatabaseEncoding(QZ_UTF8);
    const char *euro = "\xe2\x82\xac";

    EXPECT_EQ(qz_mblen(euro), 3);
    EXPECT_EQ(qz_mblen_unbounded(euro), 3);
    EXPECT_EQ(qz_mblen_cstr(euro), 3);
    EXPECT_EQ(qz_mblen_range(euro, euro + 3), 3);
    EXPECT_EQ(qz_mblen_with_len(euro, 3), 3);
    EXPECT_EQ(qz_dsplen(euro), 1);
    EXPECT_EQ(qz_database_encoding_max_length(), 4);

    auto [message, sqlstate] = error_of([] { qz_mblen_cstr("\xe2\x82"); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82");
    EXPECT_EQ(sqlstate, "22021");
    std::tie(message, sqlstate) = error_of([&] { qz_mblen_range(euro, euro + 1); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2");
    std::tie(message, sqlstate) = error_of([&] { qz_mblen_with_len(euro, 2); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82");
    std::tie(message, sqlstate) = error_of([] { qz_mbstrlen("a\xe2\x82"); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82");
    std::tie(message, sqlstate) = error_of([] { qz_mbcharcliplen("a\xf0\x9f", 3, 5); });
    EXPECT_EQ(message, "invalid byte sequence for encoding \"UTF8\": 0xf0 0x9f");
}

TEST_F(ServerEncodingTest, WideCharactersOfTheServerEncoding)
{
    SetDatabaseEncoding(QZ_UTF8);
    qz_wchar wide[8];
    char back[32];

    EXPECT_EQ(qz_mb2wchar("a\xc3\xa9", wide), 2);
    EXPECT_EQ(wide[1], 0xe9u);
    EXPECT_EQ(qz_wchar_strlen(wide), 2u);
    EXPECT_EQ(qz_wchar2mb(wide, back), 3);
    EXPECT_STREQ(back, "a\xc3\xa9");
    EXPECT_EQ(qz_mb2wchar_with_len("a\xc3\xa9", wide, 2), 1);
    EXPECT_EQ(qz_encoding_mb2wchar_with_len(QZ_EUC_JP, "\xa4\xa2", wide, 2), 1);
    EXPECT_EQ(wide[0], 0xa4a2u);
    EXPECT_EQ(qz_encoding_wchar2mb_with_len(QZ_EUC_JP, wide, back, 1), 2);
    EXPECT_EQ(qz_wchar2mb_with_len(wide, back, 1), 3); /* U+A4A2 in UTF-8 */
}

TEST_F(ServerEncodingTest, CharacterIncrementers)
{
    struct Case
    {
        int encoding;
        std::string before;
        bool succeeds;
        std::string after;
    };
    const Case cases[] = {
        {QZ_UTF8, "a", true, "b"},
        {QZ_UTF8, "\x7f", false, ""},
        {QZ_UTF8, "\xc3\xa9", true, "\xc3\xaa"},
        {QZ_UTF8, "\xc3\xbf", true, "\xc4\xbf"}, /* lower bytes are not reset */
        {QZ_UTF8, "\xdf\xbf", false, ""},
        {QZ_UTF8, "\xed\x9f\xbf", true, "\xee\x9f\xbf"}, /* never into the surrogates */
        {QZ_UTF8, "\xed\x9e\xbf", true, "\xed\x9f\xbf"},
        {QZ_UTF8, "\xf4\x8f\xbf\xbf", false, ""},       /* U+10FFFF is the last */
        {QZ_UTF8, "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x81"},
        {QZ_UTF8, "\xf0\x90\x80\x80\x80", false, ""},
        {QZ_EUC_JP, "\x8e\xb1", true, "\x8e\xb2"},
        {QZ_EUC_JP, "\x8e\xdf", true, "\xa1\xa1"},
        {QZ_EUC_JP, "\x8e\x20", true, "\x8e\xa1"},
        {QZ_EUC_JP, "\x8f\xa1\xfe", true, "\x8f\xa2\xfe"},
        {QZ_EUC_JP, "\x8f\xfe\xfe", false, ""},
        {QZ_EUC_JP, "\xa4\xa2", true, "\xa4\xa3"},
        {QZ_EUC_JP, "\xa4\xfe", true, "\xa5\xfe"},
        {QZ_EUC_JP, "\xfe\xfe", false, ""},
        {QZ_EUC_JP, "\x7e", true, "\x7f"},
        {QZ_EUC_JP, "\x7f", false, ""},
        /* generic: the last byte rises until the character is valid */
        {QZ_EUC_KR, "\xb0\xfe", false, ""},
        {QZ_EUC_KR, "\xb0\xa1", true, "\xb0\xa2"},
        {QZ_LATIN1, "\xfe", true, "\xff"},
        {QZ_LATIN1, "\xff", false, ""},
    };

    for (const Case &c : cases) {
        SetDatabaseEncoding(c.encoding);
        std::string character = c.before;
        bool succeeded = qz_database_encoding_character_incrementer()(
            (unsigned char *) character.data(), (int) character.size());

        EXPECT_EQ(succeeded, c.succeeds) << testing::PrintToString(c.before);
        if (succeeded && c.succeeds) {
            EXPECT_EQ(character, c.after) << testing::PrintToString(c.before);
        }
    }
}

TEST_F(ServerEncodingTest, QuotedAppends)
{
    struct Case
    {
        int encoding;
        const char *text;
        int maxlen;
        const char *expected;
    };
    const Case cases[] = {
        {QZ_SQL_ASCII, "O'Reilly", -1, "'O''Reilly'"},
        {QZ_SQL_ASCII, "abcdef", 3, "'abc...'"},
        {QZ_SQL_ASCII, "abc", 3, "'abc'"},
        {QZ_SQL_ASCII, "", 0, "''"},
        {QZ_SQL_ASCII, "ab", 0, "'...'"},
        {QZ_SQL_ASCII, "''", -1, "''''''"},
        {QZ_SQL_ASCII, "a'b'c", 2, "'a''...'"},
        {QZ_UTF8, "\xc3\xa9\xc3\xa9", 3, "'\xc3\xa9...'"}, /* never half a character */
    };

    for (const Case &c : cases) {
        SetDatabaseEncoding(c.encoding);
        StringInfoData buffer;

        initStringInfo(&buffer);
        appendStringInfoString(&buffer, "x=");
        appendStringInfoStringQuoted(&buffer, c.text, c.maxlen);
        EXPECT_EQ(std::string(buffer.data), std::string("x=") + c.expected) << c.text;
        pfree(buffer.data);
    }
}

TEST(WideStringCompare, ComparisonsAndLength)
{
    const qz_wchar abc[] = {'a', 'b', 'c', 0};
    const qz_wchar abd[] = {'a', 'b', 'd', 0};
    const qz_wchar e_acute[] = {0xe9, 0};

    EXPECT_EQ(qz_char_and_wchar_strcmp("abc", abc), 0);
    EXPECT_LT(qz_char_and_wchar_strcmp("abb", abc), 0);
    EXPECT_GT(qz_char_and_wchar_strcmp("abcd", abc), 0);
    /* strcmp widens bytes as signed: 0xE9 is not U+00E9 */
    EXPECT_NE(qz_char_and_wchar_strcmp("\xe9", e_acute), 0);
    /* strncmp widens as unsigned */
    EXPECT_EQ(qz_char_and_wchar_strncmp("\xe9", e_acute, 2), 0);
    EXPECT_EQ(qz_char_and_wchar_strncmp("abz", abc, 2), 0);
    EXPECT_GT(qz_char_and_wchar_strncmp("abz", abc, 3), 0);
    EXPECT_EQ(qz_wchar_strncmp(abc, abd, 2), 0);
    EXPECT_LT(qz_wchar_strncmp(abc, abd, 3), 0);
    EXPECT_EQ(qz_wchar_strncmp(abc, abc, 10), 0);
    EXPECT_EQ(qz_wchar_strlen(abc), 3u);
    EXPECT_EQ(qz_wchar_strlen(abc + 3), 0u);
}

TEST_F(ServerEncodingTest, MessagesToUtf16)
{
    int length = -1;

    SetMessageEncoding(QZ_SQL_ASCII);
    EXPECT_EQ(qzwin32_message_to_UTF16("abc", 3, &length), nullptr);

    SetMessageEncoding(QZ_UTF8);
    char16_t *wide = qzwin32_message_to_UTF16("a\xc3\xa9\xf0\x9f\x98\x80", 7, &length);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(length, 4); /* a, e-acute and a surrogate pair */
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], 0xe9);
    EXPECT_EQ(wide[2], 0xd83d);
    EXPECT_EQ(wide[3], 0xde00);
    EXPECT_EQ(wide[4], 0);
    pfree(wide);

    SetMessageEncoding(QZ_LATIN1);
    wide = qzwin32_message_to_UTF16("\xe9t\xe9", 3, &length);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(wide[0], 0xe9);
    pfree(wide);
}

TEST_F(ServerEncodingTest, MessageCatalogueCodeSets)
{
    /* no code set for MULE_INTERNAL, none for identifiers outside the table */
    EXPECT_FALSE(raw_qz_bind_textdomain_codeset("norvex-test", QZ_MULE_INTERNAL));
    EXPECT_FALSE(raw_qz_bind_textdomain_codeset("norvex-test", 42));
    EXPECT_TRUE(raw_qz_bind_textdomain_codeset("norvex-test", QZ_LATIN1));

    /* a real server encoding is the code set messages arrive in */
    SetDatabaseEncoding(QZ_WIN1251);
    EXPECT_EQ(qz_bind_textdomain_codeset("norvex-test"), QZ_WIN1251);

    /* SQL_ASCII says nothing: the locale's character set decides */
    SetDatabaseEncoding(QZ_SQL_ASCII);
    int encoding = qz_bind_textdomain_codeset("norvex-test");
    EXPECT_TRUE(QZ_VALID_ENCODING(encoding));
    EXPECT_NE(qz_enc2gettext_tbl[encoding], nullptr);
}

/* ------------------------------------------------------------------------------------
 * The client encoding. Start-up can complete once per process, so those tests run in a
 * child process and report through its exit status.
 * ------------------------------------------------------------------------------------
 */

TEST(ClientEncoding, BeforeStartUpOnlyRemembersTheRequest)
{
    EXPECT_EQ(SetClientEncoding(-1), -1);
    EXPECT_EQ(SetClientEncoding(42), -1);
    EXPECT_EQ(PrepareClientEncoding(42), -1);
    EXPECT_EQ(PrepareClientEncoding(QZ_SJIS), 0);
    EXPECT_EQ(SetClientEncoding(QZ_SJIS), 0);
    /* nothing changes until start-up completes */
    EXPECT_EQ(qz_get_client_encoding(), QZ_SQL_ASCII);
    EXPECT_STREQ(qz_get_client_encoding_name(), "SQL_ASCII");
    EXPECT_EQ(SetClientEncoding(QZ_SQL_ASCII), 0);
}

void
start_up_needing_an_unavailable_conversion(void)
{
    MyProcPid = getpid();
    SetDatabaseEncoding(QZ_LATIN1);
    (void) SetClientEncoding(QZ_UTF8);
    InitializeClientEncoding();
    _exit(0);
}

TEST(ClientEncoding, StartUpWithoutAConversionIsFatal)
{
    EXPECT_EXIT(start_up_needing_an_unavailable_conversion(), testing::ExitedWithCode(1),
                "FATAL:  conversion between UTF8 and LATIN1 is not supported");
}

/* Exits with the number of the first failed check, 0 when all hold. */
void
start_up_and_switch_encodings(void)
{
    MyProcPid = getpid();
    SetDatabaseEncoding(QZ_SQL_ASCII);
    (void) SetClientEncoding(QZ_UTF8);
    InitializeClientEncoding();

    /* a SQL_ASCII server needs no conversion for any client encoding */
    if (qz_get_client_encoding() != QZ_UTF8)
        _exit(1);
    if (PrepareClientEncoding(QZ_SJIS) != 0 || SetClientEncoding(QZ_SJIS) != 0)
        _exit(2);
    if (strcmp(qz_get_client_encoding_name(), "SJIS") != 0)
        _exit(3);

    /* text sent to the client is checked in the client encoding */
    (void) SetClientEncoding(QZ_UTF8);
    ErrorData *error = capture_error([] { qz_server_to_client("\xc3", 1); });
    if (error == nullptr || strcmp(error->message,
                                   "invalid byte sequence for encoding \"UTF8\": 0xc3") != 0)
        _exit(4);

    /*
     * With a real server encoding a conversion is needed; outside a transaction only a
     * cached one could be used, and none is.
     */
    SetDatabaseEncoding(QZ_LATIN2);
    if (PrepareClientEncoding(QZ_UTF8) != -1 || SetClientEncoding(QZ_UTF8) != -1)
        _exit(5);
    if (PrepareClientEncoding(QZ_LATIN2) != 0 || SetClientEncoding(QZ_LATIN2) != 0)
        _exit(6);
    if (PrepareClientEncoding(QZ_SQL_ASCII) != 0 || SetClientEncoding(QZ_SQL_ASCII) != 0)
        _exit(7);
    if (qz_get_client_encoding() != QZ_SQL_ASCII)
        _exit(8);
    _exit(0);
}

TEST(ClientEncoding, AfterStartUpConversionsAreNeededAndChecked)
{
    EXPECT_EXIT(start_up_and_switch_encodings(), testing::ExitedWithCode(0), "");
}

} // namespace

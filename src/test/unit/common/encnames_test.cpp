/*
 * encnames_test.cpp
 *    Encoding names: every spelling users write finds its identifier, the binary search over
 *    the alias table finds every key (a mis-sorted table loses some), invalid names and
 *    identifiers fall back as documented, and the per-identifier tables line up.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "mb/qz_wchar.h"

#include <string>

namespace {

TEST(EncodingNames, LookupNormalisesSpelling)
{
    struct Case
    {
        const char *name;
        int expected;
    };
    const Case cases[] = {
        {"utf-8", QZ_UTF8},
        {"UTF8", QZ_UTF8},
        {"Unicode", QZ_UTF8},
        {"utf_8", QZ_UTF8},
        {"ISO-8859-1", QZ_LATIN1},
        {"ISO_8859_9", QZ_LATIN5},
        {"iso8859-16", QZ_LATIN10},
        {"Windows-1251", QZ_WIN1251},
        {"win", QZ_WIN1251},
        {"mskanji", QZ_SJIS},
        {"TCVN5712", QZ_WIN1258},
        {"koi8", QZ_KOI8R},
        {"alt", QZ_WIN866},
        {"SQL_ASCII", QZ_SQL_ASCII},
        {"EUC_JIS_2004", QZ_EUC_JIS_2004},
        {"Shift_JIS_2004", QZ_SHIFT_JIS_2004},
        {"mule_internal", QZ_MULE_INTERNAL},
        /* not names */
        {"", -1},
        {"utf9", -1},
        {"latin11", -1},
        {"-_- ", -1},
        {"zzz", -1},
        {"aaa", -1},
    };

    for (const Case &c : cases)
        EXPECT_EQ(qz_char_to_encoding_private(c.name), c.expected) << c.name;
    EXPECT_EQ(qz_char_to_encoding_private(nullptr), -1);
}

TEST(EncodingNames, NamesOf64BytesOrMoreAreRefused)
{
    /* Punctuation is dropped by normalisation, so the letters alone would match. */
    std::string padded = std::string(59, '-') + "utf8";

    ASSERT_EQ(padded.size(), 63u);
    EXPECT_EQ(qz_char_to_encoding_private(padded.c_str()), QZ_UTF8);
    padded.insert(0, "-");
    EXPECT_EQ(qz_char_to_encoding_private(padded.c_str()), -1);
}

TEST(EncodingNames, EveryEncodingNameRoundTrips)
{
    for (int id = 0; id < _QZ_LAST_ENCODING_; id++) {
        const char *name = qz_encoding_to_char_private(id);

        EXPECT_EQ(qz_enc2name_tbl[id].encoding, id);
        EXPECT_EQ(qz_char_to_encoding_private(name), id) << name;
        EXPECT_EQ(qz_valid_client_encoding(name), id) << name;
        EXPECT_EQ(qz_valid_server_encoding_private(name), id <= QZ_ENCODING_BE_LAST ? id : -1)
            << name;
        EXPECT_EQ(qz_valid_server_encoding_id_private(id), id <= QZ_ENCODING_BE_LAST);
    }
}

TEST(EncodingNames, EveryAliasKeyIsFound)
{
    /* All 81 keys: a binary search over a mis-sorted table misses some of them. */
    const std::pair<const char *, int> aliases[] = {
        {"abc", QZ_WIN1258}, {"alt", QZ_WIN866}, {"big5", QZ_BIG5},
        {"euccn", QZ_EUC_CN}, {"eucjis2004", QZ_EUC_JIS_2004}, {"eucjp", QZ_EUC_JP},
        {"euckr", QZ_EUC_KR}, {"euctw", QZ_EUC_TW}, {"gb18030", QZ_GB18030},
        {"gbk", QZ_GBK}, {"iso88591", QZ_LATIN1}, {"iso885910", QZ_LATIN6},
        {"iso885913", QZ_LATIN7}, {"iso885914", QZ_LATIN8}, {"iso885915", QZ_LATIN9},
        {"iso885916", QZ_LATIN10}, {"iso88592", QZ_LATIN2}, {"iso88593", QZ_LATIN3},
        {"iso88594", QZ_LATIN4}, {"iso88595", QZ_ISO_8859_5}, {"iso88596", QZ_ISO_8859_6},
        {"iso88597", QZ_ISO_8859_7}, {"iso88598", QZ_ISO_8859_8}, {"iso88599", QZ_LATIN5},
        {"johab", QZ_JOHAB}, {"koi8", QZ_KOI8R}, {"koi8r", QZ_KOI8R},
        {"koi8u", QZ_KOI8U}, {"latin1", QZ_LATIN1}, {"latin10", QZ_LATIN10},
        {"latin2", QZ_LATIN2}, {"latin3", QZ_LATIN3}, {"latin4", QZ_LATIN4},
        {"latin5", QZ_LATIN5}, {"latin6", QZ_LATIN6}, {"latin7", QZ_LATIN7},
        {"latin8", QZ_LATIN8}, {"latin9", QZ_LATIN9}, {"mskanji", QZ_SJIS},
        {"muleinternal", QZ_MULE_INTERNAL}, {"shiftjis", QZ_SJIS},
        {"shiftjis2004", QZ_SHIFT_JIS_2004}, {"sjis", QZ_SJIS}, {"sqlascii", QZ_SQL_ASCII},
        {"tcvn", QZ_WIN1258}, {"tcvn5712", QZ_WIN1258}, {"uhc", QZ_UHC},
        {"unicode", QZ_UTF8}, {"utf8", QZ_UTF8}, {"vscii", QZ_WIN1258},
        {"win", QZ_WIN1251}, {"win1250", QZ_WIN1250}, {"win1251", QZ_WIN1251},
        {"win1252", QZ_WIN1252}, {"win1253", QZ_WIN1253}, {"win1254", QZ_WIN1254},
        {"win1255", QZ_WIN1255}, {"win1256", QZ_WIN1256}, {"win1257", QZ_WIN1257},
        {"win1258", QZ_WIN1258}, {"win866", QZ_WIN866}, {"win874", QZ_WIN874},
        {"win932", QZ_SJIS}, {"win936", QZ_GBK}, {"win949", QZ_UHC},
        {"win950", QZ_BIG5}, {"windows1250", QZ_WIN1250}, {"windows1251", QZ_WIN1251},
        {"windows1252", QZ_WIN1252}, {"windows1253", QZ_WIN1253},
        {"windows1254", QZ_WIN1254}, {"windows1255", QZ_WIN1255},
        {"windows1256", QZ_WIN1256}, {"windows1257", QZ_WIN1257},
        {"windows1258", QZ_WIN1258}, {"windows866", QZ_WIN866}, {"windows874", QZ_WIN874},
        {"windows932", QZ_SJIS}, {"windows936", QZ_GBK}, {"windows949", QZ_UHC},
        {"windows950", QZ_BIG5},
    };

    EXPECT_EQ(lengthof(aliases), 81u);
    for (const auto &[key, id] : aliases) {
        EXPECT_EQ(qz_char_to_encoding_private(key), id) << key;
        std::string upper(key);
        for (char &ch : upper)
            ch = (char) toupper((unsigned char) ch);
        EXPECT_EQ(qz_char_to_encoding_private(upper.c_str()), id) << upper;
    }
}

TEST(EncodingNames, ServerAndClientOnlyEncodings)
{
    EXPECT_EQ(qz_valid_server_encoding_private("SJIS"), -1);
    EXPECT_EQ(qz_valid_client_encoding("SJIS"), QZ_SJIS);
    EXPECT_EQ(qz_valid_server_encoding_private("KOI8U"), QZ_KOI8U);
    EXPECT_EQ(qz_valid_server_encoding_private("nonsense"), -1);
    EXPECT_EQ(qz_valid_client_encoding("nonsense"), -1);
    EXPECT_FALSE(qz_valid_server_encoding_id_private(-1));
    EXPECT_FALSE(qz_valid_server_encoding_id_private(QZ_SJIS));
}

TEST(EncodingNames, InvalidIdentifiersGiveEmptyName)
{
    for (int id : {-1, (int) _QZ_LAST_ENCODING_, 1000, INT_MIN}) {
        const char *name = qz_encoding_to_char_private(id);

        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "");
    }
}

TEST(EncodingNames, CodePagesCodeSetsAndIcuNames)
{
    EXPECT_EQ(qz_enc2name_tbl[QZ_UTF8].codepage, 65001u);
    EXPECT_EQ(qz_enc2name_tbl[QZ_EUC_TW].codepage, 0u);
    EXPECT_EQ(qz_enc2name_tbl[QZ_GB18030].codepage, 54936u);
    EXPECT_STREQ(qz_enc2gettext_tbl[QZ_SQL_ASCII], "US-ASCII");
    EXPECT_STREQ(qz_enc2gettext_tbl[QZ_LATIN9], "LATIN-9");
    EXPECT_STREQ(qz_enc2gettext_tbl[QZ_ISO_8859_6], "ISO_8859-6");
    EXPECT_STREQ(qz_enc2gettext_tbl[QZ_SHIFT_JIS_2004], "SHIFT_JISX0213");
    EXPECT_EQ(qz_enc2gettext_tbl[QZ_MULE_INTERNAL], nullptr);

    EXPECT_STREQ(get_encoding_name_for_icu(QZ_LATIN5), "ISO-8859-9");
    EXPECT_STREQ(get_encoding_name_for_icu(QZ_KOI8U), "KOI8-U");
    EXPECT_EQ(get_encoding_name_for_icu(QZ_SQL_ASCII), nullptr);
    EXPECT_EQ(get_encoding_name_for_icu(QZ_LATIN10), nullptr);
    EXPECT_EQ(get_encoding_name_for_icu(QZ_SJIS), nullptr);
    EXPECT_EQ(get_encoding_name_for_icu(-1), nullptr);
    EXPECT_TRUE(is_encoding_supported_by_icu(QZ_UTF8));
    EXPECT_FALSE(is_encoding_supported_by_icu(QZ_WIN874));
    EXPECT_FALSE(is_encoding_supported_by_icu(QZ_GB18030));
}

} // namespace

/*
 * qz_strings_test.cpp
 *    Locale-independent case folding and comparison, bounded copy and append, quoting, the
 *    encoding of locales and code pages, and the copy of locale conventions.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <clocale>

#include "mb/qz_wchar.h"

TEST(CaseInsensitive, CompareAndFold)
{
    EXPECT_LT(qz_strcasecmp("ABC", "abd"), 0);
    EXPECT_GT(qz_strcasecmp("abd", "ABC"), 0);
    EXPECT_EQ(qz_strcasecmp("Select", "SELECT"), 0);
    EXPECT_LT(qz_strcasecmp("ab", "abc"), 0);
    EXPECT_EQ(qz_strncasecmp("abcX", "ABCY", 3), 0);
    EXPECT_NE(qz_strncasecmp("abcX", "ABCY", 4), 0);
    EXPECT_EQ(qz_strncasecmp("x", "y", 0), 0);
    /* "[" sorts after "Z" but before "a": folding happens only where bytes differ. */
    EXPECT_GT(qz_strcasecmp("[", "z") < 0 ? 1 : 0, 0);
    /* Bytes with the high bit set compare unsigned. */
    EXPECT_GT(qz_strcasecmp("\xe9", "a"), 0);

    EXPECT_EQ(qz_toupper('a'), 'A');
    EXPECT_EQ(qz_toupper('Z'), 'Z');
    EXPECT_EQ(qz_tolower('Q'), 'q');
    EXPECT_EQ(qz_tolower('1'), '1');
    EXPECT_EQ(qz_ascii_toupper('m'), 'M');
    EXPECT_EQ(qz_ascii_tolower('M'), 'm');
    EXPECT_EQ(qz_ascii_toupper(0xe9), 0xe9);
}

/* The Turkish dotless-i rule of some locales never touches ASCII keywords. */
TEST(CaseInsensitive, AsciiIgnoresTheLocale)
{
    const char *saved = setlocale(LC_CTYPE, nullptr);
    std::string saved_name = saved != nullptr ? saved : "C";
    if (setlocale(LC_CTYPE, "tr_TR.ISO-8859-9") == nullptr &&
        setlocale(LC_CTYPE, "tr_TR.UTF-8") == nullptr)
        GTEST_SKIP() << "no Turkish locale installed";
    EXPECT_EQ(qz_tolower('I'), 'i');
    EXPECT_EQ(qz_toupper('i'), 'I');
    EXPECT_EQ(qz_strcasecmp("INSERT", "insert"), 0);
    setlocale(LC_CTYPE, saved_name.c_str());
}

TEST(BoundedStrings, CopyAndAppend)
{
    char buffer[4];

    EXPECT_EQ(strlcpy(buffer, "abcdef", sizeof(buffer)), 6u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(strlcpy(buffer, "", sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'q';
    EXPECT_EQ(strlcpy(buffer, "xy", 0), 2u);
    EXPECT_EQ(buffer[0], 'q');

    strlcpy(buffer, "ab", sizeof(buffer));
    EXPECT_EQ(strlcat(buffer, "cdef", sizeof(buffer)), 6u);
    EXPECT_STREQ(buffer, "abc");

    /* No terminator within size: nothing is written. */
    char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(strlcat(full, "ab", sizeof(full)), 6u);
    EXPECT_EQ(memcmp(full, "wxyz", 4), 0);
}

TEST(BoundedStrings, EscapeSingleQuotes)
{
    char *escaped = escape_single_quotes_ascii("it's a\\b");
    EXPECT_STREQ(escaped, "it''s a\\\\b");
    free(escaped);
    escaped = escape_single_quotes_ascii("");
    EXPECT_STREQ(escaped, "");
    free(escaped);
}

TEST(LocaleEncoding, Table)
{
    static const struct
    {
        const char *locale;
        int encoding;
    } cases[] = {
        {"C", QZ_SQL_ASCII},
        {"posix", QZ_SQL_ASCII},
        {"C.UTF-8", QZ_UTF8},
        /* Names the library does not know are judged by what follows the last ".". */
        {"xx_XX.utf8", QZ_UTF8},
        {"English_United States.1252", QZ_WIN1252},
        {"Japanese_Japan.932", QZ_SJIS},
        {"xx.ISO8859-15", QZ_LATIN9},
        {"xx.koi8-r", QZ_KOI8R},
        {"nodot", -1},
    };

    for (const auto &c : cases)
        EXPECT_EQ(qz_get_encoding_from_locale(c.locale, false), c.encoding) << c.locale;
}

TEST(LocaleEncoding, CurrentLocaleAndUnknownCodeset)
{
    const char *saved = setlocale(LC_CTYPE, nullptr);
    std::string saved_name = saved != nullptr ? saved : "C";
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(qz_get_encoding_from_locale(nullptr, false), QZ_SQL_ASCII);
    setlocale(LC_CTYPE, saved_name.c_str());

    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_get_encoding_from_locale("xx.NOSUCHSET", true), -1);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("could not determine encoding for locale \"xx.NOSUCHSET\": codeset is "
                          "\"NOSUCHSET\""),
              std::string::npos);

    /* Without write_message nothing is reported. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_get_encoding_from_locale("xx.NOSUCHSET", false), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LocaleEncoding, CodePages)
{
    EXPECT_EQ(qz_codepage_to_encoding(1251), QZ_WIN1251);
    EXPECT_EQ(qz_codepage_to_encoding(65001), QZ_UTF8);
    EXPECT_EQ(qz_codepage_to_encoding(20932), QZ_EUC_JP);

    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_codepage_to_encoding(437), -1);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("could not determine encoding for codeset \"CP437\""),
              std::string::npos);
}

TEST(LocaleNames, SetAndQuery)
{
    const char *saved = setlocale(LC_NUMERIC, nullptr);
    std::string saved_name = saved != nullptr ? saved : "C";

    EXPECT_STREQ(qzwin32_setlocale(LC_NUMERIC, "C"), "C");
    EXPECT_STREQ(qzwin32_setlocale(LC_NUMERIC, nullptr), "C");
    /* A name the library rejects stays rejected after repair. */
    EXPECT_EQ(qzwin32_setlocale(LC_NUMERIC, "Chinese_Macau S.A.R..950"), nullptr);
    /* A repaired name that would not fit is refused. */
    std::string long_name = "Hong Kong S.A.R." + std::string(120, 'x');
    EXPECT_EQ(qzwin32_setlocale(LC_NUMERIC, long_name.c_str()), nullptr);

    setlocale(LC_NUMERIC, saved_name.c_str());
}

TEST(LocaleConventions, CopiesAndFailures)
{
    struct lconv conventions;

    ASSERT_EQ(qz_localeconv_r("C", "C", &conventions), 0);
    EXPECT_STREQ(conventions.decimal_point, ".");
    EXPECT_STREQ(conventions.thousands_sep, "");
    EXPECT_STREQ(conventions.currency_symbol, "");
    EXPECT_STREQ(conventions.mon_decimal_point, "");
    EXPECT_EQ(conventions.frac_digits, CHAR_MAX);
    qz_localeconv_free(&conventions);
    EXPECT_EQ(conventions.decimal_point, nullptr);

    /* A bad numeric locale after a good monetary one leaves nothing allocated. */
    EXPECT_EQ(qz_localeconv_r("C", "no_such_locale", &conventions), -1);
    EXPECT_EQ(conventions.currency_symbol, nullptr);
    EXPECT_EQ(conventions.decimal_point, nullptr);
    EXPECT_EQ(qz_localeconv_r("no_such_locale", "C", &conventions), -1);

    /* A real locale's conventions, when one is installed. */
    if (qz_localeconv_r("de_DE.UTF-8", "de_DE.UTF-8", &conventions) == 0) {
        EXPECT_STREQ(conventions.decimal_point, ",");
        EXPECT_STREQ(conventions.mon_decimal_point, ",");
        qz_localeconv_free(&conventions);
    }
}

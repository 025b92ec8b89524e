/*
 * string_test.cpp
 *    The small string utilities: printable-ASCII cleaning, ASCII and suffix tests, line-end
 *    stripping and 32-bit integer parsing.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "common/string.h"

TEST(StringUtilitiesTest, CleanAscii)
{
    struct Case
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"plain text ~!", "plain text ~!"},
        {"a\tb", "a\\x09b"},
        {"\xC3\xA9t\xC3\xA9", "\\xc3\\xa9t\\xc3\\xa9"},
        {"\x7F\x1F ", "\\x7f\\x1f "},
        {"\x01\xFF", "\\x01\\xff"},
    };

    for (const Case &test : cases) {
        char *cleaned = qz_clean_ascii(test.input, 0);
        EXPECT_STREQ(cleaned, test.expected) << "input: " << test.input;
        pfree(cleaned);
    }

    /* The worst case fills the whole allocation: four characters per byte. */
    std::string all_high(300, '\x80');
    char *cleaned = qz_clean_ascii(all_high.c_str(), MEMCTX_ALLOC_NO_OOM);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(strlen(cleaned), 1200u);
    pfree(cleaned);
}

TEST(StringUtilitiesTest, AsciiAndSuffixTests)
{
    EXPECT_TRUE(qz_is_ascii(""));
    EXPECT_TRUE(qz_is_ascii("abc\x7F\x01"));
    EXPECT_FALSE(qz_is_ascii("abc\x80"));
    EXPECT_FALSE(qz_is_ascii("\xC3\xA9"));

    EXPECT_TRUE(qz_str_endswith("file.conf", ".conf"));
    EXPECT_TRUE(qz_str_endswith("file.conf", ""));
    EXPECT_TRUE(qz_str_endswith("", ""));
    EXPECT_TRUE(qz_str_endswith("abc", "abc"));
    EXPECT_FALSE(qz_str_endswith("abc", "xabc"));
    EXPECT_FALSE(qz_str_endswith("file.conf", ".con"));
}

TEST(StringUtilitiesTest, StripCrlf)
{
    struct Case
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"abc\r\n\r\n", "abc"},
        {"abc\n\r\n\r", "abc"},
        {"abc", "abc"},
        {"\r\n", ""},
        {"", ""},
        {"a\r\nb\n", "a\r\nb"},
    };

    for (const Case &test : cases) {
        char buffer[32];
        strcpy(buffer, test.input);
        EXPECT_EQ(qz_strip_crlf(buffer), (int) strlen(test.expected));
        EXPECT_STREQ(buffer, test.expected);
    }
}

TEST(StringUtilitiesTest, StrToInt)
{
    struct Case
    {
        const char *input;
        int base;
        int expected;
        int expected_errno;
        int consumed;
    } cases[] = {
        {"42", 10, 42, 0, 2},
        {"  -17xyz", 10, -17, 0, 5},
        {"2147483647", 10, INT32_MAX, 0, 10},
        {"-2147483648", 10, INT32_MIN, 0, 11},
        {"2147483648", 10, INT32_MAX, ERANGE, 10},
        {"-2147483649", 10, INT32_MIN, ERANGE, 11},
        {"99999999999999999999999", 10, INT32_MAX, ERANGE, 23},
        {"-99999999999999999999999", 10, INT32_MIN, ERANGE, 24},
        {"0x7fffffff", 16, INT32_MAX, 0, 10},
        {"0x80000000", 0, INT32_MAX, ERANGE, 10},
        {"010", 0, 8, 0, 3},
        {"zz", 36, 1295, 0, 2},
        {"abc", 10, 0, 0, 0},
    };

    for (const Case &test : cases) {
        char *end;

        errno = 0;
        EXPECT_EQ(strtoint(test.input, &end, test.base), test.expected) << test.input;
        EXPECT_EQ(errno, test.expected_errno) << test.input;
        EXPECT_EQ(end - test.input, test.consumed) << test.input;
    }
}

/*
 * scanner_test.cpp
 *    The SQL scanner: every token form, the string-literal conditions with their settings,
 *    the lexical errors with their positions, and identifier folding and truncation.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "forked_child.h"
#include "parser_test_support.h"
#include "parser/scansup.h"
#include "token_test_support.h"

namespace {

/* The settings and encodings the scanner reads, put back after each test. */
class ScannerTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_encoding_ = GetDatabaseEncoding();
        saved_scs_ = standard_conforming_strings;
        saved_warning_ = escape_string_warning;
        saved_backslash_quote_ = backslash_quote;
        SetDatabaseEncoding(QZ_UTF8);
        standard_conforming_strings = true;
        escape_string_warning = true;
        backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
    }
    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        standard_conforming_strings = saved_scs_;
        escape_string_warning = saved_warning_;
        backslash_quote = saved_backslash_quote_;
    }

  private:
    int saved_encoding_;
    bool saved_scs_;
    bool saved_warning_;
    int saved_backslash_quote_;
};

struct ScanCase
{
    const char *input;
    const char *expected;
};

void
check_cases(const ScanCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(scan(cases[i].input), cases[i].expected) << "input: " << cases[i].input;
}

TEST_F(ScannerTest, WhiteSpaceCommentsAndPunctuation)
{
    static const ScanCase cases[] = {
        {"", ""},
        {" \t\n\r\f\v", ""},
        {"SELECT 1--x\n+2", "kw:select int:1 + int:2"},
        {"/*/* */ still comment */ 1", "int:1"},
        {"/**/1/***/", "int:1"},
        {"a::b", "id:a :: id:b"},
        {"a.b..c", "id:a . id:b .. id:c"},
        {"x := 1", "id:x := int:1"},
        {"f(a => 1)", "id:f ( id:a => int:1 )"},
        {"a<=b>=c<>d!=e", "id:a <= id:b >= id:c <> id:d <> id:e"},
        {", ( ) [ ] ; : + - * / % ^ < > =", ", ( ) [ ] ; : + - * / % ^ < > ="},
        /* a run of operator characters is one operator */
        {"+-*/%^<>=", "op:+-*/%^<>="},
        {"{}", "{ }"},
        /* a high-bit byte starts an identifier */
        {"\xc3\xa9t\xc3\xa9", "id:\xc3\xa9t\xc3\xa9"},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, Numbers)
{
    static const ScanCase cases[] = {
        {"1_000", "int:1000"},
        {"0x7FFFFFFF", "int:2147483647"},
        {"0x7FFF_FFFF", "int:2147483647"},
        {"2147483648", "float:2147483648"},
        {"0x80000000", "float:0x80000000"},
        {"0o17 0O1_7", "int:15 int:15"},
        {"0b101 0B1_0", "int:5 int:2"},
        {"0", "int:0"},
        {".5 5. 1.5e-3 1e10 2E+3", "float:.5 float:5. float:1.5e-3 float:1e10 float:2E+3"},
        {"1_000.000_1", "float:1_000.000_1"},
        {"5..10", "int:5 .. int:10"},
        {"99999999999..1", "float:99999999999 .. int:1"},
        {"1.x", "ERROR: trailing junk after numeric literal at or near \"1.x\""},
        {"0x", "ERROR: invalid hexadecimal integer at or near \"0x\""},
        {"0x_", "ERROR: invalid hexadecimal integer at or near \"0x_\""},
        {"0b_", "ERROR: invalid binary integer at or near \"0b_\""},
        {"0o", "ERROR: invalid octal integer at or near \"0o\""},
        {"1__0", "ERROR: trailing junk after numeric literal at or near \"1__0\""},
        {"1_", "ERROR: trailing junk after numeric literal at or near \"1_\""},
        {"12abc", "ERROR: trailing junk after numeric literal at or near \"12abc\""},
        {"1.5e+", "ERROR: trailing junk after numeric literal at or near \"1.5e+\""},
        {"1e", "ERROR: trailing junk after numeric literal at or near \"1e\""},
        {"1.5x", "ERROR: trailing junk after numeric literal at or near \"1.5x\""},
        {"1e5_", "ERROR: trailing junk after numeric literal at or near \"1e5_\""},
        {"0x1g", "ERROR: trailing junk after numeric literal at or near \"0x1g\""},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, ParametersAndDollarQuotes)
{
    static const ScanCase cases[] = {
        {"$1 $2147483647", "$1 $2147483647"},
        {"$abc", "$ id:abc"},
        {"$", "$"},
        {"$$a'b$$", "str:a'b"},
        {"$fn$ x $fn$", "str: x "},
        {"$a$$b$a$", "str:$b"},
        {"$a$ $ $x $a$", "str: $ $x "},
        {"$q$\\n$q$", "str:\\n"},
        {"$99999999999", "ERROR: parameter number too large at or near \"$99999999999\""},
        {"$2147483648", "ERROR: parameter number too large at or near \"$2147483648\""},
        {"$1a", "ERROR: trailing junk after parameter at or near \"$1a\""},
        {"$1_0", "ERROR: trailing junk after parameter at or near \"$1_\""},
        {"$$abc", "ERROR: unterminated dollar-quoted string at end of input"},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, Operators)
{
    const std::string long_operator(64, '~');
    const std::string longest_operator(63, '~');
    const std::string longest_expected = "op:" + longest_operator;
    const std::string long_expected =
        "ERROR: operator too long at or near \"" + long_operator + "\"";
    const ScanCase cases[] = {
        {"+-", "+ -"},
        {"=-", "= -"},
        {"<-", "< -"},
        {"a=-1", "id:a = - int:1"},
        {"~-", "op:~-"},
        {"!!-", "op:!!-"},
        {"@-", "op:@-"},
        {"@-+-", "op:@-+-"},
        {"<<", "op:<<"},
        {">=-", ">= -"},
        {"*/* c */", "*"},
        {"+--c\n1", "+ int:1"},
        {"|/", "op:|/"},
        {longest_operator.c_str(), longest_expected.c_str()},
        {long_operator.c_str(), long_expected.c_str()},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, IdentifiersAndKeywords)
{
    static const ScanCase cases[] = {
        {"Abc", "id:abc"},
        {"SeLeCt", "kw:select"},
        {"\"Abc\"", "id:Abc"},
        {"\"a\"\"b\"", "id:a\"b"},
        {"\"select\"", "id:select"},
        {"a$1", "id:a$1"},
        {"N'abc'", "kw:nchar str:abc"},
        {"n", "id:n"},
        {"u&x", "id:u op:& id:x"},
        {"U&\"a\\0061\"", "uid:a\\0061"},
        {"\"\"", "ERROR: zero-length delimited identifier at or near \"\"\"\""},
        {"\"abc", "ERROR: unterminated quoted identifier at end of input"},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, StringLiterals)
{
    static const ScanCase cases[] = {
        {"'a''b'", "str:a'b"},
        {"'a\\nb'", "str:a\\nb"},
        {"E'a\\nb'", "str:a\nb"},
        {"e'\\b\\f\\n\\r\\t\\v\\q'", "str:\b\f\n\r\t\vq"},
        {"E'\\101\\x41\\x'", "str:AAx"},
        {"E'\\501'", "str:A"},
        {"E'\\''", "str:'"},
        {"'foo'\n'bar'", "str:foobar"},
        {"'foo' -- note\n  'bar'", "str:foobar"},
        {"'foo' 'bar'", "str:foo str:bar"},
        {"'foo' -", "str:foo -"},
        {"E'a'\n'\\n'", "str:a\n"},
        {"B'101'", "bits:b101"},
        {"X'1F'", "bits:x1F"},
        {"b'1' \n '0'", "bits:b10"},
        {"U&'d\\0061t'", "ustr:d\\0061t"},
        {"'abc", "ERROR: unterminated quoted string at end of input"},
        {"E'abc\\", "ERROR: unterminated quoted string at end of input"},
        {"B'1", "ERROR: unterminated bit string literal at end of input"},
        {"X'1", "ERROR: unterminated hexadecimal string literal at end of input"},
        {"/* a /* b */ c", "ERROR: unterminated /* comment at end of input"},
    };
    check_cases(cases, lengthof(cases));
}

TEST_F(ScannerTest, UnicodeEscapesInEscapeStrings)
{
    static const ScanCase cases[] = {
        {"E'\\xC3\\xA9'", "str:\xc3\xa9"},
        {"E'\\u00e9'", "str:\xc3\xa9"},
        {"E'\\U000000E9'", "str:\xc3\xa9"},
        {"E'\\uD83D\\uDE00'", "str:\xf0\x9f\x98\x80"},
        {"E'\\uD83Dx'", "ERROR: invalid Unicode surrogate pair at or near \"x\""},
        {"E'\\uD83D\\u0041'", "ERROR: invalid Unicode surrogate pair at or near \"\\u0041\""},
        {"E'\\uDE00'", "ERROR: invalid Unicode surrogate pair at or near \"\\uDE00\""},
        {"E'\\uD83D", "ERROR: invalid Unicode surrogate pair at end of input"},
        {"E'\\U00110000'", "ERROR: invalid Unicode escape value at or near \"\\U00110000\""},
        {"E'\\U00000000'", "ERROR: invalid Unicode escape value at or near \"\\U00000000\""},
        {"E'\\u12'", "ERROR: invalid Unicode escape"},
        {"E'\\uD83D\\u1'", "ERROR: invalid Unicode escape"},
        {"E'\\xC3'", "ERROR: invalid byte sequence for encoding \"UTF8\": 0xc3"},
        {"E'\\0'", "ERROR: invalid byte sequence for encoding \"UTF8\": 0x00"},
    };
    check_cases(cases, lengthof(cases));
}

/* Cursor positions count characters from 1; an escape error points at the escape. */
TEST_F(ScannerTest, ErrorPositionsAndCodes)
{
    static const struct
    {
        const char *input;
        int sqlstate;
        int position;
    } cases[] = {
        {"select 1_", ERRCODE_SYNTAX_ERROR, 8},
        {"select '\xc3\xa9' 1_", ERRCODE_SYNTAX_ERROR, 12},
        {"select 'abc", ERRCODE_SYNTAX_ERROR, 12},
        {"select E'ab\\u12'", ERRCODE_INVALID_ESCAPE_SEQUENCE, 12},
        {"select E'ab\\uD83Dx'", ERRCODE_SYNTAX_ERROR, 18},
        {"select $99999999999", ERRCODE_SYNTAX_ERROR, 8},
    };
    for (const auto &c : cases) {
        TokenStream stream = token_test::tokens_of(c.input, false);
        EXPECT_FALSE(stream.ok) << c.input;
        EXPECT_EQ(stream.sqlstate, c.sqlstate) << c.input;
        EXPECT_EQ(stream.position, c.position) << c.input;
    }
}

TEST_F(ScannerTest, NonstandardStringsTakeEscapesWithOneWarning)
{
    standard_conforming_strings = false;

    ParseOutcome outcome = parse_sql("select 'a\\nb\\tc'");
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    EXPECT_EQ(first_target_string(outcome.trees), "a\nb\tc");
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].level, WARNING);
    EXPECT_EQ(outcome.reports[0].sqlstate, ERRCODE_NONSTANDARD_USE_OF_ESCAPE_CHARACTER);
    EXPECT_EQ(outcome.reports[0].message, "nonstandard use of escape in a string literal");
    EXPECT_EQ(outcome.reports[0].hint, "Use the escape string syntax for escapes, e.g., E'\\r\\n'.");
    EXPECT_EQ(outcome.reports[0].position, 8);

    struct
    {
        const char *input;
        const char *message;
    } first_escapes[] = {
        {"select 'a\\'b'", "nonstandard use of \\' in a string literal"},
        {"select 'a\\\\b'", "nonstandard use of \\\\ in a string literal"},
        {"select 'a\\101'", "nonstandard use of escape in a string literal"},
    };
    for (const auto &c : first_escapes) {
        outcome = parse_sql(c.input);
        ASSERT_TRUE(outcome.ok) << c.input;
        ASSERT_EQ(outcome.reports.size(), 1u) << c.input;
        EXPECT_EQ(outcome.reports[0].message, c.message);
    }

    /* E'...' never warns; neither does anything when the warning is off. */
    EXPECT_TRUE(parse_sql("select E'a\\nb'").reports.empty());
    escape_string_warning = false;
    EXPECT_TRUE(parse_sql("select 'a\\nb'").reports.empty());

    /* U&'...' is refused: its backslashes would mean something else. */
    ParseOutcome refused = parse_sql("select U&'a'");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(refused.error.message, "unsafe use of string constant with Unicode escapes");
    EXPECT_EQ(refused.error.position, 8);
}

TEST_F(ScannerTest, BackslashQuoteSetting)
{
    backslash_quote = BACKSLASH_QUOTE_ON;
    EXPECT_EQ(scan("E'\\''"), "str:'");

    backslash_quote = BACKSLASH_QUOTE_OFF;
    TokenStream refused = token_test::tokens_of("E'\\''", false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.sqlstate, ERRCODE_NONSTANDARD_USE_OF_ESCAPE_CHARACTER);
    EXPECT_EQ(refused.error, "unsafe use of \\' in a string literal");
    /* '' is always fine */
    EXPECT_EQ(scan("E''''"), "str:'");
}

/* "safe_encoding" refuses \' when the client's encoding could hide a quote byte. */
TEST(ScannerClientEncoding, BackslashQuoteUnderAClientOnlyEncoding)
{
    ForkedChild child([](ForkedChild &) {
        (void) SetClientEncoding(QZ_SJIS);
        InitializeClientEncoding();
        if (qz_get_client_encoding() != QZ_SJIS)
            return 1;
        backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
        TokenStream refused = token_test::tokens_of("E'\\''", false);
        if (refused.ok || refused.sqlstate != ERRCODE_NONSTANDARD_USE_OF_ESCAPE_CHARACTER)
            return 2;
        backslash_quote = BACKSLASH_QUOTE_ON;
        return token_test::tokens_of("E'\\''", false).ok ? 0 : 3;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ScannerTest, LongIdentifiersAreCutWithANotice)
{
    std::string letters(70, 'x');
    letters[0] = 'X';
    ParseOutcome outcome = parse_sql(("select " + letters).c_str());
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    std::string prefix = "x" + std::string(62, 'x');
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].level, NOTICE);
    EXPECT_EQ(outcome.reports[0].sqlstate, ERRCODE_NAME_TOO_LONG);
    EXPECT_EQ(outcome.reports[0].message,
              "identifier \"" + std::string("x") + std::string(69, 'x') +
                  "\" will be truncated to \"" + prefix + "\"");
    EXPECT_NE(outcome.text.find(":fields (\"" + prefix + "\")"), std::string::npos)
        << outcome.text;

    /* A delimited identifier keeps its case; the cut never splits a character. */
    std::string accented;
    for (int i = 0; i < 35; i++)
        accented += "\xc3\x89";
    outcome = parse_sql(("select \"" + accented + "\"").c_str());
    ASSERT_TRUE(outcome.ok);
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_NE(outcome.text.find(":fields (\"" + accented.substr(0, 62) + "\")"),
              std::string::npos)
        << outcome.text;

    /* 63 bytes is within the limit. */
    EXPECT_TRUE(parse_sql(("select " + std::string(63, 'a')).c_str()).reports.empty());
}

TEST_F(ScannerTest, CaseFoldingOfHighBitBytesFollowsTheEncoding)
{
    /* In a multibyte encoding a high-bit byte is part of a character: never folded. */
    char *folded = downcase_truncate_identifier("AB\xc3\x89", 4, false);
    EXPECT_STREQ(folded, "ab\xc3\x89");

    /* In a single-byte encoding it goes through the C library's tables. */
    SetDatabaseEncoding(QZ_LATIN1);
    folded = downcase_identifier("A\xc9", 2, false, false);
    EXPECT_EQ((unsigned char) folded[0], 'a');
    EXPECT_EQ((unsigned char) folded[1], qz_tolower(0xc9));

    /* Without truncate, a long name is kept whole. */
    std::string longer(80, 'Q');
    EXPECT_EQ(strlen(downcase_identifier(longer.c_str(), 80, false, false)), 80u);
    EXPECT_EQ(strlen(downcase_truncate_identifier(longer.c_str(), 80, false)), 63u);

    for (char ch : std::string(" \t\n\r\f\v"))
        EXPECT_TRUE(scanner_isspace(ch));
    EXPECT_FALSE(scanner_isspace('x'));
    EXPECT_FALSE(scanner_isspace('\0'));
}

} // namespace

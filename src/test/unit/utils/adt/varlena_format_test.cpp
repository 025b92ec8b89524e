/*
 * varlena_format_test.cpp
 *    The format function called through a call site that describes its argument types:
 *    values in order and by position, widths from the format and from values, the three
 *    conversions with their NULL rules, VARIADIC arrays, every error with its SQLSTATE, and
 *    the literal quoting the L conversion uses.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "array_test_support.h"
#include "mb/qz_wchar.h"
#include "text_call_support.h"

namespace {

class TextFormatTest : public AdtTest
{
protected:
    std::unique_ptr<ArrayTestCatalogs> catalogs_;
    int saved_encoding_ = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
        catalogs_ = std::make_unique<ArrayTestCatalogs>();
    }
    void TearDown() override
    {
        catalogs_.reset();
        SetDatabaseEncoding(saved_encoding_);
        AdtTest::TearDown();
    }
};

/* A value of a format call: text, int4 or SQL null (of type text). */
struct FormatValue
{
    enum Kind { TEXT, INT4, NULL_TEXT, NULL_INT4 } kind;
    std::string text;
    int32 number = 0;
};

FormatValue
fv(const char *text)
{
    return {FormatValue::TEXT, text};
}

FormatValue
fv(int32 number)
{
    return {FormatValue::INT4, "", number};
}

const FormatValue kFormatNull = {FormatValue::NULL_TEXT, ""};
const FormatValue kFormatNullInt = {FormatValue::NULL_INT4, ""};

/* format(fmt, values...) as "= result", or "SQLSTATE message". */
std::string
format_outcome(const std::string &format, const std::vector<FormatValue> &values)
{
    TextCallSite site(values.empty() ? text_format_nv : text_format);
    std::vector<Oid> types = {TEXTOID};
    std::vector<TextCallArgument> args = {{text_call_arg(format)}};
    for (const FormatValue &v : values) {
        bool is_int = v.kind == FormatValue::INT4 || v.kind == FormatValue::NULL_INT4;
        types.push_back(is_int ? INT4OID : TEXTOID);
        if (v.kind == FormatValue::TEXT)
            args.push_back({text_call_arg(v.text)});
        else if (v.kind == FormatValue::INT4)
            args.push_back({Int32GetDatum(v.number)});
        else
            args.push_back({std::nullopt});
    }
    site.describe(types);
    std::string result;
    auto [sqlstate, message] = error_of([&] { result = site.text(args); });
    if (!sqlstate.empty())
        return sqlstate + " " + message;
    return "= " + result;
}

TEST_F(TextFormatTest, ConversionsPositionsAndWidths)
{
    struct
    {
        const char *format;
        std::vector<FormatValue> values;
        const char *outcome;
    } const cases[] = {
        {"%s, %s", {fv("a"), fv("b")}, "= a, b"},
        {"%2$s %1$s %s", {fv("a"), fv("b")}, "= b a b"},
        {"%1$s %s %s", {fv("a"), fv("b"), fv("c")}, "= a b c"},
        {"%%", {}, "= %"},
        {"100%% of %s", {fv(7)}, "= 100% of 7"},
        {"no specifiers", {}, "= no specifiers"},
        {"[%5s]", {fv("ab")}, "= [   ab]"},
        {"[%-5s]", {fv("ab")}, "= [ab   ]"},
        {"[%--5s]", {fv("ab")}, "= [ab   ]"},
        {"[%2s]", {fv("abcd")}, "= [abcd]"},
        {"[%3s]", {fv("\xc3\xa9")}, "= [  \xc3\xa9]"}, /* width counts characters */
        {"[%*s]", {fv(5), fv("ab")}, "= [   ab]"},
        {"[%*s]", {fv(-5), fv("ab")}, "= [ab   ]"},
        {"[%-*s]", {fv(5), fv("ab")}, "= [ab   ]"},
        {"[%*s]", {kFormatNullInt, fv("ab")}, "= [ab]"},
        {"[%*s]", {fv("4"), fv("ab")}, "= [  ab]"}, /* a width read from text */
        {"[%*2$s]", {fv("a"), fv(3), fv("b")}, "= [  b]"},
        {"[%2$*1$s]", {fv(3), fv("a")}, "= [  a]"},
        {"[%1$*2$s]", {fv("a"), fv(3)}, "= [  a]"},
        {"[%s]", {kFormatNull}, "= []"},
        {"[%3s]", {kFormatNull}, "= [   ]"},
        {"%L", {kFormatNull}, "= NULL"},
        {"[%-6L]", {kFormatNull}, "= [NULL  ]"},
        {"%L", {fv("it's")}, "= 'it''s'"},
        {"%L", {fv("a\\b")}, "= E'a\\\\b'"},
        {"%L", {fv(42)}, "= '42'"},
        {"%I", {fv("Foo Bar")}, "= \"Foo Bar\""},
        {"%I", {fv("foo")}, "= foo"},
        {"%I", {fv("say \"hi\"")}, "= \"say \"\"hi\"\"\""},
        {"%s", {fv("\xc3\xa9")}, "= \xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_outcome(c.format, c.values), c.outcome) << c.format;
}

TEST_F(TextFormatTest, ErrorsOfTheFormatAndItsValues)
{
    const std::string hint_free_unterminated = "22023 unterminated format() type specifier";
    struct
    {
        const char *format;
        std::vector<FormatValue> values;
        std::string outcome;
    } const cases[] = {
        {"%", {}, hint_free_unterminated},
        {"abc%", {}, hint_free_unterminated},
        {"%1$", {fv("a")}, hint_free_unterminated},
        {"%-", {fv("a")}, hint_free_unterminated},
        {"%*", {fv(1), fv("a")}, hint_free_unterminated},
        {"%12", {fv("a")}, hint_free_unterminated},
        {"%5%", {}, "22023 unrecognized format() type specifier \"%\""},
        {"%x", {fv("a")}, "22023 unrecognized format() type specifier \"x\""},
        {"%\xc3\xa9", {fv("a")}, "22023 unrecognized format() type specifier \"\xc3\xa9\""},
        /* The type is checked before the missing value is noticed. */
        {"%d", {}, "22023 unrecognized format() type specifier \"d\""},
        {"%s", {}, "22023 too few arguments for format()"},
        {"%s %s", {fv("a")}, "22023 too few arguments for format()"},
        {"%3$s", {fv("a"), fv("b")}, "22023 too few arguments for format()"},
        {"%*s", {fv(3)}, "22023 too few arguments for format()"},
        {"%0$s", {fv("a")}, "22023 format specifies argument 0, but arguments are numbered from 1"},
        {"%*0$s", {fv("a")}, "22023 format specifies argument 0, but arguments are numbered from 1"},
        {"%*1s", {fv(5), fv("a")}, "22023 width argument position must be ended by \"$\""},
        {"%99999999999s", {fv("a")}, "22003 number is out of range"},
        {"%99999999999$s", {fv("a")}, "22003 number is out of range"},
        {"%*s", {fv(INT32_MIN), fv("a")}, "22003 number is out of range"},
        {"%*s", {fv("wide"), fv("a")}, "22P02 invalid input syntax for type integer: \"wide\""},
        {"%I", {kFormatNull}, "22004 null values cannot be formatted as an SQL identifier"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_outcome(c.format, c.values), c.outcome) << c.format;

    /* The hint shows how to write one percent sign. */
    TextCallSite site(text_format_nv);
    site.describe({TEXTOID});
    ErrorData *error = capture_error([&] { site.call({{text_call_arg("%")}}); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->hint, "For a single \"%\" use \"%%\".");

    /* A NULL format gives NULL; a value of undeterminable type is an internal error. */
    EXPECT_EQ(site.text({{std::nullopt}}), "<NULL>");
    TextCallSite undescribed(text_format);
    auto [sqlstate, message] =
        error_of([&] { undescribed.call({{text_call_arg("%s")}, {text_call_arg("a")}}); });
    EXPECT_EQ(sqlstate, "XX000");
    EXPECT_EQ(message, "could not determine data type of format() input");
}

TEST_F(TextFormatTest, VariadicArrayValues)
{
    const std::optional<Datum> null;
    TextCallSite site(text_format);
    site.describe({TEXTOID, ARRAY_TEST_INT4_ARRAY}, true);
    Datum elements[3] = {Int32GetDatum(4), Int32GetDatum(0), Int32GetDatum(7)};
    bool nulls[3] = {false, true, false};
    int dims[1] = {3};
    int lbs[1] = {1};
    Datum ints = PointerGetDatum(
        construct_md_array(elements, nulls, 1, dims, lbs, INT4OID, 4, true, 'i'));

    EXPECT_EQ(site.text({{text_call_arg("[%*s|%L]")}, {ints}}), "[    |'7']");
    EXPECT_EQ(site.text({{text_call_arg("%3$s %1$s")}, {ints}}), "7 4");
    EXPECT_EQ(site.text({{text_call_arg("x")}, {null}}), "x");
    auto [sqlstate, message] = error_of([&] { site.call({{text_call_arg("%s")}, {null}}); });
    EXPECT_EQ(message, "too few arguments for format()");
    auto [sqlstate4, message4] =
        error_of([&] { site.call({{text_call_arg("%s%s%s%s")}, {ints}}); });
    EXPECT_EQ(message4, "too few arguments for format()");
}

TEST(TextQuoteLiteral, QuotesAndEscapes)
{
    struct
    {
        const char *raw;
        const char *literal;
    } const cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"'", "''''"},
        {"a\\b", "E'a\\\\b'"},
        {"\\'", "E'\\\\'''"},
        {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(quote_literal_cstr(c.raw), c.literal) << c.raw;
}

} // namespace

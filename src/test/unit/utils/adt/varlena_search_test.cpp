/*
 * varlena_search_test.cpp
 *    Substring position, replacement, field extraction and splitting into arrays under
 *    byte-order collations: the skip-table search checked against a plain model over random
 *    strings of every table size, positions counted in characters, false matches inside
 *    characters of a non-UTF-8 multibyte encoding, the field rules for positive and negative
 *    numbers, the null-string rule of splitting, the missing-collation error, and a cancel in
 *    the middle of a replacement.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "array_test_support.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "text_call_support.h"

namespace {

class TextSearchTest : public AdtTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        QueryCancelPending = false;
        InterruptPending = false;
        SetDatabaseEncoding(saved_encoding_);
        AdtTest::TearDown();
    }

    int position(const std::string &haystack, const std::string &needle)
    {
        return DatumGetInt32(DirectFunctionCall2Coll(textpos, C_COLLATION_OID,
                                                     text_call_arg(haystack),
                                                     text_call_arg(needle)));
    }
    std::string replace(const std::string &string, const std::string &from, const std::string &to)
    {
        return text_call_string(DirectFunctionCall3Coll(replace_text, C_COLLATION_OID,
                                                        text_call_arg(string),
                                                        text_call_arg(from), text_call_arg(to)));
    }
    std::string field(const std::string &string, const std::string &delimiter, int32 number)
    {
        return text_call_string(DirectFunctionCall3Coll(split_part, C_COLLATION_OID,
                                                        text_call_arg(string),
                                                        text_call_arg(delimiter),
                                                        Int32GetDatum(number)));
    }
};

/* The model: every non-overlapping occurrence from the left replaced. */
std::string
search_model_replace(const std::string &string, const std::string &from, const std::string &to)
{
    if (string.empty() || from.empty())
        return string;
    std::string result;
    size_t point = 0;
    for (size_t match; (match = string.find(from, point)) != std::string::npos;
         point = match + from.size())
        result += string.substr(point, match - point) + to;
    return result + string.substr(point);
}

TEST_F(TextSearchTest, PositionAndReplacementAgreeWithAPlainSearch)
{
    /*
     * Small alphabets make near-misses and overlapping candidates common; the lengths cover
     * every size of the skip table, needles from one byte up.
     */
    std::mt19937 random(20261218);
    const int haystack_lengths[] = {0, 1, 5, 15, 40, 100, 300, 1500, 3000, 6000};
    for (int haystack_length : haystack_lengths) {
        for (int round = 0; round < 40; round++) {
            int alphabet = 2 + round % 3;
            auto random_string = [&](int length) {
                std::string s;
                for (int i = 0; i < length; i++)
                    s += (char) ('a' + random() % alphabet);
                return s;
            };
            std::string haystack = random_string(haystack_length);
            std::string needle = random_string(1 + round % 7);
            /* Half of the needles are taken from the haystack, so that most are found. */
            if (round % 2 == 0 && haystack_length >= (int) needle.size())
                needle = haystack.substr(random() % (haystack_length - needle.size() + 1),
                                         needle.size());
            SCOPED_TRACE(haystack_length);
            SCOPED_TRACE(needle);
            size_t expected = haystack.find(needle);
            EXPECT_EQ(position(haystack, needle),
                      expected == std::string::npos ? 0 : (int) expected + 1);
            EXPECT_EQ(replace(haystack, needle, "<>"), search_model_replace(haystack, needle, "<>"));
        }
    }
}

TEST_F(TextSearchTest, PositionsAndReplacementsInCharacters)
{
    struct
    {
        const char *haystack;
        const char *needle;
        int position;
    } const positions[] = {
        {"abc", "", 1},
        {"", "", 1},
        {"ab", "abc", 0},
        {"hello", "l", 3},
        {"hello", "lo", 4},
        {"h\xc3\xa9llo", "l", 3},          /* é is two bytes, one character */
        {"\xc3\xa9\xc3\xa9x\xc3\xa9", "x\xc3\xa9", 3},
        {"abcabd", "abd", 4},
        {"aaaab", "aab", 3},
        {"abc", "abcd", 0},
    };
    for (const auto &c : positions)
        EXPECT_EQ(position(c.haystack, c.needle), c.position) << c.haystack << " / " << c.needle;

    struct
    {
        const char *string;
        const char *from;
        const char *to;
        const char *result;
    } const replacements[] = {
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"", "a", "x", ""},
        {"abcabc", "b", "", "acac"},
        {"abc", "x", "y", "abc"},
        {"abc", "abc", "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        {"a.b.c", ".", "--", "a--b--c"},
    };
    for (const auto &c : replacements)
        EXPECT_EQ(replace(c.string, c.from, c.to), c.result) << c.string << " / " << c.from;
}

TEST_F(TextSearchTest, FieldsCountFromEitherEnd)
{
    struct
    {
        const char *string;
        const char *delimiter;
        int32 number;
        const char *result;
    } const cases[] = {
        {"a,b,c", ",", 1, "a"},
        {"a,b,c", ",", 2, "b"},
        {"a,b,c", ",", 3, "c"},
        {"a,b,c", ",", 4, ""},
        {"a,b,c", ",", -1, "c"},
        {"a,b,c", ",", -2, "b"},
        {"a,b,c", ",", -3, "a"},
        {"a,b,c", ",", -4, ""},
        {"a,b,c", ",", INT32_MIN, ""},
        {"a,b,c", ",", INT32_MAX, ""},
        {"abc", "", 1, "abc"},
        {"abc", "", -1, "abc"},
        {"abc", "", 2, ""},
        {"abc", ",", 1, "abc"},
        {"abc", ",", -2, ""},
        {"", ",", 1, ""},
        {"a<>b<><>c", "<>", 3, ""},
        {"a<>b<><>c", "<>", 4, "c"},
        {",a,", ",", 1, ""},
        {",a,", ",", 3, ""},
        {",a,", ",", -2, "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(field(c.string, c.delimiter, c.number), c.result)
            << c.string << " / " << c.delimiter << " / " << c.number;

    auto [sqlstate, message] = error_of([&] { field("a,b", ",", 0); });
    EXPECT_EQ(sqlstate, "22023");
    EXPECT_EQ(message, "field position must not be zero");
}

TEST_F(TextSearchTest, MatchesInsideCharactersOfOtherMultibyteEncodingsAreSkipped)
{
    SetDatabaseEncoding(QZ_EUC_JP);
    /* Three two-byte characters; the needle's bytes also straddle the first two. */
    const std::string first = "\xb0\xa1";
    const std::string needle = "\xa1\xb0";
    const std::string haystack = first + first + needle;

    EXPECT_EQ(position(haystack, needle), 3);
    EXPECT_EQ(replace(haystack, needle, "x"), first + first + "x");
    EXPECT_EQ(field(haystack, needle, 1), first + first);
    EXPECT_EQ(field(haystack + "z" + needle + "y", needle, -2), "z");
    /* A needle found only inside characters is not found at all. */
    EXPECT_EQ(position(first + first, needle), 0);
    EXPECT_EQ(replace(first + first, needle, "x"), first + first);
    /* Positions count characters across a series of matches. */
    EXPECT_EQ(position("a" + first + "b" + needle, needle), 4);
}

TEST_F(TextSearchTest, MissingCollationAndCancelLeaveNextCallsWorking)
{
    Datum string = text_call_arg("a,b,c");
    Datum comma = text_call_arg(",");
    const std::function<void()> calls[] = {
        [&] { DirectFunctionCall2Coll(textpos, InvalidOid, string, comma); },
        [&] { DirectFunctionCall3Coll(replace_text, InvalidOid, string, comma, comma); },
        [&] { DirectFunctionCall3Coll(split_part, InvalidOid, string, comma, Int32GetDatum(1)); },
    };
    for (const auto &call : calls) {
        auto [sqlstate, message] = error_of(call);
        EXPECT_EQ(sqlstate, "42P22");
        EXPECT_EQ(message, "could not determine which collation to use for string comparison");
    }

    QueryCancelPending = true;
    InterruptPending = true;
    auto [sqlstate, message] = error_of([&] { replace("a,b,c", ",", ";"); });
    EXPECT_EQ(sqlstate, "57014");
    EXPECT_EQ(replace("a,b,c", ",", ";"), "a;b;c");
}

/* Splitting into arrays needs the text type's row. */
class TextSplitTest : public TextSearchTest
{
protected:
    std::unique_ptr<ArrayTestCatalogs> catalogs_;

    void SetUp() override
    {
        TextSearchTest::SetUp();
        catalogs_ = std::make_unique<ArrayTestCatalogs>();
    }
    void TearDown() override
    {
        catalogs_.reset();
        TextSearchTest::TearDown();
    }

    /* The elements of a text array, "<NULL>" for null ones; "<NULL ARRAY>" for a null result. */
    std::vector<std::string> split(QzFunction function, const std::vector<TextCallArgument> &args,
                                   Oid collation = C_COLLATION_OID)
    {
        TextCallSite site(function, collation);
        std::optional<Datum> result = site.call(args);
        if (!result.has_value())
            return {"<NULL ARRAY>"};
        ArrayType *array = DatumGetArrayTypeP(*result);
        EXPECT_EQ(ARR_ELEMTYPE(array), (Oid) TEXTOID);
        EXPECT_LE(ARR_NDIM(array), 1);
        Datum *values;
        bool *nulls;
        int count;
        deconstruct_array(array, TEXTOID, -1, false, 'i', &values, &nulls, &count);
        std::vector<std::string> elements;
        for (int i = 0; i < count; i++)
            elements.push_back(nulls[i] ? "<NULL>" : text_call_string(values[i]));
        return elements;
    }
};

TEST_F(TextSplitTest, FieldsNullsAndCharacters)
{
    using Elements = std::vector<std::string>;
    const std::optional<Datum> null;
    struct
    {
        std::optional<std::string> string;
        std::optional<std::string> delimiter;
        std::optional<std::string> null_string; /* used by the three-argument form only */
        Elements two_arguments;
        Elements three_arguments;
    } const cases[] = {
        {"a,b,,c", ",", "", {"a", "b", "", "c"}, {"a", "b", "<NULL>", "c"}},
        {"a,b,,c", ",", std::nullopt, {"a", "b", "", "c"}, {"a", "b", "", "c"}},
        {"a,b,c", ",", "b", {"a", "b", "c"}, {"a", "<NULL>", "c"}},
        {"", ",", "", {}, {}},
        {"abc", std::nullopt, "b", {"a", "b", "c"}, {"a", "<NULL>", "c"}},
        {"h\xc3\xa9", std::nullopt, std::nullopt, {"h", "\xc3\xa9"}, {"h", "\xc3\xa9"}},
        {"abc", "", "abc", {"abc"}, {"<NULL>"}},
        {"a<>b<>", "<>", std::nullopt, {"a", "b", ""}, {"a", "b", ""}},
        {std::nullopt, ",", "", {"<NULL ARRAY>"}, {"<NULL ARRAY>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.string.value_or("<NULL>") + " / " + c.delimiter.value_or("<NULL>"));
        auto arg = [](const std::optional<std::string> &value) {
            return TextCallArgument{value.has_value() ? std::optional(text_call_arg(*value))
                                                      : std::nullopt};
        };
        EXPECT_EQ(split(text_to_array, {arg(c.string), arg(c.delimiter)}), c.two_arguments);
        EXPECT_EQ(split(text_to_array_null, {arg(c.string), arg(c.delimiter), arg(c.null_string)}),
                  c.three_arguments);
    }

    /* Empty results are the empty text array, not a dimension of length 0. */
    TextCallSite site(text_to_array);
    Datum empty = *site.call({{text_call_arg("")}, {text_call_arg(",")}});
    EXPECT_EQ(VARSIZE(DatumGetPointer(empty)), 16u);

    auto [sqlstate, message] = error_of(
        [&] { split(text_to_array, {{text_call_arg("a")}, {text_call_arg(",")}}, InvalidOid); });
    EXPECT_EQ(sqlstate, "42P22");
}

} // namespace

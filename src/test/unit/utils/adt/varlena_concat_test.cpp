/*
 * varlena_concat_test.cpp
 *    Concatenation and array joining called through a call site that describes its argument
 *    types: values rendered by their output functions, nulls skipped or replaced, explicit
 *    VARIADIC arrays, elements walked across alignments and null bitmaps, the element-type
 *    cache refreshed when the type changes, lookups that fail leaving the call site usable,
 *    and integers in bases 2, 8 and 16.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "array_test_support.h"
#include "text_call_support.h"

namespace {

/*
 * A type without an output function, so its lookup raises; laid out unlike int4, so a cache
 * that kept its layout under int4's name would misread int4 arrays.
 */
constexpr Oid kConcatNoOutputType = 71560;

class TextConcatTest : public AdtTest
{
protected:
    std::unique_ptr<ArrayTestCatalogs> catalogs_;

    void SetUp() override
    {
        AdtTest::SetUp();
        catalogs_ = std::make_unique<ArrayTestCatalogs>();
        add_array_test_element_type(catalogs_->catalogs(),
                                    {kConcatNoOutputType, "no_output", 8, true, 'd', ',',
                                     F_INT8IN, InvalidOid, InvalidOid, InvalidOid});
    }
    void TearDown() override
    {
        catalogs_.reset();
        AdtTest::TearDown();
    }
};

/* A one-dimensional array; nullopt elements are null. */
Datum
concat_array(Oid type, const std::vector<std::optional<Datum>> &elements)
{
    int16 length;
    bool by_value;
    char align;
    get_typlenbyvalalign(type, &length, &by_value, &align);
    std::vector<Datum> values;
    bool nulls[16] = {};
    for (size_t i = 0; i < elements.size(); i++) {
        values.push_back(elements[i].value_or((Datum) 0));
        nulls[i] = !elements[i].has_value();
    }
    int dims[1] = {(int) elements.size()};
    int lbs[1] = {1};
    if (elements.empty())
        return PointerGetDatum(construct_empty_array(type));
    return PointerGetDatum(
        construct_md_array(values.data(), nulls, 1, dims, lbs, type, length, by_value, align));
}

TEST_F(TextConcatTest, ConcatenationRendersValuesAndSkipsNulls)
{
    const std::optional<Datum> null;
    Datum a = text_call_arg("a");
    Datum b = text_call_arg("b");
    Datum seven = Int32GetDatum(-7);

    TextCallSite concat(text_concat);
    concat.describe({TEXTOID, INT4OID, TEXTOID, INT2OID});
    EXPECT_EQ(concat.text({{a}, {seven}, {b}, {Int16GetDatum(3)}}), "a-7b3");
    EXPECT_EQ(concat.text({{null}, {seven}, {null}, {null}}), "-7");
    EXPECT_EQ(concat.text({{null}, {null}, {null}, {null}}), "");

    TextCallSite with_separator(text_concat_ws);
    with_separator.describe({TEXTOID, TEXTOID, INT4OID, TEXTOID});
    Datum comma = text_call_arg(", ");
    EXPECT_EQ(with_separator.text({{comma}, {a}, {null}, {b}}), "a, b");
    EXPECT_EQ(with_separator.text({{comma}, {null}, {seven}, {b}}), "-7, b");
    EXPECT_EQ(with_separator.text({{comma}, {null}, {null}, {null}}), "");
    EXPECT_EQ(with_separator.text({{null}, {a}, {seven}, {b}}), "<NULL>");
}

TEST_F(TextConcatTest, ExplicitVariadicArraysAreJoined)
{
    const std::optional<Datum> null;
    TextCallSite concat(text_concat);
    concat.describe({ARRAY_TEST_TEXT_ARRAY}, true);
    EXPECT_EQ(concat.text({{null}}), "<NULL>");
    EXPECT_EQ(concat.text({{concat_array(TEXTOID, {text_call_arg("a"), null,
                                                   text_call_arg("b")})}}),
              "ab");
    EXPECT_EQ(concat.text({{concat_array(TEXTOID, {})}}), "");

    TextCallSite with_separator(text_concat_ws);
    with_separator.describe({TEXTOID, ARRAY_TEST_INT4_ARRAY}, true);
    Datum dash = text_call_arg("-");
    EXPECT_EQ(with_separator.text({{dash}, {concat_array(INT4OID, {Int32GetDatum(1), null,
                                                                  Int32GetDatum(2)})}}),
              "1-2");
    EXPECT_EQ(with_separator.text({{dash}, {null}}), "<NULL>");
    EXPECT_EQ(with_separator.text({{null}, {null}}), "<NULL>");
}

TEST_F(TextConcatTest, FailedLookupsLeaveTheCallSiteUsable)
{
    TextCallSite concat(text_concat);
    /* No call expression: the argument types cannot be known. */
    auto [sqlstate, message] = error_of([&] { concat.call({{text_call_arg("a")}}); });
    EXPECT_EQ(sqlstate, "XX000");
    EXPECT_EQ(message, "could not determine data type of concat() input");

    /* The second argument's lookup fails after the first one's succeeded. */
    concat.describe({INT4OID, kConcatNoOutputType});
    for (int attempt = 0; attempt < 2; attempt++) {
        auto [sqlstate, message] =
            error_of([&] { concat.call({{Int32GetDatum(1)}, {Int64GetDatum(2)}}); });
        EXPECT_EQ(sqlstate, "42883");
        EXPECT_EQ(concat.lookup().extra, nullptr);
    }
    concat.describe({INT4OID, TEXTOID});
    EXPECT_EQ(concat.text({{Int32GetDatum(1)}, {text_call_arg("x")}}), "1x");
    /* The cache now holds int4 and text lookups and is reused. */
    void *cache = concat.lookup().extra;
    EXPECT_EQ(concat.text({{Int32GetDatum(2)}, {text_call_arg("y")}}), "2y");
    EXPECT_EQ(concat.lookup().extra, cache);
}

TEST_F(TextConcatTest, ArrayElementsJoinInStorageOrder)
{
    const std::optional<Datum> null;
    Datum comma = text_call_arg(",");
    Datum star = text_call_arg("*");
    Datum texts = concat_array(TEXTOID, {text_call_arg("a"), null, text_call_arg("b")});

    TextCallSite join(array_to_text);
    TextCallSite join_null(array_to_text_null);
    EXPECT_EQ(join.text({{texts}, {comma}}), "a,b");
    EXPECT_EQ(join_null.text({{texts}, {comma}, {star}}), "a,*,b");
    EXPECT_EQ(join_null.text({{texts}, {comma}, {null}}), "a,b");
    EXPECT_EQ(join_null.text({{null}, {comma}, {star}}), "<NULL>");
    EXPECT_EQ(join_null.text({{texts}, {null}, {star}}), "<NULL>");
    EXPECT_EQ(join.text({{concat_array(TEXTOID, {})}, {comma}}), "");
    /* Leading nulls add no delimiter; an all-null array with no null string is empty. */
    EXPECT_EQ(join.text({{concat_array(TEXTOID, {null, null, text_call_arg("c")})}, {comma}}),
              "c");
    EXPECT_EQ(join.text({{concat_array(TEXTOID, {null, null})}, {comma}}), "");

    /* Two-byte elements after nulls, and the same call site with another element type. */
    Datum shorts = concat_array(INT2OID, {Int16GetDatum(1), null, Int16GetDatum(-2), null,
                                          Int16GetDatum(3)});
    EXPECT_EQ(join.text({{shorts}, {text_call_arg("; ")}}), "1; -2; 3");
    NameData first, second;
    namestrcpy(&first, "alpha");
    namestrcpy(&second, "beta");
    Datum names = concat_array(NAMEOID, {PointerGetDatum(&first), null, PointerGetDatum(&second)});
    EXPECT_EQ(join_null.text({{names}, {comma}, {text_call_arg("")}}), "alpha,,beta");
    EXPECT_EQ(join.text({{texts}, {comma}}), "a,b");

    /* A two-dimensional array is one flat list. */
    Datum grid_values[4] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3),
                            Int32GetDatum(4)};
    int dims[2] = {2, 2};
    int lbs[2] = {1, 1};
    Datum grid = PointerGetDatum(
        construct_md_array(grid_values, nullptr, 2, dims, lbs, INT4OID, 4, true, 'i'));
    EXPECT_EQ(join.text({{grid}, {text_call_arg("|")}}), "1|2|3|4");
}

TEST_F(TextConcatTest, ElementTypeLookupFailureIsNotRemembered)
{
    TextCallSite join(array_to_text);
    Datum comma = text_call_arg(",");
    Datum ints = concat_array(INT4OID, {Int32GetDatum(1), Int32GetDatum(2)});
    Datum unprintable = concat_array(kConcatNoOutputType, {Int64GetDatum(5)});

    EXPECT_EQ(join.text({{ints}, {comma}}), "1,2");
    for (int attempt = 0; attempt < 2; attempt++) {
        auto [sqlstate, message] = error_of([&] { join.call({{unprintable}, {comma}}); });
        EXPECT_NE(message, "") << attempt;
    }
    EXPECT_EQ(join.text({{ints}, {comma}}), "1,2");
}

TEST_F(TextConcatTest, IntegersInOtherBases)
{
    struct
    {
        QzFunction function;
        Datum value;
        std::string digits;
    } const cases[] = {
        {to_hex32, Int32GetDatum(-1), "ffffffff"},
        {to_hex32, Int32GetDatum(0), "0"},
        {to_hex32, Int32GetDatum(255), "ff"},
        {to_hex32, Int32GetDatum(INT32_MIN), "80000000"},
        {to_hex64, Int64GetDatum(-1), std::string(16, 'f')},
        {to_hex64, Int64GetDatum(INT64_C(0x123456789abcdef0)), "123456789abcdef0"},
        {to_oct32, Int32GetDatum(8), "10"},
        {to_oct32, Int32GetDatum(-1), "37777777777"},
        {to_oct64, Int64GetDatum(-1), "1777777777777777777777"},
        {to_bin32, Int32GetDatum(0), "0"},
        {to_bin32, Int32GetDatum(5), "101"},
        {to_bin32, Int32GetDatum(-2), std::string(31, '1') + "0"},
        {to_bin64, Int64GetDatum(-1), std::string(64, '1')},
        {to_bin64, Int64GetDatum(INT64_MIN), "1" + std::string(63, '0')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_call_string(DirectFunctionCall1(c.function, c.value)), c.digits)
            << c.digits;
}

} // namespace

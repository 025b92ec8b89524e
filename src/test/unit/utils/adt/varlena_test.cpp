/*
 * varlena_test.cpp
 *    The text type outside collations: conversions between C strings and text (whole
 *    characters only when cut), input, output and binary forms of text and unknown, text and
 *    name, the column inspection functions; comparison and sort support under the C
 *    collation (abbreviated keys ordering as the comparison does); the text functions in
 *    single-byte and UTF-8 databases (substring, overlay, left, right, reverse, prefix test,
 *    lengths) with their errors; the string aggregate's steps; and the list splitters.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "../../storage/storage_test_support.h"
#include "catalog/qz_collation.h"
#include "access/toast_compression.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "utils/fmgroids.h"
#include "mb/qz_wchar.h"
#include "nodes/value.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

namespace {

class VarlenaTest : public AdtTest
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
        SetDatabaseEncoding(saved_encoding_);
        AdtTest::TearDown();
    }
};

Datum
varlena_text(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

std::string
varlena_string(Datum value)
{
    text *t = (text *) qz_detoast_datum_packed((struct varlena *) DatumGetPointer(value));
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

/* The same bytes with the 1-byte header that short stored values have. */
Datum
varlena_short_text(const std::string &s)
{
    char *value = (char *) palloc(s.size() + 1);
    SET_VARSIZE_SHORT(value, s.size() + 1);
    memcpy(value + 1, s.data(), s.size());
    return PointerGetDatum(value);
}

/* A message buffer holding bytes, for the receive functions. */
StringInfo
varlena_message(const std::vector<uint8> &bytes)
{
    StringInfo buffer = makeStringInfo();
    appendBinaryStringInfo(buffer, bytes.data(), (int) bytes.size());
    return buffer;
}

/* A call with nullable arguments and an optional collation, as the executor makes it. */
Datum
varlena_call_nullable(QzFunction function, std::vector<std::pair<Datum, bool>> arguments,
                      bool *is_null)
{
    FunctionLookup lookup = {};
    lookup.entry = function;
    lookup.function_id = 99000;
    lookup.memory_context = CurrentMemoryContext;
    LOCAL_FCINFO(fcinfo, 3);
    InitFunctionCallRecord(*fcinfo, &lookup, (int16) arguments.size(), InvalidOid, nullptr,
                           nullptr);
    for (size_t i = 0; i < arguments.size(); i++) {
        fcinfo->args[i].value = arguments[i].first;
        fcinfo->args[i].is_null = arguments[i].second;
    }
    Datum result = FunctionCallInvoke(fcinfo);
    *is_null = fcinfo->is_null;
    return result;
}

TEST_F(VarlenaTest, ConversionsKeepWholeCharacters)
{
    text *empty = cstring_to_text("");
    EXPECT_EQ(*(uint32 *) empty, 16u); /* the header word alone: size 4 shifted left by 2 */
    EXPECT_STREQ(text_to_cstring(empty), "");
    EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(varlena_short_text("short"))),
                 "short");

    /* "é" is two bytes in UTF-8: a buffer too small for it gets only the terminator. */
    struct Case
    {
        std::string value;
        size_t buffer_size;
        std::string written; /* "<none>": the buffer is left alone */
    };
    const Case cases[] = {
        {"abc", 0, "<none>"},  {"abc", 1, ""},    {"abc", 3, "ab"},   {"abc", 10, "abc"},
        {"\xc3\xa9x", 2, ""},  {"\xc3\xa9x", 3, "\xc3\xa9"},       {"a\xc3\xa9", 3, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value + " / " + std::to_string(c.buffer_size));
        char buffer[16];
        memset(buffer, '#', sizeof(buffer));
        text_to_cstring_buffer((text *) DatumGetPointer(varlena_short_text(c.value)), buffer,
                               c.buffer_size);
        if (c.written == "<none>")
            EXPECT_EQ(buffer[0], '#');
        else
            EXPECT_EQ(std::string(buffer), c.written);
    }
}

TEST_F(VarlenaTest, InputOutputAndBinaryForms)
{
    Datum value = DirectFunctionCall1(textin, CStringGetDatum("h\xc3\xa9llo"));
    EXPECT_EQ(output_text(textout, value), "h\xc3\xa9llo");
    EXPECT_EQ(send_bytes(textsend, value),
              std::vector<uint8>({'h', 0xc3, 0xa9, 'l', 'l', 'o'}));
    /* The receive function takes the rest of the message, nothing when nothing is left. */
    StringInfo message = varlena_message({'x', 'a', 'b'});
    message->cursor = 1;
    EXPECT_EQ(varlena_string(DirectFunctionCall1(textrecv, PointerGetDatum(message))), "ab");
    EXPECT_EQ(varlena_string(DirectFunctionCall1(textrecv, PointerGetDatum(varlena_message({})))),
              "");

    Datum unknown = DirectFunctionCall1(unknownin, CStringGetDatum("lit"));
    EXPECT_EQ(output_text(unknownout, unknown), "lit");
    EXPECT_EQ(send_bytes(unknownsend, unknown), std::vector<uint8>({'l', 'i', 't'}));
    EXPECT_STREQ(DatumGetCString(
                     DirectFunctionCall1(unknownrecv,
                                         PointerGetDatum(varlena_message({'q', 'r'})))),
                 "qr");
}

TEST_F(VarlenaTest, TextToNameCutsAtCharacterBoundaries)
{
    std::string ascii(100, 'a');
    std::string multibyte = std::string(62, 'b') + "\xc3\xa9" + "tail"; /* 63rd byte inside */
    struct Case
    {
        std::string value;
        std::string name;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {ascii, std::string(63, 'a')},
        {multibyte, std::string(62, 'b')},
    };
    for (const Case &c : cases) {
        Name name = (Name) DatumGetPointer(DirectFunctionCall1(text_name, varlena_text(c.value)));
        EXPECT_EQ(std::string(NameStr(*name)), c.name);
        for (size_t i = c.name.size(); i < NAMEDATALEN; i++)
            ASSERT_EQ(NameStr(*name)[i], '\0') << "byte " << i;
        EXPECT_EQ(varlena_string(DirectFunctionCall1(name_text, PointerGetDatum(name))),
                  c.name);
    }
}

TEST_F(VarlenaTest, CollationIsRequired)
{
    Datum a = varlena_text("a");
    const QzFunction functions[] = {texteq, textne, text_lt, bttextcmp, nameeqtext,
                                    text_starts_with};
    for (QzFunction function : functions) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall2Coll(function, InvalidOid,
                                    function == nameeqtext
                                        ? DirectFunctionCall1(namein, CStringGetDatum("a"))
                                        : a,
                                    a);
        });
        EXPECT_EQ(sqlstate, "42P22");
        EXPECT_EQ(message, "could not determine which collation to use for string comparison");
    }
    SortSupportData ssup = {};
    ssup.memoryContext = CurrentMemoryContext;
    auto [sqlstate, message] = error_of([&] { varstr_sortsupport(&ssup, TEXTOID, InvalidOid); });
    EXPECT_EQ(sqlstate, "42P22");
}

/* Under the C collation every operator is byte order, and the name/text forms agree. */
TEST_F(VarlenaTest, ByteOrderUnderTheCCollation)
{
    struct Case
    {
        std::string left;
        std::string right;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},       {"", "a", -1},          {"ab", "abc", -1},   {"B", "a", -1},
        {"abc", "abd", -1}, {"\xc3\xa9", "z", 1},  {"same", "same", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        for (bool short_form : {false, true}) {
            Datum left = short_form ? varlena_short_text(c.left) : varlena_text(c.left);
            Datum right = varlena_text(c.right);
            auto call = [&](QzFunction f) {
                return DirectFunctionCall2Coll(f, C_COLLATION_OID, left, right);
            };
            int cmp = DatumGetInt32(call(bttextcmp));
            EXPECT_EQ((cmp > 0) - (cmp < 0), c.sign);
            EXPECT_EQ(DatumGetBool(call(texteq)), c.sign == 0);
            EXPECT_EQ(DatumGetBool(call(textne)), c.sign != 0);
            EXPECT_EQ(DatumGetBool(call(text_lt)), c.sign < 0);
            EXPECT_EQ(DatumGetBool(call(text_le)), c.sign <= 0);
            EXPECT_EQ(DatumGetBool(call(text_gt)), c.sign > 0);
            EXPECT_EQ(DatumGetBool(call(text_ge)), c.sign >= 0);
            /* The pattern operators ignore the collation altogether. */
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(text_pattern_lt, InvalidOid, left,
                                                           right)),
                      c.sign < 0);
            int pattern = DatumGetInt32(
                DirectFunctionCall2Coll(bttext_pattern_cmp, InvalidOid, left, right));
            EXPECT_EQ((pattern > 0) - (pattern < 0), c.sign);

            Datum left_name = DirectFunctionCall1(namein, CStringGetDatum(c.left.c_str()));
            Datum right_name = DirectFunctionCall1(namein, CStringGetDatum(c.right.c_str()));
            for (Oid collation : {(Oid) C_COLLATION_OID, (Oid) DEFAULT_COLLATION_OID}) {
                auto name_text_call = [&](QzFunction f) {
                    return DatumGetBool(DirectFunctionCall2Coll(f, collation, left_name, right));
                };
                auto text_name_call = [&](QzFunction f) {
                    return DatumGetBool(DirectFunctionCall2Coll(f, collation, left, right_name));
                };
                EXPECT_EQ(name_text_call(nameeqtext), c.sign == 0);
                EXPECT_EQ(name_text_call(namenetext), c.sign != 0);
                EXPECT_EQ(name_text_call(namelttext), c.sign < 0);
                EXPECT_EQ(name_text_call(nameletext), c.sign <= 0);
                EXPECT_EQ(name_text_call(namegttext), c.sign > 0);
                EXPECT_EQ(name_text_call(namegetext), c.sign >= 0);
                EXPECT_EQ(text_name_call(texteqname), c.sign == 0);
                EXPECT_EQ(text_name_call(textnename), c.sign != 0);
                EXPECT_EQ(text_name_call(textltname), c.sign < 0);
                EXPECT_EQ(text_name_call(textlename), c.sign <= 0);
                EXPECT_EQ(text_name_call(textgtname), c.sign > 0);
                EXPECT_EQ(text_name_call(textgename), c.sign >= 0);
            }
        }
    }
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall1Coll(btvarstrequalimage, C_COLLATION_OID, ObjectIdGetDatum(25))));
}

TEST_F(VarlenaTest, LargerAndSmallerGiveTheSecondOnATie)
{
    Datum first = varlena_text("same");
    Datum second = varlena_text("same");
    Datum low = varlena_text("a");
    EXPECT_EQ(DirectFunctionCall2Coll(text_larger, C_COLLATION_OID, first, second), second);
    EXPECT_EQ(DirectFunctionCall2Coll(text_smaller, C_COLLATION_OID, first, second), second);
    EXPECT_EQ(DirectFunctionCall2Coll(text_larger, C_COLLATION_OID, first, low), first);
    EXPECT_EQ(DirectFunctionCall2Coll(text_smaller, C_COLLATION_OID, first, low), low);
}

/* A sort-support record as the sort prepares it. */
SortSupportData
varlena_sort_support(Oid type, Oid collation, bool abbreviate)
{
    SortSupportData ssup = {};
    ssup.memoryContext = CurrentMemoryContext;
    ssup.collation = collation;
    ssup.abbreviate = abbreviate;
    varstr_sortsupport(&ssup, type, collation);
    return ssup;
}

/*
 * Sorts values as the sort does: by abbreviated key first when abbreviation is on, ties
 * broken by the full comparator.
 */
std::vector<std::string>
varlena_sorted(SortSupportData &ssup, const std::vector<Datum> &values)
{
    std::vector<std::pair<Datum, Datum>> keyed;
    for (Datum v : values)
        keyed.push_back({ssup.abbreviationConverter ? ssup.abbreviationConverter(v, &ssup) : v, v});
    std::stable_sort(keyed.begin(), keyed.end(), [&](auto &a, auto &b) {
        int result = ssup.comparator(a.first, b.first, &ssup);
        if (result == 0 && ssup.abbreviationConverter)
            result = ssup.fullComparator(a.second, b.second, &ssup);
        return result < 0;
    });
    std::vector<std::string> result;
    for (auto &k : keyed)
        result.push_back(varlena_string(k.second));
    return result;
}

TEST_F(VarlenaTest, CCollationSortAgreesWithComparisonWithAndWithoutAbbreviation)
{
    std::vector<std::string> words = {"", "b", "abc", "abcdefgh", "abcdefghi", "abcdefgg",
                                      "abcdefghz", "ab", "\xc3\xa9t\xc3\xa9", "Z", "a"};
    std::mt19937 random(7);
    for (int i = 0; i < 200; i++) {
        std::string w;
        for (int n = (int) (random() % 12); n > 0; n--)
            w.push_back("aabz"[random() % 4]);
        words.push_back(w);
    }
    std::vector<std::string> expected = words;
    std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
        return DatumGetInt32(DirectFunctionCall2Coll(bttextcmp, C_COLLATION_OID,
                                                     varlena_text(a), varlena_text(b))) < 0;
    });
    std::vector<Datum> values;
    for (const std::string &w : words)
        values.push_back(varlena_text(w));

    for (bool abbreviate : {false, true}) {
        SCOPED_TRACE(abbreviate);
        SortSupportData ssup = varlena_sort_support(TEXTOID, C_COLLATION_OID, abbreviate);
        EXPECT_EQ(ssup.abbreviationConverter != nullptr, abbreviate);
        EXPECT_EQ(varlena_sorted(ssup, values), expected);
    }

    /* A 3-byte string's key is its bytes then zeros, read as a big-endian number. */
    SortSupportData ssup = varlena_sort_support(TEXTOID, C_COLLATION_OID, true);
    EXPECT_EQ(ssup.abbreviationConverter(varlena_text("abc"), &ssup),
              (Datum) 0x6162630000000000ULL);
    EXPECT_EQ(ssup.abbreviationConverter(varlena_text("abcdefghXX"), &ssup),
              ssup.abbreviationConverter(varlena_text("abcdefghYY"), &ssup));
    EXPECT_LT(ssup.abbreviationConverter(varlena_text("abc"), &ssup),
              ssup.abbreviationConverter(varlena_text("abc\x01"), &ssup));
}

TEST_F(VarlenaTest, NameSortNeverAbbreviatesAndStopsAtTheName)
{
    SortSupportData ssup = varlena_sort_support(NAMEOID, C_COLLATION_OID, true);
    EXPECT_EQ(ssup.abbreviationConverter, nullptr);
    /* Two full 64-byte names differing past the end compare equal: nothing beyond is read. */
    char *a = (char *) palloc(NAMEDATALEN + 8);
    char *b = (char *) palloc(NAMEDATALEN + 8);
    memset(a, 'x', NAMEDATALEN + 8);
    memset(b, 'x', NAMEDATALEN + 8);
    a[NAMEDATALEN + 1] = 'a';
    b[NAMEDATALEN + 1] = 'b';
    EXPECT_EQ(ssup.comparator(PointerGetDatum(a), PointerGetDatum(b), &ssup), 0);
}

TEST_F(VarlenaTest, BlankPaddedSortIgnoresTrailingBlanks)
{
    SortSupportData ssup = varlena_sort_support(BPCHAROID, C_COLLATION_OID, true);
    Datum padded = varlena_text("ab   ");
    Datum bare = varlena_text("ab");
    EXPECT_EQ(ssup.fullComparator(padded, bare, &ssup), 0);
    EXPECT_EQ(ssup.abbreviationConverter(padded, &ssup), ssup.abbreviationConverter(bare, &ssup));
    EXPECT_LT(ssup.fullComparator(bare, varlena_text("ab c"), &ssup), 0);
}

TEST_F(VarlenaTest, AbortRuleLooksOnlyPastOneHundredRowsAndTightensPastTenThousand)
{
    SortSupportData ssup = varlena_sort_support(TEXTOID, C_COLLATION_OID, true);
    /* One distinct key against many distinct strings: abbreviation does not pay ... */
    for (int i = 0; i < 500; i++)
        ssup.abbreviationConverter(varlena_text("samekey-" + std::to_string(i)), &ssup);
    EXPECT_FALSE(ssup.abbreviationAbort(99, &ssup)); /* ... but 99 rows are too few to say */
    EXPECT_TRUE(ssup.abbreviationAbort(100, &ssup));

    /* Distinct keys: kept, and past 10,000 rows the threshold falls from 0.20 to 0.13. */
    SortSupportData distinct = varlena_sort_support(TEXTOID, C_COLLATION_OID, true);
    for (int i = 0; i < 500; i++)
        distinct.abbreviationConverter(varlena_text(std::to_string(i * 7919)), &distinct);
    bool saved_trace = trace_sort;
    trace_sort = true;
    {
        ReportCapture capture(LOG);
        EXPECT_FALSE(distinct.abbreviationAbort(10001, &distinct));
        EXPECT_FALSE(distinct.abbreviationAbort(10002, &distinct));
        std::vector<std::string> lines = capture.at_least(LOG);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("abbrev_distinct after 10001"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("prop_card: 0.200000"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("prop_card: 0.130000"), std::string::npos) << lines[1];
    }
    trace_sort = saved_trace;
}

TEST_F(VarlenaTest, LengthsCountCharactersOrBytes)
{
    Datum value = varlena_text("h\xc3\xa9llo");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textlen, value)), 5);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textoctetlen, value)), 6);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textlen, varlena_text(""))), 0);
    SetDatabaseEncoding(QZ_LATIN1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textlen, value)), 6);
}

TEST_F(VarlenaTest, SubstringFollowsTheSqlRulesInEveryEncoding)
{
    struct Case
    {
        int32 start;
        int32 count; /* -100: not given */
        std::string result;
    };
    const Case cases[] = {
        {0, 3, "he"},         {-2, 5, "he"},        {2, -100, "ello"},  {10, 2, ""},
        {2, INT32_MAX, "ello"}, {1, 0, ""},         {-5, 3, ""},        {5, 1, "o"},
        {INT32_MIN, INT32_MAX, ""}, {1, 5, "hello"}, {-100, -100, "hello"},
    };
    for (int encoding : {QZ_UTF8, QZ_LATIN1}) {
        SetDatabaseEncoding(encoding);
        for (bool short_form : {false, true}) {
            Datum value = short_form ? varlena_short_text("hello") : varlena_text("hello");
            for (const Case &c : cases) {
                SCOPED_TRACE(std::to_string(encoding) + ": " + std::to_string(c.start) + ", " +
                             std::to_string(c.count));
                Datum result =
                    c.count == -100
                        ? DirectFunctionCall2(text_substr_no_len, value, Int32GetDatum(c.start))
                        : DirectFunctionCall3(text_substr, value, Int32GetDatum(c.start),
                                              Int32GetDatum(c.count));
                EXPECT_EQ(varlena_string(result), c.result);
            }
            auto [sqlstate, message] = error_of([&] {
                DirectFunctionCall3(text_substr, value, Int32GetDatum(1), Int32GetDatum(-1));
            });
            EXPECT_EQ(sqlstate, "22011");
            EXPECT_EQ(message, "negative substring length not allowed");
        }
    }

    /* Multibyte characters are taken whole. */
    SetDatabaseEncoding(QZ_UTF8);
    Datum mixed = varlena_text("a\xc3\xa9\xe2\x82\xac" "b");
    EXPECT_EQ(varlena_string(DirectFunctionCall3(text_substr, mixed, Int32GetDatum(2),
                                                 Int32GetDatum(2))),
              "\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(varlena_string(DirectFunctionCall2(text_substr_no_len, mixed, Int32GetDatum(4))),
              "b");
}

TEST_F(VarlenaTest, OverlayReplacesAndChecksItsBounds)
{
    Datum value = varlena_text("abcdef");
    Datum xy = varlena_text("XY");
    auto overlay = [&](int32 start, int32 count) {
        return varlena_string(DirectFunctionCall4(textoverlay, value, xy, Int32GetDatum(start),
                                                  Int32GetDatum(count)));
    };
    EXPECT_EQ(overlay(3, 2), "abXYef");
    EXPECT_EQ(overlay(3, 0), "abXYcdef");
    EXPECT_EQ(overlay(3, -1), "abXYbcdef"); /* a negative count repeats part of the string */
    EXPECT_EQ(overlay(10, 2), "abcdefXY");
    EXPECT_EQ(varlena_string(DirectFunctionCall3(textoverlay_no_len, value, xy, Int32GetDatum(3))),
              "abXYef");
    EXPECT_EQ(varlena_string(DirectFunctionCall3(textoverlay_no_len, varlena_text("a\xc3\xa9z"),
                                                 varlena_text("\xe2\x82\xac"), Int32GetDatum(2))),
              "a\xe2\x82\xacz");

    auto [sqlstate, message] = error_of([&] { overlay(0, 1); });
    EXPECT_EQ(sqlstate, "22011");
    EXPECT_EQ(message, "negative substring length not allowed");
    std::tie(sqlstate, message) = error_of([&] { overlay(2, INT32_MAX); });
    EXPECT_EQ(sqlstate, "22003");
    EXPECT_EQ(message, "integer out of range");
}

TEST_F(VarlenaTest, LeftRightAndReverse)
{
    struct Case
    {
        std::string value;
        int32 n;
        std::string left;
        std::string right;
    };
    const std::string e = "\xc3\xa9";
    const Case cases[] = {
        {"abc", 1, "a", "c"},       {"abc", -1, "ab", "bc"},   {"abc", -5, "", ""},
        {"abc", 5, "abc", "abc"},   {"abc", 0, "", ""},        {"abc", INT32_MIN, "", ""},
        {"abc", INT32_MAX, "abc", "abc"}, {"", -1, "", ""},
        {"a" + e + "c", 2, "a" + e, e + "c"}, {"a" + e + "c", -1, "a" + e, e + "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value + " / " + std::to_string(c.n));
        EXPECT_EQ(varlena_string(
                      DirectFunctionCall2(text_left, varlena_text(c.value), Int32GetDatum(c.n))),
                  c.left);
        EXPECT_EQ(varlena_string(
                      DirectFunctionCall2(text_right, varlena_text(c.value), Int32GetDatum(c.n))),
                  c.right);
    }

    EXPECT_EQ(varlena_string(DirectFunctionCall1(text_reverse, varlena_text(""))), "");
    EXPECT_EQ(varlena_string(DirectFunctionCall1(text_reverse,
                                                 varlena_short_text("a" + e + "\xe2\x82\xac" "b"))),
              "b\xe2\x82\xac" + e + "a");
    SetDatabaseEncoding(QZ_LATIN1);
    EXPECT_EQ(varlena_string(DirectFunctionCall1(text_reverse, varlena_text("ab\xe9"))),
              "\xe9" "ba");
}

TEST_F(VarlenaTest, StartsWithComparesBytes)
{
    struct Case
    {
        std::string value;
        std::string prefix;
        bool result;
    };
    const Case cases[] = {
        {"abc", "", true},     {"abc", "ab", true},    {"abc", "abc", true},
        {"abc", "abcd", false}, {"abc", "b", false},   {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t", true},
        {"", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value + " / " + c.prefix);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(text_starts_with, C_COLLATION_OID,
                                                       varlena_short_text(c.value),
                                                       varlena_text(c.prefix))),
                  c.result);
    }
}

TEST_F(VarlenaTest, StringAggregateStepsOutsideAnAggregate)
{
    bool is_null;
    /* A first value needs the aggregate's memory, which a plain call does not have. */
    auto [sqlstate, message] = error_of([&] {
        varlena_call_nullable(string_agg_transfn,
                              {{0, true}, {varlena_text("a"), false}, {varlena_text(","), false}},
                              &is_null);
    });
    EXPECT_EQ(message, "string_agg_transfn called in non-aggregate context");
    std::tie(sqlstate, message) = error_of([&] {
        varlena_call_nullable(string_agg_combine, {{0, true}, {0, true}}, &is_null);
    });
    EXPECT_EQ(message, "aggregate function called in non-aggregate context");

    /* Null values alone leave no state. */
    varlena_call_nullable(string_agg_transfn, {{0, true}, {0, true}, {varlena_text(","), false}},
                          &is_null);
    EXPECT_TRUE(is_null);
    varlena_call_nullable(string_agg_finalfn, {{0, true}}, &is_null);
    EXPECT_TRUE(is_null);

    /* A state whose first delimiter was ",": later values add theirs, a null one nothing. */
    StringInfo state = makeStringInfo();
    appendStringInfoString(state, ",a");
    state->cursor = 1;
    for (const char *value : {"b", "c"})
        varlena_call_nullable(string_agg_transfn,
                              {{PointerGetDatum(state), false}, {varlena_text(value), false},
                               {varlena_text(","), false}},
                              &is_null);
    varlena_call_nullable(string_agg_transfn,
                          {{PointerGetDatum(state), false}, {varlena_text("d"), false}, {0, true}},
                          &is_null);
    Datum result =
        varlena_call_nullable(string_agg_finalfn, {{PointerGetDatum(state), false}}, &is_null);
    EXPECT_FALSE(is_null);
    EXPECT_EQ(varlena_string(result), "a,b,cd");

    /* The serialized form: the cursor in network order, then the data. */
    EXPECT_EQ(send_bytes(string_agg_serialize, PointerGetDatum(state)),
              std::vector<uint8>({0, 0, 0, 1, ',', 'a', ',', 'b', ',', 'c', 'd'}));
}

/* An inspection function called on value as the executor calls it on a column of type. */
Datum
varlena_inspect(Oid function, Oid type, Datum value, bool *is_null)
{
    FunctionLookup lookup = {};
    fmgr_info(function, &lookup);
    /* Only the argument's type is read from the call expression. */
    Const *argument = makeNullConst(type, -1, InvalidOid);
    lookup.call_expr = (Node *) makeFuncExpr(function, INT4OID, list_make1(argument),
                                             InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
    LOCAL_FCINFO(fcinfo, 1);
    InitFunctionCallRecord(*fcinfo, &lookup, 1, InvalidOid, nullptr, nullptr);
    fcinfo->args[0].value = value;
    fcinfo->args[0].is_null = false;
    Datum result = FunctionCallInvoke(fcinfo);
    *is_null = fcinfo->is_null;
    /* The type's length stays on the call site for later rows. */
    EXPECT_NE(lookup.extra, nullptr);
    return result;
}

TEST_F(VarlenaTest, InspectionFunctionsReadTheStoredForm)
{
    placeholder_catalog_clear();
    for (PlaceholderTypeRow row : {PlaceholderTypeRow{INT4OID, "integer", 4, true, 'b', true},
                                   PlaceholderTypeRow{TEXTOID, "text", -1, false, 'b', true},
                                   PlaceholderTypeRow{UNKNOWNOID, "unknown", -2, false, 'p', true}})
        placeholder_catalog_add_type(&row);
    struct ClearTypes
    {
        ~ClearTypes() { placeholder_catalog_clear(); }
    } clear_types;
    bool is_null;
    std::string long_value(2000, 'a');
    Datum plain = varlena_text(long_value);
    struct varlena *compressed =
        toast_compress_datum((struct varlena *) DatumGetPointer(plain), TOAST_QZLZ_COMPRESSION);
    ASSERT_NE(compressed, nullptr);
    Datum unknown = CStringGetDatum("abc");

    EXPECT_EQ(DatumGetInt32(varlena_inspect(F_QZ_COLUMN_SIZE, TEXTOID, plain, &is_null)),
              2004);
    EXPECT_EQ(DatumGetInt32(varlena_inspect(F_QZ_COLUMN_SIZE, TEXTOID,
                                            PointerGetDatum(compressed), &is_null)),
              (int32) VARSIZE(compressed));
    EXPECT_LT(VARSIZE(compressed), 2004u);
    EXPECT_EQ(DatumGetInt32(varlena_inspect(F_QZ_COLUMN_SIZE, UNKNOWNOID, unknown, &is_null)),
              4);
    EXPECT_EQ(DatumGetInt32(varlena_inspect(F_QZ_COLUMN_SIZE, INT4OID, Int32GetDatum(7),
                                            &is_null)),
              4);

    Datum method = varlena_inspect(F_QZ_COLUMN_COMPRESSION, TEXTOID,
                                   PointerGetDatum(compressed), &is_null);
    ASSERT_FALSE(is_null);
    EXPECT_EQ(varlena_string(method), "qzlz");
    varlena_inspect(F_QZ_COLUMN_COMPRESSION, TEXTOID, plain, &is_null);
    EXPECT_TRUE(is_null);
    varlena_inspect(F_QZ_COLUMN_COMPRESSION, INT4OID, Int32GetDatum(7), &is_null);
    EXPECT_TRUE(is_null);

    /* An out-of-line pointer names its value without the value being fetched. */
    char pointer_bytes[VARHDRSZ_EXTERNAL + sizeof(ToastPointer)];
    SET_VARTAG_1B_E(pointer_bytes, VARTAG_ONDISK);
    ToastPointer pointer = {5000, 1200, 4242, 16500};
    memcpy(pointer_bytes + VARHDRSZ_EXTERNAL, &pointer, sizeof(pointer));
    Datum external = PointerGetDatum(pointer_bytes);
    Datum chunk_id =
        varlena_inspect(F_QZ_COLUMN_TOAST_CHUNK_ID, TEXTOID, external, &is_null);
    ASSERT_FALSE(is_null);
    EXPECT_EQ(DatumGetObjectId(chunk_id), 4242u);
    EXPECT_EQ(DatumGetInt32(varlena_inspect(F_QZ_COLUMN_SIZE, TEXTOID, external, &is_null)),
              1200);
    varlena_inspect(F_QZ_COLUMN_TOAST_CHUNK_ID, TEXTOID, plain, &is_null);
    EXPECT_TRUE(is_null);

    /* A direct call has no call expression, so no argument type. */
    auto [sqlstate, message] =
        error_of([&] { DirectFunctionCall1(qz_column_size, varlena_text("abc")); });
    EXPECT_EQ(sqlstate, "XX000");
    EXPECT_EQ(message, "cache lookup failed for type 0");
}

/* Compressed values are sliced, not expanded whole, and read the same as plain ones. */
TEST_F(VarlenaTest, FunctionsReadCompressedValues)
{
    std::string value;
    for (int i = 0; i < 300; i++)
        value += "ab\xc3\xa9" "d";
    Datum plain = varlena_text(value);
    Datum compressed = PointerGetDatum(
        toast_compress_datum((struct varlena *) DatumGetPointer(plain), TOAST_QZLZ_COMPRESSION));
    ASSERT_NE(DatumGetPointer(compressed), nullptr);

    for (int encoding : {QZ_UTF8, QZ_LATIN1}) {
        SetDatabaseEncoding(encoding);
        SCOPED_TRACE(encoding);
        for (auto [start, count] : std::vector<std::pair<int32, int32>>{
                 {1, 4}, {3, 7}, {-3, 10}, {1000, 5}, {1199, 10}, {5000, 1}}) {
            EXPECT_EQ(varlena_string(DirectFunctionCall3(text_substr, compressed,
                                                         Int32GetDatum(start),
                                                         Int32GetDatum(count))),
                      varlena_string(DirectFunctionCall3(text_substr, plain, Int32GetDatum(start),
                                                         Int32GetDatum(count))));
        }
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textlen, compressed)),
                  DatumGetInt32(DirectFunctionCall1(textlen, plain)));
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textoctetlen, compressed)),
                  (int32) value.size());
        Datum prefix = varlena_text("ab\xc3\xa9" "dab");
        EXPECT_TRUE(DatumGetBool(
            DirectFunctionCall2Coll(text_starts_with, C_COLLATION_OID, compressed, prefix)));
        EXPECT_TRUE(DatumGetBool(
            DirectFunctionCall2Coll(texteq, C_COLLATION_OID, compressed, plain)));
    }
}

TEST_F(VarlenaTest, IdentifierListsFoldQuoteAndTruncate)
{
    struct Case
    {
        std::string input;
        bool valid;
        std::vector<std::string> names;
    };
    const std::string long_name(70, 'X');
    const Case cases[] = {
        {" Foo , baz ", true, {"foo", "baz"}},
        {"\"Mixed Case\",\"say \"\"hi\"\"\"", true, {"Mixed Case", "say \"hi\""}},
        {"", true, {}},
        {"   ", true, {}},
        {"a", true, {"a"}},
        {"a,", false, {"a"}},
        {",a", false, {}},
        {"a,,b", false, {"a"}},
        {"\"open", false, {}},
        {"a b", false, {}},
        {"\"\"", true, {""}},
        {long_name, true, {std::string(63, 'x')}},
        {"\"" + long_name + "\"", true, {std::string(63, 'X')}},
        {"\tone,\ntwo", true, {"one", "two"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        char *raw = pstrdup(c.input.c_str());
        List *names = NIL;
        EXPECT_EQ(SplitIdentifierString(raw, ',', &names), c.valid);
        std::vector<std::string> found;
        for (int i = 0; i < list_length(names); i++)
            found.push_back((const char *) list_nth(names, i));
        EXPECT_EQ(found, c.names);
    }

    char setting[] = "Foo, bar";
    List *names = NIL;
    ASSERT_TRUE(SplitGUCList(setting, ',', &names));
    ASSERT_EQ(list_length(names), 2);
    EXPECT_STREQ((const char *) list_nth(names, 0), "Foo");
    EXPECT_STREQ((const char *) list_nth(names, 1), "bar");
}

TEST_F(VarlenaTest, DirectoryListsKeepInnerBlanksAndCanonicalise)
{
    struct Case
    {
        std::string input;
        bool valid;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {" /a dir/ ; x ", true, {"/a dir", "x"}},
        {"\"/with;semi\";/b/./c/..", true, {"/with;semi", "/b"}},
        {"", true, {}},
        {"/a;;/b", false, {"/a"}},
        {"/a;", false, {"/a"}},
        {"\"/a", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        char *raw = pstrdup(c.input.c_str());
        List *paths = NIL;
        EXPECT_EQ(SplitDirectoriesString(raw, ';', &paths), c.valid);
        std::vector<std::string> found;
        for (int i = 0; i < list_length(paths); i++)
            found.push_back((const char *) list_nth(paths, i));
        EXPECT_EQ(found, c.paths);
    }

    /* Paths are cut below the path limit. */
    std::string long_path = "/" + std::string(1500, 'p');
    char *raw = pstrdup(long_path.c_str());
    List *paths = NIL;
    ASSERT_TRUE(SplitDirectoriesString(raw, ';', &paths));
    EXPECT_EQ(strlen((const char *) linitial(paths)), (size_t) MAXQZPATH - 1);
}

TEST_F(VarlenaTest, QualifiedNames)
{
    List *names = textToQualifiedNameList(cstring_to_text("Schema.\"Tab\""));
    ASSERT_EQ(list_length(names), 2);
    EXPECT_STREQ(((String *) list_nth(names, 0))->strval, "schema");
    EXPECT_STREQ(((String *) list_nth(names, 1))->strval, "Tab");
    for (const char *bad : {"a.", "", "  ", "a..b"}) {
        auto [sqlstate, message] =
            error_of([&] { textToQualifiedNameList(cstring_to_text(bad)); });
        EXPECT_EQ(sqlstate, "42602") << bad;
        EXPECT_EQ(message, "invalid name syntax") << bad;
    }
}

} // namespace

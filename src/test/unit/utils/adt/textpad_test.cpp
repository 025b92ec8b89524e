/*
 * textpad_test.cpp
 *    Padding, trimming, translation, character codes and repetition, called as the server
 *    calls them, in UTF-8 and in single-byte and other multibyte database encodings: results
 *    counted in characters, characters that share bytes kept apart, the size checks, the
 *    errors of each function and a cancel served in the middle of a repetition.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "adt_test_support.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/varlena.h"

namespace {

class TextpadTest : public AdtTest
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
};

Datum
textpad_arg(const std::string &value)
{
    return PointerGetDatum(cstring_to_text_with_len(value.data(), (int) value.size()));
}

std::string
textpad_string(Datum value)
{
    struct varlena *v = (struct varlena *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

/* The error a call raised as "SQLSTATE message", or the result's bytes prefixed "= ". */
template <typename Call>
std::string
textpad_outcome(Call call)
{
    Datum result = 0;
    ErrorData *error = capture_error([&] { result = call(); });
    if (error != nullptr)
        return std::string(unpack_sql_state(error->sqlstate)) + " " + error->message;
    return "= " + textpad_string(result);
}

const std::string textpad_too_large = "54000 requested length too large";

TEST_F(TextpadTest, PaddingCountsCharacters)
{
    struct Case
    {
        int encoding;
        bool left;
        std::string string;
        int32 length;
        std::string fill;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {QZ_UTF8, true, "hello", 3, "xy", "= hel"},
        {QZ_UTF8, false, "hello", 3, "xy", "= hel"},
        {QZ_UTF8, true, "hello", 7, "", "= hello"},
        {QZ_UTF8, true, "hello", 7, "xy", "= xyhello"},
        {QZ_UTF8, true, "hi", 7, "xyz", "= xyzxyhi"},
        {QZ_UTF8, false, "hi", 7, "xyz", "= hixyzxy"},
        {QZ_UTF8, false, "hello", -1, "x", "= "},
        {QZ_UTF8, true, "", 2, "ab", "= ab"},
        {QZ_UTF8, false, "", 0, "ab", "= "},
        /* Characters, not bytes: a cut never splits one, fills wrap at character ends. */
        {QZ_UTF8, true, "héllo", 2, "x", "= hé"},
        {QZ_UTF8, false, "hi", 5, "é€", "= hié€é"},
        {QZ_UTF8, true, "€", 3, "😀", "= 😀😀€"},
        {QZ_LATIN1, true, "h\xe9", 4, "\xe0", "= \xe0\xe0h\xe9"},
        /* The worst case, 4 bytes a character, does not fit an allocation. */
        {QZ_UTF8, true, "x", 0x10000000, "y", textpad_too_large},
        {QZ_UTF8, false, "x", INT32_MAX, "y", textpad_too_large},
        {QZ_LATIN1, false, "x", INT32_MAX, "y", textpad_too_large},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.string + " " + std::to_string(c.length) + " " + c.fill);
        SetDatabaseEncoding(c.encoding);
        std::string outcome = textpad_outcome([&] {
            return DirectFunctionCall3(c.left ? lpad : rpad, textpad_arg(c.string),
                                       Int32GetDatum(c.length), textpad_arg(c.fill));
        });
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST_F(TextpadTest, TrimmingRemovesWholeCharactersOfTheSet)
{
    enum Which
    {
        BOTH,
        START,
        END
    };
    struct Case
    {
        int encoding;
        Which which;
        std::string string;
        std::string set;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {QZ_UTF8, BOTH, "xxhixx", "x", "hi"},
        {QZ_UTF8, START, "xxhixx", "x", "hixx"},
        {QZ_UTF8, END, "xxhixx", "x", "xxhi"},
        {QZ_UTF8, BOTH, "xyhiyx", "yx", "hi"},
        {QZ_UTF8, BOTH, "  hi  ", "", "  hi  "},
        {QZ_UTF8, BOTH, "", "x", ""},
        {QZ_UTF8, START, "xyxy", "yx", ""},
        {QZ_UTF8, END, "xyxy", "xy", ""},
        {QZ_UTF8, BOTH, "aaa", "a", ""},
        /* é (c3 a9) and à (c3 a0) share their first byte: only é goes. */
        {QZ_UTF8, BOTH, "éàé", "é", "à"},
        {QZ_UTF8, START, "àé", "é", "àé"},
        {QZ_UTF8, END, "é€", "€é", ""},
        {QZ_LATIN1, BOTH, "\xe9\xe0\xe9", "\xe9", "\xe0"},
        {QZ_LATIN1, START, "\xe9\xe9x\xe9", "\xe9", "x\xe9"},
        {QZ_EUC_JP, BOTH, "\xa4\xa2x\xa4\xa2", "\xa4\xa2", "x"},
        /* a4 a2 and a2 a4 are different characters with the same bytes. */
        {QZ_EUC_JP, BOTH, "\xa2\xa4x", "\xa4\xa2", "\xa2\xa4x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.string + " / " + c.set);
        SetDatabaseEncoding(c.encoding);
        QzFunction function = c.which == BOTH ? btrim : c.which == START ? ltrim : rtrim;
        Datum result = DirectFunctionCall2(function, textpad_arg(c.string), textpad_arg(c.set));
        EXPECT_EQ(textpad_string(result), c.expected);
    }

    /* The one-argument forms trim blanks, rtrim1 also ends blank-padded strings. */
    SetDatabaseEncoding(QZ_UTF8);
    EXPECT_EQ(textpad_string(DirectFunctionCall1(btrim1, textpad_arg("  a b  "))), "a b");
    EXPECT_EQ(textpad_string(DirectFunctionCall1(ltrim1, textpad_arg("  a b  "))), "a b  ");
    EXPECT_EQ(textpad_string(DirectFunctionCall1(rtrim1, textpad_arg("  a b  "))), "  a b");
    EXPECT_EQ(textpad_string(DirectFunctionCall1(rtrim1, textpad_arg("\t a \t"))), "\t a \t");

    /* A character cut off at the end of the value is invalid text, never read past. */
    std::string outcome = textpad_outcome(
        [] { return DirectFunctionCall2(btrim, textpad_arg("a\xc3"), textpad_arg("a")); });
    EXPECT_EQ(outcome, "22021 invalid byte sequence for encoding \"UTF8\": 0xc3");
}

TEST_F(TextpadTest, TrimmingBinaryStrings)
{
    struct Case
    {
        QzFunction function;
        std::string string;
        std::string set;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {byteatrim, std::string("\0\1ab\1\0", 6), std::string("\0\1", 2), "ab"},
        {bytealtrim, std::string("\0\1ab\1\0", 6), std::string("\0", 1),
         std::string("\1ab\1\0", 5)},
        {byteartrim, std::string("\0\1ab\1\0", 6), std::string("\0", 1),
         std::string("\0\1ab\1", 5)},
        {byteatrim, "\xc3\xa9", "\xc3", "\xa9"},
        {byteatrim, "aaa", "a", ""},
    };
    for (const Case &c : cases) {
        Datum result =
            DirectFunctionCall2(c.function, textpad_arg(c.string), textpad_arg(c.set));
        EXPECT_EQ(textpad_string(result), c.expected);
    }

    /* An empty set or string answers the first argument itself. */
    for (QzFunction function : {byteatrim, bytealtrim, byteartrim}) {
        Datum string = textpad_arg("abc");
        EXPECT_EQ(DirectFunctionCall2(function, string, textpad_arg("")), string);
        Datum empty = textpad_arg("");
        EXPECT_EQ(DirectFunctionCall2(function, empty, textpad_arg("a")), empty);
    }
}

TEST_F(TextpadTest, TranslateReplacesOrDeletesCharacters)
{
    struct Case
    {
        int encoding;
        std::string string;
        std::string from;
        std::string to;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {QZ_UTF8, "abcabc", "abc", "x", "xx"},
        {QZ_UTF8, "12345", "143", "ax", "a2x5"},
        {QZ_UTF8, "hello", "", "xyz", "hello"},
        /* The first occurrence in from decides. */
        {QZ_UTF8, "aba", "aab", "xyz", "xzx"},
        /* Results may grow: each byte may become a longest character. */
        {QZ_UTF8, "aXa", "a", "😀", "😀X😀"},
        {QZ_UTF8, "héllo", "é", "e", "hello"},
        {QZ_UTF8, "éàé", "é", "", "à"},
        {QZ_LATIN1, "caf\xe9", "\xe9" "a", "eA", "cAfe"},
        {QZ_LATIN1, "aba", "aab", "xyz", "xzx"},
        {QZ_LATIN1, "abc", "b", "", "ac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.string + " " + c.from + " " + c.to);
        SetDatabaseEncoding(c.encoding);
        Datum result = DirectFunctionCall3(translate, textpad_arg(c.string), textpad_arg(c.from),
                                           textpad_arg(c.to));
        EXPECT_EQ(textpad_string(result), c.expected);
    }

    /* The empty string is answered as it is. */
    Datum empty = textpad_arg("");
    EXPECT_EQ(DirectFunctionCall3(translate, empty, textpad_arg("a"), textpad_arg("b")), empty);
}

TEST_F(TextpadTest, CharacterCodes)
{
    struct AsciiCase
    {
        int encoding;
        std::string string;
        std::string expected; /* the code, or the error */
    };
    const std::vector<AsciiCase> ascii_cases = {
        {QZ_UTF8, "", "0"},
        {QZ_UTF8, "Abc", "65"},
        {QZ_UTF8, "é", "233"},
        {QZ_UTF8, "€uro", "8364"},
        {QZ_UTF8, "😀", "128512"},
        {QZ_LATIN1, "\xe9t\xe9", "233"},
        {QZ_EUC_JP, "x\xa4\xa2", "120"},
        {QZ_EUC_JP, "\xa4\xa2", "54000 requested character too large"},
        /* A first character cut off at the end of the value is invalid text. */
        {QZ_UTF8, "\xe2\x82", "22021 invalid byte sequence for encoding \"UTF8\": 0xe2 0x82"},
    };
    for (const AsciiCase &c : ascii_cases) {
        SCOPED_TRACE(c.string);
        SetDatabaseEncoding(c.encoding);
        int32 code = 0;
        ErrorData *error =
            capture_error([&] { code = DatumGetInt32(DirectFunctionCall1(ascii, textpad_arg(c.string))); });
        std::string outcome = error != nullptr ? std::string(unpack_sql_state(error->sqlstate)) +
                                                     " " + error->message
                                               : std::to_string(code);
        EXPECT_EQ(outcome, c.expected);
    }

    struct ChrCase
    {
        int encoding;
        int32 code;
        std::string expected;
    };
    const std::vector<ChrCase> chr_cases = {
        {QZ_UTF8, 65, "= A"},
        {QZ_UTF8, 233, "= é"},
        {QZ_UTF8, 8364, "= €"},
        {QZ_UTF8, 0x10FFFF, "= \xf4\x8f\xbf\xbf"},
        {QZ_UTF8, 0, "54000 null character not permitted"},
        {QZ_UTF8, -1, "22023 character number must be positive"},
        {QZ_UTF8, 0x110000, "54000 requested character too large for encoding: 1114112"},
        {QZ_UTF8, 55296, "54000 requested character not valid for encoding: 55296"},
        {QZ_UTF8, 57343, "54000 requested character not valid for encoding: 57343"},
        {QZ_LATIN1, 200, "= \xc8"},
        {QZ_LATIN1, 256, "54000 requested character too large for encoding: 256"},
        {QZ_SQL_ASCII, 255, "= \xff"},
        {QZ_EUC_JP, 127, "= \x7f"},
        {QZ_EUC_JP, 200, "54000 requested character too large for encoding: 200"},
    };
    for (const ChrCase &c : chr_cases) {
        SCOPED_TRACE(c.code);
        SetDatabaseEncoding(c.encoding);
        EXPECT_EQ(textpad_outcome([&] { return DirectFunctionCall1(chr, Int32GetDatum(c.code)); }),
                  c.expected);
    }

    /* In UTF-8 the two are inverse over every character. */
    SetDatabaseEncoding(QZ_UTF8);
    for (int32 code = 1; code <= 0x10FFFF; code += code < 0x1000 ? 1 : 97) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        Datum character = DirectFunctionCall1(chr, Int32GetDatum(code));
        ASSERT_EQ(DatumGetInt32(DirectFunctionCall1(ascii, character)), code);
    }
}

TEST_F(TextpadTest, Repetition)
{
    struct Case
    {
        std::string string;
        int32 count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ab", 3, "= ababab"},
        {"abc", 1, "= abc"},
        {"ab", 0, "= "},
        {"ab", -5, "= "},
        {"", 1000000, "= "},
        {"é", 5, "= ééééé"},
        {"ab", INT32_MAX, textpad_too_large},
        {std::string(1024, 'x'), 0x100000, textpad_too_large},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.string.substr(0, 8) + " " + std::to_string(c.count));
        EXPECT_EQ(textpad_outcome([&] {
                      return DirectFunctionCall2(repeat, textpad_arg(c.string),
                                                 Int32GetDatum(c.count));
                  }),
                  c.expected);
    }

    /* Counts that are not powers of two end exactly. */
    for (int32 count : {5, 7, 1000, 4097}) {
        std::string result =
            textpad_string(DirectFunctionCall2(repeat, textpad_arg("xyz"), Int32GetDatum(count)));
        std::string expected;
        for (int32 i = 0; i < count; i++)
            expected += "xyz";
        EXPECT_EQ(result, expected) << count;
    }

    /* A pending cancel stops a repetition, and the next one runs. */
    QueryCancelPending = true;
    InterruptPending = true;
    std::string outcome = textpad_outcome(
        [] { return DirectFunctionCall2(repeat, textpad_arg("ab"), Int32GetDatum(100000)); });
    EXPECT_EQ(outcome, "57014 canceling statement due to user request");
    EXPECT_EQ(textpad_string(DirectFunctionCall2(repeat, textpad_arg("ab"), Int32GetDatum(2))),
              "abab");
}

} // namespace

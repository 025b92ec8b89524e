/*
 * similar_escape_test.cpp
 *    The translation of SIMILAR TO patterns: wildcards only outside brackets, escaped and
 *    doubled backslashes, the class positions that make "]" a member, the two separators
 *    and the error for a third, empty and multibyte escapes, and the null rules of
 *    similar_escape.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "adt_test_support.h"
#include "mb/qz_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

Datum
similar_text_of(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

std::string
similar_string_of(Datum value)
{
    text *t = DatumGetTextPP(value);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

class SimilarEscapeTest : public AdtTest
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

TEST_F(SimilarEscapeTest, Translations)
{
    struct Case
    {
        std::string pattern;
        const char *escape; /* null: the one-argument form */
        std::string regex;
    };
    const Case cases[] = {
        {"abc", nullptr, "^(?:abc)$"},
        {"a%b_c", nullptr, "^(?:a.*b.c)$"},
        {"[%_]", nullptr, "^(?:[%_])$"},           /* copied inside brackets */
        {"(a|b)*", nullptr, "^(?:(?:a|b)*)$"},     /* groups never capture */
        {"a.b^c$", nullptr, "^(?:a\\.b\\^c\\$)$"},
        {"\\%", nullptr, "^(?:\\%)$"},              /* the default escape */
        {"a\\", nullptr, "^(?:a)$"},                /* a trailing escape is dropped */
        {"a\\b", "#", "^(?:a\\\\b)$"},              /* a backslash that is no escape */
        {"[a\\b]", "#", "^(?:[a\\\\b])$"},
        {"[]a]", nullptr, "^(?:[]a])$"},            /* "]" right after "[" is a member */
        {"[^]a]%", nullptr, "^(?:[^]a].*)$"},
        {"[a]%", nullptr, "^(?:[a].*)$"},
        {"[[:alpha:]]%", nullptr, "^(?:[[:alpha:]].*)$"},
        {"a#\"b#\"c", "#", "^(?:a){1,1}?(b){1,1}(?:c)$"},
        {"[#\"]", "#", "^(?:[\\\"])$"},             /* inside brackets: an escaped quote */
        {"a\\\"b", "", "^(?:a\\\\\"b)$"},           /* no escape: both copied as they are */
        {"a\xc3\xa9%\xc3\xa9\xc3\xa9", "\xc3\xa9", "^(?:a\\%\\\xc3\xa9)$"}, /* é escapes */
        {"\xc3\xa9\xc3\xa9", "#", "^(?:\xc3\xa9\xc3\xa9)$"},
    };
    for (const Case &c : cases) {
        Datum result = c.escape == nullptr
                           ? DirectFunctionCall1(similar_to_escape_1, similar_text_of(c.pattern))
                           : DirectFunctionCall2(similar_to_escape_2, similar_text_of(c.pattern),
                                                 similar_text_of(c.escape));
        std::string regex = similar_string_of(result);
        EXPECT_EQ(regex, c.regex) << c.pattern;
        EXPECT_LE(regex.size(), 3 * c.pattern.size() + 23);
    }
}

TEST_F(SimilarEscapeTest, ErrorsAndNulls)
{
    auto [sqlstate, message] = error_of([&] {
        DirectFunctionCall2(similar_to_escape_2, similar_text_of("a#\"b#\"c#\"d"),
                            similar_text_of("#"));
    });
    EXPECT_EQ(sqlstate, "2200C");
    EXPECT_EQ(message,
              "SQL regular expression may not contain more than two escape-double-quote "
              "separators");
    auto [sqlstate2, message2] = error_of([&] {
        DirectFunctionCall2(similar_to_escape_2, similar_text_of("a"), similar_text_of("ab"));
    });
    EXPECT_EQ(sqlstate2, "22025");
    EXPECT_EQ(message2, "invalid escape string");

    LOCAL_FCINFO(call, 2);
    InitFunctionCallRecord(*call, nullptr, 2, InvalidOid, nullptr, nullptr);
    call->args[0] = {similar_text_of("a%"), false};
    call->args[1] = {(Datum) 0, true};
    EXPECT_EQ(similar_string_of(similar_escape(call)), "^(?:a.*)$"); /* null escape: backslash */
    EXPECT_FALSE(call->is_null);
    call->args[0] = {(Datum) 0, true};
    similar_escape(call);
    EXPECT_TRUE(call->is_null);
}

} // namespace

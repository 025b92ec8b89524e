/*
 * quote_test.cpp
 *    The quoting functions of SQL: identifiers (plain names, keywords by category, the
 *    quote_all_identifiers setting, embedded quotes), literals with and without the escape
 *    prefix, and quote_nullable's NULL.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "adt_test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/varlena.h"

namespace {

std::string
quote_result_of(QzFunction function, const char *value)
{
    text *t = DatumGetTextPP(DirectFunctionCall1(function, PointerGetDatum(cstring_to_text(value))));
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

class QuoteTest : public AdtTest
{
};

TEST_F(QuoteTest, Identifiers)
{
    struct
    {
        const char *name;
        const char *quoted;
    } const cases[] = {
        {"abc", "abc"},
        {"_a1", "_a1"},
        {"Abc", "\"Abc\""},
        {"1a", "\"1a\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\"\"b\""},
        {"", "\"\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
        {"select", "\"select\""}, /* reserved */
        {"between", "\"between\""}, /* a column-name keyword */
        {"abort", "abort"},       /* unreserved keywords need no quotes */
    };
    for (const auto &c : cases)
        EXPECT_EQ(quote_result_of(quote_ident, c.name), c.quoted) << c.name;

    /* Unquoted names come back as the same pointer: callers rely on it. */
    const char *plain = "plain";
    EXPECT_EQ(quote_identifier(plain), plain);
    quote_all_identifiers = true;
    EXPECT_STREQ(quote_identifier(plain), "\"plain\"");
    quote_all_identifiers = false;
}

TEST_F(QuoteTest, LiteralsAndNull)
{
    EXPECT_EQ(quote_result_of(quote_literal, ""), "''");
    EXPECT_EQ(quote_result_of(quote_literal, "it's"), "'it''s'");
    EXPECT_EQ(quote_result_of(quote_literal, "a\\b"), "E'a\\\\b'");

    LOCAL_FCINFO(call, 1);
    InitFunctionCallRecord(*call, nullptr, 1, InvalidOid, nullptr, nullptr);
    call->args[0] = {(Datum) 0, true};
    text *null_word = DatumGetTextPP(quote_nullable(call));
    EXPECT_EQ(std::string(VARDATA_ANY(null_word), VARSIZE_ANY_EXHDR(null_word)), "NULL");
    EXPECT_EQ(quote_result_of(quote_nullable, "x'"), quote_result_of(quote_literal, "x'"));
}

} // namespace

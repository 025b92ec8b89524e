/*
 * like_test.cpp
 *    LIKE and ILIKE: one table of patterns against texts in a UTF-8 and a single-byte
 *    database (wildcards, escapes, whole characters after "_"), the lone escape at the end
 *    raising only when reached, bytea with zero bytes, names, the collation errors, deep
 *    patterns ending in the stack-depth error, the escape rewrite of like_escape, and
 *    literal runs compared by a nondeterministic ICU collation.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "adt_test_support.h"
#include "../../catalog/heap_catalog_support.h"
#include "access/transam.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

Datum
like_text(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

std::string
like_string(Datum value)
{
    text *t = DatumGetTextPP(value);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

bool
like(QzFunction function, const std::string &value, const std::string &pattern,
     Oid collation = C_COLLATION_OID)
{
    return DatumGetBool(
        DirectFunctionCall2Coll(function, collation, like_text(value), like_text(pattern)));
}

class LikeTest : public AdtTest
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

const std::string kLikeE = "\xc3\xa9"; /* é, two bytes in UTF-8 */

TEST_F(LikeTest, PatternsInUtf8AndSingleByteDatabases)
{
    struct Case
    {
        std::string value;
        std::string pattern;
        bool utf8;        /* the result in a UTF-8 database */
        bool single_byte; /* the result in a LATIN1 database (same bytes) */
    };
    const Case cases[] = {
        {"", "%", true, true},
        {"anything", "%", true, true},
        {"", "", true, true},
        {"a", "", false, false},
        {"", "_", false, false},
        {"abc", "abc", true, true},
        {"abc", "ab", false, false},
        {"ab", "abc", false, false},
        {"abc", "a%", true, true},
        {"abc", "%c", true, true},
        {"abc", "%b%", true, true},
        {"abc", "a_c", true, true},
        {"ac", "a_c", false, false},
        {"a", "a%_", false, false}, /* "%_" needs one character */
        {"a", "a_%", false, false}, /* and so does "_%" */
        {"ab", "a%_", true, true},
        {"ab", "a%%b", true, true}, /* "%%" is "%" */
        {"a%c", "a\\%c", true, true},
        {"abc", "a\\%c", false, false},
        {"a_c", "a\\_c", true, true},
        {"a\\c", "a\\\\c", true, true},
        {"Abc", "abc", false, false},
        {"mississippi", "%iss%ppi", true, true},
        {"mississippi", "%iss%ppx", false, false},
        {kLikeE, "_", true, false},          /* one character, or two bytes */
        {kLikeE, "__", false, true},
        {"x" + kLikeE + "y", "x_y", true, false},
        {"x" + kLikeE + "y", "x%y", true, true},
        {kLikeE + "t" + kLikeE, "%t" + kLikeE, true, true}, /* literal bytes in lockstep */
        {kLikeE + "t" + kLikeE, "_t_", true, false},
    };
    for (int encoding : {QZ_UTF8, QZ_LATIN1}) {
        SetDatabaseEncoding(encoding);
        for (const Case &c : cases) {
            bool expected = encoding == QZ_UTF8 ? c.utf8 : c.single_byte;
            EXPECT_EQ(like(textlike, c.value, c.pattern), expected)
                << "'" << c.value << "' LIKE '" << c.pattern << "' in encoding " << encoding;
            EXPECT_EQ(like(textnlike, c.value, c.pattern), !expected);
        }
    }
}

TEST_F(LikeTest, EscapeAtTheEndRaisesOnlyWhenReached)
{
    EXPECT_FALSE(like(textlike, "xyz", "ab\\")); /* fails on an earlier literal */
    EXPECT_FALSE(like(textlike, "ab", "ab\\"));  /* the text ran out before the escape */
    auto [sqlstate, message] = error_of([&] { like(textlike, "abc", "ab\\"); });
    EXPECT_EQ(sqlstate, "22025");
    EXPECT_EQ(message, "LIKE pattern must not end with escape character");
    auto [sqlstate2, message2] = error_of([&] { like(textlike, "abc", "a%\\"); });
    EXPECT_EQ(message2, "LIKE pattern must not end with escape character");
}

TEST_F(LikeTest, ByteaNamesAndCaseInsensitiveMatching)
{
    std::string with_zero("a\0b", 3);
    Datum value = PointerGetDatum(cstring_to_text_with_len(with_zero.data(), 3));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(bytealike, value, like_text("a_b"))));
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall2(bytealike, value, PointerGetDatum(cstring_to_text_with_len(
                                                  with_zero.data(), 3)))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(byteanlike, value, like_text("a%"))));

    Datum name = DirectFunctionCall1(namein, CStringGetDatum("qz_class"));
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall2Coll(namelike, C_COLLATION_OID, name, like_text("qz\\_%"))));
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall2Coll(namenlike, C_COLLATION_OID, name, like_text("qz_clas"))));
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall2Coll(nameiclike, C_COLLATION_OID, name, like_text("QZ_CL%"))));
    EXPECT_FALSE(DatumGetBool(
        DirectFunctionCall2Coll(nameicnlike, C_COLLATION_OID, name, like_text("%CLASS"))));

    for (int encoding : {QZ_UTF8, QZ_LATIN1}) {
        SetDatabaseEncoding(encoding);
        EXPECT_TRUE(like(texticlike, "ABC", "a%c")) << encoding;
        EXPECT_TRUE(like(texticlike, "abc", "A_C")) << encoding;
        EXPECT_FALSE(like(texticlike, "abd", "A_C")) << encoding;
        EXPECT_TRUE(like(texticnlike, "abd", "A_C")) << encoding;
    }
}

TEST_F(LikeTest, CollationErrorsAndDeepPatterns)
{
    auto [sqlstate, message] = error_of([&] { like(textlike, "a", "a", InvalidOid); });
    EXPECT_EQ(sqlstate, "42P22");
    EXPECT_EQ(message, "could not determine which collation to use for LIKE");
    auto [sqlstate2, message2] = error_of([&] { like(texticlike, "a", "a", InvalidOid); });
    EXPECT_EQ(sqlstate2, "42P22");
    EXPECT_EQ(message2, "could not determine which collation to use for ILIKE");

    /* Every "%" costs a level of recursion: a pattern deep enough hits the depth limit. */
    std::string text(400000, 'a');
    std::string pattern;
    for (int i = 0; i < 200000; i++)
        pattern += "%a";
    pattern += "b";
    auto [sqlstate3, message3] = error_of([&] { like(textlike, text, pattern); });
    EXPECT_EQ(sqlstate3, "54001");
    /* The next match works as before. */
    EXPECT_TRUE(like(textlike, "abc", "%b%"));
}

TEST_F(LikeTest, EscapeRewrite)
{
    struct Case
    {
        std::string pattern;
        std::string escape;
        std::string rewritten;
    };
    const Case cases[] = {
        {"a#%b", "#", "a\\%b"},
        {"a\\b", "#", "a\\\\b"},   /* a backslash becomes ordinary */
        {"a##b", "#", "a\\#b"},  /* an escaped escape: a literal escape character */
        {"a#\\b", "#", "a\\\\b"},  /* an escaped backslash */
        {"a\\b%", "", "a\\\\b%"},  /* no escape at all */
        {"a\\%b", "\\", "a\\%b"},  /* already in backslash form */
        {"x" + kLikeE + "%", kLikeE, "x\\%"}, /* a multibyte escape character */
    };
    for (const Case &c : cases)
        EXPECT_EQ(like_string(DirectFunctionCall2(like_escape, like_text(c.pattern),
                                                  like_text(c.escape))),
                  c.rewritten)
            << c.pattern << " ESCAPE " << c.escape;

    EXPECT_TRUE(like(textlike, "50%",
                     like_string(DirectFunctionCall2(like_escape, like_text("50#%"),
                                                     like_text("#")))));
    for (const char *escape : {"ab", "\xc3\xa9x"}) {
        ErrorData *error = capture_error(
            [&] { DirectFunctionCall2(like_escape, like_text("a"), like_text(escape)); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "invalid escape string");
        EXPECT_STREQ(error->hint, "Escape string must be empty or one character.");
    }
    /* The bytea form works byte by byte, whatever the encoding. */
    EXPECT_EQ(like_string(DirectFunctionCall2(like_escape_bytea, like_text("a!_"),
                                              like_text("!"))),
              "a\\_");
}

/* A nondeterministic collation stored in a real collation catalog. */
class LikeCollationTest : public HeapCatalogTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
        /* Locale objects live for the process: take identifiers no other test uses. */
        TransamVariables->nextObjectId = 46000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation",
                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4,
                 KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT});
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(2200), PointerGetDatum(&name), ObjectIdGetDatum(10), (Datum) 0},
               {false, false, false, true});
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        HeapCatalogTest::TearDown();
    }
};

TEST_F(LikeCollationTest, NondeterministicCollationsCompareLiteralRuns)
{
    Oid ignoring_case = CollationCreate("like_ignoring_case", 2200, 10, COLLPROVIDER_ICU, false,
                                        -1, nullptr, nullptr, "und-u-ks-level2", nullptr,
                                        nullptr, false, false);
    CommandCounterIncrement();

    struct Case
    {
        std::string value;
        std::string pattern;
        bool expected;
    };
    const Case cases[] = {
        {"ABC", "a%", true},
        {"ABC", "abc", true},
        {"ABC", "%B%", true},
        {"ABC", "a_C", true},
        {"ABC", "abd", false},
        {"e\xcc\x81t\xc3\xa9", kLikeE + "t%", true}, /* decomposed é equals composed */
        {"A%C", "a\\%c", true},                      /* escaped wildcard inside a run */
        {"AXC", "a\\%c", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(like(textlike, c.value, c.pattern, ignoring_case), c.expected)
            << c.value << " LIKE " << c.pattern;

    auto [sqlstate, message] = error_of([&] { like(texticlike, "ABC", "a%", ignoring_case); });
    EXPECT_EQ(sqlstate, "0A000");
    EXPECT_EQ(message, "nondeterministic collations are not supported for ILIKE");
}

} // namespace

/*
 * varlena_unicode_test.cpp
 *    The Unicode SQL functions: normalisation to each form and its test, the assigned test,
 *    the version reports, and the decoding of Unicode escapes with every way an escape or a
 *    surrogate pair can be malformed; and the refusal of other server encodings.
 */
#include "adt_test_support.h"

#include <regex>

#include "mb/qz_wchar.h"
#include "utils/fmgroids.h"
#include "utils/varlena.h"

namespace {

class VarlenaUnicodeTest : public AdtTest
{
protected:
    int saved_encoding = QZ_SQL_ASCII;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding);
        AdtTest::TearDown();
    }
};

std::string
unicode_text_result(Datum value)
{
    return TextDatumGetCString(value);
}

std::string
unicode_unistr(const std::string &input)
{
    return unicode_text_result(
        DirectFunctionCall1(unistr, CStringGetTextDatum(input.c_str())));
}

std::string
unicode_normalized(const std::string &input, const char *form)
{
    return unicode_text_result(DirectFunctionCall2(unicode_normalize_func,
                                                   CStringGetTextDatum(input.c_str()),
                                                   CStringGetTextDatum(form)));
}

bool
unicode_is_in_form(const std::string &input, const char *form)
{
    return DatumGetBool(DirectFunctionCall2(unicode_is_normalized,
                                            CStringGetTextDatum(input.c_str()),
                                            CStringGetTextDatum(form)));
}

bool
unicode_all_assigned(const std::string &input)
{
    return DatumGetBool(DirectFunctionCall1(unicode_assigned, CStringGetTextDatum(input.c_str())));
}

/* e with a combining acute, the precomposed e-acute, and the fi ligature. */
const std::string decomposed_e = "e\xcc\x81";
const std::string composed_e = "\xc3\xa9";
const std::string ligature_fi = "\xef\xac\x81";

} // namespace

TEST_F(VarlenaUnicodeTest, UnistrDecodesEveryEscapeForm)
{
    struct Case
    {
        const char *input;
        std::string expected;
    } cases[] = {
        {"d\\0061t\\+000061", "data"},
        {"d\\u0061t\\U00000061", "data"},
        {"a\\\\b", "a\\b"},
        {"\\D83D\\DE00", "\xf0\x9f\x98\x80"},      /* a surrogate pair joins */
        {"\\d83d\\ude00!", "\xf0\x9f\x98\x80!"},   /* hex digits in either case */
        {"\\00e9\\+01F600", composed_e + "\xf0\x9f\x98\x80"},
        {"\\+10FFFF", "\xf4\x8f\xbf\xbf"},
        {"\\0041123", "A123"},                     /* only four digits are taken */
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unicode_unistr(c.input), c.expected) << c.input;
}

TEST_F(VarlenaUnicodeTest, UnistrRejectsBadEscapesAndSurrogates)
{
    const char *surrogate = "invalid Unicode surrogate pair";
    const char *escape = "invalid Unicode escape";
    struct Case
    {
        const char *input;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"\\D83Dx", "42601", surrogate},
        {"\\D83D\\\\", "42601", surrogate},  /* an escaped backslash interrupts the pair */
        {"\\D83D\\0041", "42601", surrogate}, /* a high surrogate needs a low one */
        {"\\D83D\\D83D", "42601", surrogate},
        {"\\DE00", "42601", surrogate},       /* a low surrogate alone */
        {"\\D83D", "42601", surrogate},       /* pending at the end */
        {"\\0000", "22023", "invalid Unicode code point: 0000"},
        {"\\+110000", "22023", "invalid Unicode code point: 110000"},
        {"\\UFFFFFFFF", "22023", "invalid Unicode code point: FFFFFFFF"},
        {"\\12", "42601", escape},
        {"abc\\", "42601", escape},
        {"\\u12G4", "42601", escape},
        {"\\+12345", "42601", escape},
        {"\\x41", "42601", escape},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error([&] { unicode_unistr(c.input); });
        ASSERT_NE(error, nullptr) << c.input;
        EXPECT_EQ(std::string(unpack_sql_state(error->sqlstate)), c.sqlstate) << c.input;
        EXPECT_STREQ(error->message, c.message) << c.input;
        if (strcmp(c.message, escape) == 0) {
            ASSERT_NE(error->hint, nullptr);
            EXPECT_STREQ(error->hint,
                         "Unicode escapes must be \\XXXX, \\+XXXXXX, \\uXXXX, or \\UXXXXXXXX.");
        }
    }
}

TEST_F(VarlenaUnicodeTest, NormalizeToEachForm)
{
    struct Case
    {
        std::string input;
        const char *form;
        std::string expected;
    } cases[] = {
        {decomposed_e, "NFC", composed_e},
        {composed_e, "NFD", decomposed_e},
        {"x" + ligature_fi + composed_e, "nfkc", "xfi" + composed_e}, /* any ASCII case */
        {ligature_fi + composed_e, "NfKd", "fi" + decomposed_e},
        {ligature_fi, "NFC", ligature_fi},
        {"", "NFD", ""},
        {"plain", "NFKD", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unicode_normalized(c.input, c.form), c.expected) << c.form;

    auto [sqlstate, message] = error_of([] { unicode_normalized("a", "NFX"); });
    EXPECT_EQ(sqlstate, "22023");
    EXPECT_EQ(message, "invalid normalization form: NFX");
}

TEST_F(VarlenaUnicodeTest, IsNormalizedByQuickCheckOrComparison)
{
    for (const char *form : {"NFC", "NFD", "NFKC", "NFKD"})
        EXPECT_TRUE(unicode_is_in_form("ASCII only", form)) << form;

    struct Case
    {
        std::string input;
        const char *form;
        bool expected;
    } cases[] = {
        {decomposed_e, "NFC", false},
        {decomposed_e, "NFD", true},
        {composed_e, "NFD", false}, /* NFD always normalises and compares */
        {composed_e, "NFC", true},
        {ligature_fi, "NFC", true},
        {ligature_fi, "NFKC", false},
        {ligature_fi, "NFKD", false},
        {"", "NFKD", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unicode_is_in_form(c.input, c.form), c.expected) << c.form;

    EXPECT_EQ(error_of([] { unicode_is_in_form("a", "nfc "); }).second,
              "invalid normalization form: nfc ");
}

TEST_F(VarlenaUnicodeTest, AssignedMeansNoUnassignedCharacter)
{
    EXPECT_TRUE(unicode_all_assigned(""));
    EXPECT_TRUE(unicode_all_assigned("abc " + composed_e + "\xf0\x9f\x98\x80"));
    EXPECT_FALSE(unicode_all_assigned("ok\xcd\xb8"));       /* U+0378 */
    EXPECT_FALSE(unicode_all_assigned("a\xef\xbf\xbf"));   /* the noncharacter U+FFFF */
    EXPECT_TRUE(unicode_all_assigned("\xf3\xb0\x80\x80"));  /* private use counts */
}

TEST_F(VarlenaUnicodeTest, VersionsAreMajorDotMinor)
{
    std::regex version("[0-9]+\\.[0-9]+");
    std::string tables = unicode_text_result(OidFunctionCall0Coll(F_UNICODE_VERSION, InvalidOid));
    std::string icu = unicode_text_result(OidFunctionCall0Coll(F_ICU_UNICODE_VERSION, InvalidOid));
    EXPECT_TRUE(std::regex_match(tables, version)) << tables;
    EXPECT_TRUE(std::regex_match(icu, version)) << icu;
}

TEST_F(VarlenaUnicodeTest, OtherServerEncodingsAreRefused)
{
    SetDatabaseEncoding(QZ_SQL_ASCII);

    /* The encoding is checked before the form name or the text is looked at. */
    auto normalize_error = error_of([] { unicode_normalized("\xff", "NFX"); });
    EXPECT_EQ(normalize_error.first, "42601");
    EXPECT_EQ(normalize_error.second,
              "Unicode normalization can only be performed if server encoding is UTF8");
    EXPECT_EQ(error_of([] { unicode_is_in_form("a", "NFC"); }).first, "42601");

    auto assigned_error = error_of([] { unicode_all_assigned("a"); });
    EXPECT_EQ(assigned_error.first, "XX000");
    EXPECT_EQ(assigned_error.second,
              "Unicode categorization can only be performed if server encoding is UTF8");

    /* ASCII escapes need no conversion in any encoding. */
    EXPECT_EQ(unicode_unistr("\\0041\\u0062"), "Ab");
}

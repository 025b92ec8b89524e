/*
 * qz_locale_icu_test.cpp
 *    The ICU provider's locale-name services (language tags, validation at each level of
 *    icu_validation_level), opening collators with and without tailoring rules, the version
 *    report and locale-aware case mapping. Nothing here depends on the ICU release installed:
 *    versions are checked for their form only.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <regex>
#include <string>

#include <unicode/ucol.h>

#include "adt_test_support.h"
#include "../../storage/storage_test_support.h"
#include "catalog/qz_collation.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/qz_locale.h"

namespace {

class IcuLocaleTest : public AdtTest
{
protected:
    int saved_level_ = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        SetDatabaseEncoding(QZ_UTF8);
        saved_level_ = icu_validation_level;
    }
    void TearDown() override
    {
        icu_validation_level = saved_level_;
        AdtTest::TearDown();
    }
};

/* An ICU object for case mapping, which reads only the locale name. */
struct qz_locale_struct
icu_case_locale(const char *name)
{
    struct qz_locale_struct locale = {};
    locale.provider = COLLPROVIDER_ICU;
    locale.info.icu.icu_name = name;
    return locale;
}

TEST_F(IcuLocaleTest, LanguageTagsTakeTheCanonicalForm)
{
    struct Case
    {
        const char *name;
        const char *tag; /* null: ICU refuses the name */
    };
    const Case cases[] = {
        {"en_US", "en-US"},
        {"de@collation=phonebook", "de-u-co-phonebk"},
        {"de-u-co-phonebk", "de-u-co-phonebk"},
        {"sr_Latn_RS@collation=phonebook", "sr-Latn-RS-u-co-phonebk"},
        /* The root locale under each of its names. */
        {"", "und"},
        {"root", "und"},
        {"und", "und"},
        /* Longer than the first 32-byte buffer: it grows, and the tag comes back whole. */
        {"de-DE-u-co-phonebk-ka-shifted-ks-level2", "de-DE-u-co-phonebk-ka-shifted-ks-level2"},
        /* Not a language at all in strict mode. */
        {"C", nullptr},
        {"abcdefghijklm", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture(DEBUG5);
        char *tag = icu_language_tag(c.name, WARNING);
        if (c.tag == nullptr) {
            EXPECT_EQ(tag, nullptr);
            EXPECT_EQ(capture.at_least(WARNING),
                      std::vector<std::string>({"could not convert locale name \"" +
                                                std::string(c.name) +
                                                "\" to language tag: U_ILLEGAL_ARGUMENT_ERROR"}));
            /* A level of 0 asks for silence. */
            capture.clear();
            EXPECT_EQ(icu_language_tag(c.name, 0), nullptr);
            EXPECT_TRUE(capture.reports().empty());
        } else {
            ASSERT_NE(tag, nullptr);
            EXPECT_STREQ(tag, c.tag);
            EXPECT_TRUE(capture.at_least(DEBUG5).empty());
        }
    }

    /* At ERROR the refusal is raised, with the SQLSTATE of a bad parameter. */
    ErrorData *error = capture_error([] { (void) icu_language_tag("C", ERROR); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
}

TEST_F(IcuLocaleTest, ValidationReportsAtTheSettingsLevel)
{
    const std::string hint =
        "To disable ICU locale validation, set the parameter \"icu_validation_level\" to "
        "\"disabled\".";
    struct Case
    {
        const char *name;
        int level;
        std::string report; /* empty: none */
        std::string error;  /* empty: none */
    };
    const Case cases[] = {
        {"en-US", WARNING, "", ""},
        {"de-u-co-phonebk", ERROR, "", ""},
        /* The root locale has no language and needs none. */
        {"", ERROR, "", ""},
        {"root", ERROR, "", ""},
        {"und", ERROR, "", ""},
        {"xx", WARNING, "ICU locale \"xx\" has unknown language \"xx\"", ""},
        {"xx", NOTICE, "ICU locale \"xx\" has unknown language \"xx\"", ""},
        {"xx", ERROR, "", "ICU locale \"xx\" has unknown language \"xx\""},
        /* A language too long to extract stops validation before a collator is opened. */
        {"abcdefghijklm@colStrength=bogus", WARNING,
         "could not get language from ICU locale \"abcdefghijklm@colStrength=bogus\": "
         "U_BUFFER_OVERFLOW_ERROR",
         ""},
        /* A known language whose collator cannot be opened fails at any level. */
        {"en@colStrength=bogus", WARNING, "",
         "could not open collator for locale \"en@colStrength=bogus\": U_ILLEGAL_ARGUMENT_ERROR"},
        /* Disabled: no report, and no collator opened either. */
        {"xx", -1, "", ""},
        {"en@colStrength=bogus", -1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.level));
        icu_validation_level = c.level;
        ReportCapture capture(DEBUG5);
        ErrorData *error = capture_error([&] { icu_validate_locale(c.name); });
        if (c.error.empty()) {
            EXPECT_EQ(error, nullptr) << error->message;
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->message, c.error);
            EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        }
        std::vector<std::string> reports = capture.at_least(DEBUG5);
        if (c.report.empty()) {
            EXPECT_TRUE(reports.empty()) << reports[0];
        } else {
            ASSERT_EQ(reports, std::vector<std::string>({c.report}));
            EXPECT_EQ(capture.reports()[0].level, c.level);
            EXPECT_EQ(capture.reports()[0].hint, hint);
        }
    }

    /* An upgrade lowers an error-level validation to a warning. */
    icu_validation_level = ERROR;
    IsBinaryUpgrade = true;
    ReportCapture capture(DEBUG5);
    ErrorData *error = capture_error([] { icu_validate_locale("xx"); });
    IsBinaryUpgrade = false;
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(capture.reports().size(), 1u);
    EXPECT_EQ(capture.reports()[0].level, WARNING);
}

TEST_F(IcuLocaleTest, OpeningCollators)
{
    ErrorData *error = capture_error([] { (void) qz_ucol_open(nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "opening default collator is not supported");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);

    UCollator *collator = qz_ucol_open("de-u-co-phonebk");
    ASSERT_NE(collator, nullptr);
    ucol_close(collator);

    /* Rules extend the locale's own; their order shows in comparisons. */
    collator = make_icu_collator("und", "&b < a");
    ASSERT_NE(collator, nullptr);
    const UChar a[] = {'a'};
    const UChar b[] = {'b'};
    const UChar c[] = {'c'};
    EXPECT_EQ(ucol_strcoll(collator, b, 1, a, 1), UCOL_LESS);
    EXPECT_EQ(ucol_strcoll(collator, a, 1, c, 1), UCOL_LESS);
    ucol_close(collator);

    error = capture_error([] { (void) make_icu_collator("und", "&a < <"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open collator for locale \"und\" with rules \"&a < <\": "
                                 "U_INVALID_FORMAT_ERROR");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);

    /* A failed open leaves nothing behind that the next open trips over. */
    collator = make_icu_collator("de", "&z < y");
    ASSERT_NE(collator, nullptr);
    ucol_close(collator);
}

TEST_F(IcuLocaleTest, VersionsAreDottedNumbers)
{
    const std::regex dotted("[0-9]+(\\.[0-9]+)*");
    for (const char *name : {"", "en-US", "de-u-co-phonebk"}) {
        SCOPED_TRACE(name);
        char *version = get_collation_actual_version(COLLPROVIDER_ICU, name);
        ASSERT_NE(version, nullptr);
        EXPECT_TRUE(std::regex_match(version, dotted)) << version;
    }
    /* The builtin provider's three names share one constant version. */
    for (const char *name : {"C", "C.UTF-8", "QZ_UNICODE_FAST"})
        EXPECT_STREQ(get_collation_actual_version(COLLPROVIDER_BUILTIN, name), "1") << name;
    /* An unknown provider letter has no version and is no error. */
    EXPECT_EQ(get_collation_actual_version('x', "en-US"), nullptr);

    ErrorData *error =
        capture_error([] { (void) get_collation_actual_version(COLLPROVIDER_ICU, "en@colStrength=bogus"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open collator for locale \"en@colStrength=bogus\": "
                                 "U_ILLEGAL_ARGUMENT_ERROR");
}

TEST_F(IcuLocaleTest, CaseMappingFollowsTheLocale)
{
    struct Case
    {
        const char *locale;
        size_t (*map)(char *, size_t, const char *, ssize_t, qz_locale_t);
        const char *source;
        const char *expected;
    };
    const Case cases[] = {
        {"de", strupper_icu, "straße", "STRASSE"},
        {"en", strlower_icu, "ÀÉÎ", "àéî"},
        {"tr", strupper_icu, "i", "İ"},
        {"en", strupper_icu, "i", "I"},
        {"en", strtitle_icu, "hello wORLD", "Hello World"},
        /* Folding: the Turkic languages keep dotted and dotless I apart. */
        {"tr", strfold_icu, "I", "ı"},
        {"az", strfold_icu, "I", "ı"},
        {"en", strfold_icu, "I", "i"},
        {"en", strfold_icu, "Straße", "strasse"},
        {"en", strlower_icu, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.source);
        struct qz_locale_struct locale = icu_case_locale(c.locale);
        char dest[64];
        size_t length = c.map(dest, sizeof(dest), c.source, -1, &locale);
        EXPECT_EQ(length, strlen(c.expected));
        EXPECT_STREQ(dest, c.expected);

        /* With an explicit length only that prefix is mapped. */
        length = c.map(dest, sizeof(dest), c.source, (ssize_t) strlen(c.source), &locale);
        EXPECT_STREQ(dest, c.expected);
    }

    /* A destination one byte short gets nothing, only the length to retry with. */
    struct qz_locale_struct locale = icu_case_locale("de");
    char small[8];
    memset(small, '#', sizeof(small));
    EXPECT_EQ(strupper_icu(small, 7, "straße", -1, &locale), 7u);
    EXPECT_EQ(small[0], '#');
    char exact[8];
    EXPECT_EQ(strupper_icu(exact, 8, "straße", -1, &locale), 7u);
    EXPECT_STREQ(exact, "STRASSE");
    EXPECT_EQ(strlower_icu(exact, 8, "ABCDEF", 3, &locale), 3u);
    EXPECT_STREQ(exact, "abc");
}

} // namespace

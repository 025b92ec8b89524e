/*
 * case_conversion_test.cpp
 *    Case mapping through lower, upper, initcap and casefold under collations stored in a
 *    real collation catalog: the C collation and the ASCII-only collations of every provider
 *    map by ASCII rules; C-library, ICU and builtin collations map by their provider,
 *    including the Turkish i's, the German sharp s and results longer or shorter than their
 *    source; word starts for initcap; a missing collation, folding outside UTF-8, and an
 *    ERROR raised by a provider leaving the next call correct. Language locales of the C
 *    library come from scripts/install-deps; cases that need a missing one are skipped.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <clocale>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "../../catalog/heap_catalog_support.h"
#include "../../storage/storage_test_support.h"
#include "access/transam.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/formatting.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

namespace {

constexpr Oid kCaseSchema = 2200;

class CaseConversionTest : public HeapCatalogTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
        /* Locale objects live for the process: each test takes identifiers of its own. */
        static Oid next_oid_range = 60000;
        TransamVariables->nextObjectId = next_oid_range;
        next_oid_range += 1000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation",
                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4,
                 KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT});
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(kCaseSchema), PointerGetDatum(&name), ObjectIdGetDatum(10),
                (Datum) 0},
               {false, false, false, true});
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        HeapCatalogTest::TearDown();
    }

    Oid create(const char *name, char provider, const char *locale)
    {
        bool is_libc = provider == COLLPROVIDER_LIBC;
        Oid oid = CollationCreate(name, kCaseSchema, 10, provider, true, -1,
                                  is_libc ? locale : nullptr, is_libc ? locale : nullptr,
                                  is_libc ? nullptr : locale, nullptr, nullptr, false, false);
        CommandCounterIncrement();
        return oid;
    }
};

bool
case_libc_locale_installed(const char *name)
{
    locale_t handle = newlocale(LC_ALL_MASK, name, (locale_t) 0);
    if (handle == (locale_t) 0)
        return false;
    freelocale(handle);
    return true;
}

#define CASE_REQUIRE_LOCALE(name)                                                               \
    do {                                                                                        \
        if (!case_libc_locale_installed(name))                                                  \
            GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/install-deps)";  \
    } while (0)

/* The SQL function of a case operation, called as the server calls it. */
QzFunction
case_function(const std::string &operation)
{
    if (operation == "lower")
        return lower;
    if (operation == "upper")
        return upper;
    if (operation == "initcap")
        return initcap;
    return casefold;
}

/* The result's bytes prefixed "= ", or the error as "SQLSTATE message". */
std::string
case_outcome(const std::string &operation, Oid collation, const std::string &source)
{
    Datum argument = PointerGetDatum(cstring_to_text_with_len(source.data(), (int) source.size()));
    Datum result = 0;
    ErrorData *error = capture_error([&] {
        result = DirectFunctionCall1Coll(case_function(operation), collation, argument);
    });
    if (error != nullptr)
        return std::string(unpack_sql_state(error->sqlstate)) + " " + error->message;
    text *mapped = (text *) DatumGetPointer(result);
    return "= " + std::string(VARDATA_ANY(mapped), VARSIZE_ANY_EXHDR(mapped));
}

struct CaseCase
{
    const char *operation;
    std::string source;
    std::string expected; /* "= result" or "SQLSTATE message" */
    const char *what;
};

void
expect_case_outcomes(Oid collation, const std::vector<CaseCase> &cases)
{
    for (const CaseCase &c : cases) {
        SCOPED_TRACE(std::string(c.operation) + ": " + c.what);
        EXPECT_EQ(case_outcome(c.operation, collation, c.source), c.expected);
    }
}

/* What every ASCII-only collation answers: only ASCII letters change. */
const std::vector<CaseCase> kAsciiCases = {
    {"lower", "\xc3\x80" "BC", "= \xc3\x80" "bc", "a multibyte capital passes unchanged"},
    {"upper", "stra\xc3\x9f" "e", "= STRA\xc3\x9f" "E", "sharp s stays"},
    {"upper", "i", "= I", "no Turkish dotted capital"},
    {"initcap", "hello wORLD-foo 2bar", "= Hello World-Foo 2bar", "a digit starts a word"},
    {"initcap", "o'neil", "= O'Neil", "an apostrophe ends a word"},
    {"initcap", "", "= ", "empty"},
    {"casefold", "Stra\xc3\x9f" "E", "= stra\xc3\x9f" "e", "folding is lower-casing"},
};

TEST_F(CaseConversionTest, AsciiOnlyCollationsMapAsciiLetters)
{
    {
        SCOPED_TRACE("C collation");
        expect_case_outcomes(C_COLLATION_OID, kAsciiCases);
    }
    {
        SCOPED_TRACE("C-library POSIX");
        expect_case_outcomes(create("libc_posix", COLLPROVIDER_LIBC, "POSIX"), kAsciiCases);
    }
    {
        SCOPED_TRACE("builtin C");
        expect_case_outcomes(create("builtin_c", COLLPROVIDER_BUILTIN, "C"), kAsciiCases);
    }
}

TEST_F(CaseConversionTest, LibcCollationsMapByTheirLanguage)
{
    CASE_REQUIRE_LOCALE("en_US.UTF-8");
    CASE_REQUIRE_LOCALE("tr_TR.UTF-8");
    Oid english = create("libc_english", COLLPROVIDER_LIBC, "en_US.UTF-8");
    Oid turkish = create("libc_turkish", COLLPROVIDER_LIBC, "tr_TR.UTF-8");

    expect_case_outcomes(english, {
        {"lower", "\xc3\x80\xc3\x89\xc3\x8e", "= \xc3\xa0\xc3\xa9\xc3\xae", "accented capitals"},
        {"upper", "i", "= I", "dotted i"},
        /* One character in, one out: the C library has no mapping to two letters. */
        {"upper", "stra\xc3\x9f" "e", "= STRA\xc3\x9f" "E", "sharp s stays"},
        {"lower", "\xc4\xb0", "= i", "dotted capital I shortens to one byte"},
        {"initcap", "hello wORLD-foo 2bar", "= Hello World-Foo 2bar", "digits are in words"},
        {"initcap", "o'neil \xc3\xa9t\xc3\xa9", "= O'Neil \xc3\x89t\xc3\xa9", "words of letters"},
        {"casefold", "Stra\xc3\x9f" "E", "= stra\xc3\x9f" "e", "folding is lower-casing"},
    });
    expect_case_outcomes(turkish, {
        {"upper", "i", "= \xc4\xb0", "dotted capital I lengthens to two bytes"},
        {"lower", "I", "= \xc4\xb1", "dotless small i lengthens to two bytes"},
        {"upper", "\xc4\xb1", "= I", "dotless small i shortens"},
        {"initcap", "istanbul izmir", "= \xc4\xb0stanbul \xc4\xb0zmir", "word starts lengthen"},
        {"casefold", "I", "= \xc4\xb1", "folding is the language's lower-casing"},
    });
}

TEST_F(CaseConversionTest, IcuCollationsMapByTheirLanguage)
{
    Oid english = create("icu_english", COLLPROVIDER_ICU, "en-US");
    Oid german = create("icu_german", COLLPROVIDER_ICU, "de-DE");
    Oid turkish = create("icu_turkish", COLLPROVIDER_ICU, "tr-TR");

    expect_case_outcomes(german, {
        {"upper", "stra\xc3\x9f" "e", "= STRASSE", "sharp s becomes two letters"},
        {"upper", "\xc3\x9f\xc3\x9f\xc3\x9f", "= SSSSSS", "three sharp s: six bytes to six"},
        {"casefold", "Stra\xc3\x9f" "e", "= strasse", "sharp s folds to ss"},
        {"lower", "STRASSE", "= strasse", "plain lower-casing"},
    });
    expect_case_outcomes(english, {
        /* U+0149 upper-cases to U+02BC and N: two bytes become three. */
        {"upper", "\xc5\x89", "= \xca\xbcN", "longer than the source"},
        {"lower", "\xc4\xb0", "= i\xcc\x87", "dotted capital I keeps its dot"},
        {"upper", "i", "= I", "no Turkish rules"},
        {"casefold", "I", "= i", "no Turkish folding"},
        {"initcap", "hello wORLD", "= Hello World", "words by the break iterator"},
        /* ICU's word breaks keep an apostrophe inside a word, unlike the other providers. */
        {"initcap", "o'neil 2bar", "= O'neil 2bar", "apostrophe and leading digit"},
    });
    expect_case_outcomes(turkish, {
        {"upper", "i", "= \xc4\xb0", "dotted capital I"},
        {"lower", "I", "= \xc4\xb1", "dotless small i"},
        {"lower", "\xc4\xb0", "= i", "dotted capital I loses its dot"},
        {"casefold", "I", "= \xc4\xb1", "Turkic folding keeps the i's apart"},
        {"casefold", "\xc4\xb0", "= i", "dotted capital folds to i"},
        {"initcap", "istanbul", "= \xc4\xb0stanbul", "title case of i"},
    });
}

TEST_F(CaseConversionTest, BuiltinCollationsMapByTheUnicodeTables)
{
    Oid simple = create("builtin_cutf8", COLLPROVIDER_BUILTIN, "C.UTF-8");
    Oid full = create("builtin_fast", COLLPROVIDER_BUILTIN, "QZ_UNICODE_FAST");

    expect_case_outcomes(simple, {
        {"upper", "stra\xc3\x9f" "e", "= STRA\xc3\x9f" "E", "simple mapping keeps sharp s"},
        {"casefold", "Stra\xc3\x9f" "e", "= stra\xc3\x9f" "e", "simple folding keeps sharp s"},
        {"lower", "\xc4\xb0", "= i", "simple lower of dotted capital I"},
        {"lower", "\xc3\x80" "BC", "= \xc3\xa0" "bc", "non-ASCII capitals"},
        {"initcap", "3rd place", "= 3rd Place", "digits and letters are one word"},
        {"initcap", "hello wORLD-foo 2bar", "= Hello World-Foo 2bar", "hyphen starts a word"},
        {"initcap", "o'neil", "= O'Neil", "apostrophe starts a word"},
        {"initcap", "\xc3\xa9t\xc3\xa9 \xc3\xa0 paris", "= \xc3\x89t\xc3\xa9 \xc3\x80 Paris",
         "multibyte word starts"},
    });
    expect_case_outcomes(full, {
        {"upper", "stra\xc3\x9f" "e", "= STRASSE", "full mapping of sharp s"},
        {"upper", "\xc5\x89", "= \xca\xbcN", "longer than the source"},
        {"casefold", "Stra\xc3\x9f" "e", "= strasse", "full folding of sharp s"},
        {"lower", "\xc4\xb0", "= i\xcc\x87", "dotted capital I keeps its dot"},
        /* The fi ligature title-cases to two letters: three bytes become two. */
        {"initcap", "\xef\xac\x81ne word", "= Fine Word", "ligature at a word start"},
    });
}

TEST_F(CaseConversionTest, MissingCollationAndFoldingOutsideUtf8)
{
    for (const char *operation : {"lower", "upper", "initcap", "casefold"}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(case_outcome(operation, InvalidOid, "abc"),
                  std::string("42P22 could not determine which collation to use for ") +
                      operation + "() function");
    }
    ErrorData *error = capture_error([] { str_tolower("a", 1, InvalidOid); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->hint, "Use the COLLATE clause to set the collation explicitly.");

    /* Folding needs UTF-8 even where the mapping itself would be ASCII-only. */
    SetDatabaseEncoding(QZ_LATIN1);
    EXPECT_EQ(case_outcome("casefold", C_COLLATION_OID, "ABC"),
              "42601 Unicode case folding can only be performed if server encoding is UTF8");
    EXPECT_EQ(case_outcome("lower", C_COLLATION_OID, "ABC"), "= abc");
}

TEST_F(CaseConversionTest, LengthsNullsAndAsciiRoutines)
{
    /* Only the given prefix is mapped, on both paths. */
    Oid german = create("icu_german_prefix", COLLPROVIDER_ICU, "de-DE");
    for (Oid collation : {(Oid) C_COLLATION_OID, german}) {
        SCOPED_TRACE(collation);
        EXPECT_STREQ(str_toupper("abcdef", 3, collation), "ABC");
        EXPECT_STREQ(str_tolower("ABCDEF", 0, collation), "");
        EXPECT_EQ(str_initcap(nullptr, 3, collation), nullptr);
        EXPECT_EQ(str_casefold(nullptr, 3, collation), nullptr);
    }
    EXPECT_STREQ(str_toupper("stra\xc3\x9f" "e", 7, german), "STRASSE");
    EXPECT_STREQ(str_toupper_z("stra\xc3\x9f" "e", german), "STRASSE");
    EXPECT_STREQ(str_initcap_z("ab cd", C_COLLATION_OID), "Ab Cd");
    EXPECT_STREQ(str_tolower_z("AB", C_COLLATION_OID), "ab");

    /* An embedded NUL ends the result on the ASCII path. */
    EXPECT_STREQ(str_toupper("ab\0cd", 5, C_COLLATION_OID), "AB");
    EXPECT_STREQ(asc_tolower("A\0B", 3), "a");
    EXPECT_STREQ(asc_initcap("x\0y", 3), "X");
    EXPECT_STREQ(asc_tolower_z("MiXeD 1Z"), "mixed 1z");
    EXPECT_STREQ(asc_toupper_z("mixed \xc3\xa9"), "MIXED \xc3\xa9");
    EXPECT_EQ(asc_toupper(nullptr, 0), nullptr);
}

TEST_F(CaseConversionTest, DispatchersRouteByProvider)
{
    CASE_REQUIRE_LOCALE("en_US.UTF-8");
    qz_locale_t libc = qz_newlocale_from_collation(
        create("libc_dispatch", COLLPROVIDER_LIBC, "en_US.UTF-8"));
    qz_locale_t builtin = qz_newlocale_from_collation(
        create("builtin_dispatch", COLLPROVIDER_BUILTIN, "QZ_UNICODE_FAST"));
    char lowered[32];
    char folded[32];

    /* The C library has no folding: it lower-cases. */
    const char *source = "\xc3\x80Stra\xc3\x9f" "E";
    size_t lower_length = qz_strlower(lowered, sizeof(lowered), source, -1, libc);
    EXPECT_EQ(qz_strfold(folded, sizeof(folded), source, -1, libc), lower_length);
    EXPECT_STREQ(folded, lowered);

    /* A destination one byte short gets the length to retry with and is not terminated. */
    char small[8];
    memset(small, '#', sizeof(small));
    EXPECT_EQ(qz_strupper(small, 7, "stra\xc3\x9f" "e", -1, builtin), 7u);
    EXPECT_EQ(memchr(small, '\0', sizeof(small)), nullptr);
    EXPECT_EQ(qz_strupper(small, 8, "stra\xc3\x9f" "e", -1, builtin), 7u);
    EXPECT_STREQ(small, "STRASSE");
    EXPECT_EQ(qz_strtitle(small, sizeof(small), "ab cd", 2, builtin), 2u);
    EXPECT_STREQ(small, "Ab");
}

TEST_F(CaseConversionTest, ProviderErrorsLeaveTheNextCallWorking)
{
    CASE_REQUIRE_LOCALE("en_US.UTF-8");
    Oid english = create("libc_errors", COLLPROVIDER_LIBC, "en_US.UTF-8");
    Oid german = create("icu_errors", COLLPROVIDER_ICU, "de-DE");

    /* The C library refuses bytes that are no character of its locale. */
    std::string outcome = case_outcome("upper", english, "ab\xff");
    EXPECT_EQ(outcome.substr(0, 6), "22021 ") << outcome;
    EXPECT_EQ(case_outcome("upper", english, "ab"), "= AB");

    /* An object whose provider letter no dispatcher knows: each names its operation. */
    qz_locale_t locale = qz_newlocale_from_collation(german);
    locale->provider = 'x';
    struct Case
    {
        const char *operation;
        const char *dispatcher;
    };
    for (const Case &c : {Case{"lower", "qz_strlower"}, Case{"upper", "qz_strupper"},
                          Case{"initcap", "qz_strtitle"}, Case{"casefold", "qz_strfold"}})
        EXPECT_EQ(case_outcome(c.operation, german, "ab"),
                  std::string("XX000 unsupported collprovider for ") + c.dispatcher + ": x");
    locale->provider = COLLPROVIDER_ICU;
    EXPECT_EQ(case_outcome("upper", german, "stra\xc3\x9f" "e"), "= STRASSE");
}

} // namespace

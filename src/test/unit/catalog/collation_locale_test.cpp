/*
 * collation_locale_test.cpp
 *    Collations stored by CollationCreate and turned into locale objects: ICU collations
 *    compare and make sort keys through their collator (with tailoring rules when stored),
 *    objects are built once per process, the recorded version is checked against the
 *    provider's at the first build, and the database's default collation comes from its row.
 *    Expected output names no ICU version: versions are read from the provider itself.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../storage/storage_test_support.h"
#include "../support/error_capture.h"
#include "../support/forked_child.h"
#include "heap_catalog_support.h"
#include "access/transam.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

namespace {

const std::vector<ColumnKind> kLocaleCollationColumns = {
    KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR,
    KIND_BOOL,        KIND_INT4, KIND_TEXT,        KIND_TEXT,        KIND_TEXT,
    KIND_TEXT,        KIND_TEXT};

constexpr Oid kLocaleSchema = 2200;
constexpr Oid kLocaleDatabase = 16800;

class CollationLocaleTest : public HeapCatalogTest
{
protected:
    int saved_encoding_ = 0;
    Oid saved_database_ = InvalidOid;

    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        saved_database_ = MyDatabaseId;
        SetDatabaseEncoding(QZ_UTF8);
        /*
         * A process keeps the locale object of every collation identifier it looked up, and
         * each test starts a fresh identifier counter: tests sharing a process take
         * identifiers from ranges of their own, so none meets another's object.
         */
        static Oid next_oid_range = 30000;
        TransamVariables->nextObjectId = next_oid_range;
        next_oid_range += 1000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation", kLocaleCollationColumns);
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID,
                                       HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(kLocaleSchema), PointerGetDatum(&name), ObjectIdGetDatum(10),
                (Datum) 0},
               {false, false, false, true});
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        MyDatabaseId = saved_database_;
        SetDatabaseEncoding(saved_encoding_);
        HeapCatalogTest::TearDown();
    }

    /* An ICU collation for any encoding, recording the version given. */
    Oid create_icu(const char *name, const char *locale, const char *rules = nullptr,
                   const char *version = nullptr, bool deterministic = true)
    {
        Oid oid = CollationCreate(name, kLocaleSchema, 10, COLLPROVIDER_ICU, deterministic, -1,
                                  nullptr, nullptr, locale, rules, version, false, false);
        CommandCounterIncrement();
        return oid;
    }

    /* The collation's locale object, built by a lookup. */
    qz_locale_t lookup(Oid oid) { return qz_newlocale_from_collation(oid); }
};

/* The sign of a comparison result. */
int
locale_sign(int value)
{
    return (value > 0) - (value < 0);
}

/* The whole sort key of s under locale, grown until it fits. */
std::string
locale_sort_key(const std::string &s, qz_locale_t locale)
{
    std::string key(4, '\0');
    for (;;) {
        size_t length = qz_strnxfrm(key.data(), key.size(), s.data(), (ssize_t) s.size(), locale);
        if (length < key.size()) {
            key.resize(length);
            return key;
        }
        key.resize(length + 1);
    }
}

/*
 * Comparisons, sort keys and key prefixes of one object agree with each other on words
 * where case, accents and length decide the order.
 */
void
expect_consistent_order(qz_locale_t locale, const std::vector<std::string> &words)
{
    for (const std::string &a : words) {
        std::string key_a = locale_sort_key(a, locale);
        for (const std::string &b : words) {
            SCOPED_TRACE(a.substr(0, 20) + " / " + b.substr(0, 20));
            int by_collator = qz_strncoll(a.data(), (ssize_t) a.size(), b.data(),
                                          (ssize_t) b.size(), locale);
            int by_key = key_a.compare(locale_sort_key(b, locale));
            EXPECT_EQ(locale_sign(by_collator), locale_sign(by_key));
        }
        /* The NUL-terminated forms answer the same. */
        EXPECT_EQ(qz_strcoll(a.c_str(), a.c_str(), locale), 0);
        char whole[4096];
        ASSERT_LT(key_a.size(), sizeof(whole));
        EXPECT_EQ(qz_strxfrm(whole, a.c_str(), sizeof(whole), locale), key_a.size());
        EXPECT_EQ(std::string(whole, key_a.size()), key_a);
        /* A prefix is the leading bytes of the whole key. */
        char prefix[8];
        size_t written = qz_strxfrm_prefix(prefix, a.c_str(), sizeof(prefix), locale);
        ASSERT_LE(written, sizeof(prefix));
        EXPECT_EQ(std::string(prefix, written), key_a.substr(0, written));
        written = qz_strnxfrm_prefix(prefix, sizeof(prefix), a.data(), (ssize_t) a.size(), locale);
        EXPECT_EQ(std::string(prefix, written), key_a.substr(0, written));
    }
}

TEST_F(CollationLocaleTest, IcuCollationsCompareThroughTheirCollator)
{
    char *version = get_collation_actual_version(COLLPROVIDER_ICU, "en-US");
    Oid oid = create_icu("english", "en-US", nullptr, version);
    ASSERT_NE(oid, InvalidOid);

    /* The row holds the locale and version; the C-library columns stay null. */
    std::vector<HeapTuple> stored = rows(CollationRelationId);
    ASSERT_EQ(stored.size(), 1u);
    TupleDesc desc = RelationGetDescr(catalogs_[CollationRelationId]);
    bool isnull;
    EXPECT_EQ(((Form_qz_collation) GETSTRUCT(stored[0]))->collprovider, COLLPROVIDER_ICU);
    Datum locale_datum = heap_getattr(stored[0], Anum_qz_collation_colllocale, desc, &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_STREQ(TextDatumGetCString(locale_datum), "en-US");
    Datum version_datum = heap_getattr(stored[0], Anum_qz_collation_collversion, desc, &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_STREQ(TextDatumGetCString(version_datum), version);
    (void) heap_getattr(stored[0], Anum_qz_collation_collcollate, desc, &isnull);
    EXPECT_TRUE(isnull);

    ReportCapture capture(DEBUG5);
    qz_locale_t locale = lookup(oid);
    ASSERT_NE(locale, nullptr);
    EXPECT_TRUE(capture.at_least(WARNING).empty());
    EXPECT_EQ(locale->provider, COLLPROVIDER_ICU);
    EXPECT_TRUE(locale->deterministic);
    EXPECT_FALSE(locale->collate_bytewise);
    EXPECT_FALSE(locale->is_db_default);
    EXPECT_STREQ(locale->info.icu.icu_name, "en-US");
    EXPECT_TRUE(qz_strxfrm_enabled(locale));
    EXPECT_TRUE(qz_strxfrm_prefix_enabled(locale));
    /* Built once: later lookups answer the same object. */
    EXPECT_EQ(lookup(oid), locale);
    EXPECT_EQ(lookup(C_COLLATION_OID)->collate_bytewise, true);
    EXPECT_EQ(lookup(oid), locale);

    /* Not byte order: lower case before upper, accents after the plain letter. */
    EXPECT_LT(qz_strcoll("a", "B", locale), 0);
    EXPECT_LT(qz_strcoll("b", "B", locale), 0);
    EXPECT_LT(qz_strcoll("cote", "côte", locale), 0);
    /* Accents weigh from the left outside French: the first accented letter decides. */
    EXPECT_GT(qz_strcoll("côte", "coté", locale), 0);
    EXPECT_EQ(qz_strncoll("abcX", 3, "abcY", 3, locale), 0);

    /* Past the stack buffer, too. */
    std::vector<std::string> words = {"", "a", "A", "b", "B", "cote", "côte", "coté", "côté",
                                      "straße", "strasse", "Zebra", "zebra", "10", "9"};
    words.push_back(std::string(3000, 'x') + "a");
    words.push_back(std::string(3000, 'x') + "B");
    expect_consistent_order(locale, words);
}

TEST_F(CollationLocaleTest, IcuCollationsInADatabaseThatIsNotUtf8)
{
    /*
     * Comparison goes through UTF-16 with the process's converter, which a process opens once
     * for its database's encoding; a child keeps that from the other tests. ASCII text
     * converts the same in every encoding, whichever converter the child inherited.
     */
    Oid oid = create_icu("latin_english", "en");
    ForkedChild child([&](ForkedChild &) {
        SetDatabaseEncoding(QZ_LATIN1);
        qz_locale_t locale = lookup(oid);
        EXPECT_TRUE(qz_strxfrm_prefix_enabled(locale));
        EXPECT_LT(qz_strcoll("a", "B", locale), 0);
        EXPECT_EQ(qz_strncoll("abcX", 3, "abcY", 3, locale), 0);
        std::vector<std::string> words = {"", "a", "A", "b", "B", "Zebra", "zebra", "10", "9"};
        words.push_back(std::string(1500, 'x') + "a");
        words.push_back(std::string(1500, 'x') + "B");
        expect_consistent_order(locale, words);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(CollationLocaleTest, TailoringRulesAndDeterminism)
{
    Oid tailored = create_icu("b_first", "und", "&b < a");
    Oid ignoring = create_icu("nondeterministic", "und-u-ks-level2", nullptr, nullptr, false);
    Oid broken = create_icu("broken", "und", "&a < <");

    qz_locale_t locale = lookup(tailored);
    EXPECT_LT(qz_strcoll("b", "a", locale), 0);
    EXPECT_LT(qz_strcoll("a", "c", locale), 0);
    expect_consistent_order(locale, {"a", "b", "c", "ab", "ba"});

    locale = lookup(ignoring);
    EXPECT_FALSE(locale->deterministic);
    EXPECT_EQ(qz_strcoll("abc", "ABC", locale), 0);

    /* Rules that do not parse fail the build, at every lookup: nothing is cached. */
    for (int attempt = 0; attempt < 2; attempt++) {
        ErrorData *error = capture_error([&] { (void) lookup(broken); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message,
                     "could not open collator for locale \"und\" with rules \"&a < <\": "
                     "U_INVALID_FORMAT_ERROR");
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    }
    /* The cache still answers for the others. */
    EXPECT_EQ(lookup(tailored)->info.icu.icu_name, std::string("und"));
}

TEST_F(CollationLocaleTest, RecordedVersionsAreChecked)
{
    char *actual = get_collation_actual_version(COLLPROVIDER_ICU, "de");
    Oid current = create_icu("current", "de", nullptr, actual);
    Oid stale = create_icu("stale Name", "de", nullptr, "0.0.0.1");
    Oid none = create_icu("unversioned", "de");
    Oid libc = CollationCreate("libc_versioned", kLocaleSchema, 10, COLLPROVIDER_LIBC, true,
                               QZ_UTF8, "C.UTF-8", "C.UTF-8", nullptr, nullptr, "1.0", false,
                               false);
    Oid unknown = CollationCreate("unknown_provider", kLocaleSchema, 10, 'x', true, -1, nullptr,
                                  nullptr, "de", nullptr, nullptr, false, false);
    CommandCounterIncrement();

    ReportCapture capture(DEBUG5);
    (void) lookup(current);
    (void) lookup(none);
    EXPECT_TRUE(capture.at_least(WARNING).empty());

    /* A mismatch warns, once per process, and the collation is still used. */
    qz_locale_t locale = lookup(stale);
    ASSERT_NE(locale, nullptr);
    ASSERT_EQ(capture.at_least(WARNING),
              std::vector<std::string>({"collation \"stale Name\" has version mismatch"}));
    const CapturedReport &warning = capture.reports().back();
    EXPECT_EQ(warning.detail, "The collation in the database was created using version 0.0.0.1, "
                              "but the operating system provides version " +
                                  std::string(actual) + ".");
    EXPECT_EQ(warning.hint, "Rebuild all objects affected by this collation and run ALTER "
                            "COLLATION public.\"stale Name\" REFRESH VERSION, or build NorvexDB "
                            "with the right library version.");
    capture.clear();
    EXPECT_EQ(lookup(stale), locale);
    EXPECT_EQ(lookup(current)->provider, COLLPROVIDER_ICU);
    EXPECT_EQ(lookup(stale), locale);
    EXPECT_TRUE(capture.at_least(WARNING).empty());

    struct Case
    {
        Oid oid;
        std::string message;
    };
    const Case cases[] = {
        {libc, "collation \"libc_versioned\" has no actual version, but a version was recorded"},
        {unknown, "unsupported collprovider for create_qz_locale: x"},
        {InvalidOid, "cache lookup failed for collation 0"},
        {99999, "cache lookup failed for collation 99999"},
    };
    for (const Case &c : cases) {
        /* Failed builds are not remembered: the second lookup fails the same way. */
        for (int attempt = 0; attempt < 2; attempt++) {
            SCOPED_TRACE(c.message);
            ErrorData *error = capture_error([&] { (void) lookup(c.oid); });
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error->message), c.message);
        }
    }
    EXPECT_EQ(lookup(stale), locale);
}

TEST_F(CollationLocaleTest, BuiltinAndCCollations)
{
    qz_locale_t c_locale = lookup(C_COLLATION_OID);
    EXPECT_TRUE(c_locale->collate_bytewise);
    EXPECT_TRUE(c_locale->ctype_ascii);
    EXPECT_EQ(c_locale->collate_ops, nullptr);

    struct Case
    {
        const char *name;
        const char *locale;
        int encoding;
        bool ctype_ascii;
        bool full_casemap;
        std::string error; /* empty: none */
    };
    const Case cases[] = {
        {"b_c", "C", -1, true, false, ""},
        {"b_utf8", "C.UTF8", QZ_UTF8, false, false, ""},
        {"b_fast", "QZ_UNICODE_FAST", QZ_UTF8, false, true, ""},
        {"b_lower", "c", -1, false, false, "invalid locale name \"c\" for builtin provider"},
        {"b_posix", "POSIX", -1, false, false,
         "invalid locale name \"POSIX\" for builtin provider"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        Oid oid = CollationCreate(c.name, kLocaleSchema, 10, COLLPROVIDER_BUILTIN, true,
                                  c.encoding, nullptr, nullptr, c.locale, nullptr, nullptr, false,
                                  false);
        CommandCounterIncrement();
        qz_locale_t locale = nullptr;
        ErrorData *error = capture_error([&] { locale = lookup(oid); });
        if (!c.error.empty()) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error->message), c.error);
            EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
            continue;
        }
        ASSERT_EQ(error, nullptr) << error->message;
        EXPECT_EQ(locale->provider, COLLPROVIDER_BUILTIN);
        EXPECT_TRUE(locale->collate_bytewise);
        EXPECT_EQ(locale->collate_ops, nullptr);
        EXPECT_EQ(locale->ctype_ascii, c.ctype_ascii);
        EXPECT_EQ(locale->info.builtin.builtin_full_casemap, c.full_casemap);
        /* The name as stored, not its canonical form. */
        EXPECT_STREQ(locale->info.builtin.builtin_name, c.locale);
    }

    /* The encoding a name needs. */
    EXPECT_STREQ(builtin_validate_locale(QZ_UTF8, "C.UTF8"), "C.UTF-8");
    EXPECT_STREQ(builtin_validate_locale(QZ_LATIN1, "C"), "C");
    ErrorData *error = capture_error([] { (void) builtin_validate_locale(QZ_LATIN1, "C.UTF-8"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "encoding \"LATIN1\" does not match locale \"C.UTF-8\"");
}

TEST_F(CollationLocaleTest, DefaultCollationFromTheDatabaseRow)
{
    const ColumnKind xid = {"xid", 28, 4, true, 'i', 'p'};
    Relation databases = catalog(
        DatabaseRelationId, "qz_database",
        {KIND_OID, KIND_NAME, KIND_OID, KIND_INT4, KIND_CHAR, KIND_BOOL,
         KIND_BOOL, KIND_BOOL, KIND_INT4, xid, xid, KIND_OID, KIND_TEXT, KIND_TEXT,
         KIND_TEXT, KIND_TEXT, KIND_TEXT});
    auto add_database = [&](Oid oid, char provider, const char *locale, const char *rules) {
        NameData name;
        namestrcpy(&name, ("db" + std::to_string(oid)).c_str());
        std::vector<Datum> values = {
            ObjectIdGetDatum(oid),  PointerGetDatum(&name), ObjectIdGetDatum(10),
            Int32GetDatum(QZ_UTF8), CharGetDatum(provider), BoolGetDatum(false),
            BoolGetDatum(true),     BoolGetDatum(false),    Int32GetDatum(-1),
            UInt32GetDatum(3), UInt32GetDatum(1), ObjectIdGetDatum(1663),
            CStringGetTextDatum("C"), CStringGetTextDatum("C"),
            locale != nullptr ? CStringGetTextDatum(locale) : (Datum) 0,
            rules != nullptr ? CStringGetTextDatum(rules) : (Datum) 0, (Datum) 0};
        std::vector<bool> nulls(values.size(), false);
        nulls[14] = locale == nullptr;
        nulls[15] = rules == nullptr;
        nulls[16] = true;
        insert(databases, values, nulls);
    };
    add_database(kLocaleDatabase, COLLPROVIDER_ICU, "und", "&b < a");
    add_database(kLocaleDatabase + 1, 'x', nullptr, nullptr);
    CommandCounterIncrement();

    MyDatabaseId = kLocaleDatabase + 1;
    ErrorData *error = capture_error([] { init_database_collation(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported collprovider for init_database_collation: x");

    MyDatabaseId = kLocaleDatabase;
    init_database_collation();
    qz_locale_t locale = lookup(DEFAULT_COLLATION_OID);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(locale->provider, COLLPROVIDER_ICU);
    EXPECT_TRUE(locale->is_db_default);
    EXPECT_TRUE(locale->deterministic);
    /* The database's rules apply to its default collation. */
    EXPECT_LT(qz_strcoll("b", "a", locale), 0);
}

} // namespace

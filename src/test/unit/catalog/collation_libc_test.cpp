/*
 * collation_libc_test.cpp
 *    C-library collations stored by CollationCreate and turned into locale objects: "C" and
 *    "POSIX" sort bytewise with no handle, language locales get a handle and the method table
 *    of the database's encoding, differing collate and ctype names are refused, a locale the
 *    system lacks fails at every lookup without spoiling the cache, and the database's
 *    default collation comes from its row. Language locales come from scripts/install-deps;
 *    cases that need one that is missing are skipped, naming it.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <clocale>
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

const std::vector<ColumnKind> kLibcCollationColumns = {
    KIND_OID,  KIND_NAME, KIND_OID,  KIND_OID,  KIND_CHAR, KIND_BOOL,
    KIND_INT4, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT};

constexpr Oid kLibcSchema = 2200;
constexpr Oid kLibcDatabase = 16900;

bool
libc_collation_locale_installed(const char *name)
{
    locale_t handle = newlocale(LC_ALL_MASK, name, (locale_t) 0);
    if (handle == (locale_t) 0)
        return false;
    freelocale(handle);
    return true;
}

#define LIBC_COLLATION_REQUIRE_LOCALE(name)                                                     \
    do {                                                                                        \
        if (!libc_collation_locale_installed(name))                                             \
            GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/install-deps)";  \
    } while (0)

class LibcCollationTest : public HeapCatalogTest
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
        /* Objects outlive tests in one process: each test takes identifiers of its own. */
        static Oid next_oid_range = 50000;
        TransamVariables->nextObjectId = next_oid_range;
        next_oid_range += 1000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation", kLibcCollationColumns);
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(kLibcSchema), PointerGetDatum(&name), ObjectIdGetDatum(10),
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

    Oid create_libc(const char *name, const char *collate, const char *ctype,
                    const char *version = nullptr)
    {
        Oid oid = CollationCreate(name, kLibcSchema, 10, COLLPROVIDER_LIBC, true, -1, collate,
                                  ctype, nullptr, nullptr, version, false, false);
        CommandCounterIncrement();
        return oid;
    }
};

TEST_F(LibcCollationTest, CAndPosixSortBytewiseWithoutAHandle)
{
    struct Case
    {
        const char *name;
        const char *locale;
    };
    for (const Case &c : {Case{"libc_c", "C"}, Case{"libc_posix", "POSIX"}}) {
        SCOPED_TRACE(c.locale);
        qz_locale_t locale = qz_newlocale_from_collation(create_libc(c.name, c.locale, c.locale));
        ASSERT_NE(locale, nullptr);
        EXPECT_EQ(locale->provider, COLLPROVIDER_LIBC);
        EXPECT_TRUE(locale->deterministic);
        EXPECT_TRUE(locale->collate_bytewise);
        EXPECT_TRUE(locale->ctype_ascii);
        EXPECT_FALSE(locale->is_db_default);
        EXPECT_EQ(locale->collate_ops, nullptr);
        EXPECT_EQ(locale->info.libc.libc_handle, nullptr);
    }
}

TEST_F(LibcCollationTest, LanguageLocalesGetTheTableOfTheEncoding)
{
    LIBC_COLLATION_REQUIRE_LOCALE("en_US.UTF-8");
    Oid english = create_libc("english", "en_US.UTF-8", "en_US.UTF-8",
                              get_collation_actual_version_libc("en_US.UTF-8"));

    ReportCapture capture(DEBUG5);
    qz_locale_t locale = qz_newlocale_from_collation(english);
    ASSERT_NE(locale, nullptr);
    EXPECT_TRUE(capture.at_least(WARNING).empty());
    EXPECT_FALSE(locale->collate_bytewise);
    EXPECT_FALSE(locale->ctype_ascii);
    EXPECT_NE(locale->info.libc.libc_handle, nullptr);
    ASSERT_NE(locale->collate_ops, nullptr);
    EXPECT_EQ(locale->collate_ops->strncoll, strncoll_libc_win32_utf8);
    EXPECT_EQ(locale->collate_ops->strnxfrm, strnxfrm_libc);
    /* Keys of the C library are estimates only, and there is no prefix method. */
    EXPECT_FALSE(qz_strxfrm_enabled(locale));
    EXPECT_FALSE(qz_strxfrm_prefix_enabled(locale));
    EXPECT_EQ(qz_newlocale_from_collation(english), locale);

    /* Through the dispatchers: the language's order, not the bytes'. */
    EXPECT_LT(qz_strcoll("a", "B", locale), 0);
    EXPECT_LT(qz_strncoll("é", 2, "fa", 1, locale), 0);
    EXPECT_EQ(qz_strncoll("abcX", 3, "abcY", 3, locale), 0);
    char key[64];
    size_t length = qz_strxfrm(key, "abc", sizeof(key), locale);
    ASSERT_LT(length, sizeof(key));
    EXPECT_EQ(qz_strnxfrm(key, sizeof(key), "abcdef", 3, locale), length);

    /* A database that is not UTF-8 compares bytes under the handle. */
    LIBC_COLLATION_REQUIRE_LOCALE("en_US.ISO-8859-1");
    Oid latin = create_libc("latin", "en_US.ISO-8859-1", "en_US.ISO-8859-1");
    ForkedChild child([&](ForkedChild &) {
        SetDatabaseEncoding(QZ_LATIN1);
        qz_locale_t latin_locale = qz_newlocale_from_collation(latin);
        EXPECT_EQ(latin_locale->collate_ops->strncoll, strncoll_libc);
        EXPECT_LT(qz_strcoll("\xe9", "f", latin_locale), 0);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(LibcCollationTest, FailedBuildsAreReportedAtEveryLookup)
{
    Oid mixed = create_libc("mixed", "C", "POSIX");
    Oid missing = create_libc("missing", "xx_YY.UTF-8", "xx_YY.UTF-8");
    Oid bytes = create_libc("bytes", "C", "C");

    struct Case
    {
        Oid oid;
        std::string sqlstate;
        std::string message;
        std::string detail;
    };
    const Case cases[] = {
        {mixed, "0A000",
         "collations with different collate and ctype values are not supported on this "
         "platform",
         ""},
        {missing, "22023", "could not create locale \"xx_YY.UTF-8\": No such file or directory",
         "The operating system could not find any locale data for the locale name "
         "\"xx_YY.UTF-8\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        /* Nothing is cached for a failed build: the second lookup fails the same way. */
        for (int attempt = 0; attempt < 2; attempt++) {
            ErrorData *error = capture_error([&] { (void) qz_newlocale_from_collation(c.oid); });
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(unpack_sql_state(error->sqlstate), c.sqlstate);
            EXPECT_EQ(std::string(error->message), c.message);
            EXPECT_EQ(error->detail == nullptr ? "" : std::string(error->detail), c.detail);
            /* And the next lookup of another collation works. */
            EXPECT_TRUE(qz_newlocale_from_collation(bytes)->collate_bytewise);
        }
    }

    /* A version recorded for a locale that keeps none cannot be checked. */
    Oid versioned = create_libc("versioned_c", "C.UTF-8", "C.UTF-8", "2.36,2.36");
    ErrorData *error = capture_error([&] { (void) qz_newlocale_from_collation(versioned); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "collation \"versioned_c\" has no actual version, but a version was recorded");

    /* A recorded version that differs from the system's warns once and is still used. */
    LIBC_COLLATION_REQUIRE_LOCALE("en_US.UTF-8");
    Oid stale = create_libc("stale", "en_US.UTF-8", "en_US.UTF-8", "0.1,0.1");
    ReportCapture capture(DEBUG5);
    qz_locale_t locale = qz_newlocale_from_collation(stale);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(capture.at_least(WARNING),
              std::vector<std::string>({"collation \"stale\" has version mismatch"}));
    EXPECT_LT(qz_strcoll("a", "B", locale), 0);
}

TEST_F(LibcCollationTest, DefaultCollationFromTheDatabaseRow)
{
    LIBC_COLLATION_REQUIRE_LOCALE("en_US.UTF-8");
    const ColumnKind xid = {"xid", 28, 4, true, 'i', 'p'};
    Relation databases = catalog(
        DatabaseRelationId, "qz_database",
        {KIND_OID, KIND_NAME, KIND_OID, KIND_INT4, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL,
         KIND_INT4, xid, xid, KIND_OID, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT});
    auto add_database = [&](Oid oid, const char *collate, const char *ctype) {
        NameData name;
        namestrcpy(&name, ("libcdb" + std::to_string(oid)).c_str());
        std::vector<Datum> values = {
            ObjectIdGetDatum(oid),      PointerGetDatum(&name),      ObjectIdGetDatum(10),
            Int32GetDatum(QZ_UTF8),     CharGetDatum(COLLPROVIDER_LIBC), BoolGetDatum(false),
            BoolGetDatum(true),         BoolGetDatum(false),         Int32GetDatum(-1),
            UInt32GetDatum(3),          UInt32GetDatum(1),           ObjectIdGetDatum(1663),
            CStringGetTextDatum(collate), CStringGetTextDatum(ctype), (Datum) 0,
            (Datum) 0,                  (Datum) 0};
        std::vector<bool> nulls(values.size(), false);
        nulls[14] = nulls[15] = nulls[16] = true;
        insert(databases, values, nulls);
    };
    add_database(kLibcDatabase, "en_US.UTF-8", "en_US.UTF-8");
    add_database(kLibcDatabase + 1, "en_US.UTF-8", "C");
    CommandCounterIncrement();

    /* The default object is the process's for good: build it in a child. */
    ForkedChild child([&](ForkedChild &) {
        MyDatabaseId = kLibcDatabase + 1;
        ErrorData *error = capture_error([] { init_database_collation(); });
        EXPECT_NE(error, nullptr);
        EXPECT_EQ(qz_newlocale_from_collation(DEFAULT_COLLATION_OID), nullptr);

        MyDatabaseId = kLibcDatabase;
        init_database_collation();
        qz_locale_t locale = qz_newlocale_from_collation(DEFAULT_COLLATION_OID);
        EXPECT_NE(locale, nullptr);
        if (locale != nullptr) {
            EXPECT_TRUE(locale->is_db_default);
            EXPECT_EQ(locale->provider, COLLPROVIDER_LIBC);
            EXPECT_NE(locale->info.libc.libc_handle, nullptr);
            EXPECT_LT(qz_strcoll("a", "B", locale), 0);
        }
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

} // namespace

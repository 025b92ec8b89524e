/*
 * role_setting_rows_test.cpp
 *    Settings stored per database and role: SET, RESET and RESET ALL on the stored row,
 *    removal of a database's or a role's rows, and their application at session start.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "../utils/misc/guc_test_support.h"
#include "heap_catalog_support.h"
#include "catalog/qz_parameter_acl.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_db_role_setting.h"
#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/stmt_nodes.h"
#include "utils/array.h"
#include "utils/varlena.h"

namespace {

constexpr Oid kSettingsDatabase = 16500;
constexpr Oid kSettingsRole = 16600;
constexpr Oid kOtherRole = 16601;

/* One stored row as (database, role, entries). */
struct StoredSetting
{
    Oid database;
    Oid role;
    std::vector<std::string> entries;

    bool operator==(const StoredSetting &other) const
    {
        return database == other.database && role == other.role && entries == other.entries;
    }
};

std::ostream &
operator<<(std::ostream &out, const StoredSetting &row)
{
    out << "(" << row.database << ", " << row.role << ",";
    for (const std::string &entry : row.entries)
        out << " " << entry;
    return out << ")";
}

class RoleSettingRowsTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        /* Before the transaction starts, whose nesting level the settings follow. */
        fresh_settings();
        HeapCatalogTest::SetUp();
        /* No privilege on any setting has been granted: the check reads an empty catalog. */
        catalog(ParameterAclRelationId, "qz_parameter_acl",
                {KIND_OID, KIND_TEXT, HEAP_CATALOG_ACL});
        catalog(DbRoleSettingRelationId, "qz_db_role_setting",
                {KIND_OID, KIND_OID, HEAP_CATALOG_TEXT_ARRAY});
        /* No role rows: every role but the bootstrap superuser is an ordinary one. */
        catalog(AuthIdRelationId, "qz_authid",
                {KIND_OID, KIND_NAME, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
                 KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_INT4, KIND_TEXT,
                 {"timestamptz", 1184, 8, true, 'd', 'p'}});
        begin_own_transaction();
    }

    void TearDown() override
    {
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        HeapCatalogTest::TearDown();
    }

    /* ALTER ... SET name TO value, or RESET name when value is null. */
    void alter(Oid database, Oid role, const char *name, const char *value)
    {
        VariableSetStmt *stmt = makeNode(VariableSetStmt);
        stmt->name = pstrdup(name);
        if (value != nullptr) {
            stmt->kind = VAR_SET_VALUE;
            stmt->args = list_make1(makeStringConst(pstrdup(value), -1));
        } else {
            stmt->kind = VAR_RESET;
        }
        AlterSetting(database, role, stmt);
        CommandCounterIncrement();
    }

    void reset_all(Oid database, Oid role)
    {
        VariableSetStmt *stmt = makeNode(VariableSetStmt);
        stmt->kind = VAR_RESET_ALL;
        AlterSetting(database, role, stmt);
        CommandCounterIncrement();
    }

    std::vector<StoredSetting> stored()
    {
        std::vector<StoredSetting> result;
        TupleDesc desc = RelationGetDescr(catalogs_[DbRoleSettingRelationId]);
        for (HeapTuple tuple : rows(DbRoleSettingRelationId)) {
            bool isnull;
            StoredSetting row;
            row.database = DatumGetObjectId(heap_getattr(tuple, 1, desc, &isnull));
            row.role = DatumGetObjectId(heap_getattr(tuple, 2, desc, &isnull));
            Datum config = heap_getattr(tuple, 3, desc, &isnull);
            EXPECT_FALSE(isnull) << "a stored row without settings";
            if (!isnull) {
                Datum *elems;
                bool *nulls;
                int count;
                deconstruct_array_builtin(DatumGetArrayTypeP(config), TEXTOID, &elems, &nulls,
                                          &count);
                for (int i = 0; i < count; i++)
                    row.entries.push_back(
                        text_to_cstring((struct varlena *) DatumGetPointer(elems[i])));
            }
            result.push_back(row);
        }
        /* Updated rows move: compare in (database, role) order. */
        std::sort(result.begin(), result.end(),
                  [](const StoredSetting &a, const StoredSetting &b) {
                      return a.database != b.database ? a.database < b.database
                                                      : a.role < b.role;
                  });
        return result;
    }
};

TEST_F(RoleSettingRowsTest, SetTwiceKeepsOneEntryAndResetDeletesTheRow)
{
    alter(0, kSettingsRole, "work_mem", "1MB");
    alter(0, kSettingsRole, "work_mem", "2MB");
    EXPECT_EQ(stored(), std::vector<StoredSetting>({{0, kSettingsRole, {"work_mem=2MB"}}}));

    /* A second setting joins the row; an obsolete name is stored under the current one. */
    alter(0, kSettingsRole, "sort_mem", "3MB");
    alter(0, kSettingsRole, "geqo", "off");
    EXPECT_EQ(stored(), std::vector<StoredSetting>(
                            {{0, kSettingsRole, {"work_mem=3MB", "geqo=off"}}}));

    alter(0, kSettingsRole, "work_mem", nullptr);
    EXPECT_EQ(stored(), std::vector<StoredSetting>({{0, kSettingsRole, {"geqo=off"}}}));
    alter(0, kSettingsRole, "geqo", nullptr);
    EXPECT_EQ(stored(), std::vector<StoredSetting>());

    /* Without a row, RESET does nothing and does not even look at the name. */
    alter(0, kSettingsRole, "no_such_setting", nullptr);
    EXPECT_EQ(stored(), std::vector<StoredSetting>());

    /* A refused value leaves the row as it was, and the next change works. */
    alter(kSettingsDatabase, kSettingsRole, "geqo", "on");
    ErrorData *error =
        capture_error([&] { alter(kSettingsDatabase, kSettingsRole, "geqo", "sometimes"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "parameter \"geqo\" requires a Boolean value");
    alter(kSettingsDatabase, kSettingsRole, "work_mem", "4MB");
    EXPECT_EQ(stored(), std::vector<StoredSetting>(
                            {{kSettingsDatabase, kSettingsRole, {"geqo=on", "work_mem=4MB"}}}));
}

TEST_F(RoleSettingRowsTest, ResetAllKeepsWhatTheUserMayNotReset)
{
    alter(0, kSettingsRole, "work_mem", "1MB");
    alter(0, kSettingsRole, "log_min_messages", "debug1");
    alter(0, kOtherRole, "geqo", "off");

    /* An ordinary role keeps the superuser setting; the row stays with it alone. */
    SetUserIdAndSecContext(kOtherRole, 0);
    reset_all(0, kSettingsRole);
    EXPECT_EQ(stored(), std::vector<StoredSetting>({{0, kSettingsRole, {"log_min_messages=debug1"}},
                                                    {0, kOtherRole, {"geqo=off"}}}));
    reset_all(0, kOtherRole);
    EXPECT_EQ(stored(),
              std::vector<StoredSetting>({{0, kSettingsRole, {"log_min_messages=debug1"}}}));

    /* A superuser resets everything, which deletes the row; no row: nothing happens. */
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    reset_all(0, kSettingsRole);
    reset_all(0, kSettingsRole);
    EXPECT_EQ(stored(), std::vector<StoredSetting>());
}

TEST_F(RoleSettingRowsTest, DroppingADatabaseOrARoleRemovesAllItsRows)
{
    alter(kSettingsDatabase, kSettingsRole, "work_mem", "1MB");
    alter(kSettingsDatabase, kOtherRole, "work_mem", "2MB");
    alter(kSettingsDatabase, 0, "geqo", "off");
    alter(kSettingsDatabase + 1, kSettingsRole, "geqo", "on");
    alter(0, kSettingsRole, "work_mem", "3MB");
    alter(0, 0, "work_mem", "4MB");

    DropSetting(kSettingsDatabase, 0);
    CommandCounterIncrement();
    EXPECT_EQ(stored(), std::vector<StoredSetting>({{0, 0, {"work_mem=4MB"}},
                                                    {0, kSettingsRole, {"work_mem=3MB"}},
                                                    {kSettingsDatabase + 1, kSettingsRole,
                                                     {"geqo=on"}}}));
    DropSetting(0, kSettingsRole);
    CommandCounterIncrement();
    EXPECT_EQ(stored(), std::vector<StoredSetting>({{0, 0, {"work_mem=4MB"}}}));
}

TEST_F(RoleSettingRowsTest, SessionStartAppliesTheMostSpecificRow)
{
    alter(kSettingsDatabase, kSettingsRole, "work_mem", "1MB");
    alter(0, kSettingsRole, "work_mem", "2MB");
    alter(0, kSettingsRole, "geqo", "off");
    alter(kSettingsDatabase, 0, "geqo", "on");
    alter(kSettingsDatabase, 0, "enable_seqscan", "off");
    alter(0, 0, "enable_seqscan", "on");
    alter(0, 0, "statement_timeout", "5s");
    /* Rows of another role and another database are not applied. */
    alter(kSettingsDatabase, kOtherRole, "enable_hashjoin", "off");
    alter(kSettingsDatabase + 1, kSettingsRole, "enable_mergejoin", "off");
    apply_role_database_settings(kSettingsDatabase, kSettingsRole);

    struct Expected
    {
        const char *name;
        const char *value;
        GucSource source;
    };
    const Expected expected[] = {
        {"work_mem", "1024", QZC_S_DATABASE_USER},
        {"geqo", "off", QZC_S_USER},
        {"enable_seqscan", "off", QZC_S_DATABASE},
        {"statement_timeout", "5000", QZC_S_GLOBAL},
        {"enable_hashjoin", "on", QZC_S_DEFAULT},
        {"enable_mergejoin", "on", QZC_S_DEFAULT},
    };
    for (const Expected &e : expected) {
        EXPECT_EQ(current_text(e.name), e.value) << e.name;
        EXPECT_EQ(find_option(e.name, false, false, ERROR)->source, e.source) << e.name;
    }
}

} // namespace

/*
 * aclchk_test.cpp
 *    Privilege masks and checks against memory catalogs holding roles, relations, columns,
 *    schemas, types and a database with and without access-control lists; ownership; the
 *    privilege keywords; and the texts and codes of the standard failure reports.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "../../support/error_capture.h"
#include "../../utils/cache/catalog_test_support.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_range.h"
#include "catalog/qz_type.h"
#include "utils/acl.h"
#include "utils/memutils.h"

namespace {

/* qz_attribute: the fixed columns, attstattarget, then attacl. */
const CatalogLayout ACLCHK_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID, KIND_INT2, KIND_ACLITEM_ARRAY}};

constexpr Oid kAclOwner = 16501;
constexpr Oid kAclOther = 16502;
constexpr Oid kAclSuperuser = 16503;

constexpr Oid kAclTable = 16600;
constexpr Oid kAclSequence = 16601;
constexpr Oid kAclSchema = 16610;
constexpr Oid kAclDatabase = 16620;
constexpr Oid kAclBaseType = 16630;
constexpr Oid kAclArrayType = 16631;
constexpr Oid kAclRangeType = 16632;
constexpr Oid kAclMultirangeType = 16633;

constexpr AclMode kAclWrite = ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE;

struct AclEntry
{
    Oid grantee;
    Oid grantor;
    AclMode privileges;
};

class AclchkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "aclchk test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
        catalogs().catalog(ACLCHK_ATTRIBUTE_LAYOUT);
        catalogs().catalog(RANGE_LAYOUT);
        add_role(kAclOwner, "acl_owner", false);
        add_role(kAclOther, "acl_other", false);
        add_role(kAclSuperuser, "acl_superuser", true);
        add_role(ROLE_QZ_READ_ALL_DATA, "acl_read_all", false);
        add_role(ROLE_QZ_WRITE_ALL_DATA, "acl_write_all", false);
    }

    void TearDown() override
    {
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    static Datum make_acl(std::initializer_list<AclEntry> entries)
    {
        Acl *acl = allocacl((int) entries.size());
        AclItem *item = ACL_DAT(acl);
        for (const AclEntry &entry : entries)
            *item++ = {entry.grantee, entry.grantor, entry.privileges};
        return PointerGetDatum(acl);
    }

    void add_role(Oid oid, const char *name, bool is_superuser)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        row.rolsuper = is_superuser;
        row.rolinherit = true;
        row.rolcreaterole = oid == kAclOwner;
        row.rolconnlimit = -1;
        catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row));
    }

    /* A relation; acl 0 leaves its list null. */
    void add_relation(Oid oid, const char *name, char relkind, Oid owner, Datum acl,
                      int16 column_count = 0)
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = 2200;
        row.relowner = owner;
        row.relkind = relkind;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relnatts = column_count;
        add_with_acl(CLASS_LAYOUT, &row, sizeof(row), 31, 32, acl);
    }

    void add_column(Oid relation, int16 attnum, bool is_dropped, Datum acl)
    {
        FormData_qz_attribute row = {};
        row.attrelid = relation;
        snprintf(NameStr(row.attname), NAMEDATALEN, "column%d", attnum);
        row.atttypid = 23;
        row.attlen = 4;
        row.attnum = attnum;
        row.atttypmod = -1;
        row.attbyval = true;
        row.attalign = 'i';
        row.attstorage = 'p';
        row.attisdropped = is_dropped;
        add_with_acl(ACLCHK_ATTRIBUTE_LAYOUT, &row, sizeof(row), 20, Anum_qz_attribute_attacl,
                     acl);
    }

    void add_schema(Oid oid, Oid owner, Datum acl)
    {
        FormData_qz_namespace row = {};
        row.oid = oid;
        namestrcpy(&row.nspname, "acl_schema");
        row.nspowner = owner;
        add_with_acl(NAMESPACE_LAYOUT, &row, sizeof(row), 3, 4, acl);
    }

    void add_database(Oid oid, Oid owner, Datum acl)
    {
        FormData_qz_database row = {};
        row.oid = oid;
        namestrcpy(&row.datname, "acl_database");
        row.datdba = owner;
        row.datallowconn = true;
        row.datconnlimit = -1;
        add_with_acl(DATABASE_LAYOUT, &row, sizeof(row), 12, 18, acl);
    }

    void add_type(Oid oid, const char *name, char typtype, Oid element, Oid subscript, Datum acl)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = 2200;
        row.typowner = kAclOwner;
        row.typlen = -1;
        row.typtype = typtype;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typelem = element;
        row.typsubscript = subscript;
        row.typalign = 'i';
        row.typstorage = 'x';
        row.typtypmod = -1;
        add_with_acl(TYPE_LAYOUT, &row, sizeof(row), 29, 32, acl);
    }

    void add_with_acl(const CatalogLayout &layout, const void *row, Size size, int struct_columns,
                      int acl_column, Datum acl)
    {
        std::map<int, Datum> datums;
        if (acl != (Datum) 0)
            datums[acl_column] = acl;
        catalogs().add_partial_row(layout, row, size, struct_columns, {}, datums);
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

TEST_F(AclchkTest, PrivilegeKeywordsAndNames)
{
    EXPECT_EQ(string_to_privilege("temporary"), ACL_CREATE_TEMP);
    EXPECT_EQ(string_to_privilege("temp"), ACL_CREATE_TEMP);
    EXPECT_EQ(string_to_privilege("alter system"), ACL_ALTER_SYSTEM);
    EXPECT_EQ(string_to_privilege("maintain"), ACL_MAINTAIN);

    /* Keywords are compared exactly: callers pass them in lower case. */
    for (const char *keyword : {"Temp", "SELECT", "select ", ""}) {
        ErrorData *error = capture_error([&] { string_to_privilege(keyword); });
        ASSERT_NE(error, nullptr) << keyword;
        EXPECT_EQ(error->sqlstate, ERRCODE_SYNTAX_ERROR);
        EXPECT_EQ(std::string(error->message),
                  std::string("unrecognized privilege type \"") + keyword + "\"");
    }

    EXPECT_STREQ(privilege_to_string(ACL_CREATE_TEMP), "TEMP");
    EXPECT_STREQ(privilege_to_string(ACL_ALTER_SYSTEM), "ALTER SYSTEM");
    ErrorData *error = capture_error([] { privilege_to_string(ACL_SELECT | ACL_INSERT); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized privilege: 3");
}

TEST_F(AclchkTest, SystemCatalogsRefuseChangesToAllButSuperusers)
{
    add_relation(RelationRelationId, "qz_class", RELKIND_RELATION, BOOTSTRAP_SUPERUSERID,
                 make_acl({{kAclOther, BOOTSTRAP_SUPERUSERID, kAclWrite | ACL_SELECT},
                           {ROLE_QZ_WRITE_ALL_DATA, BOOTSTRAP_SUPERUSERID, ACL_NO_RIGHTS}}));

    EXPECT_EQ(qz_class_aclmask(RelationRelationId, kAclSuperuser, ACL_INSERT, ACLMASK_ALL),
              ACL_INSERT);
    /* The grant does not let an ordinary role change the catalog; SELECT follows the list. */
    EXPECT_EQ(qz_class_aclmask(RelationRelationId, kAclOther, kAclWrite | ACL_SELECT,
                               ACLMASK_ALL),
              ACL_SELECT);
    EXPECT_EQ(qz_class_aclcheck(RelationRelationId, kAclOther, ACL_INSERT), ACLCHECK_NO_PRIV);
    /* The write-all role does not write system catalogs either. */
    EXPECT_EQ(qz_class_aclmask(RelationRelationId, ROLE_QZ_WRITE_ALL_DATA, ACL_INSERT,
                               ACLMASK_ALL),
              ACL_NO_RIGHTS);
}

TEST_F(AclchkTest, RelationMasksFollowListsDefaultsAndPredefinedRoles)
{
    add_relation(kAclTable, "acl_table", RELKIND_RELATION, kAclOwner,
                 make_acl({{kAclOwner, kAclOwner, ACL_ALL_RIGHTS_RELATION},
                           {ACL_ID_PUBLIC, kAclOwner, ACL_REFERENCES},
                           {kAclOther, kAclOwner, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)}}));
    add_relation(kAclSequence, "acl_sequence", RELKIND_SEQUENCE, kAclOwner, (Datum) 0);

    struct
    {
        Oid relation;
        Oid role;
        AclMode mask;
        AclMaskHow how;
        AclMode expected;
    } cases[] = {
        {kAclTable, kAclOther, ACL_SELECT | ACL_UPDATE | ACL_REFERENCES, ACLMASK_ALL,
         ACL_SELECT | ACL_REFERENCES},
        {kAclTable, kAclOther, ACL_GRANT_OPTION_FOR(ACL_SELECT), ACLMASK_ALL,
         ACL_GRANT_OPTION_FOR(ACL_SELECT)},
        /* The owner holds every grant option without any item saying so. */
        {kAclTable, kAclOwner, ACL_GRANT_OPTION_FOR(ACL_UPDATE), ACLMASK_ALL,
         ACL_GRANT_OPTION_FOR(ACL_UPDATE)},
        /* The read-all role reads, the write-all role writes: only what was asked. */
        {kAclTable, ROLE_QZ_READ_ALL_DATA, ACL_SELECT | ACL_INSERT, ACLMASK_ALL, ACL_SELECT},
        {kAclTable, ROLE_QZ_WRITE_ALL_DATA, ACL_SELECT | ACL_INSERT | ACL_DELETE, ACLMASK_ALL,
         ACL_INSERT | ACL_DELETE},
        {kAclTable, ROLE_QZ_WRITE_ALL_DATA, ACL_TRUNCATE, ACLMASK_ALL, ACL_NO_RIGHTS},
        /* A null list is the default: everything to the owner, nothing to others. */
        {kAclSequence, kAclOwner, ACL_USAGE | ACL_SELECT | ACL_INSERT, ACLMASK_ALL,
         ACL_USAGE | ACL_SELECT},
        {kAclSequence, kAclOther, ACL_USAGE, ACLMASK_ALL, ACL_NO_RIGHTS},
        {kAclSequence, kAclSuperuser, ACL_USAGE | ACL_INSERT, ACLMASK_ALL,
         ACL_USAGE | ACL_INSERT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qz_class_aclmask(c.relation, c.role, c.mask, c.how), c.expected)
            << "relation " << c.relation << " role " << c.role << " mask " << c.mask;

    EXPECT_EQ(qz_class_aclcheck(kAclTable, kAclOther, ACL_UPDATE | ACL_SELECT), ACLCHECK_OK);
    EXPECT_EQ(qz_class_aclcheck(kAclTable, kAclOther, ACL_UPDATE), ACLCHECK_NO_PRIV);
}

TEST_F(AclchkTest, MissingObjectsSetTheFlagOrRaiseTheirErrors)
{
    bool is_missing = false;
    EXPECT_EQ(qz_class_aclcheck_ext(99999, kAclOther, ACL_SELECT, &is_missing), ACLCHECK_NO_PRIV);
    EXPECT_TRUE(is_missing);

    struct
    {
        const char *what;
        std::function<void()> call;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"relation", [] { qz_class_aclcheck(99999, kAclOther, ACL_SELECT); },
         ERRCODE_UNDEFINED_TABLE, "relation with OID 99999 does not exist"},
        {"column", [] { qz_attribute_aclcheck(kAclTable, 7, kAclOther, ACL_SELECT); },
         ERRCODE_UNDEFINED_COLUMN, "attribute 7 of relation with OID 16600 does not exist"},
        {"schema", [] { object_aclcheck(NamespaceRelationId, 99999, kAclOther, ACL_USAGE); },
         ERRCODE_INVALID_SCHEMA_NAME, "schema with OID 99999 does not exist"},
        {"type", [] { object_aclcheck(TypeRelationId, 99999, kAclOther, ACL_USAGE); },
         ERRCODE_UNDEFINED_OBJECT, "type with OID 99999 does not exist"},
        {"database", [] { object_aclcheck(DatabaseRelationId, 99999, kAclOther, ACL_CONNECT); },
         ERRCODE_INTERNAL_ERROR, "cache lookup failed for database 99999"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }

    /* A failed lookup leaves nothing behind: the next check works. */
    add_relation(kAclTable, "acl_table", RELKIND_RELATION, kAclOwner, (Datum) 0);
    EXPECT_EQ(qz_class_aclcheck(kAclTable, kAclOwner, ACL_SELECT), ACLCHECK_OK);
}

TEST_F(AclchkTest, ColumnListsGrantOnlyWhatTheySay)
{
    add_relation(kAclTable, "acl_table", RELKIND_RELATION, kAclOwner, (Datum) 0, 4);
    add_column(kAclTable, 1, false, (Datum) 0);
    add_column(kAclTable, 2, false, make_acl({{kAclOther, kAclOwner, ACL_SELECT}}));
    add_column(kAclTable, 3, true, make_acl({{kAclOther, kAclOwner, ACL_UPDATE}}));
    add_column(kAclTable, 4, false, make_acl({{ACL_ID_PUBLIC, kAclOwner, ACL_REFERENCES}}));

    /* A null column list gives nothing, even to a superuser or the owner. */
    EXPECT_EQ(qz_attribute_aclcheck(kAclTable, 1, kAclSuperuser, ACL_SELECT), ACLCHECK_NO_PRIV);
    EXPECT_EQ(qz_attribute_aclcheck(kAclTable, 1, kAclOwner, ACL_SELECT), ACLCHECK_NO_PRIV);
    EXPECT_EQ(qz_attribute_aclcheck(kAclTable, 2, kAclOther, ACL_SELECT), ACLCHECK_OK);
    EXPECT_EQ(qz_attribute_aclcheck(kAclTable, 2, kAclOther, ACL_UPDATE), ACLCHECK_NO_PRIV);

    /* A dropped column is a missing one. */
    bool is_missing = false;
    EXPECT_EQ(qz_attribute_aclcheck_ext(kAclTable, 3, kAclOther, ACL_UPDATE, &is_missing),
              ACLCHECK_NO_PRIV);
    EXPECT_TRUE(is_missing);

    /* Over all live columns: any passes on column 2 or 4, all fails on column 1. */
    EXPECT_EQ(qz_attribute_aclcheck_all(kAclTable, kAclOther, ACL_SELECT, ACLMASK_ANY),
              ACLCHECK_OK);
    EXPECT_EQ(qz_attribute_aclcheck_all(kAclTable, kAclOther, ACL_SELECT | ACL_REFERENCES,
                                        ACLMASK_ALL),
              ACLCHECK_NO_PRIV);
    EXPECT_EQ(qz_attribute_aclcheck_all(kAclTable, kAclOther, ACL_UPDATE, ACLMASK_ANY),
              ACLCHECK_NO_PRIV);

    /* The GRANT dispatcher adds the relation's privileges to the column's. */
    EXPECT_EQ(qz_aclmask(OBJTYPE_COLUMN, kAclTable, 2, kAclOwner, ACL_SELECT | ACL_INSERT,
                         ACLMASK_ALL),
              ACL_SELECT | ACL_INSERT);
}

TEST_F(AclchkTest, ColumnCheckOverAllColumnsOfARelationWithoutLiveOnes)
{
    add_relation(kAclTable, "acl_table", RELKIND_RELATION, kAclOwner, (Datum) 0, 2);
    add_column(kAclTable, 1, true, make_acl({{kAclOther, kAclOwner, ACL_SELECT}}));
    add_column(kAclTable, 2, true, make_acl({{kAclOther, kAclOwner, ACL_SELECT}}));
    for (AclMaskHow how : {ACLMASK_ANY, ACLMASK_ALL})
        EXPECT_EQ(qz_attribute_aclcheck_all(kAclTable, kAclOther, ACL_SELECT, how),
                  ACLCHECK_NO_PRIV);
}

TEST_F(AclchkTest, SchemaUsageForPredefinedRoles)
{
    add_schema(kAclSchema, kAclOwner, (Datum) 0);
    EXPECT_EQ(qz_namespace_aclmask_ext(kAclSchema, kAclOwner, ACL_USAGE | ACL_CREATE,
                                       ACLMASK_ALL, nullptr),
              ACL_USAGE | ACL_CREATE);
    EXPECT_EQ(object_aclcheck(NamespaceRelationId, kAclSchema, kAclOther, ACL_USAGE),
              ACLCHECK_NO_PRIV);
    for (Oid role : {ROLE_QZ_READ_ALL_DATA, ROLE_QZ_WRITE_ALL_DATA}) {
        EXPECT_EQ(qz_namespace_aclmask_ext(kAclSchema, role, ACL_USAGE | ACL_CREATE, ACLMASK_ALL,
                                           nullptr),
                  ACL_USAGE)
            << role;
    }
}

TEST_F(AclchkTest, GenericObjectsUseTheirCatalogsColumns)
{
    /* The database default gives PUBLIC TEMP and CONNECT; this list takes CONNECT away. */
    add_database(kAclDatabase, kAclOwner, make_acl({{ACL_ID_PUBLIC, kAclOwner, ACL_CREATE_TEMP}}));
    EXPECT_EQ(object_aclcheck(DatabaseRelationId, kAclDatabase, kAclOther, ACL_CONNECT),
              ACLCHECK_NO_PRIV);
    EXPECT_EQ(object_aclcheck(DatabaseRelationId, kAclDatabase, kAclOther, ACL_CREATE_TEMP),
              ACLCHECK_OK);
    EXPECT_EQ(object_aclcheck(DatabaseRelationId, kAclDatabase, kAclSuperuser, ACL_CONNECT),
              ACLCHECK_OK);
    bool is_missing = false;
    EXPECT_EQ(object_aclcheck_ext(DatabaseRelationId, 99999, kAclOther, ACL_CONNECT, &is_missing),
              ACLCHECK_NO_PRIV);
    EXPECT_TRUE(is_missing);
}

TEST_F(AclchkTest, SettingPrivilegesByName)
{
    struct
    {
        Oid oid;
    } entry = {16640};
    /* Not announced: the name cache cannot hash its text key yet, and is not read. */
    catalogs().add_partial_row(PARAMETER_ACL_LAYOUT, &entry, sizeof(entry), 1,
                               {{2, "work_mem"}},
                               {{3, make_acl({{kAclOther, BOOTSTRAP_SUPERUSERID, ACL_SET}})}},
                               false);

    EXPECT_EQ(qz_parameter_aclcheck("work_mem", kAclOther, ACL_SET), ACLCHECK_OK);
    EXPECT_EQ(qz_parameter_aclcheck("work_mem", kAclOther, ACL_ALTER_SYSTEM), ACLCHECK_NO_PRIV);
    EXPECT_EQ(qz_parameter_aclcheck("work_mem", kAclOwner, ACL_SET), ACLCHECK_NO_PRIV);
    /* A setting without a row: nobody but a superuser holds anything. */
    EXPECT_EQ(qz_parameter_aclcheck("maintenance_work_mem", kAclOther, ACL_SET), ACLCHECK_NO_PRIV);
    EXPECT_EQ(qz_parameter_aclcheck("maintenance_work_mem", kAclSuperuser, ACL_ALTER_SYSTEM),
              ACLCHECK_OK);
    EXPECT_EQ(qz_parameter_aclcheck("work_mem", kAclSuperuser, ACL_NO_RIGHTS), ACLCHECK_NO_PRIV);
}

TEST_F(AclchkTest, ArrayAndMultirangeTypesFollowTheirElementAndRange)
{
    add_type(kAclBaseType, "acl_base", TYPTYPE_BASE, InvalidOid, InvalidOid,
             make_acl({{kAclOwner, kAclOwner, ACL_USAGE}}));
    add_type(kAclArrayType, "_acl_base", TYPTYPE_BASE, kAclBaseType, 6179, (Datum) 0);
    add_type(kAclRangeType, "acl_range", TYPTYPE_RANGE, InvalidOid, InvalidOid,
             make_acl({{kAclOther, kAclOwner, ACL_USAGE}}));
    add_type(kAclMultirangeType, "acl_multirange", TYPTYPE_MULTIRANGE, InvalidOid, InvalidOid,
             (Datum) 0);
    FormData_qz_range range = {};
    range.rngtypid = kAclRangeType;
    range.rngsubtype = 23;
    range.rngmultitypid = kAclMultirangeType;
    catalogs().add_row(RANGE_LAYOUT, &range, sizeof(range));

    /* The array's own null list would give PUBLIC USAGE; its element's list does not. */
    EXPECT_EQ(object_aclcheck(TypeRelationId, kAclArrayType, kAclOther, ACL_USAGE),
              ACLCHECK_NO_PRIV);
    EXPECT_EQ(object_aclcheck(TypeRelationId, kAclArrayType, kAclOwner, ACL_USAGE), ACLCHECK_OK);
    EXPECT_EQ(object_aclcheck(TypeRelationId, kAclMultirangeType, kAclOther, ACL_USAGE),
              ACLCHECK_OK);
    EXPECT_EQ(object_aclcheck(TypeRelationId, kAclMultirangeType, kAclOwner, ACL_USAGE),
              ACLCHECK_NO_PRIV);
}

TEST_F(AclchkTest, OwnershipCountsSuperusersAndTheOwner)
{
    add_relation(kAclTable, "acl_table", RELKIND_RELATION, kAclOwner, (Datum) 0);
    EXPECT_TRUE(object_ownercheck(RelationRelationId, kAclTable, kAclOwner));
    EXPECT_TRUE(object_ownercheck(RelationRelationId, kAclTable, kAclSuperuser));
    EXPECT_FALSE(object_ownercheck(RelationRelationId, kAclTable, kAclOther));

    ErrorData *error =
        capture_error([] { object_ownercheck(RelationRelationId, 99999, kAclOther); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for relation 99999");

    EXPECT_TRUE(has_createrole_privilege(kAclOwner));
    EXPECT_FALSE(has_createrole_privilege(kAclOther));
    EXPECT_TRUE(has_createrole_privilege(kAclSuperuser));
    EXPECT_FALSE(has_bypassrls_privilege(99999));
}

TEST_F(AclchkTest, FailureReportsNameTheKind)
{
    struct
    {
        AclResult result;
        ObjectType kind;
        int sqlstate;
        const char *message;
    } cases[] = {
        {ACLCHECK_NO_PRIV, OBJTYPE_TABLE, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "permission denied for table t"},
        {ACLCHECK_NOT_OWNER, OBJTYPE_TABLE, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "must be owner of table t"},
        {ACLCHECK_NOT_OWNER, OBJTYPE_COLUMN, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "must be owner of relation t"},
        {ACLCHECK_NOT_OWNER, OBJTYPE_TRIGGER, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "must be owner of relation t"},
        {ACLCHECK_NO_PRIV, OBJTYPE_PARAMETER_ACL, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "permission denied for parameter t"},
        {ACLCHECK_NO_PRIV, OBJTYPE_FOREIGN_DATA_WRAPPER, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "permission denied for foreign-data wrapper t"},
        {ACLCHECK_NOT_OWNER, OBJTYPE_TS_CONFIGURATION, ERRCODE_INSUFFICIENT_PRIVILEGE,
         "must be owner of text search configuration t"},
        /* Unsupported combinations are internal errors. */
        {ACLCHECK_NO_PRIV, OBJTYPE_TRIGGER, ERRCODE_INTERNAL_ERROR, "unsupported object type: 44"},
        {ACLCHECK_NOT_OWNER, OBJTYPE_PARAMETER_ACL, ERRCODE_INTERNAL_ERROR,
         "unsupported object type: 27"},
        {ACLCHECK_NO_PRIV, OBJTYPE_ROLE, ERRCODE_INTERNAL_ERROR, "unsupported object type: 33"},
        {(AclResult) 7, OBJTYPE_TABLE, ERRCODE_INTERNAL_ERROR, "unrecognized AclResult: 7"},
        {ACLCHECK_NO_PRIV, (ObjectType) 99, ERRCODE_INSUFFICIENT_PRIVILEGE, "???"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error([&] { aclcheck_error(c.result, c.kind, "t"); });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
    EXPECT_EQ(capture_error([] { aclcheck_error(ACLCHECK_OK, OBJTYPE_TRIGGER, "t"); }), nullptr);

    ErrorData *error =
        capture_error([] { aclcheck_error_col(ACLCHECK_NO_PRIV, OBJTYPE_TABLE, "t", "c"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    EXPECT_STREQ(error->message, "permission denied for column \"c\" of relation \"t\"");
    error = capture_error([] { aclcheck_error_col(ACLCHECK_NOT_OWNER, OBJTYPE_TABLE, "t", "c"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "must be owner of table t");
}

TEST_F(AclchkTest, TypeFailureReportsNameTheElementType)
{
    add_type(kAclBaseType, "acl_base", TYPTYPE_BASE, InvalidOid, InvalidOid, (Datum) 0);
    add_type(kAclArrayType, "_acl_base", TYPTYPE_BASE, kAclBaseType, 6179, (Datum) 0);
    std::string element_name = format_type_be(kAclBaseType);
    ErrorData *error = capture_error([] { aclcheck_error_type(ACLCHECK_NO_PRIV, kAclArrayType); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    EXPECT_EQ(std::string(error->message), "permission denied for type " + element_name);
}

} // namespace

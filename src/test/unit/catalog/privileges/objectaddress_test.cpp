/*
 * objectaddress_test.cpp
 *    The object property table and its lookups, the texts that name kinds of object, the
 *    kinds of relations and addresses, schemas of addresses and catalog rows by OID (through
 *    a cache and through an OID index), against memory catalogs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "../../support/error_capture.h"
#include "../../utils/cache/catalog_test_support.h"
#include "access/htup_details.h"
#include "catalog/objectaddress.h"
#include "catalog/qz_class.h"
#include "catalog/qz_am.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_namespace.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace {

/* qz_trigger has no cache by OID: its rows are found through its OID index. */
const CatalogLayout ADDRESS_TRIGGER_LAYOUT = {2620, "qz_trigger", {KIND_OID, KIND_OID, KIND_OID,
                                                                    KIND_NAME}};

const CatalogLayout ADDRESS_DEFAULT_ACL_LAYOUT = {826, "qz_default_acl",
                                                  {KIND_OID, KIND_OID, KIND_OID, KIND_CHAR}};

struct AddressDefaultAclRow
{
    Oid oid;
    Oid defaclrole;
    Oid defaclnamespace;
    char defaclobjtype;
};

struct AddressTriggerRow
{
    Oid oid;
    Oid tgrelid;
    Oid tgparentid;
    NameData tgname;
};

constexpr Oid kAddressSchema = 16710;
constexpr Oid kAddressTable = 16720;
constexpr Oid kAddressView = 16721;
constexpr Oid kAddressRole = 16730;
constexpr Oid kAddressCreator = 16731;
constexpr Oid kAddressSuperuser = 16732;
constexpr Oid kAddressMethod = 16740;

/* Whether this process holds the lock on the object of the catalog (of this database). */
bool
address_locked(Oid database, Oid class_id, Oid object_id, LOCKMODE mode)
{
    LockTag tag;
    SET_LOCKTAG_OBJECT(tag, database, class_id, object_id, 0);
    return LockHeldByMe(&tag, mode, false);
}

/* A list of String nodes. */
List *
address_names(std::initializer_list<const char *> names)
{
    List *list = NIL;
    for (const char *name : names)
        list = lappend(list, makeString(pstrdup(name)));
    return list;
}

class ObjectAddressTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ =
            AllocSetContextCreate(TopMemoryContext, "object address test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
    }

    void TearDown() override
    {
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_relation(Oid oid, const char *name, char relkind)
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = kAddressSchema;
        row.relowner = BOOTSTRAP_SUPERUSERID;
        row.relkind = relkind;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row));
    }

    void add_role(Oid oid, const char *name, bool is_superuser, bool creates_roles)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        row.rolsuper = is_superuser;
        row.rolcreaterole = creates_roles;
        row.rolconnlimit = -1;
        catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row));
    }

    void add_schema(Oid oid, const char *name, Oid owner)
    {
        FormData_qz_namespace row = {};
        row.oid = oid;
        namestrcpy(&row.nspname, name);
        row.nspowner = owner;
        catalogs().add_row(NAMESPACE_LAYOUT, &row, sizeof(row));
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

TEST(ObjectPropertyTable, AccessorsReadTheCatalogsRow)
{
    struct
    {
        Oid class_id;
        const char *description;
        Oid oid_index;
        int oid_cache;
        int name_cache;
        int16 attnum_name;
        int16 attnum_namespace;
        int16 attnum_owner;
        int16 attnum_acl;
        int objtype;
        bool names_unique;
    } cases[] = {
        {1259, "relation", 2662, CACHE_CLASS_BY_OID, CACHE_CLASS_BY_NAME, 2, 3, 6, 32,
         OBJTYPE_TABLE, true},
        {1255, "function", 2690, CACHE_PROC_BY_OID, -1, 2, 3, 4, 30, OBJTYPE_FUNCTION, false},
        {2620, "trigger", 2702, -1, -1, 4, 0, 0, 0, OBJTYPE_TRIGGER, false},
        {2606, "constraint", 2667, CACHE_CONSTRAINT_BY_OID, -1, 2, 3, 0, 0, -1, false},
        {6100, "subscription", 6114, CACHE_SUBSCRIPTION_BY_OID, CACHE_SUBSCRIPTION_BY_NAME, 4, 0,
         5, 0, OBJTYPE_SUBSCRIPTION, true},
        /* The extension row leaves both caches out although caches on the catalog exist. */
        {3079, "extension", 3080, -1, -1, 2, 0, 3, 0, OBJTYPE_EXTENSION, true},
        {2995, "large object metadata", 2996, -1, -1, 0, 0, 2, 3, OBJTYPE_LARGE_OBJECT, false},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(get_object_class_descr(c.class_id), c.description);
        EXPECT_EQ(get_object_oid_index(c.class_id), c.oid_index) << c.description;
        EXPECT_EQ(get_object_catcache_oid(c.class_id), c.oid_cache) << c.description;
        EXPECT_EQ(get_object_catcache_name(c.class_id), c.name_cache) << c.description;
        EXPECT_EQ(get_object_attnum_oid(c.class_id), 1) << c.description;
        EXPECT_EQ(get_object_attnum_name(c.class_id), c.attnum_name) << c.description;
        EXPECT_EQ(get_object_attnum_namespace(c.class_id), c.attnum_namespace) << c.description;
        EXPECT_EQ(get_object_attnum_owner(c.class_id), c.attnum_owner) << c.description;
        EXPECT_EQ(get_object_attnum_acl(c.class_id), c.attnum_acl) << c.description;
        EXPECT_EQ((int) get_object_objtype(c.class_id), c.objtype) << c.description;
        EXPECT_EQ(get_object_namensp_unique(c.class_id), c.names_unique) << c.description;
        EXPECT_TRUE(is_objectclass_supported(c.class_id));
    }

    /* Catalogs that addresses name but that have no row. */
    for (Oid class_id : {2604u, 2613u, 6106u, 6237u, 6243u}) {
        EXPECT_FALSE(is_objectclass_supported(class_id)) << class_id;
        ErrorData *error = capture_error([&] { get_object_class_descr(class_id); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
        EXPECT_EQ(std::string(error->message),
                  "unrecognized class ID: " + std::to_string(class_id));
    }
    /* A miss does not disturb the remembered row. */
    EXPECT_STREQ(get_object_class_descr(2995), "large object metadata");
}

TEST(ObjectTypeNames, TextsMapToKindsExactly)
{
    struct
    {
        const char *text;
        int type;
    } cases[] = {
        {"table", OBJTYPE_TABLE},
        {"toast table", -1},
        {"composite type column", -1},
        {"foreign table column", OBJTYPE_COLUMN},
        {"server", OBJTYPE_FOREIGN_SERVER},
        {"default acl", OBJTYPE_DEFAULT_ACL},
        {"parameter ACL", OBJTYPE_PARAMETER_ACL},
        {"publication namespace", OBJTYPE_PUBLICATION_SCHEMA},
        {"statistics object", OBJTYPE_STATISTICS},
        {"role membership", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_objtype_from_string(c.text), c.type) << c.text;

    for (const char *text : {"Table", "tables", "", "default ACL"}) {
        ErrorData *error = capture_error([&] { read_objtype_from_string(text); });
        ASSERT_NE(error, nullptr) << text;
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_EQ(std::string(error->message),
                  std::string("unrecognized object type \"") + text + "\"");
    }
}

TEST(ObjectTypeNames, RelationKindsNameTheirObjectType)
{
    struct
    {
        char relkind;
        ObjectType type;
    } cases[] = {
        {'r', OBJTYPE_TABLE}, {'p', OBJTYPE_TABLE},     {'i', OBJTYPE_INDEX},
        {'I', OBJTYPE_INDEX}, {'S', OBJTYPE_SEQUENCE},  {'v', OBJTYPE_VIEW},
        {'m', OBJTYPE_MATERIALIZED_VIEW},               {'f', OBJTYPE_FOREIGN_TABLE},
        {'c', OBJTYPE_TABLE}, {'t', OBJTYPE_TABLE},     {'?', OBJTYPE_TABLE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_relkind_objtype(c.relkind), c.type) << c.relkind;
}

TEST_F(ObjectAddressTest, TypesAndSchemasOfAddresses)
{
    add_relation(kAddressTable, "address_table", RELKIND_RELATION);
    add_relation(kAddressView, "address_view", RELKIND_VIEW);

    EXPECT_EQ(get_object_type(RelationRelationId, kAddressView), OBJTYPE_VIEW);
    EXPECT_EQ(get_object_type(RelationRelationId, kAddressTable), OBJTYPE_TABLE);
    EXPECT_EQ(get_object_type(NamespaceRelationId, kAddressSchema), OBJTYPE_SCHEMA);

    ObjectAddress table = {RelationRelationId, kAddressTable, 0};
    EXPECT_EQ(get_object_namespace(&table), kAddressSchema);
    /* A catalog without a schema column answers without reading a row. */
    ObjectAddress schema = {NamespaceRelationId, 99999, 0};
    EXPECT_EQ(get_object_namespace(&schema), InvalidOid);

    ObjectAddress missing = {RelationRelationId, 99999, 0};
    ErrorData *error = capture_error([&] { get_object_namespace(&missing); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "cache lookup failed for cache " + std::to_string(CACHE_CLASS_BY_OID) +
                  " oid 99999");
}

TEST_F(ObjectAddressTest, CatalogRowsByOidThroughCacheOrIndex)
{
    add_relation(kAddressTable, "address_table", RELKIND_RELATION);
    Relation class_catalog = catalogs().catalog(CLASS_LAYOUT);
    HeapTuple row = get_catalog_object_by_oid(class_catalog, 1, kAddressTable);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(NameStr(((Form_qz_class) GETSTRUCT(row))->relname), "address_table");
    /* Served by the cache: a second lookup scans nothing. */
    int scans = catalogs().scans(CLASS_LAYOUT);
    heap_freetuple(row);
    row = get_catalog_object_by_oid(class_catalog, 1, kAddressTable);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans);
    EXPECT_EQ(get_catalog_object_by_oid(class_catalog, 1, 99999), nullptr);

    Relation triggers = catalogs().catalog(ADDRESS_TRIGGER_LAYOUT);
    catalogs().add_index(ADDRESS_TRIGGER_LAYOUT, 2702, {1});
    for (Oid oid : {16801u, 16802u}) {
        AddressTriggerRow trigger = {oid, kAddressTable, InvalidOid, {}};
        snprintf(NameStr(trigger.tgname), NAMEDATALEN, "trigger_%u", oid);
        catalogs().add_row(ADDRESS_TRIGGER_LAYOUT, &trigger, sizeof(trigger));
    }
    IgnoreSystemIndexes = false;
    MemoryIndex *oid_index = memory_indexes[2702];
    for (bool lock_row : {false, true}) {
        int endscans = oid_index->endscans;
        HeapTuple trigger = get_catalog_object_by_oid_extended(triggers, 1, 16802, lock_row);
        ASSERT_NE(trigger, nullptr);
        EXPECT_STREQ(NameStr(((AddressTriggerRow *) GETSTRUCT(trigger))->tgname),
                     "trigger_16802");
        /* Each lookup is a scan of the OID index, ended before returning; no table scan. */
        EXPECT_EQ(oid_index->endscans, endscans + 1);
        EXPECT_EQ(catalogs().scans(ADDRESS_TRIGGER_LAYOUT), 0);
        LockTag row_lock;
        SET_LOCKTAG_TUPLE(row_lock, triggers->lock_identity.dbId, 2620,
                          ItemPointerGetBlockNumberNoCheck(&trigger->self),
                          ItemPointerGetOffsetNumberNoCheck(&trigger->self));
        EXPECT_EQ(LockHeldByMe(&row_lock, ExclusiveLock, false), lock_row);
        heap_freetuple(trigger);
    }
    EXPECT_EQ(get_catalog_object_by_oid(triggers, 1, 99999), nullptr);
    IgnoreSystemIndexes = true;
}

TEST_F(ObjectAddressTest, NamesResolveToLockedAddresses)
{
    add_role(kAddressRole, "address_role", false, false);
    add_schema(kAddressSchema, "address_schema", kAddressRole);
    /* Names inside the schema are looked up as its owner, who may use it. */
    Oid saved_user;
    int saved_context;
    GetUserIdAndSecContext(&saved_user, &saved_context);
    SetUserIdAndSecContext(kAddressRole, 0);

    ObjectAddress role =
        get_object_address(OBJTYPE_ROLE, (Node *) makeString(pstrdup("address_role")), nullptr,
                           AccessShareLock, false);
    EXPECT_EQ(role.class_id, AuthIdRelationId);
    EXPECT_EQ(role.object_id, kAddressRole);
    EXPECT_EQ(role.object_sub_id, 0);
    /* Roles are shared objects: locked outside any database. */
    EXPECT_TRUE(address_locked(InvalidOid, AuthIdRelationId, kAddressRole, AccessShareLock));

    Relation opened = nullptr;
    ObjectAddress schema =
        get_object_address(OBJTYPE_SCHEMA, (Node *) makeString(pstrdup("address_schema")),
                           &opened, ShareUpdateExclusiveLock, false);
    EXPECT_EQ(schema.class_id, NamespaceRelationId);
    EXPECT_EQ(schema.object_id, kAddressSchema);
    EXPECT_EQ(opened, nullptr);
    EXPECT_TRUE(address_locked(MyDatabaseId, NamespaceRelationId, kAddressSchema,
                               ShareUpdateExclusiveLock));

    /* A miss allowed by missing_ok locks nothing and leaves rel_out alone. */
    ObjectAddress missing =
        get_object_address(OBJTYPE_ROLE, (Node *) makeString(pstrdup("nobody")), nullptr,
                           AccessExclusiveLock, true);
    EXPECT_EQ(missing.class_id, AuthIdRelationId);
    EXPECT_EQ(missing.object_id, InvalidOid);
    EXPECT_FALSE(address_locked(InvalidOid, AuthIdRelationId, InvalidOid, AccessExclusiveLock));
    ObjectAddress no_table = get_object_address(
        OBJTYPE_TABLE, (Node *) address_names({"address_schema", "nothing"}), &opened,
        AccessShareLock, true);
    EXPECT_EQ(no_table.class_id, RelationRelationId);
    EXPECT_EQ(no_table.object_id, InvalidOid);
    EXPECT_EQ(opened, nullptr);
    SetUserIdAndSecContext(saved_user, saved_context);
}

TEST_F(ObjectAddressTest, ResolutionErrors)
{
    struct
    {
        const char *what;
        ObjectType type;
        std::function<Node *()> object;
        bool missing_ok;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"missing role", OBJTYPE_ROLE, [] { return (Node *) makeString(pstrdup("nobody")); },
         false, ERRCODE_UNDEFINED_OBJECT, "role \"nobody\" does not exist"},
        {"missing schema", OBJTYPE_SCHEMA, [] { return (Node *) makeString(pstrdup("none")); },
         false, ERRCODE_INVALID_SCHEMA_NAME, "schema \"none\" does not exist"},
        {"unqualified column", OBJTYPE_COLUMN, [] { return (Node *) address_names({"c"}); },
         true, ERRCODE_SYNTAX_ERROR, "column name must be qualified"},
        /* The relation of a column must exist even with missing_ok. */
        {"column of a missing relation", OBJTYPE_COLUMN,
         [] { return (Node *) address_names({"nothing", "c"}); }, true,
         ERRCODE_UNDEFINED_TABLE, "relation \"nothing\" does not exist"},
        {"unrecognized type", (ObjectType) 99, [] { return (Node *) address_names({"x"}); },
         false, ERRCODE_INTERNAL_ERROR, "unrecognized object type: 99"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error([&] {
            get_object_address(c.type, c.object(), nullptr, AccessShareLock, c.missing_ok);
        });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }
}

TEST_F(ObjectAddressTest, DefaultPrivilegesByLetterRoleAndSchema)
{
    add_role(kAddressRole, "address_role", false, false);
    add_schema(kAddressSchema, "address_schema", kAddressRole);
    AddressDefaultAclRow everywhere = {16750, kAddressRole, InvalidOid, 'r'};
    AddressDefaultAclRow in_schema = {16751, kAddressRole, kAddressSchema, 'f'};
    catalogs().add_row(ADDRESS_DEFAULT_ACL_LAYOUT, &everywhere, sizeof(everywhere));
    catalogs().add_row(ADDRESS_DEFAULT_ACL_LAYOUT, &in_schema, sizeof(in_schema));

    ObjectAddress found = get_object_address(OBJTYPE_DEFAULT_ACL,
                                             (Node *) address_names({"r", "address_role"}),
                                             nullptr, AccessShareLock, false);
    EXPECT_EQ(found.class_id, 826u);
    EXPECT_EQ(found.object_id, 16750u);
    found = get_object_address(OBJTYPE_DEFAULT_ACL,
                               (Node *) address_names({"f", "address_role", "address_schema"}),
                               nullptr, AccessShareLock, false);
    EXPECT_EQ(found.object_id, 16751u);
    ObjectAddress missing = get_object_address(
        OBJTYPE_DEFAULT_ACL, (Node *) address_names({"T", "address_role", "no_schema"}), nullptr,
        AccessShareLock, true);
    EXPECT_EQ(missing.class_id, 826u);
    EXPECT_EQ(missing.object_id, InvalidOid);

    struct
    {
        std::initializer_list<const char *> names;
        bool missing_ok;
        int sqlstate;
        const char *message;
    } cases[] = {
        /* A bad letter is refused even with missing_ok. */
        {{"x", "address_role"}, true, ERRCODE_INVALID_PARAMETER_VALUE,
         "unrecognized default ACL object type \"x\""},
        {{"S", "address_role"}, false, ERRCODE_UNDEFINED_OBJECT,
         "default ACL for user \"address_role\" on sequences does not exist"},
        {{"L", "nobody", "address_schema"}, false, ERRCODE_UNDEFINED_OBJECT,
         "default ACL for user \"nobody\" in schema \"address_schema\" on large objects does "
         "not exist"},
        {{"r", "address_role", "no_schema"}, false, ERRCODE_UNDEFINED_OBJECT,
         "default ACL for user \"address_role\" in schema \"no_schema\" on tables does not "
         "exist"},
    };
    for (const auto &c : cases) {
        List *names = address_names(c.names);
        ErrorData *error = capture_error([&] {
            get_object_address(OBJTYPE_DEFAULT_ACL, (Node *) names, nullptr, AccessShareLock,
                               c.missing_ok);
        });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
    ErrorData *error = capture_error([] {
        get_object_address(OBJTYPE_DEFAULT_ACL, (Node *) address_names({"x", "r"}), nullptr,
                           AccessShareLock, false);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->hint,
                 "Valid object types are \"r\", \"S\", \"f\", \"T\", \"n\", \"L\".");
}

TEST_F(ObjectAddressTest, OwnershipChecksByKind)
{
    add_role(kAddressRole, "address_role", false, false);
    add_role(kAddressCreator, "address_creator", false, true);
    add_role(kAddressSuperuser, "address_superuser", true, false);
    add_schema(kAddressSchema, "address_schema", kAddressRole);
    ObjectAddress schema = {NamespaceRelationId, kAddressSchema, 0};
    Node *schema_name = (Node *) makeString(pstrdup("address_schema"));

    check_object_ownership(kAddressRole, OBJTYPE_SCHEMA, schema, schema_name, nullptr);
    check_object_ownership(kAddressSuperuser, OBJTYPE_SCHEMA, schema, schema_name, nullptr);

    ObjectAddress method = {AccessMethodRelationId, kAddressMethod, 0};
    ObjectAddress superuser_role = {AuthIdRelationId, kAddressSuperuser, 0};
    ObjectAddress plain_role = {AuthIdRelationId, kAddressRole, 0};
    struct
    {
        const char *what;
        Oid roleid;
        ObjectType type;
        ObjectAddress address;
        const char *message;
        const char *detail;
    } cases[] = {
        {"schema of another role", kAddressCreator, OBJTYPE_SCHEMA, schema,
         "must be owner of schema address_schema", nullptr},
        {"access method", kAddressRole, OBJTYPE_ACCESS_METHOD, method, "must be superuser",
         nullptr},
        {"superuser role", kAddressCreator, OBJTYPE_ROLE, superuser_role, "permission denied",
         "The current user must have the SUPERUSER attribute."},
        {"role without CREATEROLE", kAddressRole, OBJTYPE_ROLE, plain_role, "permission denied",
         "The current user must have the CREATEROLE attribute."},
        {"role without ADMIN", kAddressCreator, OBJTYPE_ROLE, plain_role, "permission denied",
         "The current user must have the ADMIN option on role \"address_role\"."},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(
            [&] { check_object_ownership(c.roleid, c.type, c.address, schema_name, nullptr); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail) << c.what;
    }
    check_object_ownership(kAddressSuperuser, OBJTYPE_ROLE, superuser_role, nullptr, nullptr);
}

} // namespace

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
#include "access/relation.h"
#include "catalog/catalog.h"
#include "catalog/objectaddress.h"
#include "catalog/qz_class.h"
#include "catalog/qz_am.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_database.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_transform.h"
#include "commands/proclang.h"
#include "mb/qz_wchar.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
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

/* Catalogs of the kinds found by schema-qualified name: their leading columns. */
const CatalogLayout ADDRESS_COLLATION_LAYOUT = {
    3456, "qz_collation", {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4}};
/* Conversions are also cached by their encodings (columns 5 and 6). */
const CatalogLayout ADDRESS_CONVERSION_LAYOUT = {
    2607, "qz_conversion", {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_INT4, KIND_INT4}};
const CatalogLayout ADDRESS_TS_CONFIG_LAYOUT = {3602, "qz_ts_config",
                                                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_TS_DICT_LAYOUT = {3600, "qz_ts_dict",
                                              {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_TS_PARSER_LAYOUT = {3601, "qz_ts_parser",
                                                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_TS_TEMPLATE_LAYOUT = {3764, "qz_ts_template",
                                                  {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_STATISTIC_EXT_LAYOUT = {
    3381, "qz_statistic_ext", {KIND_OID, KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_PUBLICATION_LAYOUT = {6104, "qz_publication",
                                                  {KIND_OID, KIND_NAME, KIND_OID}};
/* The subscription name cache keys on the database and the name (columns 2 and 4). */
const CatalogLayout ADDRESS_SUBSCRIPTION_LAYOUT = {6100, "qz_subscription",
                                                   {KIND_OID, KIND_OID, KIND_OID, KIND_NAME}};
const CatalogLayout ADDRESS_LO_METADATA_LAYOUT = {2995, "qz_largeobject_metadata",
                                                  {KIND_OID, KIND_OID, KIND_ACLITEM_ARRAY}};
const CatalogLayout ADDRESS_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID, KIND_INT2, KIND_ACLITEM_ARRAY}};
const CatalogLayout ADDRESS_ATTRDEF_LAYOUT = {2604, "qz_attrdef",
                                              {KIND_OID, KIND_OID, KIND_INT2, KIND_TEXT_PLAIN}};

/*
 * Catalogs of the kinds named alone (found through a name cache, or a scan for databases and
 * tablespaces): identifier, name and two more identifiers.
 */
const CatalogLayout ADDRESS_TABLESPACE_LAYOUT = {1213, "qz_tablespace",
                                                 {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_LANGUAGE_LAYOUT = {2612, "qz_language",
                                               {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_EXTENSION_LAYOUT = {3079, "qz_extension",
                                                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_EVENT_TRIGGER_LAYOUT = {3466, "qz_event_trigger",
                                                    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_FDW_LAYOUT = {2328, "qz_foreign_data_wrapper",
                                          {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_SERVER_LAYOUT = {1417, "qz_foreign_server",
                                             {KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_USER_MAPPING_LAYOUT = {1418, "qz_user_mapping",
                                                   {KIND_OID, KIND_OID, KIND_OID}};
/* Objects of a table: identifier, name, table. */
const CatalogLayout ADDRESS_REWRITE_LAYOUT = {2618, "qz_rewrite", {KIND_OID, KIND_NAME, KIND_OID}};
const CatalogLayout ADDRESS_POLICY_LAYOUT = {3256, "qz_policy", {KIND_OID, KIND_NAME, KIND_OID}};

/* Memberships of publications: identifier, publication, relation or schema. */
const CatalogLayout ADDRESS_PUBLICATION_REL_LAYOUT = {6106, "qz_publication_rel",
                                                      {KIND_OID, KIND_OID, KIND_OID}};
const CatalogLayout ADDRESS_PUBLICATION_NAMESPACE_LAYOUT = {6237, "qz_publication_namespace",
                                                            {KIND_OID, KIND_OID, KIND_OID}};

const CatalogLayout ADDRESS_TRANSFORM_LAYOUT = {
    3576, "qz_transform", {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID}};

struct AddressTableObjectRow
{
    Oid oid;
    NameData name;
    Oid relid;
};

struct AddressUserMappingRow
{
    Oid oid;
    Oid umuser;
    Oid umserver;
};

/* A row of the name-keyed layouts above: identifier, name, schema, owner. */
struct AddressNamedRow
{
    Oid oid;
    NameData name;
    Oid schema;
    Oid owner;
};

struct AddressCollationRow
{
    Oid oid;
    NameData collname;
    Oid collnamespace;
    Oid collowner;
    char collprovider;
    bool collisdeterministic;
    int32 collencoding;
};

struct AddressConversionRow
{
    Oid oid;
    NameData conname;
    Oid connamespace;
    Oid conowner;
    int32 conforencoding;
    int32 contoencoding;
};

struct AddressStatisticExtRow
{
    Oid oid;
    Oid stxrelid;
    NameData stxname;
    Oid stxnamespace;
    Oid stxowner;
};

struct AddressPublicationRow
{
    Oid oid;
    NameData pubname;
    Oid pubowner;
};

struct AddressSubscriptionRow
{
    Oid oid;
    Oid subdbid;
    Oid filler;
    NameData subname;
};

struct AddressAttrdefRow
{
    Oid oid;
    Oid adrelid;
    int16 adnum;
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

/*
 * The kinds whose lookups exist, each with an object present, absent under missing_ok and
 * absent without it. Runs as the schema's owner, who may use it.
 */
class ObjectAddressKindsTest : public ObjectAddressTest
{
protected:
    static constexpr Oid kKindsTable = 16820;

    void SetUp() override
    {
        ObjectAddressTest::SetUp();
        add_role(kAddressRole, "address_role", false, false);
        add_schema(kAddressSchema, "address_schema", kAddressRole);
        GetUserIdAndSecContext(&saved_user_, &saved_context_);
        SetUserIdAndSecContext(kAddressRole, 0);

        AddressCollationRow collation = {16801, {}, kAddressSchema, kAddressRole, 'c', true, -1};
        namestrcpy(&collation.collname, "address_coll");
        catalogs().add_row(ADDRESS_COLLATION_LAYOUT, &collation, sizeof(collation));
        const std::pair<const CatalogLayout *, Oid> named[] = {
            {&ADDRESS_TS_CONFIG_LAYOUT, 16804}, {&ADDRESS_TS_DICT_LAYOUT, 16805},
            {&ADDRESS_TS_PARSER_LAYOUT, 16806}, {&ADDRESS_TS_TEMPLATE_LAYOUT, 16807},
        };
        for (const auto &[layout, oid] : named) {
            AddressNamedRow row = {oid, {}, kAddressSchema, kAddressRole};
            namestrcpy(&row.name, "address_obj");
            catalogs().add_row(*layout, &row, sizeof(row));
        }
        AddressConversionRow conversion = {16802, {}, kAddressSchema, kAddressRole, 6, 0};
        namestrcpy(&conversion.conname, "address_obj");
        catalogs().add_row(ADDRESS_CONVERSION_LAYOUT, &conversion, sizeof(conversion));
        AddressStatisticExtRow stats = {16803, kKindsTable, {}, kAddressSchema, kAddressRole};
        namestrcpy(&stats.stxname, "address_obj");
        catalogs().add_row(ADDRESS_STATISTIC_EXT_LAYOUT, &stats, sizeof(stats));
        AddressPublicationRow publication = {16808, {}, kAddressRole};
        namestrcpy(&publication.pubname, "address_pub");
        catalogs().add_row(ADDRESS_PUBLICATION_LAYOUT, &publication, sizeof(publication));
        AddressSubscriptionRow subscription = {16809, MyDatabaseId, 0, {}};
        namestrcpy(&subscription.subname, "address_sub");
        catalogs().add_row(ADDRESS_SUBSCRIPTION_LAYOUT, &subscription, sizeof(subscription));
        /* Not announced: invalidation cannot hash the text key of this catalog's name cache. */
        struct
        {
            Oid oid;
        } setting = {16810};
        catalogs().add_partial_row(PARAMETER_ACL_LAYOUT, &setting, sizeof(setting), 1,
                                   {{2, "work_mem"}}, {}, false);
        Oid large_object[2] = {16811, kAddressRole};
        catalogs().add_partial_row(ADDRESS_LO_METADATA_LAYOUT, large_object, sizeof(large_object),
                                   2);

        /* A table t (a, b) with a check constraint and a default on a. */
        Relation table = make_relation(kKindsTable, "t", RELKIND_RELATION, {KIND_INT4, KIND_INT4});
        table->class_row->relnamespace = kAddressSchema;
        table->class_row->relowner = kAddressRole;
        table->rd_att->constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
        catalogs().add_row(CLASS_LAYOUT, table->class_row, sizeof(FormData_qz_class));
        placeholder_relcache_add(table);
        table_ = table;
        for (int16 attnum : {1, 2}) {
            FormData_qz_attribute column = {};
            column.attrelid = kKindsTable;
            namestrcpy(&column.attname, attnum == 1 ? "a" : "b");
            column.atttypid = 23;
            column.attlen = 4;
            column.attnum = attnum;
            column.atttypmod = -1;
            column.attbyval = true;
            column.attalign = 'i';
            column.attstorage = 'p';
            catalogs().add_partial_row(ADDRESS_ATTRIBUTE_LAYOUT, &column, sizeof(column), 20);
        }
        FormData_qz_constraint check = {};
        check.oid = 16812;
        namestrcpy(&check.conname, "t_check");
        check.connamespace = kAddressSchema;
        check.contype = CONSTRAINT_CHECK;
        check.conrelid = kKindsTable;
        catalogs().add_partial_row(CONSTRAINT_LAYOUT, &check, sizeof(check), 20);
        AddressAttrdefRow attrdef = {16813, kKindsTable, 1};
        catalogs().add_partial_row(ADDRESS_ATTRDEF_LAYOUT, &attrdef, sizeof(attrdef), 3);

        FormData_qz_database database = {};
        database.oid = 16830;
        namestrcpy(&database.datname, "address_db");
        database.datdba = kAddressRole;
        catalogs().add_row(DATABASE_LAYOUT, &database, sizeof(database));
        const std::pair<const CatalogLayout *, Oid> alone[] = {
            {&ADDRESS_TABLESPACE_LAYOUT, 16831}, {&ADDRESS_LANGUAGE_LAYOUT, 16832},
            {&ADDRESS_EXTENSION_LAYOUT, 16833},  {&ADDRESS_EVENT_TRIGGER_LAYOUT, 16834},
            {&ADDRESS_FDW_LAYOUT, 16835},        {&ADDRESS_SERVER_LAYOUT, 16836},
        };
        for (const auto &[layout, oid] : alone) {
            AddressNamedRow row = {oid, {}, kAddressRole, kAddressRole};
            namestrcpy(&row.name, "address_alone");
            catalogs().add_row(*layout, &row, sizeof(row));
        }
        AddressUserMappingRow mapping = {16837, kAddressRole, 16836};
        catalogs().add_row(ADDRESS_USER_MAPPING_LAYOUT, &mapping, sizeof(mapping));

        /* The objects of t, and namesakes on another table that must not be taken for them. */
        for (Oid relid : {kKindsTable, kKindsTable + 1}) {
            Oid base = relid == kKindsTable ? 16840 : 16850;
            AddressTableObjectRow rule = {base, {}, relid};
            namestrcpy(&rule.name, relid == kKindsTable ? "t_rule" : "other_object");
            catalogs().add_row(ADDRESS_REWRITE_LAYOUT, &rule, sizeof(rule));
            AddressTriggerRow trigger = {base + 1, relid, 0, {}};
            namestrcpy(&trigger.tgname, relid == kKindsTable ? "t_trigger" : "other_object");
            catalogs().add_row(ADDRESS_TRIGGER_LAYOUT, &trigger, sizeof(trigger));
            AddressTableObjectRow policy = {base + 2, {}, relid};
            namestrcpy(&policy.name, relid == kKindsTable ? "t_policy" : "other_object");
            catalogs().add_row(ADDRESS_POLICY_LAYOUT, &policy, sizeof(policy));
        }

        /* An operator class and family of btree in the schema; the method names itself. */
        struct
        {
            Oid oid;
            NameData amname;
            Oid amhandler;
            char amtype;
        } btree = {403, {}, 0, 'i'};
        namestrcpy(&btree.amname, "btree");
        catalogs().add_row(AM_LAYOUT, &btree, sizeof(btree));
        FormData_qz_opfamily family = {16860, 403, {}, kAddressSchema, kAddressRole};
        namestrcpy(&family.opfname, "address_ops");
        catalogs().add_row(OPFAMILY_LAYOUT, &family, sizeof(family));
        FormData_qz_opclass opclass = {};
        opclass.oid = 16861;
        opclass.opcmethod = 403;
        namestrcpy(&opclass.opcname, "address_ops");
        opclass.opcnamespace = kAddressSchema;
        opclass.opcowner = kAddressRole;
        opclass.opcfamily = 16860;
        opclass.opcintype = 23;
        catalogs().add_row(OPCLASS_LAYOUT, &opclass, sizeof(opclass));

        /* t and the schema are members of address_pub; other_pub has no members. */
        AddressPublicationRow other_pub = {16872, {}, kAddressRole};
        namestrcpy(&other_pub.pubname, "other_pub");
        catalogs().add_row(ADDRESS_PUBLICATION_LAYOUT, &other_pub, sizeof(other_pub));
        AddressUserMappingRow member_table = {16870, 16808, kKindsTable};
        catalogs().add_row(ADDRESS_PUBLICATION_REL_LAYOUT, &member_table, sizeof(member_table));
        AddressUserMappingRow member_schema = {16871, 16808, kAddressSchema};
        catalogs().add_row(ADDRESS_PUBLICATION_NAMESPACE_LAYOUT, &member_schema,
                           sizeof(member_schema));
    }

    void TearDown() override
    {
        SetUserIdAndSecContext(saved_user_, saved_context_);
        placeholder_relcache_remove(kKindsTable);
        ObjectAddressTest::TearDown();
    }

    Oid saved_user_ = InvalidOid;
    int saved_context_ = 0;
    Relation table_ = nullptr;
};

Node *
address_string(const char *text)
{
    return (Node *) makeString(pstrdup(text));
}

/* A table's membership of a publication: the table's name parts, then the publication. */
Node *
address_publication_member(std::initializer_list<const char *> table, const char *publication)
{
    return (Node *) lappend(lappend(NIL, address_names(table)), makeString(pstrdup(publication)));
}

TEST_F(ObjectAddressKindsTest, KindsResolveThroughTheirLookups)
{
    std::string encoding = GetDatabaseEncodingName();
    struct
    {
        ObjectType type;
        std::function<Node *()> found;   /* names the object */
        std::function<Node *()> missing; /* names nothing */
        Oid class_id;
        Oid object_id;
        int32 sub_id;
        bool hands_back_relation;
        const char *message; /* of the missing name without missing_ok */
        int sqlstate;
    } cases[] = {
        {OBJTYPE_COLLATION, [] { return (Node *) address_names({"address_schema", "address_coll"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3456, 16801, 0, false,
         nullptr, ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_CONVERSION, [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 2607, 16802, 0, false,
         "conversion \"address_schema.none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_STATISTICS, [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3381, 16803, 0, false,
         "statistics object \"address_schema.none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TS_CONFIGURATION,
         [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3602, 16804, 0, false,
         "text search configuration \"address_schema.none\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TS_DICTIONARY,
         [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3600, 16805, 0, false,
         "text search dictionary \"address_schema.none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TS_PARSER, [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3601, 16806, 0, false,
         "text search parser \"address_schema.none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TS_TEMPLATE,
         [] { return (Node *) address_names({"address_schema", "address_obj"}); },
         [] { return (Node *) address_names({"address_schema", "none"}); }, 3764, 16807, 0, false,
         "text search template \"address_schema.none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_PUBLICATION, [] { return address_string("address_pub"); },
         [] { return address_string("none"); }, 6104, 16808, 0, false,
         "publication \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_SUBSCRIPTION, [] { return address_string("address_sub"); },
         [] { return address_string("none"); }, 6100, 16809, 0, false,
         "subscription \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_PARAMETER_ACL, [] { return address_string("work_mem"); },
         [] { return address_string("no_such_setting"); }, 6243, 16810, 0, false,
         "parameter ACL \"no_such_setting\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TABLE_CONSTRAINT,
         [] { return (Node *) address_names({"address_schema", "t", "t_check"}); },
         [] { return (Node *) address_names({"address_schema", "t", "none"}); }, 2606, 16812, 0,
         true, "constraint \"none\" for table \"t\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_RULE, [] { return (Node *) address_names({"address_schema", "t", "t_rule"}); },
         [] { return (Node *) address_names({"address_schema", "t", "other_object"}); }, 2618,
         16840, 0, true, "rule \"other_object\" for relation \"t\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_TRIGGER,
         [] { return (Node *) address_names({"address_schema", "t", "t_trigger"}); },
         [] { return (Node *) address_names({"address_schema", "t", "other_object"}); }, 2620,
         16841, 0, true, "trigger \"other_object\" for table \"t\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_POLICY, [] { return (Node *) address_names({"address_schema", "t", "t_policy"}); },
         [] { return (Node *) address_names({"address_schema", "t", "other_object"}); }, 3256,
         16842, 0, true, "policy \"other_object\" for table \"t\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_DATABASE, [] { return address_string("address_db"); },
         [] { return address_string("none"); }, 1262, 16830, 0, false,
         "database \"none\" does not exist", ERRCODE_INVALID_CATALOG_NAME},
        {OBJTYPE_TABLESPACE, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 1213, 16831, 0, false,
         "tablespace \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_LANGUAGE, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 2612, 16832, 0, false,
         "language \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_EXTENSION, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 3079, 16833, 0, false,
         "extension \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_EVENT_TRIGGER, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 3466, 16834, 0, false,
         "event trigger \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_FOREIGN_DATA_WRAPPER, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 2328, 16835, 0, false,
         "foreign-data wrapper \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_FOREIGN_SERVER, [] { return address_string("address_alone"); },
         [] { return address_string("none"); }, 1417, 16836, 0, false,
         "server \"none\" does not exist", ERRCODE_UNDEFINED_OBJECT},
        /* There is a mapping for the role on the server, none for every role. */
        {OBJTYPE_USER_MAPPING,
         [] { return (Node *) address_names({"address_role", "address_alone"}); },
         [] { return (Node *) address_names({"public", "address_alone"}); }, 1418, 16837, 0,
         false, "user mapping for user \"public\" on server \"address_alone\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_OPERATOR_CLASS,
         [] { return (Node *) address_names({"btree", "address_schema", "address_ops"}); },
         [] { return (Node *) address_names({"btree", "address_schema", "none"}); }, 2616,
         16861, 0, false,
         "operator class \"address_schema.none\" does not exist for access method \"btree\"",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_OPERATOR_FAMILY,
         [] { return (Node *) address_names({"btree", "address_schema", "address_ops"}); },
         [] { return (Node *) address_names({"btree", "address_schema", "none"}); }, 2753,
         16860, 0, false,
         "operator family \"address_schema.none\" does not exist for access method \"btree\"",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_PUBLICATION_RELATION,
         [] { return address_publication_member({"address_schema", "t"}, "address_pub"); },
         [] { return address_publication_member({"address_schema", "t"}, "other_pub"); }, 6106,
         16870, 0, true, "publication relation \"t\" in publication \"other_pub\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        {OBJTYPE_PUBLICATION_SCHEMA,
         [] { return (Node *) address_names({"address_schema", "address_pub"}); },
         [] { return (Node *) address_names({"address_schema", "other_pub"}); }, 6237, 16871, 0,
         false,
         "publication schema \"address_schema\" in publication \"other_pub\" does not exist",
         ERRCODE_UNDEFINED_OBJECT},
        /* Column b exists but has no default. */
        {OBJTYPE_DEFAULT, [] { return (Node *) address_names({"address_schema", "t", "a"}); },
         [] { return (Node *) address_names({"address_schema", "t", "b"}); }, 2604, 16813, 0,
         true, "default value for column \"b\" of relation \"address_schema.t\" does not exist",
         ERRCODE_UNDEFINED_COLUMN},
    };
    std::string collation_message =
        "collation \"address_schema.none\" for encoding \"" + encoding + "\" does not exist";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        /* An ERROR leaves its relation to the transaction's abort: count from here. */
        int references = table_->ref_count;
        Relation opened = nullptr;
        ObjectAddress address =
            get_object_address(c.type, c.found(), &opened, ShareUpdateExclusiveLock, false);
        EXPECT_EQ(address.class_id, c.class_id);
        EXPECT_EQ(address.object_id, c.object_id);
        EXPECT_EQ(address.object_sub_id, c.sub_id);
        EXPECT_EQ(opened != nullptr, c.hands_back_relation);
        if (opened != nullptr) {
            EXPECT_EQ(RelationGetRelid(opened), kKindsTable);
            relation_close(opened, NoLock);
        }
        /* Locked in this database, or outside any for the shared catalogs. */
        Oid database = IsSharedRelation(c.class_id) ? InvalidOid : MyDatabaseId;
        EXPECT_TRUE(
            address_locked(database, c.class_id, c.object_id, ShareUpdateExclusiveLock));

        /* Absent with missing_ok: the catalog and no object, no relation left open. */
        opened = nullptr;
        ObjectAddress missing =
            get_object_address(c.type, c.missing(), &opened, AccessShareLock, true);
        EXPECT_EQ(missing.class_id, c.class_id);
        EXPECT_EQ(missing.object_id, InvalidOid);
        EXPECT_EQ(opened, nullptr);
        /* Every relation opened along the way was closed again. */
        EXPECT_EQ(table_->ref_count, references);

        ErrorData *error = capture_error([&] {
            get_object_address(c.type, c.missing(), nullptr, AccessShareLock, false);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.sqlstate);
        EXPECT_EQ(error->message,
                  c.message != nullptr ? std::string(c.message) : collation_message);
    }
}

TEST_F(ObjectAddressKindsTest, RelationObjectsAndLargeObjects)
{
    struct
    {
        ObjectType type;
        std::initializer_list<const char *> names;
        bool missing_ok;
        int sqlstate;
        const char *message;
    } errors[] = {
        {OBJTYPE_TABLE_CONSTRAINT, {"t_check"}, true, ERRCODE_SYNTAX_ERROR,
         "must specify relation and object name"},
        {OBJTYPE_DEFAULT, {"a"}, true, ERRCODE_SYNTAX_ERROR, "column name must be qualified"},
        /* A default's relation must exist even with missing_ok. */
        {OBJTYPE_DEFAULT, {"address_schema", "nothing", "a"}, true, ERRCODE_UNDEFINED_TABLE,
         "relation \"address_schema.nothing\" does not exist"},
        {OBJTYPE_DEFAULT, {"address_schema", "t", "zz"}, false, ERRCODE_UNDEFINED_COLUMN,
         "default value for column \"zz\" of relation \"address_schema.t\" does not exist"},
        {OBJTYPE_TABLE_CONSTRAINT, {"address_schema", "nothing", "c"}, false,
         ERRCODE_UNDEFINED_TABLE, "relation \"address_schema.nothing\" does not exist"},
    };
    for (const auto &c : errors) {
        List *names = address_names(c.names);
        ErrorData *error = capture_error([&] {
            get_object_address(c.type, (Node *) names, nullptr, AccessShareLock, c.missing_ok);
        });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
    /* A constraint of a missing relation under missing_ok is no constraint. */
    ObjectAddress no_table =
        get_object_address(OBJTYPE_TABLE_CONSTRAINT,
                           (Node *) address_names({"address_schema", "nothing", "c"}), nullptr,
                           AccessShareLock, true);
    EXPECT_EQ(no_table.class_id, ConstraintRelationId);
    EXPECT_EQ(no_table.object_id, InvalidOid);

    /* Large objects by number, in integer or text form. */
    ObjectAddress large = get_object_address(OBJTYPE_LARGE_OBJECT, (Node *) makeInteger(16811),
                                             nullptr, ExclusiveLock, false);
    EXPECT_EQ(large.class_id, 2613u);
    EXPECT_EQ(large.object_id, 16811u);
    EXPECT_TRUE(address_locked(MyDatabaseId, 2613, 16811, ExclusiveLock));
    ErrorData *error = capture_error([] {
        get_object_address(OBJTYPE_LARGE_OBJECT, (Node *) makeFloat(pstrdup("4000000000")),
                           nullptr, AccessShareLock, false);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_STREQ(error->message, "large object 4000000000 does not exist");
    /* With missing_ok an absent large object keeps its number, and is locked. */
    ObjectAddress absent = get_object_address(OBJTYPE_LARGE_OBJECT, (Node *) makeInteger(16899),
                                              nullptr, AccessShareLock, true);
    EXPECT_EQ(absent.object_id, 16899u);
    EXPECT_TRUE(address_locked(MyDatabaseId, 2613, 16899, AccessShareLock));
}

/*
 * Operator classes and families need their access method whatever missing_ok says, and are
 * bound to it; user mappings name a role (or "public") and a server; the objects of a table
 * need the table.
 */
TEST_F(ObjectAddressKindsTest, MethodsMappingsAndTableObjects)
{
    struct
    {
        ObjectType type;
        std::initializer_list<const char *> names;
        bool missing_ok;
        int sqlstate; /* 0: no error, the address has no object */
        const char *message;
    } cases[] = {
        {OBJTYPE_OPERATOR_CLASS, {"no_method", "address_schema", "address_ops"}, true,
         ERRCODE_UNDEFINED_OBJECT, "access method \"no_method\" does not exist"},
        /* The family exists, but for btree. */
        {OBJTYPE_OPERATOR_FAMILY, {"hash", "address_schema", "address_ops"}, false,
         ERRCODE_UNDEFINED_OBJECT,
         "operator family \"address_schema.address_ops\" does not exist for access method "
         "\"hash\""},
        {OBJTYPE_OPERATOR_CLASS, {"btree", "no_schema", "address_ops"}, false,
         ERRCODE_INVALID_SCHEMA_NAME, "schema \"no_schema\" does not exist"},
        {OBJTYPE_OPERATOR_CLASS, {"btree", "no_schema", "address_ops"}, true, 0, nullptr},
        /* Not on the search path. */
        {OBJTYPE_OPERATOR_CLASS, {"btree", "address_ops"}, true, 0, nullptr},
        {OBJTYPE_USER_MAPPING, {"no_role", "address_alone"}, false, ERRCODE_UNDEFINED_OBJECT,
         "user mapping for user \"no_role\" on server \"address_alone\" does not exist"},
        {OBJTYPE_USER_MAPPING, {"no_role", "address_alone"}, true, 0, nullptr},
        {OBJTYPE_USER_MAPPING, {"address_role", "no_server"}, false, ERRCODE_UNDEFINED_OBJECT,
         "server \"no_server\" does not exist"},
        {OBJTYPE_USER_MAPPING, {"address_role", "no_server"}, true, 0, nullptr},
        {OBJTYPE_TRIGGER, {"t_trigger"}, true, ERRCODE_SYNTAX_ERROR,
         "must specify relation and object name"},
        {OBJTYPE_RULE, {"address_schema", "nothing", "t_rule"}, false, ERRCODE_UNDEFINED_TABLE,
         "relation \"address_schema.nothing\" does not exist"},
        {OBJTYPE_POLICY, {"address_schema", "nothing", "t_policy"}, true, 0, nullptr},
    };
    struct
    {
        Oid oid;
        NameData amname;
        Oid amhandler;
        char amtype;
    } hash = {405, {}, 0, 'i'};
    namestrcpy(&hash.amname, "hash");
    catalogs().add_row(AM_LAYOUT, &hash, sizeof(hash));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.message != nullptr ? c.message : *c.names.begin());
        int references = table_->ref_count;
        List *names = address_names(c.names);
        if (c.sqlstate == 0) {
            Relation opened = nullptr;
            ObjectAddress address =
                get_object_address(c.type, (Node *) names, &opened, AccessShareLock, true);
            EXPECT_EQ(address.object_id, InvalidOid);
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(table_->ref_count, references);
            continue;
        }
        ErrorData *error = capture_error([&] {
            get_object_address(c.type, (Node *) names, nullptr, AccessShareLock, c.missing_ok);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.sqlstate);
        EXPECT_STREQ(error->message, c.message);
    }

    /* A membership whose table or publication is missing is no membership. */
    Node *memberships[] = {
        address_publication_member({"address_schema", "t"}, "no_pub"),
        address_publication_member({"address_schema", "nothing"}, "address_pub"),
        (Node *) address_names({"no_schema", "address_pub"}),
        (Node *) address_names({"address_schema", "no_pub"}),
    };
    for (Node *member : memberships) {
        int references = table_->ref_count;
        Relation opened = nullptr;
        ObjectType type = IsA(linitial((List *) member), List) ? OBJTYPE_PUBLICATION_RELATION
                                                               : OBJTYPE_PUBLICATION_SCHEMA;
        ObjectAddress address = get_object_address(type, member, &opened, AccessShareLock, true);
        EXPECT_EQ(address.object_id, InvalidOid);
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(table_->ref_count, references);
    }
    ErrorData *no_pub = capture_error([] {
        get_object_address(OBJTYPE_PUBLICATION_RELATION,
                           address_publication_member({"address_schema", "t"}, "no_pub"), nullptr,
                           AccessShareLock, false);
    });
    ASSERT_NE(no_pub, nullptr);
    EXPECT_STREQ(no_pub->message, "publication \"no_pub\" does not exist");

    /* Only the lower-case word names the mapping for every role (role 0). */
    AddressUserMappingRow for_everyone = {16838, InvalidOid, 16836};
    catalogs().add_row(ADDRESS_USER_MAPPING_LAYOUT, &for_everyone, sizeof(for_everyone));
    ObjectAddress public_mapping = get_object_address(
        OBJTYPE_USER_MAPPING, (Node *) address_names({"public", "address_alone"}), nullptr,
        AccessShareLock, false);
    EXPECT_EQ(public_mapping.object_id, 16838u);
    ErrorData *upper = capture_error([] {
        get_object_address(OBJTYPE_USER_MAPPING,
                           (Node *) address_names({"PUBLIC", "address_alone"}), nullptr,
                           AccessShareLock, false);
    });
    ASSERT_NE(upper, nullptr);
    EXPECT_STREQ(upper->message,
                 "user mapping for user \"PUBLIC\" on server \"address_alone\" does not exist");

    /* An unqualified name is found along the search path, for its own method only. */
    set_config_option("search_path", "address_schema", QZC_USERSET, QZC_S_SESSION, ACTION_SET,
                      true, ERROR, false);
    ObjectAddress on_path =
        get_object_address(OBJTYPE_OPERATOR_CLASS, (Node *) address_names({"btree", "address_ops"}),
                           nullptr, AccessShareLock, false);
    EXPECT_EQ(on_path.class_id, 2616u);
    EXPECT_EQ(on_path.object_id, 16861u);
    ObjectAddress other_method = get_object_address(
        OBJTYPE_OPERATOR_FAMILY, (Node *) address_names({"hash", "address_ops"}), nullptr,
        AccessShareLock, true);
    EXPECT_EQ(other_method.object_id, InvalidOid);
}

/* A transform is keyed by type and language together; the message names both. */
TEST_F(ObjectAddressKindsTest, TransformsByTypeAndLanguage)
{
    constexpr Oid kLanguage = 16832; /* "address_alone" */
    FormData_qz_transform transform = {16880, 23, kLanguage, 0, 0};
    catalogs().add_row(ADDRESS_TRANSFORM_LAYOUT, &transform, sizeof(transform));

    struct
    {
        Oid type;
        Oid language;
        bool missing_ok;
        Oid expected;
    } found_cases[] = {
        {23, kLanguage, false, 16880},
        {25, kLanguage, true, InvalidOid},
        {23, kLanguage + 1, true, InvalidOid},
    };
    for (const auto &c : found_cases)
        EXPECT_EQ(get_transform_oid(c.type, c.language, c.missing_ok), c.expected)
            << c.type << " " << c.language;

    ErrorData *error = capture_error([&] { get_transform_oid(25, kLanguage, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_EQ(std::string(error->message), std::string("transform for type ") +
                                               format_type_be(25) +
                                               " language \"address_alone\" does not exist");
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

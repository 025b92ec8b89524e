/*
 * objectaddress.cpp
 *    Object addresses: the object property table and its lookups, the kinds of object and
 *    the texts that name them, rows of a catalog by OID, the resolver that turns a
 *    statement's name of an object into a locked address, and the owner check made before
 *    an object is altered.
 *
 * The property table and the kind texts are generated from catalog/object_types.dat, which
 * is also the source of the ObjectType enumeration and of the privilege-failure messages:
 * one table decides, for every catalog, where a row keeps its OID, name, schema, owner and
 * privileges.
 *
 * Names are resolved for access methods, roles, schemas, setting privileges, publications,
 * subscriptions, databases, tablespaces, languages, extensions, event triggers, foreign-data
 * wrappers and servers, user mappings, memberships of publications, relations of every kind,
 * columns, column defaults, the objects of a table (constraints, rules, triggers, policies),
 * operator classes and families, the schema-qualified kinds found through the search path
 * (collations, conversions, statistics objects, the four text-search kinds), large objects
 * default privileges, types and domains with their constraints, routines and operators by
 * their argument types, casts, transforms and the members of operator families.
 *
 * Invariants: the property row remembered by get_object_property_data always points into
 * the constant table (nothing to free, nothing stale); get_object_address never returns an
 * address it has not locked, except one whose object_id is 0 (missing_ok) or a relation,
 * whose lock is taken by opening it.
 *
 * PLACEHOLDER until object descriptions exist: getObjectDescription names an object by its
 * catalog and identifier only.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/relation.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "access/table.h"
#include "catalog/qz_am.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_attrdef.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_database.h"
#include "catalog/qz_language.h"
#include "catalog/qz_largeobject.h"
#include "catalog/qz_parameter_acl.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_publication.h"
#include "catalog/qz_transform.h"
#include "catalog/qz_type.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/extension.h"
#include "commands/policy.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteDefine.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#define DefaultAclRelationId ((Oid) 826)
#define StatisticExtCatalogId ((Oid) 3381)
#define TSConfigCatalogId ((Oid) 3602)
#define TSDictionaryCatalogId ((Oid) 3600)
#define TSParserCatalogId ((Oid) 3601)
#define TSTemplateCatalogId ((Oid) 3764)
#define TablespaceCatalogId ((Oid) 1213)
#define ExtensionCatalogId ((Oid) 3079)
#define EventTriggerCatalogId ((Oid) 3466)
#define ForeignDataWrapperCatalogId ((Oid) 2328)
#define ForeignServerCatalogId ((Oid) 1417)
#define UserMappingCatalogId ((Oid) 1418)
#define RewriteCatalogId ((Oid) 2618)
#define TriggerCatalogId ((Oid) 2620)
#define PolicyCatalogId ((Oid) 3256)
#define SubscriptionCatalogId ((Oid) 6100)

/* Where one catalog keeps the columns that generic code needs. */
typedef struct ObjectPropertyEntry
{
    const char *class_description; /* the catalog's name in internal messages */
    Oid class_oid;
    Oid oid_index_oid;      /* unique index on the OID column */
    int oid_cache_id;       /* system cache by OID, or -1 */
    int name_cache_id;      /* system cache by name (and schema), or -1 */
    int16 attnum_oid;       /* column numbers; 0 when the catalog has no such column */
    int16 attnum_name;
    int16 attnum_namespace;
    int16 attnum_owner;
    int16 attnum_acl;
    ObjectType object_type; /* -1 when its rows are not named by kind */
    bool names_unique;      /* schema and name (or name alone) identify one row */
} ObjectPropertyEntry;

/* A text that names a kind of object; type -1 names a kind that cannot be resolved. */
typedef struct ObjectTypeNameEntry
{
    const char *name;
    int type;
} ObjectTypeNameEntry;

#include "catalog/object_property_table.inc"

const ObjectAddress InvalidObjectAddress = {InvalidOid, InvalidOid, 0};

/* The property row returned last: lookups by the same catalog repeat often. */
static const ObjectPropertyEntry *last_property_entry = nullptr;

static const ObjectPropertyEntry *
find_object_property(Oid class_id)
{
    for (const ObjectPropertyEntry &entry : object_property_table)
        if (entry.class_oid == class_id)
            return &entry;
    return nullptr;
}

static const ObjectPropertyEntry *
get_object_property_data(Oid class_id)
{
    if (last_property_entry != nullptr && last_property_entry->class_oid == class_id)
        return last_property_entry;
    const ObjectPropertyEntry *entry = find_object_property(class_id);
    if (entry == nullptr)
        elog(ERROR, "unrecognized class ID: %u", class_id);
    last_property_entry = entry;
    return entry;
}

bool
is_objectclass_supported(Oid class_id)
{
    return find_object_property(class_id) != nullptr;
}

const char *
get_object_class_descr(Oid class_id)
{
    return get_object_property_data(class_id)->class_description;
}

Oid
get_object_oid_index(Oid class_id)
{
    return get_object_property_data(class_id)->oid_index_oid;
}

int
get_object_catcache_oid(Oid class_id)
{
    return get_object_property_data(class_id)->oid_cache_id;
}

int
get_object_catcache_name(Oid class_id)
{
    return get_object_property_data(class_id)->name_cache_id;
}

int16
get_object_attnum_oid(Oid class_id)
{
    return get_object_property_data(class_id)->attnum_oid;
}

int16
get_object_attnum_name(Oid class_id)
{
    return get_object_property_data(class_id)->attnum_name;
}

int16
get_object_attnum_namespace(Oid class_id)
{
    return get_object_property_data(class_id)->attnum_namespace;
}

int16
get_object_attnum_owner(Oid class_id)
{
    return get_object_property_data(class_id)->attnum_owner;
}

int16
get_object_attnum_acl(Oid class_id)
{
    return get_object_property_data(class_id)->attnum_acl;
}

ObjectType
get_object_objtype(Oid class_id)
{
    return get_object_property_data(class_id)->object_type;
}

bool
get_object_namensp_unique(Oid class_id)
{
    return get_object_property_data(class_id)->names_unique;
}

ObjectType
get_relkind_objtype(char relkind)
{
    switch (relkind) {
        case RELKIND_RELATION:
        case RELKIND_PARTITIONED_TABLE:
            return OBJTYPE_TABLE;
        case RELKIND_INDEX:
        case RELKIND_PARTITIONED_INDEX:
            return OBJTYPE_INDEX;
        case RELKIND_SEQUENCE:
            return OBJTYPE_SEQUENCE;
        case RELKIND_VIEW:
            return OBJTYPE_VIEW;
        case RELKIND_MATVIEW:
            return OBJTYPE_MATERIALIZED_VIEW;
        case RELKIND_FOREIGN_TABLE:
            return OBJTYPE_FOREIGN_TABLE;
        default:
            /* TOAST tables, composite types and unknown letters: callers only need a word. */
            return OBJTYPE_TABLE;
    }
}

ObjectType
get_object_type(Oid class_id, Oid object_id)
{
    ObjectType type = get_object_property_data(class_id)->object_type;
    if (type == OBJTYPE_TABLE)
        type = get_relkind_objtype(get_rel_relkind(object_id));
    return type;
}

int
read_objtype_from_string(const char *objtype)
{
    for (const ObjectTypeNameEntry &entry : object_type_names)
        if (strcmp(entry.name, objtype) == 0)
            return entry.type;
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unrecognized object type \"%s\"", objtype));
}

Oid
get_object_namespace(const ObjectAddress *address)
{
    const ObjectPropertyEntry *property = get_object_property_data(address->class_id);
    if (property->attnum_namespace == InvalidAttrNumber)
        return InvalidOid;

    Assert(property->oid_cache_id >= 0);
    HeapTuple tuple = SearchSysCache1(property->oid_cache_id,
                                      ObjectIdGetDatum(address->object_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for cache %d oid %u", property->oid_cache_id,
             address->object_id);
    Oid namespace_id = DatumGetObjectId(
        SysCacheGetAttrNotNull(property->oid_cache_id, tuple, property->attnum_namespace));
    ReleaseSysCache(tuple);
    return namespace_id;
}

HeapTuple
get_catalog_object_by_oid(Relation catalog, int16 oid_column, Oid object_id)
{
    return get_catalog_object_by_oid_extended(catalog, oid_column, object_id, false);
}

HeapTuple
get_catalog_object_by_oid_extended(Relation catalog, int16 oid_column, Oid object_id,
                                   bool lock_row)
{
    Oid class_id = RelationGetRelid(catalog);
    int cache_id = get_object_catcache_oid(class_id);
    if (cache_id >= 0) {
        if (lock_row)
            return SearchSysCacheLockedCopy1(cache_id, ObjectIdGetDatum(object_id));
        return SearchSysCacheCopy1(cache_id, ObjectIdGetDatum(object_id));
    }

    ScanKeyData key;
    ScanKeyInit(&key, oid_column, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(object_id));
    SystableScanDesc scan =
        systable_beginscan(catalog, get_object_oid_index(class_id), true, nullptr, 1, &key);
    HeapTuple tuple = nullptr;
    HeapTuple found = systable_getnext(scan);
    if (found != nullptr) {
        /* The lock that in-place updates of catalog rows take on the row. */
        if (lock_row)
            LockTuple(catalog, &found->self, ExclusiveLock);
        tuple = heap_copytuple(found);
    }
    systable_endscan(scan);
    return tuple;
}

/*
 * Resolution of a statement's name of an object. Each resolver fills the address (object_id
 * 0 when missing_ok let a lookup miss) and, for kinds named through a relation, hands back
 * the relation it opened and locked.
 */

static const char *
string_of(const Node *node)
{
    Assert(IsA(node, String));
    return ((const String *) node)->strval;
}

static ObjectAddress
get_object_address_unqualified(ObjectType objtype, const char *name, bool missing_ok)
{
    ObjectAddress address;
    switch (objtype) {
        case OBJTYPE_ACCESS_METHOD:
            ObjectAddressSet(address, AccessMethodRelationId, get_am_oid(name, missing_ok));
            break;
        case OBJTYPE_ROLE:
            ObjectAddressSet(address, AuthIdRelationId, get_role_oid(name, missing_ok));
            break;
        case OBJTYPE_SCHEMA:
            ObjectAddressSet(address, NamespaceRelationId, get_namespace_oid(name, missing_ok));
            break;
        case OBJTYPE_PARAMETER_ACL:
            ObjectAddressSet(address, ParameterAclRelationId, ParameterAclLookup(name, missing_ok));
            break;
        case OBJTYPE_PUBLICATION:
            ObjectAddressSet(address, PublicationRelationId, get_publication_oid(name, missing_ok));
            break;
        case OBJTYPE_SUBSCRIPTION:
            ObjectAddressSet(address, SubscriptionCatalogId,
                             get_subscription_oid(name, missing_ok));
            break;
        case OBJTYPE_DATABASE:
            ObjectAddressSet(address, DatabaseRelationId, get_database_oid(name, missing_ok));
            break;
        case OBJTYPE_TABLESPACE:
            ObjectAddressSet(address, TablespaceCatalogId, get_tablespace_oid(name, missing_ok));
            break;
        case OBJTYPE_LANGUAGE:
            ObjectAddressSet(address, LanguageRelationId, get_language_oid(name, missing_ok));
            break;
        case OBJTYPE_EXTENSION:
            ObjectAddressSet(address, ExtensionCatalogId, get_extension_oid(name, missing_ok));
            break;
        case OBJTYPE_EVENT_TRIGGER:
            ObjectAddressSet(address, EventTriggerCatalogId,
                             get_event_trigger_oid(name, missing_ok));
            break;
        case OBJTYPE_FOREIGN_DATA_WRAPPER:
            ObjectAddressSet(address, ForeignDataWrapperCatalogId,
                             get_foreign_data_wrapper_oid(name, missing_ok));
            break;
        case OBJTYPE_FOREIGN_SERVER:
            ObjectAddressSet(address, ForeignServerCatalogId,
                             get_foreign_server_oid(name, missing_ok));
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }
    return address;
}

/* The relation named by the list, of a kind that fits objtype; handed back open. */
static ObjectAddress
get_relation_by_qualified_name(ObjectType objtype, List *names, Relation *relp,
                               LOCKMODE lock_mode, bool missing_ok)
{
    ObjectAddress address = {RelationRelationId, InvalidOid, 0};
    Relation relation = relation_openrv_extended(makeRangeVarFromNameList(names), lock_mode,
                                                 missing_ok);
    if (relation == nullptr)
        return address;

    char relkind = relation->class_row->relkind;
    const char *wanted = nullptr;
    switch (objtype) {
        case OBJTYPE_INDEX:
            if (relkind != RELKIND_INDEX && relkind != RELKIND_PARTITIONED_INDEX)
                wanted = "\"%s\" is not an index";
            break;
        case OBJTYPE_SEQUENCE:
            if (relkind != RELKIND_SEQUENCE)
                wanted = "\"%s\" is not a sequence";
            break;
        case OBJTYPE_TABLE:
            if (relkind != RELKIND_RELATION && relkind != RELKIND_PARTITIONED_TABLE)
                wanted = "\"%s\" is not a table";
            break;
        case OBJTYPE_VIEW:
            if (relkind != RELKIND_VIEW)
                wanted = "\"%s\" is not a view";
            break;
        case OBJTYPE_MATERIALIZED_VIEW:
            if (relkind != RELKIND_MATVIEW)
                wanted = "\"%s\" is not a materialized view";
            break;
        case OBJTYPE_FOREIGN_TABLE:
            if (relkind != RELKIND_FOREIGN_TABLE)
                wanted = "\"%s\" is not a foreign table";
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }
    if (wanted != nullptr)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg(wanted, RelationGetRelationName(relation)));

    address.object_id = RelationGetRelid(relation);
    *relp = relation;
    return address;
}

/* A column: the relation parts, then the column name. The relation must exist. */
static ObjectAddress
get_object_address_attribute(List *names, Relation *relp, LOCKMODE lock_mode, bool missing_ok)
{
    if (list_length(names) < 2)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("column name must be qualified"));

    const char *column = string_of((Node *) llast(names));
    List *relation_names = list_copy_head(names, list_length(names) - 1);
    Relation relation = relation_openrv(makeRangeVarFromNameList(relation_names), lock_mode);
    Oid relation_id = RelationGetRelid(relation);

    AttrNumber attnum = get_attnum(relation_id, column);
    ObjectAddress address;
    if (attnum == InvalidAttrNumber) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", column,
                           NameListToString(relation_names)));
        relation_close(relation, lock_mode);
        ObjectAddressSet(address, RelationRelationId, InvalidOid);
        return address;
    }
    ObjectAddressSubSet(address, RelationRelationId, relation_id, attnum);
    *relp = relation;
    return address;
}

/* A column default: the relation parts, then the column name. The relation must exist. */
static ObjectAddress
get_object_address_attrdef(List *names, Relation *relp, LOCKMODE lock_mode, bool missing_ok)
{
    if (list_length(names) < 2)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("column name must be qualified"));

    const char *column = string_of((Node *) llast(names));
    List *relation_names = list_copy_head(names, list_length(names) - 1);
    Relation relation = relation_openrv(makeRangeVarFromNameList(relation_names), lock_mode);
    Oid relation_id = RelationGetRelid(relation);

    AttrNumber attnum = get_attnum(relation_id, column);
    Oid default_id = InvalidOid;
    if (attnum != InvalidAttrNumber && TupleDescHasConstraints(RelationGetDescr(relation)))
        default_id = GetAttrDefaultOid(relation_id, attnum);

    ObjectAddress address;
    if (!OidIsValid(default_id)) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("default value for column \"%s\" of relation \"%s\" does not exist",
                           column, NameListToString(relation_names)));
        relation_close(relation, lock_mode);
        ObjectAddressSet(address, AttrDefaultRelationId, InvalidOid);
        return address;
    }
    ObjectAddressSet(address, AttrDefaultRelationId, default_id);
    *relp = relation;
    return address;
}

/*
 * An object that lives on a relation (a table constraint): the relation parts, then the
 * object's name. The relation is opened for reading whatever lock the caller asked for.
 */
static ObjectAddress
get_object_address_relobject(ObjectType objtype, List *names, Relation *relp, bool missing_ok)
{
    if (list_length(names) < 2)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("must specify relation and object name"));

    const char *name = string_of((Node *) llast(names));
    List *relation_names = list_copy_head(names, list_length(names) - 1);
    Relation relation = table_openrv_extended(makeRangeVarFromNameList(relation_names),
                                              AccessShareLock, missing_ok);
    ObjectAddress address = {InvalidOid, InvalidOid, 0};
    Oid relation_id = relation != nullptr ? RelationGetRelid(relation) : InvalidOid;
    switch (objtype) {
        case OBJTYPE_TABLE_CONSTRAINT:
            address.class_id = ConstraintRelationId;
            if (relation != nullptr)
                address.object_id = get_relation_constraint_oid(relation_id, name, missing_ok);
            break;
        case OBJTYPE_RULE:
            address.class_id = RewriteCatalogId;
            if (relation != nullptr)
                address.object_id = get_rewrite_oid(relation_id, name, missing_ok);
            break;
        case OBJTYPE_TRIGGER:
            address.class_id = TriggerCatalogId;
            if (relation != nullptr)
                address.object_id = get_trigger_oid(relation_id, name, missing_ok);
            break;
        case OBJTYPE_POLICY:
            address.class_id = PolicyCatalogId;
            if (relation != nullptr)
                address.object_id = get_relation_policy_oid(relation_id, name, missing_ok);
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }

    if (OidIsValid(address.object_id))
        *relp = relation;
    else if (relation != nullptr)
        table_close(relation, AccessShareLock);
    return address;
}

/*
 * An operator class or family: the index access method's name (which must exist, whatever
 * missing_ok says), then the possibly qualified name of the class or family.
 */
static ObjectAddress
get_object_address_opcf(ObjectType objtype, List *names, bool missing_ok)
{
    Oid method = get_index_am_oid(string_of((Node *) linitial(names)), false);
    List *rest = list_copy_tail(names, 1);
    ObjectAddress address;
    switch (objtype) {
        case OBJTYPE_OPERATOR_CLASS:
            ObjectAddressSet(address, OperatorClassRelationId,
                             get_opclass_oid(method, rest, missing_ok));
            break;
        case OBJTYPE_OPERATOR_FAMILY:
            ObjectAddressSet(address, OperatorFamilyRelationId,
                             get_opfamily_oid(method, rest, missing_ok));
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }
    return address;
}

/*
 * A user mapping: the user name ("public" for the mapping of every role) and the server
 * name.
 */
static ObjectAddress
get_object_address_usermapping(List *names, bool missing_ok)
{
    ObjectAddress address = {UserMappingCatalogId, InvalidOid, 0};
    const char *username = string_of((Node *) linitial(names));
    const char *servername = string_of((Node *) list_nth(names, 1));

    Oid role = InvalidOid;
    if (strcmp(username, "public") != 0) {
        role = GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum(username));
        if (!OidIsValid(role)) {
            if (!missing_ok)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("user mapping for user \"%s\" on server \"%s\" does not exist",
                               username, servername));
            return address;
        }
    }

    Oid server = get_foreign_server_oid(servername, true);
    if (!OidIsValid(server)) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("server \"%s\" does not exist", servername));
        return address;
    }

    address.object_id = GetSysCacheOid2(CACHE_USER_MAPPING_BY_USER_SERVER, 1,
                                        ObjectIdGetDatum(role), ObjectIdGetDatum(server));
    if (!OidIsValid(address.object_id) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("user mapping for user \"%s\" on server \"%s\" does not exist",
                       username, servername));
    return address;
}

/*
 * A table's membership of a publication: the relation's name parts, then the publication's
 * name. Found, the relation is handed back open.
 */
static ObjectAddress
get_object_address_publication_rel(List *object, Relation *relp, bool missing_ok)
{
    ObjectAddress address = {PublicationRelRelationId, InvalidOid, 0};
    List *relation_names = (List *) linitial(object);
    const char *pubname = string_of((Node *) list_nth(object, 1));

    Relation relation = relation_openrv_extended(makeRangeVarFromNameList(relation_names),
                                                 AccessShareLock, missing_ok);
    if (relation == nullptr)
        return address;

    Oid publication = get_publication_oid(pubname, missing_ok);
    if (OidIsValid(publication))
        address.object_id =
            GetSysCacheOid2(CACHE_PUBLICATION_TABLE_BY_KEY, 1,
                            ObjectIdGetDatum(RelationGetRelid(relation)),
                            ObjectIdGetDatum(publication));
    if (!OidIsValid(address.object_id)) {
        if (OidIsValid(publication) && !missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("publication relation \"%s\" in publication \"%s\" does not exist",
                           RelationGetRelationName(relation), pubname));
        relation_close(relation, AccessShareLock);
        return address;
    }
    *relp = relation;
    return address;
}

/* A schema's membership of a publication: the schema's name, then the publication's. */
static ObjectAddress
get_object_address_publication_schema(List *object, bool missing_ok)
{
    ObjectAddress address = {PublicationNamespaceRelationId, InvalidOid, 0};
    const char *schema = string_of((Node *) linitial(object));
    const char *pubname = string_of((Node *) list_nth(object, 1));

    Oid namespace_id = get_namespace_oid(schema, missing_ok);
    if (!OidIsValid(namespace_id))
        return address;
    Oid publication = get_publication_oid(pubname, missing_ok);
    if (!OidIsValid(publication))
        return address;

    address.object_id = GetSysCacheOid2(CACHE_PUBLICATION_SCHEMA_BY_KEY, 1,
                                        ObjectIdGetDatum(namespace_id),
                                        ObjectIdGetDatum(publication));
    if (!OidIsValid(address.object_id) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("publication schema \"%s\" in publication \"%s\" does not exist",
                       schema, pubname));
    return address;
}

/* A large object by its number; with missing_ok an absent one keeps its number. */
static ObjectAddress
get_object_address_largeobject(Node *object, bool missing_ok)
{
    ObjectAddress address;
    ObjectAddressSet(address, LargeObjectRelationId, oidparse(object));
    if (!missing_ok && !LargeObjectExists(address.object_id))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("large object %u does not exist", address.object_id));
    return address;
}

/* A schema-qualified object found through the search path by its kind's lookup. */
static ObjectAddress
get_object_address_qualified(ObjectType objtype, List *names, bool missing_ok)
{
    ObjectAddress address;
    switch (objtype) {
        case OBJTYPE_COLLATION:
            ObjectAddressSet(address, CollationRelationId, get_collation_oid(names, missing_ok));
            break;
        case OBJTYPE_CONVERSION:
            ObjectAddressSet(address, ConversionRelationId, get_conversion_oid(names, missing_ok));
            break;
        case OBJTYPE_STATISTICS:
            ObjectAddressSet(address, StatisticExtCatalogId,
                             get_statistics_object_oid(names, missing_ok));
            break;
        case OBJTYPE_TS_CONFIGURATION:
            ObjectAddressSet(address, TSConfigCatalogId, get_ts_config_oid(names, missing_ok));
            break;
        case OBJTYPE_TS_DICTIONARY:
            ObjectAddressSet(address, TSDictionaryCatalogId, get_ts_dict_oid(names, missing_ok));
            break;
        case OBJTYPE_TS_PARSER:
            ObjectAddressSet(address, TSParserCatalogId, get_ts_parser_oid(names, missing_ok));
            break;
        case OBJTYPE_TS_TEMPLATE:
            ObjectAddressSet(address, TSTemplateCatalogId,
                             get_ts_template_oid(names, missing_ok));
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }
    return address;
}

/* The plural word that messages about default privileges on objects of the letter use. */
static const char *
default_acl_objects_word(char letter)
{
    switch (letter) {
        case 'r':
            return "tables";
        case 'S':
            return "sequences";
        case 'f':
            return "functions";
        case 'T':
            return "types";
        case 'n':
            return "schemas";
        case 'L':
            return "large objects";
        default:
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unrecognized default ACL object type \"%c\"", letter),
                    errhint("Valid object types are \"%c\", \"%c\", \"%c\", \"%c\", \"%c\", \"%c\".",
                            'r', 'S', 'f', 'T', 'n', 'L'));
    }
}

/* Default privileges: the object-kind letter, the role name and optionally a schema name. */
static ObjectAddress
get_object_address_defacl(List *names, bool missing_ok)
{
    ObjectAddress address = {DefaultAclRelationId, InvalidOid, 0};
    char letter = string_of((Node *) linitial(names))[0];
    const char *username = string_of((Node *) list_nth(names, 1));
    const char *schema = list_length(names) >= 3 ? string_of((Node *) list_nth(names, 2)) : nullptr;
    const char *objects = default_acl_objects_word(letter);

    Oid role = GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum(username));
    Oid schema_id = InvalidOid;
    if (OidIsValid(role) && schema != nullptr)
        schema_id = get_namespace_oid(schema, true);
    if (OidIsValid(role) && (schema == nullptr || OidIsValid(schema_id)))
        address.object_id = GetSysCacheOid3(CACHE_DEFAULT_ACL_BY_KEY, 1, ObjectIdGetDatum(role),
                                            ObjectIdGetDatum(schema_id), CharGetDatum(letter));
    if (OidIsValid(address.object_id) || missing_ok)
        return address;

    if (schema != nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("default ACL for user \"%s\" in schema \"%s\" on %s does not exist",
                       username, schema, objects));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
            errmsg("default ACL for user \"%s\" on %s does not exist", username, objects));
}

/*
 * A type or domain by its type name; a domain must be one. Missing with missing_ok: the
 * type catalog's class with object 0.
 */
static ObjectAddress
get_object_address_type(ObjectType objtype, TypeName *type_name, bool missing_ok)
{
    ObjectAddress address;
    ObjectAddressSet(address, TypeRelationId, InvalidOid);
    Type tuple = LookupTypeName(nullptr, type_name, nullptr, missing_ok);
    if (tuple == nullptr) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("type \"%s\" does not exist", TypeNameToString(type_name)));
        return address;
    }
    address.object_id = typeTypeId(tuple);
    if (objtype == OBJTYPE_DOMAIN && ((Form_qz_type) GETSTRUCT(tuple))->typtype != TYPTYPE_DOMAIN) {
        ReleaseSysCache(tuple);
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("\"%s\" is not a domain", TypeNameToString(type_name)));
    }
    ReleaseSysCache(tuple);
    return address;
}

/* A domain's constraint: the domain as for a domain, then the constraint by name. */
static ObjectAddress
get_object_address_domain_constraint(List *object, bool missing_ok)
{
    ObjectAddress domain =
        get_object_address_type(OBJTYPE_DOMAIN, (TypeName *) linitial(object), missing_ok);
    ObjectAddress address;
    ObjectAddressSet(address, ConstraintRelationId,
                     OidIsValid(domain.object_id)
                         ? get_domain_constraint_oid(domain.object_id,
                                                     string_of((Node *) list_nth(object, 1)),
                                                     missing_ok)
                         : InvalidOid);
    return address;
}

/* A cast by its source and target type names. */
static ObjectAddress
get_object_address_cast(List *object, bool missing_ok)
{
    Oid source = LookupTypeNameOid(nullptr, (TypeName *) linitial(object), missing_ok);
    Oid target = LookupTypeNameOid(nullptr, (TypeName *) list_nth(object, 1), missing_ok);
    ObjectAddress address;
    ObjectAddressSet(address, CastRelationId, InvalidOid);
    if (OidIsValid(source) && OidIsValid(target))
        address.object_id = get_cast_oid(source, target, missing_ok);
    return address;
}

/* A transform by its type name and language name. */
static ObjectAddress
get_object_address_transform(List *object, bool missing_ok)
{
    Oid type = LookupTypeNameOid(nullptr, (TypeName *) linitial(object), missing_ok);
    Oid language = get_language_oid(string_of((Node *) list_nth(object, 1)), missing_ok);
    ObjectAddress address;
    ObjectAddressSet(address, TransformRelationId, InvalidOid);
    if (OidIsValid(type) && OidIsValid(language))
        address.object_id = get_transform_oid(type, language, missing_ok);
    return address;
}

/*
 * An operator or support function of an operator family: the first list names the access
 * method, the family and, last, the strategy or support number; the second holds one or
 * two type names.
 */
static ObjectAddress
get_object_address_opf_member(ObjectType objtype, List *object, bool missing_ok)
{
    List *names = (List *) linitial(object);
    List *types = (List *) list_nth(object, 1);
    int member = atoi(string_of((Node *) llast(names)));
    List *family_names = list_copy_head(names, list_length(names) - 1);
    ObjectAddress family = get_object_address_opcf(OBJTYPE_OPERATOR_FAMILY, family_names, false);

    Oid type_ids[2] = {InvalidOid, InvalidOid};
    TypeName *type_names[2] = {nullptr, nullptr};
    for (int i = 0; i < list_length(types) && i < 2; i++) {
        type_names[i] = (TypeName *) list_nth(types, i);
        type_ids[i] = get_object_address_type(OBJTYPE_TYPE, type_names[i], missing_ok).object_id;
    }
    /* One type name means the same type on both sides. */
    if (type_names[1] == nullptr) {
        type_names[1] = type_names[0];
        type_ids[1] = type_ids[0];
    }

    bool is_operator = objtype == OBJTYPE_AM_OPERATOR;
    ObjectAddress address;
    ObjectAddressSet(address,
                     is_operator ? AccessMethodOperatorRelationId
                                 : AccessMethodProcedureRelationId,
                     InvalidOid);
    HeapTuple tuple = SearchSysCache4(
        is_operator ? CACHE_AMOP_BY_STRATEGY : CACHE_AMPROC_BY_NUMBER,
        ObjectIdGetDatum(family.object_id), ObjectIdGetDatum(type_ids[0]),
        ObjectIdGetDatum(type_ids[1]), Int16GetDatum((int16) member));
    if (tuple == nullptr) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    is_operator
                        ? errmsg("operator %d (%s, %s) of %s does not exist", member,
                                 TypeNameToString(type_names[0]),
                                 TypeNameToString(type_names[1]),
                                 getObjectDescription(&family, false))
                        : errmsg("function %d (%s, %s) of %s does not exist", member,
                                 TypeNameToString(type_names[0]),
                                 TypeNameToString(type_names[1]),
                                 getObjectDescription(&family, false)));
        return address;
    }
    /* Both member rows start with their own OID. */
    address.object_id = *(const Oid *) GETSTRUCT(tuple);
    ReleaseSysCache(tuple);
    return address;
}

/* One pass of resolution; kinds not resolved here are refused. */
static ObjectAddress
resolve_object_address(ObjectType objtype, Node *object, Relation *relp, LOCKMODE lock_mode,
                       bool missing_ok)
{
    switch (objtype) {
        case OBJTYPE_ACCESS_METHOD:
        case OBJTYPE_PARAMETER_ACL:
        case OBJTYPE_PUBLICATION:
        case OBJTYPE_ROLE:
        case OBJTYPE_SCHEMA:
        case OBJTYPE_SUBSCRIPTION:
        case OBJTYPE_DATABASE:
        case OBJTYPE_TABLESPACE:
        case OBJTYPE_LANGUAGE:
        case OBJTYPE_EXTENSION:
        case OBJTYPE_EVENT_TRIGGER:
        case OBJTYPE_FOREIGN_DATA_WRAPPER:
        case OBJTYPE_FOREIGN_SERVER:
            return get_object_address_unqualified(objtype, string_of(object), missing_ok);
        case OBJTYPE_TABLE:
        case OBJTYPE_INDEX:
        case OBJTYPE_SEQUENCE:
        case OBJTYPE_VIEW:
        case OBJTYPE_MATERIALIZED_VIEW:
        case OBJTYPE_FOREIGN_TABLE:
            return get_relation_by_qualified_name(objtype, (List *) object, relp,
                                                  lock_mode, missing_ok);
        case OBJTYPE_COLUMN:
        case OBJTYPE_ATTRIBUTE:
            return get_object_address_attribute((List *) object, relp, lock_mode,
                                                missing_ok);
        case OBJTYPE_DEFAULT:
            return get_object_address_attrdef((List *) object, relp, lock_mode, missing_ok);
        case OBJTYPE_TABLE_CONSTRAINT:
        case OBJTYPE_RULE:
        case OBJTYPE_TRIGGER:
        case OBJTYPE_POLICY:
            return get_object_address_relobject(objtype, (List *) object, relp, missing_ok);
        case OBJTYPE_COLLATION:
        case OBJTYPE_CONVERSION:
        case OBJTYPE_STATISTICS:
        case OBJTYPE_TS_CONFIGURATION:
        case OBJTYPE_TS_DICTIONARY:
        case OBJTYPE_TS_PARSER:
        case OBJTYPE_TS_TEMPLATE:
            return get_object_address_qualified(objtype, (List *) object, missing_ok);
        case OBJTYPE_OPERATOR_CLASS:
        case OBJTYPE_OPERATOR_FAMILY:
            return get_object_address_opcf(objtype, (List *) object, missing_ok);
        case OBJTYPE_USER_MAPPING:
            return get_object_address_usermapping((List *) object, missing_ok);
        case OBJTYPE_PUBLICATION_RELATION:
            return get_object_address_publication_rel((List *) object, relp, missing_ok);
        case OBJTYPE_PUBLICATION_SCHEMA:
            return get_object_address_publication_schema((List *) object, missing_ok);
        case OBJTYPE_LARGE_OBJECT:
            return get_object_address_largeobject(object, missing_ok);
        case OBJTYPE_DEFAULT_ACL:
            return get_object_address_defacl((List *) object, missing_ok);
        case OBJTYPE_TYPE:
        case OBJTYPE_DOMAIN:
            return get_object_address_type(objtype, (TypeName *) object, missing_ok);
        case OBJTYPE_DOMAIN_CONSTRAINT:
            return get_object_address_domain_constraint((List *) object, missing_ok);
        case OBJTYPE_AGGREGATE:
        case OBJTYPE_FUNCTION:
        case OBJTYPE_PROCEDURE:
        case OBJTYPE_ROUTINE: {
            ObjectAddress address;
            ObjectAddressSet(address, ProcedureRelationId,
                             LookupFuncWithArgs(objtype, (ObjectWithArgs *) object, missing_ok));
            return address;
        }
        case OBJTYPE_OPERATOR: {
            ObjectAddress address;
            ObjectAddressSet(address, OperatorRelationId,
                             LookupOperWithArgs((ObjectWithArgs *) object, missing_ok));
            return address;
        }
        case OBJTYPE_CAST:
            return get_object_address_cast((List *) object, missing_ok);
        case OBJTYPE_TRANSFORM:
            return get_object_address_transform((List *) object, missing_ok);
        case OBJTYPE_AM_OPERATOR:
        case OBJTYPE_AM_FUNCTION:
            return get_object_address_opf_member(objtype, (List *) object, missing_ok);
        default:
            if ((int) objtype < 0 || (int) objtype >= OBJTYPE_COUNT)
                elog(ERROR, "unrecognized object type: %d", (int) objtype);
            elog(ERROR, "unsupported object type: %d", (int) objtype);
    }
}

static void
lock_object_address(const ObjectAddress &address, LOCKMODE lock_mode)
{
    if (IsSharedRelation(address.class_id))
        LockSharedObject(address.class_id, address.object_id, 0, lock_mode);
    else
        LockDatabaseObject(address.class_id, address.object_id, 0, lock_mode);
}

static void
unlock_object_address(const ObjectAddress &address, LOCKMODE lock_mode)
{
    if (IsSharedRelation(address.class_id))
        UnlockSharedObject(address.class_id, address.object_id, 0, lock_mode);
    else
        UnlockDatabaseObject(address.class_id, address.object_id, 0, lock_mode);
}

ObjectAddress
get_object_address(ObjectType objtype, Node *object, Relation *rel_out, LOCKMODE lock_mode,
                   bool missing_ok)
{
    ObjectAddress address = InvalidObjectAddress;
    ObjectAddress previous = InvalidObjectAddress;
    Relation relation = nullptr;

    /*
     * Concurrent DDL may re-point the name between the lookup and the lock: lock what was
     * found and look again whenever invalidation messages arrived meanwhile. A relation is
     * locked by opening it, which already looks again, so a pass that opened one is final.
     */
    for (;;) {
        uint64 inval_count = SharedInvalidMessageCounter;
        address = resolve_object_address(objtype, object, &relation, lock_mode, missing_ok);
        if (!OidIsValid(address.object_id))
            return address;

        if (OidIsValid(previous.object_id)) {
            if (previous.class_id == address.class_id && previous.object_id == address.object_id &&
                previous.object_sub_id == address.object_sub_id)
                break;
            if (previous.class_id != RelationRelationId)
                unlock_object_address(previous, lock_mode);
        }
        if (address.class_id != RelationRelationId)
            lock_object_address(address, lock_mode);

        if (inval_count == SharedInvalidMessageCounter || relation != nullptr)
            break;
        previous = address;
    }

    if (rel_out != nullptr)
        *rel_out = relation;
    return address;
}

ObjectAddress
get_object_address_rv(ObjectType objtype, RangeVar *rel, List *object, Relation *rel_out,
                      LOCKMODE lock_mode, bool missing_ok)
{
    if (rel != nullptr) {
        List *names = NIL;
        if (rel->catalogname != nullptr)
            names = lappend(names, makeString(pstrdup(rel->catalogname)));
        if (rel->schemaname != nullptr)
            names = lappend(names, makeString(pstrdup(rel->schemaname)));
        names = lappend(names, makeString(pstrdup(rel->relname)));
        object = list_concat(names, object);
    }
    return get_object_address(objtype, (Node *) object, rel_out, lock_mode, missing_ok);
}

/* Whether roleid may treat the role as its own: attributes and the ADMIN option. */
static void
check_role_ownership(Oid roleid, Oid target)
{
    if (superuser_arg(target)) {
        if (!superuser_arg(roleid))
            ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied"),
                    errdetail("The current user must have the %s attribute.", "SUPERUSER"));
        return;
    }
    if (!has_createrole_privilege(roleid))
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied"),
                errdetail("The current user must have the %s attribute.", "CREATEROLE"));
    if (!is_admin_of_role(roleid, target))
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied"),
                errdetail("The current user must have the %s option on role \"%s\".", "ADMIN",
                          GetUserNameFromId(target, true)));
}

void
check_object_ownership(Oid roleid, ObjectType objtype, ObjectAddress address, Node *object,
                       Relation relation)
{
    switch (objtype) {
        case OBJTYPE_COLUMN:
        case OBJTYPE_FOREIGN_TABLE:
        case OBJTYPE_INDEX:
        case OBJTYPE_MATERIALIZED_VIEW:
        case OBJTYPE_POLICY:
        case OBJTYPE_RULE:
        case OBJTYPE_SEQUENCE:
        case OBJTYPE_TABLE_CONSTRAINT:
        case OBJTYPE_TABLE:
        case OBJTYPE_TRIGGER:
        case OBJTYPE_VIEW:
            if (!object_ownercheck(RelationRelationId, RelationGetRelid(relation), roleid))
                aclcheck_error(ACLCHECK_NOT_OWNER, objtype, RelationGetRelationName(relation));
            break;
        case OBJTYPE_AGGREGATE:
        case OBJTYPE_FUNCTION:
        case OBJTYPE_OPERATOR:
        case OBJTYPE_PROCEDURE:
        case OBJTYPE_ROUTINE:
            if (!object_ownercheck(address.class_id, address.object_id, roleid))
                aclcheck_error(ACLCHECK_NOT_OWNER, objtype,
                               NameListToString(((ObjectWithArgs *) object)->objname));
            break;
        case OBJTYPE_COLLATION:
        case OBJTYPE_CONVERSION:
        case OBJTYPE_OPERATOR_CLASS:
        case OBJTYPE_OPERATOR_FAMILY:
        case OBJTYPE_STATISTICS:
        case OBJTYPE_TS_CONFIGURATION:
        case OBJTYPE_TS_DICTIONARY:
            if (!object_ownercheck(address.class_id, address.object_id, roleid))
                aclcheck_error(ACLCHECK_NOT_OWNER, objtype,
                               NameListToString((List *) object));
            break;
        case OBJTYPE_DATABASE:
        case OBJTYPE_EVENT_TRIGGER:
        case OBJTYPE_EXTENSION:
        case OBJTYPE_FOREIGN_DATA_WRAPPER:
        case OBJTYPE_FOREIGN_SERVER:
        case OBJTYPE_LANGUAGE:
        case OBJTYPE_PUBLICATION:
        case OBJTYPE_SCHEMA:
        case OBJTYPE_SUBSCRIPTION:
        case OBJTYPE_TABLESPACE:
            if (!object_ownercheck(address.class_id, address.object_id, roleid))
                aclcheck_error(ACLCHECK_NOT_OWNER, objtype, string_of(object));
            break;
        case OBJTYPE_TYPE:
        case OBJTYPE_DOMAIN:
        case OBJTYPE_ATTRIBUTE:
            /* A composite type's attribute is owned with the type: report the type. */
            if (!object_ownercheck(address.class_id, address.object_id, roleid))
                aclcheck_error_type(ACLCHECK_NOT_OWNER, objtype == OBJTYPE_ATTRIBUTE
                                                            ? get_rel_type_id(address.object_id)
                                                            : address.object_id);
            break;
        case OBJTYPE_DOMAIN_CONSTRAINT: {
            HeapTuple tuple =
                SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(address.object_id));
            if (tuple == nullptr)
                elog(ERROR, "constraint with OID %u does not exist", address.object_id);
            Oid domain = ((Form_qz_constraint) GETSTRUCT(tuple))->contypid;
            ReleaseSysCache(tuple);
            if (!object_ownercheck(TypeRelationId, domain, roleid))
                aclcheck_error_type(ACLCHECK_NOT_OWNER, domain);
            break;
        }
        case OBJTYPE_LARGE_OBJECT:
            if (!object_ownercheck(LargeObjectRelationId, address.object_id, roleid))
                ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of large object %u", address.object_id));
            break;
        case OBJTYPE_ROLE:
            check_role_ownership(roleid, address.object_id);
            break;
        case OBJTYPE_ACCESS_METHOD:
        case OBJTYPE_PARAMETER_ACL:
        case OBJTYPE_TS_PARSER:
        case OBJTYPE_TS_TEMPLATE:
            if (!superuser_arg(roleid))
                ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser"));
            break;
        case OBJTYPE_CAST: {
            Oid source = typenameTypeId(nullptr, (TypeName *) linitial((List *) object));
            Oid target = typenameTypeId(nullptr, (TypeName *) list_nth((List *) object, 1));
            if (!object_ownercheck(TypeRelationId, source, roleid) &&
                !object_ownercheck(TypeRelationId, target, roleid))
                ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of type %s or type %s", format_type_be(source),
                               format_type_be(target)));
            break;
        }
        case OBJTYPE_TRANSFORM: {
            Oid type = typenameTypeId(nullptr, (TypeName *) linitial((List *) object));
            if (!object_ownercheck(TypeRelationId, type, roleid))
                aclcheck_error_type(ACLCHECK_NOT_OWNER, type);
            break;
        }
        default:
            elog(ERROR, "unsupported object type: %d", (int) objtype);
    }
}

/* Until object descriptions exist, an object is named by its catalog and identifier. */
char *
getObjectDescription(const ObjectAddress *object, bool missing_ok)
{
    if (object->object_sub_id != 0)
        return psprintf("column %d of object %u of catalog %u", object->object_sub_id,
                        object->object_id, object->class_id);
    return psprintf("object %u of catalog %u", object->object_id, object->class_id);
}

/*
 * aclchk.cpp
 *    Privilege checks: which of the requested privileges a role holds on an object (the
 *    masks), whether it holds any of them (the checks), whether it owns the object, and the
 *    standard reports of a failed check.
 *
 * A mask is read from the object's access-control list in its catalog row, or from the
 * default list of its kind when that column is null, and combined with the fixed rules:
 * superusers hold everything (except on a column, whose null list grants nothing to anyone),
 * nobody but a superuser changes a system catalog directly, the process's own temporary
 * schema is judged by the TEMP privilege on the database, array and multirange types follow
 * their element and range types, and three predefined roles read, write or maintain all
 * data. The catalogs' owner and privilege columns are found through the object property
 * table (catalog/objectaddress.h); the failure messages of each kind are generated from the
 * same source as that table.
 *
 * Nothing here locks the object: the caller holds whatever lock it needs. Detoasted copies of
 * lists are freed as soon as the mask is known, since these checks run for every object a
 * statement touches.
 *
 * PLACEHOLDER until GRANT and default privileges exist: a new object takes the built-in
 * default privileges (get_user_default_acl answers null), so there are no roles of initial
 * privileges to record.
 * PLACEHOLDER until GRANT and REVOKE exist: removing a role from an object's privileges or
 * initial privileges, and replacing it there, refuse with "... is not available yet".
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "catalog/qz_language.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "catalog/aclcheck_messages.inc"

#define LargeObjectRelationId ((Oid) 2613)
#define LargeObjectMetadataRelationId ((Oid) 2995)
#define LargeObjectMetadataOidIndexId ((Oid) 2996)
#define Anum_qz_largeobject_metadata_oid 1
#define Anum_qz_largeobject_metadata_lomowner 2
#define Anum_qz_largeobject_metadata_lomacl 3

#define ParameterAclRelationId ((Oid) 6243)
#define Anum_qz_parameter_acl_parname 2
#define Anum_qz_parameter_acl_paracl 3

#define TablespaceRelationId ((Oid) 1213)
#define ForeignDataWrapperRelationId ((Oid) 2328)
#define ForeignServerRelationId ((Oid) 1417)

/* INSERT, UPDATE, DELETE, TRUNCATE and USAGE: what changes a relation's contents. */
#define ACL_RELATION_CHANGE_RIGHTS \
    (ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_USAGE)
#define ACL_WRITE_RIGHTS (ACL_INSERT | ACL_UPDATE | ACL_DELETE)

static const struct
{
    const char *keyword;
    AclMode privilege;
} privilege_keywords[] = {
    {"insert", ACL_INSERT},       {"select", ACL_SELECT},         {"update", ACL_UPDATE},
    {"delete", ACL_DELETE},       {"truncate", ACL_TRUNCATE},     {"references", ACL_REFERENCES},
    {"trigger", ACL_TRIGGER},     {"execute", ACL_EXECUTE},       {"usage", ACL_USAGE},
    {"create", ACL_CREATE},       {"temporary", ACL_CREATE_TEMP}, {"temp", ACL_CREATE_TEMP},
    {"connect", ACL_CONNECT},     {"set", ACL_SET},               {"alter system", ACL_ALTER_SYSTEM},
    {"maintain", ACL_MAINTAIN},
};

/* By privilege bit: the names used in messages. */
static const char *const privilege_names[N_ACL_RIGHTS] = {
    "INSERT", "SELECT", "UPDATE",  "DELETE", "TRUNCATE", "REFERENCES",   "TRIGGER", "EXECUTE",
    "USAGE",  "CREATE", "TEMP",    "CONNECT", "SET",     "ALTER SYSTEM", "MAINTAIN",
};

AclMode
string_to_privilege(const char *privname)
{
    for (const auto &entry : privilege_keywords)
        if (strcmp(privname, entry.keyword) == 0)
            return entry.privilege;
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
            errmsg("unrecognized privilege type \"%s\"", privname));
}

const char *
privilege_to_string(AclMode privilege)
{
    for (int bit = 0; bit < N_ACL_RIGHTS; bit++)
        if (privilege == ((AclMode) 1 << bit))
            return privilege_names[bit];
    elog(ERROR, "unrecognized privilege: %d", (int) privilege);
}

/*
 * The mask that acl_datum (the privilege column, null when is_null) gives the role on an
 * object of the kind owned by owner_id. A detoasted copy is freed before returning.
 */
static AclMode
mask_from_acl_column(Datum acl_datum, bool is_null, ObjectType kind, Oid owner_id, Oid roleid,
                     AclMode mask, AclMaskHow how)
{
    Acl *acl;
    if (is_null)
        acl = acldefault(kind, owner_id);
    else
        acl = DatumGetAclP(acl_datum);
    AclMode result = aclmask(acl, roleid, owner_id, mask, how);
    if (is_null || (void *) acl != (void *) DatumGetPointer(acl_datum))
        pfree(acl);
    return result;
}

static AclMode
object_aclmask(Oid class_id, Oid object_id, Oid roleid, AclMode mask, AclMaskHow how)
{
    return object_aclmask_ext(class_id, object_id, roleid, mask, how, nullptr);
}

AclMode
object_aclmask_ext(Oid class_id, Oid object_id, Oid roleid, AclMode mask, AclMaskHow how,
                   bool *is_missing)
{
    if (class_id == TypeRelationId)
        return qz_type_aclmask_ext(object_id, roleid, mask, how, is_missing);
    if (class_id == NamespaceRelationId)
        return qz_namespace_aclmask_ext(object_id, roleid, mask, how, is_missing);

    if (superuser_arg(roleid))
        return mask;

    int cache_id = get_object_catcache_oid(class_id);
    HeapTuple tuple = SearchSysCache1(cache_id, ObjectIdGetDatum(object_id));
    if (tuple == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return 0;
        }
        elog(ERROR, "cache lookup failed for %s %u", get_object_class_descr(class_id),
             object_id);
    }

    Oid owner_id = DatumGetObjectId(
        SysCacheGetAttrNotNull(cache_id, tuple, get_object_attnum_owner(class_id)));
    bool is_null;
    Datum acl_datum = SysCacheGetAttr(cache_id, tuple, get_object_attnum_acl(class_id), &is_null);
    AclMode result = mask_from_acl_column(acl_datum, is_null, get_object_type(class_id, object_id),
                                          owner_id, roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclMode
qz_class_aclmask(Oid table_oid, Oid roleid, AclMode mask, AclMaskHow how)
{
    return qz_class_aclmask_ext(table_oid, roleid, mask, how, nullptr);
}

AclMode
qz_class_aclmask_ext(Oid table_oid, Oid roleid, AclMode mask, AclMaskHow how, bool *is_missing)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(table_oid));
    if (tuple == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation with OID %u does not exist", table_oid));
    }
    Form_qz_class class_row = (Form_qz_class) GETSTRUCT(tuple);

    /* Nobody but a superuser changes a system catalog directly, whatever its list says. */
    if ((mask & ACL_RELATION_CHANGE_RIGHTS) != 0 && IsSystemClass(table_oid, class_row) &&
        class_row->relkind != RELKIND_VIEW && !superuser_arg(roleid))
        mask &= ~ACL_RELATION_CHANGE_RIGHTS;

    if (superuser_arg(roleid)) {
        ReleaseSysCache(tuple);
        return mask;
    }

    Oid owner_id = class_row->relowner;
    ObjectType kind = class_row->relkind == RELKIND_SEQUENCE ? OBJTYPE_SEQUENCE : OBJTYPE_TABLE;
    bool is_null;
    Datum acl_datum = SysCacheGetAttr(CACHE_CLASS_BY_OID, tuple,
                                      get_object_attnum_acl(RelationRelationId), &is_null);
    AclMode result = mask_from_acl_column(acl_datum, is_null, kind, owner_id, roleid, mask, how);
    ReleaseSysCache(tuple);

    /* The predefined roles, only for what was asked and is still missing. */
    if ((mask & ACL_SELECT) != 0 && (result & ACL_SELECT) == 0 &&
        has_privs_of_role(roleid, ROLE_QZ_READ_ALL_DATA))
        result |= ACL_SELECT;
    if ((mask & ACL_WRITE_RIGHTS) != 0 && (result & ACL_WRITE_RIGHTS) == 0 &&
        has_privs_of_role(roleid, ROLE_QZ_WRITE_ALL_DATA))
        result |= mask & ACL_WRITE_RIGHTS;
    if ((mask & ACL_MAINTAIN) != 0 && (result & ACL_MAINTAIN) == 0 &&
        has_privs_of_role(roleid, ROLE_QZ_MAINTAIN))
        result |= ACL_MAINTAIN;
    return result;
}

AclMode
qz_attribute_aclmask_ext(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mask,
                         AclMaskHow how, bool *is_missing)
{
    HeapTuple attribute = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(table_oid),
                                          Int16GetDatum(attnum));
    if (attribute != nullptr && ((Form_qz_attribute) GETSTRUCT(attribute))->attisdropped) {
        ReleaseSysCache(attribute);
        attribute = nullptr;
    }
    if (attribute == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                errmsg("attribute %d of relation with OID %u does not exist", attnum,
                       table_oid));
    }

    /*
     * A column's default list is empty: a null list grants nothing, not even to a superuser.
     * Callers test the relation first and fall back to its columns.
     */
    bool is_null;
    Datum acl_datum = SysCacheGetAttr(CACHE_ATTRIBUTE_BY_NUMBER, attribute,
                                      Anum_qz_attribute_attacl, &is_null);
    if (is_null) {
        ReleaseSysCache(attribute);
        return 0;
    }

    HeapTuple relation = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(table_oid));
    if (relation == nullptr) {
        ReleaseSysCache(attribute);
        if (is_missing != nullptr) {
            *is_missing = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation with OID %u does not exist", table_oid));
    }
    Oid owner_id = ((Form_qz_class) GETSTRUCT(relation))->relowner;
    ReleaseSysCache(relation);

    AclMode result =
        mask_from_acl_column(acl_datum, false, OBJTYPE_COLUMN, owner_id, roleid, mask, how);
    ReleaseSysCache(attribute);
    return result;
}

AclMode
qz_namespace_aclmask_ext(Oid nsp_oid, Oid roleid, AclMode mask, AclMaskHow how,
                         bool *is_missing)
{
    if (superuser_arg(roleid))
        return mask;

    /*
     * The process's own temporary schema: whoever may create temporary tables in the
     * database may use it and create in it. Its stored list grants nobody anything.
     */
    if (isTempNamespace(nsp_oid)) {
        if (object_aclcheck_ext(DatabaseRelationId, MyDatabaseId, roleid, ACL_CREATE_TEMP,
                                is_missing) == ACLCHECK_OK)
            return mask & ACL_ALL_RIGHTS_SCHEMA;
        return mask & ACL_USAGE;
    }

    HeapTuple tuple = SearchSysCache1(CACHE_NAMESPACE_BY_OID, ObjectIdGetDatum(nsp_oid));
    if (tuple == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_INVALID_SCHEMA_NAME),
                errmsg("schema with OID %u does not exist", nsp_oid));
    }
    Oid owner_id = ((Form_qz_namespace) GETSTRUCT(tuple))->nspowner;
    bool is_null;
    Datum acl_datum = SysCacheGetAttr(CACHE_NAMESPACE_BY_OID, tuple,
                                      get_object_attnum_acl(NamespaceRelationId), &is_null);
    AclMode result =
        mask_from_acl_column(acl_datum, is_null, OBJTYPE_SCHEMA, owner_id, roleid, mask, how);
    ReleaseSysCache(tuple);

    if ((mask & ACL_USAGE) != 0 && (result & ACL_USAGE) == 0 &&
        (has_privs_of_role(roleid, ROLE_QZ_READ_ALL_DATA) ||
         has_privs_of_role(roleid, ROLE_QZ_WRITE_ALL_DATA)))
        result |= ACL_USAGE;
    return result;
}

/* The type row, or null with *is_missing set; else the does-not-exist error for type_oid. */
static HeapTuple
fetch_type_row(Oid type_oid, bool *is_missing)
{
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_oid));
    if (tuple == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return nullptr;
        }
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type with OID %u does not exist", type_oid));
    }
    return tuple;
}

AclMode
qz_type_aclmask_ext(Oid type_oid, Oid roleid, AclMode mask, AclMaskHow how, bool *is_missing)
{
    if (superuser_arg(roleid))
        return mask;

    HeapTuple tuple = fetch_type_row(type_oid, is_missing);
    if (tuple == nullptr)
        return 0;
    Form_qz_type type_row = (Form_qz_type) GETSTRUCT(tuple);

    /* An array type is judged by its element type, a multirange by its range type. */
    if (OidIsValid(type_row->typelem) && type_row->typsubscript == F_ARRAY_SUBSCRIPT_HANDLER) {
        Oid element_type = type_row->typelem;
        ReleaseSysCache(tuple);
        tuple = fetch_type_row(element_type, is_missing);
        if (tuple == nullptr)
            return 0;
        type_row = (Form_qz_type) GETSTRUCT(tuple);
    }
    if (type_row->typtype == TYPTYPE_MULTIRANGE) {
        Oid range_type = get_multirange_range(type_row->oid);
        ReleaseSysCache(tuple);
        tuple = fetch_type_row(range_type, is_missing);
        if (tuple == nullptr)
            return 0;
        type_row = (Form_qz_type) GETSTRUCT(tuple);
    }

    bool is_null;
    Datum acl_datum =
        SysCacheGetAttr(CACHE_TYPE_BY_OID, tuple, get_object_attnum_acl(TypeRelationId), &is_null);
    AclMode result = mask_from_acl_column(acl_datum, is_null, OBJTYPE_TYPE, type_row->typowner,
                                          roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclMode
qz_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, AclMode mask, AclMaskHow how,
                                Snapshot snapshot)
{
    if (superuser_arg(roleid))
        return mask;

    Relation catalog = table_open(LargeObjectMetadataRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_largeobject_metadata_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(lobj_oid));
    SystableScanDesc scan =
        systable_beginscan(catalog, LargeObjectMetadataOidIndexId, true, snapshot, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("large object %u does not exist", lobj_oid));

    TupleDesc desc = RelationGetDescr(catalog);
    bool is_null;
    Oid owner_id =
        DatumGetObjectId(heap_getattr(tuple, Anum_qz_largeobject_metadata_lomowner, desc, &is_null));
    Datum acl_datum = heap_getattr(tuple, Anum_qz_largeobject_metadata_lomacl, desc, &is_null);
    AclMode result = mask_from_acl_column(acl_datum, is_null, OBJTYPE_LARGE_OBJECT, owner_id,
                                          roleid, mask, how);
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);
    return result;
}

/* Settings' privileges are granted by the bootstrap superuser, their nominal owner. */
static AclMode
parameter_mask_from_row(int cache_id, HeapTuple tuple, Oid roleid, AclMode mask, AclMaskHow how)
{
    bool is_null;
    Datum acl_datum = SysCacheGetAttr(cache_id, tuple, Anum_qz_parameter_acl_paracl, &is_null);
    return mask_from_acl_column(acl_datum, is_null, OBJTYPE_PARAMETER_ACL, BOOTSTRAP_SUPERUSERID,
                                roleid, mask, how);
}

AclMode
qz_parameter_acl_aclmask(Oid acl_oid, Oid roleid, AclMode mask, AclMaskHow how)
{
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SearchSysCache1(CACHE_PARAMETER_ACL_BY_OID, ObjectIdGetDatum(acl_oid));
    if (tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("parameter ACL with OID %u does not exist", acl_oid));
    AclMode result = parameter_mask_from_row(CACHE_PARAMETER_ACL_BY_OID, tuple, roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclMode
qz_parameter_aclmask(const char *name, Oid roleid, AclMode mask, AclMaskHow how)
{
    if (superuser_arg(roleid))
        return mask;

    /*
     * The row is found by reading the catalog rather than through its name cache, whose
     * text keys cannot be hashed yet; the catalog holds one row per setting anybody was
     * granted something on, so it stays small.
     */
    char *normalized = convert_GUC_name_for_parameter_acl(name);
    Relation catalog = table_open(ParameterAclRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(catalog, InvalidOid, false, nullptr, 0, nullptr);
    TupleDesc desc = RelationGetDescr(catalog);
    AclMode result = 0; /* a setting nobody was granted anything on has no row */
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        bool is_null;
        Datum parname = heap_getattr(tuple, Anum_qz_parameter_acl_parname, desc, &is_null);
        char *row_name = text_to_cstring((text *) DatumGetPointer(parname));
        bool matches = strcmp(row_name, normalized) == 0;
        pfree(row_name);
        if (!matches)
            continue;
        Datum acl_datum = heap_getattr(tuple, Anum_qz_parameter_acl_paracl, desc, &is_null);
        result = mask_from_acl_column(acl_datum, is_null, OBJTYPE_PARAMETER_ACL,
                                      BOOTSTRAP_SUPERUSERID, roleid, mask, how);
        break;
    }
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);
    pfree(normalized);
    return result;
}

AclMode
qz_aclmask(ObjectType objtype, Oid object_oid, AttrNumber attnum, Oid roleid, AclMode mask,
           AclMaskHow how)
{
    switch (objtype) {
        case OBJTYPE_COLUMN:
            return qz_class_aclmask(object_oid, roleid, mask, how) |
                   qz_attribute_aclmask_ext(object_oid, attnum, roleid, mask, how, nullptr);
        case OBJTYPE_TABLE:
        case OBJTYPE_SEQUENCE:
            return qz_class_aclmask(object_oid, roleid, mask, how);
        case OBJTYPE_DATABASE:
            return object_aclmask(DatabaseRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_FUNCTION:
            return object_aclmask(ProcedureRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_LANGUAGE:
            return object_aclmask(LanguageRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_LARGE_OBJECT:
            return qz_largeobject_aclmask_snapshot(object_oid, roleid, mask, how, nullptr);
        case OBJTYPE_PARAMETER_ACL:
            return qz_parameter_acl_aclmask(object_oid, roleid, mask, how);
        case OBJTYPE_SCHEMA:
            return qz_namespace_aclmask_ext(object_oid, roleid, mask, how, nullptr);
        case OBJTYPE_STATISTICS:
            elog(ERROR, "grantable rights not supported for statistics objects");
            break;
        case OBJTYPE_TABLESPACE:
            return object_aclmask(TablespaceRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_FOREIGN_DATA_WRAPPER:
            return object_aclmask(ForeignDataWrapperRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_FOREIGN_SERVER:
            return object_aclmask(ForeignServerRelationId, object_oid, roleid, mask, how);
        case OBJTYPE_EVENT_TRIGGER:
            elog(ERROR, "grantable rights not supported for event triggers");
            break;
        case OBJTYPE_TYPE:
            return qz_type_aclmask_ext(object_oid, roleid, mask, how, nullptr);
        default:
            break;
    }
    elog(ERROR, "unrecognized object type: %d", (int) objtype);
}

static inline AclResult
check_from_mask(AclMode held)
{
    return held != 0 ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

AclResult
object_aclcheck(Oid class_id, Oid object_id, Oid roleid, AclMode mode)
{
    return object_aclcheck_ext(class_id, object_id, roleid, mode, nullptr);
}

AclResult
object_aclcheck_ext(Oid class_id, Oid object_id, Oid roleid, AclMode mode, bool *is_missing)
{
    return check_from_mask(
        object_aclmask_ext(class_id, object_id, roleid, mode, ACLMASK_ANY, is_missing));
}

AclResult
qz_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode)
{
    return qz_class_aclcheck_ext(table_oid, roleid, mode, nullptr);
}

AclResult
qz_class_aclcheck_ext(Oid table_oid, Oid roleid, AclMode mode, bool *is_missing)
{
    return check_from_mask(qz_class_aclmask_ext(table_oid, roleid, mode, ACLMASK_ANY, is_missing));
}

AclResult
qz_attribute_aclcheck(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mode)
{
    return qz_attribute_aclcheck_ext(table_oid, attnum, roleid, mode, nullptr);
}

AclResult
qz_attribute_aclcheck_ext(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mode,
                          bool *is_missing)
{
    return check_from_mask(
        qz_attribute_aclmask_ext(table_oid, attnum, roleid, mode, ACLMASK_ANY, is_missing));
}

AclResult
qz_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, AclMaskHow how)
{
    return qz_attribute_aclcheck_all_ext(table_oid, roleid, mode, how, nullptr);
}

AclResult
qz_attribute_aclcheck_all_ext(Oid table_oid, Oid roleid, AclMode mode, AclMaskHow how,
                              bool *is_missing)
{
    HeapTuple relation = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(table_oid));
    if (relation == nullptr) {
        if (is_missing != nullptr) {
            *is_missing = true;
            return ACLCHECK_NO_PRIV;
        }
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation with OID %u does not exist", table_oid));
    }
    Form_qz_class class_row = (Form_qz_class) GETSTRUCT(relation);
    Oid owner_id = class_row->relowner;
    AttrNumber column_count = class_row->relnatts;
    ReleaseSysCache(relation);

    /* Also the answer for a relation without live columns. */
    AclResult result = ACLCHECK_NO_PRIV;
    for (AttrNumber attnum = 1; attnum <= column_count; attnum++) {
        HeapTuple attribute = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER,
                                              ObjectIdGetDatum(table_oid), Int16GetDatum(attnum));
        if (attribute == nullptr)
            continue;
        if (((Form_qz_attribute) GETSTRUCT(attribute))->attisdropped) {
            ReleaseSysCache(attribute);
            continue;
        }
        bool is_null;
        Datum acl_datum = SysCacheGetAttr(CACHE_ATTRIBUTE_BY_NUMBER, attribute,
                                          Anum_qz_attribute_attacl, &is_null);
        AclMode held = is_null ? 0
                               : mask_from_acl_column(acl_datum, false, OBJTYPE_COLUMN, owner_id,
                                                      roleid, mode, ACLMASK_ANY);
        ReleaseSysCache(attribute);

        result = check_from_mask(held);
        if (result == ACLCHECK_OK && how == ACLMASK_ANY)
            break;
        if (result != ACLCHECK_OK && how == ACLMASK_ALL)
            break;
    }
    return result;
}

AclResult
qz_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, AclMode mode, Snapshot snapshot)
{
    return check_from_mask(
        qz_largeobject_aclmask_snapshot(lobj_oid, roleid, mode, ACLMASK_ANY, snapshot));
}

AclResult
qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode)
{
    return check_from_mask(qz_parameter_aclmask(name, roleid, mode, ACLMASK_ANY));
}

/* The owner of an object of a catalog without a cache by OID, read through its OID index. */
static Oid
owner_by_index_scan(Oid class_id, Oid object_id)
{
    Relation catalog = table_open(class_id, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, get_object_attnum_oid(class_id), BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(object_id));
    SystableScanDesc scan =
        systable_beginscan(catalog, get_object_oid_index(class_id), true, nullptr, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for %s %u", get_object_class_descr(class_id),
             object_id);
    bool is_null;
    Oid owner_id = DatumGetObjectId(
        heap_getattr(tuple, get_object_attnum_owner(class_id), RelationGetDescr(catalog), &is_null));
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);
    return owner_id;
}

bool
object_ownercheck(Oid class_id, Oid object_id, Oid roleid)
{
    if (superuser_arg(roleid))
        return true;

    /* A large object's address names qz_largeobject; its owner lives in the metadata. */
    if (class_id == LargeObjectRelationId)
        class_id = LargeObjectMetadataRelationId;

    Oid owner_id;
    int cache_id = get_object_catcache_oid(class_id);
    if (cache_id >= 0) {
        HeapTuple tuple = SearchSysCache1(cache_id, ObjectIdGetDatum(object_id));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for %s %u", get_object_class_descr(class_id),
                 object_id);
        owner_id = DatumGetObjectId(
            SysCacheGetAttrNotNull(cache_id, tuple, get_object_attnum_owner(class_id)));
        ReleaseSysCache(tuple);
    } else {
        owner_id = owner_by_index_scan(class_id, object_id);
    }
    /* Members of the owning role count as owners. */
    return has_privs_of_role(roleid, owner_id);
}

/* The role row's boolean attribute; false when the role does not exist. */
static bool
role_attribute(Oid roleid, bool FormData_qz_authid::*attribute)
{
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tuple == nullptr)
        return false;
    bool has_attribute = ((Form_qz_authid) GETSTRUCT(tuple))->*attribute;
    ReleaseSysCache(tuple);
    return has_attribute;
}

bool
has_createrole_privilege(Oid roleid)
{
    return role_attribute(roleid, &FormData_qz_authid::rolcreaterole);
}

bool
has_bypassrls_privilege(Oid roleid)
{
    return role_attribute(roleid, &FormData_qz_authid::rolbypassrls);
}

void
aclcheck_error(AclResult result, ObjectType objtype, const char *objectname)
{
    if (result == ACLCHECK_OK)
        return;
    if (result != ACLCHECK_NO_PRIV && result != ACLCHECK_NOT_OWNER)
        elog(ERROR, "unrecognized AclResult: %d", (int) result);

    if ((int) objtype < 0 || (int) objtype >= OBJTYPE_COUNT)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("???"));
    const char *message = aclcheck_messages[objtype][result == ACLCHECK_NO_PRIV ? 0 : 1];
    if (message == nullptr)
        elog(ERROR, "unsupported object type: %d", (int) objtype);
    ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(message, objectname));
}

void
aclcheck_error_col(AclResult result, ObjectType objtype, const char *objectname,
                   const char *colname)
{
    switch (result) {
        case ACLCHECK_OK:
            return;
        case ACLCHECK_NO_PRIV:
            ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied for column \"%s\" of relation \"%s\"", colname,
                           objectname));
            break;
        case ACLCHECK_NOT_OWNER:
            aclcheck_error(result, objtype, objectname);
            return;
        default:
            elog(ERROR, "unrecognized AclResult: %d", (int) result);
    }
}

void
aclcheck_error_type(AclResult result, Oid type_oid)
{
    if (result == ACLCHECK_OK)
        return;
    Oid element_type = get_element_type(type_oid);
    aclcheck_error(result, OBJTYPE_TYPE,
                   format_type_be(OidIsValid(element_type) ? element_type : type_oid));
}

/*
 * No default privileges can be defined yet (ALTER DEFAULT PRIVILEGES comes with GRANT), so
 * new objects take the built-in defaults, and there are no roles of initial privileges to
 * record.
 */
Acl *
get_user_default_acl(ObjectType objtype, Oid ownerId, Oid nsp_oid)
{
    return nullptr;
}

void
recordDependencyOnNewAcl(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, Acl *acl)
{
    if (acl != nullptr)
        elog(ERROR, "role dependencies of initial privileges are not recorded yet");
}

void
RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("removing a role from privileges is not available yet"));
}

void
RemoveRoleFromInitPriv(Oid roleid, Oid classid, Oid objid, int32 objsubid)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("removing a role from initial privileges is not available yet"));
}

void
ReplaceRoleInInitPriv(Oid oldroleid, Oid newroleid, Oid classid, Oid objid, int32 objsubid)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("replacing a role in initial privileges is not available yet"));
}

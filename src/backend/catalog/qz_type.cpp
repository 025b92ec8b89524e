/*
 * qz_type.cpp
 *    Writing type rows: shells, full definitions (filling a shell in place), renames that
 *    carry the array type along, and the names of implicitly created array and multirange
 *    types.
 *
 * Relies on indexing.cpp to write the rows and on the type cache lookups by name and
 * schema to find name conflicts.
 *
 * PLACEHOLDER until default privileges exist: a new type gets no privileges (so no
 * dependency on the roles of its privileges is recorded).
 *
 * Invariant: every generated array or multirange name fits in 63 bytes and is cut only at
 * a character boundary.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/varlena.h"
#include "utils/rel.h"
#include "utils/syscache.h"

Oid binary_upgrade_next_qz_type_oid = InvalidOid;

/* The identifier of a type of that name in the schema, or 0. */
static Oid
type_oid_by_name(const char *typeName, Oid typeNamespace)
{
    return GetSysCacheOid2(CACHE_TYPE_BY_NAME, Anum_qz_type_oid, CStringGetDatum(typeName),
                           ObjectIdGetDatum(typeNamespace));
}

static bool
type_is_defined(Oid typeOid)
{
    HeapTuple tup = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if ((tup) == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool defined = ((Form_qz_type) GETSTRUCT(tup))->typisdefined;
    ReleaseSysCache(tup);
    return defined;
}

/* The preset identifier in binary-upgrade mode, used up; else a new one. */
static Oid
new_type_oid(Relation qz_type_desc)
{
    if (IsBinaryUpgrade) {
        if (!OidIsValid(binary_upgrade_next_qz_type_oid))
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("qz_type OID value not set when in binary upgrade mode"));
        Oid typoid = binary_upgrade_next_qz_type_oid;
        binary_upgrade_next_qz_type_oid = InvalidOid;
        return typoid;
    }
    return GetNewOidWithIndex(qz_type_desc, TypeOidIndexId, Anum_qz_type_oid);
}

ObjectAddress
TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId)
{
    Relation qz_type_desc = table_open(TypeRelationId, RowExclusiveLock);
    TupleDesc tupDesc = RelationGetDescr(qz_type_desc);
    Datum values[Natts_qz_type];
    bool nulls[Natts_qz_type];
    NameData name;

    memset(nulls, 0, sizeof(nulls));
    namestrcpy(&name, typeName);
    Oid typoid = new_type_oid(qz_type_desc);

    int c = 0;
    values[c++] = ObjectIdGetDatum(typoid);
    values[c++] = PointerGetDatum(&name);
    values[c++] = ObjectIdGetDatum(typeNamespace);
    values[c++] = ObjectIdGetDatum(ownerId);
    values[c++] = Int16GetDatum(sizeof(int32));
    values[c++] = BoolGetDatum(true);
    values[c++] = CharGetDatum(TYPTYPE_PSEUDO);
    values[c++] = CharGetDatum('P');
    values[c++] = BoolGetDatum(false);
    values[c++] = BoolGetDatum(false);
    values[c++] = CharGetDatum(',');
    values[c++] = ObjectIdGetDatum(InvalidOid); /* typrelid */
    values[c++] = ObjectIdGetDatum(InvalidOid); /* typsubscript */
    values[c++] = ObjectIdGetDatum(InvalidOid); /* typelem */
    values[c++] = ObjectIdGetDatum(InvalidOid); /* typarray */
    values[c++] = ObjectIdGetDatum(F_SHELL_IN);
    values[c++] = ObjectIdGetDatum(F_SHELL_OUT);
    for (int i = 0; i < 5; i++)
        values[c++] = ObjectIdGetDatum(InvalidOid); /* receive .. analyze */
    values[c++] = CharGetDatum('i');
    values[c++] = CharGetDatum('p');
    values[c++] = BoolGetDatum(false);
    values[c++] = ObjectIdGetDatum(InvalidOid);
    values[c++] = Int32GetDatum(-1);
    values[c++] = Int32GetDatum(0);
    values[c++] = ObjectIdGetDatum(InvalidOid);
    for (; c < Natts_qz_type; c++) {
        values[c] = (Datum) 0;
        nulls[c] = true;
    }

    HeapTuple tup = heap_form_tuple(tupDesc, values, nulls);
    CatalogTupleInsert(qz_type_desc, tup);
    if (!IsBootstrapProcessingMode())
        GenerateTypeDependencies(tup, qz_type_desc, nullptr, nullptr, 0, false, false, true,
                                 false);
    InvokeObjectPostCreateHook(TypeRelationId, typoid, 0);
    heap_freetuple(tup);
    table_close(qz_type_desc, RowExclusiveLock);

    ObjectAddress address;
    ObjectAddressSet(address, TypeRelationId, typoid);
    return address;
}

ObjectAddress
TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace, Oid relationOid,
           char relationKind, Oid ownerId, int16 internalSize, char typeType, char typeCategory,
           bool typePreferred, char typDelim, Oid inputProcedure, Oid outputProcedure,
           Oid receiveProcedure, Oid sendProcedure, Oid typmodinProcedure,
           Oid typmodoutProcedure, Oid analyzeProcedure, Oid subscriptProcedure,
           Oid elementType, bool isImplicitArray, Oid arrayType, Oid baseType,
           const char *defaultTypeValue, const char *defaultTypeBin, bool passedByValue,
           char alignment, char storage, int32 typeMod, int32 typNDims, bool typeNotNull,
           Oid typeCollation)
{
    if (!(internalSize > 0 || internalSize == -1 || internalSize == -2))
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("invalid type internal size %d", internalSize));

    if (passedByValue) {
        char wanted;
        switch (internalSize) {
            case 1: wanted = 'c'; break;
            case 2: wanted = 's'; break;
            case 4: wanted = 'i'; break;
            case 8: wanted = 'd'; break;
            default:
                ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("internal size %d is invalid for passed-by-value type",
                               internalSize));
        }
        if (alignment != wanted)
            ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("alignment \"%c\" is invalid for passed-by-value type of size %d",
                           alignment, internalSize));
    } else {
        if (internalSize == -1 && !(alignment == 'i' || alignment == 'd'))
            ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("alignment \"%c\" is invalid for variable-length type", alignment));
        if (internalSize == -2 && alignment != 'c')
            ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("alignment \"%c\" is invalid for variable-length type", alignment));
    }

    if (storage != 'p' && internalSize != -1)
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("fixed-size types must have storage PLAIN"));

    Datum values[Natts_qz_type];
    bool nulls[Natts_qz_type];
    bool replaces[Natts_qz_type];
    NameData name;

    memset(nulls, 0, sizeof(nulls));
    memset(replaces, true, sizeof(replaces));
    namestrcpy(&name, typeName);

    int c = 0;
    values[c++] = ObjectIdGetDatum(InvalidOid); /* set below */
    values[c++] = PointerGetDatum(&name);
    values[c++] = ObjectIdGetDatum(typeNamespace);
    values[c++] = ObjectIdGetDatum(ownerId);
    values[c++] = Int16GetDatum(internalSize);
    values[c++] = BoolGetDatum(passedByValue);
    values[c++] = CharGetDatum(typeType);
    values[c++] = CharGetDatum(typeCategory);
    values[c++] = BoolGetDatum(typePreferred);
    values[c++] = BoolGetDatum(true);
    values[c++] = CharGetDatum(typDelim);
    values[c++] = ObjectIdGetDatum(relationOid);
    values[c++] = ObjectIdGetDatum(subscriptProcedure);
    values[c++] = ObjectIdGetDatum(elementType);
    values[c++] = ObjectIdGetDatum(arrayType);
    values[c++] = ObjectIdGetDatum(inputProcedure);
    values[c++] = ObjectIdGetDatum(outputProcedure);
    values[c++] = ObjectIdGetDatum(receiveProcedure);
    values[c++] = ObjectIdGetDatum(sendProcedure);
    values[c++] = ObjectIdGetDatum(typmodinProcedure);
    values[c++] = ObjectIdGetDatum(typmodoutProcedure);
    values[c++] = ObjectIdGetDatum(analyzeProcedure);
    values[c++] = CharGetDatum(alignment);
    values[c++] = CharGetDatum(storage);
    values[c++] = BoolGetDatum(typeNotNull);
    values[c++] = ObjectIdGetDatum(baseType);
    values[c++] = Int32GetDatum(typeMod);
    values[c++] = Int32GetDatum(typNDims);
    values[c++] = ObjectIdGetDatum(typeCollation);
    if (defaultTypeBin != nullptr)
        values[c] = CStringGetTextDatum(defaultTypeBin);
    else
        nulls[c] = true;
    c++;
    if (defaultTypeValue != nullptr)
        values[c] = CStringGetTextDatum(defaultTypeValue);
    else
        nulls[c] = true;
    c++;
    /* typacl: no default privileges for types yet. */
    values[c] = (Datum) 0;
    nulls[c] = true;

    /*
     * Array and multirange types and the row types of tables live and die with another
     * object: they have no owner dependency and no privileges of their own.
     */
    bool isDependentType = isImplicitArray || typeType == TYPTYPE_MULTIRANGE ||
                           (OidIsValid(relationOid) && relationKind != RELKIND_COMPOSITE_TYPE);
    bool rebuildDeps = false;

    Relation qz_type_desc = table_open(TypeRelationId, RowExclusiveLock);
    Oid typeObjectId;
    HeapTuple tup = SearchSysCacheCopy2(CACHE_TYPE_BY_NAME, CStringGetDatum(typeName),
                                        ObjectIdGetDatum(typeNamespace));
    if ((tup) != nullptr) {
        Form_qz_type typform = (Form_qz_type) GETSTRUCT(tup);
        if (typform->typisdefined)
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("type \"%s\" already exists", typeName));
        if (typform->typowner != ownerId)
            aclcheck_error(ACLCHECK_NOT_OWNER, OBJTYPE_TYPE, typeName);
        if (OidIsValid(newTypeOid))
            elog(ERROR, "cannot assign new OID to existing shell type");

        /* The shell keeps its identifier: everything else is replaced. */
        typeObjectId = typform->oid;
        replaces[Anum_qz_type_oid - 1] = false;
        HeapTuple newtup =
            heap_modify_tuple(tup, RelationGetDescr(qz_type_desc), values, nulls, replaces);
        CatalogTupleUpdate(qz_type_desc, &newtup->self, newtup);
        tup = newtup;
        rebuildDeps = true;
    } else {
        typeObjectId = OidIsValid(newTypeOid) ? newTypeOid : new_type_oid(qz_type_desc);
        values[Anum_qz_type_oid - 1] = ObjectIdGetDatum(typeObjectId);
        tup = heap_form_tuple(RelationGetDescr(qz_type_desc), values, nulls);
        CatalogTupleInsert(qz_type_desc, tup);
    }

    if (!IsBootstrapProcessingMode()) {
        Node *defaultExpr = defaultTypeBin != nullptr ? (Node *) stringToNode(defaultTypeBin)
                                                      : nullptr;
        GenerateTypeDependencies(tup, qz_type_desc, defaultExpr, nullptr, relationKind,
                                 isImplicitArray, isDependentType, true, rebuildDeps);
    }
    InvokeObjectPostCreateHook(TypeRelationId, typeObjectId, 0);

    table_close(qz_type_desc, RowExclusiveLock);

    ObjectAddress address;
    ObjectAddressSet(address, TypeRelationId, typeObjectId);
    return address;
}

void
GenerateTypeDependencies(HeapTuple typeTuple, Relation typeCatalog, Node *defaultExpr,
                         ArrayType *typacl, char relationKind, bool isImplicitArray,
                         bool isDependentType, bool makeExtensionDep, bool rebuild)
{
    Form_qz_type typeForm = (Form_qz_type) GETSTRUCT(typeTuple);
    Oid typeObjectId = typeForm->oid;

    if (defaultExpr == nullptr) {
        bool isnull;
        Datum datum = heap_getattr(typeTuple, Anum_qz_type_typdefaultbin,
                                   RelationGetDescr(typeCatalog), &isnull);
        if (!isnull)
            defaultExpr = (Node *) stringToNode(TextDatumGetCString(datum));
    }

    if (rebuild) {
        deleteDependencyRecordsFor(TypeRelationId, typeObjectId, true);
        deleteSharedDependencyRecordsFor(TypeRelationId, typeObjectId, 0);
    }

    ObjectAddress myself;
    ObjectAddress referenced;
    ObjectAddressSet(myself, TypeRelationId, typeObjectId);
    ObjectAddressList *addrs = new_object_addresses();

    /* A multirange type is dependent, yet still named in its own schema. */
    if (!isDependentType || typeForm->typtype == TYPTYPE_MULTIRANGE) {
        ObjectAddressSet(referenced, NamespaceRelationId, typeForm->typnamespace);
        add_exact_object_address(&referenced, addrs);
    }
    if (!isDependentType)
        recordDependencyOnOwner(TypeRelationId, typeObjectId, typeForm->typowner);
    if (makeExtensionDep)
        recordDependencyOnCurrentExtension(&myself, rebuild);

    const Oid functions[] = {typeForm->typinput,   typeForm->typoutput,  typeForm->typreceive,
                             typeForm->typsend,    typeForm->typmodin,   typeForm->typmodout,
                             typeForm->typanalyze, typeForm->typsubscript};
    for (Oid function : functions) {
        if (OidIsValid(function)) {
            ObjectAddressSet(referenced, ProcedureRelationId, function);
            add_exact_object_address(&referenced, addrs);
        }
    }
    if (OidIsValid(typeForm->typbasetype)) {
        ObjectAddressSet(referenced, TypeRelationId, typeForm->typbasetype);
        add_exact_object_address(&referenced, addrs);
    }
    if (OidIsValid(typeForm->typcollation) &&
        typeForm->typcollation != DEFAULT_COLLATION_OID) {
        ObjectAddressSet(referenced, (Oid) 3456 /* qz_collation */, typeForm->typcollation);
        add_exact_object_address(&referenced, addrs);
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);

    if (defaultExpr != nullptr)
        recordDependencyOnExpr(&myself, defaultExpr, NIL, DEPENDENCY_NORMAL);

    if (OidIsValid(typeForm->typrelid)) {
        ObjectAddressSet(referenced, RelationRelationId, typeForm->typrelid);
        /* A stand-alone composite type owns its relation; a table owns its row type. */
        if (relationKind != RELKIND_COMPOSITE_TYPE)
            recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);
        else
            recordDependencyOn(&referenced, &myself, DEPENDENCY_INTERNAL);
    }
    if (OidIsValid(typeForm->typelem)) {
        ObjectAddressSet(referenced, TypeRelationId, typeForm->typelem);
        recordDependencyOn(&myself, &referenced,
                           isImplicitArray ? DEPENDENCY_INTERNAL : DEPENDENCY_NORMAL);
    }
}

void
RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace)
{
    Relation qz_type_desc = table_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if ((tuple) == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    Form_qz_type typ = (Form_qz_type) GETSTRUCT(tuple);
    Assert(typeNamespace == typ->typnamespace);
    Oid arrayOid = typ->typarray;

    Oid oldTypeOid = type_oid_by_name(newTypeName, typeNamespace);
    if (OidIsValid(oldTypeOid)) {
        /* A shell cannot be moved away: it is some type's definition in progress. */
        if (!type_is_defined(oldTypeOid) ||
            !moveArrayTypeName(oldTypeOid, newTypeName, typeNamespace))
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("type \"%s\" already exists", newTypeName));
    }

    namestrcpy(&typ->typname, newTypeName);
    CatalogTupleUpdate(qz_type_desc, &tuple->self, tuple);
    heap_freetuple(tuple);
    table_close(qz_type_desc, RowExclusiveLock);

    /* Renaming foo to _foo moved foo's array away already: it keeps that name. */
    if (OidIsValid(arrayOid) && arrayOid != oldTypeOid) {
        char *arrname = makeArrayTypeName(newTypeName, typeNamespace);
        RenameTypeInternal(arrayOid, arrname, typeNamespace);
        pfree(arrname);
    }
}

char *
makeArrayTypeName(const char *typeName, Oid typeNamespace)
{
    char *arr = (char *) palloc(NAMEDATALEN);
    int namelen = (int) strlen(typeName);

    /* Without a label: "_" and the name cut to 62 bytes. */
    int keep = qz_mbcliplen(typeName, namelen, NAMEDATALEN - 2);
    qz_snprintf(arr, NAMEDATALEN, "_%.*s", keep, typeName);

    for (int pass = 1; OidIsValid(type_oid_by_name(arr, typeNamespace)); pass++) {
        char label[16];
        qz_snprintf(label, sizeof(label), "%d", pass);
        /* "_" + name + "_" + label within 63 bytes. */
        int room = NAMEDATALEN - 1 - 2 - (int) strlen(label);
        keep = qz_mbcliplen(typeName, namelen, room);
        qz_snprintf(arr, NAMEDATALEN, "_%.*s_%s", keep, typeName, label);
    }
    return arr;
}

char *
makeMultirangeTypeName(const char *rangeTypeName, Oid typeNamespace)
{
    char buf[NAMEDATALEN * 2];
    const char *rangestr = strstr(rangeTypeName, "range");

    if (rangestr != nullptr) {
        int prefix = (int) (rangestr - rangeTypeName);
        qz_snprintf(buf, sizeof(buf), "%.*smulti%s", prefix, rangeTypeName, rangestr);
    } else {
        int keep = qz_mbcliplen(rangeTypeName, (int) strlen(rangeTypeName),
                                NAMEDATALEN - 1 - (int) strlen("_multirange"));
        qz_snprintf(buf, sizeof(buf), "%.*s_multirange", keep, rangeTypeName);
    }
    int keep = qz_mbcliplen(buf, (int) strlen(buf), NAMEDATALEN - 1);
    buf[keep] = '\0';

    if (OidIsValid(type_oid_by_name(buf, typeNamespace)))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("type \"%s\" already exists", buf),
                errdetail("Failed while creating a multirange type for type \"%s\".",
                          rangeTypeName),
                errhint("You can manually specify a multirange type name using the "
                        "\"multirange_type_name\" attribute."));
    return pstrdup(buf);
}

bool
moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace)
{
    HeapTuple tup = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if ((tup) == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    Form_qz_type typ = (Form_qz_type) GETSTRUCT(tup);
    bool defined = typ->typisdefined;
    Oid elem = typ->typelem;
    ReleaseSysCache(tup);

    /* A shell is filled in place by its definition: nothing to move. */
    if (!defined)
        return true;

    /* Only an automatically made array type may be renamed behind the user's back. */
    if (!OidIsValid(elem))
        return false;
    HeapTuple elemtup = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(elem));
    if ((elemtup) == nullptr)
        return false;
    bool is_auto_array = ((Form_qz_type) GETSTRUCT(elemtup))->typarray == typeOid;
    ReleaseSysCache(elemtup);
    if (!is_auto_array)
        return false;

    char *newname = makeArrayTypeName(typeName, typeNamespace);
    RenameTypeInternal(typeOid, newname, typeNamespace);
    /* Later name choices in this command must see the new name. */
    CommandCounterIncrement();
    pfree(newname);
    return true;
}

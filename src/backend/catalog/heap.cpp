/*
 * heap.cpp
 *    Creating relations with their catalog rows (qz_class, qz_attribute, row types) and
 *    storage, removing them again, and checking the columns of new relations.
 *
 * Relies on the relation cache for the entry of a new relation, on the table access method
 * for its files (storage.cpp for indexes and sequences), on indexing.cpp to write rows and
 * on qz_type.cpp for the row type and its array type.
 *
 * Defaults, CHECK and not-null constraints of new relations are named, merged with
 * inherited ones and stored here through qz_constraint.cpp and qz_attrdef.cpp; so are
 * partition keys and bounds.
 *
 * PLACEHOLDER until default privileges exist: a new relation gets no privileges, so no
 * dependency on the roles of its privileges is recorded.
 * PLACEHOLDER until parse analysis exists: cookDefault and cookConstraint refuse raw
 * expressions; constraints whose expression comes as node text (already analysed) are
 * stored.
 *
 * Invariants: the identifier of a new relation is locked before any of its rows exists; a
 * relation's qz_attribute rows are written in batches of at most MAX_QZ_ATTRIBUTE_INSERT
 * rows, so that one batch never needs more than 64 kB of slot memory.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/relation.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/index.h"
#include "catalog/partition.h"
#include "catalog/qz_attrdef.h"
#include "catalog/qz_am.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_partitioned_table.h"
#include "catalog/qz_statistic.h"
#include "catalog/storage.h"
#include "catalog/qz_type.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "nodes/qz_list.h"
#include "qzstat.h"
#include "utils/array.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/varlena.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

#define AttributeRelationId ((Oid) 1249)
#define AttributeRelidNumIndexId ((Oid) 2659)
#define StatisticRelidAttnumInhIndexId ((Oid) 2696)
#define Anum_qz_statistic_starelid 1
#define Anum_qz_statistic_staattnum 2

/* 65,535 bytes of slots divided by the 100-byte fixed part of a row. */
#define MAX_QZ_ATTRIBUTE_INSERT (65535 / (int) sizeof(FormData_qz_attribute))

/* Columns of qz_class and qz_attribute read through the descriptor. */
#define Natts_qz_class_fixed 31
#define Natts_qz_attribute_fixed 20

static const FormData_qz_attribute system_columns[] = {
    {0, {"ctid"}, TIDOID, 6, -1, -1, 0, false, 's', 'p', '\0', true, false, false, '\0', '\0',
     false, true, 0, InvalidOid},
    {0, {"xmin"}, XIDOID, 4, -2, -1, 0, true, 'i', 'p', '\0', true, false, false, '\0', '\0',
     false, true, 0, InvalidOid},
    {0, {"cmin"}, CIDOID, 4, -3, -1, 0, true, 'i', 'p', '\0', true, false, false, '\0', '\0',
     false, true, 0, InvalidOid},
    {0, {"xmax"}, XIDOID, 4, -4, -1, 0, true, 'i', 'p', '\0', true, false, false, '\0', '\0',
     false, true, 0, InvalidOid},
    {0, {"cmax"}, CIDOID, 4, -5, -1, 0, true, 'i', 'p', '\0', true, false, false, '\0', '\0',
     false, true, 0, InvalidOid},
    {0, {"tableoid"}, OIDOID, 4, -6, -1, 0, true, 'i', 'p', '\0', true, false, false, '\0',
     '\0', false, true, 0, InvalidOid},
};

const FormData_qz_attribute *
SystemAttributeDefinition(AttrNumber attno)
{
    if (attno >= 0 || attno < -(int) lengthof(system_columns))
        elog(ERROR, "invalid system attribute number %d", attno);
    return &system_columns[-attno - 1];
}

const FormData_qz_attribute *
SystemAttributeByName(const char *attname)
{
    for (const FormData_qz_attribute &att : system_columns)
        if (strcmp(NameStr(att.attname), attname) == 0)
            return &att;
    return nullptr;
}

/* ----------------------------------------------------------------
 * heap_create
 * ----------------------------------------------------------------
 */

Relation
heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
            RelFileNumber relfilenumber, Oid accessmtd, TupleDesc tupDesc, char relkind,
            char relpersistence, bool shared_relation, bool mapped_relation,
            bool allow_system_table_mods, TransactionId *relfrozenxid, MultiXactId *relminmxid,
            bool create_storage)
{
    Assert(OidIsValid(relid));

    if (!allow_system_table_mods &&
        ((IsCatalogNamespace(relnamespace) && relkind != RELKIND_INDEX) ||
         IsToastNamespace(relnamespace)) &&
        IsNormalProcessingMode())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("permission denied to create \"%s.%s\"",
                       get_namespace_name(relnamespace), relname),
                errdetail("System catalog modifications are currently disallowed."));

    *relfrozenxid = InvalidTransactionId;
    *relminmxid = InvalidMultiXactId;

    bool has_tablespace = relkind == RELKIND_RELATION || relkind == RELKIND_INDEX ||
                          relkind == RELKIND_TOASTVALUE || relkind == RELKIND_MATVIEW ||
                          relkind == RELKIND_PARTITIONED_TABLE ||
                          relkind == RELKIND_PARTITIONED_INDEX;
    if (!has_tablespace)
        reltablespace = InvalidOid;

    if (!RELKIND_HAS_STORAGE(relkind))
        create_storage = false;
    else if (!OidIsValid(relfilenumber))
        relfilenumber = relid;

    if (reltablespace == MyDatabaseTableSpace)
        reltablespace = InvalidOid;

    Relation rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, accessmtd,
                                              relfilenumber, reltablespace, shared_relation,
                                              mapped_relation, relpersistence, relkind);

    if (create_storage) {
        if (RELKIND_HAS_TABLE_AM(rel->class_row->relkind))
            table_relation_set_new_filelocator(rel, &rel->locator, relpersistence, relfrozenxid,
                                               relminmxid);
        else
            RelationCreateStorage(rel->locator, relpersistence, true);
    } else if (OidIsValid(reltablespace)) {
        /* No file holds the tablespace in use: a row does, so that it is not dropped. */
        recordDependencyOnTablespace(RelationRelationId, relid, reltablespace);
    }
    return rel;
}

/* ----------------------------------------------------------------
 * Column checks
 * ----------------------------------------------------------------
 */

/* The relation of a row type, or 0; read from the type catalog. */
static Oid
type_relation(Oid typid)
{
    HeapTuple tup = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid));
    if ((tup) == nullptr)
        return InvalidOid;
    Oid relid = ((Form_qz_type) GETSTRUCT(tup))->typrelid;
    ReleaseSysCache(tup);
    return relid;
}

void
CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, int flags)
{
    int natts = tupdesc->attribute_count;

    if (natts > MaxHeapAttributeNumber)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("tables can have at most %d columns", MaxHeapAttributeNumber));

    /* Views and composite types have no system columns, so any name is free there. */
    if (relkind != RELKIND_VIEW && relkind != RELKIND_COMPOSITE_TYPE) {
        for (int i = 0; i < natts; i++) {
            const char *name = NameStr(TupleDescAttr(tupdesc, i)->attname);
            if (SystemAttributeByName(name) != nullptr)
                ereport(ERROR, errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("column name \"%s\" conflicts with a system column name", name));
        }
    }

    /* A hash of names would only pay off far beyond the column limit's typical use. */
    for (int i = 1; i < natts; i++)
        for (int j = 0; j < i; j++)
            if (strcmp(NameStr(TupleDescAttr(tupdesc, j)->attname),
                       NameStr(TupleDescAttr(tupdesc, i)->attname)) == 0)
                ereport(ERROR, errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("column name \"%s\" specified more than once",
                               NameStr(TupleDescAttr(tupdesc, j)->attname)));

    for (int i = 0; i < natts; i++) {
        Form_qz_attribute att = TupleDescAttr(tupdesc, i);
        CheckAttributeType(NameStr(att->attname), att->atttypid, att->attcollation, NIL,
                           flags | (att->attgenerated == 'v' ? CHKATYPE_IS_VIRTUAL : 0));
    }
}

void
CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation,
                   List *containing_rowtypes, int flags)
{
    char att_typtype = get_typtype(atttypid);

    check_stack_depth();

    if (att_typtype == TYPTYPE_PSEUDO) {
        if (!((atttypid == ANYARRAYOID && (flags & CHKATYPE_ANYARRAY) != 0) ||
              ((atttypid == RECORDOID || atttypid == RECORDARRAYOID) &&
               (flags & CHKATYPE_ANYRECORD) != 0))) {
            if ((flags & CHKATYPE_IS_PARTKEY) != 0)
                ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("partition key column %s has pseudo-type %s", attname,
                               format_type_be(atttypid)));
            ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                    errmsg("column \"%s\" has pseudo-type %s", attname,
                           format_type_be(atttypid)));
        }
    } else if (att_typtype == TYPTYPE_DOMAIN) {
        if ((flags & CHKATYPE_IS_VIRTUAL) != 0)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("virtual generated column \"%s\" cannot have a domain type",
                           attname));
        CheckAttributeType(attname, getBaseType(atttypid), attcollation, containing_rowtypes,
                           flags);
        return;
    } else if (att_typtype == TYPTYPE_COMPOSITE) {
        if (list_member_oid(containing_rowtypes, atttypid))
            ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                    errmsg("composite type %s cannot be made a member of itself",
                           format_type_be(atttypid)));
        containing_rowtypes = lappend_oid(containing_rowtypes, atttypid);
        Oid relid = type_relation(atttypid);
        if (OidIsValid(relid)) {
            Relation relation = relation_open(relid, AccessShareLock);
            TupleDesc tupdesc = RelationGetDescr(relation);
            for (int i = 0; i < tupdesc->attribute_count; i++) {
                Form_qz_attribute attr = TupleDescAttr(tupdesc, i);
                if (attr->attisdropped)
                    continue;
                CheckAttributeType(NameStr(attr->attname), attr->atttypid, attr->attcollation,
                                   containing_rowtypes, flags & ~CHKATYPE_IS_PARTKEY);
            }
            relation_close(relation, AccessShareLock);
        }
        containing_rowtypes = list_delete_last(containing_rowtypes);
    } else if (att_typtype == TYPTYPE_RANGE) {
        CheckAttributeType(attname, get_range_subtype(atttypid), get_typcollation(atttypid),
                           containing_rowtypes, flags);
    } else {
        Oid att_typelem = get_element_type(atttypid);
        if (OidIsValid(att_typelem))
            CheckAttributeType(attname, att_typelem, attcollation, containing_rowtypes, flags);
    }

    if ((flags & CHKATYPE_IS_VIRTUAL) != 0 && atttypid >= FirstUnpinnedObjectId)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("virtual generated column \"%s\" cannot have a user-defined type",
                       attname),
                errdetail("Virtual generated columns that make use of user-defined types are "
                          "not yet supported."));

    if (!OidIsValid(attcollation) && OidIsValid(get_typcollation(atttypid))) {
        if ((flags & CHKATYPE_IS_PARTKEY) != 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                    errmsg("no collation was derived for partition key column %s with "
                           "collatable type %s",
                           attname, format_type_be(atttypid)),
                    errhint("Use the COLLATE clause to set the collation explicitly."));
        ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                errmsg("no collation was derived for column \"%s\" with collatable type %s",
                       attname, format_type_be(atttypid)),
                errhint("Use the COLLATE clause to set the collation explicitly."));
    }
}

/* ----------------------------------------------------------------
 * Catalog rows
 * ----------------------------------------------------------------
 */

void
InsertQzAttributeTuples(Relation qz_attribute_rel, TupleDesc tupdesc, Oid new_rel_oid,
                        const FormExtraData_qz_attribute tupdesc_extra[],
                        CatalogIndexState indstate)
{
    int natts = tupdesc->attribute_count;
    if (natts <= 0)
        return;

    TupleDesc catdesc = RelationGetDescr(qz_attribute_rel);
    int catcols = catdesc->attribute_count;
    int nslots = Min(natts, MAX_QZ_ATTRIBUTE_INSERT);
    TupleTableSlot **slot = (TupleTableSlot **) palloc(sizeof(TupleTableSlot *) * nslots);
    for (int i = 0; i < nslots; i++)
        slot[i] = MakeSingleTupleTableSlot(catdesc, &TTSOpsHeapTuple);

    bool close_index = false;
    int slotCount = 0;
    for (int natts_inserted = 0; natts_inserted < natts; natts_inserted++) {
        Form_qz_attribute attrs = TupleDescAttr(tupdesc, natts_inserted);
        const FormExtraData_qz_attribute *extra =
            tupdesc_extra != nullptr ? &tupdesc_extra[natts_inserted] : nullptr;
        TupleTableSlot *s = slot[slotCount];

        slot_clear(s);
        memset(s->isnull, false, catcols * sizeof(bool));
        Datum *v = s->values;
        int c = 0;
        v[c++] = ObjectIdGetDatum(OidIsValid(new_rel_oid) ? new_rel_oid : attrs->attrelid);
        v[c++] = PointerGetDatum(&attrs->attname);
        v[c++] = ObjectIdGetDatum(attrs->atttypid);
        v[c++] = Int16GetDatum(attrs->attlen);
        v[c++] = Int16GetDatum(attrs->attnum);
        v[c++] = Int32GetDatum(attrs->atttypmod);
        v[c++] = Int16GetDatum(attrs->attndims);
        v[c++] = BoolGetDatum(attrs->attbyval);
        v[c++] = CharGetDatum(attrs->attalign);
        v[c++] = CharGetDatum(attrs->attstorage);
        v[c++] = CharGetDatum(attrs->attcompression);
        v[c++] = BoolGetDatum(attrs->attnotnull);
        v[c++] = BoolGetDatum(attrs->atthasdef);
        v[c++] = BoolGetDatum(attrs->atthasmissing);
        v[c++] = CharGetDatum(attrs->attidentity);
        v[c++] = CharGetDatum(attrs->attgenerated);
        v[c++] = BoolGetDatum(attrs->attisdropped);
        v[c++] = BoolGetDatum(attrs->attislocal);
        v[c++] = Int16GetDatum(attrs->attinhcount);
        v[c++] = ObjectIdGetDatum(attrs->attcollation);
        /* attstattarget, attacl, attoptions, attfdwoptions, attmissingval */
        for (int k = Natts_qz_attribute_fixed; k < catcols; k++) {
            v[k] = (Datum) 0;
            s->isnull[k] = true;
        }
        if (extra != nullptr && catcols > Natts_qz_attribute_fixed + 2) {
            v[Natts_qz_attribute_fixed] = extra->attstattarget;
            s->isnull[Natts_qz_attribute_fixed] = extra->attstattarget_null;
            v[Natts_qz_attribute_fixed + 2] = extra->attoptions;
            s->isnull[Natts_qz_attribute_fixed + 2] = extra->attoptions_null;
        }
        ExecStoreVirtualTuple(s);
        slotCount++;

        if (slotCount == nslots || natts_inserted == natts - 1) {
            if (indstate == nullptr) {
                indstate = CatalogOpenIndexes(qz_attribute_rel);
                close_index = true;
            }
            CatalogTuplesMultiInsertWithInfo(qz_attribute_rel, slot, slotCount, indstate);
            slotCount = 0;
        }
    }

    if (close_index)
        CatalogCloseIndexes(indstate);
    for (int i = 0; i < nslots; i++)
        ExecDropSingleTupleTableSlot(slot[i]);
    pfree(slot);
}

void
InsertQzClassTuple(Relation qz_class_desc, Relation new_rel_desc, Oid new_rel_oid, Datum relacl,
                   Datum reloptions)
{
    const FormData_qz_class *rd_rel = new_rel_desc->class_row;
    TupleDesc catdesc = RelationGetDescr(qz_class_desc);
    int catcols = catdesc->attribute_count;
    Datum *values = (Datum *) palloc0(catcols * sizeof(Datum));
    bool *nulls = (bool *) palloc0(catcols * sizeof(bool));
    int c = 0;

    values[c++] = ObjectIdGetDatum(new_rel_oid);
    values[c++] = PointerGetDatum(&rd_rel->relname);
    values[c++] = ObjectIdGetDatum(rd_rel->relnamespace);
    values[c++] = ObjectIdGetDatum(rd_rel->reltype);
    values[c++] = ObjectIdGetDatum(rd_rel->reloftype);
    values[c++] = ObjectIdGetDatum(rd_rel->relowner);
    values[c++] = ObjectIdGetDatum(rd_rel->relam);
    values[c++] = ObjectIdGetDatum(rd_rel->relfilenode);
    values[c++] = ObjectIdGetDatum(rd_rel->reltablespace);
    values[c++] = Int32GetDatum(rd_rel->relpages);
    values[c++] = Float4GetDatum(rd_rel->reltuples);
    values[c++] = Int32GetDatum(rd_rel->relallvisible);
    values[c++] = Int32GetDatum(rd_rel->relallfrozen);
    values[c++] = ObjectIdGetDatum(rd_rel->reltoastrelid);
    values[c++] = BoolGetDatum(rd_rel->relhasindex);
    values[c++] = BoolGetDatum(rd_rel->relisshared);
    values[c++] = CharGetDatum(rd_rel->relpersistence);
    values[c++] = CharGetDatum(rd_rel->relkind);
    values[c++] = Int16GetDatum(rd_rel->relnatts);
    values[c++] = Int16GetDatum(rd_rel->relchecks);
    values[c++] = BoolGetDatum(rd_rel->relhasrules);
    values[c++] = BoolGetDatum(rd_rel->relhastriggers);
    values[c++] = BoolGetDatum(rd_rel->relhassubclass);
    values[c++] = BoolGetDatum(rd_rel->relrowsecurity);
    values[c++] = BoolGetDatum(rd_rel->relforcerowsecurity);
    values[c++] = BoolGetDatum(rd_rel->relispopulated);
    values[c++] = CharGetDatum(rd_rel->relreplident);
    values[c++] = BoolGetDatum(rd_rel->relispartition);
    values[c++] = ObjectIdGetDatum(rd_rel->relrewrite);
    values[c++] = UInt32GetDatum(rd_rel->relfrozenxid);
    values[c++] = UInt32GetDatum(rd_rel->relminmxid);
    Assert(c == Natts_qz_class_fixed);
    /* relacl, reloptions, relpartbound */
    for (int k = Natts_qz_class_fixed; k < catcols; k++)
        nulls[k] = true;
    if (catcols > Natts_qz_class_fixed) {
        values[Natts_qz_class_fixed] = relacl;
        nulls[Natts_qz_class_fixed] = relacl == (Datum) 0;
    }
    if (catcols > Natts_qz_class_fixed + 1) {
        values[Natts_qz_class_fixed + 1] = reloptions;
        nulls[Natts_qz_class_fixed + 1] = reloptions == (Datum) 0;
    }

    HeapTuple tup = heap_form_tuple(catdesc, values, nulls);
    CatalogTupleInsert(qz_class_desc, tup);
    heap_freetuple(tup);
    pfree(values);
    pfree(nulls);
}

/* The user columns' rows, then (except for views and composite types) the system columns'. */
static void
AddNewAttributeTuples(Oid new_rel_oid, TupleDesc tupdesc, char relkind)
{
    Relation rel = table_open(AttributeRelationId, RowExclusiveLock);
    CatalogIndexState indstate = CatalogOpenIndexes(rel);

    InsertQzAttributeTuples(rel, tupdesc, new_rel_oid, nullptr, indstate);

    if (relkind != RELKIND_VIEW && relkind != RELKIND_COMPOSITE_TYPE) {
        TupleDesc td = CreateTemplateTupleDesc(lengthof(system_columns));
        for (int i = 0; i < (int) lengthof(system_columns); i++)
            memcpy(TupleDescAttr(td, i), &system_columns[i], sizeof(FormData_qz_attribute));
        InsertQzAttributeTuples(rel, td, new_rel_oid, nullptr, indstate);
        pfree(td);
    }

    CatalogCloseIndexes(indstate);
    table_close(rel, RowExclusiveLock);

    if (IsBootstrapProcessingMode())
        return;
    for (int i = 0; i < tupdesc->attribute_count; i++) {
        Form_qz_attribute attr = TupleDescAttr(tupdesc, i);
        ObjectAddress column;
        ObjectAddress referenced[2];
        int count = 0;
        ObjectAddressSubSet(column, RelationRelationId, new_rel_oid, attr->attnum);
        ObjectAddressSet(referenced[count++], TypeRelationId, attr->atttypid);
        if (OidIsValid(attr->attcollation) && attr->attcollation != DEFAULT_COLLATION_OID)
            ObjectAddressSet(referenced[count++], CollationRelationId, attr->attcollation);
        recordMultipleDependencies(&column, referenced, count, DEPENDENCY_NORMAL);
    }
}

/*
 * What a new relation depends on: its owner, its extension, and (normal) its schema, its
 * "of" type and its access method.
 */
static void
record_new_relation_dependencies(Oid relid, Oid relnamespace, Oid reloftypeid, Oid ownerid,
                                 Oid accessmtd, char relkind)
{
    ObjectAddress myself;
    ObjectAddressSet(myself, RelationRelationId, relid);
    recordDependencyOnOwner(RelationRelationId, relid, ownerid);
    recordDependencyOnCurrentExtension(&myself, false);

    ObjectAddressList *addrs = new_object_addresses();
    ObjectAddress referenced;
    ObjectAddressSet(referenced, NamespaceRelationId, relnamespace);
    add_exact_object_address(&referenced, addrs);
    if (OidIsValid(reloftypeid)) {
        ObjectAddressSet(referenced, TypeRelationId, reloftypeid);
        add_exact_object_address(&referenced, addrs);
    }
    /* A partitioned table has an access method only when one was given. */
    if ((relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW ||
         relkind == RELKIND_PARTITIONED_TABLE) &&
        OidIsValid(accessmtd)) {
        ObjectAddressSet(referenced, AccessMethodRelationId, accessmtd);
        add_exact_object_address(&referenced, addrs);
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);
}

/* The row type of a new relation; its address. */
static ObjectAddress
AddNewRelationType(const char *typeName, Oid typeNamespace, Oid new_rel_oid, char new_rel_kind,
                   Oid ownerid, Oid new_row_type, Oid new_array_type)
{
    return TypeCreate(new_row_type, typeName, typeNamespace, new_rel_oid, new_rel_kind, ownerid,
                      -1, TYPTYPE_COMPOSITE, 'C', false, ',', F_RECORD_IN, F_RECORD_OUT,
                      F_RECORD_RECV, F_RECORD_SEND, InvalidOid, InvalidOid, InvalidOid,
                      InvalidOid, InvalidOid, false, new_array_type, InvalidOid, nullptr,
                      nullptr, false, 'd', 'x', -1, 0, false, InvalidOid);
}

/* ----------------------------------------------------------------
 * heap_create_with_catalog
 * ----------------------------------------------------------------
 */

Oid
heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                         Oid reltypeid, Oid reloftypeid, Oid ownerid, Oid accessmtd,
                         TupleDesc tupdesc, List *cooked_constraints, char relkind,
                         char relpersistence, bool shared_relation, bool mapped_relation,
                         OnCommitKind oncommit, Datum reloptions, bool use_user_acl,
                         bool allow_system_table_mods, bool is_internal, Oid relrewrite,
                         ObjectAddress *typaddress)
{
    Relation qz_class_desc = table_open(RelationRelationId, RowExclusiveLock);

    CheckAttributeNamesTypes(tupdesc, relkind,
                             allow_system_table_mods ? CHKATYPE_ANYARRAY : 0);

    if (OidIsValid(GetSysCacheOid2(CACHE_CLASS_BY_NAME, 1, CStringGetDatum(relname),
                                   ObjectIdGetDatum(relnamespace))))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_TABLE),
                errmsg("relation \"%s\" already exists", relname));

    Oid old_type_oid = GetSysCacheOid2(CACHE_TYPE_BY_NAME, 1, CStringGetDatum(relname),
                                       ObjectIdGetDatum(relnamespace));
    if (OidIsValid(old_type_oid)) {
        if (!moveArrayTypeName(old_type_oid, relname, relnamespace))
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("type \"%s\" already exists", relname),
                    errhint("A relation has an associated type of the same name, so you must "
                            "use a name that doesn't conflict with any existing type."));
    }

    if (shared_relation && reltablespace != GLOBALTABLESPACE_OID)
        elog(ERROR, "shared relations must be placed in qz_global tablespace");

    RelFileNumber relfilenumber = InvalidRelFileNumber;
    if (!OidIsValid(relid)) {
        if (IsBinaryUpgrade)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("qz_class heap OID value not set when in binary upgrade mode"));
        relid = GetNewRelFileNumber(reltablespace, qz_class_desc, relpersistence);
    }

    /* Before any row exists, so that no one can use the relation before commit. */
    LockRelationOid(relid, AccessExclusiveLock);

    TransactionId relfrozenxid;
    MultiXactId relminmxid;
    Relation new_rel_desc = heap_create(relname, relnamespace, reltablespace, relid,
                                        relfilenumber, accessmtd, tupdesc, relkind,
                                        relpersistence, shared_relation, mapped_relation,
                                        allow_system_table_mods, &relfrozenxid, &relminmxid,
                                        true);
    Assert(relid == RelationGetRelid(new_rel_desc));
    new_rel_desc->class_row->relrewrite = relrewrite;

    ObjectAddress new_type_addr = InvalidObjectAddress;
    Oid new_type_oid = InvalidOid;
    if (!(relkind == RELKIND_SEQUENCE || relkind == RELKIND_TOASTVALUE ||
          relkind == RELKIND_INDEX || relkind == RELKIND_PARTITIONED_INDEX)) {
        Oid new_array_oid = AssignTypeArrayOid();

        new_type_addr = AddNewRelationType(relname, relnamespace, relid, relkind, ownerid,
                                           reltypeid, new_array_oid);
        new_type_oid = new_type_addr.object_id;
        if (typaddress != nullptr)
            *typaddress = new_type_addr;

        char *relarrayname = makeArrayTypeName(relname, relnamespace);
        TypeCreate(new_array_oid, relarrayname, relnamespace, InvalidOid, 0, ownerid, -1,
                   TYPTYPE_BASE, 'A', false, ',', F_ARRAY_IN, F_ARRAY_OUT, F_ARRAY_RECV,
                   F_ARRAY_SEND, InvalidOid, InvalidOid, F_ARRAY_TYPANALYZE,
                   F_ARRAY_SUBSCRIPT_HANDLER, new_type_oid, true, InvalidOid, InvalidOid,
                   nullptr, nullptr, false, 'd', 'x', -1, 0, false, InvalidOid);
        pfree(relarrayname);
    } else if (typaddress != nullptr) {
        *typaddress = InvalidObjectAddress;
    }

    FormData_qz_class *new_rel_reltup = new_rel_desc->class_row;
    new_rel_reltup->relpages = 0;
    new_rel_reltup->reltuples = -1;
    new_rel_reltup->relallvisible = 0;
    new_rel_reltup->relallfrozen = 0;
    if (relkind == RELKIND_SEQUENCE) {
        new_rel_reltup->relpages = 1;
        new_rel_reltup->reltuples = 1;
    }
    new_rel_reltup->relfrozenxid = relfrozenxid;
    new_rel_reltup->relminmxid = relminmxid;
    new_rel_reltup->relowner = ownerid;
    new_rel_reltup->reltype = new_type_oid;
    new_rel_reltup->reloftype = reloftypeid;
    new_rel_reltup->relispartition = false;
    new_rel_desc->rd_att->row_type = OidIsValid(new_type_oid) ? new_type_oid : RECORDOID;
    new_rel_desc->rd_att->row_typmod = -1;

    InsertQzClassTuple(qz_class_desc, new_rel_desc, relid, (Datum) 0, reloptions);
    AddNewAttributeTuples(relid, new_rel_desc->rd_att, relkind);
    if (relkind != RELKIND_COMPOSITE_TYPE && relkind != RELKIND_TOASTVALUE &&
        !IsBootstrapProcessingMode())
        record_new_relation_dependencies(relid, relnamespace, reloftypeid, ownerid, accessmtd,
                                         relkind);

    StoreConstraints(new_rel_desc, cooked_constraints, is_internal);
    InvokeObjectPostCreateHookArg(RelationRelationId, relid, 0, is_internal);

    CommandCounterIncrement();

    table_close(new_rel_desc, NoLock);
    table_close(qz_class_desc, RowExclusiveLock);
    return relid;
}

/* ----------------------------------------------------------------
 * Removal
 * ----------------------------------------------------------------
 */

void
DeleteRelationTuple(Oid relid)
{
    Relation qz_class_desc = table_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if ((tup) == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    CatalogTupleDelete(qz_class_desc, &tup->self);
    ReleaseSysCache(tup);
    table_close(qz_class_desc, RowExclusiveLock);
}

/* Deletes the relation's column rows, all of them or only those numbered 0 and below. */
static void
delete_attribute_rows(Oid relid, bool system_only)
{
    Relation attrel = table_open(AttributeRelationId, RowExclusiveLock);
    ScanKeyData key[2];
    int nkeys = 1;

    ScanKeyInit(&key[0], 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    if (system_only) {
        ScanKeyInit(&key[1], 5, BTLessEqualStrategyNumber, (Oid) 148 /* int2le */,
                    Int16GetDatum(0));
        nkeys = 2;
    }
    SystableScanDesc scan =
        systable_beginscan(attrel, AttributeRelidNumIndexId, true, nullptr, nkeys, key);
    HeapTuple atttup;
    while ((atttup = systable_getnext(scan)) != nullptr)
        CatalogTupleDelete(attrel, &atttup->self);
    systable_endscan(scan);
    table_close(attrel, RowExclusiveLock);
}

void
DeleteAttributeTuples(Oid relid)
{
    delete_attribute_rows(relid, false);
}

void
DeleteSystemAttributeTuples(Oid relid)
{
    delete_attribute_rows(relid, true);
}

void
heap_drop_with_catalog(Oid relid)
{
    /* The catalog of foreign tables' options, whose row goes with the table. */
    constexpr Oid ForeignTableCatalogId = 3118;

    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if ((tuple) == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    bool is_partition = ((Form_qz_class) GETSTRUCT(tuple))->relispartition;
    ReleaseSysCache(tuple);

    /*
     * A partition's parent (even one it is being detached from) and the parent's default
     * partition are locked first: dropping a partition changes what the default accepts.
     */
    Oid parentOid = InvalidOid;
    Oid defaultPartOid = InvalidOid;
    if (is_partition) {
        parentOid = get_partition_parent(relid, true);
        LockRelationOid(parentOid, AccessExclusiveLock);
        defaultPartOid = get_default_partition_oid(parentOid);
        if (OidIsValid(defaultPartOid) && defaultPartOid != relid)
            LockRelationOid(defaultPartOid, AccessExclusiveLock);
    }

    Relation rel = relation_open(relid, AccessExclusiveLock);
    CheckTableNotInUse(rel, "DROP TABLE");
    CheckTableForSerializableConflictIn(rel);

    char relkind = rel->class_row->relkind;
    if (relkind == RELKIND_FOREIGN_TABLE) {
        Relation foreignTables = table_open(ForeignTableCatalogId, RowExclusiveLock);
        HeapTuple row = SearchSysCache1(CACHE_FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
        if (row == nullptr)
            elog(ERROR, "cache lookup failed for foreign table %u", relid);
        CatalogTupleDelete(foreignTables, &row->self);
        ReleaseSysCache(row);
        table_close(foreignTables, RowExclusiveLock);
    }
    if (relkind == RELKIND_PARTITIONED_TABLE)
        RemovePartitionKeyByRelId(relid);
    if (relid == defaultPartOid)
        update_default_partition_oid(parentOid, InvalidOid);

    /* The files go when the transaction commits; an abort keeps them. */
    if (RELKIND_HAS_STORAGE(relkind))
        RelationDropStorage(rel);
    qzstat_drop_relation(rel);
    relation_close(rel, NoLock);

    remove_on_commit_action(relid);
    /* No one may use the entry again; the caller's lock keeps others out. */
    RelationForgetRelation(relid);

    DeleteInheritsTuple(relid, InvalidOid, false, nullptr);
    RemoveStatistics(relid, 0);
    DeleteAttributeTuples(relid);
    DeleteRelationTuple(relid);

    if (is_partition) {
        if (OidIsValid(defaultPartOid) && defaultPartOid != relid)
            CacheInvalidateRelcacheByRelid(defaultPartOid);
        CacheInvalidateRelcacheByRelid(parentOid);
    }
}

/* ----------------------------------------------------------------
 * Defaults and constraints
 * ----------------------------------------------------------------
 */

#define Anum_qz_class_relchecks 20
#define Anum_qz_class_relhassubclass 23
#define Anum_qz_class_relispartition 28
#define Anum_qz_class_relpartbound 34
#define DEFAULT_COLLATION_OID_HEAP ((Oid) 100)

/* The columns of the relation (range-table entry 1) an expression refers to, in order. */
typedef struct ColumnRefsContext
{
    AttrNumber *attnums;
    int count;
    int capacity;
} ColumnRefsContext;

static bool
collect_column_refs_walker(Node *node, void *context_arg)
{
    ColumnRefsContext *context = (ColumnRefsContext *) context_arg;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno != 1 || var->varlevelsup != 0)
            return false;
        for (int i = 0; i < context->count; i++)
            if (context->attnums[i] == var->varattno)
                return false;
        if (context->count == context->capacity) {
            context->capacity = context->capacity == 0 ? 8 : context->capacity * 2;
            context->attnums = context->attnums == nullptr
                                   ? (AttrNumber *) palloc(context->capacity * sizeof(AttrNumber))
                                   : (AttrNumber *) repalloc(context->attnums,
                                                             context->capacity * sizeof(AttrNumber));
        }
        context->attnums[context->count++] = var->varattno;
        return false;
    }
    return expression_tree_walker(node, collect_column_refs_walker, context);
}

/* The distinct columns of the expression, in order of first appearance. */
static ColumnRefsContext
expression_columns(Node *expr)
{
    ColumnRefsContext context = {nullptr, 0, 0};
    (void) collect_column_refs_walker(expr, &context);
    return context;
}

Oid
StoreRelCheck(Relation rel, const char *ccname, Node *expr, bool is_enforced, bool is_validated,
              bool is_local, int16 inhcount, bool is_no_inherit, bool is_internal)
{
    char *ccbin = nodeToString(expr);
    ColumnRefsContext columns = expression_columns(expr);

    if (is_no_inherit && rel->class_row->relkind == RELKIND_PARTITIONED_TABLE)
        ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                errmsg("cannot add NO INHERIT constraint to partitioned table \"%s\"",
                       RelationGetRelationName(rel)));

    Oid constrOid = CreateConstraintEntry(
        ccname, RelationGetNamespace(rel), CONSTRAINT_CHECK, false, false, is_enforced,
        is_validated, InvalidOid, RelationGetRelid(rel), columns.attnums, columns.count,
        columns.count, InvalidOid, InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0,
        ' ', ' ', nullptr, 0, ' ', nullptr, expr, ccbin, is_local, inhcount, is_no_inherit,
        false, is_internal);

    if (columns.attnums != nullptr)
        pfree(columns.attnums);
    pfree(ccbin);
    return constrOid;
}

Oid
StoreNotNullConstraint(Relation rel, const char *nnname, AttrNumber attnum, bool is_validated,
                       bool is_local, int16 inhcount, bool is_no_inherit)
{
    return CreateConstraintEntry(nnname, RelationGetNamespace(rel), CONSTRAINT_NOTNULL, false,
                                 false, true, is_validated, InvalidOid, RelationGetRelid(rel),
                                 &attnum, 1, 1, InvalidOid, InvalidOid, InvalidOid, nullptr,
                                 nullptr, nullptr, nullptr, 0, ' ', ' ', nullptr, 0, ' ',
                                 nullptr, nullptr, nullptr, is_local, inhcount, is_no_inherit,
                                 false, false);
}

void
StoreConstraints(Relation rel, List *cooked_constraints, bool is_internal)
{
    if (cooked_constraints == NIL)
        return;

    /* The relation's own rows must be visible to the constraint code. */
    CommandCounterIncrement();

    int numchecks = 0;
    ListCell *lc;
    foreach (lc, cooked_constraints) {
        PreparedConstraint *con = (PreparedConstraint *) lfirst(lc);
        switch (con->contype) {
            case CONSTR_DEFAULT:
                con->conoid = StoreAttrDefault(rel, con->attnum, con->expr, is_internal);
                break;
            case CONSTR_CHECK:
                con->conoid = StoreRelCheck(rel, con->name, con->expr, con->is_enforced,
                                            !con->skip_validation, con->is_local, con->inhcount,
                                            con->is_no_inherit, is_internal);
                numchecks++;
                break;
            default:
                elog(ERROR, "unrecognized constraint type: %d", (int) con->contype);
        }
    }
    if (numchecks > 0)
        SetRelationNumChecks(rel, numchecks);
}

void
SetRelationNumChecks(Relation rel, int numchecks)
{
    Relation relrel = table_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup =
        SearchSysCacheCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
    if (!((reltup) != nullptr))
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    Form_qz_class relStruct = (Form_qz_class) GETSTRUCT(reltup);

    if (relStruct->relchecks != numchecks) {
        relStruct->relchecks = (int16) numchecks;
        CatalogTupleUpdate(relrel, &reltup->self, reltup);
    } else {
        /* No row change to announce it: the other sessions still need the new constraints. */
        CacheInvalidateRelcache(rel);
    }
    heap_freetuple(reltup);
    table_close(relrel, RowExclusiveLock);
}

Node *
cookDefault(ParseState *, Node *, Oid, int32, const char *attname, char)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("the default expression of column \"%s\" cannot be analysed yet", attname));
}

Node *
cookConstraint(ParseState *, Node *, const char *)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("check constraint expressions cannot be analysed yet"));
}

/*
 * Merges a new CHECK with an existing constraint of the same name; false when there is none.
 * Errors when the existing one cannot take it.
 */
static bool
MergeWithExistingConstraint(Relation rel, const char *ccname, Node *expr, bool allow_merge,
                            bool is_local, bool is_enforced, bool is_initially_valid,
                            bool is_no_inherit)
{
    Relation conDesc = table_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tup = nullptr;
    {
        ScanKeyData skey[3];
        NameData namebuf;
        namestrcpy(&namebuf, ccname);
        ScanKeyInit(&skey[0], 9, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(RelationGetRelid(rel)));
        ScanKeyInit(&skey[1], 10, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(InvalidOid));
        ScanKeyInit(&skey[2], 2, BTEqualStrategyNumber, (Oid) 62 /* nameeq */,
                    PointerGetDatum(&namebuf));
        SystableScanDesc conscan = systable_beginscan(conDesc, ConstraintRelidTypidNameIndexId,
                                                      true, nullptr, 3, skey);
        HeapTuple found = systable_getnext(conscan);
        if (((found) != nullptr))
            tup = heap_copytuple(found);
        systable_endscan(conscan);
    }
    if (tup == nullptr) {
        table_close(conDesc, RowExclusiveLock);
        return false;
    }

    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tup);
    bool found = false;
    if (con->contype == CONSTRAINT_CHECK) {
        bool isnull;
        Datum val = heap_getattr(tup, Anum_qz_constraint_conbin, RelationGetDescr(conDesc),
                                 &isnull);
        if (isnull)
            elog(ERROR, "null conbin for rel %s", RelationGetRelationName(rel));
        found = equal(expr, stringToNode(TextDatumGetCString(val)));
    }

    /* Re-adding locally what was only inherited is always fine outside partitions. */
    if (is_local && !con->conislocal && !rel->class_row->relispartition)
        allow_merge = true;

    if (!found || !allow_merge)
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("constraint \"%s\" for relation \"%s\" already exists", ccname,
                       RelationGetRelationName(rel)));

    if (con->connoinherit)
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("constraint \"%s\" conflicts with non-inherited constraint on relation "
                       "\"%s\"",
                       ccname, RelationGetRelationName(rel)));
    if (con->coninhcount > 0 && is_no_inherit)
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("constraint \"%s\" conflicts with inherited constraint on relation "
                       "\"%s\"",
                       ccname, RelationGetRelationName(rel)));
    if (is_initially_valid && con->conenforced && !con->convalidated)
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("constraint \"%s\" conflicts with NOT VALID constraint on relation "
                       "\"%s\"",
                       ccname, RelationGetRelationName(rel)));
    if ((!is_local && is_enforced && !con->conenforced) ||
        (is_local && !is_enforced && con->conenforced))
        ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                errmsg("constraint \"%s\" conflicts with NOT ENFORCED constraint on relation "
                       "\"%s\"",
                       ccname, RelationGetRelationName(rel)));

    ereport(NOTICE, errmsg("merging constraint \"%s\" with inherited definition", ccname));

    if (rel->class_row->relispartition) {
        /* A partition's constraint comes from its one parent and nowhere else. */
        con->coninhcount = 1;
        con->conislocal = false;
    } else if (is_local) {
        con->conislocal = true;
    } else {
        if (con->coninhcount == INT16_MAX)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("too many inheritance parents"));
        con->coninhcount++;
    }
    if (is_no_inherit)
        con->connoinherit = true;
    if (is_enforced && !con->conenforced) {
        con->conenforced = true;
        con->convalidated = true;
    }

    CatalogTupleUpdate(conDesc, &tup->self, tup);
    heap_freetuple(tup);
    table_close(conDesc, RowExclusiveLock);
    return true;
}

static PreparedConstraint *
new_prepared(int contype, Oid conoid, const char *name, AttrNumber attnum, Node *expr,
             bool skip_validation, bool is_local, bool is_no_inherit)
{
    PreparedConstraint *cooked = (PreparedConstraint *) palloc(sizeof(PreparedConstraint));
    cooked->contype = contype;
    cooked->conoid = conoid;
    cooked->name = name != nullptr ? pstrdup(name) : nullptr;
    cooked->attnum = attnum;
    cooked->expr = expr;
    cooked->is_enforced = true;
    cooked->skip_validation = skip_validation;
    cooked->is_local = is_local;
    cooked->inhcount = is_local ? 0 : 1;
    cooked->is_no_inherit = is_no_inherit;
    return cooked;
}

static bool
name_in_list(List *names, const char *name)
{
    ListCell *lc;
    foreach (lc, names)
        if (strcmp((const char *) lfirst(lc), name) == 0)
            return true;
    return false;
}

/* The column of a not-null constraint named by its first key; errors for a system column. */
static AttrNumber
not_null_column(Relation rel, const char *colname)
{
    AttrNumber colnum = get_attnum(RelationGetRelid(rel), colname);
    if (colnum == InvalidAttrNumber)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                errmsg("column \"%s\" of relation \"%s\" does not exist", colname,
                       RelationGetRelationName(rel)));
    if (colnum < InvalidAttrNumber)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot add not-null constraint on system column \"%s\"", colname));
    return colnum;
}

List *
AddRelationNewConstraints(Relation rel, List *newColDefaults, List *newConstraints,
                          bool allow_merge, bool is_local, bool is_internal,
                          const char *queryString)
{
    (void) queryString; /* the source text of the parse state, once expressions are analysed */
    List *cookedConstraints = NIL;
    TupleDesc tupleDesc = RelationGetDescr(rel);
    int numchecks = tupleDesc->constraints != nullptr ? tupleDesc->constraints->check_count : 0;

    ListCell *cell;
    foreach (cell, newColDefaults) {
        ColumnDefaultSpec *colDef = (ColumnDefaultSpec *) lfirst(cell);
        Form_qz_attribute atp = TupleDescAttr(rel->rd_att, colDef->attnum - 1);
        Node *expr = cookDefault(nullptr, colDef->raw_default, atp->atttypid, atp->atttypmod,
                                 NameStr(atp->attname), colDef->generated);
        /* A plain DEFAULT NULL means no default; a generated column keeps even a null. */
        if (expr == nullptr ||
            (!colDef->generated && IsA(expr, Const) && ((Const *) expr)->constisnull))
            continue;
        Oid defOid = StoreAttrDefault(rel, colDef->attnum, expr, is_internal);
        cookedConstraints = lappend(cookedConstraints,
                                    new_prepared(CONSTR_DEFAULT, defOid, nullptr, colDef->attnum,
                                                 expr, false, is_local, false));
    }

    List *checknames = NIL;
    List *nnnames = NIL;
    foreach (cell, newConstraints) {
        Constraint *cdef = (Constraint *) lfirst(cell);

        if (cdef->contype == CONSTR_CHECK) {
            Node *expr;
            if (cdef->raw_expr != nullptr)
                expr = cookConstraint(nullptr, cdef->raw_expr, RelationGetRelationName(rel));
            else
                expr = (Node *) stringToNode(cdef->cooked_expr);

            char *ccname;
            if (cdef->conname != nullptr) {
                if (name_in_list(checknames, cdef->conname))
                    ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("check constraint \"%s\" already exists", cdef->conname));
                checknames = lappend(checknames, cdef->conname);
                if (MergeWithExistingConstraint(rel, cdef->conname, expr, allow_merge, is_local,
                                                cdef->is_enforced, cdef->initially_valid,
                                                cdef->is_no_inherit))
                    continue;
                ccname = cdef->conname;
            } else {
                ColumnRefsContext columns = expression_columns(expr);
                const char *colname = nullptr;
                if (columns.count == 1 && columns.attnums[0] > 0)
                    colname = NameStr(TupleDescAttr(tupleDesc, columns.attnums[0] - 1)->attname);
                ccname = ChooseConstraintName(RelationGetRelationName(rel), colname, "check",
                                              RelationGetNamespace(rel), checknames);
                checknames = lappend(checknames, ccname);
            }

            Oid constrOid = StoreRelCheck(rel, ccname, expr, cdef->is_enforced,
                                          cdef->initially_valid, is_local, is_local ? 0 : 1,
                                          cdef->is_no_inherit, is_internal);
            numchecks++;
            PreparedConstraint *cooked =
                new_prepared(CONSTR_CHECK, constrOid, ccname, 0, expr, cdef->skip_validation,
                             is_local, cdef->is_no_inherit);
            cooked->is_enforced = cdef->is_enforced;
            cookedConstraints = lappend(cookedConstraints, cooked);
        } else if (cdef->contype == CONSTR_NOTNULL) {
            const char *colname = ((String *) (linitial(cdef->keys)))->strval;
            AttrNumber colnum = not_null_column(rel, colname);

            if (AdjustNotNullInheritance(RelationGetRelid(rel), colnum, cdef->conname, is_local,
                                         cdef->is_no_inherit, cdef->skip_validation))
                continue;

            char *nnname;
            if (cdef->conname != nullptr) {
                if (ConstraintNameIsUsed(CONSTRAINT_RELATION, RelationGetRelid(rel),
                                         cdef->conname))
                    ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("constraint \"%s\" for relation \"%s\" already exists",
                                   cdef->conname, RelationGetRelationName(rel)));
                nnname = cdef->conname;
            } else {
                nnname = ChooseConstraintName(RelationGetRelationName(rel), colname, "not_null",
                                              RelationGetNamespace(rel), nnnames);
            }
            nnnames = lappend(nnnames, nnname);

            Oid constrOid = StoreNotNullConstraint(rel, nnname, colnum, cdef->initially_valid,
                                                   is_local, is_local ? 0 : 1,
                                                   cdef->is_no_inherit);
            cookedConstraints = lappend(cookedConstraints,
                                        new_prepared(CONSTR_NOTNULL, constrOid, nnname, colnum,
                                                     nullptr, cdef->skip_validation, is_local,
                                                     cdef->is_no_inherit));
        }
    }

    /* Also with only defaults added: other sessions must rebuild their entry either way. */
    SetRelationNumChecks(rel, numchecks);
    return cookedConstraints;
}

List *
AddRelationNotNullConstraints(Relation rel, List *constraints, List *old_notnulls,
                              List *existing_constraints)
{
    List *givennames = NIL;
    List *nnnames = list_copy(existing_constraints);
    List *nncols = NIL;

    /*
     * Entries are taken out of both lists as they are merged: foreach_delete_current keeps
     * the walk valid while later entries for the same column go.
     */
    for (int outerpos = 0; outerpos < list_length(constraints); outerpos++) {
        Constraint *constr = (Constraint *) list_nth(constraints, outerpos);
        int16 inhcount = 0;
        const char *colname = ((String *) (linitial(constr->keys)))->strval;
        AttrNumber attnum = not_null_column(rel, colname);

        for (int restpos = outerpos + 1; restpos < list_length(constraints);) {
            Constraint *other = (Constraint *) list_nth(constraints, restpos);
            if (strcmp(((String *) (linitial(other->keys)))->strval, colname) != 0) {
                restpos++;
                continue;
            }
            if (other->is_no_inherit != constr->is_no_inherit)
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("conflicting NO INHERIT declaration for not-null constraint on "
                               "column \"%s\"",
                               colname));
            if (other->conname != nullptr) {
                if (constr->conname == nullptr)
                    constr->conname = other->conname;
                else if (strcmp(constr->conname, other->conname) != 0)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("conflicting not-null constraint names \"%s\" and \"%s\"",
                                   constr->conname, other->conname));
            }
            constraints = list_delete_nth_cell(constraints, restpos);
        }

        for (int oldpos = 0; oldpos < list_length(old_notnulls);) {
            PreparedConstraint *old = (PreparedConstraint *) list_nth(old_notnulls, oldpos);
            if (old->attnum != attnum) {
                oldpos++;
                continue;
            }
            if (constr->is_no_inherit)
                ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot define not-null constraint with NO INHERIT on column "
                               "\"%s\"",
                               colname),
                        errdetail("The column has an inherited not-null constraint."));
            inhcount++;
            old_notnulls = list_delete_nth_cell(old_notnulls, oldpos);
        }

        char *conname;
        if (constr->conname != nullptr) {
            if (name_in_list(givennames, constr->conname))
                ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("constraint \"%s\" for relation \"%s\" already exists",
                               constr->conname, RelationGetRelationName(rel)));
            conname = constr->conname;
            givennames = lappend(givennames, conname);
        } else {
            conname = ChooseConstraintName(RelationGetRelationName(rel), colname, "not_null",
                                           RelationGetNamespace(rel), nnnames);
        }
        nnnames = lappend(nnnames, conname);

        StoreNotNullConstraint(rel, conname, attnum, true, true, inhcount,
                               constr->is_no_inherit);
        nncols = lappend_int(nncols, attnum);
    }

    /* What only the parents give: one constraint per column, counted once per parent. */
    while (old_notnulls != NIL) {
        PreparedConstraint *cooked = (PreparedConstraint *) linitial(old_notnulls);
        const char *conname = cooked->name;
        int16 inhcount = 1;
        old_notnulls = list_delete_first(old_notnulls);

        for (int restpos = 0; restpos < list_length(old_notnulls);) {
            PreparedConstraint *other = (PreparedConstraint *) list_nth(old_notnulls, restpos);
            if (other->attnum != cooked->attnum) {
                restpos++;
                continue;
            }
            if (conname == nullptr)
                conname = other->name;
            if (inhcount == INT16_MAX)
                ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("too many inheritance parents"));
            inhcount++;
            old_notnulls = list_delete_nth_cell(old_notnulls, restpos);
        }

        char *name;
        if (conname == nullptr || name_in_list(nnnames, conname))
            name = ChooseConstraintName(RelationGetRelationName(rel),
                                        get_attname(RelationGetRelid(rel), cooked->attnum, false),
                                        "not_null", RelationGetNamespace(rel), nnnames);
        else
            name = pstrdup(conname);
        nnnames = lappend(nnnames, name);

        StoreNotNullConstraint(rel, name, cooked->attnum, true, false, inhcount, false);
        nncols = lappend_int(nncols, cooked->attnum);
    }
    return nncols;
}

/* ----------------------------------------------------------------
 * Missing values
 * ----------------------------------------------------------------
 */

#define Anum_qz_attribute_atthasmissing 14
#define Anum_qz_attribute_attmissingval 25

void
RelationClearMissing(Relation rel)
{
    Oid relid = RelationGetRelid(rel);
    int natts = RelationGetNumberOfAttributes(rel);
    Relation attr_rel = table_open(AttributeRelationId, RowExclusiveLock);
    TupleDesc attr_desc = RelationGetDescr(attr_rel);
    int ncolumns = attr_desc->attribute_count;
    Datum *repl_val = (Datum *) palloc0(ncolumns * sizeof(Datum));
    bool *repl_null = (bool *) palloc0(ncolumns * sizeof(bool));
    bool *repl_repl = (bool *) palloc0(ncolumns * sizeof(bool));
    repl_val[Anum_qz_attribute_atthasmissing - 1] = BoolGetDatum(false);
    repl_repl[Anum_qz_attribute_atthasmissing - 1] = true;
    if (ncolumns >= Anum_qz_attribute_attmissingval) {
        repl_null[Anum_qz_attribute_attmissingval - 1] = true;
        repl_repl[Anum_qz_attribute_attmissingval - 1] = true;
    }

    for (int attnum = 1; attnum <= natts; attnum++) {
        HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                          Int16GetDatum(attnum));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
        if (((Form_qz_attribute) GETSTRUCT(tuple))->atthasmissing) {
            HeapTuple newtuple = heap_modify_tuple(tuple, attr_desc, repl_val, repl_null,
                                                   repl_repl);
            CatalogTupleUpdate(attr_rel, &newtuple->self, newtuple);
            heap_freetuple(newtuple);
        }
        ReleaseSysCache(tuple);
    }
    pfree(repl_val);
    pfree(repl_null);
    pfree(repl_repl);
    table_close(attr_rel, RowExclusiveLock);
}

void
StoreAttrMissingVal(Relation rel, AttrNumber attnum, Datum missingval)
{
    Oid relid = RelationGetRelid(rel);
    Relation attr_rel = table_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                      Int16GetDatum(attnum));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    Form_qz_attribute attr = (Form_qz_attribute) GETSTRUCT(tuple);

    /* Rows stored before the column existed read this one-element array of its type. */
    ArrayType *missing = construct_array(&missingval, 1, attr->atttypid, attr->attlen,
                                         attr->attbyval, attr->attalign);
    TupleDesc attr_desc = RelationGetDescr(attr_rel);
    int ncolumns = attr_desc->attribute_count;
    Datum *repl_val = (Datum *) palloc0(ncolumns * sizeof(Datum));
    bool *repl_null = (bool *) palloc0(ncolumns * sizeof(bool));
    bool *repl_repl = (bool *) palloc0(ncolumns * sizeof(bool));
    repl_val[Anum_qz_attribute_atthasmissing - 1] = BoolGetDatum(true);
    repl_repl[Anum_qz_attribute_atthasmissing - 1] = true;
    repl_val[Anum_qz_attribute_attmissingval - 1] = PointerGetDatum(missing);
    repl_repl[Anum_qz_attribute_attmissingval - 1] = true;

    HeapTuple newtuple = heap_modify_tuple(tuple, attr_desc, repl_val, repl_null, repl_repl);
    CatalogTupleUpdate(attr_rel, &newtuple->self, newtuple);
    heap_freetuple(newtuple);
    ReleaseSysCache(tuple);
    pfree(missing);
    pfree(repl_val);
    pfree(repl_null);
    pfree(repl_repl);
    table_close(attr_rel, RowExclusiveLock);
}

/* ----------------------------------------------------------------
 * Partition keys and bounds
 * ----------------------------------------------------------------
 */

void
StorePartitionKey(Relation rel, char strategy, int16 partnatts, const AttrNumber *partattrs,
                  List *partexprs, const Oid *partopclass, const Oid *partcollation)
{
    Assert(rel->class_row->relkind == RELKIND_PARTITIONED_TABLE);

    int2vector *partattrs_vec = buildint2vector(partattrs, partnatts);
    oidvector *partopclass_vec = buildoidvector(partopclass, partnatts);
    oidvector *partcollation_vec = buildoidvector(partcollation, partnatts);

    Datum partexprDatum = (Datum) 0;
    if (partexprs != NIL) {
        char *exprString = nodeToString(partexprs);
        partexprDatum = PointerGetDatum(cstring_to_text(exprString));
        pfree(exprString);
    }

    Relation qz_partitioned_table = table_open(PartitionedRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(qz_partitioned_table);
    Datum values[Natts_qz_partitioned_table];
    bool nulls[Natts_qz_partitioned_table];
    memset(nulls, false, sizeof(nulls));
    values[Anum_qz_partitioned_table_partrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
    values[Anum_qz_partitioned_table_partstrat - 1] = CharGetDatum(strategy);
    values[Anum_qz_partitioned_table_partnatts - 1] = Int16GetDatum(partnatts);
    values[Anum_qz_partitioned_table_partdefid - 1] = ObjectIdGetDatum(InvalidOid);
    values[Anum_qz_partitioned_table_partattrs - 1] = PointerGetDatum(partattrs_vec);
    values[Anum_qz_partitioned_table_partclass - 1] = PointerGetDatum(partopclass_vec);
    values[Anum_qz_partitioned_table_partcollation - 1] = PointerGetDatum(partcollation_vec);
    values[Anum_qz_partitioned_table_partexprs - 1] = partexprDatum;
    nulls[Anum_qz_partitioned_table_partexprs - 1] = partexprs == NIL;

    HeapTuple tuple = heap_form_tuple(desc, values, nulls);
    CatalogTupleInsert(qz_partitioned_table, tuple);
    heap_freetuple(tuple);
    table_close(qz_partitioned_table, RowExclusiveLock);

    ObjectAddress myself;
    ObjectAddressSet(myself, RelationRelationId, RelationGetRelid(rel));

    ObjectAddressList *addrs = new_object_addresses();
    for (int i = 0; i < partnatts; i++) {
        ObjectAddress referenced;
        ObjectAddressSet(referenced, OperatorClassRelationId, partopclass[i]);
        add_exact_object_address(&referenced, addrs);
        if (OidIsValid(partcollation[i]) && partcollation[i] != DEFAULT_COLLATION_OID_HEAP) {
            ObjectAddressSet(referenced, CollationRelationId, partcollation[i]);
            add_exact_object_address(&referenced, addrs);
        }
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);

    /* A key column cannot be dropped on its own: it is part of the table's definition. */
    for (int i = 0; i < partnatts; i++) {
        if (partattrs[i] == 0)
            continue;
        ObjectAddress referenced;
        ObjectAddressSubSet(referenced, RelationRelationId, RelationGetRelid(rel), partattrs[i]);
        recordDependencyOn(&referenced, &myself, DEPENDENCY_INTERNAL);
    }
    if (partexprs != NIL)
        recordDependencyOnSingleRelExpr(&myself, (Node *) partexprs, RelationGetRelid(rel),
                                        DEPENDENCY_NORMAL, DEPENDENCY_INTERNAL, true);

    CacheInvalidateRelcache(rel);
}

void
RemovePartitionKeyByRelId(Oid relid)
{
    Relation rel = table_open(PartitionedRelationId, RowExclusiveLock);
    HeapTuple tuple =
        SearchSysCache1(CACHE_PARTITIONED_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for partition key of relation %u", relid);
    CatalogTupleDelete(rel, &tuple->self);
    ReleaseSysCache(tuple);
    table_close(rel, RowExclusiveLock);
}

void
StorePartitionBound(Relation rel, Relation parent, PartitionBoundSpec *bound)
{
    Relation classRel = table_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_CLASS_BY_OID,
                                          ObjectIdGetDatum(RelationGetRelid(rel)));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    TupleDesc classDesc = RelationGetDescr(classRel);

    int ncolumns = classDesc->attribute_count;
    Datum *new_val = (Datum *) palloc0(ncolumns * sizeof(Datum));
    bool *new_null = (bool *) palloc0(ncolumns * sizeof(bool));
    bool *new_repl = (bool *) palloc0(ncolumns * sizeof(bool));
    char *boundString = nodeToString(bound);
    if (ncolumns >= Anum_qz_class_relpartbound) {
        new_val[Anum_qz_class_relpartbound - 1] = PointerGetDatum(cstring_to_text(boundString));
        new_repl[Anum_qz_class_relpartbound - 1] = true;
    }
    HeapTuple newtuple = heap_modify_tuple(tuple, classDesc, new_val, new_null, new_repl);
    Form_qz_class classForm = (Form_qz_class) GETSTRUCT(newtuple);
    classForm->relispartition = true;
    /* A plain table attached as a partition may not keep children. */
    if (classForm->relkind == RELKIND_RELATION && classForm->relhassubclass)
        classForm->relhassubclass = false;
    CatalogTupleUpdate(classRel, &newtuple->self, newtuple);
    heap_freetuple(newtuple);
    heap_freetuple(tuple);
    pfree(new_val);
    pfree(new_null);
    pfree(new_repl);
    pfree(boundString);
    table_close(classRel, RowExclusiveLock);

    if (bound->is_default)
        update_default_partition_oid(RelationGetRelid(parent), RelationGetRelid(rel));

    CommandCounterIncrement();

    /* The old default partition's implicit constraint changes with the new bound. */
    Oid defaultPartOid = get_default_partition_oid(RelationGetRelid(parent));
    if (OidIsValid(defaultPartOid))
        CacheInvalidateRelcacheByRelid(defaultPartOid);
    CacheInvalidateRelcache(parent);
}

/*
 * Marks a column dropped. Its length and alignment stay, so that rows written before keep
 * being readable; everything else that describes the column is cleared.
 */
void
RemoveAttributeById(Oid relid, AttrNumber attnum)
{
    Relation rel = relation_open(relid, AccessExclusiveLock);
    Relation attr_rel = table_open(AttributeRelationId, RowExclusiveLock);

    HeapTuple tuple = SearchSysCacheCopy2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                          Int16GetDatum(attnum));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    Form_qz_attribute attr = (Form_qz_attribute) GETSTRUCT(tuple);
    attr->attisdropped = true;
    attr->atttypid = InvalidOid;
    attr->attnotnull = false;
    attr->attgenerated = '\0';
    attr->atthasmissing = false;
    char newattname[NAMEDATALEN];
    qz_snprintf(newattname, sizeof(newattname), "........qz.dropped.%d........", (int) attnum);
    namestrcpy(&attr->attname, newattname);

    /* attstattarget, attacl, attoptions, attfdwoptions and attmissingval become null. */
    TupleDesc catdesc = RelationGetDescr(attr_rel);
    int ncols = catdesc->attribute_count;
    Datum *values = (Datum *) palloc0(ncols * sizeof(Datum));
    bool *nulls = (bool *) palloc0(ncols * sizeof(bool));
    bool *replace = (bool *) palloc0(ncols * sizeof(bool));
    for (int k = Natts_qz_attribute_fixed; k < ncols; k++) {
        nulls[k] = true;
        replace[k] = true;
    }
    HeapTuple newtuple = heap_modify_tuple(tuple, catdesc, values, nulls, replace);
    CatalogTupleUpdate(attr_rel, &tuple->self, newtuple);
    heap_freetuple(newtuple);
    heap_freetuple(tuple);
    pfree(values);
    pfree(nulls);
    pfree(replace);
    table_close(attr_rel, RowExclusiveLock);

    RemoveStatistics(relid, attnum);
    relation_close(rel, NoLock);
}

/* ----------------------------------------------------------------
 * Planner statistics rows
 * ----------------------------------------------------------------
 */

void
RemoveStatistics(Oid relid, AttrNumber attnum)
{
    Relation statrel = table_open(StatisticRelationId, RowExclusiveLock);
    ScanKeyData key[2];
    int nkeys = 1;

    ScanKeyInit(&key[0], Anum_qz_statistic_starelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    if (attnum != 0) {
        ScanKeyInit(&key[1], Anum_qz_statistic_staattnum, BTEqualStrategyNumber, F_INT2EQ,
                    Int16GetDatum(attnum));
        nkeys = 2;
    }
    SystableScanDesc scan =
        systable_beginscan(statrel, StatisticRelidAttnumInhIndexId, true, nullptr, nkeys, key);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr)
        CatalogTupleDelete(statrel, &tuple->self);
    systable_endscan(scan);
    table_close(statrel, RowExclusiveLock);
}

void
CopyStatistics(Oid fromrelid, Oid torelid)
{
    Relation statrel = table_open(StatisticRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_statistic_starelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(fromrelid));
    SystableScanDesc scan =
        systable_beginscan(statrel, StatisticRelidAttnumInhIndexId, true, nullptr, 1, &key);

    /* The index handles are opened only once there is a row to copy. */
    CatalogIndexState indstate = nullptr;
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        HeapTuple copy = heap_copytuple(tuple);
        ((Form_qz_statistic) GETSTRUCT(copy))->starelid = torelid;
        if (indstate == nullptr)
            indstate = CatalogOpenIndexes(statrel);
        CatalogTupleInsertWithInfo(statrel, copy, indstate);
        heap_freetuple(copy);
    }
    systable_endscan(scan);
    if (indstate != nullptr)
        CatalogCloseIndexes(indstate);
    table_close(statrel, RowExclusiveLock);
}

/* ----------------------------------------------------------------
 * Truncation in place
 * ----------------------------------------------------------------
 */

/* Empties every index of the relation and builds it again, empty. */
static void
RelationTruncateIndexes(Relation heapRelation)
{
    List *indexes = RelationGetIndexList(heapRelation);
    ListCell *indexId_cell;
    foreach (indexId_cell, indexes) {
        Oid indexId = lfirst_oid(indexId_cell);
        Relation index = index_open(indexId, AccessExclusiveLock);
        /* A minimal description: an empty table gives expressions nothing to compute. */
        IndexInfo *indexInfo = BuildDummyIndexInfo(index);
        RelationTruncate(index, 0);
        index_build(heapRelation, index, indexInfo, true, false);
        index_close(index, NoLock);
    }
    list_free(indexes);
}

void
heap_truncate_one_rel(Relation rel)
{
    if (rel->class_row->relkind == RELKIND_PARTITIONED_TABLE)
        return;

    table_relation_nontransactional_truncate(rel);
    RelationTruncateIndexes(rel);

    Oid toastrelid = rel->class_row->reltoastrelid;
    if (OidIsValid(toastrelid)) {
        Relation toastrel = table_open(toastrelid, AccessExclusiveLock);
        table_relation_nontransactional_truncate(toastrel);
        RelationTruncateIndexes(toastrel);
        table_close(toastrel, NoLock);
    }
}

void
heap_truncate(List *relids)
{
    List *relations = NIL;
    ListCell *relid_cell;
    foreach (relid_cell, relids)
        relations = lappend(relations, table_open(lfirst_oid(relid_cell), AccessExclusiveLock));

    /* Only ON COMMIT DELETE ROWS truncates this way: the tables are temporary ones. */
    heap_truncate_check_FKs(relations, true);

    ListCell *rel_cell;
    foreach (rel_cell, relations) {
        Relation rel = (Relation) lfirst(rel_cell);
        heap_truncate_one_rel(rel);
        table_close(rel, NoLock);
    }
    list_free(relations);
}

void
heap_truncate_check_FKs(List *relations, bool tempTables)
{
    /* Only a relation with triggers (or a partitioned one) can be referenced. */
    List *oids = NIL;
    List *given = NIL;
    ListCell *rel_cell;
    foreach (rel_cell, relations) {
        Relation rel = (Relation) lfirst(rel_cell);
        given = lappend_oid(given, RelationGetRelid(rel));
        if (rel->class_row->relhastriggers ||
            rel->class_row->relkind == RELKIND_PARTITIONED_TABLE)
            oids = lappend_oid(oids, RelationGetRelid(rel));
    }
    if (oids == NIL) {
        list_free(given);
        return;
    }

    /* One scan for all of them answers the common case: nothing references them. */
    List *dependents = heap_truncate_find_FKs(oids);
    if (dependents == NIL) {
        list_free(oids);
        list_free(given);
        return;
    }
    list_free(dependents);

    /* Otherwise name the first referencing table outside the set, one relation at a time. */
    ListCell *relid_cell;
    foreach (relid_cell, oids) {
        Oid relid = lfirst_oid(relid_cell);
        List *single = list_make1_oid(relid);
        List *referencing = heap_truncate_find_FKs(single);
        ListCell *refrelid_cell;
        foreach (refrelid_cell, referencing) {
        Oid refrelid = lfirst_oid(refrelid_cell);
            if (list_member_oid(given, refrelid))
                continue;
            char *relname = get_rel_name(refrelid);
            char *relname2 = get_rel_name(relid);
            if (tempTables)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("unsupported ON COMMIT and foreign key combination"),
                        errdetail("Table \"%s\" references \"%s\", but they do not have the "
                                  "same ON COMMIT setting.",
                                  relname, relname2));
            else
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot truncate a table referenced in a foreign key constraint"),
                        errdetail("Table \"%s\" references \"%s\".", relname, relname2),
                        errhint("Truncate table \"%s\" at the same time, or use TRUNCATE ... "
                                "CASCADE.",
                                relname));
        }
        list_free(referencing);
        list_free(single);
    }
    list_free(oids);
    list_free(given);
}

List *
heap_truncate_find_FKs(List *relationIds)
{
    List *result = NIL;
    List *oids = list_copy(relationIds);
    List *parent_cons = NIL;

    /* There is no index on the referenced table: every round reads the whole catalog. */
    Relation fkeyRel = table_open(ConstraintRelationId, AccessShareLock);
    for (;;) {
        SystableScanDesc fkeyScan =
            systable_beginscan(fkeyRel, InvalidOid, false, nullptr, 0, nullptr);
        HeapTuple tuple;
        while ((tuple = systable_getnext(fkeyScan)) != nullptr) {
            Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
            if (con->contype != CONSTRAINT_FOREIGN || !list_member_oid(oids, con->confrelid))
                continue;
            if (!list_member_oid(relationIds, con->conrelid))
                result = lappend_oid(result, con->conrelid);
            /*
             * A partition's foreign key references a partition; its parent constraint says
             * which table above it is referenced, and that table's references count too.
             */
            if (OidIsValid(con->conparentid))
                parent_cons = list_append_unique_oid(parent_cons, con->conparentid);
        }
        systable_endscan(fkeyScan);

        bool restart = false;
        for (int i = 0; i < list_length(parent_cons); i++) {
            Oid parent = list_nth_oid(parent_cons, i);
            HeapTuple contuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID,
                                                 ObjectIdGetDatum(parent));
            if (contuple == nullptr)
                elog(ERROR, "cache lookup failed for constraint %u", parent);
            Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(contuple);
            if (OidIsValid(con->conparentid)) {
                parent_cons = list_append_unique_oid(parent_cons, con->conparentid);
            } else if (!list_member_oid(oids, con->confrelid)) {
                oids = lappend_oid(oids, con->confrelid);
                restart = true;
            }
            ReleaseSysCache(contuple);
        }
        list_free(parent_cons);
        parent_cons = NIL;
        if (!restart)
            break;
    }
    table_close(fkeyRel, AccessShareLock);
    list_free(oids);

    list_sort(result, list_oid_cmp);
    list_deduplicate_oid(result);
    return result;
}

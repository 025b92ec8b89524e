/*
 * index.cpp
 *    Creating indexes with their catalog rows and the constraints they enforce, describing
 *    them (IndexInfo), computing their key values, building their contents through the
 *    access method and refreshing the statistics in qz_class; the state steps of a
 *    concurrent creation or removal, and the state of an index rebuild in progress.
 *
 * Relies on heap.cpp for the relation and its column rows, on indexing.cpp to write rows,
 * on the access method's routine table for the build, and in bootstrap mode on
 * bootstrap.cpp to defer the build until the end of the script.
 *
 * PLACEHOLDER until the executor's expression evaluation exists: expression and partial
 * indexes are refused and an expression column cannot be computed (FormIndexDatum raises
 * an error); no parallel build is requested, progress is not reported, and the exclusion
 * check after a build runs without an executor state (none exists yet).
 *
 * Invariant: a new index is locked AccessExclusiveLock before its rows exist and stays
 * locked until the end of the transaction.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/attmap.h"
#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_index.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_type.h"
#include "catalog/storage.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "nodes/stmt_nodes.h"
#include "overhold/autovacuum.h"
#include "qzstat.h"
#include "parser/parser.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#define Natts_qz_index 21
#define Anum_qz_index_indexprs 20

static Oid current_table = InvalidOid;
static Oid current_index = InvalidOid;
static int reindex_nest_level = 0;

bool
ReindexIsProcessingHeap(Oid table_id)
{
    return OidIsValid(table_id) && table_id == current_table;
}

bool
ReindexIsProcessingIndex(Oid index_id)
{
    return OidIsValid(index_id) && index_id == current_index;
}

void
ResetReindexState(int nest_level)
{
    if (reindex_nest_level >= nest_level) {
        current_table = InvalidOid;
        current_index = InvalidOid;
        reindex_nest_level = 0;
    }
}

/* The rebuild of the current index is over: it counts as usable again. */
static void
ResetReindexProcessing(void)
{
    current_table = InvalidOid;
    current_index = InvalidOid;
}

void
SetReindexProcessing(Oid table_id, Oid index_id)
{
    if (OidIsValid(current_table))
        elog(ERROR, "cannot reindex while reindexing");
    current_table = table_id;
    current_index = index_id;
    reindex_nest_level = GetCurrentTransactionNestLevel();
}

/* ----------------------------------------------------------------
 * Index creation
 * ----------------------------------------------------------------
 */

/* The column records of the new index, from the table's columns and the classes. */
static TupleDesc
ConstructTupleDescriptor(Relation heapRelation, IndexInfo *indexInfo, List *indexColNames,
                         Oid accessMethodId, const Oid *collationIds, const Oid *opclassIds)
{
    int numatts = indexInfo->num_index_attrs;
    int numkeyatts = indexInfo->num_key_attrs;
    int colname_count = list_length(indexColNames);
    TupleDesc heapTupDesc = RelationGetDescr(heapRelation);
    int natts = heapTupDesc->attribute_count;

    IndexAmRoutine *amroutine = GetIndexAmRoutineByAmId(accessMethodId, false);
    TupleDesc indexTupDesc = CreateTemplateTupleDesc(numatts);

    if (indexInfo->expressions != NIL)
        elog(ERROR, "index expressions are not supported yet");

    for (int i = 0; i < numatts; i++) {
        AttrNumber atnum = indexInfo->index_attr_numbers[i];
        Form_qz_attribute to = TupleDescAttr(indexTupDesc, i);

        memset(to, 0, sizeof(FormData_qz_attribute));
        to->attnum = (int16) (i + 1);
        to->attislocal = true;
        to->attcollation = i < numkeyatts ? collationIds[i] : InvalidOid;

        if (i >= colname_count)
            elog(ERROR, "too few entries in colnames list");
        namestrcpy(&to->attname, (const char *) list_nth(indexColNames, i));

        if (atnum <= 0 || atnum > natts)
            elog(ERROR, "invalid column number %d", atnum);
        Form_qz_attribute from = TupleDescAttr(heapTupDesc, atnum - 1);
        to->atttypid = from->atttypid;
        to->attlen = from->attlen;
        to->attndims = from->attndims;
        to->atttypmod = from->atttypmod;
        to->attbyval = from->attbyval;
        to->attalign = from->attalign;
        to->attstorage = from->attstorage;
        to->attcompression = from->attcompression;

        /* The key type stored in the index may differ from the column's. */
        Oid keyType = amroutine->amkeytype;
        if (i < numkeyatts) {
            HeapTuple tuple = SearchSysCache1(CACHE_OPCLASS_BY_OID,
                                              ObjectIdGetDatum(opclassIds[i]));
            if ((tuple) == nullptr)
                elog(ERROR, "cache lookup failed for opclass %u", opclassIds[i]);
            Form_qz_opclass opclassTup = (Form_qz_opclass) GETSTRUCT(tuple);
            if (OidIsValid(opclassTup->opckeytype))
                keyType = opclassTup->opckeytype;
            if (keyType == ANYELEMENTOID && opclassTup->opcintype == ANYARRAYOID) {
                keyType = get_base_element_type(to->atttypid);
                if (!OidIsValid(keyType))
                    elog(ERROR, "could not get element type of array type %u",
                         to->atttypid);
            }
            ReleaseSysCache(tuple);
        }
        if (OidIsValid(keyType) && keyType != to->atttypid) {
            int16 len;
            bool byval;
            char align;
            get_typlenbyvalalign(keyType, &len, &byval, &align);
            to->atttypid = keyType;
            to->atttypmod = -1;
            to->attlen = len;
            to->attbyval = byval;
            to->attalign = align;
            to->attstorage = get_typstorage(keyType);
            to->attcompression = '\0';
        }
    }
    pfree(amroutine);
    return indexTupDesc;
}

static void
UpdateIndexRelation(Oid indexoid, Oid heapoid, Oid parentIndexId, IndexInfo *indexInfo,
                    const Oid *collationOids, const Oid *opclassOids, const int16 *coloptions,
                    bool primary, bool isexclusion, bool immediate, bool isvalid, bool isready)
{
    int16 keys[INDEX_MAX_KEYS];
    for (int i = 0; i < indexInfo->num_index_attrs; i++)
        keys[i] = indexInfo->index_attr_numbers[i];
    int2vector *indkey = buildint2vector(keys, indexInfo->num_index_attrs);
    oidvector *indcollation = buildoidvector(collationOids, indexInfo->num_key_attrs);
    oidvector *indclass = buildoidvector(opclassOids, indexInfo->num_key_attrs);
    int2vector *indoption = buildint2vector(coloptions, indexInfo->num_key_attrs);

    Relation qz_index = table_open(IndexRelationId, RowExclusiveLock);
    TupleDesc catdesc = RelationGetDescr(qz_index);
    int catcols = catdesc->attribute_count;
    Datum *values = (Datum *) palloc0(catcols * sizeof(Datum));
    bool *nulls = (bool *) palloc0(catcols * sizeof(bool));
    int c = 0;

    values[c++] = ObjectIdGetDatum(indexoid);
    values[c++] = ObjectIdGetDatum(heapoid);
    values[c++] = Int16GetDatum(indexInfo->num_index_attrs);
    values[c++] = Int16GetDatum(indexInfo->num_key_attrs);
    values[c++] = BoolGetDatum(indexInfo->unique);
    values[c++] = BoolGetDatum(indexInfo->nulls_not_distinct);
    values[c++] = BoolGetDatum(primary);
    values[c++] = BoolGetDatum(isexclusion);
    values[c++] = BoolGetDatum(immediate);
    values[c++] = BoolGetDatum(false);
    values[c++] = BoolGetDatum(isvalid);
    values[c++] = BoolGetDatum(false);
    values[c++] = BoolGetDatum(isready);
    values[c++] = BoolGetDatum(true);
    values[c++] = BoolGetDatum(false);
    values[c++] = PointerGetDatum(indkey);
    const Datum rest[] = {PointerGetDatum(indcollation), PointerGetDatum(indclass),
                          PointerGetDatum(indoption)};
    for (int k = 0; k < 3 && c < catcols; k++)
        values[c++] = rest[k];
    /* indexprs, indpred */
    for (; c < catcols; c++)
        nulls[c] = true;

    HeapTuple tuple = heap_form_tuple(catdesc, values, nulls);
    CatalogTupleInsert(qz_index, tuple);
    table_close(qz_index, RowExclusiveLock);
    heap_freetuple(tuple);
}

/*
 * What a new index depends on. Unless a constraint owns it, it goes automatically with the
 * table columns it uses (with the whole table when it uses none directly) and, for a
 * partition's index, with its parent index and its table; it depends normally on its key
 * columns' collations and operator classes and on what its expressions and predicate use.
 */
static void
record_index_dependencies(Oid heapRelationId, Oid indexRelationId, Oid parentIndexRelid,
                          const IndexInfo *indexInfo, const Oid *collationIds,
                          const Oid *opclassIds, bool owned_by_constraint)
{
    ObjectAddress myself;
    ObjectAddress referenced;
    ObjectAddressSet(myself, RelationRelationId, indexRelationId);

    if (!owned_by_constraint) {
        ObjectAddressList *addrs = new_object_addresses();
        for (int i = 0; i < indexInfo->num_index_attrs; i++) {
            if (indexInfo->index_attr_numbers[i] != 0) {
                ObjectAddressSubSet(referenced, RelationRelationId, heapRelationId,
                                    indexInfo->index_attr_numbers[i]);
                add_exact_object_address(&referenced, addrs);
            }
        }
        if (addrs->numrefs == 0) {
            ObjectAddressSet(referenced, RelationRelationId, heapRelationId);
            add_exact_object_address(&referenced, addrs);
        }
        record_object_address_dependencies(&myself, addrs, DEPENDENCY_AUTO);
        free_object_addresses(addrs);
    }

    if (OidIsValid(parentIndexRelid)) {
        ObjectAddressSet(referenced, RelationRelationId, parentIndexRelid);
        recordDependencyOn(&myself, &referenced, DEPENDENCY_PARTITION_PRI);
        ObjectAddressSet(referenced, RelationRelationId, heapRelationId);
        recordDependencyOn(&myself, &referenced, DEPENDENCY_PARTITION_SEC);
    }

    ObjectAddressList *addrs = new_object_addresses();
    for (int i = 0; i < indexInfo->num_key_attrs; i++) {
        if (OidIsValid(collationIds[i]) && collationIds[i] != DEFAULT_COLLATION_OID) {
            ObjectAddressSet(referenced, (Oid) 3456 /* qz_collation */, collationIds[i]);
            add_exact_object_address(&referenced, addrs);
        }
        ObjectAddressSet(referenced, OperatorClassRelationId, opclassIds[i]);
        add_exact_object_address(&referenced, addrs);
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);

    if (indexInfo->expressions != NIL)
        recordDependencyOnSingleRelExpr(&myself, (Node *) indexInfo->expressions,
                                        heapRelationId, DEPENDENCY_NORMAL, DEPENDENCY_AUTO,
                                        false);
    if (indexInfo->predicate != NIL)
        recordDependencyOnSingleRelExpr(&myself, (Node *) indexInfo->predicate, heapRelationId,
                                        DEPENDENCY_NORMAL, DEPENDENCY_AUTO, false);
}

/*
 * The pattern-matching operator classes (identifiers 4217 to 4219 of the initial catalog)
 * compare bytes, which a nondeterministic collation does not allow.
 */
static void
check_collations_of_pattern_classes(const IndexInfo *indexInfo, const Oid *collationIds,
                                    const Oid *opclassIds)
{
    for (int i = 0; i < indexInfo->num_key_attrs; i++) {
        Oid collation = collationIds[i];
        Oid opclass = opclassIds[i];
        if (!OidIsValid(collation))
            continue;
        if (opclass != (Oid) 4217 && opclass != (Oid) 4218 && opclass != (Oid) 4219)
            continue;
        if (get_collation_isdeterministic(collation))
            continue;
        HeapTuple classtup = SearchSysCache1(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opclass));
        if (classtup == nullptr)
            elog(ERROR, "cache lookup failed for operator class %u", opclass);
        char *opcname = pstrdup(NameStr(((Form_qz_opclass) GETSTRUCT(classtup))->opcname));
        ReleaseSysCache(classtup);
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("nondeterministic collations are not supported for operator class "
                       "\"%s\"",
                       opcname));
    }
}

Oid
index_create(Relation heapRelation, const char *indexRelationName, Oid indexRelationId,
             Oid parentIndexRelid, Oid parentConstraintId, RelFileNumber relFileNumber,
             IndexInfo *indexInfo, List *indexColNames, Oid accessMethodId, Oid tableSpaceId,
             const Oid *collationIds, const Oid *opclassIds, const Datum *opclassOptions,
             const int16 *coloptions, const Datum *stattargets, Datum reloptions,
             uint16 flags, uint16 constr_flags, bool allow_system_table_mods, bool is_internal,
             Oid *constraintId)
{
    Oid heapRelationId = RelationGetRelid(heapRelation);
    bool isprimary = (flags & CREATEIDX_PRIMARY) != 0;
    bool invalid = (flags & CREATEIDX_INVALID) != 0;
    bool concurrent = (flags & CREATEIDX_CONCURRENT) != 0;
    bool partitioned = (flags & CREATEIDX_PARTITIONED) != 0;
    char relkind = partitioned ? RELKIND_PARTITIONED_INDEX : RELKIND_INDEX;
    bool is_exclusion = indexInfo->exclusion_ops != nullptr;

    Relation qz_class = table_open(RelationRelationId, RowExclusiveLock);

    Oid namespaceId = RelationGetNamespace(heapRelation);
    bool shared_relation = heapRelation->class_row->relisshared;
    bool mapped_relation = RELKIND_HAS_STORAGE(heapRelation->class_row->relkind) &&
                           heapRelation->class_row->relfilenode == InvalidOid;
    char relpersistence = heapRelation->class_row->relpersistence;

    if (indexInfo->num_index_attrs == 0)
        elog(ERROR, "must index at least one column");
    if (indexInfo->predicate != NIL)
        elog(ERROR, "partial indexes are not supported yet");

    if (!allow_system_table_mods && IsSystemRelation(heapRelation) &&
        IsNormalProcessingMode())
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("user-defined indexes on system catalog tables are not supported"));

    check_collations_of_pattern_classes(indexInfo, collationIds, opclassIds);

    if (concurrent && IsCatalogRelation(heapRelation))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("concurrent index creation on system catalog tables is not supported"));
    if (concurrent && is_exclusion)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("concurrent index creation for exclusion constraints is not supported"));

    if (shared_relation && !IsBootstrapProcessingMode())
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("shared indexes cannot be created after mkcluster"));
    if (shared_relation && tableSpaceId != GLOBALTABLESPACE_OID)
        elog(ERROR, "shared relations must be placed in qz_global tablespace");

    if (OidIsValid(GetSysCacheOid2(CACHE_CLASS_BY_NAME, 1, CStringGetDatum(indexRelationName),
                                   ObjectIdGetDatum(namespaceId)))) {
        if ((flags & CREATEIDX_IF_NOT_EXISTS) != 0) {
            ereport(NOTICE, errcode(ERRCODE_DUPLICATE_TABLE),
                    errmsg("relation \"%s\" already exists, skipping", indexRelationName));
            table_close(qz_class, RowExclusiveLock);
            return InvalidOid;
        }
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_TABLE),
                errmsg("relation \"%s\" already exists", indexRelationName));
    }

    /* The constraint takes the index's name, which must be free among the table's. */
    if ((flags & CREATEIDX_ADD_CONSTRAINT) != 0 &&
        ConstraintNameIsUsed(CONSTRAINT_RELATION, heapRelationId, indexRelationName))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("constraint \"%s\" for relation \"%s\" already exists",
                       indexRelationName, RelationGetRelationName(heapRelation)));

    TupleDesc indexTupDesc = ConstructTupleDescriptor(heapRelation, indexInfo, indexColNames,
                                                      accessMethodId, collationIds, opclassIds);

    if (!OidIsValid(indexRelationId)) {
        if (IsBinaryUpgrade)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("qz_class index OID value not set when in binary upgrade mode"));
        indexRelationId = GetNewRelFileNumber(tableSpaceId, qz_class, relpersistence);
    }

    TransactionId relfrozenxid;
    MultiXactId relminmxid;
    bool create_storage = !OidIsValid(relFileNumber);
    Relation indexRelation = heap_create(indexRelationName, namespaceId, tableSpaceId,
                                         indexRelationId, relFileNumber, accessMethodId,
                                         indexTupDesc, relkind, relpersistence, shared_relation,
                                         mapped_relation, allow_system_table_mods,
                                         &relfrozenxid, &relminmxid, create_storage);
    Assert(indexRelationId == RelationGetRelid(indexRelation));

    LockRelation(indexRelation, AccessExclusiveLock);

    indexRelation->class_row->relowner = heapRelation->class_row->relowner;
    indexRelation->class_row->relam = accessMethodId;
    indexRelation->class_row->relispartition = OidIsValid(parentIndexRelid);
    InsertQzClassTuple(qz_class, indexRelation, RelationGetRelid(indexRelation), (Datum) 0,
                       reloptions);
    table_close(qz_class, RowExclusiveLock);

    /* The column rows carry operator-class options and statistics targets when given. */
    FormExtraData_qz_attribute *attrs_extra = nullptr;
    if (opclassOptions != nullptr) {
        attrs_extra = (FormExtraData_qz_attribute *) palloc0(
            sizeof(FormExtraData_qz_attribute) * indexInfo->num_index_attrs);
        for (int i = 0; i < indexInfo->num_index_attrs; i++) {
            attrs_extra[i].attoptions = opclassOptions[i];
            attrs_extra[i].attoptions_null = opclassOptions[i] == (Datum) 0;
            if (stattargets != nullptr)
                attrs_extra[i].attstattarget = stattargets[i];
            attrs_extra[i].attstattarget_null = stattargets == nullptr;
        }
    }
    Relation qz_attribute = table_open((Oid) 1249, RowExclusiveLock);
    InsertQzAttributeTuples(qz_attribute, indexTupDesc, indexRelationId, attrs_extra, nullptr);
    table_close(qz_attribute, RowExclusiveLock);

    UpdateIndexRelation(indexRelationId, heapRelationId, parentIndexRelid, indexInfo,
                        collationIds, opclassIds, coloptions, isprimary, is_exclusion,
                        (constr_flags & CONSTRIDX_DEFERRABLE) == 0, !concurrent && !invalid,
                        !concurrent);

    CacheInvalidateRelcache(heapRelation);

    /* A partition's index is the child of its parent table's index. */
    if (OidIsValid(parentIndexRelid)) {
        StoreSingleInheritance(indexRelationId, parentIndexRelid, 1);
        LockRelationOid(parentIndexRelid, ShareUpdateExclusiveLock);
        SetRelationHasSubclass(parentIndexRelid, true);
    }

    Oid newConstraintId = InvalidOid;
    if (!IsBootstrapProcessingMode()) {
        if ((flags & CREATEIDX_ADD_CONSTRAINT) != 0) {
            char constraintType;
            if (isprimary)
                constraintType = CONSTRAINT_PRIMARY;
            else if (indexInfo->unique)
                constraintType = CONSTRAINT_UNIQUE;
            else if (is_exclusion)
                constraintType = CONSTRAINT_EXCLUSION;
            else
                elog(ERROR, "constraint must be PRIMARY, UNIQUE or EXCLUDE");
            ObjectAddress conaddr = index_constraint_create(
                heapRelation, indexRelationId, parentConstraintId, indexInfo, indexRelationName,
                constraintType, constr_flags, allow_system_table_mods, is_internal);
            newConstraintId = conaddr.object_id;
        }
        record_index_dependencies(heapRelationId, indexRelationId, parentIndexRelid, indexInfo,
                                  collationIds, opclassIds,
                                  (flags & CREATEIDX_ADD_CONSTRAINT) != 0);
    }

    InvokeObjectPostCreateHookArg(RelationRelationId, indexRelationId, 0, is_internal);

    CommandCounterIncrement();

    /* A cache that could not read the new rows yet gets the access data from here. */
    if (IsBootstrapProcessingMode() || indexRelation->index_methods == nullptr)
        RelationInitIndexAccessInfo(indexRelation);
    if (indexRelation->index_row != nullptr)
        indexRelation->index_row->indnkeyatts = (int16) indexInfo->num_key_attrs;

    /* The access method checks the options it was given for each key column. */
    if (opclassOptions != nullptr) {
        for (int i = 0; i < indexInfo->num_key_attrs; i++)
            (void) index_opclass_options(indexRelation, (AttrNumber) (i + 1), opclassOptions[i],
                                         true);
    }

    if (IsBootstrapProcessingMode()) {
        index_register(heapRelationId, indexRelationId, indexInfo);
    } else if ((flags & CREATEIDX_SKIP_BUILD) != 0) {
        index_update_stats(heapRelation, true, -1.0);
        CommandCounterIncrement();
    } else {
        index_build(heapRelation, indexRelation, indexInfo, false, true);
    }

    index_close(indexRelation, NoLock);
    if (constraintId != nullptr)
        *constraintId = newConstraintId;
    return indexRelationId;
}

/*
 * The row of the constraint that the index enforces, with the dependency that makes the
 * index part of it; for an existing index (CONSTRIDX_UPDATE_INDEX) its qz_index row is
 * brought in line with the constraint.
 */
ObjectAddress
index_constraint_create(Relation heapRelation, Oid indexRelationId, Oid parentConstraintId,
                        const IndexInfo *indexInfo, const char *constraintName,
                        char constraintType, uint16 constr_flags, bool allow_system_table_mods,
                        bool is_internal)
{
    Oid namespaceId = RelationGetNamespace(heapRelation);
    Oid heapRelationId = RelationGetRelid(heapRelation);
    bool deferrable = (constr_flags & CONSTRIDX_DEFERRABLE) != 0;
    bool initdeferred = (constr_flags & CONSTRIDX_INIT_DEFERRED) != 0;
    bool mark_as_primary = (constr_flags & CONSTRIDX_MARK_PRIMARY) != 0;
    bool without_overlaps = (constr_flags & CONSTRIDX_WITHOUT_OVERLAPS) != 0;

    Assert(constraintType == CONSTRAINT_PRIMARY || constraintType == CONSTRAINT_UNIQUE ||
           constraintType == CONSTRAINT_EXCLUSION);

    if (!allow_system_table_mods && IsSystemRelation(heapRelation) &&
        IsNormalProcessingMode())
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("user-defined indexes on system catalog tables are not supported"));

    /* Only an exclusion constraint can compare computed values. */
    if (indexInfo->expressions != NIL && constraintType != CONSTRAINT_EXCLUSION)
        elog(ERROR, "constraints cannot have index expressions");

    /* An adopted index stops depending on the table's columns by itself. */
    if ((constr_flags & CONSTRIDX_REMOVE_OLD_DEPS) != 0)
        deleteDependencyRecordsForClass(RelationRelationId, indexRelationId, RelationRelationId,
                                        DEPENDENCY_AUTO);

    bool islocal = !OidIsValid(parentConstraintId);
    Oid conOid = CreateConstraintEntry(
        constraintName, namespaceId, constraintType, deferrable, initdeferred, true, true,
        parentConstraintId, heapRelationId, indexInfo->index_attr_numbers,
        indexInfo->num_key_attrs, indexInfo->num_index_attrs, InvalidOid, indexRelationId,
        InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', nullptr, 0, ' ',
        indexInfo->exclusion_ops, nullptr, nullptr, islocal, (int16) (islocal ? 0 : 1), islocal,
        without_overlaps, is_internal);

    ObjectAddress myself;
    ObjectAddress idxaddr;
    ObjectAddressSet(myself, ConstraintRelationId, conOid);
    ObjectAddressSet(idxaddr, RelationRelationId, indexRelationId);
    recordDependencyOn(&idxaddr, &myself, DEPENDENCY_INTERNAL);

    /* A partition's constraint goes with its parent's and with its own table. */
    if (OidIsValid(parentConstraintId)) {
        ObjectAddress referenced;
        ObjectAddressSet(referenced, ConstraintRelationId, parentConstraintId);
        recordDependencyOn(&myself, &referenced, DEPENDENCY_PARTITION_PRI);
        ObjectAddressSet(referenced, RelationRelationId, heapRelationId);
        recordDependencyOn(&myself, &referenced, DEPENDENCY_PARTITION_SEC);
    }

    /* A deferred check finds the rows to recheck through this trigger. */
    if (deferrable) {
        CreateTrigStmt *trigger = makeNode(CreateTrigStmt);
        trigger->replace = false;
        trigger->isconstraint = true;
        trigger->trigname = pstrdup(constraintType == CONSTRAINT_PRIMARY
                                        ? "PK_ConstraintTrigger"
                                        : "Unique_ConstraintTrigger");
        trigger->relation = nullptr;
        trigger->funcname = SystemFuncName(pstrdup("unique_key_recheck"));
        trigger->args = NIL;
        trigger->row = true;
        trigger->timing = 0; /* AFTER */
        trigger->events = TGTYPE_INSERT | TGTYPE_UPDATE;
        trigger->columns = NIL;
        trigger->whenClause = nullptr;
        trigger->transitionRels = NIL;
        trigger->deferrable = true;
        trigger->initdeferred = initdeferred;
        trigger->constrrel = nullptr;
        (void) CreateTrigger(trigger, nullptr, heapRelationId, InvalidOid, conOid,
                             indexRelationId, InvalidOid, InvalidOid, nullptr, true, false);
    }

    /* An adopted index takes the constraint's primary and deferred marks. */
    if ((constr_flags & CONSTRIDX_UPDATE_INDEX) != 0 && (mark_as_primary || deferrable)) {
        Relation qz_index = table_open(IndexRelationId, RowExclusiveLock);
        HeapTuple indexTuple = SearchSysCacheCopy1(CACHE_INDEX_BY_RELATION,
                                                   ObjectIdGetDatum(indexRelationId));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexRelationId);
        Form_qz_index indexForm = (Form_qz_index) GETSTRUCT(indexTuple);
        bool dirty = false;
        bool marked_as_primary = false;
        if (mark_as_primary && !indexForm->indisprimary) {
            indexForm->indisprimary = true;
            dirty = true;
            marked_as_primary = true;
        }
        if (deferrable && indexForm->indimmediate) {
            indexForm->indimmediate = false;
            dirty = true;
        }
        if (dirty) {
            CatalogTupleUpdate(qz_index, &indexTuple->self, indexTuple);
            /* Every process must learn of the table's new primary key. */
            if (marked_as_primary)
                CacheInvalidateRelcache(heapRelation);
            InvokeObjectPostAlterHookArg(IndexRelationId, indexRelationId, 0, InvalidOid,
                                         is_internal);
        }
        heap_freetuple(indexTuple);
        table_close(qz_index, RowExclusiveLock);
    }

    return myself;
}

/* One step of an index's life: ready, valid, no longer valid, dead. */
void
index_set_state_flags(Oid indexId, IndexStateFlagsAction action)
{
    Relation qz_index = table_open(IndexRelationId, RowExclusiveLock);
    HeapTuple indexTuple = SearchSysCacheCopy1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(indexId));
    if (indexTuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", indexId);
    Form_qz_index indexForm = (Form_qz_index) GETSTRUCT(indexTuple);

    switch (action) {
    case INDEXSTEP_SET_READY:
        indexForm->indisready = true;
        break;
    case INDEXSTEP_SET_VALID:
        indexForm->indisvalid = true;
        break;
    case INDEXSTEP_CLEAR_VALID:
        /* An index no longer valid can be neither the clustering nor the identity index. */
        indexForm->indisvalid = false;
        indexForm->indisclustered = false;
        indexForm->indisreplident = false;
        break;
    case INDEXSTEP_SET_DEAD:
        indexForm->indisready = false;
        indexForm->indislive = false;
        break;
    }

    CatalogTupleUpdate(qz_index, &indexTuple->self, indexTuple);
    heap_freetuple(indexTuple);
    table_close(qz_index, RowExclusiveLock);
}

void
index_concurrently_build(Oid heapRelationId, Oid indexRelationId)
{
    /* Writers go on meanwhile; the index functions run as the table's owner. */
    Relation heapRel = table_open(heapRelationId, ShareUpdateExclusiveLock);
    Oid save_userid;
    int save_sec_context;
    GetUserIdAndSecContext(&save_userid, &save_sec_context);
    SetUserIdAndSecContext(heapRel->class_row->relowner,
                           save_sec_context | SECURITY_RESTRICTED_OPERATION);
    int save_nestlevel = NewGUCNestLevel();
    RestrictSearchPath();

    Relation indexRelation = index_open(indexRelationId, RowExclusiveLock);
    IndexInfo *indexInfo = BuildIndexInfo(indexRelation);
    indexInfo->concurrent = true;
    indexInfo->broken_hot_chain = false;
    index_build(heapRel, indexRelation, indexInfo, false, true);

    AtEOXact_GUC(false, save_nestlevel);
    SetUserIdAndSecContext(save_userid, save_sec_context);
    table_close(heapRel, NoLock);
    index_close(indexRelation, NoLock);

    /* From now on writers maintain it; queries use it once it is also valid. */
    index_set_state_flags(indexRelationId, INDEXSTEP_SET_READY);
}

void
index_concurrently_set_dead(Oid heapId, Oid indexId)
{
    Relation userHeapRelation = table_open(heapId, ShareUpdateExclusiveLock);
    Relation userIndexRelation = index_open(indexId, ShareUpdateExclusiveLock);

    TransferPredicateLocksToHeapRelation(userIndexRelation);
    index_set_state_flags(indexId, INDEXSTEP_SET_DEAD);
    /* Every process must stop inserting into it. */
    CacheInvalidateRelcache(userHeapRelation);

    table_close(userHeapRelation, NoLock);
    index_close(userIndexRelation, NoLock);
}

void
index_drop(Oid indexId, bool concurrent, bool concurrent_lock_mode)
{
    Oid heapId = IndexGetRelation(indexId, false);
    LOCKMODE lockmode =
        (concurrent || concurrent_lock_mode) ? ShareUpdateExclusiveLock : AccessExclusiveLock;
    Relation userHeapRelation = table_open(heapId, lockmode);
    Relation userIndexRelation = index_open(indexId, lockmode);
    CheckTableNotInUse(userIndexRelation, "DROP INDEX");

    RelLockId heaprelid = userHeapRelation->lock_identity;
    RelLockId indexrelid = userIndexRelation->lock_identity;
    if (concurrent) {
        /* Its own commits would commit the caller's earlier changes too. */
        if (TransactionIdIsValid(GetTopTransactionIdIfAny()))
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("DROP INDEX CONCURRENTLY must be first action in transaction"));

        /* First no query may use it any more. */
        index_set_state_flags(indexId, INDEXSTEP_CLEAR_VALID);
        CacheInvalidateRelcache(userHeapRelation);

        LockTag heaplocktag;
        SET_LOCKTAG_RELATION(heaplocktag, heaprelid.dbId, heaprelid.relId);
        table_close(userHeapRelation, NoLock);
        index_close(userIndexRelation, NoLock);
        /* Nobody may drop or change them between our transactions. */
        LockRelationIdForSession(&heaprelid, ShareUpdateExclusiveLock);
        LockRelationIdForSession(&indexrelid, ShareUpdateExclusiveLock);
        PopActiveSnapshot();
        CommitTransactionCommand();
        StartTransactionCommand();

        /* Once every transaction that could use it has ended, writers stop inserting. */
        WaitForLockers(heaplocktag, AccessExclusiveLock, true);
        PushActiveSnapshot(GetTransactionSnapshot());
        userHeapRelation = table_open(heapId, ShareUpdateExclusiveLock);
        userIndexRelation = index_open(indexId, ShareUpdateExclusiveLock);
        TransferPredicateLocksToHeapRelation(userIndexRelation);
        index_set_state_flags(indexId, INDEXSTEP_SET_DEAD);
        CacheInvalidateRelcache(userHeapRelation);
        table_close(userHeapRelation, NoLock);
        index_close(userIndexRelation, NoLock);
        PopActiveSnapshot();
        CommitTransactionCommand();
        StartTransactionCommand();

        /* And once no transaction can still see it live, it goes. */
        WaitForLockers(heaplocktag, AccessExclusiveLock, true);
        userHeapRelation = table_open(heapId, ShareUpdateExclusiveLock);
        userIndexRelation = index_open(indexId, AccessExclusiveLock);
    } else {
        TransferPredicateLocksToHeapRelation(userIndexRelation);
    }

    if (RELKIND_HAS_STORAGE(userIndexRelation->class_row->relkind))
        RelationDropStorage(userIndexRelation);
    qzstat_drop_relation(userIndexRelation);
    index_close(userIndexRelation, NoLock);
    RelationForgetRelation(indexId);

    PushActiveSnapshot(GetTransactionSnapshot());
    Relation qz_index = table_open(IndexRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(indexId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", indexId);
    bool hasexprs = !heap_attisnull(tuple, Anum_qz_index_indexprs, RelationGetDescr(qz_index));
    CatalogTupleDelete(qz_index, &tuple->self);
    heap_freetuple(tuple);
    table_close(qz_index, RowExclusiveLock);
    PopActiveSnapshot();

    /* Only expression columns have statistics of their own. */
    if (hasexprs)
        RemoveStatistics(indexId, 0);
    DeleteAttributeTuples(indexId);
    DeleteRelationTuple(indexId);
    DeleteInheritsTuple(indexId, InvalidOid, false, nullptr);

    /* Every process must rebuild the table's index list; relhasindex stays as it is. */
    CacheInvalidateRelcache(userHeapRelation);
    table_close(userHeapRelation, NoLock);

    if (concurrent) {
        UnlockRelationIdForSession(&heaprelid, ShareUpdateExclusiveLock);
        UnlockRelationIdForSession(&indexrelid, ShareUpdateExclusiveLock);
    }
}

/* ----------------------------------------------------------------
 * Descriptions and key values
 * ----------------------------------------------------------------
 */

IndexInfo *
BuildIndexInfo(Relation index)
{
    Form_qz_index indexStruct = index->index_row;
    int numAtts = indexStruct->indnatts;

    if (numAtts < 1 || numAtts > INDEX_MAX_KEYS)
        elog(ERROR, "invalid indnatts %d for index %u", numAtts, RelationGetRelid(index));

    bool summarizing = index->index_methods != nullptr && index->index_methods->amsummarizing;
    IndexInfo *ii = makeIndexInfo(numAtts, indexStruct->indnkeyatts, index->class_row->relam,
                                  NIL, NIL, indexStruct->indisunique,
                                  indexStruct->indnullsnotdistinct, indexStruct->indisready,
                                  false, summarizing,
                                  indexStruct->indisexclusion && indexStruct->indisunique);
    for (int i = 0; i < numAtts; i++)
        ii->index_attr_numbers[i] = indexStruct->indkey.values[i];
    return ii;
}

IndexInfo *
BuildDummyIndexInfo(Relation index)
{
    /* Expressions and predicates are refused at creation, so the dummy is the real one. */
    return BuildIndexInfo(index);
}

void
BuildSpeculativeIndexInfo(Relation index, IndexInfo *ii)
{
    int indnkeyatts = IndexRelationGetNumberOfKeyAttributes(index);

    ii->unique_ops = (Oid *) palloc(sizeof(Oid) * indnkeyatts);
    ii->unique_procs = (Oid *) palloc(sizeof(Oid) * indnkeyatts);
    ii->unique_strats = (uint16 *) palloc(sizeof(uint16) * indnkeyatts);

    for (int i = 0; i < indnkeyatts; i++) {
        Oid opfamily = index->index_families[i];
        Oid optype = index->index_input_types[i];
        StrategyNumber strategy =
            IndexAmTranslateCompareType(COMPARE_EQ, index->class_row->relam, opfamily, false);
        ii->unique_strats[i] = strategy;
        ii->unique_ops[i] = get_opfamily_member(opfamily, optype, optype, (int16) strategy);
        if (!OidIsValid(ii->unique_ops[i]))
            elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", strategy, optype, optype,
                 opfamily);
        ii->unique_procs[i] = get_opcode(ii->unique_ops[i]);
    }
}

bool
CompareIndexInfo(const IndexInfo *info1, const IndexInfo *info2, const Oid *collations1,
                 const Oid *collations2, const Oid *opfamilies1, const Oid *opfamilies2,
                 const AttrMap *attmap)
{
    if (info1->unique != info2->unique || info1->nulls_not_distinct != info2->nulls_not_distinct ||
        info1->am_oid != info2->am_oid || info1->num_index_attrs != info2->num_index_attrs ||
        info1->num_key_attrs != info2->num_key_attrs)
        return false;

    for (int i = 0; i < info1->num_index_attrs; i++) {
        AttrNumber col1 = info1->index_attr_numbers[i];
        AttrNumber col2 = info2->index_attr_numbers[i];
        if (col2 > attmap->maplen)
            elog(ERROR, "incorrect attribute map");
        if (col1 == 0 || col2 == 0) {
            /* Both expressions: compared below. One expression and one column: different. */
            if (col1 != col2)
                return false;
        } else if (col2 > 0 ? attmap->attnums[col2 - 1] != col1 : col1 != col2) {
            /* A system column maps to itself. */
            return false;
        }
        if (i >= info1->num_key_attrs)
            continue;
        if (collations1[i] != collations2[i] || opfamilies1[i] != opfamilies2[i])
            return false;
    }

    if ((info1->expressions != NIL) != (info2->expressions != NIL) ||
        (info1->predicate != NIL) != (info2->predicate != NIL))
        return false;
    /* Comparing them needs their column references renumbered through the map. */
    if (info1->expressions != NIL || info1->predicate != NIL)
        elog(ERROR, "index expressions are not supported yet");

    /* Two exclusion indexes are never taken for one another. */
    if (info1->exclusion_ops != nullptr || info2->exclusion_ops != nullptr)
        return false;
    return true;
}

bool
relationHasPrimaryKey(Relation rel)
{
    bool result = false;
    List *indexoidlist = RelationGetIndexList(rel);
    ListCell *cell;
    foreach (cell, indexoidlist) {
        Oid indexoid = lfirst_oid(cell);
        HeapTuple indexTuple = SearchSysCache1(CACHE_INDEX_BY_RELATION,
                                               ObjectIdGetDatum(indexoid));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexoid);
        result = ((Form_qz_index) GETSTRUCT(indexTuple))->indisprimary;
        ReleaseSysCache(indexTuple);
        if (result)
            break;
    }
    list_free(indexoidlist);
    return result;
}

void
index_check_primary_key(Relation heapRel, const IndexInfo *indexInfo, bool is_alter_table)
{
    if ((is_alter_table || heapRel->class_row->relispartition) && relationHasPrimaryKey(heapRel))
        ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                errmsg("multiple primary keys for table \"%s\" are not allowed",
                       RelationGetRelationName(heapRel)));

    if (indexInfo->nulls_not_distinct)
        ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                errmsg("primary keys cannot use NULLS NOT DISTINCT indexes"));

    for (int i = 0; i < indexInfo->num_key_attrs; i++) {
        AttrNumber attnum = indexInfo->index_attr_numbers[i];
        if (attnum == 0)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("primary keys cannot be expressions"));
        /* System columns are never null. */
        if (attnum < 0)
            continue;
        HeapTuple atttuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER,
                                             ObjectIdGetDatum(RelationGetRelid(heapRel)),
                                             Int16GetDatum(attnum));
        if (atttuple == nullptr)
            elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum,
                 RelationGetRelid(heapRel));
        Form_qz_attribute attform = (Form_qz_attribute) GETSTRUCT(atttuple);
        bool notnull = attform->attnotnull;
        char *attname = pstrdup(NameStr(attform->attname));
        ReleaseSysCache(atttuple);
        if (!notnull)
            ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                    errmsg("primary key column \"%s\" is not marked NOT NULL", attname));
    }
}

void
FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *estate, Datum *values,
               bool *isnull)
{
    int needed = 0;
    for (int i = 0; i < indexInfo->num_index_attrs; i++)
        needed = Max(needed, (int) indexInfo->index_attr_numbers[i]);
    if (needed > 0 && slot->nvalid < needed)
        slot->ops->getsomeattrs(slot, needed);

    for (int i = 0; i < indexInfo->num_index_attrs; i++) {
        int keycol = indexInfo->index_attr_numbers[i];
        if (keycol < 0) {
            values[i] = slot->ops->getsysattr(slot, keycol, &isnull[i]);
        } else if (keycol != 0) {
            values[i] = slot->values[keycol - 1];
            isnull[i] = slot->isnull[keycol - 1];
        } else {
            elog(ERROR, "wrong number of index expressions");
        }
    }
}

Oid
IndexGetRelation(Oid indexId, bool missing_ok)
{
    HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(indexId));
    if ((tuple) == nullptr) {
        if (missing_ok)
            return InvalidOid;
        elog(ERROR, "cache lookup failed for index %u", indexId);
    }
    Oid result = ((Form_qz_index) GETSTRUCT(tuple))->indrelid;
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Build and statistics
 * ----------------------------------------------------------------
 */

/*
 * Checks every row of the table against the others under the new index's exclusion
 * operators; the first conflict raises the violation. The index must be complete.
 */
static void
IndexCheckExclusion(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo)
{
    /* From here on the index being rebuilt is usable for the check's own scans. */
    if (ReindexIsProcessingIndex(RelationGetRelid(indexRelation)))
        ResetReindexProcessing();

    /* Refused at creation, so never met here; computing it needs the executor. */
    if (indexInfo->predicate != NIL)
        elog(ERROR, "partial indexes are not supported yet");

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    TupleTableSlot *slot = table_slot_create(heapRelation, nullptr);
    MemoryContext per_row = AllocSetContextCreate(CurrentMemoryContext, "exclusion check row",
                                                  MEMCTX_SIZES_DEFAULT);
    Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
    TableScanDescriptor scan = table_beginscan_strat(heapRelation, snapshot, 0, nullptr, true,
                                                     true);

    while (table_scan_getnextslot(scan, ForwardScanDirection, slot)) {
        CHECK_FOR_INTERRUPTS();
        MemoryContext saved = MemoryContextSwitchTo(per_row);
        FormIndexDatum(indexInfo, slot, nullptr, values, isnull);
        check_exclusion_constraint(heapRelation, indexRelation, indexInfo, &slot->tid, values,
                                   isnull, nullptr, true);
        MemoryContextSwitchTo(saved);
        MemoryContextReset(per_row);
    }

    table_endscan(scan);
    UnregisterSnapshot(snapshot);
    ExecDropSingleTupleTableSlot(slot);
    MemoryContextDelete(per_row);
    /* Prepared states would point into the memory just freed. */
    indexInfo->expression_states = NIL;
    indexInfo->predicate_state = nullptr;
}

void
index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool isreindex,
            bool parallel)
{
    indexInfo->parallel_workers = 0;

    if (indexInfo->parallel_workers == 0)
        ereport(DEBUG1, errmsg_internal("building index \"%s\" on table \"%s\" serially",
                                        RelationGetRelationName(indexRelation),
                                        RelationGetRelationName(heapRelation)));
    else
        ereport(DEBUG1,
                errmsg_internal("building index \"%s\" on table \"%s\" with request for %d "
                                "parallel workers",
                                RelationGetRelationName(indexRelation),
                                RelationGetRelationName(heapRelation),
                                indexInfo->parallel_workers));

    /* Index functions run as the table's owner; what they change of the session is undone. */
    Oid save_userid;
    int save_sec_context;
    GetUserIdAndSecContext(&save_userid, &save_sec_context);
    SetUserIdAndSecContext(heapRelation->class_row->relowner,
                           save_sec_context | SECURITY_RESTRICTED_OPERATION);
    int save_nestlevel = NewGUCNestLevel();
    RestrictSearchPath();

    IndexBuildResult *stats = indexRelation->index_methods->ambuild(heapRelation, indexRelation,
                                                                     indexInfo);

    if (indexRelation->class_row->relpersistence == RELPERSISTENCE_UNLOGGED &&
        !smgrexists(RelationGetSmgr(indexRelation), INIT_FORKNUM)) {
        smgrcreate(RelationGetSmgr(indexRelation), INIT_FORKNUM, false);
        log_smgrcreate(&indexRelation->locator, INIT_FORKNUM);
        indexRelation->index_methods->ambuildempty(indexRelation);
    }

    index_update_stats(heapRelation, true, stats->heap_tuples);
    index_update_stats(indexRelation, false, stats->index_tuples);
    CommandCounterIncrement();

    if (indexInfo->exclusion_ops != nullptr)
        IndexCheckExclusion(heapRelation, indexRelation, indexInfo);

    AtEOXact_GUC(false, save_nestlevel);
    SetUserIdAndSecContext(save_userid, save_sec_context);
}

void
index_update_stats(Relation rel, bool hasindex, double reltuples)
{
    Oid relid = RelationGetRelid(rel);
    char relkind = rel->class_row->relkind;

    /* An empty, never counted relation stays "not counted". */
    if (reltuples == 0 && rel->class_row->reltuples < 0)
        reltuples = -1;

    bool update_stats = reltuples >= 0 && !IsBinaryUpgrade;
    if (update_stats && (relkind == RELKIND_RELATION || relkind == RELKIND_TOASTVALUE ||
                         relkind == RELKIND_MATVIEW) &&
        !AutoVacuumingActive())
        update_stats = false;

    BlockNumber relpages = 0;
    BlockNumber relallvisible = 0;
    BlockNumber relallfrozen = 0;
    if (update_stats) {
        relpages = RelationGetNumberOfBlocks(rel);
        if (relkind != RELKIND_INDEX)
            visibilitymap_count(rel, &relallvisible, &relallfrozen);
    }

    Relation qz_class = table_open(RelationRelationId, RowExclusiveLock);
    ScanKeyData key[1];
    ScanKeyInit(&key[0], 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    HeapTuple tuple;
    void *state;
    systable_inplace_update_begin(qz_class, ClassOidIndexId, true, nullptr, 1, key, &tuple,
                                  &state);
    if ((tuple) == nullptr)
        elog(ERROR, "could not find tuple for relation %u", relid);
    Form_qz_class rd_rel = (Form_qz_class) GETSTRUCT(tuple);

    bool dirty = false;
    if (rd_rel->relhasindex != hasindex) {
        rd_rel->relhasindex = hasindex;
        dirty = true;
    }
    if (update_stats) {
        if (rd_rel->relpages != (int32) relpages) {
            rd_rel->relpages = (int32) relpages;
            dirty = true;
        }
        if (rd_rel->reltuples != (float4) reltuples) {
            rd_rel->reltuples = (float4) reltuples;
            dirty = true;
        }
        if (rd_rel->relallvisible != (int32) relallvisible) {
            rd_rel->relallvisible = (int32) relallvisible;
            dirty = true;
        }
        if (rd_rel->relallfrozen != (int32) relallfrozen) {
            rd_rel->relallfrozen = (int32) relallfrozen;
            dirty = true;
        }
    }

    if (dirty) {
        systable_inplace_update_finish(state, tuple);
    } else {
        systable_inplace_update_cancel(state);
        /* Other processes must still rebuild their index lists. */
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    table_close(qz_class, RowExclusiveLock);
}

/*
 * qz_constraint.cpp
 *    Constraint rows: writing them with their dependencies, choosing free names, renaming,
 *    removing and re-parenting them, keeping not-null constraints in step with inheritance,
 *    and the lookups by name, column and index.
 *
 * Relies on indexing.cpp to write rows, on dependency.cpp to record what a constraint
 * depends on, and on catalog scans keyed on the table (or domain) and name.
 *
 * Invariants: a row belongs to exactly one of a table and a domain; a not-null constraint
 * has exactly one column in conkey; coninhcount never exceeds 32,767 (an attempt beyond is
 * an error, not a wrap).
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_class.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_type.h"
#include "commands/defrem.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#define OID_RANGE_INTERSECT_RANGE_OP ((Oid) 3900)
#define OID_MULTIRANGE_INTERSECT_MULTIRANGE_OP ((Oid) 4394)

/* ----------------------------------------------------------------
 * Writing rows
 * ----------------------------------------------------------------
 */

static Datum
int16_array_datum(const int16 *values, int count)
{
    Datum *elems = (Datum *) palloc(count * sizeof(Datum));
    for (int i = 0; i < count; i++)
        elems[i] = Int16GetDatum(values[i]);
    ArrayType *array = construct_array_builtin(elems, count, INT2OID);
    pfree(elems);
    return PointerGetDatum(array);
}

static Datum
oid_array_datum(const Oid *values, int count)
{
    Datum *elems = (Datum *) palloc(count * sizeof(Datum));
    for (int i = 0; i < count; i++)
        elems[i] = ObjectIdGetDatum(values[i]);
    ArrayType *array = construct_array_builtin(elems, count, OIDOID);
    pfree(elems);
    return PointerGetDatum(array);
}

Oid
CreateConstraintEntry(const char *constraintName, Oid constraintNamespace, char constraintType,
                      bool isDeferrable, bool isDeferred, bool isEnforced, bool isValidated,
                      Oid parentConstrId, Oid relId, const int16 *constraintKey,
                      int constraintNKeys, int constraintNTotalKeys, Oid domainId,
                      Oid indexRelId, Oid foreignRelId, const int16 *foreignKey,
                      const Oid *pfEqOp, const Oid *ppEqOp, const Oid *ffEqOp, int foreignNKeys,
                      char foreignUpdateType, char foreignDeleteType,
                      const int16 *fkDeleteSetCols, int numFkDeleteSetCols,
                      char foreignMatchType, const Oid *exclOp, Node *conExpr,
                      const char *conBin, bool conIsLocal, int16 conInhCount, bool conNoInherit,
                      bool conPeriod, bool is_internal)
{
    Relation conDesc = table_open(ConstraintRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(conDesc);
    int ncolumns = desc->attribute_count;
    Datum *values = (Datum *) palloc0(ncolumns * sizeof(Datum));
    bool *nulls = (bool *) palloc0(ncolumns * sizeof(bool));

    Assert(constraintName != nullptr);
    NameData cname;
    namestrcpy(&cname, constraintName);

    for (int i = Anum_qz_constraint_conkey - 1; i < ncolumns; i++)
        nulls[i] = true;
    if (constraintNKeys > 0) {
        values[Anum_qz_constraint_conkey - 1] = int16_array_datum(constraintKey, constraintNKeys);
        nulls[Anum_qz_constraint_conkey - 1] = false;
    }
    if (foreignNKeys > 0) {
        values[Anum_qz_constraint_confkey - 1] = int16_array_datum(foreignKey, foreignNKeys);
        values[Anum_qz_constraint_conpfeqop - 1] = oid_array_datum(pfEqOp, foreignNKeys);
        values[Anum_qz_constraint_conppeqop - 1] = oid_array_datum(ppEqOp, foreignNKeys);
        values[Anum_qz_constraint_conffeqop - 1] = oid_array_datum(ffEqOp, foreignNKeys);
        nulls[Anum_qz_constraint_confkey - 1] = false;
        nulls[Anum_qz_constraint_conpfeqop - 1] = false;
        nulls[Anum_qz_constraint_conppeqop - 1] = false;
        nulls[Anum_qz_constraint_conffeqop - 1] = false;
        if (numFkDeleteSetCols > 0) {
            values[Anum_qz_constraint_confdelsetcols - 1] =
                int16_array_datum(fkDeleteSetCols, numFkDeleteSetCols);
            nulls[Anum_qz_constraint_confdelsetcols - 1] = false;
        }
    }
    if (exclOp != nullptr && constraintNKeys > 0) {
        values[Anum_qz_constraint_conexclop - 1] = oid_array_datum(exclOp, constraintNKeys);
        nulls[Anum_qz_constraint_conexclop - 1] = false;
    }
    if (conBin != nullptr) {
        values[Anum_qz_constraint_conbin - 1] = PointerGetDatum(cstring_to_text(conBin));
        nulls[Anum_qz_constraint_conbin - 1] = false;
    }

    Oid conOid = GetNewOidWithIndex(conDesc, ConstraintOidIndexId, Anum_qz_constraint_oid);
    int c = 0;
    values[c++] = ObjectIdGetDatum(conOid);
    values[c++] = PointerGetDatum(&cname);
    values[c++] = ObjectIdGetDatum(constraintNamespace);
    values[c++] = CharGetDatum(constraintType);
    values[c++] = BoolGetDatum(isDeferrable);
    values[c++] = BoolGetDatum(isDeferred);
    values[c++] = BoolGetDatum(isEnforced);
    values[c++] = BoolGetDatum(isValidated);
    values[c++] = ObjectIdGetDatum(relId);
    values[c++] = ObjectIdGetDatum(domainId);
    values[c++] = ObjectIdGetDatum(indexRelId);
    values[c++] = ObjectIdGetDatum(parentConstrId);
    values[c++] = ObjectIdGetDatum(foreignRelId);
    values[c++] = CharGetDatum(foreignUpdateType);
    values[c++] = CharGetDatum(foreignDeleteType);
    values[c++] = CharGetDatum(foreignMatchType);
    values[c++] = BoolGetDatum(conIsLocal);
    values[c++] = Int16GetDatum(conInhCount);
    values[c++] = BoolGetDatum(conNoInherit);
    values[c++] = BoolGetDatum(conPeriod);
    Assert(c == Anum_qz_constraint_conkey - 1);

    HeapTuple tup = heap_form_tuple(desc, values, nulls);
    CatalogTupleInsert(conDesc, tup);
    heap_freetuple(tup);
    pfree(values);
    pfree(nulls);
    table_close(conDesc, RowExclusiveLock);
    InvokeObjectPostCreateHookArg(ConstraintRelationId, conOid, 0, is_internal);

    ObjectAddress conobject;
    ObjectAddressSet(conobject, ConstraintRelationId, conOid);

    /* Automatic: the constraint goes with its columns (or its table, or its domain). */
    ObjectAddressList *addrs_auto = new_object_addresses();
    if (OidIsValid(relId)) {
        ObjectAddress relobject;
        if (constraintNTotalKeys > 0) {
            for (int i = 0; i < constraintNTotalKeys; i++) {
                ObjectAddressSubSet(relobject, RelationRelationId, relId, constraintKey[i]);
                add_exact_object_address(&relobject, addrs_auto);
            }
        } else {
            ObjectAddressSet(relobject, RelationRelationId, relId);
            add_exact_object_address(&relobject, addrs_auto);
        }
    }
    if (OidIsValid(domainId)) {
        ObjectAddress domobject;
        ObjectAddressSet(domobject, TypeRelationId, domainId);
        add_exact_object_address(&domobject, addrs_auto);
    }
    record_object_address_dependencies(&conobject, addrs_auto, DEPENDENCY_AUTO);
    free_object_addresses(addrs_auto);

    /* Normal: the referenced table and columns, a foreign key's index and operators. */
    ObjectAddressList *addrs_normal = new_object_addresses();
    if (OidIsValid(foreignRelId)) {
        ObjectAddress relobject;
        if (foreignNKeys > 0) {
            for (int i = 0; i < foreignNKeys; i++) {
                ObjectAddressSubSet(relobject, RelationRelationId, foreignRelId, foreignKey[i]);
                add_exact_object_address(&relobject, addrs_normal);
            }
        } else {
            ObjectAddressSet(relobject, RelationRelationId, foreignRelId);
            add_exact_object_address(&relobject, addrs_normal);
        }
    }
    /* A unique, primary or exclusion constraint's own index depends on it, not the reverse. */
    if (OidIsValid(indexRelId) && constraintType == CONSTRAINT_FOREIGN) {
        ObjectAddress relobject;
        ObjectAddressSet(relobject, RelationRelationId, indexRelId);
        add_exact_object_address(&relobject, addrs_normal);
    }
    for (int i = 0; i < foreignNKeys; i++) {
        ObjectAddress oprobject;
        ObjectAddressSet(oprobject, OperatorRelationId, pfEqOp[i]);
        add_exact_object_address(&oprobject, addrs_normal);
        if (ppEqOp[i] != pfEqOp[i]) {
            ObjectAddressSet(oprobject, OperatorRelationId, ppEqOp[i]);
            add_exact_object_address(&oprobject, addrs_normal);
        }
        if (ffEqOp[i] != pfEqOp[i]) {
            ObjectAddressSet(oprobject, OperatorRelationId, ffEqOp[i]);
            add_exact_object_address(&oprobject, addrs_normal);
        }
    }
    record_object_address_dependencies(&conobject, addrs_normal, DEPENDENCY_NORMAL);
    free_object_addresses(addrs_normal);

    if (conExpr != nullptr)
        recordDependencyOnSingleRelExpr(&conobject, conExpr, relId, DEPENDENCY_NORMAL,
                                        DEPENDENCY_NORMAL, false);
    return conOid;
}

/* ----------------------------------------------------------------
 * Names
 * ----------------------------------------------------------------
 */

/* A scan of the rows of one table (or domain) and, when given, one name. */
static SystableScanDesc
begin_owner_scan(Relation conDesc, Oid relid, Oid typid, const char *conname, NameData *namebuf)
{
    ScanKeyData skey[3];
    int nkeys = 2;
    ScanKeyInit(&skey[0], Anum_qz_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    ScanKeyInit(&skey[1], Anum_qz_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(typid));
    if (conname != nullptr) {
        namestrcpy(namebuf, conname);
        ScanKeyInit(&skey[2], Anum_qz_constraint_conname, BTEqualStrategyNumber, F_NAMEEQ,
                    PointerGetDatum(namebuf));
        nkeys = 3;
    }
    return systable_beginscan(conDesc, ConstraintRelidTypidNameIndexId, true, nullptr, nkeys,
                              skey);
}

bool
ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, const char *conname)
{
    Relation conDesc = table_open(ConstraintRelationId, AccessShareLock);
    NameData namebuf;
    SystableScanDesc scan =
        begin_owner_scan(conDesc, conCat == CONSTRAINT_RELATION ? objId : InvalidOid,
                         conCat == CONSTRAINT_DOMAIN ? objId : InvalidOid, conname, &namebuf);
    bool found = ((systable_getnext(scan)) != nullptr);
    systable_endscan(scan);
    table_close(conDesc, AccessShareLock);
    return found;
}

/* Whether a row of that name exists in the schema; conDesc is open. */
static bool
name_exists_in_namespace(Relation conDesc, const char *conname, Oid namespaceid)
{
    NameData namebuf;
    namestrcpy(&namebuf, conname);
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_qz_constraint_conname, BTEqualStrategyNumber, F_NAMEEQ,
                PointerGetDatum(&namebuf));
    ScanKeyInit(&skey[1], Anum_qz_constraint_connamespace, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(namespaceid));
    SystableScanDesc scan =
        systable_beginscan(conDesc, ConstraintNameNspIndexId, true, nullptr, 2, skey);
    bool found = ((systable_getnext(scan)) != nullptr);
    systable_endscan(scan);
    return found;
}

bool
ConstraintNameExists(const char *conname, Oid namespaceid)
{
    Relation conDesc = table_open(ConstraintRelationId, AccessShareLock);
    bool found = name_exists_in_namespace(conDesc, conname, namespaceid);
    table_close(conDesc, AccessShareLock);
    return found;
}

char *
ChooseConstraintName(const char *name1, const char *name2, const char *label, Oid namespaceid,
                     List *others)
{
    int pass = 0;
    char modlabel[NAMEDATALEN];

    /* An empty label would make "t_a_" look like a finished name: count from 1 at once. */
    if (label[0] == '\0')
        qz_snprintf(modlabel, sizeof(modlabel), "%s%d", label, ++pass);
    else
        strlcpy(modlabel, label, sizeof(modlabel));

    Relation conDesc = table_open(ConstraintRelationId, AccessShareLock);
    char *conname;
    for (;;) {
        conname = makeObjectName(name1, name2, modlabel);

        bool found = false;
        ListCell *l;
        foreach (l, others) {
            if (strcmp((const char *) lfirst(l), conname) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            found = name_exists_in_namespace(conDesc, conname, namespaceid);
        if (!found)
            break;

        pfree(conname);
        qz_snprintf(modlabel, sizeof(modlabel), "%s%d", label, ++pass);
    }
    table_close(conDesc, AccessShareLock);
    return conname;
}

/* ----------------------------------------------------------------
 * Removing, renaming and re-parenting
 * ----------------------------------------------------------------
 */

void
RemoveConstraintById(Oid conId)
{
    Relation conDesc = table_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(conId));
    if (!((tup) != nullptr))
        elog(ERROR, "cache lookup failed for constraint %u", conId);
    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tup);

    if (OidIsValid(con->conrelid)) {
        /* Kept until the transaction ends: the table's descriptor changes at commit. */
        Relation rel = table_open(con->conrelid, AccessExclusiveLock);
        if (con->contype == CONSTRAINT_CHECK) {
            Relation pgrel = table_open(RelationRelationId, RowExclusiveLock);
            HeapTuple relTup =
                SearchSysCacheCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(con->conrelid));
            if (!((relTup) != nullptr))
                elog(ERROR, "cache lookup failed for relation %u", con->conrelid);
            Form_qz_class classForm = (Form_qz_class) GETSTRUCT(relTup);
            if (classForm->relchecks == 0)
                elog(ERROR, "relation \"%s\" has relchecks = 0", RelationGetRelationName(rel));
            classForm->relchecks--;
            CatalogTupleUpdate(pgrel, &relTup->self, relTup);
            heap_freetuple(relTup);
            table_close(pgrel, RowExclusiveLock);
        }
        table_close(rel, NoLock);
    } else if (!OidIsValid(con->contypid)) {
        elog(ERROR, "constraint %u is not of a known type", conId);
    }

    CatalogTupleDelete(conDesc, &tup->self);
    ReleaseSysCache(tup);
    table_close(conDesc, RowExclusiveLock);
}

void
RenameConstraintById(Oid conId, const char *newname)
{
    Relation conDesc = table_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(conId));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for constraint %u", conId);
    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);

    if (OidIsValid(con->conrelid) &&
        ConstraintNameIsUsed(CONSTRAINT_RELATION, con->conrelid, newname))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("constraint \"%s\" for relation \"%s\" already exists", newname,
                       get_rel_name(con->conrelid)));
    if (OidIsValid(con->contypid) &&
        ConstraintNameIsUsed(CONSTRAINT_DOMAIN, con->contypid, newname))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("constraint \"%s\" for domain %s already exists", newname,
                       format_type_be(con->contypid)));

    namestrcpy(&con->conname, newname);
    CatalogTupleUpdate(conDesc, &tuple->self, tuple);
    heap_freetuple(tuple);
    table_close(conDesc, RowExclusiveLock);
}

/* One more inheritance parent; the count is a signed 16-bit column. */
static void
increment_inhcount(Form_qz_constraint con)
{
    if (con->coninhcount == INT16_MAX)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("too many inheritance parents"));
    con->coninhcount++;
}

void
ConstraintSetParentConstraint(Oid childConstrId, Oid parentConstrId, Oid childTableId)
{
    Relation constrRel = table_open(ConstraintRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_CONSTRAINT_BY_OID,
                                          ObjectIdGetDatum(childConstrId));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for constraint %u", childConstrId);
    Form_qz_constraint constrForm = (Form_qz_constraint) GETSTRUCT(tuple);

    ObjectAddress depender;
    ObjectAddressSet(depender, ConstraintRelationId, childConstrId);
    if (OidIsValid(parentConstrId)) {
        if (OidIsValid(constrForm->conparentid))
            elog(ERROR, "constraint %u already has a parent constraint", childConstrId);
        constrForm->conislocal = false;
        increment_inhcount(constrForm);
        constrForm->conparentid = parentConstrId;
        CatalogTupleUpdate(constrRel, &tuple->self, tuple);

        ObjectAddress referenced;
        ObjectAddressSet(referenced, ConstraintRelationId, parentConstrId);
        recordDependencyOn(&depender, &referenced, DEPENDENCY_PARTITION_PRI);
        ObjectAddressSet(referenced, RelationRelationId, childTableId);
        recordDependencyOn(&depender, &referenced, DEPENDENCY_PARTITION_SEC);
    } else {
        constrForm->coninhcount--;
        constrForm->conislocal = true;
        constrForm->conparentid = InvalidOid;
        CatalogTupleUpdate(constrRel, &tuple->self, tuple);

        deleteDependencyRecordsForClass(ConstraintRelationId, childConstrId,
                                        ConstraintRelationId, DEPENDENCY_PARTITION_PRI);
        deleteDependencyRecordsForClass(ConstraintRelationId, childConstrId, RelationRelationId,
                                        DEPENDENCY_PARTITION_SEC);
    }
    heap_freetuple(tuple);
    table_close(constrRel, RowExclusiveLock);
}

void
AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType,
                          ObjectAddressList *objsMoved)
{
    Relation conRel = table_open(ConstraintRelationId, RowExclusiveLock);
    SystableScanDesc scan = begin_owner_scan(conRel, isType ? InvalidOid : ownerId,
                                             isType ? ownerId : InvalidOid, nullptr, nullptr);
    HeapTuple tup;
    while ((tup = systable_getnext(scan)) != nullptr) {
        Form_qz_constraint conform = (Form_qz_constraint) GETSTRUCT(tup);
        ObjectAddress thisobj;
        ObjectAddressSet(thisobj, ConstraintRelationId, conform->oid);
        if (object_address_present(&thisobj, objsMoved))
            continue;

        /* Constraints record no dependency on their schema: only the row changes. */
        if (conform->connamespace == oldNspId && oldNspId != newNspId) {
            HeapTuple copy = heap_copytuple(tup);
            ((Form_qz_constraint) GETSTRUCT(copy))->connamespace = newNspId;
            CatalogTupleUpdate(conRel, &copy->self, copy);
            heap_freetuple(copy);
        }
        add_exact_object_address(&thisobj, objsMoved);
    }
    systable_endscan(scan);
    table_close(conRel, RowExclusiveLock);
}

/* ----------------------------------------------------------------
 * Not-null constraints
 * ----------------------------------------------------------------
 */

/* The elements of a one-dimensional int2 array without nulls; ERROR "<what> is not ..." else. */
static int
check_int16_array(ArrayType *arr, const char *what)
{
    if (ARR_NDIM(arr) != 1 || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != INT2OID)
        elog(ERROR, "%s is not a 1-D smallint array", what);
    return ARR_DIMS(arr)[0];
}

static int
check_oid_array(ArrayType *arr, int expected, const char *what)
{
    if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] != expected || ARR_HASNULL(arr) ||
        ARR_ELEMTYPE(arr) != OIDOID)
        elog(ERROR, "%s is not a 1-D Oid array", what);
    return expected;
}

/* The catalog's descriptor, for reading the variable-width columns of a row. */
static TupleDesc
constraint_descriptor(void)
{
    Relation conDesc = RelationIdGetRelation(ConstraintRelationId);
    TupleDesc desc = RelationGetDescr(conDesc);
    RelationClose(conDesc);
    return desc;
}

static ArrayType *
array_column(HeapTuple tuple, int column)
{
    bool isnull;
    Datum adatum = heap_getattr(tuple, column, constraint_descriptor(), &isnull);
    return isnull ? nullptr : DatumGetArrayTypeP(adatum);
}

AttrNumber
extractNotNullColumn(HeapTuple constrTup)
{
    ArrayType *arr = array_column(constrTup, Anum_qz_constraint_conkey);
    if (arr == nullptr || ARR_NDIM(arr) != 1 || ARR_HASNULL(arr) ||
        ARR_ELEMTYPE(arr) != INT2OID || ARR_DIMS(arr)[0] != 1)
        elog(ERROR, "conkey is not a 1-D smallint array");
    int16 attnum;
    memcpy(&attnum, ARR_DATA_PTR(arr), sizeof(attnum));
    return attnum;
}

/* A copy of the first type-'n' row of the table or domain that passes the test, or null. */
static HeapTuple
find_not_null_row(Oid relid, Oid typid, AttrNumber attnum, bool validated_only)
{
    Relation pg_constraint = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc scan = begin_owner_scan(pg_constraint, relid, typid, nullptr, nullptr);
    HeapTuple retval = nullptr;
    HeapTuple conTup;
    while (((conTup = systable_getnext(scan)) != nullptr)) {
        Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(conTup);
        if (con->contype != CONSTRAINT_NOTNULL)
            continue;
        if (validated_only && !con->convalidated)
            continue;
        if (attnum != InvalidAttrNumber && extractNotNullColumn(conTup) != attnum)
            continue;
        retval = heap_copytuple(conTup);
        break;
    }
    systable_endscan(scan);
    table_close(pg_constraint, AccessShareLock);
    return retval;
}

HeapTuple
findNotNullConstraintAttnum(Oid relid, AttrNumber attnum)
{
    return find_not_null_row(relid, InvalidOid, attnum, false);
}

HeapTuple
findNotNullConstraint(Oid relid, const char *colname)
{
    AttrNumber attnum = get_attnum(relid, colname);
    if (attnum <= InvalidAttrNumber)
        return nullptr;
    return findNotNullConstraintAttnum(relid, attnum);
}

HeapTuple
findDomainNotNullConstraint(Oid typid)
{
    return find_not_null_row(InvalidOid, typid, InvalidAttrNumber, true);
}

bool
AdjustNotNullInheritance(Oid relid, AttrNumber attnum, const char *new_conname, bool is_local,
                         bool is_no_inherit, bool is_notvalid)
{
    HeapTuple tup = findNotNullConstraintAttnum(relid, attnum);
    if (!((tup) != nullptr))
        return false;

    Relation pg_constraint = table_open(ConstraintRelationId, RowExclusiveLock);
    Form_qz_constraint conform = (Form_qz_constraint) GETSTRUCT(tup);

    if (is_no_inherit != conform->connoinherit)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("cannot change NO INHERIT status of NOT NULL constraint \"%s\" on "
                       "relation \"%s\"",
                       NameStr(conform->conname), get_rel_name(relid)),
                errhint("You might need to make the existing constraint inheritable using %s.",
                        "ALTER TABLE ... ALTER CONSTRAINT ... INHERIT"));

    /* A valid constraint satisfies a NOT VALID request; the reverse does not hold. */
    if (!is_notvalid && !conform->convalidated)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("incompatible NOT VALID constraint \"%s\" on relation \"%s\"",
                       NameStr(conform->conname), get_rel_name(relid)),
                errhint("You might need to validate it using %s.",
                        "ALTER TABLE ... VALIDATE CONSTRAINT"));

    if (is_local && new_conname != nullptr &&
        strcmp(new_conname, NameStr(conform->conname)) != 0)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("cannot create not-null constraint \"%s\" on column \"%s\" of table "
                       "\"%s\"",
                       new_conname, get_attname(relid, attnum, false), get_rel_name(relid)),
                errdetail("A not-null constraint named \"%s\" already exists for this column.",
                          NameStr(conform->conname)));

    bool changed = false;
    if (is_local) {
        if (!conform->conislocal) {
            conform->conislocal = true;
            changed = true;
        }
    } else {
        increment_inhcount(conform);
        changed = true;
    }
    if (changed)
        CatalogTupleUpdate(pg_constraint, &tup->self, tup);

    heap_freetuple(tup);
    table_close(pg_constraint, RowExclusiveLock);
    return true;
}

List *
RelationGetNotNullConstraints(Oid relid, bool cooked, bool include_noinh)
{
    List *notnulls = NIL;
    Relation constrRel = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc scan = begin_owner_scan(constrRel, relid, InvalidOid, nullptr, nullptr);
    HeapTuple htup;

    /*
     * A sequential scan returns rows in storage order, the index in name order: sort by name
     * in both cases so that callers see one order.
     */
    List *rows = NIL;
    while (((htup = systable_getnext(scan)) != nullptr)) {
        Form_qz_constraint conForm = (Form_qz_constraint) GETSTRUCT(htup);
        if (conForm->contype != CONSTRAINT_NOTNULL)
            continue;
        if (conForm->connoinherit && !include_noinh)
            continue;
        rows = lappend(rows, heap_copytuple(htup));
    }
    systable_endscan(scan);
    table_close(constrRel, AccessShareLock);

    list_sort(rows, [](const ListCell *a, const ListCell *b) {
        Form_qz_constraint left = (Form_qz_constraint) GETSTRUCT((HeapTuple) lfirst(a));
        Form_qz_constraint right = (Form_qz_constraint) GETSTRUCT((HeapTuple) lfirst(b));
        return strcmp(NameStr(left->conname), NameStr(right->conname));
    });

    ListCell *lc;
    foreach (lc, rows) {
        htup = (HeapTuple) lfirst(lc);
        Form_qz_constraint conForm = (Form_qz_constraint) GETSTRUCT(htup);
        AttrNumber colnum = extractNotNullColumn(htup);

        if (cooked) {
            PreparedConstraint *cooked_con = (PreparedConstraint *) palloc(sizeof(PreparedConstraint));
            cooked_con->contype = CONSTR_NOTNULL;
            cooked_con->conoid = conForm->oid;
            cooked_con->name = pstrdup(NameStr(conForm->conname));
            cooked_con->attnum = colnum;
            cooked_con->expr = nullptr;
            cooked_con->is_enforced = true;
            cooked_con->skip_validation = !conForm->convalidated;
            cooked_con->is_local = true;
            cooked_con->inhcount = 0;
            cooked_con->is_no_inherit = conForm->connoinherit;
            notnulls = lappend(notnulls, cooked_con);
        } else {
            Constraint *constr = makeNode(Constraint);
            constr->contype = CONSTR_NOTNULL;
            constr->conname = pstrdup(NameStr(conForm->conname));
            constr->deferrable = false;
            constr->initdeferred = false;
            constr->location = -1;
            constr->keys = list_make1(makeString(get_attname(relid, colnum, false)));
            constr->is_enforced = true;
            constr->skip_validation = !conForm->convalidated;
            constr->initially_valid = true;
            constr->is_no_inherit = conForm->connoinherit;
            notnulls = lappend(notnulls, constr);
        }
    }
    list_free_deep(rows);
    return notnulls;
}

/* ----------------------------------------------------------------
 * Lookups
 * ----------------------------------------------------------------
 */

/* The columns of a conkey array offset by 7, added to the set. */
static Bitmapset *
add_conkey_columns(Bitmapset *conattnos, ArrayType *arr)
{
    int numkeys = check_int16_array(arr, "conkey");
    int16 *attnums = (int16 *) ARR_DATA_PTR(arr);
    for (int i = 0; i < numkeys; i++)
        conattnos =
            bms_add_member(conattnos, attnums[i] - FirstLowInvalidHeapAttributeNumber);
    return conattnos;
}

/*
 * The OID of the constraint of the table or domain with that name, or InvalidOid; with
 * conattnos, the columns of its conkey are added to that set too.
 */
static Oid
find_named_constraint(Oid relid, Oid typid, const char *conname, Bitmapset **conattnos)
{
    Relation pg_constraint = table_open(ConstraintRelationId, AccessShareLock);
    NameData namebuf;
    SystableScanDesc scan = begin_owner_scan(pg_constraint, relid, typid, conname, &namebuf);
    HeapTuple tuple = systable_getnext(scan);
    Oid conOid = InvalidOid;
    if (tuple != nullptr) {
        conOid = ((Form_qz_constraint) GETSTRUCT(tuple))->oid;
        ArrayType *arr =
            conattnos != nullptr ? array_column(tuple, Anum_qz_constraint_conkey) : nullptr;
        if (arr != nullptr)
            *conattnos = add_conkey_columns(*conattnos, arr);
    }
    systable_endscan(scan);
    table_close(pg_constraint, AccessShareLock);
    return conOid;
}

Oid
get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok)
{
    Oid conOid = find_named_constraint(relid, InvalidOid, conname, nullptr);
    if (!OidIsValid(conOid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("constraint \"%s\" for table \"%s\" does not exist", conname,
                       get_rel_name(relid)));
    return conOid;
}

Oid
get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok)
{
    Oid conOid = find_named_constraint(InvalidOid, typid, conname, nullptr);
    if (!OidIsValid(conOid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("constraint \"%s\" for domain %s does not exist", conname,
                       format_type_be(typid)));
    return conOid;
}

Bitmapset *
get_relation_constraint_attnos(Oid relid, const char *conname, bool missing_ok,
                               Oid *constraintOid)
{
    Bitmapset *conattnos = nullptr;
    *constraintOid = find_named_constraint(relid, InvalidOid, conname, &conattnos);
    if (!OidIsValid(*constraintOid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("constraint \"%s\" for table \"%s\" does not exist", conname,
                       get_rel_name(relid)));
    return conattnos;
}

Bitmapset *
get_primary_key_attnos(Oid relid, bool deferrableOk, Oid *constraintOid)
{
    Bitmapset *pkattnos = nullptr;
    *constraintOid = InvalidOid;

    Relation pg_constraint = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc scan = begin_owner_scan(pg_constraint, relid, InvalidOid, nullptr, nullptr);
    HeapTuple tuple;
    while (((tuple = systable_getnext(scan)) != nullptr)) {
        Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
        if (con->contype != CONSTRAINT_PRIMARY)
            continue;
        /* A table has at most one primary key: a deferrable one ends the search too. */
        if (con->condeferrable && !deferrableOk)
            break;
        ArrayType *arr = array_column(tuple, Anum_qz_constraint_conkey);
        if (arr == nullptr)
            elog(ERROR, "null conkey for constraint %u", con->oid);
        pkattnos = add_conkey_columns(pkattnos, arr);
        *constraintOid = con->oid;
        break;
    }
    systable_endscan(scan);
    table_close(pg_constraint, AccessShareLock);
    return pkattnos;
}

Oid
get_relation_idx_constraint_oid(Oid relationId, Oid indexId)
{
    Oid constraintId = InvalidOid;
    Relation pg_constraint = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc scan =
        begin_owner_scan(pg_constraint, relationId, InvalidOid, nullptr, nullptr);
    HeapTuple tuple;
    while (((tuple = systable_getnext(scan)) != nullptr)) {
        Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
        if (con->contype != CONSTRAINT_PRIMARY && con->contype != CONSTRAINT_UNIQUE &&
            con->contype != CONSTRAINT_EXCLUSION)
            continue;
        if (con->conindid == indexId) {
            constraintId = con->oid;
            break;
        }
    }
    systable_endscan(scan);
    table_close(pg_constraint, AccessShareLock);
    return constraintId;
}

/* The columns (offset by 7) of the plain column references among the grouping items. */
static Bitmapset *
grouping_columns(List *grouping_columns_list, Index varno, Index varlevelsup)
{
    Bitmapset *columns = nullptr;
    ListCell *gl;
    foreach (gl, grouping_columns_list) {
        Node *item = (Node *) lfirst(gl);
        if (!IsA(item, Var))
            continue;
        Var *gvar = (Var *) item;
        if (gvar->varno == (int32) varno && gvar->varlevelsup == varlevelsup)
            columns = bms_add_member(columns,
                                     gvar->varattno - FirstLowInvalidHeapAttributeNumber);
    }
    return columns;
}

bool
check_functional_grouping(Oid relid, Index varno, Index varlevelsup, List *grouping_columns_list,
                          List **constraintDeps)
{
    Oid constraintOid;
    /* A deferrable key may be violated inside a transaction: it proves nothing. */
    Bitmapset *pkattnos = get_primary_key_attnos(relid, false, &constraintOid);
    if (pkattnos == nullptr)
        return false;
    Bitmapset *groupbyattnos = grouping_columns(grouping_columns_list, varno, varlevelsup);
    if (!bms_is_subset(pkattnos, groupbyattnos))
        return false;
    *constraintDeps = lappend_oid(*constraintDeps, constraintOid);
    return true;
}

/* Copies an oid array column of the row, which must hold numfks entries. */
static void
copy_oid_array(HeapTuple tuple, int column, int numfks, Oid *target, const char *what)
{
    ArrayType *arr = array_column(tuple, column);
    if (arr == nullptr)
        elog(ERROR, "%s is not a 1-D Oid array", what);
    check_oid_array(arr, numfks, what);
    memcpy(target, ARR_DATA_PTR(arr), numfks * sizeof(Oid));
}

void
DeconstructFkConstraintRow(HeapTuple tuple, int *numfks, int16 *conkey, int16 *confkey,
                           Oid *pf_eq_oprs, Oid *pp_eq_oprs, Oid *ff_eq_oprs,
                           int *num_fk_del_set_cols, int16 *fk_del_set_cols)
{
    ArrayType *arr = array_column(tuple, Anum_qz_constraint_conkey);
    if (arr == nullptr)
        elog(ERROR, "conkey is not a 1-D smallint array");
    int numkeys = check_int16_array(arr, "conkey");
    if (numkeys <= 0 || numkeys > INDEX_MAX_KEYS_FK)
        elog(ERROR, "foreign key constraint cannot have %d columns", numkeys);
    memcpy(conkey, ARR_DATA_PTR(arr), numkeys * sizeof(int16));

    arr = array_column(tuple, Anum_qz_constraint_confkey);
    if (arr == nullptr || check_int16_array(arr, "confkey") != numkeys)
        elog(ERROR, "confkey is not a 1-D smallint array");
    memcpy(confkey, ARR_DATA_PTR(arr), numkeys * sizeof(int16));

    if (pf_eq_oprs != nullptr)
        copy_oid_array(tuple, Anum_qz_constraint_conpfeqop, numkeys, pf_eq_oprs, "conpfeqop");
    if (pp_eq_oprs != nullptr)
        copy_oid_array(tuple, Anum_qz_constraint_conppeqop, numkeys, pp_eq_oprs, "conppeqop");
    if (ff_eq_oprs != nullptr)
        copy_oid_array(tuple, Anum_qz_constraint_conffeqop, numkeys, ff_eq_oprs, "conffeqop");

    if (fk_del_set_cols != nullptr) {
        arr = array_column(tuple, Anum_qz_constraint_confdelsetcols);
        if (arr == nullptr) {
            *num_fk_del_set_cols = 0;
        } else {
            int count = check_int16_array(arr, "confdelsetcols");
            /* The caller's array has room for a foreign key's columns and no more. */
            if (count > INDEX_MAX_KEYS_FK)
                elog(ERROR, "confdelsetcols is not a 1-D smallint array");
            memcpy(fk_del_set_cols, ARR_DATA_PTR(arr), count * sizeof(int16));
            *num_fk_del_set_cols = count;
        }
    }
    *numfks = numkeys;
}

void
FindFKPeriodOpers(Oid opclass, Oid *containedbyoperoid, Oid *aggedcontainedbyoperoid,
                  Oid *intersectoperoid)
{
    Oid opfamily = InvalidOid;
    Oid opcintype = InvalidOid;
    if (!get_opclass_opfamily_and_input_type(opclass, &opfamily, &opcintype))
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    if (opcintype != ANYRANGEOID && opcintype != ANYMULTIRANGEOID)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("invalid type for PERIOD part of foreign key"),
                errdetail("Only range and multirange are supported."));

    StrategyNumber strategy = InvalidStrategy;
    GetOperatorFromCompareType(opclass, InvalidOid, COMPARE_CONTAINED_BY, containedbyoperoid,
                               &strategy);
    /* The referenced side is aggregated into one multirange before it is compared. */
    GetOperatorFromCompareType(opclass, ANYMULTIRANGEOID, COMPARE_CONTAINED_BY,
                               aggedcontainedbyoperoid, &strategy);
    *intersectoperoid = opcintype == ANYRANGEOID ? OID_RANGE_INTERSECT_RANGE_OP
                                                 : OID_MULTIRANGE_INTERSECT_MULTIRANGE_OP;
}

/*
 * partition.cpp
 *    Questions about the partition structure: the parent and the chain of ancestors of a
 *    partition, the partition of a partitioned index on a given partition, the default
 *    partition of a partitioned table and the constraint it must meet beside a new partition,
 *    whether columns take part in the partition key, and the renumbering of column
 *    references between a parent and a partition of another column order.
 *
 * Relies on qz_inherits: a partition has exactly one row there, with sequence number 1,
 * whose detach-pending flag marks a concurrent detach in progress.
 */
#include "norvex.h"

#include "access/attmap.h"
#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/partition.h"
#include "catalog/qz_class.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_partitioned_table.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "optimizer/optimizer.h"
#include "rewrite/rewriteManip.h"
#include "utils/fmgroids.h"
#include "utils/partcache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

/* The parent of the relation and whether its link is being detached; parent 0 when none. */
static Oid
get_partition_parent_worker(Relation inhRel, Oid relid, bool *detach_pending)
{
    ScanKeyData key[2];
    ScanKeyInit(&key[0], Anum_qz_inherits_inhrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    ScanKeyInit(&key[1], Anum_qz_inherits_inhseqno, BTEqualStrategyNumber, F_INT4EQ,
                Int32GetDatum(1));
    SystableScanDesc scan =
        systable_beginscan(inhRel, InheritsRelidSeqnoIndexId, true, nullptr, 2, key);
    HeapTuple tuple = systable_getnext(scan);
    Oid result = InvalidOid;
    *detach_pending = false;
    if (((tuple) != nullptr)) {
        Form_qz_inherits form = (Form_qz_inherits) GETSTRUCT(tuple);
        *detach_pending = form->inhdetachpending;
        result = form->inhparent;
    }
    systable_endscan(scan);
    return result;
}

Oid
get_partition_parent(Oid relid, bool even_if_detached)
{
    Relation catalogRelation = table_open(InheritsRelationId, AccessShareLock);
    bool detach_pending;
    Oid result = get_partition_parent_worker(catalogRelation, relid, &detach_pending);
    if (!OidIsValid(result))
        elog(ERROR, "could not find tuple for parent of relation %u", relid);
    if (detach_pending && !even_if_detached)
        elog(ERROR, "relation %u has no parent because it's being detached", relid);
    table_close(catalogRelation, AccessShareLock);
    return result;
}

List *
get_partition_ancestors(Oid relid)
{
    List *result = NIL;
    Relation inhRel = table_open(InheritsRelationId, AccessShareLock);
    for (;;) {
        bool detach_pending;
        Oid parentOid = get_partition_parent_worker(inhRel, relid, &detach_pending);
        /* A link being detached ends the chain below it. */
        if (!OidIsValid(parentOid) || detach_pending)
            break;
        result = lappend_oid(result, parentOid);
        relid = parentOid;
    }
    table_close(inhRel, AccessShareLock);
    return result;
}

Oid
index_get_partition(Relation partition, Oid indexId)
{
    List *idxlist = RelationGetIndexList(partition);
    ListCell *l;
    foreach (l, idxlist) {
        Oid partIdx = lfirst_oid(l);
        HeapTuple tup = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(partIdx));
        if (!((tup) != nullptr))
            elog(ERROR, "cache lookup failed for relation %u", partIdx);
        bool ispartition = ((Form_qz_class) GETSTRUCT(tup))->relispartition;
        ReleaseSysCache(tup);
        if (!ispartition)
            continue;
        if (get_partition_parent(partIdx, false) == indexId) {
            list_free(idxlist);
            return partIdx;
        }
    }
    list_free(idxlist);
    return InvalidOid;
}

Oid
get_default_partition_oid(Oid parentId)
{
    Oid defaultPartId = InvalidOid;
    HeapTuple tuple =
        SearchSysCache1(CACHE_PARTITIONED_TABLE_BY_RELATION, ObjectIdGetDatum(parentId));
    if (((tuple) != nullptr)) {
        defaultPartId = ((Form_qz_partitioned_table) GETSTRUCT(tuple))->partdefid;
        ReleaseSysCache(tuple);
    }
    return defaultPartId;
}

void
update_default_partition_oid(Oid parentId, Oid defaultPartId)
{
    Relation pg_partitioned_table = table_open(PartitionedRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(CACHE_PARTITIONED_TABLE_BY_RELATION,
                                          ObjectIdGetDatum(parentId));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for partition key of relation %u", parentId);
    ((Form_qz_partitioned_table) GETSTRUCT(tuple))->partdefid = defaultPartId;
    CatalogTupleUpdate(pg_partitioned_table, &tuple->self, tuple);
    heap_freetuple(tuple);
    table_close(pg_partitioned_table, RowExclusiveLock);
}

bool
has_partition_attrs(Relation rel, Bitmapset *attnums, bool *used_in_expr)
{
    if (attnums == nullptr || RelationGetForm(rel)->relkind != RELKIND_PARTITIONED_TABLE)
        return false;

    PartitionKey key = RelationGetPartitionKey(rel);
    int expression_index = 0;
    for (int i = 0; i < key->key_count; i++) {
        AttrNumber partattno = key->key_columns[i];
        if (partattno != 0) {
            if (bms_is_member(partattno - FirstLowInvalidHeapAttributeNumber, attnums)) {
                if (used_in_expr != nullptr)
                    *used_in_expr = false;
                return true;
            }
            continue;
        }
        /* An expression column: does the expression read any of the columns? */
        Node *expr = (Node *) list_nth(key->key_expressions, expression_index++);
        Bitmapset *expr_attrs = nullptr;
        pull_varattnos(expr, 1, &expr_attrs);
        if (bms_overlap(attnums, expr_attrs)) {
            if (used_in_expr != nullptr)
                *used_in_expr = true;
            return true;
        }
    }
    return false;
}

List *
map_partition_varattnos(List *expr, int fromrel_varno, Relation to_rel, Relation from_rel)
{
    if (expr == NIL)
        return NIL;
    /* Indexed by the source's column numbers, giving the target's. */
    AttrMap *part_attmap =
        build_attrmap_by_name(RelationGetDescr(to_rel), RelationGetDescr(from_rel), false);
    bool found_whole_row = false;
    List *result = (List *) map_variable_attnos((Node *) expr, fromrel_varno, 0, part_attmap,
                                                RelationGetDescr(to_rel)->row_type,
                                                &found_whole_row);
    /* Whole-row references were converted to the target's row type above. */
    free_attrmap(part_attmap);
    return result;
}

List *
get_proposed_default_constraint(List *new_part_constraints)
{
    Node *defPartConstraint = make_ands_explicit(new_part_constraints);
    /* Rows of the default partition are those the new partition does not accept. */
    defPartConstraint = (Node *) makeBoolExpr(NOT_EXPR, list_make1(defPartConstraint), -1);
    defPartConstraint = eval_const_expressions(nullptr, defPartConstraint);
    /* As a check constraint: a null result lets the row in. */
    defPartConstraint = (Node *) canonicalize_qual((struct Expr *) defPartConstraint, true);
    return make_ands_implicit(defPartConstraint);
}

/*
 * plancat.cpp
 *    What the planner learns about relations from the catalogs.
 *
 * PLACEHOLDER until the planner exists: no column statistics exist yet, so a column's width
 * comes from its type alone: its length when fixed, 32 bytes otherwise. The row estimate of
 * a set-returning function is its catalog estimate; planner support functions, which may
 * refine it for one call, are not asked yet; for the same reason a function's evaluation
 * cost is its declared cost alone. get_relation_info fills nothing in yet.
 */
#include "norvex.h"

#include "nodes/planner_nodes.h"
#include "optimizer/plancat.h"
#include "optimizer/cost.h"
#include "utils/guc_vars.h"
#include "catalog/qz_proc.h"
#include "utils/syscache.h"

/* The width of a variable-length value nothing more is known about. */
#define UNKNOWN_VALUE_WIDTH 32

int32
get_rel_data_width(Relation relation, int32 *attr_widths)
{
    TupleDesc desc = RelationGetDescr(relation);
    int64 total = 0;

    for (int i = 0; i < desc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        if (attribute->attisdropped)
            continue;

        int32 width = attr_widths != nullptr ? attr_widths[attribute->attnum] : 0;
        if (width <= 0) {
            width = attribute->attlen > 0 ? attribute->attlen : UNKNOWN_VALUE_WIDTH;
            if (attr_widths != nullptr)
                attr_widths[attribute->attnum] = width;
        }
        total += width;
    }
    return (int32) Min(total, (int64) INT32_MAX);
}

double
get_function_rows(PlannerInfo *root, Oid funcid, Node *node)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    double rows = ((Form_qz_proc) GETSTRUCT(tuple))->prorows;
    ReleaseSysCache(tuple);
    return rows;
}

/* Stand-in until catalog information for planning is built. */
void
get_relation_info(PlannerInfo *root, Oid relationObjectId, bool inhparent, RelOptInfo *rel)
{
    (void) root;
    (void) relationObjectId;
    (void) inhparent;
    (void) rel;
}

void
add_function_cost(PlannerInfo *root, Oid funcid, Node *node, QualCost *cost)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    cost->per_tuple += ((Form_qz_proc) GETSTRUCT(tuple))->procost * cpu_operator_cost;
    ReleaseSysCache(tuple);
}

/*
 * sortsupport.cpp
 *    Preparing the per-key sort records: from an ordering operator, from a column of an
 *    ordered index or of a GiST index, and the shim that lets a type with only a three-way
 *    comparison function be sorted through the same direct-call comparator; and the ready-made
 *    integer comparators that sorters recognise by address.
 *
 * Relies on the operator-family lookups of the catalog caches and on the relation cache's
 * per-column families and input types of an index.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/genam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qz_class.h"
#include "fmgr.h"
#include "nodes/expr_nodes.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/sortsupport.h"

/* The GiST access method and its sort-support function number. */
static constexpr Oid GIST_AM_ID = 783;
static constexpr int16 GIST_SORTSUPPORT_NUMBER = 11;

/* The shim's private block: the comparison function and one reused call of two arguments. */
typedef struct ComparisonShimData
{
    FunctionLookup lookup;
    alignas(FunctionCallRecord) char call[SizeForFunctionCallRecord(2)];
} ComparisonShimData;

int
ssup_datum_signed_cmp(Datum x, Datum y, SortSupport ssup)
{
    int64 left = DatumGetInt64(x);
    int64 right = DatumGetInt64(y);
    return (left > right) - (left < right);
}

int
ssup_datum_unsigned_cmp(Datum x, Datum y, SortSupport ssup)
{
    return (x > y) - (x < y);
}

int
ssup_datum_int32_cmp(Datum x, Datum y, SortSupport ssup)
{
    int32 left = DatumGetInt32(x);
    int32 right = DatumGetInt32(y);
    return (left > right) - (left < right);
}

static int
comparison_shim(Datum x, Datum y, SortSupport ssup)
{
    ComparisonShimData *shim = (ComparisonShimData *) ssup->extra;
    FunctionCallRecord *call = (FunctionCallRecord *) shim->call;

    call->args[0].value = x;
    call->args[1].value = y;
    call->is_null = false;
    Datum result = FunctionCallInvoke(call);
    if (call->is_null)
        elog(ERROR, "function %u returned NULL", shim->lookup.function_id);
    return DatumGetInt32(result);
}

void
PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup)
{
    ComparisonShimData *shim = (ComparisonShimData *) MemoryContextAlloc(
        ssup->memoryContext, sizeof(ComparisonShimData));

    fmgr_info_cxt(cmpFunc, &shim->lookup, ssup->memoryContext);
    FunctionCallRecord *call = (FunctionCallRecord *) shim->call;
    InitFunctionCallRecord(*call, &shim->lookup, 2, ssup->collation, nullptr, nullptr);
    call->args[0].is_null = false;
    call->args[1].is_null = false;
    ssup->extra = shim;
    ssup->comparator = comparison_shim;
}

/*
 * Fills the comparator from the family's sort-support function for the input type, or else
 * installs the shim over its comparison function.
 */
static void
FinishSortSupportFunction(Oid opfamily, Oid opcintype, SortSupport ssup)
{
    Oid sort_support = get_opfamily_proc(opfamily, opcintype, opcintype, BTSORTSUPPORT_PROC);
    if (OidIsValid(sort_support))
        OidFunctionCall1(sort_support, PointerGetDatum(ssup));

    if (ssup->comparator != nullptr)
        return;

    Oid compare = get_opfamily_proc(opfamily, opcintype, opcintype, BTORDER_PROC);
    if (!OidIsValid(compare))
        elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", BTORDER_PROC, opcintype,
             opcintype, opfamily);
    PrepareSortSupportComparisonShim(compare, ssup);
}

void
PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup)
{
    Oid opfamily;
    Oid opcintype;
    CompareType cmptype;

    if (!get_ordering_op_properties(orderingOp, &opfamily, &opcintype, &cmptype))
        elog(ERROR, "operator %u is not a valid ordering operator", orderingOp);
    ssup->reverse = cmptype == COMPARE_GT;
    FinishSortSupportFunction(opfamily, opcintype, ssup);
}

void
PrepareSortSupportFromIndexRel(Relation indexRel, bool reverse, SortSupport ssup)
{
    int column = ssup->attributeNumber - 1;

    Assert(column >= 0 && column < IndexRelationGetNumberOfKeyAttributes(indexRel));
    if (!indexRel->index_methods->amcanorder)
        elog(ERROR, "unexpected non-amcanorder AM: %u", indexRel->class_row->relam);
    ssup->reverse = reverse;

    // The relation cache already holds the column's support procedures: no catalog lookup.
    if (indexRel->index_support_procs != nullptr) {
        Oid sort_support = index_getprocid(indexRel, ssup->attributeNumber, BTSORTSUPPORT_PROC);
        if (OidIsValid(sort_support))
            OidFunctionCall1(sort_support, PointerGetDatum(ssup));
        if (ssup->comparator != nullptr)
            return;
        Oid compare = index_getprocid(indexRel, ssup->attributeNumber, BTORDER_PROC);
        if (OidIsValid(compare)) {
            PrepareSortSupportComparisonShim(compare, ssup);
            return;
        }
    }
    FinishSortSupportFunction(indexRel->index_families[column],
                              indexRel->index_input_types[column], ssup);
}

void
PrepareSortSupportFromGistIndexRel(Relation indexRel, SortSupport ssup)
{
    int column = ssup->attributeNumber - 1;

    Assert(column >= 0 && column < IndexRelationGetNumberOfKeyAttributes(indexRel));
    if (indexRel->class_row->relam != GIST_AM_ID)
        elog(ERROR, "unexpected non-gist AM: %u", indexRel->class_row->relam);
    ssup->reverse = false;

    Oid opfamily = indexRel->index_families[column];
    Oid opcintype = indexRel->index_input_types[column];
    Oid sort_support = get_opfamily_proc(opfamily, opcintype, opcintype, GIST_SORTSUPPORT_NUMBER);
    if (!OidIsValid(sort_support))
        elog(ERROR, "missing support function %d(%u,%u) in opfamily %u",
             GIST_SORTSUPPORT_NUMBER, opcintype, opcintype, opfamily);
    OidFunctionCall1(sort_support, PointerGetDatum(ssup));
}

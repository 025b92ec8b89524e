/*
 * selfuncs.cpp
 *    Selectivity and cost estimation of operators and index scans.
 *
 * PLACEHOLDER for the estimators until the planner's selectivity code is built: a B-tree
 * scan is estimated as free and selecting everything, since no planner asks yet; group counts
 * and array lengths use the defaults that apply when a column has no statistics.
 */
#include "norvex.h"

#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "optimizer/cost.h"
#include "utils/array.h"
#include "utils/index_selfuncs.h"
#include "utils/selfuncs.h"

/* The distinct values assumed of an expression nothing is known about. */
#define DEFAULT_NUM_DISTINCT 200.0
/* The elements assumed of an array nothing is known about. */
#define DEFAULT_ARRAY_LENGTH 10.0

double
estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows, List **pgset,
                    EstimationInfo *estinfo)
{
    if (estinfo != nullptr)
        estinfo->flags = 0;
    if (groupExprs == NIL || (pgset != nullptr && *pgset == NIL))
        return 1.0;

    input_rows = clamp_row_est(input_rows);
    double groups = 1.0;
    for (int i = 0; i < list_length(groupExprs); i++)
        groups *= DEFAULT_NUM_DISTINCT;
    if (estinfo != nullptr)
        estinfo->flags |= SELFLAG_USED_DEFAULT;
    return clamp_row_est(Min(groups, input_rows));
}

double
estimate_array_length(PlannerInfo *root, Node *arrayexpr)
{
    arrayexpr = strip_implicit_coercions(arrayexpr);
    if (arrayexpr != nullptr && IsA(arrayexpr, Const))
    {
        const Const *constant = (const Const *) arrayexpr;
        if (constant->constisnull)
            return 0.0;
        ArrayType *array = DatumGetArrayTypeP(constant->constvalue);
        return (double) ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    }
    if (arrayexpr != nullptr && IsA(arrayexpr, ArrayExpr) &&
        !((const ArrayExpr *) arrayexpr)->multidims)
        return (double) list_length(((const ArrayExpr *) arrayexpr)->elements);
    return DEFAULT_ARRAY_LENGTH;
}

void
btcostestimate(struct PlannerInfo *root, struct IndexPath *path, double loop_count,
               double *startup_cost, double *total_cost, double *selectivity,
               double *correlation, double *pages)
{
    *startup_cost = 0.0;
    *total_cost = 0.0;
    *selectivity = 1.0;
    *correlation = 0.0;
    *pages = 0.0;
}

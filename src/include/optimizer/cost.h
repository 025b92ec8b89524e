/*
 * optimizer/cost.h
 *    The planner's cost model: the cost functions that fill in a path's row estimate,
 *    disabled-node count, startup cost and total cost, the qual cost walker, and the clamps
 *    that keep row and width estimates sane.
 *
 * Costs are in units in which one sequentially read page costs seq_page_cost. The settings
 * the cost model reads (seq_page_cost, cpu_tuple_cost, the enable_* switches ...) are
 * declared in utils/guc_vars.h.
 *
 * PLACEHOLDER in part: the size and width estimates of base relations are not built yet.
 */
#ifndef OPTIMIZER_COST_H
#define OPTIMIZER_COST_H

#include "nodes/planner_nodes.h"
#include "nodes/plan_nodes.h"

/* No estimate exceeds this many rows. */
#define MAXIMUM_ROWCOUNT 1e100

/* The widest row the cost model believes in. */
#define MAXIMUM_WIDTH 0x3FFFFFFF

/* The penalty hash-join costing adds when the inner side's commonest value cannot fit. */
extern QZ_EXPORT double disable_cost;

/* The cost pair of one expression: once before the first row, and per row. */
typedef QualCost EvalCost;

/* ---- Clamps ---- */

/* A row estimate made sane: at least 1, at most MAXIMUM_ROWCOUNT, a whole number. */
double clamp_row_est(double rows);
/* A width estimate made sane: at most MAXIMUM_WIDTH (negative values count as huge). */
int32 clamp_width_est(int64 width);
/* A row count made to fit a 32-bit integer: NaN and huge values give INT32_MAX. */
int32 clamp_cardinality_to_long(double rows);

/* ---- Sizes of materialised rows ---- */

/* The bytes that rows of that width take in memory: width aligned up to 8, plus a header. */
double rows_byte_size(double rows, int32 width);
/* The 8 kB pages that rows of that width take when written out. */
double spill_page_count(double rows, int32 width);

/* ---- Scans ---- */

/*
 * The share of a partial path's work that one process does: the workers, plus the leader's
 * part when it participates.
 */
double parallel_divisor(const Path *path);
/* The rows a Gather over the partial path returns. */
double compute_gather_rows(const Path *path);
/* The cost of writing the leader's dirty temporary-table buffers before workers start. */
double temp_buffers_flush_cost(PlannerInfo *root, RelOptInfo *rel);

void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals,
                  ParamPathInfo *param_info);
void cost_tidrangescan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                       List *tidrangequals, ParamPathInfo *param_info);
void cost_subqueryscan(SubqueryScanPath *path, PlannerInfo *root, RelOptInfo *baserel,
                       ParamPathInfo *param_info, bool trivial_pathtarget);
void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                       ParamPathInfo *param_info);
void cost_rowsetsscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                      ParamPathInfo *param_info);
void cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                     ParamPathInfo *param_info);
/* Also costs the work-table scans of recursive queries. */
void cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
void cost_namedtuplestorescan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                              ParamPathInfo *param_info);
void cost_resultscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                     ParamPathInfo *param_info);

/* ---- Sorting, materialisation, aggregation and upper nodes ---- */

/*
 * What the aggregates of a grouping step cost: transition (startup, per input row), final
 * (startup, per group) and the transition space per group in bytes.
 */
typedef struct AggregateCostSummary
{
    QualCost transCost;
    QualCost finalCost;
    Size transitionSpace;
} AggregateCostSummary;

/* A sort's own startup and run cost; sort_mem in kilobytes; limit_tuples <= 0 for none. */
void tuplesort_cost(double tuples, int32 width, double comparison_cost, int32 sort_mem,
                    double limit_tuples, double *startup_cost, double *run_cost);
void cost_sort(Path *path, PlannerInfo *root, List *pathkeys, int32 input_disabled_nodes,
               double input_cost, double tuples, int32 width, double comparison_cost,
               int32 sort_mem, double limit_tuples);
void cost_incremental_sort(Path *path, PlannerInfo *root, List *pathkeys, int32 presorted_keys,
                           int32 input_disabled_nodes, double input_startup_cost,
                           double input_total_cost, double input_tuples, int32 width,
                           double comparison_cost, int32 sort_mem, double limit_tuples);
void cost_material(Path *path, int32 input_disabled_nodes, double input_startup_cost,
                   double input_total_cost, double tuples, int32 width);
void cost_agg(Path *path, PlannerInfo *root, AggStrategyKind aggstrategy,
              const AggregateCostSummary *aggcosts, int32 numGroupCols, double numGroups,
              List *quals, int32 input_disabled_nodes, double input_startup_cost,
              double input_total_cost, double input_tuples, double input_width);
void cost_group(Path *path, PlannerInfo *root, int32 numGroupCols, double numGroups,
                List *quals, int32 input_disabled_nodes, double input_startup_cost,
                double input_total_cost, double input_tuples);
/* The rows a window aggregate reads before it can return its first row. */
double window_startup_tuples(PlannerInfo *root, WindowClause *wc, double input_tuples);
void cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, WindowClause *winclause,
                    int32 input_disabled_nodes, double input_startup_cost,
                    double input_total_cost, double input_tuples);
/*
 * The finish time of the busiest worker when the workers take the first
 * numNonPartialSubpaths sub-paths (most costly first) greedily.
 */
double nonpartial_subpaths_cost(List *subpaths, int32 numNonPartialSubpaths,
                                int32 parallel_workers);
void cost_append(AppendPath *apath, PlannerInfo *root);
void cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int32 n_streams,
                       int32 input_disabled_nodes, double input_startup_cost,
                       double input_total_cost, double tuples);
/* rows may be null: then the parameterization's rows, else the relation's. */
void cost_gather(GatherPath *path, PlannerInfo *root, RelOptInfo *rel,
                 ParamPathInfo *param_info, const double *rows);
void cost_gather_merge(GatherMergePath *path, PlannerInfo *root, RelOptInfo *rel,
                       ParamPathInfo *param_info, int32 input_disabled_nodes,
                       double input_startup_cost, double input_total_cost, const double *rows);
void cost_recursive_union(Path *runion, Path *nrterm, Path *rterm);
void cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan);
/* What running the path again costs, once it has run (a rescan). */
void rescan_cost(PlannerInfo *root, Path *path, double *rescan_startup_cost,
                 double *rescan_total_cost);
/* The rescan cost of a Memoize path under its cache model; also sets est_entries. */
void memoize_rescan_cost(PlannerInfo *root, MemoizePath *mpath, double *rescan_startup_cost,
                         double *rescan_total_cost);

/* ---- Expression costs ---- */

/* The cost of evaluating all the clauses (expressions or RestrictInfos) once per row. */
void cost_qual_eval(QualCost *cost, List *quals, PlannerInfo *root);
/* The cost of evaluating one expression. */
void cost_qual_eval_node(QualCost *cost, Node *qual, PlannerInfo *root);
/* The estimated width of an expression's value in bytes. */
int32 expression_width_estimate(PlannerInfo *root, Node *expr);
/* Fills in the target's evaluation cost and width; returns the target. */
PathTarget *set_pathtarget_cost_width(PlannerInfo *root, PathTarget *target);

/* ---- Sizes ---- */

/* The rows a scan of rel returns with the parameterization's join clauses applied. */
double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses);
/* The rows of a join of the two relations with the given row counts. */
double calc_joinrel_size_estimate(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel,
                                  RelOptInfo *inner_rel, double outer_rows, double inner_rows,
                                  SpecialJoinInfo *sjinfo, List *restrictlist);
void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel,
                                RelOptInfo *inner_rel, SpecialJoinInfo *sjinfo,
                                List *restrictlist);
double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel, Path *outer_path,
                                      Path *inner_path, SpecialJoinInfo *sjinfo,
                                      List *restrict_clauses);

#endif /* OPTIMIZER_COST_H */

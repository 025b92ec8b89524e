/*
 * costsize.cpp
 *    The planner's cost model: the numbers every path carries (rows, disabled nodes, startup
 *    and total cost) for scans that need no index, for sorts, materialisation, aggregation,
 *    windows, appends, gathers, recursive unions and subplans, and for running a path again;
 *    and the cost of evaluating expressions.
 *
 * Costs are in units in which reading one page in sequence costs seq_page_cost. Every
 * function here keeps three rules:
 *  - derived row counts pass through clamp_row_est, so no later division sees a zero;
 *  - a path's disabled_nodes is the sum of its inputs' counts plus 1 when its own method is
 *    switched off; paths compare on that count before any cost;
 *  - a partial path (parallel_workers > 0) describes one process: its CPU cost and rows are
 *    divided by the parallel divisor, its disk cost is not.
 * The functions only write the path they are given; the qual lists they build live in the
 * caller's memory context.
 *
 * PLACEHOLDER in part: the row and width estimates of base relations (set_baserel_size_estimates
 * and its kin) are not here yet, and expression widths do not use a per-column cache yet,
 * since relation records carry no width array so far.
 */
#include "norvex.h"

#include <limits.h>
#include <math.h>

#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "executor/executor.h"
#include "executor/nodeAgg.h"
#include "executor/nodeHash.h"
#include "executor/nodeMemoize.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/cost.h"
#include "optimizer/optimizer.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/tlist.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
#include "utils/tuplesort.h"

double disable_cost = 1.0e10;

/* Bytes of header each materialised row carries besides its data. */
#define MATERIALIZED_ROW_HEADER 24
/* An Append or Merge Append charges this fraction of cpu_tuple_cost per row it passes on. */
#define APPEND_CPU_COST_MULTIPLIER 0.5
/* A recursive term is assumed to run this many times its single-iteration cost. */
#define RECURSIVE_TERM_FACTOR 10.0

/* The base-2 logarithm the sort formulas use. */
static double
log2_estimate(double x)
{
    return log(x) / 0.693147180559945;
}

/* ----------------------------------------------------------------
 * Clamps and sizes
 * ----------------------------------------------------------------
 */

double
clamp_row_est(double rows)
{
    /* Not-a-number and absurdly large estimates become the maximum, not garbage. */
    if (rows > MAXIMUM_ROWCOUNT || isnan(rows))
        return MAXIMUM_ROWCOUNT;
    if (rows <= 1.0)
        return 1.0;
    return rint(rows);
}

int32
clamp_width_est(int64 width)
{
    /* Compared unsigned, so that an overflowed negative sum counts as huge too. */
    if ((uint64) width > (uint64) MAXIMUM_WIDTH)
        return MAXIMUM_WIDTH;
    return (int32) width;
}

int32
clamp_cardinality_to_long(double rows)
{
    if (isnan(rows))
        return INT32_MAX;
    if (rows <= 0.0)
        return 0;
    if (rows < (double) INT32_MAX)
        return (int32) rows;
    return INT32_MAX;
}

double
rows_byte_size(double rows, int32 width)
{
    uint64 row_bytes = (uint64) MAXALIGN((uint64) (uint32) width) + MATERIALIZED_ROW_HEADER;
    return rows * (double) row_bytes;
}

double
spill_page_count(double rows, int32 width)
{
    return ceil(rows_byte_size(rows, width) / BLCKSZ);
}

/* Whether rows of that width overflow the work memory and must go to disk. */
static bool
exceeds_work_mem(double rows, int32 width)
{
    return rows_byte_size(rows, width) > (double) work_mem * 1024.0;
}

/* ----------------------------------------------------------------
 * Parallelism
 * ----------------------------------------------------------------
 */

double
parallel_divisor(const Path *path)
{
    double divisor = path->parallel_workers;
    if (parallel_leader_participation)
    {
        /* The leader runs less of the plan the more workers it has to feed. */
        double leader_share = 1.0 - 0.3 * path->parallel_workers;
        if (leader_share > 0)
            divisor += leader_share;
    }
    return divisor;
}

double
compute_gather_rows(const Path *path)
{
    return clamp_row_est(path->rows * parallel_divisor(path));
}

/* The pages of a relation as the relation cache knows them, or -1 when it is not cached. */
static int64
cached_relation_pages(Oid relid)
{
    Relation relation = RelationIdJustGetRelation(relid);
    if (relation == nullptr)
        return -1;
    return relation->class_row->relpages;
}

double
temp_buffers_flush_cost(PlannerInfo *root, RelOptInfo *rel)
{
    if (!enable_parallel_temptables)
        return 0.0;

    int64 dirty_sum = 0;
    int rtindex = -1;
    while ((rtindex = bms_next_member(rel->relids, rtindex)) >= 0)
    {
        if (rtindex < 1 || rtindex > list_length(root->parse->rtable))
            continue;
        const RangeTblEntry *rte = (const RangeTblEntry *) list_nth(root->parse->rtable, rtindex - 1);
        if (rte->relid == InvalidOid || get_rel_persistence(rte->relid) != RELPERSISTENCE_TEMP)
            continue;

        int64 index_count = 0;
        int64 pages = 0;
        const RelOptInfo *known =
            rtindex < root->simple_rel_array_size ? root->simple_rel_array[rtindex] : nullptr;
        if (known != nullptr)
        {
            index_count = list_length(known->indexlist);
            pages = known->pages;
        }

        int64 toast_pages = 0;
        Relation relation = RelationIdJustGetRelation(rte->relid);
        if (relation != nullptr)
        {
            if (pages <= 0)
                pages = relation->class_row->relpages;
            Oid toast_relid = relation->class_row->reltoastrelid;
            if (toast_relid != InvalidOid)
                toast_pages = Max(cached_relation_pages(toast_relid), (int64) 0);
        }

        int64 dirty = 0;
        if (pages >= 0)
        {
            int64 total = pages + toast_pages;
            if (num_temp_buffers * 0.001 > (double) total)
                dirty = total;
            else
                dirty = (int64) ((double) Min(total, (int64) num_temp_buffers) * 0.5);
        }
        /* Each index of the table is assumed to be about half as dirty as the table. */
        dirty_sum += (int64) ((double) (index_count + 1) * (double) dirty * 0.5);
    }
    return (double) Min(dirty_sum, (int64) num_temp_buffers) * write_page_cost;
}

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

/* The rows a scan returns: the parameterization's estimate, else the relation's. */
static double
scan_rows(const RelOptInfo *baserel, const ParamPathInfo *param_info)
{
    return param_info != nullptr ? param_info->ppi_rows : baserel->rows;
}

/* The cost of the relation's restrictions plus, when parameterized, the join clauses moved in. */
static QualCost
restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    QualCost cost = baserel->baserestrictcost;
    if (param_info != nullptr)
    {
        QualCost moved;
        cost_qual_eval(&moved, param_info->ppi_clauses, root);
        cost.startup += moved.startup;
        cost.per_tuple += moved.per_tuple;
    }
    return cost;
}

/* The range-table entry of a base relation. */
static RangeTblEntry *
relation_rte(PlannerInfo *root, const RelOptInfo *baserel)
{
    return (RangeTblEntry *) list_nth(root->parse->rtable, (int) baserel->relid - 1);
}

void
cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);
    path->disabled_nodes = enable_seqscan ? 0 : 1;

    double spc_seq_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, nullptr, &spc_seq_page_cost);
    double disk_run_cost = spc_seq_page_cost * baserel->pages;

    QualCost qual_cost = restriction_qual_cost(root, baserel, param_info);
    double startup_cost = qual_cost.startup + path->pathtarget->cost.startup;
    double cpu_run_cost = (cpu_tuple_cost + qual_cost.per_tuple) * baserel->tuples +
                          path->pathtarget->cost.per_tuple * path->rows;

    if (path->parallel_workers > 0)
    {
        /* Each process reads every page's share, but only its own rows cost CPU. */
        double divisor = parallel_divisor(path);
        cpu_run_cost /= divisor;
        path->rows = clamp_row_est(path->rows / divisor);
    }

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + cpu_run_cost + disk_run_cost;
}

/* The shared tail of the TID scans: CPU of the fetched rows and the target. */
static void
finish_tid_scan_cost(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                     ParamPathInfo *param_info, List *tid_quals, double run_cost,
                     double fetched_tuples)
{
    /* The TID quals are evaluated once, to find the rows; they are not re-checked per row. */
    QualCost tid_qual_cost;
    cost_qual_eval(&tid_qual_cost, tid_quals, root);
    QualCost qual_cost = restriction_qual_cost(root, baserel, param_info);

    double startup_cost =
        qual_cost.startup + tid_qual_cost.per_tuple + path->pathtarget->cost.startup;
    run_cost += (cpu_tuple_cost + qual_cost.per_tuple - tid_qual_cost.per_tuple) * fetched_tuples;
    run_cost += path->pathtarget->cost.per_tuple * path->rows;

    path->disabled_nodes = 0;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void
cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals,
             ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    double fetched_tuples = 0;
    for (int i = 0; i < list_length(tidquals); i++)
    {
        Node *qual = (Node *) list_nth(tidquals, i);
        if (IsA(qual, RestrictInfo))
            qual = ((RestrictInfo *) qual)->clause;
        if (IsA(qual, ScalarArrayOpExpr))
            fetched_tuples +=
                estimate_array_length(root, (Node *) list_nth(((ScalarArrayOpExpr *) qual)->args, 1));
        else
            fetched_tuples += 1;
    }

    double spc_random_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, nullptr);
    /* Every row is assumed to lie on a page of its own. */
    double run_cost = spc_random_page_cost * fetched_tuples;
    finish_tid_scan_cost(path, root, baserel, param_info, tidquals, run_cost, fetched_tuples);
}

void
cost_tidrangescan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidrangequals,
                  ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    double selectivity =
        clauselist_selectivity(root, tidrangequals, (int) baserel->relid, JOIN_INNER, nullptr);
    double pages = Max(ceil(selectivity * baserel->pages), 1.0);
    double fetched_tuples = selectivity * baserel->tuples;

    double spc_random_page_cost;
    double spc_seq_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);
    /* One seek to the first page of the range, then pages in sequence. */
    double run_cost = spc_random_page_cost + spc_seq_page_cost * (pages - 1);
    finish_tid_scan_cost(path, root, baserel, param_info, tidrangequals, run_cost,
                         fetched_tuples);
}

void
cost_subqueryscan(SubqueryScanPath *path, PlannerInfo *root, RelOptInfo *baserel,
                  ParamPathInfo *param_info, bool trivial_pathtarget)
{
    List *quals = baserel->baserestrictinfo;
    if (param_info != nullptr)
        quals = list_concat_copy(param_info->ppi_clauses, baserel->baserestrictinfo);

    Path *subpath = path->subpath;
    path->path.rows = clamp_row_est(
        subpath->rows * clauselist_selectivity(root, quals, 0, JOIN_INNER, nullptr));
    path->path.disabled_nodes = subpath->disabled_nodes;
    path->path.startup_cost = subpath->startup_cost;
    path->path.total_cost = subpath->total_cost;

    /* A scan that neither filters nor projects will be removed from the plan. */
    if (quals == NIL && trivial_pathtarget)
        return;

    QualCost qual_cost = restriction_qual_cost(root, baserel, param_info);
    double startup_cost = qual_cost.startup + path->path.pathtarget->cost.startup;
    double run_cost = (cpu_tuple_cost + qual_cost.per_tuple) * subpath->rows +
                      path->path.pathtarget->cost.per_tuple * path->path.rows;
    path->path.startup_cost += startup_cost;
    path->path.total_cost += startup_cost + run_cost;
}

/*
 * The common form of the scans over rows computed in memory: extra startup, then per
 * underlying tuple cpu_per_tuple plus the restriction's per-row cost, then the target.
 */
static void
cost_memory_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                 double extra_startup, double cpu_per_tuple, bool charge_target)
{
    path->rows = scan_rows(baserel, param_info);
    path->disabled_nodes = 0;

    QualCost qual_cost = restriction_qual_cost(root, baserel, param_info);
    double startup_cost = extra_startup + qual_cost.startup;
    double run_cost = (cpu_per_tuple + qual_cost.per_tuple) * baserel->tuples;
    if (charge_target)
    {
        startup_cost += path->pathtarget->cost.startup;
        run_cost += path->pathtarget->cost.per_tuple * path->rows;
    }
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void
cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    /* The functions run to completion before the first row is returned. */
    QualCost function_cost;
    cost_qual_eval_node(&function_cost, (Node *) relation_rte(root, baserel)->functions, root);
    cost_memory_scan(path, root, baserel, param_info,
                     function_cost.startup + function_cost.per_tuple, cpu_tuple_cost, true);
}

void
cost_rowsetsscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    QualCost function_cost;
    cost_qual_eval_node(&function_cost, (Node *) relation_rte(root, baserel)->rowsets, root);
    cost_memory_scan(path, root, baserel, param_info,
                     function_cost.startup + function_cost.per_tuple, cpu_tuple_cost, true);
}

void
cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    /* Each VALUES row costs an expression evaluation besides the row itself. */
    cost_memory_scan(path, root, baserel, param_info, 0.0, cpu_operator_cost + cpu_tuple_cost,
                     true);
}

void
cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    /* A row is both stored in and read from the shared tuple store. */
    cost_memory_scan(path, root, baserel, param_info, 0.0, 2 * cpu_tuple_cost, true);
}

void
cost_namedtuplestorescan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
                         ParamPathInfo *param_info)
{
    cost_memory_scan(path, root, baserel, param_info, 0.0, 2 * cpu_tuple_cost, false);
}

void
cost_resultscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    cost_memory_scan(path, root, baserel, param_info, 0.0, cpu_tuple_cost, false);
}

/* ----------------------------------------------------------------
 * Sorting and materialisation
 * ----------------------------------------------------------------
 */

void
tuplesort_cost(double tuples, int32 width, double comparison_cost, int32 sort_mem,
               double limit_tuples, double *startup_cost, double *run_cost)
{
    double input_bytes = rows_byte_size(tuples, width);
    double sort_mem_bytes = (double) sort_mem * 1024.0;

    /* Even a sort of nothing costs something, so that sorted paths are not free. */
    if (tuples < 2.0)
        tuples = 2.0;
    comparison_cost += 2.0 * cpu_operator_cost;

    double output_tuples = tuples;
    double output_bytes = input_bytes;
    if (limit_tuples > 0 && limit_tuples < tuples)
    {
        output_tuples = limit_tuples;
        output_bytes = rows_byte_size(limit_tuples, width);
    }

    if (output_bytes > sort_mem_bytes)
    {
        /* External merge sort: every page is written and read once per merge pass. */
        double pages = ceil(input_bytes / BLCKSZ);
        double runs = input_bytes / sort_mem_bytes;
        double merge_order = tuplesort_merge_order((int64) sort_mem_bytes);
        double passes = runs > merge_order ? ceil(log(runs) / log(merge_order)) : 1.0;
        double page_accesses = 2.0 * pages * passes;

        *startup_cost = comparison_cost * tuples * log2_estimate(tuples);
        *startup_cost += page_accesses * (seq_page_cost * 0.75 + random_page_cost * 0.25);
    }
    else if (tuples > 2.0 * output_tuples || input_bytes > sort_mem_bytes)
    {
        /* A bounded heap keeps twice the output rows; each row is compared against it. */
        *startup_cost = comparison_cost * tuples * log2_estimate(2.0 * output_tuples);
    }
    else
    {
        *startup_cost = comparison_cost * tuples * log2_estimate(tuples);
    }

    /* Handing back each sorted row is cheap but not free. */
    *run_cost = cpu_operator_cost * tuples;
}

void
cost_sort(Path *path, PlannerInfo *root, List *pathkeys, int32 input_disabled_nodes,
          double input_cost, double tuples, int32 width, double comparison_cost, int32 sort_mem,
          double limit_tuples)
{
    double startup_cost;
    double run_cost;
    tuplesort_cost(tuples, width, comparison_cost, sort_mem, limit_tuples, &startup_cost,
                   &run_cost);

    path->rows = tuples;
    path->disabled_nodes = input_disabled_nodes + (enable_sort ? 0 : 1);
    path->startup_cost = startup_cost + input_cost;
    path->total_cost = path->startup_cost + run_cost;
}

/*
 * The expressions of the first presorted keys (always at least the first key), or NIL when
 * one of them references relation 0, which group estimation cannot handle.
 */
static List *
presorted_key_exprs(PlannerInfo *root, List *pathkeys, int32 presorted_keys)
{
    List *exprs = NIL;
    for (int i = 0; i < list_length(pathkeys); i++)
    {
        const PathKey *key = (const PathKey *) list_nth(pathkeys, i);
        const EquivalenceMember *member =
            (const EquivalenceMember *) linitial(key->pk_eclass->ec_members);
        if (bms_is_member(0, pull_varnos(root, member->em_expr)))
            return NIL;
        exprs = lappend(exprs, member->em_expr);
        if (i + 1 >= presorted_keys)
            break;
    }
    return exprs;
}

void
cost_incremental_sort(Path *path, PlannerInfo *root, List *pathkeys, int32 presorted_keys,
                      int32 input_disabled_nodes, double input_startup_cost,
                      double input_total_cost, double input_tuples, int32 width,
                      double comparison_cost, int32 sort_mem, double limit_tuples)
{
    double tuples = Max(input_tuples, 2.0);
    double input_run_cost = input_total_cost - input_startup_cost;

    /* Without an estimate, assume the presorted prefix forms this many groups. */
    const double default_groups = 200.0;
    double groups = Min(tuples, default_groups);
    List *exprs = presorted_key_exprs(root, pathkeys, presorted_keys);
    if (exprs != NIL)
        groups = estimate_num_groups(root, exprs, tuples, nullptr, nullptr);

    double group_startup_cost;
    double group_run_cost;
    tuplesort_cost(tuples / groups, width, comparison_cost, sort_mem, limit_tuples,
                   &group_startup_cost, &group_run_cost);
    double group_input_run_cost = input_run_cost / groups;

    /* The first row comes out once the first group has been read and sorted. */
    double startup_cost = group_startup_cost + input_startup_cost + group_input_run_cost;
    double run_cost = group_run_cost + (group_startup_cost + group_run_cost) * (groups - 1) +
                      group_input_run_cost * (groups - 1);
    /* Detecting group boundaries compares every row; each group resets the sort. */
    run_cost += (cpu_tuple_cost + comparison_cost) * tuples;
    run_cost += 2.0 * cpu_tuple_cost * groups;

    path->rows = tuples;
    path->disabled_nodes = input_disabled_nodes;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void
cost_material(Path *path, int32 input_disabled_nodes, double input_startup_cost,
              double input_total_cost, double tuples, int32 width)
{
    /* Storing and fetching a row are each about one operator call. */
    double run_cost = 2.0 * cpu_operator_cost * tuples;
    if (exceeds_work_mem(tuples, width))
        run_cost += seq_page_cost * spill_page_count(tuples, width);
    run_cost += input_total_cost - input_startup_cost;

    path->rows = tuples;
    path->disabled_nodes = input_disabled_nodes + (enable_material ? 0 : 1);
    path->startup_cost = input_startup_cost;
    path->total_cost = input_startup_cost + run_cost;
}

/* ----------------------------------------------------------------
 * Aggregation, grouping and windows
 * ----------------------------------------------------------------
 */

/* Adds the cost of the HAVING-like quals to a grouping path and filters its rows. */
static void
apply_group_quals(Path *path, PlannerInfo *root, List *quals, double output_tuples)
{
    if (quals != NIL)
    {
        QualCost qual_cost;
        cost_qual_eval(&qual_cost, quals, root);
        path->startup_cost += qual_cost.startup;
        path->total_cost += qual_cost.startup + output_tuples * qual_cost.per_tuple;
        output_tuples = clamp_row_est(
            output_tuples * clauselist_selectivity(root, quals, 0, JOIN_INNER, nullptr));
    }
    path->rows = output_tuples;
}

/* Adds to a hashed aggregation the cost of spilling groups that do not fit in memory. */
static void
add_hashagg_spill_cost(Path *path, PlannerInfo *root, const AggregateCostSummary *aggcosts,
                       double num_groups, double input_tuples, double input_width)
{
    int num_trans = root != nullptr ? list_length(root->aggtransinfos) : 0;
    double entry_size =
        (double) hash_agg_entry_size(num_trans, (Size) input_width, aggcosts->transitionSpace);

    Size mem_limit;
    uint64 ngroups_limit;
    int num_partitions;
    hash_agg_set_limits(entry_size, num_groups, 0, &mem_limit, &ngroups_limit, &num_partitions);

    double batches = Max(ceil(Max(num_groups * entry_size / (double) mem_limit,
                                  num_groups / (double) ngroups_limit)),
                         1.0);
    num_partitions = Max(num_partitions, 2);
    /* Each recursion level partitions the spilled input num_partitions ways. */
    int depth = (int) ceil(log(batches) / log(num_partitions));

    double pages = rows_byte_size(input_tuples, (int32) input_width) / BLCKSZ;
    double pages_written = 2.0 * pages * depth;
    double pages_read = 2.0 * pages * depth;
    double spill_cpu_cost = depth * input_tuples * 2.0 * cpu_tuple_cost;

    path->startup_cost += pages_written * random_page_cost + spill_cpu_cost;
    path->total_cost +=
        pages_written * random_page_cost + pages_read * seq_page_cost + spill_cpu_cost;
}

void
cost_agg(Path *path, PlannerInfo *root, AggStrategyKind aggstrategy,
         const AggregateCostSummary *aggcosts, int32 numGroupCols, double numGroups,
         List *quals, int32 input_disabled_nodes, double input_startup_cost,
         double input_total_cost, double input_tuples, double input_width)
{
    AggregateCostSummary no_costs = {};
    if (aggcosts == nullptr)
        aggcosts = &no_costs;
    const QualCost &trans = aggcosts->transCost;
    const QualCost &final = aggcosts->finalCost;

    double output_tuples;
    int32 disabled_nodes = input_disabled_nodes;
    double startup_cost;
    double total_cost;

    if (aggstrategy == AGG_PLAIN)
    {
        /* One group: nothing comes out until all input has been consumed. */
        startup_cost = input_total_cost + trans.startup + trans.per_tuple * input_tuples +
                       final.startup + final.per_tuple;
        total_cost = startup_cost + cpu_tuple_cost;
        output_tuples = 1;
    }
    else if (aggstrategy == AGG_SORTED || aggstrategy == AGG_MIXED)
    {
        /* Groups stream out as the sorted input passes. */
        if (aggstrategy == AGG_MIXED && !enable_hashagg)
            disabled_nodes++;
        startup_cost = input_startup_cost;
        total_cost = input_total_cost + trans.startup + trans.per_tuple * input_tuples +
                     cpu_operator_cost * numGroupCols * input_tuples + final.startup +
                     final.per_tuple * numGroups + cpu_tuple_cost * numGroups;
        output_tuples = numGroups;
    }
    else
    {
        /* All input is hashed before the first group comes out. */
        if (!enable_hashagg)
            disabled_nodes++;
        startup_cost = input_total_cost + trans.startup + trans.per_tuple * input_tuples +
                       cpu_operator_cost * numGroupCols * input_tuples + final.startup;
        total_cost = startup_cost + final.per_tuple * numGroups + cpu_tuple_cost * numGroups;
        output_tuples = numGroups;
    }

    path->disabled_nodes = disabled_nodes;
    path->startup_cost = startup_cost;
    path->total_cost = total_cost;

    if (aggstrategy == AGG_HASHED || aggstrategy == AGG_MIXED)
        add_hashagg_spill_cost(path, root, aggcosts, numGroups, input_tuples, input_width);

    apply_group_quals(path, root, quals, output_tuples);
}

void
cost_group(Path *path, PlannerInfo *root, int32 numGroupCols, double numGroups, List *quals,
           int32 input_disabled_nodes, double input_startup_cost, double input_total_cost,
           double input_tuples)
{
    path->disabled_nodes = input_disabled_nodes;
    path->startup_cost = input_startup_cost;
    /* Each input row is compared with its predecessor on every grouping column. */
    path->total_cost = input_total_cost + cpu_operator_cost * input_tuples * numGroupCols;
    apply_group_quals(path, root, quals, numGroups);
}

/* The end offset of a frame as a row count, where it is a constant. */
static double
frame_end_offset_rows(const WindowClause *wc, double partition_tuples, double peer_tuples)
{
    const Node *offset = wc->endOffset;
    if (offset != nullptr && IsA(offset, Const))
    {
        const Const *constant = (const Const *) offset;
        if (constant->constisnull)
            return 1.0;
        switch (constant->consttype)
        {
        case INT8OID:
            return (double) DatumGetInt64(constant->constvalue);
        case INT4OID:
            return (double) DatumGetInt32(constant->constvalue);
        case INT2OID:
            return (double) DatumGetInt16(constant->constvalue);
        default:
            break;
        }
    }
    /* Unknown: guess a third of the peer groups of a partition. */
    return partition_tuples / peer_tuples * 0.3333333333333333;
}

double
window_startup_tuples(PlannerInfo *root, WindowClause *wc, double input_tuples)
{
    int frame_options = wc->frameOptions;
    List *target_list = root->parse->targetList;

    double partition_tuples = input_tuples;
    if (wc->partitionClause != NIL)
    {
        List *exprs = get_sortgrouplist_exprs(wc->partitionClause, target_list);
        partition_tuples =
            input_tuples / estimate_num_groups(root, exprs, input_tuples, nullptr, nullptr);
    }

    double peer_tuples = 1.0;
    if (wc->orderClause != NIL)
    {
        List *exprs = get_sortgrouplist_exprs(wc->orderClause, target_list);
        peer_tuples = partition_tuples /
                      estimate_num_groups(root, exprs, partition_tuples, nullptr, nullptr);
    }

    double return_tuples = 1.0;
    if (frame_options & FRAMEOPTION_END_UNBOUNDED_FOLLOWING)
    {
        return_tuples = partition_tuples;
    }
    else if (frame_options & FRAMEOPTION_END_CURRENT_ROW)
    {
        /* In RANGE and GROUPS mode the frame ends after the current row's last peer. */
        if ((frame_options & (FRAMEOPTION_RANGE | FRAMEOPTION_GROUPS)) &&
            !(frame_options & FRAMEOPTION_ROWS))
            return_tuples = wc->orderClause != NIL ? peer_tuples : partition_tuples;
        else
            return_tuples = 1.0;
    }
    else if ((frame_options & FRAMEOPTION_END_OFFSET_FOLLOWING) &&
             !(frame_options & FRAMEOPTION_END_OFFSET_PRECEDING))
    {
        double offset = frame_end_offset_rows(wc, partition_tuples, peer_tuples);
        if (frame_options & FRAMEOPTION_ROWS)
            return_tuples = offset + 1.0;
        else if (frame_options & (FRAMEOPTION_RANGE | FRAMEOPTION_GROUPS))
            return_tuples = peer_tuples * (offset + 1.0);
        else
            return_tuples = 1.0;
    }

    /* One row more must be seen to know that a partition or peer group has ended. */
    if (wc->partitionClause != NIL || wc->orderClause != NIL)
        return_tuples += 1.0;

    return clamp_row_est(Min(return_tuples, partition_tuples));
}

void
cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, WindowClause *winclause,
               int32 input_disabled_nodes, double input_startup_cost, double input_total_cost,
               double input_tuples)
{
    double startup_cost = input_startup_cost;
    double total_cost = input_total_cost;

    for (int i = 0; i < list_length(windowFuncs); i++)
    {
        WindowFunc *wfunc = (WindowFunc *) list_nth(windowFuncs, i);

        QualCost function_cost = {};
        add_function_cost(root, wfunc->winfnoid, (Node *) wfunc, &function_cost);
        QualCost argument_cost;
        cost_qual_eval_node(&argument_cost, (Node *) wfunc->args, root);
        QualCost filter_cost;
        cost_qual_eval_node(&filter_cost, wfunc->aggfilter, root);

        /* Startup parts are paid once, before the first row, and not again per row. */
        startup_cost += function_cost.startup + argument_cost.startup + filter_cost.startup;
        total_cost += (function_cost.per_tuple + argument_cost.per_tuple +
                       filter_cost.per_tuple) *
                      input_tuples;
    }

    /* Every row is compared on the partition and order columns and passed on. */
    int32 key_columns =
        list_length(winclause->partitionClause) + list_length(winclause->orderClause);
    total_cost += cpu_operator_cost * key_columns * input_tuples;
    total_cost += cpu_tuple_cost * input_tuples;

    double startup_tuples = window_startup_tuples(root, winclause, input_tuples);
    if (startup_tuples > 1.0)
        startup_cost += (total_cost - startup_cost) / input_tuples * (startup_tuples - 1.0);

    path->rows = input_tuples;
    path->disabled_nodes = input_disabled_nodes;
    path->startup_cost = startup_cost;
    path->total_cost = total_cost;
}

/* ----------------------------------------------------------------
 * Append, Merge Append, Gather
 * ----------------------------------------------------------------
 */

double
nonpartial_subpaths_cost(List *subpaths, int32 numNonPartialSubpaths, int32 parallel_workers)
{
    if (numNonPartialSubpaths == 0)
        return 0.0;

    /* One load per worker that can get a sub-path; the sub-paths come most costly first. */
    int loads_count = Max(1, Min(parallel_workers, numNonPartialSubpaths));
    double *loads = (double *) palloc(sizeof(double) * loads_count);
    int min_index = loads_count - 1;

    for (int i = 0; i < numNonPartialSubpaths && i < list_length(subpaths); i++)
    {
        const Path *subpath = (const Path *) list_nth(subpaths, i);
        if (i < loads_count)
        {
            loads[i] = subpath->total_cost;
            continue;
        }
        /* The next sub-path goes to the worker that finishes first. */
        loads[min_index] += subpath->total_cost;
        min_index = 0;
        for (int j = 1; j < loads_count; j++)
            if (loads[j] < loads[min_index])
                min_index = j;
    }

    double busiest = loads[0];
    for (int j = 1; j < loads_count; j++)
        if (loads[j] > busiest)
            busiest = loads[j];
    pfree(loads);
    return busiest;
}

void
cost_append(AppendPath *apath, PlannerInfo *root)
{
    Path *path = &apath->path;
    path->rows = 0;
    path->disabled_nodes = 0;
    path->startup_cost = 0;
    path->total_cost = 0;
    if (apath->subpaths == NIL)
        return;

    if (!path->parallel_aware && path->pathkeys == NIL)
    {
        /* Sub-paths run one after the other: the first one's startup is the Append's. */
        path->startup_cost = ((const Path *) linitial(apath->subpaths))->startup_cost;
        for (int i = 0; i < list_length(apath->subpaths); i++)
        {
            const Path *subpath = (const Path *) list_nth(apath->subpaths, i);
            path->rows += subpath->rows;
            path->total_cost += subpath->total_cost;
            path->disabled_nodes += subpath->disabled_nodes;
        }
    }
    else if (!path->parallel_aware)
    {
        /* An ordered Append starts all its (sorted) sub-paths before the first row. */
        for (int i = 0; i < list_length(apath->subpaths); i++)
        {
            const Path *subpath = (const Path *) list_nth(apath->subpaths, i);
            Path sort_path = {};
            if (!pathkeys_contained_in(path->pathkeys, subpath->pathkeys))
            {
                cost_sort(&sort_path, root, path->pathkeys, subpath->disabled_nodes,
                          subpath->total_cost, subpath->rows, subpath->pathtarget->width, 0.0,
                          work_mem, apath->limit_tuples);
                subpath = &sort_path;
            }
            path->rows += subpath->rows;
            path->startup_cost += subpath->startup_cost;
            path->total_cost += subpath->total_cost;
            path->disabled_nodes += subpath->disabled_nodes;
        }
    }
    else
    {
        double divisor = parallel_divisor(path);
        for (int i = 0; i < list_length(apath->subpaths); i++)
        {
            const Path *subpath = (const Path *) list_nth(apath->subpaths, i);
            /* The first row comes from whichever of the first sub-paths starts soonest. */
            if (i == 0)
                path->startup_cost = subpath->startup_cost;
            else if (i < path->parallel_workers)
                path->startup_cost = Min(path->startup_cost, subpath->startup_cost);

            if (i < apath->first_partial_path)
            {
                /* A non-partial sub-path runs in one process; its cost is counted below. */
                path->rows += subpath->rows / divisor;
            }
            else
            {
                path->rows += subpath->rows * (parallel_divisor(subpath) / divisor);
                path->total_cost += subpath->total_cost;
            }
            path->disabled_nodes += subpath->disabled_nodes;
            path->rows = clamp_row_est(path->rows);
        }
        path->total_cost += nonpartial_subpaths_cost(apath->subpaths, apath->first_partial_path,
                                                     path->parallel_workers);
    }

    path->total_cost += APPEND_CPU_COST_MULTIPLIER * cpu_tuple_cost * path->rows;
}

void
cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int32 n_streams,
                  int32 input_disabled_nodes, double input_startup_cost,
                  double input_total_cost, double tuples)
{
    /* A heap of the streams' current rows: building it, then one sift per row. */
    double streams = n_streams < 2 ? 2.0 : (double) n_streams;
    double log_streams = log2_estimate(streams);
    double comparison_cost = 2.0 * cpu_operator_cost;

    double heap_build_cost = comparison_cost * streams * log_streams;
    double run_cost = tuples * comparison_cost * log_streams;
    run_cost += APPEND_CPU_COST_MULTIPLIER * cpu_tuple_cost * tuples;

    path->disabled_nodes = input_disabled_nodes;
    path->startup_cost = heap_build_cost + input_startup_cost;
    path->total_cost = heap_build_cost + run_cost + input_total_cost;
}

/* The rows a Gather returns: the caller's estimate, else the parameterization's or relation's. */
static double
gather_rows(const RelOptInfo *rel, const ParamPathInfo *param_info, const double *rows)
{
    if (rows != nullptr)
        return *rows;
    return scan_rows(rel, param_info);
}

void
cost_gather(GatherPath *path, PlannerInfo *root, RelOptInfo *rel, ParamPathInfo *param_info,
            const double *rows)
{
    const Path *subpath = path->subpath;
    path->path.rows = gather_rows(rel, param_info, rows);
    path->path.disabled_nodes = subpath->disabled_nodes;

    double startup_cost =
        subpath->startup_cost + parallel_setup_cost + temp_buffers_flush_cost(root, rel);
    double run_cost = subpath->total_cost - subpath->startup_cost;
    /* Every row travels from a worker to the leader. */
    run_cost += parallel_tuple_cost * path->path.rows;

    path->path.startup_cost = startup_cost;
    path->path.total_cost = startup_cost + run_cost;
}

void
cost_gather_merge(GatherMergePath *path, PlannerInfo *root, RelOptInfo *rel,
                  ParamPathInfo *param_info, int32 input_disabled_nodes,
                  double input_startup_cost, double input_total_cost, const double *rows)
{
    double tuples = gather_rows(rel, param_info, rows);
    path->path.rows = tuples;
    path->path.disabled_nodes = input_disabled_nodes + (enable_gathermerge ? 0 : 1);

    /* The leader merges one stream per worker plus its own. */
    double streams = path->num_workers + 1;
    double log_streams = log2_estimate(streams);
    double comparison_cost = 2.0 * cpu_operator_cost;

    double startup_cost = comparison_cost * streams * log_streams;
    startup_cost += parallel_setup_cost + temp_buffers_flush_cost(root, rel);
    double run_cost = tuples * comparison_cost * log_streams;
    run_cost += cpu_operator_cost * tuples;
    /* Rows wait in queues when the merge needs one from a slow worker: a 5% surcharge. */
    run_cost += parallel_tuple_cost * tuples * 1.05;

    path->path.startup_cost = startup_cost + input_startup_cost;
    path->path.total_cost = startup_cost + run_cost + input_total_cost;
}

void
cost_recursive_union(Path *runion, Path *nrterm, Path *rterm)
{
    /* The recursive term runs an unknown number of times; assume a fixed ten. */
    double total_rows = nrterm->rows + RECURSIVE_TERM_FACTOR * rterm->rows;
    double total_cost = nrterm->total_cost + RECURSIVE_TERM_FACTOR * rterm->total_cost;
    total_cost += cpu_tuple_cost * total_rows;

    runion->disabled_nodes = nrterm->disabled_nodes + rterm->disabled_nodes;
    runion->startup_cost = nrterm->startup_cost;
    runion->total_cost = total_cost;
    runion->rows = total_rows;
    runion->pathtarget->width = Max(nrterm->pathtarget->width, rterm->pathtarget->width);
}

/* ----------------------------------------------------------------
 * Subplans and rescans
 * ----------------------------------------------------------------
 */

void
cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan)
{
    QualCost test_cost;
    cost_qual_eval(&test_cost, make_ands_implicit(subplan->testexpr), root);

    double startup_cost = test_cost.startup;
    double per_call_cost = test_cost.per_tuple;

    if (subplan->useHashTable)
    {
        /* The whole plan runs once to fill the hash table; each call is one probe. */
        startup_cost += plan->total_cost + cpu_operator_cost * plan->plan_rows;
    }
    else
    {
        double plan_run_cost = plan->total_cost - plan->startup_cost;
        if (subplan->subLinkType == EXISTS_SUBLINK)
        {
            /* EXISTS stops at the first row. */
            per_call_cost += plan_run_cost / clamp_row_est(plan->plan_rows);
        }
        else if (subplan->subLinkType == ALL_SUBLINK || subplan->subLinkType == ANY_SUBLINK)
        {
            /* ALL and ANY stop, on average, halfway through. */
            per_call_cost += 0.5 * plan_run_cost + 0.5 * plan->plan_rows * cpu_operator_cost;
        }
        else
        {
            per_call_cost += plan_run_cost;
        }

        /* A plan that keeps its output pays its startup once; others on every call. */
        if (subplan->parParam == NIL && ExecMaterializesOutput(nodeTag(plan)))
            startup_cost += plan->startup_cost;
        else
            per_call_cost += plan->startup_cost;
    }

    subplan->startup_cost = startup_cost;
    subplan->per_call_cost = per_call_cost;
}

/* The cost of re-reading rows that a node keeps, at cpu_per_tuple per row. */
static double
stored_rows_rescan_cost(const Path *path, double cpu_per_tuple)
{
    double run_cost = cpu_per_tuple * path->rows;
    if (exceeds_work_mem(path->rows, path->pathtarget->width))
        run_cost += seq_page_cost * spill_page_count(path->rows, path->pathtarget->width);
    return run_cost;
}

void
rescan_cost(PlannerInfo *root, Path *path, double *rescan_startup_cost,
            double *rescan_total_cost)
{
    switch (path->pathtype)
    {
    case T_FunctionScan:
        /* The function's result is kept in a tuple store; only reading it again costs. */
        *rescan_startup_cost = 0;
        *rescan_total_cost = path->total_cost - path->startup_cost;
        break;
    case T_HashJoin:
        /* A single-batch hash table stays in memory and is reused. */
        if (((const HashPath *) path)->num_batches == 1)
        {
            *rescan_startup_cost = 0;
            *rescan_total_cost = path->total_cost - path->startup_cost;
        }
        else
        {
            *rescan_startup_cost = path->startup_cost;
            *rescan_total_cost = path->total_cost;
        }
        break;
    case T_CteScan:
    case T_WorkTableScan:
        *rescan_startup_cost = 0;
        *rescan_total_cost = stored_rows_rescan_cost(path, cpu_tuple_cost);
        break;
    case T_Material:
    case T_Sort:
        /* Cheaper per row than a CTE scan: no projection or qual checks on the way out. */
        *rescan_startup_cost = 0;
        *rescan_total_cost = stored_rows_rescan_cost(path, cpu_operator_cost);
        break;
    case T_Memoize:
        memoize_rescan_cost(root, (MemoizePath *) path, rescan_startup_cost, rescan_total_cost);
        break;
    default:
        *rescan_startup_cost = path->startup_cost;
        *rescan_total_cost = path->total_cost;
        break;
    }
}

void
memoize_rescan_cost(PlannerInfo *root, MemoizePath *mpath, double *rescan_startup_cost,
                    double *rescan_total_cost)
{
    const Path *subpath = mpath->subpath;
    double input_startup_cost = subpath->startup_cost;
    double input_total_cost = subpath->total_cost;
    double tuples = subpath->rows;
    double calls = mpath->calls;
    int32 width = subpath->pathtarget->width;

    double hash_mem_bytes = (double) get_hash_memory_limit();
    double entry_bytes =
        rows_byte_size(tuples, width) + ExecEstimateCacheEntryOverheadBytes(tuples);
    for (int i = 0; i < list_length(mpath->param_exprs); i++)
        entry_bytes += expression_width_estimate(root, (Node *) list_nth(mpath->param_exprs, i));
    double cache_entries = floor(hash_mem_bytes / entry_bytes);

    /* Without statistics, assume every call brings a new key: the cache cannot help. */
    EstimationInfo estinfo;
    double ndistinct = estimate_num_groups(root, mpath->param_exprs, calls, nullptr, &estinfo);
    if (estinfo.flags & SELFLAG_USED_DEFAULT)
        ndistinct = calls;

    mpath->est_entries = (uint32) Min(Min(ndistinct, cache_entries), (double) UINT32_MAX);

    double evict_ratio = 1.0 - Min(cache_entries, ndistinct) / ndistinct;
    double hit_ratio =
        ((calls - ndistinct) / calls) * (cache_entries / Max(ndistinct, cache_entries));

    /* Misses run the sub-path; every call looks the key up; evictions free rows. */
    double total_cost = input_total_cost * (1.0 - hit_ratio);
    total_cost += cpu_operator_cost;
    total_cost += cpu_tuple_cost * evict_ratio;
    total_cost += cpu_operator_cost / 10.0 * evict_ratio * tuples;
    total_cost += cpu_tuple_cost + cpu_operator_cost * tuples;

    *rescan_startup_cost = input_startup_cost * (1.0 - hit_ratio) + cpu_tuple_cost;
    *rescan_total_cost = total_cost;
}

/* ----------------------------------------------------------------
 * Expression costs and widths
 * ----------------------------------------------------------------
 */

typedef struct QualCostContext
{
    PlannerInfo *root;
    QualCost total;
} QualCostContext;

static bool cost_qual_eval_walker(Node *node, void *context_arg);

void
cost_qual_eval(QualCost *cost, List *quals, PlannerInfo *root)
{
    QualCostContext context = {root, {0, 0}};
    for (int i = 0; i < list_length(quals); i++)
        cost_qual_eval_walker((Node *) list_nth(quals, i), &context);
    *cost = context.total;
}

void
cost_qual_eval_node(QualCost *cost, Node *qual, PlannerInfo *root)
{
    QualCostContext context = {root, {0, 0}};
    cost_qual_eval_walker(qual, &context);
    *cost = context.total;
}

/* The cost of a RestrictInfo's clause, computed once and kept in the record. */
static QualCost
restrictinfo_eval_cost(RestrictInfo *rinfo, PlannerInfo *root)
{
    if (rinfo->eval_cost.startup < 0)
    {
        QualCostContext local = {root, {0, 0}};
        Node *clause = rinfo->orclause != nullptr ? rinfo->orclause : rinfo->clause;
        cost_qual_eval_walker(clause, &local);
        /* A pseudoconstant clause is evaluated once, before the first row. */
        if (rinfo->pseudoconstant)
        {
            local.total.startup += local.total.per_tuple;
            local.total.per_tuple = 0;
        }
        rinfo->eval_cost = local.total;
    }
    return rinfo->eval_cost;
}

/* Adds the cost of one call of a function to a cost pair. */
static void
add_call_cost(QualCostContext *context, Oid funcid, Node *node)
{
    add_function_cost(context->root, funcid, node, &context->total);
}

static bool
cost_qual_eval_walker(Node *node, void *context_arg)
{
    QualCostContext *context = (QualCostContext *) context_arg;
    if (node == nullptr)
        return false;

    switch (nodeTag(node))
    {
    case T_RestrictInfo:
    {
        QualCost clause_cost = restrictinfo_eval_cost((RestrictInfo *) node, context->root);
        context->total.startup += clause_cost.startup;
        context->total.per_tuple += clause_cost.per_tuple;
        return false;
    }
    case T_FuncExpr:
        add_call_cost(context, ((FuncExpr *) node)->funcid, node);
        break;
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        /* The three share the operator node's layout. */
        set_opfuncid((OpExpr *) node);
        add_call_cost(context, ((OpExpr *) node)->opfuncid, node);
        break;
    case T_ScalarArrayOpExpr:
    {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) node;
        double elements = estimate_array_length(context->root, (Node *) list_nth(saop->args, 1));
        set_sa_opfuncid(saop);
        QualCost operator_cost = {};
        add_function_cost(context->root, saop->opfuncid, nullptr, &operator_cost);
        if (OidIsValid(saop->hashfuncid))
        {
            /* The array is hashed once; each row costs one hash and one comparison. */
            QualCost hash_cost = {};
            add_function_cost(context->root, saop->hashfuncid, nullptr, &hash_cost);
            context->total.startup +=
                operator_cost.startup + hash_cost.startup + hash_cost.per_tuple * elements;
            context->total.per_tuple += hash_cost.per_tuple + operator_cost.per_tuple;
        }
        else
        {
            /* A linear search stops, on average, halfway through the array. */
            context->total.startup += operator_cost.startup;
            context->total.per_tuple += operator_cost.per_tuple * elements * 0.5;
        }
        break;
    }
    case T_Aggref:
    case T_WindowFunc:
        /* Aggregates and window functions are costed by their own plan nodes. */
        return false;
    case T_GroupingFunc:
        context->total.per_tuple += cpu_operator_cost;
        return false;
    case T_CoerceViaIO:
    {
        CoerceViaIO *iocoerce = (CoerceViaIO *) node;
        Oid input_function;
        Oid io_param;
        getTypeInputInfo(iocoerce->resulttype, &input_function, &io_param);
        add_call_cost(context, input_function, nullptr);
        Oid output_function;
        bool is_varlena;
        getTypeOutputInfo(exprType(iocoerce->arg), &output_function, &is_varlena);
        add_call_cost(context, output_function, nullptr);
        break;
    }
    case T_ArrayCoerceExpr:
    {
        ArrayCoerceExpr *acoerce = (ArrayCoerceExpr *) node;
        QualCost element_cost;
        cost_qual_eval_node(&element_cost, acoerce->elemexpr, context->root);
        context->total.startup += element_cost.startup;
        if (element_cost.per_tuple > 0)
            context->total.per_tuple +=
                element_cost.per_tuple * estimate_array_length(context->root, acoerce->arg);
        break;
    }
    case T_RowCompareExpr:
    {
        RowCompareExpr *rcexpr = (RowCompareExpr *) node;
        for (int i = 0; i < list_length(rcexpr->opnos); i++)
            add_call_cost(context, get_opcode(list_nth_oid(rcexpr->opnos, i)), nullptr);
        break;
    }
    case T_MinMaxExpr:
    case T_SQLValueFunction:
    case T_XmlExpr:
    case T_JsonExpr:
    case T_CoerceToDomain:
    case T_NextValueExpr:
        /* Treated as about one operator call each. */
        context->total.per_tuple += cpu_operator_cost;
        break;
    case T_SubLink:
        elog(ERROR, "cannot handle unplanned sub-select");
        break;
    case T_SubPlan:
    {
        SubPlan *subplan = (SubPlan *) node;
        context->total.startup += subplan->startup_cost;
        context->total.per_tuple += subplan->per_call_cost;
        return false;
    }
    case T_AlternativeSubPlan:
        /* The alternatives should cost about the same; the first stands for all. */
        return cost_qual_eval_walker(
            (Node *) linitial(((AlternativeSubPlan *) node)->subplans), context);
    case T_PlaceHolderVar:
        /* Its expression was costed where it is computed. */
        return false;
    default:
        break;
    }
    return expression_tree_walker(node, cost_qual_eval_walker, context);
}

int32
expression_width_estimate(PlannerInfo *root, Node *expr)
{
    return get_typavgwidth(exprType(expr), exprTypmod(expr));
}

PathTarget *
set_pathtarget_cost_width(PlannerInfo *root, PathTarget *target)
{
    int64 width_sum = 0;
    target->cost.startup = 0;
    target->cost.per_tuple = 0;
    for (int i = 0; i < list_length(target->exprs); i++)
    {
        Node *expr = (Node *) list_nth(target->exprs, i);
        width_sum += expression_width_estimate(root, expr);
        /* A plain column costs nothing to produce: the scan hands it over. */
        if (!IsA(expr, Var))
        {
            QualCost cost;
            cost_qual_eval_node(&cost, expr, root);
            target->cost.startup += cost.startup;
            target->cost.per_tuple += cost.per_tuple;
        }
    }
    target->width = clamp_width_est(width_sum);
    return target;
}

/* ----------------------------------------------------------------
 * Sizes of parameterized scans and joins
 * ----------------------------------------------------------------
 */

double
get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses)
{
    List *clauses = list_concat_copy(param_clauses, rel->baserestrictinfo);
    double rows = clamp_row_est(
        rel->tuples *
        clauselist_selectivity(root, clauses, (int) rel->relid, JOIN_INNER, nullptr));
    /* Join clauses can only remove rows: the plain scan's estimate is an upper bound. */
    return Min(rows, rel->rows);
}

/* Whether the clause matches key column i of the foreign key. */
static bool
clause_matches_fkey_column(const RestrictInfo *rinfo, const ForeignKeyOptInfo *fkinfo, int i)
{
    if (rinfo->source_eclass != nullptr)
        return fkinfo->eclass[i] == rinfo->source_eclass;
    return list_member_ptr(fkinfo->rinfos[i], rinfo);
}

/*
 * The selectivity that the join's foreign keys account for, removing from *restrictlist the
 * clauses it covers so that they are not counted twice.
 */
static double
fkey_join_selectivity_factor(PlannerInfo *root, Bitmapset *outer_relids,
                             Bitmapset *inner_relids, SpecialJoinInfo *sjinfo,
                             List **restrictlist)
{
    JoinKind jointype = sjinfo->jointype;
    bool is_semi_or_anti = jointype == JOIN_SEMI || jointype == JOIN_ANTI;
    List *worklist = *restrictlist;
    double factor = 1.0;

    for (int f = 0; f < list_length(root->fkey_list); f++)
    {
        ForeignKeyOptInfo *fkinfo = (ForeignKeyOptInfo *) list_nth(root->fkey_list, f);
        bool ref_is_outer;
        if (bms_is_member((int) fkinfo->con_relid, outer_relids) &&
            bms_is_member((int) fkinfo->ref_relid, inner_relids))
            ref_is_outer = false;
        else if (bms_is_member((int) fkinfo->ref_relid, outer_relids) &&
                 bms_is_member((int) fkinfo->con_relid, inner_relids))
            ref_is_outer = true;
        else
            continue;

        /* A semi or anti join is sure to find the referenced row only on its inner side. */
        if (is_semi_or_anti &&
            (ref_is_outer || bms_membership(inner_relids) != BMS_SINGLETON))
            continue;

        if (worklist == *restrictlist)
            worklist = list_copy(worklist);

        List *removed = NIL;
        for (int c = 0; c < list_length(worklist);)
        {
            RestrictInfo *rinfo = (RestrictInfo *) list_nth(worklist, c);
            bool matched = false;
            for (int i = 0; i < fkinfo->nkeys && !matched; i++)
                matched = clause_matches_fkey_column(rinfo, fkinfo, i);
            if (!matched)
            {
                c++;
                continue;
            }
            worklist = list_delete_nth_cell(worklist, c);
            removed = lappend(removed, rinfo);
        }

        /* Unless every key column is matched by its own clause, the key proves nothing. */
        if (removed == NIL ||
            list_length(removed) != fkinfo->nmatched_ec - fkinfo->nconst_ec + fkinfo->nmatched_ri)
        {
            worklist = list_concat(worklist, removed);
            continue;
        }

        const RelOptInfo *ref_rel = root->simple_rel_array[fkinfo->ref_relid];
        double ref_tuples = Max(ref_rel->tuples, 1.0);
        if (is_semi_or_anti)
            factor *= ref_rel->rows / ref_tuples;
        else
            factor *= 1.0 / ref_tuples;

        /*
         * A key column equated to a constant was filtered at the referenced scan already;
         * the join then matches within what is left, so that filtering is taken back out.
         */
        for (int i = 0; i < fkinfo->nkeys && fkinfo->nconst_ec > 0; i++)
        {
            EquivalenceClass *ec = fkinfo->eclass[i];
            if (ec == nullptr || !ec->ec_has_const)
                continue;
            RestrictInfo *rinfo =
                find_derived_clause_for_ec_member(root, ec, fkinfo->ref_eclass_member[i]);
            if (rinfo == nullptr)
                continue;
            double selectivity = clause_selectivity(root, (Node *) rinfo, 0, jointype, sjinfo);
            if (selectivity > 0)
                factor /= selectivity;
        }
    }

    *restrictlist = worklist;
    return Min(Max(factor, 0.0), 1.0);
}

double
calc_joinrel_size_estimate(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel,
                           RelOptInfo *inner_rel, double outer_rows, double inner_rows,
                           SpecialJoinInfo *sjinfo, List *restrictlist)
{
    JoinKind jointype = sjinfo->jointype;
    double fkey_selectivity = fkey_join_selectivity_factor(root, outer_rel->relids,
                                                           inner_rel->relids, sjinfo,
                                                           &restrictlist);

    double join_selectivity;
    double pushed_selectivity = 1.0;
    if (jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT ||
        jointype == JOIN_ANTI || jointype == JOIN_RIGHT_ANTI)
    {
        /* Clauses of the outer join itself keep unmatched rows; pushed-down ones filter. */
        List *join_quals = NIL;
        List *pushed_quals = NIL;
        for (int i = 0; i < list_length(restrictlist); i++)
        {
            RestrictInfo *rinfo = (RestrictInfo *) list_nth(restrictlist, i);
            if (rinfo->is_pushed_down || !bms_is_subset(rinfo->required_relids, joinrel->relids))
                pushed_quals = lappend(pushed_quals, rinfo);
            else
                join_quals = lappend(join_quals, rinfo);
        }
        join_selectivity = clauselist_selectivity(root, join_quals, 0, jointype, sjinfo);
        pushed_selectivity = clauselist_selectivity(root, pushed_quals, 0, jointype, sjinfo);
    }
    else
    {
        join_selectivity = clauselist_selectivity(root, restrictlist, 0, jointype, sjinfo);
    }

    double matched = outer_rows * inner_rows * fkey_selectivity * join_selectivity;
    double rows;
    switch (jointype)
    {
    case JOIN_INNER:
        rows = matched;
        break;
    case JOIN_LEFT:
        rows = Max(matched, outer_rows) * pushed_selectivity;
        break;
    case JOIN_FULL:
        rows = Max(Max(matched, outer_rows), inner_rows) * pushed_selectivity;
        break;
    case JOIN_SEMI:
        rows = outer_rows * fkey_selectivity * join_selectivity;
        break;
    case JOIN_ANTI:
        rows = outer_rows * (1.0 - fkey_selectivity * join_selectivity) * pushed_selectivity;
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
        rows = 0;
        break;
    }
    return clamp_row_est(rows);
}

void
set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel,
                           RelOptInfo *inner_rel, SpecialJoinInfo *sjinfo, List *restrictlist)
{
    rel->rows = calc_joinrel_size_estimate(root, rel, outer_rel, inner_rel, outer_rel->rows,
                                           inner_rel->rows, sjinfo, restrictlist);
}

double
get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel, Path *outer_path,
                               Path *inner_path, SpecialJoinInfo *sjinfo,
                               List *restrict_clauses)
{
    double rows = calc_joinrel_size_estimate(root, rel, outer_path->parent, inner_path->parent,
                                             outer_path->rows, inner_path->rows, sjinfo,
                                             restrict_clauses);
    /* Moving join clauses into an inner scan never makes the join return more rows. */
    return Min(rows, rel->rows);
}

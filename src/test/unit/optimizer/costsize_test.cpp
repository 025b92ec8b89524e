/*
 * costsize_test.cpp
 *    The cost model over hand-built relation and path records: the clamps, the parallel
 *    divisor, the scans that need no index, sorts in memory, bounded and on disk, incremental
 *    sorts, materialisation, the aggregation strategies with their spill estimate, windows,
 *    appends, gathers, subplans and rescans, the disabled-node counting of the enable_*
 *    switches, and the qual cost walker with its per-clause cache.
 *
 * Expected numbers are worked out by hand from the default cost settings: seq_page_cost 1,
 * random_page_cost 4, cpu_tuple_cost 0.01, cpu_operator_cost 0.0025.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/query_nodes.h"
#include "optimizer/cost.h"
#include "optimizer_test_support.h"
#include "utils/guc_vars.h"
#include "utils/tuplesort.h"

namespace {

constexpr Oid COST_CHEAP_FUNCTION = 88701;  /* declared cost 1 */
constexpr Oid COST_DEAR_FUNCTION = 88702;   /* declared cost 100 */
constexpr Oid COST_EQ_OPERATOR = 88711;     /* implemented by the cheap function */

double
cost_log2(double x)
{
    return log(x) / 0.693147180559945;
}

class CostTest : public OptimizerCatalogTest
{
protected:
    void SetUp() override
    {
        OptimizerCatalogTest::SetUp();
        saved_switches_ = {enable_seqscan, enable_sort, enable_material, enable_hashagg,
                           enable_gathermerge, parallel_leader_participation,
                           enable_parallel_temptables};
        saved_work_mem_ = work_mem;

        root_ = makeNode(PlannerInfo);
        root_->parse = makeNode(Query);
        root_->parse->commandType = CMD_SELECT;
    }

    void TearDown() override
    {
        enable_seqscan = saved_switches_[0];
        enable_sort = saved_switches_[1];
        enable_material = saved_switches_[2];
        enable_hashagg = saved_switches_[3];
        enable_gathermerge = saved_switches_[4];
        parallel_leader_participation = saved_switches_[5];
        enable_parallel_temptables = saved_switches_[6];
        work_mem = saved_work_mem_;
        OptimizerCatalogTest::TearDown();
    }

    void add_costed_function(Oid oid, float4 procost)
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, "f", 11, {}, &size);
        row->procost = procost;
        row->prorettype = BOOLOID;
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20);
    }

    /* A base relation, entered in the range table as entry rtindex of the given kind. */
    RelOptInfo *relation(double pages, double tuples, double rows, RTEKind kind = RTE_RELATION)
    {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = kind;
        root_->parse->rtable = lappend(root_->parse->rtable, rte);

        RelOptInfo *rel = makeNode(RelOptInfo);
        rel->reloptkind = RELOPT_BASEREL;
        rel->relid = list_length(root_->parse->rtable);
        rel->relids = bms_make_singleton((int) rel->relid);
        rel->rtekind = kind;
        rel->pages = (uint32) pages;
        rel->tuples = tuples;
        rel->rows = rows;
        return rel;
    }

    RangeTblEntry *entry_of(const RelOptInfo *rel)
    {
        return (RangeTblEntry *) list_nth(root_->parse->rtable, (int) rel->relid - 1);
    }

    static PathTarget *target(double startup, double per_tuple, int32 width)
    {
        PathTarget *t = makeNode(PathTarget);
        t->cost.startup = startup;
        t->cost.per_tuple = per_tuple;
        t->width = width;
        return t;
    }

    static Path *path(RelOptInfo *rel, NodeTag pathtype = T_SeqScan, int32 workers = 0,
                      PathTarget *pathtarget = nullptr)
    {
        Path *p = makeNode(Path);
        p->pathtype = pathtype;
        p->parent = rel;
        p->pathtarget = pathtarget != nullptr ? pathtarget : target(0, 0, 8);
        p->parallel_workers = workers;
        p->parallel_aware = workers > 0;
        return p;
    }

    /* A finished input path with the given numbers. */
    static Path *input(double startup, double total, double rows, int32 width = 8,
                       int32 disabled = 0, NodeTag pathtype = T_SeqScan)
    {
        Path *p = path(nullptr, pathtype, 0, target(0, 0, width));
        p->startup_cost = startup;
        p->total_cost = total;
        p->rows = rows;
        p->disabled_nodes = disabled;
        return p;
    }

    std::vector<bool> saved_switches_;
    int saved_work_mem_;
    PlannerInfo *root_;
};

/* ---- Clamps and the parallel divisor ---- */

TEST_F(CostTest, ClampsKeepEstimatesSane)
{
    struct
    {
        double rows;
        double expected;
    } row_cases[] = {{0.4, 1}, {-5, 1}, {1.0, 1}, {2.5, 2}, {3.5, 4}, {1234.4, 1234},
                     {NAN, 1e100}, {1e101, 1e100}};
    for (const auto &c : row_cases)
        EXPECT_EQ(c.expected, clamp_row_est(c.rows)) << "rows " << c.rows;

    EXPECT_EQ(17, clamp_width_est(17));
    EXPECT_EQ(MAXIMUM_WIDTH, clamp_width_est((int64) MAXIMUM_WIDTH + 1));
    EXPECT_EQ(MAXIMUM_WIDTH, clamp_width_est(-1)) << "a negative sum is an overflow";

    EXPECT_EQ(INT32_MAX, clamp_cardinality_to_long(NAN));
    EXPECT_EQ(0, clamp_cardinality_to_long(-3));
    EXPECT_EQ(41, clamp_cardinality_to_long(41.9));
    EXPECT_EQ(INT32_MAX, clamp_cardinality_to_long(1e12));
}

TEST_F(CostTest, ParallelDivisorCountsTheLeaderShare)
{
    struct
    {
        int32 workers;
        bool leader;
        double expected;
    } cases[] = {{1, true, 1.7}, {2, true, 2.4}, {3, true, 3.1}, {4, true, 4.0},
                 {5, true, 5.0}, {1, false, 1.0}, {4, false, 4.0}};
    for (const auto &c : cases)
    {
        parallel_leader_participation = c.leader;
        Path *p = path(nullptr, T_SeqScan, c.workers);
        EXPECT_NEAR(c.expected, parallel_divisor(p), 1e-12)
            << c.workers << " workers, leader " << c.leader;
    }
    parallel_leader_participation = true;
    Path *p = path(nullptr, T_SeqScan, 2);
    p->rows = 4167;
    EXPECT_EQ(10001, compute_gather_rows(p));
}

/* ---- Scans ---- */

TEST_F(CostTest, SequentialScanChargesPagesAndDividesOnlyCpu)
{
    struct
    {
        const char *what;
        double pages;
        int32 workers;
        bool enabled;
        double expected_rows;
        int32 expected_disabled;
        double expected_total;
    } cases[] = {
        /* 100 pages + 10000 × (0.01 + 0.0025) + 5000 × 0.001 */
        {"serial", 100, 0, true, 5000, 0, 100 + 125 + 5},
        {"no pages, no disk cost", 0, 0, true, 5000, 0, 125 + 5},
        {"switched off keeps its costs", 100, 0, false, 5000, 1, 100 + 125 + 5},
        /* 2 workers: divisor 2.4 on the CPU part only */
        {"two workers", 100, 2, true, 2083, 0, 100 + 130 / 2.4},
    };
    for (const auto &c : cases)
    {
        enable_seqscan = c.enabled;
        RelOptInfo *rel = relation(c.pages, 10000, 5000);
        rel->baserestrictcost.startup = 3;
        rel->baserestrictcost.per_tuple = 0.0025;
        Path *p = path(rel, T_SeqScan, c.workers, target(2, 0.001, 8));
        cost_seqscan(p, root_, rel, nullptr);
        EXPECT_EQ(c.expected_rows, p->rows) << c.what;
        EXPECT_EQ(c.expected_disabled, p->disabled_nodes) << c.what;
        EXPECT_DOUBLE_EQ(5, p->startup_cost) << c.what;
        EXPECT_DOUBLE_EQ(5 + c.expected_total, p->total_cost) << c.what;
    }

    /* The worked example: 2 workers over 10,000 rows give 4167 rows each. */
    RelOptInfo *rel = relation(0, 10000, 10000);
    Path *p = path(rel, T_SeqScan, 2);
    cost_seqscan(p, root_, rel, nullptr);
    EXPECT_EQ(4167, p->rows);
}

TEST_F(CostTest, ParameterizedScanUsesParameterRowsAndMovedClauseCost)
{
    add_costed_function(COST_CHEAP_FUNCTION, 4);
    RelOptInfo *rel = relation(10, 1000, 1000);
    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_rows = 7;
    ppi->ppi_clauses = list_make1(opt_func(COST_CHEAP_FUNCTION, {}));
    Path *p = path(rel);
    cost_seqscan(p, root_, rel, ppi);
    EXPECT_EQ(7, p->rows);
    /* 10 pages + 1000 × (0.01 + 4 × 0.0025) */
    EXPECT_DOUBLE_EQ(10 + 1000 * 0.02, p->total_cost);
}

TEST_F(CostTest, TidScansChargeRandomPages)
{
    add_costed_function(COST_CHEAP_FUNCTION, 1);
    add_operator(COST_EQ_OPERATOR, COST_CHEAP_FUNCTION);

    /* ctid = x and ctid = ANY('{1,2,3}'): 4 rows, each on a page of its own. */
    ScalarArrayOpExpr *any = makeNode(ScalarArrayOpExpr);
    any->opno = COST_EQ_OPERATOR;
    any->useOr = true;
    Datum elements[3] = {ObjectIdGetDatum(1), ObjectIdGetDatum(2), ObjectIdGetDatum(3)};
    ArrayType *array = construct_array_builtin(elements, 3, OIDOID);
    any->args = list_make2(opt_var(1, -1), makeConst(1028, -1, InvalidOid, -1,
                                                     PointerGetDatum(array), false, false));
    List *quals = list_make2(opt_op(COST_EQ_OPERATOR, opt_var(1, -1), opt_oid(5)), any);

    RelOptInfo *rel = relation(100, 10000, 4);
    Path *p = path(rel, T_TidScan);
    cost_tidscan(p, root_, rel, quals, nullptr);
    /* TID quals: 0.0025 + 3 × 0.0025 × 0.5 per row, moved to startup. */
    double tid_per_tuple = 0.0025 + 0.00375;
    EXPECT_EQ(0, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(tid_per_tuple, p->startup_cost);
    EXPECT_DOUBLE_EQ(tid_per_tuple + 4 * 4.0 + (0.01 - tid_per_tuple) * 4, p->total_cost);

    /* A range over an empty table still reads one page, at random. */
    RelOptInfo *empty = relation(0, 0, 1);
    Path *range = path(empty, T_TidRangeScan);
    cost_tidrangescan(range, root_, empty, NIL, nullptr);
    EXPECT_DOUBLE_EQ(4.0, range->total_cost);
    RelOptInfo *table = relation(10, 100, 100);
    cost_tidrangescan(range, root_, table, NIL, nullptr);
    EXPECT_DOUBLE_EQ(4.0 + 9 + 100 * 0.01, range->total_cost);
}

TEST_F(CostTest, SubqueryScanIsFreeOnlyWhenTrivial)
{
    RelOptInfo *rel = relation(0, 0, 50, RTE_SUBQUERY);
    SubqueryScanPath *sp = makeNode(SubqueryScanPath);
    sp->path.pathtype = T_SubqueryScan;
    sp->path.parent = rel;
    sp->path.pathtarget = target(1, 0.5, 8);
    sp->subpath = input(10, 110, 50, 8, 2);

    cost_subqueryscan(sp, root_, rel, nullptr, true);
    EXPECT_EQ(50, sp->path.rows);
    EXPECT_EQ(2, sp->path.disabled_nodes);
    EXPECT_DOUBLE_EQ(10, sp->path.startup_cost);
    EXPECT_DOUBLE_EQ(110, sp->path.total_cost);

    cost_subqueryscan(sp, root_, rel, nullptr, false);
    EXPECT_DOUBLE_EQ(11, sp->path.startup_cost);
    EXPECT_DOUBLE_EQ(110 + 1 + 50 * 0.01 + 50 * 0.5, sp->path.total_cost);
}

TEST_F(CostTest, InMemoryScansChargeTheirPerRowCosts)
{
    add_costed_function(COST_DEAR_FUNCTION, 100);
    struct
    {
        RTEKind kind;
        void (*cost)(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *);
        double per_tuple;
        bool charges_target;
    } cases[] = {
        {RTE_VALUES, cost_valuesscan, 0.0125, true},
        {RTE_CTE, cost_ctescan, 0.02, true},
        {RTE_NAMEDTUPLESTORE, cost_namedtuplestorescan, 0.02, false},
        {RTE_RESULT, cost_resultscan, 0.01, false},
        {RTE_FUNCTION, cost_functionscan, 0.01, true},
    };
    for (const auto &c : cases)
    {
        RelOptInfo *rel = relation(0, 100, 100, c.kind);
        /* The function runs to completion first: its per-call cost moves into startup. */
        double function_startup = 0;
        if (c.kind == RTE_FUNCTION)
        {
            RangeTblFunction *rtfunc = makeNode(RangeTblFunction);
            rtfunc->funcexpr = (Node *) opt_func(COST_DEAR_FUNCTION, {});
            entry_of(rel)->functions = list_make1(rtfunc);
            function_startup = 100 * 0.0025;
        }
        Path *p = path(rel, T_SeqScan, 0, target(1, 0.001, 8));
        c.cost(p, root_, rel, nullptr);
        double target_startup = c.charges_target ? 1 : 0;
        double target_run = c.charges_target ? 100 * 0.001 : 0;
        EXPECT_EQ(0, p->disabled_nodes) << c.kind;
        EXPECT_DOUBLE_EQ(function_startup + target_startup, p->startup_cost) << c.kind;
        EXPECT_DOUBLE_EQ(function_startup + target_startup + 100 * c.per_tuple + target_run,
                         p->total_cost)
            << c.kind;
    }
}

TEST_F(CostTest, TemporaryBufferFlushCostNeedsTheSwitchAndATemporaryTable)
{
    RelOptInfo *rel = relation(100, 1000, 1000);
    enable_parallel_temptables = false;
    EXPECT_EQ(0, temp_buffers_flush_cost(root_, rel));
    /* The range-table entry names no relation, so nothing is temporary. */
    enable_parallel_temptables = true;
    EXPECT_EQ(0, temp_buffers_flush_cost(root_, rel));
}

/* ---- Sorting and materialisation ---- */

TEST_F(CostTest, SortCostsInMemoryBoundedAndExternal)
{
    struct
    {
        const char *what;
        double tuples;
        int32 width;
        int32 sort_mem;
        double limit;
        double expected_startup;
        double expected_run;
    } cases[] = {
        {"in memory", 1000, 8, 4096, -1, 0.005 * 1000 * cost_log2(1000), 2.5},
        {"bounded heap, limit 10", 1000, 8, 4096, 10, 0.005 * 1000 * cost_log2(20), 2.5},
        {"no rows counts as two", 0, 8, 4096, -1, 0.005 * 2 * 1, 0.005},
        /* 384,000 bytes in 64 kB: 5.9 runs, within the merge order of 6, so one pass */
        {"external, one pass", 3000, 100, 64, -1,
         0.005 * 3000 * cost_log2(3000) + 2 * 47 * 1 * 1.75, 7.5},
        /* 12.8 MB in 64 kB: 195 runs need ceil(log6(195.3)) = 3 passes over 1563 pages */
        {"external, three passes", 100000, 100, 64, -1,
         0.005 * 100000 * cost_log2(100000) + 2 * 1563 * 3 * 1.75, 250},
    };
    for (const auto &c : cases)
    {
        double startup, run;
        tuplesort_cost(c.tuples, c.width, 0, c.sort_mem, c.limit, &startup, &run);
        EXPECT_NEAR(c.expected_startup, startup, 1e-9) << c.what;
        EXPECT_NEAR(c.expected_run, run, 1e-9) << c.what;
    }

    Path *p = makeNode(Path);
    enable_sort = false;
    cost_sort(p, root_, NIL, 3, 100, 1000, 8, 0, 4096, -1);
    EXPECT_EQ(1000, p->rows);
    EXPECT_EQ(4, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(100 + 0.005 * 1000 * cost_log2(1000), p->startup_cost);
    EXPECT_DOUBLE_EQ(p->startup_cost + 2.5, p->total_cost);
}

TEST_F(CostTest, IncrementalSortOverUnknownRelationAssumes200Groups)
{
    /* The presorted key's expression references relation 0: no group estimate is possible. */
    EquivalenceMember *member = makeNode(EquivalenceMember);
    member->em_expr = (Node *) opt_var(0, 1);
    EquivalenceClass *ec = makeNode(EquivalenceClass);
    ec->ec_members = list_make1(member);
    PathKey *key = makeNode(PathKey);
    key->pk_eclass = ec;

    Path *p = makeNode(Path);
    cost_incremental_sort(p, root_, list_make1(key), 1, 1, 10, 210, 1000, 8, 0, 4096, -1);

    double gs, gr;
    tuplesort_cost(1000 / 200.0, 8, 0, 4096, -1, &gs, &gr);
    EXPECT_EQ(1000, p->rows);
    EXPECT_EQ(1, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(gs + 10 + 1.0, p->startup_cost);
    double run = gr + (gs + gr) * 199 + 1.0 * 199 + 0.01 * 1000 + 2 * 0.01 * 200;
    EXPECT_DOUBLE_EQ(p->startup_cost + run, p->total_cost);
}

TEST_F(CostTest, MaterialSpillsBeyondWorkMemory)
{
    work_mem = 64;
    Path *p = makeNode(Path);
    /* 1000 rows of 40 bytes: 64,000 bytes fit in 64 kB. */
    cost_material(p, 0, 5, 105, 1000, 40);
    EXPECT_DOUBLE_EQ(105 + 2 * 0.0025 * 1000, p->total_cost);
    EXPECT_DOUBLE_EQ(5, p->startup_cost);
    /* 2000 rows: 128,000 bytes spill to 16 pages. */
    cost_material(p, 0, 5, 105, 2000, 40);
    EXPECT_DOUBLE_EQ(105 + 2 * 0.0025 * 2000 + 16, p->total_cost);
    EXPECT_EQ(0, p->disabled_nodes);
    enable_material = false;
    cost_material(p, 2, 5, 105, 2000, 40);
    EXPECT_EQ(3, p->disabled_nodes);
}

/* ---- Aggregation and grouping ---- */

TEST_F(CostTest, AggregationStrategies)
{
    AggregateCostSummary costs = {};
    costs.transCost = {1, 0.01};
    costs.finalCost = {2, 0.1};
    const double n = 1000, g = 10;

    struct
    {
        AggStrategyKind strategy;
        bool hashagg;
        double rows;
        int32 disabled;
        double startup;
        double total;
    } cases[] = {
        /* a plain aggregate: one row, all work before it */
        {AGG_PLAIN, true, 1, 0, 100 + 1 + 10 + 2 + 0.1, 100 + 1 + 10 + 2 + 0.1 + 0.01},
        {AGG_SORTED, true, g, 0, 5, 100 + 1 + 10 + 0.0025 * 2 * n + 2 + 0.1 * g + 0.01 * g},
        {AGG_SORTED, false, g, 0, 5, 100 + 1 + 10 + 0.0025 * 2 * n + 2 + 0.1 * g + 0.01 * g},
        /* ten small groups fit in memory: no spill cost */
        {AGG_HASHED, true, g, 0, 100 + 1 + 10 + 5 + 2, 100 + 1 + 10 + 5 + 2 + 1 + 0.1},
        {AGG_HASHED, false, g, 1, 100 + 1 + 10 + 5 + 2, 100 + 1 + 10 + 5 + 2 + 1 + 0.1},
        {AGG_MIXED, false, g, 1, 5, 100 + 1 + 10 + 0.0025 * 2 * n + 2 + 0.1 * g + 0.01 * g},
    };
    for (const auto &c : cases)
    {
        enable_hashagg = c.hashagg;
        Path *p = makeNode(Path);
        cost_agg(p, root_, c.strategy, &costs, 2, g, NIL, 0, 5, 100, n, 8);
        EXPECT_EQ(c.rows, p->rows) << c.strategy;
        EXPECT_EQ(c.disabled, p->disabled_nodes) << c.strategy;
        EXPECT_DOUBLE_EQ(c.startup, p->startup_cost) << c.strategy;
        EXPECT_DOUBLE_EQ(c.total, p->total_cost) << c.strategy;
    }
}

TEST_F(CostTest, HashedAggregationBeyondMemoryIsChargedItsSpill)
{
    work_mem = 64;
    const double n = 1e6, g = 1e6;
    Path *fits = makeNode(Path);
    cost_agg(fits, root_, AGG_HASHED, nullptr, 1, 10, NIL, 0, 0, 100, n, 40);
    Path *spills = makeNode(Path);
    cost_agg(spills, root_, AGG_HASHED, nullptr, 1, g, NIL, 0, 0, 100, n, 40);

    /* Without the spill the two would differ only in per-group output cost. */
    double no_spill_startup = 100 + 0.0025 * n;
    EXPECT_DOUBLE_EQ(no_spill_startup, fits->startup_cost);
    EXPECT_GT(spills->startup_cost, no_spill_startup);
    /* Spilled pages are written (startup) and read back (only in the total). */
    double spill_in_startup = spills->startup_cost - no_spill_startup;
    double spill_in_total = spills->total_cost - (no_spill_startup + 0.01 * g);
    EXPECT_GT(spill_in_total, spill_in_startup);
    /* Every input row is written out at least once at cpu_tuple_cost twice. */
    EXPECT_GE(spill_in_startup, n * 2 * 0.01);
}

TEST_F(CostTest, GroupingCostsComparisonsAndHavingQuals)
{
    add_costed_function(COST_CHEAP_FUNCTION, 4);
    Path *p = makeNode(Path);
    List *having = list_make1(opt_func(COST_CHEAP_FUNCTION, {}));
    cost_group(p, root_, 3, 20, having, 1, 5, 100, 1000);
    EXPECT_EQ(20, p->rows);
    EXPECT_EQ(1, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(5, p->startup_cost);
    EXPECT_DOUBLE_EQ(100 + 0.0025 * 1000 * 3 + 20 * 0.01, p->total_cost);
}

/* ---- Windows ---- */

TEST_F(CostTest, WindowStartupRowsFollowTheFrameEnd)
{
    auto offset = [](int64 value) {
        return (Node *) makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(value), false, true);
    };
    struct
    {
        const char *what;
        int options;
        Node *end_offset;
        double input;
        double expected;
    } cases[] = {
        {"ROWS ... 5 FOLLOWING", FRAMEOPTION_ROWS | FRAMEOPTION_END_OFFSET_FOLLOWING, offset(5),
         100, 6},
        {"... clamped to the partition", FRAMEOPTION_ROWS | FRAMEOPTION_END_OFFSET_FOLLOWING,
         offset(5), 4, 4},
        {"null offset counts as 1", FRAMEOPTION_ROWS | FRAMEOPTION_END_OFFSET_FOLLOWING,
         (Node *) makeConst(INT8OID, -1, InvalidOid, 8, (Datum) 0, true, true), 100, 2},
        {"UNBOUNDED FOLLOWING reads all", FRAMEOPTION_ROWS | FRAMEOPTION_END_UNBOUNDED_FOLLOWING,
         nullptr, 100, 100},
        {"RANGE CURRENT ROW without ORDER BY: all peers", FRAMEOPTION_DEFAULTS, nullptr, 100,
         100},
        {"ROWS CURRENT ROW", FRAMEOPTION_ROWS | FRAMEOPTION_END_CURRENT_ROW, nullptr, 100, 1},
        {"offset PRECEDING", FRAMEOPTION_ROWS | FRAMEOPTION_END_OFFSET_PRECEDING, offset(3), 100,
         1},
    };
    for (const auto &c : cases)
    {
        WindowClause *wc = makeNode(WindowClause);
        wc->frameOptions = c.options | FRAMEOPTION_NONDEFAULT;
        wc->endOffset = c.end_offset;
        EXPECT_EQ(c.expected, window_startup_tuples(root_, wc, c.input)) << c.what;
    }
}

TEST_F(CostTest, WindowFunctionStartupCostRaisesOnlyStartup)
{
    add_costed_function(COST_CHEAP_FUNCTION, 1);
    /* The function's argument is a subplan that costs 50 once. */
    SubPlan *argument = makeNode(SubPlan);
    argument->startup_cost = 50;
    WindowFunc *wfunc = makeNode(WindowFunc);
    wfunc->winfnoid = COST_CHEAP_FUNCTION;
    wfunc->args = list_make1(argument);
    WindowClause *wc = makeNode(WindowClause);
    wc->frameOptions = FRAMEOPTION_ROWS | FRAMEOPTION_END_CURRENT_ROW;

    Path *p = makeNode(Path);
    cost_windowagg(p, root_, list_make1(wfunc), wc, 2, 10, 110, 1000);
    EXPECT_EQ(1000, p->rows);
    EXPECT_EQ(2, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(60, p->startup_cost);
    EXPECT_DOUBLE_EQ(110 + 0.0025 * 1000 + 0.01 * 1000, p->total_cost);

    /* Five rows before the first result: startup takes 4/1000 of the run. */
    wc->frameOptions = FRAMEOPTION_ROWS | FRAMEOPTION_END_OFFSET_FOLLOWING;
    wc->endOffset = (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(4), false, true);
    cost_windowagg(p, root_, list_make1(wfunc), wc, 0, 10, 110, 1000);
    EXPECT_DOUBLE_EQ(60 + (p->total_cost - 60) / 1000 * 4, p->startup_cost);
}

/* ---- Append, Merge Append, Gather ---- */

TEST_F(CostTest, NonPartialCostIsTheBusiestWorker)
{
    List *subpaths = list_make4(input(0, 10, 1), input(0, 8, 1), input(0, 5, 1), input(0, 4, 1));
    struct
    {
        int32 nonpartial;
        int32 workers;
        double expected;
    } cases[] = {{4, 3, 10}, {4, 2, 14}, {4, 1, 27}, {0, 3, 0}, {2, 3, 10}};
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, nonpartial_subpaths_cost(subpaths, c.nonpartial, c.workers))
            << c.nonpartial << " non-partial, " << c.workers << " workers";
}

TEST_F(CostTest, AppendCosts)
{
    AppendPath *ap = makeNode(AppendPath);
    ap->path.pathtarget = target(0, 0, 8);
    cost_append(ap, root_);
    EXPECT_EQ(0, ap->path.rows);
    EXPECT_EQ(0, ap->path.total_cost);

    ap->subpaths = list_make2(input(3, 30, 100, 8, 1), input(1, 20, 50));
    cost_append(ap, root_);
    EXPECT_EQ(150, ap->path.rows);
    EXPECT_EQ(1, ap->path.disabled_nodes);
    EXPECT_DOUBLE_EQ(3, ap->path.startup_cost);
    EXPECT_DOUBLE_EQ(50 + 0.5 * 0.01 * 150, ap->path.total_cost);

    /* Ordered: the unsorted second sub-path is charged a sort (switched off here). */
    PathKey *key = makeNode(PathKey);
    ap->path.pathkeys = list_make1(key);
    ((Path *) linitial(ap->subpaths))->pathkeys = list_make1(key);
    enable_sort = false;
    cost_append(ap, root_);
    Path sorted = {};
    cost_sort(&sorted, root_, NIL, 0, 20, 50, 8, 0, work_mem, 0);
    EXPECT_EQ(2, ap->path.disabled_nodes);
    EXPECT_DOUBLE_EQ(3 + sorted.startup_cost, ap->path.startup_cost);
    EXPECT_DOUBLE_EQ(30 + sorted.total_cost + 0.5 * 0.01 * 150, ap->path.total_cost);
}

TEST_F(CostTest, ParallelAppendMixesPartialAndNonPartialSubpaths)
{
    AppendPath *ap = makeNode(AppendPath);
    ap->path.pathtarget = target(0, 0, 8);
    ap->path.parallel_aware = true;
    ap->path.parallel_workers = 2;
    ap->first_partial_path = 1;
    Path *partial = input(1, 40, 100);
    partial->parallel_workers = 4;
    ap->subpaths = list_make2(input(7, 30, 240), partial);
    cost_append(ap, root_);
    /* 240 / 2.4 from the non-partial one, 100 × 4 / 2.4 from the partial one */
    EXPECT_DOUBLE_EQ(clamp_row_est(100 + clamp_row_est(100 * 4 / 2.4)), ap->path.rows);
    EXPECT_DOUBLE_EQ(1, ap->path.startup_cost);
    EXPECT_DOUBLE_EQ(40 + 30 + 0.5 * 0.01 * ap->path.rows, ap->path.total_cost);
}

TEST_F(CostTest, MergeAppendAndGatherMerge)
{
    Path *p = makeNode(Path);
    cost_merge_append(p, root_, NIL, 1, 2, 10, 100, 1000);
    /* one stream counts as two: log2(2) = 1 */
    EXPECT_EQ(2, p->disabled_nodes);
    EXPECT_DOUBLE_EQ(0.005 * 2 + 10, p->startup_cost);
    EXPECT_DOUBLE_EQ(0.005 * 2 + 0.005 * 1000 + 0.005 * 1000 + 100, p->total_cost);

    RelOptInfo *rel = relation(0, 0, 500);
    GatherMergePath *gm = makeNode(GatherMergePath);
    gm->num_workers = 2;
    enable_gathermerge = false;
    cost_gather_merge(gm, root_, rel, nullptr, 1, 10, 100, nullptr);
    double heap = 0.005 * 3 * cost_log2(3);
    EXPECT_EQ(500, gm->path.rows);
    EXPECT_EQ(2, gm->path.disabled_nodes);
    EXPECT_DOUBLE_EQ(heap + 1000 + 10, gm->path.startup_cost);
    EXPECT_DOUBLE_EQ(heap + 1000 + 0.005 * 500 * cost_log2(3) + 0.0025 * 500 +
                         0.1 * 500 * 1.05 + 100,
                     gm->path.total_cost);
}

TEST_F(CostTest, GatherTakesTheGivenRowsFirst)
{
    RelOptInfo *rel = relation(0, 0, 500);
    GatherPath *gp = makeNode(GatherPath);
    gp->subpath = input(10, 110, 200, 8, 1);
    cost_gather(gp, root_, rel, nullptr, nullptr);
    EXPECT_EQ(500, gp->path.rows);
    EXPECT_EQ(1, gp->path.disabled_nodes);
    EXPECT_DOUBLE_EQ(1010, gp->path.startup_cost);
    EXPECT_DOUBLE_EQ(1010 + 100 + 0.1 * 500, gp->path.total_cost);

    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_rows = 30;
    cost_gather(gp, root_, rel, ppi, nullptr);
    EXPECT_EQ(30, gp->path.rows);
    double rows = 7;
    cost_gather(gp, root_, rel, ppi, &rows);
    EXPECT_EQ(7, gp->path.rows);
}

TEST_F(CostTest, RecursiveUnionAssumesTenIterations)
{
    Path *runion = input(0, 0, 0, 8);
    cost_recursive_union(runion, input(2, 20, 100, 16, 1), input(1, 5, 30, 40, 2));
    EXPECT_EQ(400, runion->rows);
    EXPECT_EQ(3, runion->disabled_nodes);
    EXPECT_DOUBLE_EQ(2, runion->startup_cost);
    EXPECT_DOUBLE_EQ(20 + 50 + 0.01 * 400, runion->total_cost);
    EXPECT_EQ(40, runion->pathtarget->width);
}

/* ---- Subplans and rescans ---- */

TEST_F(CostTest, SubplanCostsByKind)
{
    Plan *plan = (Plan *) makeNode(SeqScan);
    plan->startup_cost = 10;
    plan->total_cost = 110;
    plan->plan_rows = 50;
    Plan *stored = (Plan *) makeNode(Material);
    stored->startup_cost = 10;
    stored->total_cost = 110;
    stored->plan_rows = 50;

    struct
    {
        const char *what;
        SubLinkKind kind;
        bool hashed;
        Plan *plan;
        double startup;
        double per_call;
    } cases[] = {
        {"hashed: the whole plan once", ANY_SUBLINK, true, plan, 110 + 0.0025 * 50, 0},
        {"EXISTS stops at the first row", EXISTS_SUBLINK, false, plan, 0, 100 / 50.0 + 10},
        {"ANY reads half", ANY_SUBLINK, false, plan, 0, 50 + 0.5 * 50 * 0.0025 + 10},
        {"a value sub-select reads all", EXPR_SUBLINK, false, plan, 0, 100 + 10},
        {"a materialised plan starts once", EXPR_SUBLINK, false, stored, 10, 100},
    };
    for (const auto &c : cases)
    {
        SubPlan *subplan = makeNode(SubPlan);
        subplan->subLinkType = c.kind;
        subplan->useHashTable = c.hashed;
        cost_subplan(root_, subplan, c.plan);
        EXPECT_DOUBLE_EQ(c.startup, subplan->startup_cost) << c.what;
        EXPECT_DOUBLE_EQ(c.per_call, subplan->per_call_cost) << c.what;
    }
}

TEST_F(CostTest, RescanCostsByPlanType)
{
    work_mem = 64;
    HashPath *one_batch = makeNode(HashPath);
    one_batch->jpath.path.pathtype = T_HashJoin;
    one_batch->num_batches = 1;
    HashPath *batches = makeNode(HashPath);
    batches->jpath.path.pathtype = T_HashJoin;
    batches->num_batches = 4;
    Path *paths[] = {&one_batch->jpath.path, &batches->jpath.path};
    for (Path *p : paths)
    {
        p->pathtarget = target(0, 0, 8);
        p->startup_cost = 10;
        p->total_cost = 110;
        p->rows = 100;
    }

    struct
    {
        const char *what;
        Path *path;
        double startup;
        double total;
    } cases[] = {
        {"function scan rereads its store", input(10, 110, 100, 8, 0, T_FunctionScan), 0, 100},
        {"one-batch hash join keeps its table", paths[0], 0, 100},
        {"multi-batch hash join runs again", paths[1], 10, 110},
        {"CTE scan in memory", input(10, 110, 100, 8, 0, T_CteScan), 0, 1},
        /* 2000 rows of 40 bytes: 128,000 bytes spill to 16 pages */
        {"CTE scan spilled", input(10, 110, 2000, 40, 0, T_CteScan), 0, 20 + 16},
        {"material", input(10, 110, 100, 8, 0, T_Material), 0, 0.25},
        {"sort", input(10, 110, 100, 8, 0, T_Sort), 0, 0.25},
        {"anything else runs again", input(10, 110, 100), 10, 110},
    };
    for (const auto &c : cases)
    {
        double startup, total;
        rescan_cost(root_, c.path, &startup, &total);
        EXPECT_DOUBLE_EQ(c.startup, startup) << c.what;
        EXPECT_DOUBLE_EQ(c.total, total) << c.what;
    }
}

TEST_F(CostTest, MemoizeCacheModel)
{
    /* 64 kB × 2 of hash memory; an entry of 10 rows of 8 bytes takes 320 + 208 + 4 bytes. */
    add_type(INT4OID, 4, true);
    work_mem = 64;
    MemoizePath *mp = makeNode(MemoizePath);
    mp->path.pathtype = T_Memoize;
    mp->subpath = input(2, 12, 10);
    mp->param_exprs = list_make1(opt_var(1, 1, INT4OID));
    mp->calls = 1000;

    double startup, total;
    rescan_cost(root_, &mp->path, &startup, &total);
    double cache_entries = floor(65536.0 * 2 / (320 + 208 + 4));
    /* Without statistics every call is taken to bring a new key: no hits. */
    EXPECT_EQ((uint32) cache_entries, mp->est_entries);
    double evict_ratio = 1.0 - cache_entries / 1000;
    EXPECT_DOUBLE_EQ(2 + 0.01, startup);
    EXPECT_DOUBLE_EQ(12 + 0.0025 + 0.01 * evict_ratio + 0.00025 * evict_ratio * 10 + 0.01 +
                         0.0025 * 10,
                     total);
}

/* ---- Qual costs ---- */

TEST_F(CostTest, QualCostWalker)
{
    add_costed_function(COST_CHEAP_FUNCTION, 2);
    add_costed_function(COST_DEAR_FUNCTION, 100);
    add_operator(COST_EQ_OPERATOR, COST_CHEAP_FUNCTION);

    /* A hashed IN list of 100 constants: the hash function runs 100 times at startup. */
    ScalarArrayOpExpr *in_list = makeNode(ScalarArrayOpExpr);
    in_list->opno = COST_EQ_OPERATOR;
    in_list->hashfuncid = COST_DEAR_FUNCTION;
    in_list->useOr = true;
    ArrayExpr *array = makeNode(ArrayExpr);
    for (int i = 0; i < 100; i++)
        array->elements = lappend(array->elements, opt_oid(i));
    in_list->args = list_make2(opt_var(1, 1), array);
    QualCost cost;
    cost_qual_eval_node(&cost, (Node *) in_list, root_);
    EXPECT_DOUBLE_EQ(100 * 0.25, cost.startup);
    EXPECT_DOUBLE_EQ(0.25 + 0.005, cost.per_tuple);

    /* Aggregates are costed elsewhere; their arguments are not walked. */
    Aggref *aggref = makeNode(Aggref);
    aggref->args = list_make1(opt_func(COST_DEAR_FUNCTION, {}));
    cost_qual_eval_node(&cost, (Node *) aggref, root_);
    EXPECT_EQ(0, cost.per_tuple);

    /* A pseudoconstant clause costs its whole evaluation once, at startup. */
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = (Node *) opt_func(COST_DEAR_FUNCTION, {});
    rinfo->pseudoconstant = true;
    rinfo->eval_cost.startup = -1;
    cost_qual_eval(&cost, list_make1(rinfo), root_);
    EXPECT_DOUBLE_EQ(0.25, cost.startup);
    EXPECT_EQ(0, cost.per_tuple);
}

TEST_F(CostTest, ClauseCostIsCachedOnlyAfterItSucceeds)
{
    add_costed_function(COST_CHEAP_FUNCTION, 2);
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = (Node *) makeNode(SubLink);
    rinfo->eval_cost.startup = -1;

    ErrorData *error = capture_error([&] {
        QualCost cost;
        cost_qual_eval(&cost, list_make1(rinfo), root_);
    });
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("cannot handle unplanned sub-select", error->message);
    EXPECT_LT(rinfo->eval_cost.startup, 0) << "a failed walk must not leave a cached cost";

    rinfo->clause = (Node *) opt_func(COST_CHEAP_FUNCTION, {});
    QualCost cost;
    cost_qual_eval(&cost, list_make1(rinfo), root_);
    EXPECT_DOUBLE_EQ(0.005, cost.per_tuple);
    /* Later calls read the cache, even if the clause were to change. */
    rinfo->clause = (Node *) opt_func(COST_CHEAP_FUNCTION,
                                      {(Node *) opt_func(COST_CHEAP_FUNCTION, {})});
    cost_qual_eval(&cost, list_make1(rinfo), root_);
    EXPECT_DOUBLE_EQ(0.005, cost.per_tuple);
}

/* ---- Sizes of parameterized scans and joins, path targets ---- */

TEST_F(CostTest, ParameterizedScanNeverExceedsThePlainScan)
{
    RelOptInfo *rel = relation(10, 1000, 10);
    EXPECT_EQ(10, get_parameterized_baserel_size(root_, rel, NIL));
    rel->rows = 5000;
    EXPECT_EQ(1000, get_parameterized_baserel_size(root_, rel, NIL));
}

TEST_F(CostTest, PathTargetCostsOnlyComputedExpressions)
{
    add_type(INT4OID, 4, true);
    add_type(OIDOID, 4, true);
    add_type(BOOLOID, 1, true);
    add_costed_function(COST_DEAR_FUNCTION, 100);
    PathTarget *t = makeNode(PathTarget);
    t->exprs = list_make2(opt_var(1, 1, INT4OID), opt_func(COST_DEAR_FUNCTION, {}));
    EXPECT_EQ(t, set_pathtarget_cost_width(root_, t));
    EXPECT_EQ(4 + 1, t->width);
    EXPECT_EQ(0, t->cost.startup);
    EXPECT_DOUBLE_EQ(0.25, t->cost.per_tuple);
}

class CostJoinSizeTest : public CostTest
{
protected:
    void SetUp() override
    {
        CostTest::SetUp();
        outer_ = relation(0, 100, 100);
        inner_ = relation(0, 1000, 10);
        root_->simple_rel_array_size = 3;
        root_->simple_rel_array = (RelOptInfo **) palloc0(3 * sizeof(RelOptInfo *));
        root_->simple_rel_array[1] = outer_;
        root_->simple_rel_array[2] = inner_;
        joinrel_ = makeNode(RelOptInfo);
        joinrel_->relids = bms_add_member(bms_make_singleton(1), 2);
        clause_ = makeNode(RestrictInfo);
        clause_->required_relids = joinrel_->relids;
        clause_->clause = (Node *) makeBoolConst(true, false);
    }

    /* A one-column foreign key from the outer relation to the inner one, matched by clause_. */
    ForeignKeyOptInfo *fkey(Index con_relid = 1, Index ref_relid = 2)
    {
        ForeignKeyOptInfo *fk = makeNode(ForeignKeyOptInfo);
        fk->con_relid = con_relid;
        fk->ref_relid = ref_relid;
        fk->nkeys = 1;
        fk->nmatched_ri = 1;
        fk->rinfos[0] = list_make1(clause_);
        return fk;
    }

    double join_rows(JoinKind jointype)
    {
        SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
        sjinfo->jointype = jointype;
        return calc_joinrel_size_estimate(root_, joinrel_, outer_, inner_, outer_->rows,
                                          inner_->rows, sjinfo, list_make1(clause_));
    }

    RelOptInfo *outer_;
    RelOptInfo *inner_;
    RelOptInfo *joinrel_;
    RestrictInfo *clause_;
};

TEST_F(CostJoinSizeTest, ForeignKeyJoinsMatchOneReferencedRowEach)
{
    /* Without a key: every pair (the clause selects all). */
    EXPECT_EQ(1000, join_rows(JOIN_INNER));

    /* A key: each outer row meets 1 in 1000 referenced rows, so 100 × 10 / 1000. */
    root_->fkey_list = list_make1(fkey());
    struct
    {
        JoinKind jointype;
        double expected;
    } cases[] = {
        {JOIN_INNER, 1},
        {JOIN_LEFT, 100},   /* at least the outer rows */
        {JOIN_FULL, 100},
        {JOIN_SEMI, 1},     /* 100 × 10 / 1000 */
        {JOIN_ANTI, 99},    /* 100 × (1 - 0.01) */
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, join_rows(c.jointype)) << "join type " << c.jointype;

    /* Every referenced row survives: an anti join keeps nothing, clamped to one row. */
    inner_->rows = 1000;
    EXPECT_EQ(1, join_rows(JOIN_ANTI));
}

TEST_F(CostJoinSizeTest, ClausesCountForOneForeignKeyOnly)
{
    /* The second key finds its clause consumed by the first and is ignored. */
    root_->fkey_list = list_make2(fkey(), fkey());
    EXPECT_EQ(1, join_rows(JOIN_INNER));

    /* A key that needs two matched clauses but finds one proves nothing. */
    ForeignKeyOptInfo *partial = fkey();
    partial->nmatched_ri = 2;
    root_->fkey_list = list_make1(partial);
    EXPECT_EQ(1000, join_rows(JOIN_INNER));

    /* A key whose referenced side is the outer one cannot shape a semi join. */
    root_->fkey_list = list_make1(fkey(2, 1));
    EXPECT_EQ(100, join_rows(JOIN_SEMI));
}

TEST_F(CostJoinSizeTest, UnknownJoinTypeIsAnInternalError)
{
    ErrorData *error = capture_error([&] { join_rows(JOIN_RIGHT); });
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("unrecognized join type: 3", error->message);
}

} // namespace

/*
 * plancache_bench.cpp
 *    The plan cache's own cost per execution of a prepared statement, over a planner double
 *    that returns a fixed one-node plan (so planning itself costs almost nothing).
 *
 *  - GenericPlanReuse: GetCachedPlan and ReleaseCachedPlan of a saved source whose generic
 *    plan is valid: the revalidation checks, the lock pass and the reference counting.
 *  - CustomPlanPerExecution: the same under force_custom_plan with one bound parameter: a new
 *    plan context and a copy of the trees and the plan for every execution.
 */
#include <benchmark/benchmark.h>

#include <gtest/gtest.h>

#include "norvex.h"

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "access/transam.h"
#include "access/xact.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "optimizer/planner.h"
#include "storage/lock.h"
#include "storage/procarray.h"
#include "utils/catcache.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"

namespace {

PlannedStmt *
bench_planner(Query *parse, const char *query_string, int cursorOptions, ParamList *boundParams)
{
    Result *result = makeNode(Result);
    result->plan.total_cost = boundParams ? 100 : 50;
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = parse->commandType;
    stmt->canSetTag = parse->canSetTag;
    stmt->planTree = (Plan *) result;
    return stmt;
}

void
run_executions(benchmark::State &state, bool custom)
{
    /*
     * Search paths resolve against empty memory catalogs, inside the session's transaction.
     * Kept to the end of the program: the process-exit path gives back its process entry,
     * and the session's destructor, run after that, would end a transaction without one.
     */
    static CatalogSession *session = nullptr;
    if (session == nullptr) {
        session = new CatalogSession();
        EnablePortalManager();
        if (CacheMemoryContext == nullptr)
            CreateCacheMemoryContext();
    }
    MemoryContextSwitchTo(TopMemoryContext);
    planner_hook = bench_planner;
    plan_cache_mode = custom ? PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN : PLAN_CACHE_MODE_AUTO;

    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->canSetTag = true;
    CachedPlanSource *source = CreateCachedPlanForQuery(query, "SELECT", CMDTAG_SELECT);
    CompleteCachedPlan(source, list_make1(query), nullptr, nullptr, 0, nullptr, nullptr, 0,
                       false);
    SaveCachedPlan(source);
    ParamList *params = custom ? makeParamList(1) : nullptr;

    for (auto _ : state) {
        CachedPlan *plan = GetCachedPlan(source, params, nullptr, nullptr);
        ReleaseCachedPlan(plan, nullptr);
    }
    state.SetItemsProcessed(state.iterations());

    DropCachedPlan(source);
    planner_hook = nullptr;
    MemoryContextSwitchTo(TopMemoryContext);
}

void
GenericPlanReuse(benchmark::State &state)
{
    run_executions(state, false);
}
BENCHMARK(GenericPlanReuse);

void
CustomPlanPerExecution(benchmark::State &state)
{
    run_executions(state, true);
}
BENCHMARK(CustomPlanPerExecution);

} // namespace

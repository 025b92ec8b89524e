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

#include <memory>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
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
    auto shmem = std::make_unique<TestSharedMemory>();
    shmem->take_process_entry();
    InitProcessPhase2();
    InitLockManagerAccess();
    static bool portals_ready = false;
    if (!portals_ready) {
        EnablePortalManager();
        portals_ready = true;
    }
    if (CacheMemoryContext == nullptr)
        CreateCacheMemoryContext();
    TransamVariables->nextFullXid = FullTransactionIdFromU64(FirstNormalTransactionId);
    TransamVariables->latestCompletedFullXid =
        FullTransactionIdFromU64(FirstNormalTransactionId - 1);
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

    StartTransactionCommand();
    MemoryContextSwitchTo(TopMemoryContext);
    for (auto _ : state) {
        CachedPlan *plan = GetCachedPlan(source, params, nullptr, nullptr);
        ReleaseCachedPlan(plan, nullptr);
    }
    CommitTransactionCommand();
    state.SetItemsProcessed(state.iterations());

    DropCachedPlan(source);
    planner_hook = nullptr;
    MemoryContextSwitchTo(TopMemoryContext);
    shmem.reset();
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

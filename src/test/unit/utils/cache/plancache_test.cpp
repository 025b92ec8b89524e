/*
 * plancache_test.cpp
 *    The plan cache over a test double of the planner: planner_hook builds plans whose cost
 *    the test chooses (one for generic plans, one for custom plans), and the post-rewrite hook
 *    of a source counts re-analyses and may change the rewritten trees or fail.
 *
 * Sources are made from analysed queries (parse analysis of optimizable statements does not
 * exist yet), so their re-analysis is a rewrite of a copy of the stored query.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include "catalog/namespace.h"
#include "nodes/makefuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "optimizer/planner.h"
#include "parser/parser.h"
#include "utils/catcache.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "error_capture.h"

namespace {

/* The planner double: costs chosen by the test, calls counted by kind. */
struct PlanCacheDouble
{
    double generic_cost = 50;
    double custom_cost = 100;
    int generic_plans = 0;
    int custom_plans = 0;
    bool fail = false;
};
PlanCacheDouble plancache_double;

PlannedStmt *
plancache_test_planner(Query *parse, const char *query_string, int cursorOptions,
                       ParamList *boundParams)
{
    if (plancache_double.fail)
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("planner double failed"));
    bool custom = boundParams != nullptr;
    (custom ? plancache_double.custom_plans : plancache_double.generic_plans)++;

    Result *result = makeNode(Result);
    result->plan.total_cost = custom ? plancache_double.custom_cost : plancache_double.generic_cost;
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = parse->commandType;
    stmt->canSetTag = parse->canSetTag;
    stmt->planTree = (Plan *) result;
    stmt->rtable = parse->rtable;
    stmt->relationOids = NIL;
    return stmt;
}

/* The post-rewrite double: counts calls; may turn the query into one without result rows,
 * or fail. */
struct RewriteDouble
{
    int calls = 0;
    bool drop_result = false;
    bool fail = false;
};

void
plancache_test_post_rewrite(List *querytree_list, void *arg)
{
    RewriteDouble *rewrite = (RewriteDouble *) arg;
    rewrite->calls++;
    if (rewrite->fail)
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("rewrite double failed"));
    if (rewrite->drop_result)
        ((Query *) linitial(querytree_list))->commandType = CMD_UPDATE;
}

class PlanCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static bool callbacks_registered = false;
        if (CacheMemoryContext == nullptr)
            CreateCacheMemoryContext();
        if (!callbacks_registered) {
            InitPlanCache();
            callbacks_registered = true;
        }
        saved_mode_ = plan_cache_mode;
        plan_cache_mode = PLAN_CACHE_MODE_AUTO;
        plancache_double = PlanCacheDouble();
        planner_hook = plancache_test_planner;
        StartTransactionCommand();
        MemoryContextSwitchTo(TopMemoryContext);
        /* Search paths resolve against empty role and schema catalogs. */
        catalogs_ = std::make_unique<CatalogFixture>();
    }

    void TearDown() override
    {
        for (CachedPlanSource *source : sources_) {
            if (source->magic == CACHEDPLANSOURCE_MAGIC)
                DropCachedPlan(source);
        }
        catalogs_.reset();
        AbortOutOfAnyTransaction();
        MemoryContextSwitchTo(TopMemoryContext);
        planner_hook = nullptr;
        plan_cache_mode = saved_mode_;
    }

    /* A saved source of a zero-column SELECT (no catalog lookups for its row type). */
    CachedPlanSource *select_source(RewriteDouble *rewrite = nullptr, bool fixed_result = false,
                                    bool save = true)
    {
        Query *query = makeNode(Query);
        query->commandType = CMD_SELECT;
        query->canSetTag = true;
        CachedPlanSource *source = CreateCachedPlanForQuery(query, "SELECT", CMDTAG_SELECT);
        CompleteCachedPlan(source, list_make1(copyObject(query)), nullptr, nullptr, 0, nullptr,
                           nullptr, 0, fixed_result);
        if (rewrite)
            SetPostRewriteHook(source, plancache_test_post_rewrite, rewrite);
        if (save)
            SaveCachedPlan(source);
        sources_.push_back(source);
        return source;
    }

    /* One execution: a plan (custom when params are given and chosen) released at once. */
    void execute(CachedPlanSource *source, bool with_params = true)
    {
        CachedPlan *plan = GetCachedPlan(source, with_params ? params_ : nullptr, nullptr, nullptr);
        ReleaseCachedPlan(plan, nullptr);
    }

    ParamList *params_ = makeParamList(1);
    std::vector<CachedPlanSource *> sources_;
    TransactionSession session_;
    int saved_mode_ = 0;
    std::unique_ptr<CatalogFixture> catalogs_;
};

} // namespace

/* Five custom plans, then a generic plan used only while cheaper than their average. */
TEST_F(PlanCacheTest, FiveCustomPlansThenTheCostComparison)
{
    struct Case
    {
        const char *shows;
        double generic_cost;
        int custom_after_ten;
        int generic_after_ten;
        int64 generic_uses;
    } cases[] = {
        /* Average custom cost: 100 plus the planning charge 1000 * 0.0025 * (0 + 1) = 102.5. */
        {"a cheaper generic plan is built once and used from the sixth execution", 50, 5, 1, 5},
        {"a dearer one stays linked but unused, and is not rebuilt", 200, 10, 1, 0},
        {"the planning charge counts: 102 is below the custom average", 102, 5, 1, 5},
        {"equal to the average is not cheaper", 102.5, 10, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        plancache_double = PlanCacheDouble();
        plancache_double.generic_cost = c.generic_cost;
        CachedPlanSource *source = select_source();
        for (int i = 0; i < 5; i++)
            execute(source);
        EXPECT_EQ(plancache_double.custom_plans, 5);
        EXPECT_EQ(plancache_double.generic_plans, 0);
        for (int i = 0; i < 5; i++)
            execute(source);
        EXPECT_EQ(plancache_double.custom_plans, c.custom_after_ten);
        EXPECT_EQ(plancache_double.generic_plans, c.generic_after_ten);
        EXPECT_EQ(source->generic_plan_count, c.generic_uses);
        EXPECT_EQ(source->generic_plan_cost, c.generic_cost);
        EXPECT_NE(source->generic_plan, nullptr);
    }
}

TEST_F(PlanCacheTest, PlanCacheModeAndStatementsWithoutParameters)
{
    struct Case
    {
        const char *shows;
        int mode;
        bool with_params;
        int custom_plans;
        int generic_plans;
    } cases[] = {
        {"force_custom_plan never builds a generic plan", PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN, true,
         8, 0},
        {"force_generic_plan uses it from the first execution",
         PLAN_CACHE_MODE_FORCE_GENERIC_PLAN, true, 0, 1},
        {"without parameters the generic plan is used whatever the mode",
         PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN, false, 0, 1},
        {"without parameters in auto mode too", PLAN_CACHE_MODE_AUTO, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        plancache_double = PlanCacheDouble();
        plan_cache_mode = c.mode;
        CachedPlanSource *source = select_source();
        for (int i = 0; i < 8; i++)
            execute(source, c.with_params);
        EXPECT_EQ(plancache_double.custom_plans, c.custom_plans);
        EXPECT_EQ(plancache_double.generic_plans, c.generic_plans);
        EXPECT_EQ(source->generic_plan != nullptr, c.generic_plans > 0);
    }
}

TEST_F(PlanCacheTest, ChangedSearchPathForcesReanalysis)
{
    std::string saved_path = namespace_search_path;
    /* The new path must name a schema that exists, or it resolves to the same schemas. */
    NameLookupRows names(*catalogs_, {{2200, "public"}, {16500, "elsewhere"}});
    RewriteDouble rewrite;
    CachedPlanSource *source = select_source(&rewrite);
    execute(source, false);
    execute(source, false);
    EXPECT_EQ(rewrite.calls, 0);
    EXPECT_EQ(plancache_double.generic_plans, 1);

    SetConfigOption("search_path", "elsewhere", QZC_USERSET, QZC_S_SESSION);
    execute(source, false);
    EXPECT_EQ(rewrite.calls, 1);
    /* The stale generic plan went with the old trees. */
    EXPECT_EQ(plancache_double.generic_plans, 2);

    execute(source, false);
    EXPECT_EQ(rewrite.calls, 1);
    SetConfigOption("search_path", saved_path.c_str(), QZC_USERSET, QZC_S_SESSION);
}

TEST_F(PlanCacheTest, InvalidationMarksOnlyWhatDependsOnTheChange)
{
    RewriteDouble independent;
    RewriteDouble dependent;
    CachedPlanSource *plain = select_source(&independent);
    CachedPlanSource *on_table = select_source(&dependent);
    /* The second source depends on relation 70000. */
    on_table->dependent_relations = list_make1_oid(70000);
    execute(plain, false);
    execute(on_table, false);

    InvalidationMessage message = {};
    message.relcache.id = SHAREDINVALRELCACHE_ID;
    message.relcache.database_id = 0;
    message.relcache.relation_id = 70000;
    LocalExecuteInvalidationMessage(&message);
    EXPECT_TRUE(plain->valid);
    EXPECT_FALSE(on_table->valid);
    EXPECT_FALSE(on_table->generic_plan->valid);

    execute(plain, false);
    execute(on_table, false);
    EXPECT_EQ(independent.calls, 0);
    EXPECT_EQ(dependent.calls, 1);

    /* A reset marks every source that can go stale. */
    ResetPlanCache();
    EXPECT_FALSE(plain->valid);
    execute(plain, false);
    EXPECT_EQ(independent.calls, 1);
}

TEST_F(PlanCacheTest, TransactionControlIsNeverInvalidated)
{
    List *raw = raw_parser("COMMIT", PARSE_MODE_DEFAULT);
    RawStmt *stmt = (RawStmt *) linitial(raw);
    CachedPlanSource *source = CreateCachedPlan(stmt, "COMMIT", CMDTAG_COMMIT);
    Query *query = makeNode(Query);
    query->commandType = CMD_UTILITY;
    query->canSetTag = true;
    query->utilityStmt = stmt->stmt;
    CompleteCachedPlan(source, list_make1(query), nullptr, nullptr, 0, nullptr, nullptr, 0, true);
    RewriteDouble rewrite;
    SetPostRewriteHook(source, plancache_test_post_rewrite, &rewrite);
    SaveCachedPlan(source);
    sources_.push_back(source);

    ResetPlanCache();
    CallSyscacheCallbacks(CACHE_NAMESPACE_BY_OID, 0);
    EXPECT_TRUE(source->valid);
    CachedPlan *plan = GetCachedPlan(source, params_, nullptr, nullptr);
    EXPECT_EQ(rewrite.calls, 0);
    ASSERT_EQ(list_length(plan->statements), 1);
    EXPECT_EQ(((PlannedStmt *) linitial(plan->statements))->commandType, CMD_UTILITY);
    /* Not planned, and the generic plan is used even with parameters. */
    EXPECT_EQ(plancache_double.generic_plans + plancache_double.custom_plans, 0);
    EXPECT_EQ(plan, source->generic_plan);
    ReleaseCachedPlan(plan, nullptr);
}

TEST_F(PlanCacheTest, ResultTypeChangeOfAFixedSourceFailsAndIsRetried)
{
    RewriteDouble rewrite;
    CachedPlanSource *fixed = select_source(&rewrite, true);
    execute(fixed, false);

    rewrite.drop_result = true;
    ResetPlanCache();
    ErrorData *edata = capture_error([&] { execute(fixed, false); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "cached plan must not change result type");
    EXPECT_EQ(edata->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_FALSE(fixed->valid);
    EXPECT_EQ(fixed->query_trees, NIL);
    EXPECT_EQ(fixed->generic_plan, nullptr);

    /* The next use analyses again; with the old row type all is well. */
    rewrite.drop_result = false;
    execute(fixed, false);
    EXPECT_TRUE(fixed->valid);
    EXPECT_NE(fixed->result_desc, nullptr);

    /* A source whose result may change takes the new row type. */
    RewriteDouble loose_rewrite;
    CachedPlanSource *loose = select_source(&loose_rewrite, false);
    loose_rewrite.drop_result = true;
    ResetPlanCache();
    execute(loose, false);
    EXPECT_EQ(loose->result_desc, nullptr);
}

TEST_F(PlanCacheTest, ErrorsInTheStagesLeaveTheSourceUsable)
{
    RewriteDouble rewrite;
    CachedPlanSource *source = select_source(&rewrite);
    execute(source, false);

    rewrite.fail = true;
    ResetPlanCache();
    ErrorData *edata = capture_error([&] { execute(source, false); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "rewrite double failed");
    EXPECT_FALSE(source->valid);
    rewrite.fail = false;

    plancache_double.fail = true;
    edata = capture_error([&] { execute(source, false); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "planner double failed");
    EXPECT_EQ(source->generic_plan, nullptr);
    plancache_double.fail = false;

    execute(source, false);
    EXPECT_TRUE(source->valid);
    EXPECT_NE(source->generic_plan, nullptr);
}

TEST_F(PlanCacheTest, ReferencesInResourceOwners)
{
    CachedPlanSource *unsaved = select_source(nullptr, false, false);
    ErrorData *edata =
        capture_error([&] { GetCachedPlan(unsaved, nullptr, CurrentResourceOwner, nullptr); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "cannot apply ResourceOwner to non-saved cached plan");

    CachedPlanSource *source = select_source();
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "plancache test");
    CachedPlan *first = GetCachedPlan(source, nullptr, owner, nullptr);
    CachedPlan *second = GetCachedPlan(source, nullptr, owner, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->reference_count, 3); /* the source's link and two of the owner */
    ReleaseAllPlanCacheRefsInOwner(owner);
    EXPECT_EQ(first->reference_count, 1);
    ResourceOwnerDelete(owner);

    /* A custom plan of a saved source lives in the cache, and dies with its last reference. */
    plan_cache_mode = PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN;
    CachedPlan *custom = GetCachedPlan(source, params_, nullptr, nullptr);
    EXPECT_TRUE(custom->saved);
    EXPECT_EQ(MemoryContextGetParent(custom->plan_context), CacheMemoryContext);
    ReleaseCachedPlan(custom, nullptr);
}

TEST_F(PlanCacheTest, SimpleValidityCheck)
{
    CachedPlanSource *source = select_source();
    CachedPlan *plan = GetCachedPlan(source, nullptr, nullptr, nullptr);
    EXPECT_TRUE(CachedPlanAllowsSimpleValidityCheck(source, plan, nullptr));
    EXPECT_TRUE(CachedPlanIsSimplyValid(source, plan, nullptr));
    ReleaseCachedPlan(plan, nullptr);

    /* A pointer that is no longer the generic plan is refused without being read. */
    CachedPlan *stale = (CachedPlan *) 0x10;
    EXPECT_FALSE(CachedPlanIsSimplyValid(source, stale, nullptr));

    source->generic_plan->valid = false;
    EXPECT_FALSE(CachedPlanIsSimplyValid(source, plan, nullptr));
    ReleaseCachedPlan(plan, nullptr);
}

TEST_F(PlanCacheTest, OneShotAndSavedSourcesRefuseWhatTheyCannotDo)
{
    List *raw = raw_parser("COMMIT", PARSE_MODE_DEFAULT);
    CachedPlanSource *one_shot =
        CreateOneShotCachedPlan((RawStmt *) linitial(raw), "COMMIT", CMDTAG_COMMIT);
    CompleteCachedPlan(one_shot, NIL, nullptr, nullptr, 0, nullptr, nullptr, 0, false);
    struct Case
    {
        const char *message;
        std::function<void()> call;
    } cases[] = {
        {"cannot save one-shot cached plan", [&] { SaveCachedPlan(one_shot); }},
        {"cannot copy a one-shot cached plan", [&] { CopyCachedPlan(one_shot); }},
        {"cannot move a one-shot cached plan to another context",
         [&] { CachedPlanSetParentContext(one_shot, TopMemoryContext); }},
        {"cannot move a saved cached plan to another context",
         [&] { CachedPlanSetParentContext(select_source(), TopMemoryContext); }},
    };
    for (const Case &c : cases) {
        ErrorData *edata = capture_error(c.call);
        ASSERT_NE(edata, nullptr);
        EXPECT_STREQ(edata->message, c.message);
    }
    DropCachedPlan(one_shot);
}

TEST_F(PlanCacheTest, CopyKeepsStatisticsButNotThePlan)
{
    CachedPlanSource *source = select_source();
    for (int i = 0; i < 6; i++)
        execute(source);
    CachedPlanSource *copy = CopyCachedPlan(source);
    sources_.push_back(copy);
    EXPECT_EQ(copy->custom_plan_count, 5);
    EXPECT_EQ(copy->generic_plan_count, 1);
    EXPECT_EQ(copy->generic_plan_cost, 50);
    EXPECT_EQ(copy->generic_plan, nullptr);
    EXPECT_FALSE(copy->saved);
    EXPECT_TRUE(copy->completed);

    /* The copy makes its own generic plan on its next use. */
    execute(copy);
    EXPECT_NE(copy->generic_plan, nullptr);
    EXPECT_NE(copy->generic_plan, source->generic_plan);
}

TEST_F(PlanCacheTest, CachedExpressionsLiveInTheCacheUntilFreed)
{
    Const *constant = makeBoolConst(true, false);
    CachedExpression *first = GetCachedExpression((Node *) constant);
    CachedExpression *second = GetCachedExpression((Node *) constant);
    EXPECT_TRUE(first->valid);
    EXPECT_EQ(MemoryContextGetParent(first->context), CacheMemoryContext);
    EXPECT_NE(first->expression, (Node *) constant);

    ResetPlanCache();
    EXPECT_FALSE(first->valid);
    EXPECT_FALSE(second->valid);

    /* A freed expression is off the list: a later reset does not touch its memory. */
    FreeCachedExpression(first);
    CachedExpression *third = GetCachedExpression((Node *) constant);
    ResetPlanCache();
    EXPECT_FALSE(third->valid);
    FreeCachedExpression(second);
    FreeCachedExpression(third);
}

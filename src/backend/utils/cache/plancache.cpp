/*
 * plancache.cpp
 *    The plan cache.
 *
 * PLACEHOLDER until the plan cache exists: a source keeps the trees of its first analysis
 * and one plan built from them at first use, shared by every later use; nothing is ever
 * invalidated, and no cached expression exists. Sources live in their own context, plans in
 * theirs, with reference counts as the real cache keeps them.
 */
#include "norvex.h"

#include "executor/executor.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/plancache.h"

void
InitPlanCache(void)
{
}

void
ResetPlanCache(void)
{
}

void
ReleaseAllPlanCacheRefsInOwner(ResourceOwner owner)
{
}

CachedPlanSource *
CreateCachedPlan(RawStmt *raw_statement, const char *query_text, CommandTag command_tag)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlanSource",
                                                  MEMCTX_SIZES_SMALL);
    MemoryContext old = MemoryContextSwitchTo(context);
    CachedPlanSource *source = (CachedPlanSource *) palloc0(sizeof(CachedPlanSource));
    source->magic = CACHEDPLANSOURCE_MAGIC;
    source->raw_statement = raw_statement != nullptr ? copyObject(raw_statement) : nullptr;
    source->query_text = pstrdup(query_text);
    source->command_tag = command_tag;
    source->source_context = context;
    source->generic_plan_cost = -1;
    MemoryContextSwitchTo(old);
    return source;
}

static TupleDesc
result_desc_of(List *query_trees)
{
    if (list_length(query_trees) != 1)
        return nullptr;
    Query *query = (Query *) linitial(query_trees);
    switch (ChoosePortalStrategy(query_trees)) {
        case PORTAL_ONE_SELECT:
        case PORTAL_ONE_MOD_WITH:
            return query->targetList != NIL ? ExecCleanTypeFromTL(query->targetList) : nullptr;
        case PORTAL_ONE_RETURNING:
            return ExecCleanTypeFromTL(query->returningList);
        default:
            return nullptr;
    }
}

void
CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list,
                   MemoryContext querytree_context, Oid *param_types, int num_params,
                   ParserSetupHook parserSetup, void *parserSetupArg, int cursor_options,
                   bool fixed_result)
{
    MemoryContext old = MemoryContextSwitchTo(plansource->source_context);
    if (querytree_context != nullptr) {
        MemoryContextSetParent(querytree_context, plansource->source_context);
        plansource->query_trees = querytree_list;
    } else {
        querytree_context = AllocSetContextCreate(plansource->source_context,
                                                  "CachedPlanQuery", MEMCTX_SIZES_SMALL);
        MemoryContextSwitchTo(querytree_context);
        plansource->query_trees = copyObject(querytree_list);
        MemoryContextSwitchTo(plansource->source_context);
    }
    plansource->query_tree_context = querytree_context;
    if (num_params > 0) {
        plansource->parameter_types = (Oid *) palloc(num_params * sizeof(Oid));
        memcpy(plansource->parameter_types, param_types, num_params * sizeof(Oid));
    }
    plansource->parameter_count = num_params;
    plansource->parser_setup_hook = parserSetup;
    plansource->parser_setup_arg = parserSetupArg;
    plansource->cursor_flags = cursor_options;
    plansource->result_fixed = fixed_result;
    plansource->result_desc = result_desc_of(plansource->query_trees);
    MemoryContextSwitchTo(old);
    plansource->completed = true;
    plansource->valid = true;
}

void
SaveCachedPlan(CachedPlanSource *plansource)
{
    MemoryContextSetParent(plansource->source_context, CacheMemoryContext != nullptr
                                                           ? CacheMemoryContext
                                                           : TopMemoryContext);
    plansource->saved = true;
}

static void
free_plan_reference(CachedPlan *plan)
{
    Assert(plan->reference_count > 0);
    if (--plan->reference_count == 0) {
        plan->magic = 0;
        MemoryContextDelete(plan->plan_context);
    }
}

void
DropCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    if (plansource->generic_plan != nullptr) {
        CachedPlan *plan = plansource->generic_plan;
        plansource->generic_plan = nullptr;
        free_plan_reference(plan);
    }
    plansource->magic = 0;
    MemoryContextDelete(plansource->source_context);
}

void
CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext)
{
    MemoryContextSetParent(plansource->source_context, newcontext);
}

CachedPlanSource *
CopyCachedPlan(CachedPlanSource *plansource)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("copying a cached plan source is not available yet"));
    return nullptr;
}

bool
CachedPlanIsValid(CachedPlanSource *plansource)
{
    return plansource->valid;
}

List *
CachedPlanGetTargetList(CachedPlanSource *plansource, QueryEnv *queryEnv)
{
    if (plansource->result_desc == nullptr || plansource->query_trees == NIL)
        return NIL;
    Query *query = (Query *) linitial(plansource->query_trees);
    return FetchStatementTargetList((Node *) query);
}

CachedPlan *
GetCachedPlan(CachedPlanSource *plansource, ParamList *boundParams, ResourceOwner owner,
              QueryEnv *queryEnv)
{
    if (plansource->generic_plan == nullptr) {
        MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "CachedPlan",
                                                      MEMCTX_SIZES_SMALL);
        MemoryContext old = MemoryContextSwitchTo(context);
        List *statements = qz_plan_queries(copyObject(plansource->query_trees),
                                           plansource->query_text, plansource->cursor_flags,
                                           nullptr);
        CachedPlan *plan = (CachedPlan *) palloc0(sizeof(CachedPlan));
        plan->magic = CACHEDPLAN_MAGIC;
        plan->statements = statements;
        plan->valid = true;
        plan->generation = ++plansource->generation;
        plan->reference_count = 1; /* the source's link */
        plan->plan_context = context;
        MemoryContextSwitchTo(old);
        /* A portal may hold the plan after its source is gone: it lives by its count. */
        MemoryContextSetParent(context, CacheMemoryContext != nullptr ? CacheMemoryContext
                                                                      : TopMemoryContext);
        plan->saved = plansource->saved;
        plansource->generic_plan = plan;
    }
    plansource->generic_plan->reference_count++;
    plansource->generic_plan_count++;
    return plansource->generic_plan;
}

void
ReleaseCachedPlan(CachedPlan *plan, ResourceOwner owner)
{
    Assert(plan->magic == CACHEDPLAN_MAGIC);
    free_plan_reference(plan);
}

bool
CachedPlanAllowsSimpleValidityCheck(CachedPlanSource *plansource, CachedPlan *plan,
                                    ResourceOwner owner)
{
    return false;
}

bool
CachedPlanIsSimplyValid(CachedPlanSource *plansource, CachedPlan *plan, ResourceOwner owner)
{
    return false;
}

CachedExpression *
GetCachedExpression(Node *expr)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("cached expressions are not available yet"));
    return nullptr;
}

void
FreeCachedExpression(CachedExpression *cexpr)
{
}

/*
 * plancache.cpp
 *    The plan cache: prepared statements kept usable across transactions.
 *
 * A source's analysed-and-rewritten trees (query_trees) are current while `valid` is set;
 * invalidation callbacks only clear valid flags and never free anything, so a caller holding
 * a plan keeps a usable (if stale) plan until it releases its reference. The next
 * GetCachedPlan re-analyses, re-plans and drops what is stale. Correctness against other
 * processes' schema changes rests on lock-then-recheck: taking the planner or executor
 * locks accepts pending invalidation messages, which may clear the flags again.
 *
 * Invariants:
 * - A source's generic plan, when linked, holds one reference of its own; it is freed when
 *   the last reference goes.
 * - A saved source lives under CacheMemoryContext and is on saved_sources; so do its generic
 *   plan and the custom plans handed out for it.
 * - query_tree_context is unlinked from the source before it is deleted, so that an ERROR in
 *   re-analysis leaves a source that is simply not valid and tries again next time.
 *
 * Analysis, rewriting and planning are reached through the statement stages of the query
 * messages (qz_analyze_and_rewrite_*, qz_rewrite_query, qz_plan_queries).
 */
#include "norvex.h"

#include "access/transam.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "rewrite/rewriteHandler.h"
#include "storage/lmgr.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc_vars.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

/* Every saved source, and every cached expression. */
static dring_head saved_sources;
static dring_head cached_expressions;

static void release_plan_reference(Datum value);

static const ResourceKindDesc planref_resource_kind = {
    "plancache reference", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_PLANCACHE_REFS,
    release_plan_reference, nullptr};

static void
release_plan_reference(Datum value)
{
    ReleaseCachedPlan((CachedPlan *) DatumGetPointer(value), nullptr);
}

static void
remember_plan_reference(ResourceOwner owner, CachedPlan *plan)
{
    ResourceOwnerRemember(owner, PointerGetDatum(plan), &planref_resource_kind);
}

/* ----------------------------------------------------------------
 * The two questions that decide much of a source's behaviour
 * ----------------------------------------------------------------
 */

/* Whether the source's trees can go stale; statements such as COMMIT never do. */
static bool
needs_revalidation(CachedPlanSource *plansource)
{
    if (plansource->raw_statement != nullptr)
        return stmt_requires_parse_analysis(plansource->raw_statement);
    if (plansource->analyzed_query != nullptr)
        return query_requires_rewrite_plan(plansource->analyzed_query);
    return false;
}

static bool
needs_snapshot_to_plan(CachedPlanSource *plansource)
{
    if (plansource->raw_statement != nullptr)
        return analyze_requires_snapshot(plansource->raw_statement);
    if (plansource->analyzed_query != nullptr)
        return query_requires_rewrite_plan(plansource->analyzed_query);
    return false;
}

/* ----------------------------------------------------------------
 * Creating and completing sources
 * ----------------------------------------------------------------
 */

static CachedPlanSource *
new_source(MemoryContext source_context, CommandTag command_tag)
{
    CachedPlanSource *plansource =
        (CachedPlanSource *) MemoryContextAllocZero(source_context, sizeof(CachedPlanSource));

    plansource->magic = CACHEDPLANSOURCE_MAGIC;
    plansource->command_tag = command_tag;
    plansource->source_context = source_context;
    plansource->generic_plan_cost = -1;
    return plansource;
}

static MemoryContext
new_source_context(void)
{
    return AllocSetContextCreate(CurrentMemoryContext, "CachedPlanSource",
                                 MEMCTX_SIZES_START_SMALL);
}

CachedPlanSource *
CreateCachedPlan(RawStmt *raw_statement, const char *query_text, CommandTag command_tag)
{
    MemoryContext source_context = new_source_context();
    MemoryContext old_context = MemoryContextSwitchTo(source_context);
    CachedPlanSource *plansource = new_source(source_context, command_tag);

    plansource->raw_statement = copyObject(raw_statement);
    plansource->query_text = pstrdup(query_text);
    MemoryContextSetIdentifier(source_context, plansource->query_text);
    MemoryContextSwitchTo(old_context);
    return plansource;
}

CachedPlanSource *
CreateCachedPlanForQuery(Query *analyzed_query, const char *query_text, CommandTag command_tag)
{
    MemoryContext source_context = new_source_context();
    MemoryContext old_context = MemoryContextSwitchTo(source_context);
    CachedPlanSource *plansource = new_source(source_context, command_tag);

    plansource->analyzed_query = copyObject(analyzed_query);
    plansource->query_text = pstrdup(query_text);
    MemoryContextSetIdentifier(source_context, plansource->query_text);
    MemoryContextSwitchTo(old_context);
    return plansource;
}

CachedPlanSource *
CreateOneShotCachedPlan(RawStmt *raw_statement, const char *query_text, CommandTag command_tag)
{
    CachedPlanSource *plansource = new_source(CurrentMemoryContext, command_tag);

    plansource->raw_statement = raw_statement;
    plansource->query_text = query_text;
    plansource->one_shot = true;
    return plansource;
}

/* The row type of a query list, by the strategy a portal would run it with; null if none. */
static TupleDesc
result_descriptor(List *query_trees)
{
    if (query_trees == NIL)
        return nullptr;

    switch (ChoosePortalStrategy(query_trees)) {
        case PORTAL_ONE_SELECT:
        case PORTAL_ONE_MOD_WITH:
            return ExecCleanTypeFromTL(((Query *) linitial(query_trees))->targetList);
        case PORTAL_ONE_RETURNING: {
            ListCell *cell;
            foreach(cell, query_trees) {
                Query *query = (Query *) lfirst(cell);
                if (query->canSetTag)
                    return ExecCleanTypeFromTL(query->returningList);
            }
            return nullptr;
        }
        case PORTAL_UTIL_SELECT:
            return UtilityTupleDescriptor(((Query *) linitial(query_trees))->utilityStmt);
        case PORTAL_MULTI_QUERY:
            break;
    }
    return nullptr;
}

/* Records the dependencies, role, row_security and search path of the source's trees; the
 * current context must be query_tree_context. */
static void
record_dependencies(CachedPlanSource *plansource, List *query_trees)
{
    extract_query_dependencies((Node *) query_trees, &plansource->dependent_relations,
                               &plansource->dependent_objects,
                               &plansource->depends_on_row_security);
    plansource->rewrite_role = GetUserId();
    plansource->rewrite_row_security = row_security;
    plansource->search_path = GetSearchPathMatcher(CurrentMemoryContext);
}

void
CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list,
                   MemoryContext querytree_context, Oid *param_types, int num_params,
                   ParserSetupHook parserSetup, void *parserSetupArg, int cursor_options,
                   bool fixed_result)
{
    MemoryContext source_context = plansource->source_context;
    MemoryContext old_context = CurrentMemoryContext;

    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    Assert(!plansource->completed);

    if (plansource->one_shot) {
        querytree_context = CurrentMemoryContext;
    } else if (querytree_context != nullptr) {
        MemoryContextSetParent(querytree_context, source_context);
        MemoryContextSwitchTo(querytree_context);
    } else {
        querytree_context = AllocSetContextCreate(source_context, "CachedPlanQuery",
                                                  MEMCTX_SIZES_START_SMALL);
        MemoryContextSwitchTo(querytree_context);
        querytree_list = copyObject(querytree_list);
    }

    plansource->query_tree_context = querytree_context;
    plansource->query_trees = querytree_list;

    if (!plansource->one_shot && needs_revalidation(plansource))
        record_dependencies(plansource, querytree_list);

    MemoryContextSwitchTo(source_context);
    if (num_params > 0) {
        plansource->parameter_types = (Oid *) palloc(num_params * sizeof(Oid));
        memcpy(plansource->parameter_types, param_types, num_params * sizeof(Oid));
    } else {
        plansource->parameter_types = nullptr;
    }
    plansource->parameter_count = num_params;
    plansource->parser_setup_hook = parserSetup;
    plansource->parser_setup_arg = parserSetupArg;
    plansource->cursor_flags = cursor_options;
    plansource->result_fixed = fixed_result;
    plansource->result_desc = result_descriptor(querytree_list);
    MemoryContextSwitchTo(old_context);

    plansource->completed = true;
    plansource->valid = true;
}

void
SetPostRewriteHook(CachedPlanSource *plansource, PostRewriteHook postRewrite,
                   void *postRewriteArg)
{
    plansource->post_rewrite_hook = postRewrite;
    plansource->post_rewrite_arg = postRewriteArg;
}

/* ----------------------------------------------------------------
 * Saving, dropping, moving and copying sources
 * ----------------------------------------------------------------
 */

/* Unlinks the generic plan and gives back the source's reference to it. */
static void
drop_generic_plan(CachedPlanSource *plansource)
{
    CachedPlan *plan = plansource->generic_plan;

    if (plan == nullptr)
        return;
    plansource->generic_plan = nullptr;
    ReleaseCachedPlan(plan, nullptr);
}

void
SaveCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    Assert(plansource->completed && !plansource->saved);

    if (plansource->one_shot)
        elog(ERROR, "cannot save one-shot cached plan");

    /* A generic plan made before saving lives in the caller's memory: plan again later. */
    drop_generic_plan(plansource);
    MemoryContextSetParent(plansource->source_context, CacheMemoryContext);
    dring_insert_last(&saved_sources, &plansource->saved_link);
    plansource->saved = true;
}

void
DropCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);

    if (plansource->saved) {
        dring_unlink(&plansource->saved_link);
        plansource->saved = false;
    }
    drop_generic_plan(plansource);
    plansource->magic = 0;
    if (!plansource->one_shot)
        MemoryContextDelete(plansource->source_context);
}

void
CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);

    /* Parse re-parents a source before completing it, so completion is not required. */
    if (plansource->saved)
        elog(ERROR, "cannot move a saved cached plan to another context");
    if (plansource->one_shot)
        elog(ERROR, "cannot move a one-shot cached plan to another context");

    MemoryContextSetParent(plansource->source_context, newcontext);
    /* The generic plan is a sibling of the source and moves with it. */
    if (plansource->generic_plan != nullptr)
        MemoryContextSetParent(plansource->generic_plan->plan_context, newcontext);
}

CachedPlanSource *
CopyCachedPlan(CachedPlanSource *plansource)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    Assert(plansource->completed);

    if (plansource->one_shot)
        elog(ERROR, "cannot copy a one-shot cached plan");

    MemoryContext source_context = new_source_context();
    MemoryContext old_context = MemoryContextSwitchTo(source_context);
    CachedPlanSource *copy = new_source(source_context, plansource->command_tag);

    copy->raw_statement = copyObject(plansource->raw_statement);
    copy->analyzed_query = copyObject(plansource->analyzed_query);
    copy->query_text = pstrdup(plansource->query_text);
    MemoryContextSetIdentifier(source_context, copy->query_text);
    if (plansource->parameter_count > 0) {
        copy->parameter_types = (Oid *) palloc(plansource->parameter_count * sizeof(Oid));
        memcpy(copy->parameter_types, plansource->parameter_types,
               plansource->parameter_count * sizeof(Oid));
    }
    copy->parameter_count = plansource->parameter_count;
    copy->parser_setup_hook = plansource->parser_setup_hook;
    copy->parser_setup_arg = plansource->parser_setup_arg;
    copy->post_rewrite_hook = plansource->post_rewrite_hook;
    copy->post_rewrite_arg = plansource->post_rewrite_arg;
    copy->cursor_flags = plansource->cursor_flags;
    copy->result_fixed = plansource->result_fixed;
    if (plansource->result_desc != nullptr)
        copy->result_desc = CreateTupleDescCopy(plansource->result_desc);

    MemoryContext query_context =
        AllocSetContextCreate(source_context, "CachedPlanQuery", MEMCTX_SIZES_START_SMALL);
    MemoryContextSwitchTo(query_context);
    copy->query_trees = copyObject(plansource->query_trees);
    copy->dependent_relations = list_copy(plansource->dependent_relations);
    copy->dependent_objects = copyObject(plansource->dependent_objects);
    if (plansource->search_path != nullptr)
        copy->search_path = CopySearchPathMatcher(plansource->search_path);
    copy->query_tree_context = query_context;

    copy->rewrite_role = plansource->rewrite_role;
    copy->rewrite_row_security = plansource->rewrite_row_security;
    copy->depends_on_row_security = plansource->depends_on_row_security;
    copy->completed = true;
    copy->valid = plansource->valid;
    copy->generation = plansource->generation;
    copy->generic_plan_cost = plansource->generic_plan_cost;
    copy->custom_cost_total = plansource->custom_cost_total;
    copy->custom_plan_count = plansource->custom_plan_count;
    copy->generic_plan_count = plansource->generic_plan_count;

    MemoryContextSwitchTo(old_context);
    return copy;
}

bool
CachedPlanIsValid(CachedPlanSource *plansource)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    return plansource->valid;
}

/* ----------------------------------------------------------------
 * Locks that protect trees and plans
 * ----------------------------------------------------------------
 */

static void scan_query_for_locks(Query *query, bool acquire);

static bool
sublink_lock_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink)) {
        SubLink *sublink = (SubLink *) node;
        scan_query_for_locks((Query *) sublink->subselect, *(bool *) context);
        /* Fall through to the test expression and anything else below. */
    }
    if (IsA(node, Query))
        return false;
    return expression_tree_walker(node, sublink_lock_walker, context);
}

static void
lock_or_unlock(Oid relid, int lockmode, bool acquire)
{
    if (acquire)
        LockRelationOid(relid, lockmode);
    else
        UnlockRelationOid(relid, lockmode);
}

static void
scan_query_for_locks(Query *query, bool acquire)
{
    ListCell *cell;

    foreach(cell, query->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

        if (rte->rtekind == RTE_RELATION) {
            lock_or_unlock(rte->relid, rte->rellockmode, acquire);
        } else if (rte->rtekind == RTE_SUBQUERY) {
            /* A subquery that came from a view: the view itself is locked too. */
            if (OidIsValid(rte->relid))
                lock_or_unlock(rte->relid, rte->rellockmode, acquire);
            scan_query_for_locks(rte->subquery, acquire);
        }
    }
    foreach(cell, query->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
        scan_query_for_locks((Query *) cte->ctequery, acquire);
    }
    if (query->hasSubLinks)
        query_tree_walker(query, sublink_lock_walker, &acquire,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

static void
lock_query_relations(List *query_trees, bool acquire)
{
    ListCell *cell;

    foreach(cell, query_trees) {
        Query *query = (Query *) lfirst(cell);

        if (query->commandType == CMD_UTILITY) {
            Query *inner = UtilityContainsQuery(query->utilityStmt);
            if (inner != nullptr)
                scan_query_for_locks(inner, acquire);
            continue;
        }
        scan_query_for_locks(query, acquire);
    }
}

static void
lock_plan_relations(List *statements, bool acquire)
{
    ListCell *cell;

    foreach(cell, statements) {
        PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

        if (stmt->commandType == CMD_UTILITY) {
            Query *inner = UtilityContainsQuery(stmt->utilityStmt);
            if (inner != nullptr)
                scan_query_for_locks(inner, acquire);
            continue;
        }
        ListCell *rte_cell;
        foreach(rte_cell, stmt->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(rte_cell);

            if (rte->rtekind == RTE_RELATION ||
                (rte->rtekind == RTE_SUBQUERY && OidIsValid(rte->relid)))
                lock_or_unlock(rte->relid, rte->rellockmode, acquire);
        }
    }
}

/* ----------------------------------------------------------------
 * Revalidation of the query trees
 * ----------------------------------------------------------------
 */

static void
invalidate_source(CachedPlanSource *plansource)
{
    plansource->valid = false;
    if (plansource->generic_plan != nullptr)
        plansource->generic_plan->valid = false;
}

/* Fresh trees for the source, with its result type checked; NIL when the stored ones hold. */
static List *
RevalidateCachedQuery(CachedPlanSource *plansource, QueryEnv *queryEnv)
{
    if (plansource->one_shot || !needs_revalidation(plansource))
        return NIL;

    if (plansource->valid && !SearchPathMatchesCurrentEnvironment(plansource->search_path))
        invalidate_source(plansource);

    if (plansource->valid && plansource->depends_on_row_security &&
        (plansource->rewrite_role != GetUserId() ||
         plansource->rewrite_row_security != row_security))
        plansource->valid = false;

    if (plansource->valid) {
        lock_query_relations(plansource->query_trees, true);
        /* Taking the locks accepted pending invalidations: look again. */
        if (plansource->valid)
            return NIL;
        lock_query_relations(plansource->query_trees, false);
    }

    plansource->valid = false;
    plansource->query_trees = NIL;
    plansource->dependent_relations = NIL;
    plansource->dependent_objects = NIL;
    plansource->search_path = nullptr;
    if (plansource->query_tree_context != nullptr) {
        MemoryContext stale = plansource->query_tree_context;
        plansource->query_tree_context = nullptr;
        MemoryContextDelete(stale);
    }
    drop_generic_plan(plansource);

    bool snapshot_set = false;
    if (!ActiveSnapshotSet()) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }

    List *query_trees;
    if (plansource->raw_statement != nullptr) {
        RawStmt *raw = copyObject(plansource->raw_statement);
        if (plansource->parser_setup_hook != nullptr)
            query_trees = qz_analyze_and_rewrite_withcb(
                raw, plansource->query_text, plansource->parser_setup_hook,
                plansource->parser_setup_arg, queryEnv);
        else
            query_trees = qz_analyze_and_rewrite_fixedparams(
                raw, plansource->query_text, plansource->parameter_types,
                plansource->parameter_count, queryEnv);
    } else if (plansource->analyzed_query != nullptr) {
        Query *query = copyObject(plansource->analyzed_query);
        AcquireRewriteLocks(query, true, false);
        query_trees = qz_rewrite_query(query);
    } else {
        query_trees = NIL;
    }

    if (plansource->post_rewrite_hook != nullptr)
        (*plansource->post_rewrite_hook)(query_trees, plansource->post_rewrite_arg);

    if (snapshot_set)
        PopActiveSnapshot();

    TupleDesc new_desc = result_descriptor(query_trees);
    if (new_desc != nullptr || plansource->result_desc != nullptr) {
        if (new_desc == nullptr || plansource->result_desc == nullptr ||
            !equalRowTypes(new_desc, plansource->result_desc)) {
            if (plansource->result_fixed)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cached plan must not change result type"));
            MemoryContext old_context = MemoryContextSwitchTo(plansource->source_context);
            TupleDesc copied = new_desc ? CreateTupleDescCopy(new_desc) : nullptr;
            MemoryContextSwitchTo(old_context);
            if (plansource->result_desc != nullptr)
                FreeTupleDesc(plansource->result_desc);
            plansource->result_desc = copied;
        }
    }

    MemoryContext query_context =
        AllocSetContextCreate(CurrentMemoryContext, "CachedPlanQuery", MEMCTX_SIZES_START_SMALL);
    MemoryContext old_context = MemoryContextSwitchTo(query_context);
    List *stored = NIL;
    QZ_TRY();
    {
        stored = copyObject(query_trees);
        record_dependencies(plansource, stored);
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(old_context);
        plansource->dependent_relations = NIL;
        plansource->dependent_objects = NIL;
        plansource->search_path = nullptr;
        MemoryContextDelete(query_context);
        qz_re_throw();
    }
    QZ_END_TRY();
    MemoryContextSwitchTo(old_context);

    MemoryContextSetParent(query_context, plansource->source_context);
    plansource->query_tree_context = query_context;
    plansource->query_trees = stored;
    plansource->valid = true;
    return query_trees;
}

/* ----------------------------------------------------------------
 * Choosing and building plans
 * ----------------------------------------------------------------
 */

/* Whether the generic plan is still usable; drops it (and its locks) when it is not. */
static bool
generic_plan_usable(CachedPlanSource *plansource)
{
    CachedPlan *plan = plansource->generic_plan;

    if (plan == nullptr)
        return false;

    if (plan->valid && plan->depends_on_role && plan->plan_role != GetUserId())
        plan->valid = false;

    if (plan->valid) {
        lock_plan_relations(plan->statements, true);
        if (TransactionIdIsValid(plan->transient_xmin) &&
            plan->transient_xmin != TransactionXmin)
            plan->valid = false;
        if (plan->valid)
            return true;
        lock_plan_relations(plan->statements, false);
    }

    drop_generic_plan(plansource);
    return false;
}

static CachedPlan *
make_cached_plan(CachedPlanSource *plansource, List *query_trees, ParamList *boundParams,
                 QueryEnv *queryEnv)
{
    if (!plansource->valid)
        query_trees = RevalidateCachedQuery(plansource, queryEnv);

    if (query_trees == NIL)
        query_trees = plansource->one_shot ? plansource->query_trees
                                           : (List *) copyObject(plansource->query_trees);

    bool snapshot_set = false;
    if (!ActiveSnapshotSet() && needs_snapshot_to_plan(plansource)) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }
    List *statements = qz_plan_queries(query_trees, plansource->query_text,
                                       plansource->cursor_flags, boundParams);
    if (snapshot_set)
        PopActiveSnapshot();

    MemoryContext plan_context;
    MemoryContext old_context = CurrentMemoryContext;
    if (!plansource->one_shot) {
        plan_context =
            AllocSetContextCreate(CurrentMemoryContext, "CachedPlan", MEMCTX_SIZES_START_SMALL);
        MemoryContextSwitchTo(plan_context);
        MemoryContextSetIdentifier(plan_context, pstrdup(plansource->query_text));
        statements = copyObject(statements);
    } else {
        plan_context = CurrentMemoryContext;
    }

    CachedPlan *plan = (CachedPlan *) palloc(sizeof(CachedPlan));
    plan->magic = CACHEDPLAN_MAGIC;
    plan->statements = statements;
    plan->plan_role = GetUserId();
    plan->depends_on_role = plansource->depends_on_row_security;
    bool transient = false;
    ListCell *cell;
    foreach(cell, statements) {
        PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

        if (stmt->commandType == CMD_UTILITY)
            continue;
        if (stmt->transientPlan)
            transient = true;
        if (stmt->dependsOnRole)
            plan->depends_on_role = true;
    }
    plan->transient_xmin = transient ? TransactionXmin : InvalidTransactionId;
    plan->reference_count = 0;
    plan->one_shot = plansource->one_shot;
    plan->saved = false;
    plan->valid = true;
    plan->generation = ++plansource->generation;
    plan->plan_context = plan_context;
    MemoryContextSwitchTo(old_context);
    return plan;
}

/* Whether this execution should get a plan made for its parameter values. */
static bool
prefer_custom_plan(CachedPlanSource *plansource, ParamList *boundParams)
{
    if (plansource->one_shot)
        return true;
    if (boundParams == nullptr)
        return false;
    if (!needs_revalidation(plansource))
        return false;
    if (plan_cache_mode == PLAN_CACHE_MODE_FORCE_GENERIC_PLAN)
        return false;
    if (plan_cache_mode == PLAN_CACHE_MODE_FORCE_CUSTOM_PLAN)
        return true;
    if (plansource->cursor_flags & CURSOR_OPT_GENERIC_PLAN)
        return false;
    if (plansource->cursor_flags & CURSOR_OPT_CUSTOM_PLAN)
        return true;
    if (plansource->custom_plan_count < 5)
        return true;
    /* An unknown generic cost (-1) is below any average: the generic plan gets tried. */
    double average_custom_cost =
        plansource->custom_cost_total / (double) plansource->custom_plan_count;
    return !(plansource->generic_plan_cost < average_custom_cost);
}

/* The plan's cost; custom plans are charged for their planning too. */
static double
cached_plan_cost(CachedPlan *plan, bool include_planner)
{
    double result = 0;
    ListCell *cell;

    foreach(cell, plan->statements) {
        PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

        if (stmt->commandType == CMD_UTILITY)
            continue;
        result += stmt->planTree->total_cost;
        if (include_planner)
            result += 1000.0 * cpu_operator_cost * (list_length(stmt->rtable) + 1);
    }
    return result;
}

CachedPlan *
GetCachedPlan(CachedPlanSource *plansource, ParamList *boundParams, ResourceOwner owner,
              QueryEnv *queryEnv)
{
    CachedPlan *plan = nullptr;

    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    Assert(plansource->completed);

    if (owner != nullptr && !plansource->saved)
        elog(ERROR, "cannot apply ResourceOwner to non-saved cached plan");

    List *query_trees = RevalidateCachedQuery(plansource, queryEnv);

    bool custom = prefer_custom_plan(plansource, boundParams);
    if (!custom) {
        if (generic_plan_usable(plansource)) {
            plan = plansource->generic_plan;
        } else {
            plan = make_cached_plan(plansource, query_trees, nullptr, queryEnv);
            drop_generic_plan(plansource);
            plansource->generic_plan = plan;
            plan->reference_count++;
            if (plansource->saved) {
                MemoryContextSetParent(plan->plan_context, CacheMemoryContext);
                plan->saved = true;
            } else {
                MemoryContextSetParent(plan->plan_context,
                                       MemoryContextGetParent(plansource->source_context));
            }
            plansource->generic_plan_cost = cached_plan_cost(plan, false);

            /* With the generic cost known the choice may turn: plan from fresh trees then. */
            custom = prefer_custom_plan(plansource, boundParams);
            if (custom)
                query_trees = NIL;
        }
    }

    if (custom) {
        plan = make_cached_plan(plansource, query_trees, boundParams, queryEnv);
        plansource->custom_cost_total += cached_plan_cost(plan, true);
        plansource->custom_plan_count++;
    } else {
        plansource->generic_plan_count++;
    }

    if (owner != nullptr) {
        ResourceOwnerEnlarge(owner);
        plan->reference_count++;
        remember_plan_reference(owner, plan);
    } else {
        plan->reference_count++;
    }

    if (custom && plansource->saved) {
        MemoryContextSetParent(plan->plan_context, CacheMemoryContext);
        plan->saved = true;
    }
    return plan;
}

void
ReleaseCachedPlan(CachedPlan *plan, ResourceOwner owner)
{
    Assert(plan->magic == CACHEDPLAN_MAGIC);

    if (owner != nullptr) {
        Assert(plan->saved);
        ResourceOwnerForget(owner, PointerGetDatum(plan), &planref_resource_kind);
    }
    Assert(plan->reference_count > 0);
    if (--plan->reference_count == 0) {
        plan->magic = 0;
        if (!plan->one_shot)
            MemoryContextDelete(plan->plan_context);
    }
}

void
ReleaseAllPlanCacheRefsInOwner(ResourceOwner owner)
{
    ResourceOwnerReleaseAllOfKind(owner, &planref_resource_kind);
}

List *
CachedPlanGetTargetList(CachedPlanSource *plansource, QueryEnv *queryEnv)
{
    Assert(plansource->magic == CACHEDPLANSOURCE_MAGIC);
    Assert(plansource->completed);

    if (plansource->result_desc == nullptr)
        return NIL;

    (void) RevalidateCachedQuery(plansource, queryEnv);

    ListCell *cell;
    foreach(cell, plansource->query_trees) {
        Query *query = (Query *) lfirst(cell);

        if (!query->canSetTag)
            continue;
        if (query->commandType == CMD_SELECT)
            return query->targetList;
        if (query->returningList != NIL)
            return query->returningList;
        if (query->commandType == CMD_UTILITY) {
            Query *inner = UtilityContainsQuery(query->utilityStmt);
            return inner ? inner->targetList : NIL;
        }
        return NIL;
    }
    return NIL;
}

/* ----------------------------------------------------------------
 * The lock-free validity check of simple expressions
 * ----------------------------------------------------------------
 */

bool
CachedPlanAllowsSimpleValidityCheck(CachedPlanSource *plansource, CachedPlan *plan,
                                    ResourceOwner owner)
{
    ListCell *cell;

    if (plansource->one_shot || plansource->depends_on_row_security)
        return false;
    if (plan->depends_on_role || TransactionIdIsValid(plan->transient_xmin))
        return false;

    foreach(cell, plansource->query_trees) {
        Query *query = (Query *) lfirst(cell);

        if (query->commandType == CMD_UTILITY || query->rtable != NIL ||
            query->cteList != NIL || query->hasSubLinks)
            return false;
    }
    foreach(cell, plan->statements) {
        PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

        if (stmt->commandType == CMD_UTILITY)
            return false;
        ListCell *rte_cell;
        foreach(rte_cell, stmt->rtable) {
            if (((RangeTblEntry *) lfirst(rte_cell))->rtekind == RTE_RELATION)
                return false;
        }
    }

    if (owner != nullptr) {
        ResourceOwnerEnlarge(owner);
        plan->reference_count++;
        remember_plan_reference(owner, plan);
    }
    return true;
}

bool
CachedPlanIsSimplyValid(CachedPlanSource *plansource, CachedPlan *plan, ResourceOwner owner)
{
    /* In this order: plan is dereferenced only once it is known to be the generic plan. */
    if (!plansource->valid || plan == nullptr || plan != plansource->generic_plan ||
        !plan->valid)
        return false;
    /* Sources that never go stale captured no search path. */
    if (plansource->search_path != nullptr &&
        !SearchPathMatchesCurrentEnvironment(plansource->search_path))
        return false;

    if (owner != nullptr) {
        ResourceOwnerEnlarge(owner);
        plan->reference_count++;
        remember_plan_reference(owner, plan);
    } else {
        plan->reference_count++;
    }
    return true;
}

/* ----------------------------------------------------------------
 * Cached expressions
 * ----------------------------------------------------------------
 */

CachedExpression *
GetCachedExpression(Node *expr)
{
    List *relation_oids;
    List *inval_items;
    Expr *planned = expression_planner_with_deps((Expr *) expr, &relation_oids, &inval_items);

    MemoryContext context =
        AllocSetContextCreate(CurrentMemoryContext, "CachedExpression", MEMCTX_SIZES_SMALL);
    MemoryContext old_context = MemoryContextSwitchTo(context);
    CachedExpression *cexpr = (CachedExpression *) palloc(sizeof(CachedExpression));
    cexpr->magic = CACHEDEXPR_MAGIC;
    cexpr->expression = (Node *) copyObject(planned);
    cexpr->valid = true;
    cexpr->dependent_relations = list_copy(relation_oids);
    cexpr->dependent_objects = copyObject(inval_items);
    cexpr->context = context;
    MemoryContextSwitchTo(old_context);

    MemoryContextSetParent(context, CacheMemoryContext);
    dring_insert_last(&cached_expressions, &cexpr->link);
    return cexpr;
}

void
FreeCachedExpression(CachedExpression *cexpr)
{
    Assert(cexpr->magic == CACHEDEXPR_MAGIC);
    dring_unlink(&cexpr->link);
    cexpr->magic = 0;
    MemoryContextDelete(cexpr->context);
}

/* ----------------------------------------------------------------
 * Invalidation
 * ----------------------------------------------------------------
 */

static bool
relations_match(List *relation_oids, Oid relid)
{
    return OidIsValid(relid) ? list_member_oid(relation_oids, relid) : relation_oids != NIL;
}

static bool
objects_match(List *items, int cacheid, uint32 hashvalue)
{
    ListCell *cell;

    foreach(cell, items) {
        PlanInvalItem *item = (PlanInvalItem *) lfirst(cell);

        if ((int) item->cacheId == cacheid && (hashvalue == 0 || item->hashValue == hashvalue))
            return true;
    }
    return false;
}

/* Source and generic plan whose trees can go stale, for the invalidation walks. */
#define FOREACH_STALEABLE_SOURCE(iter, source)                                         \
    dring_foreach(iter, &saved_sources)                                                 \
        if (((source) = dring_container(CachedPlanSource, saved_link, (iter).cur)),     \
            (source)->valid && needs_revalidation(source))

static void
PlanCacheRelCallback(Datum arg, Oid relid)
{
    dring_iter iter;
    CachedPlanSource *plansource;

    FOREACH_STALEABLE_SOURCE(iter, plansource) {
        if (relations_match(plansource->dependent_relations, relid)) {
            invalidate_source(plansource);
            continue;
        }
        CachedPlan *plan = plansource->generic_plan;
        if (plan == nullptr || !plan->valid)
            continue;
        ListCell *cell;
        foreach(cell, plan->statements) {
            PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

            if (stmt->commandType == CMD_UTILITY)
                continue;
            if (relations_match(stmt->relationOids, relid)) {
                plan->valid = false;
                break;
            }
        }
    }

    dring_foreach(iter, &cached_expressions) {
        CachedExpression *cexpr = dring_container(CachedExpression, link, iter.cur);
        if (cexpr->valid && relations_match(cexpr->dependent_relations, relid))
            cexpr->valid = false;
    }
}

static void
PlanCacheObjectCallback(Datum arg, int cacheid, uint32 hashvalue)
{
    dring_iter iter;
    CachedPlanSource *plansource;

    FOREACH_STALEABLE_SOURCE(iter, plansource) {
        if (objects_match(plansource->dependent_objects, cacheid, hashvalue)) {
            invalidate_source(plansource);
            continue;
        }
        CachedPlan *plan = plansource->generic_plan;
        if (plan == nullptr || !plan->valid)
            continue;
        ListCell *cell;
        foreach(cell, plan->statements) {
            PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

            if (stmt->commandType == CMD_UTILITY)
                continue;
            if (objects_match(stmt->invalItems, cacheid, hashvalue)) {
                plan->valid = false;
                break;
            }
        }
    }

    dring_foreach(iter, &cached_expressions) {
        CachedExpression *cexpr = dring_container(CachedExpression, link, iter.cur);
        if (cexpr->valid && objects_match(cexpr->dependent_objects, cacheid, hashvalue))
            cexpr->valid = false;
    }
}

static void
PlanCacheSysCallback(Datum arg, int cacheid, uint32 hashvalue)
{
    ResetPlanCache();
}

void
ResetPlanCache(void)
{
    dring_iter iter;
    CachedPlanSource *plansource;

    FOREACH_STALEABLE_SOURCE(iter, plansource)
        invalidate_source(plansource);

    dring_foreach(iter, &cached_expressions) {
        CachedExpression *cexpr = dring_container(CachedExpression, link, iter.cur);
        cexpr->valid = false;
    }
}

void
InitPlanCache(void)
{
    CacheRegisterRelcacheCallback(PlanCacheRelCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_PROC_BY_OID, PlanCacheObjectCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_TYPE_BY_OID, PlanCacheObjectCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_NAMESPACE_BY_OID, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_OPERATOR_BY_OID, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_AMOP_BY_OPERATOR, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_SERVER_BY_OID, PlanCacheSysCallback, (Datum) 0);
    CacheRegisterSyscacheCallback(CACHE_FDW_BY_OID, PlanCacheSysCallback, (Datum) 0);
}

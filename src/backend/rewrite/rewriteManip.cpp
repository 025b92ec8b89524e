/*
 * rewriteManip.cpp
 *    Surgery on analysed query and expression trees: renumbering range-table references
 *    when range tables are merged or entries move, raising the level of outer references
 *    when a tree is pushed into a sub-select, substituting expressions for the column
 *    references of one entry, renumbering columns through an attribute map, adjusting the
 *    outer-join nulling sets of references, adding conditions to a query, and searches.
 *
 * Relies on the node walkers and mutators of nodes/nodeFuncs; every routine here adds only
 * the node kinds it must treat specially. The mutators copy every node they pass through, so
 * the routines that return a tree never change their input; the walkers change nodes in
 * place.
 *
 * Invariant of every walk: the context's level is the nesting depth of the node being
 * visited relative to the tree given, raised by one exactly while inside a sub-Query and
 * restored on the way out, so a reference "belongs" to the level the caller named when its
 * own levels-up equals the context's level.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/plan_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "utils/lsyscache.h"

/* Range-table positions of the OLD and NEW placeholder entries of a rule action. */
#define RULE_OLD_VARNO 1
#define RULE_NEW_VARNO 2

/* ----------------------------------------------------------------
 * Searches
 * ----------------------------------------------------------------
 */

static bool
sublink_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, sublink_walker, context);
}

bool
checkExprHasSubLink(Node *node)
{
    /* Sub-selects of FROM and WITH belong to those queries, not to this one. */
    return query_or_expression_tree_walker(node, sublink_walker, nullptr,
                                           WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

typedef struct AggLevelContext
{
    int location; /* of the aggregate found, else -1 */
    int sublevels_up;
    bool locate; /* only an aggregate with a known location ends the search */
} AggLevelContext;

static bool
agg_of_level_walker(Node *node, void *context_arg)
{
    AggLevelContext *context = (AggLevelContext *) context_arg;
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref) || IsA(node, GroupingFunc)) {
        bool is_aggref = IsA(node, Aggref);
        Index levelsup = is_aggref ? ((Aggref *) node)->agglevelsup
                                   : ((GroupingFunc *) node)->agglevelsup;
        int location = is_aggref ? ((Aggref *) node)->location : ((GroupingFunc *) node)->location;
        if ((int) levelsup == context->sublevels_up && (!context->locate || location >= 0)) {
            context->location = location;
            return true;
        }
        /* An aggregate of another level may hold one of ours in its arguments. */
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        bool found = query_tree_walker((Query *) node, agg_of_level_walker, context, 0);
        context->sublevels_up--;
        return found;
    }
    return expression_tree_walker(node, agg_of_level_walker, context);
}

bool
contain_aggs_of_level(Node *node, int levelsup)
{
    AggLevelContext context = {-1, levelsup, false};
    return query_or_expression_tree_walker(node, agg_of_level_walker, &context, 0);
}

int
locate_agg_of_level(Node *node, int levelsup)
{
    AggLevelContext context = {-1, levelsup, true};
    (void) query_or_expression_tree_walker(node, agg_of_level_walker, &context, 0);
    return context.location;
}

static bool
contain_windowfuncs_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, WindowFunc))
        return true;
    /* The expression walker does not enter sub-selects: their window functions are theirs. */
    return expression_tree_walker(node, contain_windowfuncs_walker, context);
}

bool
contain_windowfuncs(Node *node)
{
    return query_or_expression_tree_walker(node, contain_windowfuncs_walker, nullptr, 0);
}

static bool
locate_windowfunc_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, WindowFunc) && ((WindowFunc *) node)->location >= 0) {
        *(int *) context = ((WindowFunc *) node)->location;
        return true;
    }
    return expression_tree_walker(node, locate_windowfunc_walker, context);
}

int
locate_windowfunc(Node *node)
{
    int location = -1;
    (void) query_or_expression_tree_walker(node, locate_windowfunc_walker, &location, 0);
    return location;
}

/* ----------------------------------------------------------------
 * Relid sets
 * ----------------------------------------------------------------
 */

Bitmapset *
adjust_relid_set(Bitmapset *relids, int oldrelid, int newrelid)
{
    if (oldrelid < 0 || !bms_is_member(oldrelid, relids))
        return relids;
    /* The set may be shared with other nodes: change a copy. */
    Bitmapset *result = bms_del_member(bms_copy(relids), oldrelid);
    if (newrelid >= 0)
        result = bms_add_member(result, newrelid);
    return result;
}

/* A new set holding each member plus offset. */
static Bitmapset *
offset_relid_set(const Bitmapset *relids, int offset)
{
    Bitmapset *result = nullptr;
    int member = -1;
    while ((member = bms_next_member(relids, member)) >= 0)
        result = bms_add_member(result, member + offset);
    return result;
}

/* ----------------------------------------------------------------
 * OffsetVarNodes
 * ----------------------------------------------------------------
 */

typedef struct OffsetVarNodesContext
{
    int offset;
    int sublevels_up;
} OffsetVarNodesContext;

static bool
offset_var_nodes_walker(Node *node, void *context_arg)
{
    OffsetVarNodesContext *context = (OffsetVarNodesContext *) context_arg;
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_Var: {
            Var *var = (Var *) node;
            if ((int) var->varlevelsup == context->sublevels_up) {
                var->varno += context->offset;
                var->varnullingrels = offset_relid_set(var->varnullingrels, context->offset);
                if (var->varnosyn > 0)
                    var->varnosyn += context->offset;
            }
            return false;
        }
        case T_CurrentOfExpr:
            if (context->sublevels_up == 0)
                ((CurrentOfExpr *) node)->cvarno += context->offset;
            return false;
        case T_RangeTblRef:
            if (context->sublevels_up == 0)
                ((RangeTblRef *) node)->rtindex += context->offset;
            return false;
        case T_JoinExpr: {
            JoinExpr *join = (JoinExpr *) node;
            if (context->sublevels_up == 0 && join->rtindex != 0)
                join->rtindex += context->offset;
            break;
        }
        case T_PlaceHolderVar: {
            PlaceHolderVar *placeholder = (PlaceHolderVar *) node;
            if ((int) placeholder->phlevelsup == context->sublevels_up) {
                placeholder->phrels = offset_relid_set(placeholder->phrels, context->offset);
                placeholder->phnullingrels =
                    offset_relid_set(placeholder->phnullingrels, context->offset);
            }
            break;
        }
        case T_AppendRelInfo: {
            AppendRelInfo *append = (AppendRelInfo *) node;
            if (context->sublevels_up == 0) {
                append->parent_relid += context->offset;
                append->child_relid += context->offset;
            }
            break;
        }
        case T_Query: {
            context->sublevels_up++;
            bool result = query_tree_walker((Query *) node, offset_var_nodes_walker, context, 0);
            context->sublevels_up--;
            return result;
        }
        default:
            break;
    }
    return expression_tree_walker(node, offset_var_nodes_walker, context);
}

void
OffsetVarNodes(Node *node, int offset, int sublevels_up)
{
    OffsetVarNodesContext context = {offset, sublevels_up};

    if (node == nullptr || !IsA(node, Query)) {
        (void) offset_var_nodes_walker(node, &context);
        return;
    }
    Query *query = (Query *) node;
    /* The query-level indexes belong to level 0 only; zero means "none" and stays. */
    if (sublevels_up == 0) {
        ListCell *cell;
        if (query->resultRelation != 0)
            query->resultRelation += offset;
        if (query->mergeTargetRelation != 0)
            query->mergeTargetRelation += offset;
        if (query->onConflict != nullptr && query->onConflict->exclRelIndex != 0)
            query->onConflict->exclRelIndex += offset;
        foreach(cell, query->rowMarks)
            ((RowMarkClause *) lfirst(cell))->rti += offset;
    }
    (void) query_tree_walker(query, offset_var_nodes_walker, &context, 0);
}

/* ----------------------------------------------------------------
 * ChangeVarNodes
 * ----------------------------------------------------------------
 */

static bool
change_var_nodes_walker(Node *node, void *context_arg)
{
    ChangeVarNodesContext *context = (ChangeVarNodesContext *) context_arg;
    if (node == nullptr)
        return false;
    if (context->callback != nullptr && context->callback(node, context))
        return false;

    int old_index = context->rt_index;
    int new_index = context->new_index;
    switch (nodeTag(node)) {
        case T_Var: {
            Var *var = (Var *) node;
            if ((int) var->varlevelsup == context->sublevels_up) {
                if (var->varno == old_index)
                    var->varno = new_index;
                var->varnullingrels = adjust_relid_set(var->varnullingrels, old_index, new_index);
                if ((int) var->varnosyn == old_index)
                    var->varnosyn = (Index) new_index;
            }
            return false;
        }
        case T_CurrentOfExpr: {
            CurrentOfExpr *current = (CurrentOfExpr *) node;
            if (context->sublevels_up == 0 && (int) current->cvarno == old_index)
                current->cvarno = (Index) new_index;
            return false;
        }
        case T_RangeTblRef: {
            RangeTblRef *reference = (RangeTblRef *) node;
            if (context->sublevels_up == 0 && reference->rtindex == old_index)
                reference->rtindex = new_index;
            return false;
        }
        case T_JoinExpr: {
            JoinExpr *join = (JoinExpr *) node;
            if (context->sublevels_up == 0 && join->rtindex == old_index)
                join->rtindex = new_index;
            break;
        }
        case T_PlaceHolderVar: {
            PlaceHolderVar *placeholder = (PlaceHolderVar *) node;
            if ((int) placeholder->phlevelsup == context->sublevels_up) {
                placeholder->phrels = adjust_relid_set(placeholder->phrels, old_index, new_index);
                placeholder->phnullingrels =
                    adjust_relid_set(placeholder->phnullingrels, old_index, new_index);
            }
            break;
        }
        case T_PlanRowMark: {
            PlanRowMark *mark = (PlanRowMark *) node;
            if (context->sublevels_up == 0) {
                if ((int) mark->rti == old_index)
                    mark->rti = (Index) new_index;
                if ((int) mark->prti == old_index)
                    mark->prti = (Index) new_index;
            }
            return false;
        }
        case T_AppendRelInfo: {
            AppendRelInfo *append = (AppendRelInfo *) node;
            if (context->sublevels_up == 0) {
                if ((int) append->parent_relid == old_index)
                    append->parent_relid = (Index) new_index;
                if ((int) append->child_relid == old_index)
                    append->child_relid = (Index) new_index;
            }
            break;
        }
        case T_Query: {
            context->sublevels_up++;
            bool result = query_tree_walker((Query *) node, change_var_nodes_walker, context, 0);
            context->sublevels_up--;
            return result;
        }
        default:
            break;
    }
    return expression_tree_walker(node, change_var_nodes_walker, context);
}

bool
ChangeVarNodesWalkExpression(Node *node, ChangeVarNodesContext *context)
{
    return expression_tree_walker(node, change_var_nodes_walker, context);
}

void
ChangeVarNodesExtended(Node *node, int rt_index, int new_index, int sublevels_up,
                       ChangeVarNodesCallback callback)
{
    ChangeVarNodesContext context = {rt_index, new_index, sublevels_up, callback};

    if (node == nullptr || !IsA(node, Query)) {
        (void) change_var_nodes_walker(node, &context);
        return;
    }
    Query *query = (Query *) node;
    if (sublevels_up == 0) {
        ListCell *cell;
        if (query->resultRelation == rt_index)
            query->resultRelation = new_index;
        if (query->mergeTargetRelation == rt_index)
            query->mergeTargetRelation = new_index;
        if (query->onConflict != nullptr && query->onConflict->exclRelIndex == rt_index)
            query->onConflict->exclRelIndex = new_index;
        foreach(cell, query->rowMarks) {
            RowMarkClause *mark = (RowMarkClause *) lfirst(cell);
            if ((int) mark->rti == rt_index)
                mark->rti = (Index) new_index;
        }
    }
    (void) query_tree_walker(query, change_var_nodes_walker, &context, 0);
}

void
ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
    ChangeVarNodesExtended(node, rt_index, new_index, sublevels_up, nullptr);
}

/* ----------------------------------------------------------------
 * IncrementVarSublevelsUp
 * ----------------------------------------------------------------
 */

typedef struct IncrementSublevelsContext
{
    int delta_sublevels_up;
    int min_sublevels_up; /* references at least this far out are raised */
} IncrementSublevelsContext;

static void
raise_level(Index *levelsup, const IncrementSublevelsContext *context)
{
    if ((int) *levelsup >= context->min_sublevels_up)
        *levelsup = (Index) ((int) *levelsup + context->delta_sublevels_up);
}

static bool
increment_sublevels_walker(Node *node, void *context_arg)
{
    IncrementSublevelsContext *context = (IncrementSublevelsContext *) context_arg;
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_Var:
            raise_level(&((Var *) node)->varlevelsup, context);
            return false;
        case T_CurrentOfExpr:
            /* A cursor position names a row of this query; it cannot move to another level. */
            if (context->min_sublevels_up == 0)
                elog(ERROR, "cannot push down CurrentOfExpr");
            return false;
        case T_Aggref:
            raise_level(&((Aggref *) node)->agglevelsup, context);
            break;
        case T_GroupingFunc:
            raise_level(&((GroupingFunc *) node)->agglevelsup, context);
            break;
        case T_PlaceHolderVar:
            raise_level(&((PlaceHolderVar *) node)->phlevelsup, context);
            break;
        case T_ReturningExpr: {
            ReturningExpr *returning = (ReturningExpr *) node;
            if (returning->retlevelsup >= context->min_sublevels_up)
                returning->retlevelsup += context->delta_sublevels_up;
            break;
        }
        case T_RangeTblEntry: {
            /* Visited before its contents, which the range-table walker then walks. */
            RangeTblEntry *rte = (RangeTblEntry *) node;
            if (rte->rtekind == RTE_CTE)
                raise_level(&rte->ctelevelsup, context);
            return false;
        }
        case T_Query: {
            context->min_sublevels_up++;
            bool result = query_tree_walker((Query *) node, increment_sublevels_walker, context,
                                            WALK_VISIT_RTE_FIRST);
            context->min_sublevels_up--;
            return result;
        }
        default:
            break;
    }
    return expression_tree_walker(node, increment_sublevels_walker, context);
}

void
IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementSublevelsContext context = {delta_sublevels_up, min_sublevels_up};
    (void) query_or_expression_tree_walker(node, increment_sublevels_walker, &context,
                                           WALK_VISIT_RTE_FIRST);
}

void
IncrementVarSublevelsUp_rtable(List *rtable, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementSublevelsContext context = {delta_sublevels_up, min_sublevels_up};
    (void) range_table_walker(rtable, increment_sublevels_walker, &context, WALK_VISIT_RTE_FIRST);
}

/* ----------------------------------------------------------------
 * Range tables
 * ----------------------------------------------------------------
 */

void
CombineRangeTables(List **dst_rtable, List **dst_perminfos, List *src_rtable,
                   List *src_perminfos)
{
    int offset = list_length(*dst_perminfos);
    ListCell *cell;

    if (offset > 0) {
        foreach(cell, src_rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
            if (rte->perminfoindex != 0)
                rte->perminfoindex += (Index) offset;
        }
    }
    *dst_perminfos = list_concat(*dst_perminfos, src_perminfos);
    *dst_rtable = list_concat(*dst_rtable, src_rtable);
}

typedef struct EntryUsedContext
{
    int rt_index;
    int sublevels_up;
} EntryUsedContext;

static bool
entry_used_walker(Node *node, void *context_arg)
{
    EntryUsedContext *context = (EntryUsedContext *) context_arg;
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_Var: {
            Var *var = (Var *) node;
            return (int) var->varlevelsup == context->sublevels_up &&
                   (var->varno == context->rt_index ||
                    bms_is_member(context->rt_index, var->varnullingrels));
        }
        case T_CurrentOfExpr:
            return context->sublevels_up == 0 &&
                   (int) ((CurrentOfExpr *) node)->cvarno == context->rt_index;
        case T_RangeTblRef:
            return context->sublevels_up == 0 &&
                   ((RangeTblRef *) node)->rtindex == context->rt_index;
        case T_JoinExpr:
            if (context->sublevels_up == 0 && ((JoinExpr *) node)->rtindex == context->rt_index)
                return true;
            break;
        case T_Query: {
            context->sublevels_up++;
            bool result = query_tree_walker((Query *) node, entry_used_walker, context, 0);
            context->sublevels_up--;
            return result;
        }
        default:
            break;
    }
    return expression_tree_walker(node, entry_used_walker, context);
}

bool
rangeTableEntry_used(Node *node, int rt_index, int sublevels_up)
{
    EntryUsedContext context = {rt_index, sublevels_up};
    return query_or_expression_tree_walker(node, entry_used_walker, &context, 0);
}

/* ----------------------------------------------------------------
 * Conditions
 * ----------------------------------------------------------------
 */

void
AddQual(Query *parsetree, Node *qual)
{
    if (qual == nullptr)
        return;

    if (parsetree->commandType == CMD_UTILITY) {
        /* A NOTIFY in a rule action fires whatever the condition: there is nothing to filter. */
        if (parsetree->utilityStmt != nullptr && IsA(parsetree->utilityStmt, NotifyStmt))
            return;
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("conditional utility statements are not implemented"));
    }
    if (parsetree->setOperations != nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented"));

    Node *copy = (Node *) copyObject(qual);
    if (parsetree->jointree == nullptr)
        parsetree->jointree = makeFromExpr(NIL, nullptr);
    parsetree->jointree->quals = make_and_qual(parsetree->jointree->quals, copy);
    if (!parsetree->hasSubLinks)
        parsetree->hasSubLinks = checkExprHasSubLink(copy);
}

void
AddInvertedQual(Query *parsetree, Node *qual)
{
    if (qual == nullptr)
        return;
    /* IS NOT TRUE, not NOT: a row where the condition is null must qualify too. */
    BooleanTest *inverted = makeNode(BooleanTest);
    inverted->arg = qual;
    inverted->booltesttype = IS_NOT_TRUE;
    inverted->location = -1;
    AddQual(parsetree, (Node *) inverted);
}

/* Whether entries 1 and 2 of the range table are a rule action's OLD and NEW. */
static bool
holds_rule_placeholders(const List *rtable)
{
    if (list_length(rtable) < 2)
        return false;
    const RangeTblEntry *old_rte = (const RangeTblEntry *) list_nth(rtable, RULE_OLD_VARNO - 1);
    const RangeTblEntry *new_rte = (const RangeTblEntry *) list_nth(rtable, RULE_NEW_VARNO - 1);
    return old_rte->eref != nullptr && strcmp(old_rte->eref->aliasname, "old") == 0 &&
           new_rte->eref != nullptr && strcmp(new_rte->eref->aliasname, "new") == 0;
}

Query *
getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr)
{
    if (subquery_ptr != nullptr)
        *subquery_ptr = nullptr;
    if (parsetree == nullptr || parsetree->commandType != CMD_INSERT)
        return parsetree;
    if (holds_rule_placeholders(parsetree->rtable))
        return parsetree;

    /* Otherwise the placeholders were pushed down into the SELECT of INSERT ... SELECT. */
    const FromExpr *from = parsetree->jointree;
    if (from == nullptr || list_length(from->fromlist) != 1 ||
        !IsA(linitial(from->fromlist), RangeTblRef))
        elog(ERROR, "expected to find SELECT subquery");
    int select_index = ((RangeTblRef *) linitial(from->fromlist))->rtindex;
    if (select_index < 1 || select_index > list_length(parsetree->rtable))
        elog(ERROR, "expected to find SELECT subquery");
    RangeTblEntry *select_rte = (RangeTblEntry *) list_nth(parsetree->rtable, select_index - 1);
    Query *select = select_rte->subquery;
    if (select_rte->rtekind != RTE_SUBQUERY || select == nullptr ||
        select->commandType != CMD_SELECT)
        elog(ERROR, "expected to find SELECT subquery");
    if (!holds_rule_placeholders(select->rtable))
        elog(ERROR, "could not find rule placeholders");
    if (subquery_ptr != nullptr)
        *subquery_ptr = &select_rte->subquery;
    return select;
}

/* ----------------------------------------------------------------
 * replace_rte_variables
 * ----------------------------------------------------------------
 */

static Node *
replace_rte_variables_mutator(Node *node, void *context_arg)
{
    replace_rte_variables_context *context = (replace_rte_variables_context *) context_arg;
    if (node == nullptr)
        return nullptr;

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == context->target_varno &&
            (int) var->varlevelsup == context->sublevels_up) {
            Node *replacement = context->callback(var, context);
            if (!context->inserted_sublink)
                context->inserted_sublink = checkExprHasSubLink(replacement);
            return replacement;
        }
    } else if (IsA(node, CurrentOfExpr)) {
        /* A cursor's row cannot be found through the expressions that replace the entry. */
        if ((int) ((CurrentOfExpr *) node)->cvarno == context->target_varno &&
            context->sublevels_up == 0)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("WHERE CURRENT OF on a view is not implemented"));
    } else if (IsA(node, Query)) {
        /* Each query level records for itself whether a sub-select was put into it. */
        Query *query = (Query *) node;
        bool outer_inserted = context->inserted_sublink;
        context->inserted_sublink = query->hasSubLinks;
        context->sublevels_up++;
        Query *result = query_tree_mutator(query, replace_rte_variables_mutator, context, 0);
        result->hasSubLinks = context->inserted_sublink;
        context->sublevels_up--;
        context->inserted_sublink = outer_inserted;
        return (Node *) result;
    }
    return expression_tree_mutator(node, replace_rte_variables_mutator, context);
}

Node *
replace_rte_variables(Node *node, int target_varno, int sublevels_up,
                      replace_rte_variables_callback callback, void *callback_arg,
                      bool *outer_hasSubLinks)
{
    replace_rte_variables_context context;
    context.callback = callback;
    context.callback_arg = callback_arg;
    context.target_varno = target_varno;
    context.sublevels_up = sublevels_up;
    if (node != nullptr && IsA(node, Query))
        context.inserted_sublink = ((Query *) node)->hasSubLinks;
    else
        context.inserted_sublink = outer_hasSubLinks != nullptr && *outer_hasSubLinks;

    Node *result =
        query_or_expression_tree_mutator(node, replace_rte_variables_mutator, &context, 0);

    if (context.inserted_sublink) {
        if (result != nullptr && IsA(result, Query))
            ((Query *) result)->hasSubLinks = true;
        else if (outer_hasSubLinks != nullptr)
            *outer_hasSubLinks = true;
        else
            elog(ERROR, "replace_rte_variables inserted a SubLink, but has noplace to record it");
    }
    return result;
}

/* ----------------------------------------------------------------
 * ReplaceVarsFromTargetList
 * ----------------------------------------------------------------
 */

typedef struct ReplaceFromTargetListContext
{
    RangeTblEntry *target_rte;
    List *targetlist;
    int result_relation;
    ReplaceNoMatch nomatch_option;
    int nomatch_varno;
} ReplaceFromTargetListContext;

/* Whether the expression holds a result column of a multiple-assignment sub-select. */
static bool
multiexpr_param_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Param) && ((Param *) node)->paramkind == PARAM_MULTIEXPR)
        return true;
    return expression_tree_walker(node, multiexpr_param_walker, context);
}

typedef struct ReturningTypeContext
{
    int result_relation;
    int sublevels_up;
    VarReturningKind returning_type;
} ReturningTypeContext;

static bool
set_returning_type_walker(Node *node, void *context_arg)
{
    ReturningTypeContext *context = (ReturningTypeContext *) context_arg;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == context->result_relation &&
            (int) var->varlevelsup == context->sublevels_up)
            var->varreturningtype = context->returning_type;
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, set_returning_type_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, set_returning_type_walker, context);
}

/* The value wrapped so that it is read from the old or new row of RETURNING. */
static Node *
returning_wrapper(Node *value, VarReturningKind returning_type)
{
    ReturningExpr *returning = makeNode(ReturningExpr);
    returning->retlevelsup = 0;
    returning->retold = returning_type == VAR_RETURNING_OLD;
    returning->retexpr = value;
    return (Node *) returning;
}

/* A whole-row reference as a row of the target list's expressions. */
static Node *
replace_whole_row(Var *var, RangeTblEntry *target_rte, List *targetlist, int result_relation,
                  ReplaceNoMatch nomatch_option, int nomatch_varno)
{
    List *colnames = NIL;
    List *fields = NIL;
    ListCell *cell;

    /* A named row type has a place for every column, dropped ones included; record does not. */
    bool named_type = var->vartype != RECORDOID;
    expandRTE(target_rte, var->varno, 0, var->varreturningtype, var->location, named_type,
              &colnames, &fields);

    RowExpr *row = makeNode(RowExpr);
    row->row_typeid = var->vartype;
    row->row_format = COERCE_IMPLICIT_CAST;
    row->colnames = named_type ? NIL : colnames;
    row->location = var->location;
    foreach(cell, fields) {
        Node *field = (Node *) lfirst(cell);
        if (field != nullptr && IsA(field, Var))
            field = ReplaceVarFromTargetList((Var *) field, target_rte, targetlist,
                                             result_relation, nomatch_option, nomatch_varno);
        row->args = lappend(row->args, field);
    }
    if (var->varreturningtype != VAR_RETURNING_DEFAULT)
        return returning_wrapper((Node *) row, var->varreturningtype);
    return (Node *) row;
}

Node *
ReplaceVarFromTargetList(Var *var, RangeTblEntry *target_rte, List *targetlist,
                         int result_relation, ReplaceNoMatch nomatch_option, int nomatch_varno)
{
    if (var->varattno == InvalidAttrNumber)
        return replace_whole_row(var, target_rte, targetlist, result_relation, nomatch_option,
                                 nomatch_varno);

    TargetEntry *entry = get_tle_by_resno(targetlist, var->varattno);
    if (entry == nullptr || entry->resjunk) {
        switch (nomatch_option) {
            case NoMatchError:
                break;
            case NoMatchRetarget: {
                /* The syntactic referent stays: the column is still the one written. */
                Var *moved = (Var *) copyObject(var);
                moved->varno = nomatch_varno;
                moved->varlevelsup = 0;
                return (Node *) moved;
            }
            case NoMatchNull: {
                int16 length;
                bool by_value;
                get_typlenbyval(var->vartype, &length, &by_value);
                return coerce_null_to_domain(var->vartype, var->vartypmod, var->varcollid,
                                             length, by_value);
            }
        }
        elog(ERROR, "could not find replacement targetlist entry for attno %d", var->varattno);
    }

    Node *replacement = (Node *) copyObject(entry->expr);
    /* Such a column's value exists only inside the UPDATE that assigns it. */
    if (multiexpr_param_walker(replacement, nullptr))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("NEW variables in ON UPDATE rules cannot reference columns that are part "
                       "of a multiple assignment in the subject UPDATE command"));

    if (var->varreturningtype != VAR_RETURNING_DEFAULT) {
        if (result_relation == 0)
            elog(ERROR, "variable returning old/new found outside RETURNING list");
        ReturningTypeContext context = {result_relation, 0, var->varreturningtype};
        (void) query_or_expression_tree_walker(replacement, set_returning_type_walker, &context,
                                               0);
        /* A plain reference to the result relation reads the old or new row by itself. */
        bool plain_reference = IsA(replacement, Var) &&
                               ((Var *) replacement)->varno == result_relation &&
                               ((Var *) replacement)->varlevelsup == 0;
        if (!plain_reference)
            replacement = returning_wrapper(replacement, var->varreturningtype);
    }
    return replacement;
}

static Node *
replace_from_targetlist_callback(Var *var, replace_rte_variables_context *context)
{
    ReplaceFromTargetListContext *arguments =
        (ReplaceFromTargetListContext *) context->callback_arg;
    Node *replacement = ReplaceVarFromTargetList(var, arguments->target_rte,
                                                 arguments->targetlist,
                                                 arguments->result_relation,
                                                 arguments->nomatch_option,
                                                 arguments->nomatch_varno);
    /* The replacement was written for level 0; from where the reference was, it is deeper. */
    if (var->varlevelsup > 0)
        IncrementVarSublevelsUp(replacement, (int) var->varlevelsup, 0);
    return replacement;
}

Node *
ReplaceVarsFromTargetList(Node *node, int target_varno, int sublevels_up,
                          RangeTblEntry *target_rte, List *targetlist, int result_relation,
                          ReplaceNoMatch nomatch_option, int nomatch_varno,
                          bool *outer_hasSubLinks)
{
    ReplaceFromTargetListContext arguments = {target_rte, targetlist, result_relation,
                                              nomatch_option, nomatch_varno};
    return replace_rte_variables(node, target_varno, sublevels_up,
                                 replace_from_targetlist_callback, &arguments,
                                 outer_hasSubLinks);
}

/* ----------------------------------------------------------------
 * map_variable_attnos
 * ----------------------------------------------------------------
 */

typedef struct MapVariableAttnosContext
{
    int target_varno;
    int sublevels_up; /* nesting level of the references being mapped, relative to here */
    const AttrMap *attno_map;
    Oid to_rowtype;
    bool *found_whole_row;
} MapVariableAttnosContext;

/* Whether the node is a whole-row reference to the target at the current level. */
static bool
is_target_whole_row(const Node *node, const MapVariableAttnosContext *context)
{
    if (node == nullptr || !IsA(node, Var))
        return false;
    const Var *var = (const Var *) node;
    return var->varno == context->target_varno &&
           var->varlevelsup == (Index) context->sublevels_up && var->varattno == 0;
}

static Node *
map_variable_attnos_mutator(Node *node, void *context_arg)
{
    MapVariableAttnosContext *context = (MapVariableAttnosContext *) context_arg;
    if (node == nullptr)
        return nullptr;

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == context->target_varno &&
            var->varlevelsup == (Index) context->sublevels_up) {
            Var *newvar = (Var *) copyObject(var);
            AttrNumber attno = var->varattno;
            if (attno > 0) {
                if (attno > context->attno_map->maplen ||
                    context->attno_map->attnums[attno - 1] == 0)
                    elog(ERROR, "unexpected varattno %d in expression to be mapped", attno);
                newvar->varattno = context->attno_map->attnums[attno - 1];
                if (newvar->varnosyn == (Index) context->target_varno)
                    newvar->varattnosyn = newvar->varattno;
            } else if (attno == 0) {
                *context->found_whole_row = true;
                if (OidIsValid(context->to_rowtype) && context->to_rowtype != var->vartype) {
                    /* The expression still sees the old row type through a conversion. */
                    ConvertRowtypeExpr *convert = makeNode(ConvertRowtypeExpr);
                    convert->arg = (Node *) newvar;
                    convert->resulttype = var->vartype;
                    convert->convertformat = COERCE_IMPLICIT_CAST;
                    convert->location = -1;
                    newvar->vartype = context->to_rowtype;
                    return (Node *) convert;
                }
            }
            return (Node *) newvar;
        }
    } else if (IsA(node, ConvertRowtypeExpr)) {
        ConvertRowtypeExpr *convert = (ConvertRowtypeExpr *) node;
        const Var *var = (const Var *) convert->arg;
        /* An existing conversion over the reference is kept as the one conversion layer. */
        if (is_target_whole_row((const Node *) var, context) && OidIsValid(context->to_rowtype) &&
            context->to_rowtype != var->vartype) {
            *context->found_whole_row = true;
            Var *newvar = (Var *) copyObject(var);
            newvar->vartype = context->to_rowtype;
            ConvertRowtypeExpr *newconvert = (ConvertRowtypeExpr *) copyObject(convert);
            newconvert->arg = (Node *) newvar;
            return (Node *) newconvert;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *result = query_tree_mutator((Query *) node, map_variable_attnos_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) result;
    }
    return expression_tree_mutator(node, map_variable_attnos_mutator, context);
}

Node *
map_variable_attnos(Node *node, int target_varno, int sublevels_up, const AttrMap *attno_map,
                    Oid to_rowtype, bool *found_whole_row)
{
    MapVariableAttnosContext context = {target_varno, sublevels_up, attno_map, to_rowtype,
                                        found_whole_row};
    *found_whole_row = false;
    return query_or_expression_tree_mutator(node, map_variable_attnos_mutator, &context, 0);
}

/* ----------------------------------------------------------------
 * Nulling relids
 * ----------------------------------------------------------------
 */

typedef struct NullingRelidsContext
{
    const Bitmapset *target_relids;  /* add: whose references change (null: all) */
    const Bitmapset *changed_relids; /* added or removed */
    const Bitmapset *except_relids;  /* remove: whose references stay */
    int sublevels_up;
} NullingRelidsContext;

static Node *
add_nulling_relids_mutator(Node *node, void *context_arg)
{
    NullingRelidsContext *context = (NullingRelidsContext *) context_arg;
    if (node == nullptr)
        return nullptr;

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up &&
            (context->target_relids == nullptr ||
             bms_is_member(var->varno, context->target_relids))) {
            Var *newvar = (Var *) copyObject(var);
            newvar->varnullingrels = bms_union(var->varnullingrels, context->changed_relids);
            return (Node *) newvar;
        }
    } else if (IsA(node, PlaceHolderVar)) {
        PlaceHolderVar *placeholder = (PlaceHolderVar *) node;
        if ((int) placeholder->phlevelsup == context->sublevels_up &&
            (context->target_relids == nullptr ||
             bms_overlap(placeholder->phrels, context->target_relids))) {
            PlaceHolderVar *newplaceholder = (PlaceHolderVar *) copyObject(placeholder);
            newplaceholder->phnullingrels =
                bms_union(placeholder->phnullingrels, context->changed_relids);
            return (Node *) newplaceholder;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *result = query_tree_mutator((Query *) node, add_nulling_relids_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) result;
    }
    return expression_tree_mutator(node, add_nulling_relids_mutator, context);
}

Node *
add_nulling_relids(Node *node, const Bitmapset *target_relids, const Bitmapset *added_relids)
{
    NullingRelidsContext context = {target_relids, added_relids, nullptr, 0};
    return query_or_expression_tree_mutator(node, add_nulling_relids_mutator, &context, 0);
}

static Node *
remove_nulling_relids_mutator(Node *node, void *context_arg)
{
    NullingRelidsContext *context = (NullingRelidsContext *) context_arg;
    if (node == nullptr)
        return nullptr;

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up &&
            !bms_is_member(var->varno, context->except_relids) &&
            bms_overlap(var->varnullingrels, context->changed_relids)) {
            Var *newvar = (Var *) copyObject(var);
            newvar->varnullingrels = bms_difference(var->varnullingrels, context->changed_relids);
            return (Node *) newvar;
        }
    } else if (IsA(node, PlaceHolderVar)) {
        PlaceHolderVar *placeholder = (PlaceHolderVar *) node;
        if ((int) placeholder->phlevelsup == context->sublevels_up &&
            !bms_overlap(placeholder->phrels, context->except_relids)) {
            /* The contents first: they may hold references of this level themselves. */
            PlaceHolderVar *newplaceholder = (PlaceHolderVar *) expression_tree_mutator(
                node, remove_nulling_relids_mutator, context);
            newplaceholder->phnullingrels =
                bms_difference(newplaceholder->phnullingrels, context->changed_relids);
            newplaceholder->phrels =
                bms_difference(newplaceholder->phrels, context->changed_relids);
            return (Node *) newplaceholder;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *result =
            query_tree_mutator((Query *) node, remove_nulling_relids_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) result;
    }
    return expression_tree_mutator(node, remove_nulling_relids_mutator, context);
}

Node *
remove_nulling_relids(Node *node, const Bitmapset *removable_relids,
                      const Bitmapset *except_relids)
{
    NullingRelidsContext context = {nullptr, removable_relids, except_relids, 0};
    return query_or_expression_tree_mutator(node, remove_nulling_relids_mutator, &context, 0);
}

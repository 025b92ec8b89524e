/*
 * var.cpp
 *    Column references in expression trees: which relations and columns an expression uses,
 *    the references themselves, and the flattening of references to join outputs and to
 *    grouping outputs into the expressions behind them.
 *
 * A reference's level (varlevelsup) counts query levels up from where it stands; a walk
 * that enters a sub-query raises the level it looks for by one, so "level 0" always means
 * the query the walk started in.
 *
 * Column sets are bitmapsets of column numbers offset by 7 (the lowest system column is
 * -6), so that system columns and the whole-row reference (0) fit as positive members.
 *
 * Relation sets of references include the outer joins that can null them (varnullingrels,
 * phnullingrels): a clause over a nullable column needs the outer join done first.
 *
 * The flattening passes are mutators: they return a new tree and never change their input.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "optimizer/optimizer.h"
#include "optimizer/placeholder.h"
#include "optimizer/prep.h"
#include "rewrite/rewriteManip.h"

/* ----------------------------------------------------------------
 * Relation sets
 * ----------------------------------------------------------------
 */

typedef struct PullVarnosContext
{
    Bitmapset *varnos;
    PlannerInfo *root;
    int sublevels_up; /* the level looked for, relative to the node being walked */
} PullVarnosContext;

/*
 * The planner's record of placeholder phid, or null. The planner state keeps its records
 * in creation order only, so they are searched; a level holds few placeholders.
 */
static PlaceHolderInfo *
placeholder_info_for_id(PlannerInfo *root, Index phid)
{
    ListCell *cell;
    foreach(cell, root->placeholder_list) {
        PlaceHolderInfo *phinfo = (PlaceHolderInfo *) lfirst(cell);
        if (phinfo->phid == phid)
            return phinfo;
    }
    return nullptr;
}

/*
 * The relations a level-matching placeholder needs: where it is evaluated, not what its
 * expression mentions, since it is computed once at its evaluation level and then passed up.
 */
static Bitmapset *
placeholder_varnos(PlannerInfo *root, const PlaceHolderVar *phv)
{
    PlaceHolderInfo *phinfo =
        phv->phlevelsup == 0 ? placeholder_info_for_id(root, phv->phid) : nullptr;

    if (phinfo == nullptr)
        return bms_copy(phv->phrels);
    if (bms_equal(phv->phrels, phinfo->ph_var->phrels))
        return bms_copy(phinfo->ph_eval_at);

    /*
     * A copy translated for a child of an append relation: its relations differ from the
     * record's by the parent/child swap, and the evaluation level must follow that swap.
     */
    Bitmapset *removed = bms_difference(phinfo->ph_var->phrels, phv->phrels);
    Bitmapset *eval_at = bms_difference(phinfo->ph_eval_at, removed);
    if (!bms_equal(eval_at, phinfo->ph_eval_at))
        eval_at = bms_join(eval_at, bms_difference(phv->phrels, phinfo->ph_var->phrels));
    return eval_at;
}

static bool
pull_varnos_walker(Node *node, void *context_arg)
{
    PullVarnosContext *context = (PullVarnosContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up) {
            context->varnos = bms_add_member(context->varnos, var->varno);
            context->varnos = bms_add_members(context->varnos, var->varnullingrels);
        }
        return false;
    }
    if (IsA(node, CurrentOfExpr)) {
        if (context->sublevels_up == 0)
            context->varnos = bms_add_member(context->varnos, ((CurrentOfExpr *) node)->cvarno);
        return false;
    }
    if (IsA(node, PlaceHolderVar)) {
        const PlaceHolderVar *phv = (const PlaceHolderVar *) node;
        if ((int) phv->phlevelsup == context->sublevels_up && context->root != nullptr) {
            context->varnos = bms_join(context->varnos, placeholder_varnos(context->root, phv));
            context->varnos = bms_add_members(context->varnos, phv->phnullingrels);
            return false;
        }
        /* Without a planner state, or at another level, its expression tells. */
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, pull_varnos_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, pull_varnos_walker, context);
}

Bitmapset *
pull_varnos(PlannerInfo *root, Node *node)
{
    return pull_varnos_of_level(root, node, 0);
}

Bitmapset *
pull_varnos_of_level(PlannerInfo *root, Node *node, int levelsup)
{
    PullVarnosContext context = {nullptr, root, levelsup};

    /* A Query at the top is the level the references are counted from. */
    (void) query_or_expression_tree_walker(node, pull_varnos_walker, &context, 0);
    return context.varnos;
}

/* ----------------------------------------------------------------
 * Column sets
 * ----------------------------------------------------------------
 */

typedef struct PullVarattnosContext
{
    Bitmapset *varattnos;
    Index varno;
    int sublevels_up;
} PullVarattnosContext;

static bool
pull_varattnos_walker(Node *node, void *opaque)
{
    PullVarattnosContext *context = (PullVarattnosContext *) opaque;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == (int) context->varno && (int) var->varlevelsup == context->sublevels_up)
            context->varattnos =
                bms_add_member(context->varattnos, var->varattno - FirstLowInvalidHeapAttributeNumber);
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, pull_varattnos_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, pull_varattnos_walker, context);
}

void
pull_varattnos(Node *node, Index varno, Bitmapset **varattnos)
{
    PullVarattnosContext context;
    context.varattnos = *varattnos;
    context.varno = varno;
    context.sublevels_up = 0;
    (void) query_or_expression_tree_walker(node, pull_varattnos_walker, &context, 0);
    *varattnos = context.varattnos;
}

/* ----------------------------------------------------------------
 * Lists of references
 * ----------------------------------------------------------------
 */

typedef struct PullVarsContext
{
    List *vars;
    int sublevels_up;
} PullVarsContext;

static bool
pull_vars_walker(Node *node, void *context_arg)
{
    PullVarsContext *context = (PullVarsContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        if ((int) ((Var *) node)->varlevelsup == context->sublevels_up)
            context->vars = lappend(context->vars, node);
        return false;
    }
    if (IsA(node, PlaceHolderVar)) {
        if ((int) ((PlaceHolderVar *) node)->phlevelsup == context->sublevels_up)
            context->vars = lappend(context->vars, node);
        /* The placeholder stands for its expression: what is inside is not a reference here. */
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, pull_vars_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, pull_vars_walker, context);
}

List *
pull_vars_of_level(Node *node, int levelsup)
{
    PullVarsContext context = {NIL, levelsup};
    (void) query_or_expression_tree_walker(node, pull_vars_walker, &context, 0);
    return context.vars;
}

typedef struct PullVarClauseContext
{
    List *varlist;
    int flags;
} PullVarClauseContext;

static bool
pull_var_clause_walker(Node *node, void *context_arg)
{
    PullVarClauseContext *context = (PullVarClauseContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        if (((Var *) node)->varlevelsup != 0)
            elog(ERROR, "Upper-level Var found where not expected");
        context->varlist = lappend(context->varlist, node);
        return false;
    }
    if (IsA(node, Aggref)) {
        if (((Aggref *) node)->agglevelsup != 0)
            elog(ERROR, "Upper-level Aggref found where not expected");
        if (context->flags & VARPULL_INCLUDE_AGGREGATES) {
            context->varlist = lappend(context->varlist, node);
            return false;
        }
        if (!(context->flags & VARPULL_RECURSE_AGGREGATES))
            elog(ERROR, "Aggref found where not expected");
    } else if (IsA(node, GroupingFunc)) {
        if (((GroupingFunc *) node)->agglevelsup != 0)
            elog(ERROR, "Upper-level GROUPING found where not expected");
        if (context->flags & VARPULL_INCLUDE_AGGREGATES) {
            context->varlist = lappend(context->varlist, node);
            return false;
        }
        if (!(context->flags & VARPULL_RECURSE_AGGREGATES))
            elog(ERROR, "GROUPING found where not expected");
    } else if (IsA(node, WindowFunc)) {
        if (context->flags & VARPULL_INCLUDE_WINDOWFUNCS) {
            context->varlist = lappend(context->varlist, node);
            return false;
        }
        if (!(context->flags & VARPULL_RECURSE_WINDOWFUNCS))
            elog(ERROR, "WindowFunc found where not expected");
    } else if (IsA(node, PlaceHolderVar)) {
        if (((PlaceHolderVar *) node)->phlevelsup != 0)
            elog(ERROR, "Upper-level PlaceHolderVar found where not expected");
        if (context->flags & VARPULL_INCLUDE_PLACEHOLDERS) {
            context->varlist = lappend(context->varlist, node);
            return false;
        }
        if (!(context->flags & VARPULL_RECURSE_PLACEHOLDERS))
            elog(ERROR, "PlaceHolderVar found where not expected");
    }
    return expression_tree_walker(node, pull_var_clause_walker, context);
}

List *
pull_var_clause(Node *node, int flags)
{
    /* Each pair of flags is a choice: both at once make no sense. */
    Assert((flags & (VARPULL_INCLUDE_AGGREGATES | VARPULL_RECURSE_AGGREGATES)) !=
           (VARPULL_INCLUDE_AGGREGATES | VARPULL_RECURSE_AGGREGATES));
    Assert((flags & (VARPULL_INCLUDE_WINDOWFUNCS | VARPULL_RECURSE_WINDOWFUNCS)) !=
           (VARPULL_INCLUDE_WINDOWFUNCS | VARPULL_RECURSE_WINDOWFUNCS));
    Assert((flags & (VARPULL_INCLUDE_PLACEHOLDERS | VARPULL_RECURSE_PLACEHOLDERS)) !=
           (VARPULL_INCLUDE_PLACEHOLDERS | VARPULL_RECURSE_PLACEHOLDERS));

    PullVarClauseContext context = {NIL, flags};
    (void) pull_var_clause_walker(node, &context);
    return context.varlist;
}

/* ----------------------------------------------------------------
 * Tests for references
 * ----------------------------------------------------------------
 */

static bool
contain_var_clause_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return ((Var *) node)->varlevelsup == 0;
    if (IsA(node, CurrentOfExpr))
        return true;
    if (IsA(node, PlaceHolderVar) && ((PlaceHolderVar *) node)->phlevelsup == 0)
        return true;
    /* An outer-level placeholder may still hold references of this level. */
    return expression_tree_walker(node, contain_var_clause_walker, context);
}

bool
contain_var_clause(Node *node)
{
    return contain_var_clause_walker(node, nullptr);
}

static bool
contain_vars_of_level_walker(Node *node, void *context_arg)
{
    int *sublevels_up = (int *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return (int) ((Var *) node)->varlevelsup == *sublevels_up;
    if (IsA(node, CurrentOfExpr))
        return *sublevels_up == 0;
    if (IsA(node, PlaceHolderVar) && (int) ((PlaceHolderVar *) node)->phlevelsup == *sublevels_up)
        return true;
    if (IsA(node, Query)) {
        (*sublevels_up)++;
        bool result = query_tree_walker((Query *) node, contain_vars_of_level_walker,
                                        sublevels_up, 0);
        (*sublevels_up)--;
        return result;
    }
    return expression_tree_walker(node, contain_vars_of_level_walker, sublevels_up);
}

bool
contain_vars_of_level(Node *node, int levelsup)
{
    int sublevels_up = levelsup;
    return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &sublevels_up, 0);
}

static bool
contain_vars_returning_old_or_new_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        return var->varlevelsup == 0 && var->varreturningtype != VAR_RETURNING_DEFAULT;
    }
    if (IsA(node, ReturningExpr))
        return ((ReturningExpr *) node)->retlevelsup == 0;
    return expression_tree_walker(node, contain_vars_returning_old_or_new_walker, context);
}

bool
contain_vars_returning_old_or_new(Node *node)
{
    return contain_vars_returning_old_or_new_walker(node, nullptr);
}

typedef struct LocateVarContext
{
    int location;
    int sublevels_up;
} LocateVarContext;

static bool
locate_var_of_level_walker(Node *node, void *context_arg)
{
    LocateVarContext *context = (LocateVarContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        /* A reference without a position is no help in an error message: keep looking. */
        if ((int) var->varlevelsup == context->sublevels_up && var->location >= 0) {
            context->location = var->location;
            return true;
        }
        return false;
    }
    if (IsA(node, CurrentOfExpr))
        return false; /* it carries no position */
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, locate_var_of_level_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, locate_var_of_level_walker, context);
}

int
locate_var_of_level(Node *node, int levelsup)
{
    LocateVarContext context = {-1, levelsup};
    (void) query_or_expression_tree_walker(node, locate_var_of_level_walker, &context, 0);
    return context.location;
}

/* ----------------------------------------------------------------
 * Flattening of join alias and grouping references
 * ----------------------------------------------------------------
 */

typedef struct AliasFlattenContext
{
    PlannerInfo *root;      /* may be null */
    Query *query;           /* its range table says what a reference stands for */
    int sublevels_up;       /* current sub-query depth */
    bool possible_sublink;  /* could the expressions contain sub-links at all? */
    bool inserted_sublink;  /* has a sub-link been put in at the current depth? */
} AliasFlattenContext;

/* The replacement expression for a reference, copied and moved to the reference's depth. */
static Node *
copy_alias_expression(Node *expr, const Var *var, AliasFlattenContext *context)
{
    Node *copy = (Node *) copyObject(expr);

    if (context->sublevels_up != 0)
        IncrementVarSublevelsUp(copy, context->sublevels_up, 0);
    /* Errors about the replacement should point where the reference stood. */
    if (IsA(copy, Var))
        ((Var *) copy)->location = var->location;
    return copy;
}

/*
 * Whether a join output column is "standard": a reference (possibly coerced, or merged by
 * COALESCE for a FULL JOIN USING column) to columns of the join's inputs, into which the
 * outer join's nulling marks can be pushed down directly.
 */
static bool
is_standard_join_alias_expression(Node *newnode, const Var *oldvar)
{
    if (newnode == nullptr)
        return false;
    if (IsA(newnode, Var))
        return ((Var *) newnode)->varlevelsup == oldvar->varlevelsup;
    if (IsA(newnode, PlaceHolderVar))
        return ((PlaceHolderVar *) newnode)->phlevelsup == oldvar->varlevelsup;
    if (IsA(newnode, FuncExpr)) {
        const FuncExpr *fexpr = (const FuncExpr *) newnode;
        return fexpr->funcformat == COERCE_IMPLICIT_CAST && fexpr->args != NIL &&
               is_standard_join_alias_expression((Node *) linitial(fexpr->args), oldvar);
    }
    if (IsA(newnode, RelabelType))
        return is_standard_join_alias_expression((Node *) ((RelabelType *) newnode)->arg, oldvar);
    if (IsA(newnode, CoerceViaIO))
        return is_standard_join_alias_expression((Node *) ((CoerceViaIO *) newnode)->arg, oldvar);
    if (IsA(newnode, ArrayCoerceExpr))
        return is_standard_join_alias_expression((Node *) ((ArrayCoerceExpr *) newnode)->arg,
                                                 oldvar);
    if (IsA(newnode, CoalesceExpr)) {
        ListCell *cell;
        foreach(cell, ((CoalesceExpr *) newnode)->args)
            if (!is_standard_join_alias_expression((Node *) lfirst(cell), oldvar))
                return false;
        return true;
    }
    return false;
}

/* Adds the reference's nulling marks to the references inside a standard expression. */
static void
adjust_standard_join_alias_expression(Node *newnode, const Var *oldvar)
{
    if (IsA(newnode, Var)) {
        Var *var = (Var *) newnode;
        var->varnullingrels = bms_add_members(var->varnullingrels, oldvar->varnullingrels);
    } else if (IsA(newnode, PlaceHolderVar)) {
        PlaceHolderVar *phv = (PlaceHolderVar *) newnode;
        phv->phnullingrels = bms_add_members(phv->phnullingrels, oldvar->varnullingrels);
    } else if (IsA(newnode, FuncExpr)) {
        adjust_standard_join_alias_expression((Node *) linitial(((FuncExpr *) newnode)->args),
                                              oldvar);
    } else if (IsA(newnode, RelabelType)) {
        adjust_standard_join_alias_expression((Node *) ((RelabelType *) newnode)->arg, oldvar);
    } else if (IsA(newnode, CoerceViaIO)) {
        adjust_standard_join_alias_expression((Node *) ((CoerceViaIO *) newnode)->arg, oldvar);
    } else if (IsA(newnode, ArrayCoerceExpr)) {
        adjust_standard_join_alias_expression((Node *) ((ArrayCoerceExpr *) newnode)->arg, oldvar);
    } else if (IsA(newnode, CoalesceExpr)) {
        ListCell *cell;
        foreach(cell, ((CoalesceExpr *) newnode)->args)
            adjust_standard_join_alias_expression((Node *) lfirst(cell), oldvar);
    }
}

/*
 * Carries the nulling marks of a replaced join alias reference over to its replacement:
 * into the references of a standard expression, else by wrapping the replacement in a
 * placeholder that goes null as the reference did.
 */
static Node *
add_nullingrels_if_needed(AliasFlattenContext *context, Node *newnode, const Var *oldvar)
{
    if (oldvar->varnullingrels == nullptr)
        return newnode;
    if (is_standard_join_alias_expression(newnode, oldvar)) {
        adjust_standard_join_alias_expression(newnode, oldvar);
        return newnode;
    }
    if (context->root == nullptr)
        elog(ERROR, "unsupported join alias expression");

    Bitmapset *relids = pull_varnos_of_level(context->root, newnode, oldvar->varlevelsup);
    if (relids == nullptr) {
        /*
         * A variable-free expression: it is evaluated at the join itself. Only a reference
         * of this level can say which join that is.
         */
        if (oldvar->varlevelsup > 0)
            elog(ERROR, "unsupported join alias expression");
        relids = get_relids_for_join(context->query, oldvar->varno);
        relids = bms_del_member(relids, oldvar->varno);
    }
    PlaceHolderVar *phv = make_placeholder_expr(context->root, (Expr *) newnode, relids);
    phv->phlevelsup = oldvar->varlevelsup;
    phv->phnullingrels = bms_copy(oldvar->varnullingrels);
    return (Node *) phv;
}

/* A placeholder's relation set with each join replaced by the base relations below it. */
static Bitmapset *
alias_relid_set(Query *query, Bitmapset *relids)
{
    Bitmapset *result = nullptr;
    int rtindex = -1;

    while ((rtindex = bms_next_member(relids, rtindex)) >= 0) {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(query->rtable, rtindex - 1);
        if (rte->rtekind == RTE_JOIN)
            result = bms_join(result, get_relids_for_join(query, rtindex));
        else
            result = bms_add_member(result, rtindex);
    }
    return result;
}

/* Enters a sub-query with its own sub-link bookkeeping; skip_flag names the lists left as they are. */
static Node *
flatten_subquery(Query *subquery, MutatorCallback mutator, AliasFlattenContext *context,
                 int skip_flag)
{
    context->sublevels_up++;
    bool saved_inserted = context->inserted_sublink;
    context->inserted_sublink = subquery->hasSubLinks;

    Query *newquery = query_tree_mutator(subquery, mutator, context, skip_flag);
    newquery->hasSubLinks |= context->inserted_sublink;

    context->inserted_sublink = saved_inserted;
    context->sublevels_up--;
    return (Node *) newquery;
}

/* Notes whether the replacement brought a sub-link in, when that is still unknown. */
static void
note_inserted_sublink(AliasFlattenContext *context, Node *replacement)
{
    if (context->possible_sublink && !context->inserted_sublink)
        context->inserted_sublink = checkExprHasSubLink(replacement);
}

static Node *
flatten_join_alias_vars_mutator(Node *node, void *context_arg)
{
    AliasFlattenContext *context = (AliasFlattenContext *) context_arg;

    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;

        if ((int) var->varlevelsup != context->sublevels_up)
            return node;
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(context->query->rtable, var->varno - 1);
        if (rte->rtekind != RTE_JOIN)
            return node;

        if (var->varattno == 0) {
            /* The whole join row: a ROW() of its live columns. */
            List *fields = NIL;
            List *colnames = NIL;
            for (int i = 0; i < list_length(rte->joinaliasvars); i++) {
                Node *alias = (Node *) list_nth(rte->joinaliasvars, i);
                if (alias == nullptr)
                    continue; /* a dropped column */
                Node *field = copy_alias_expression(alias, var, context);
                field = flatten_join_alias_vars_mutator(field, context);
                fields = lappend(fields, field);
                colnames = lappend(colnames, copyObject(list_nth(rte->eref->colnames, i)));
            }
            RowExpr *rowexpr = makeNode(RowExpr);
            rowexpr->args = fields;
            rowexpr->row_typeid = var->vartype;
            rowexpr->row_format = COERCE_IMPLICIT_CAST;
            rowexpr->colnames = colnames;
            rowexpr->location = var->location;
            return add_nullingrels_if_needed(context, (Node *) rowexpr, var);
        }

        Assert(var->varattno > 0);
        Node *alias = (Node *) list_nth(rte->joinaliasvars, var->varattno - 1);
        Assert(alias != nullptr);
        Node *newvar = copy_alias_expression(alias, var, context);
        /* A join's column may itself be a column of a lower join. */
        newvar = flatten_join_alias_vars_mutator(newvar, context);
        note_inserted_sublink(context, newvar);
        return add_nullingrels_if_needed(context, newvar, var);
    }
    if (IsA(node, PlaceHolderVar)) {
        PlaceHolderVar *phv =
            (PlaceHolderVar *) expression_tree_mutator(node, flatten_join_alias_vars_mutator,
                                                       context);
        /* Its scope must name base relations, as the expression inside now does. */
        if ((int) phv->phlevelsup == context->sublevels_up)
            phv->phrels = alias_relid_set(context->query, phv->phrels);
        return (Node *) phv;
    }
    if (IsA(node, Query))
        return flatten_subquery((Query *) node, flatten_join_alias_vars_mutator, context,
                                WALK_SKIP_JOIN_ALIAS_VARS);
    return expression_tree_mutator(node, flatten_join_alias_vars_mutator, context);
}

static AliasFlattenContext
alias_flatten_context(PlannerInfo *root, Query *query)
{
    AliasFlattenContext context;
    context.root = root;
    context.query = query;
    context.sublevels_up = 0;
    context.possible_sublink = query->hasSubLinks;
    context.inserted_sublink = query->hasSubLinks;
    return context;
}

Node *
flatten_join_alias_vars(PlannerInfo *root, Query *query, Node *node)
{
    AliasFlattenContext context = alias_flatten_context(root, query);
    return flatten_join_alias_vars_mutator(node, &context);
}

/*
 * Carries the nulling marks of a replaced grouping reference (set by grouping sets, which
 * null the columns a set does not group by) over to the grouping expression.
 */
static Node *
mark_nullable_by_grouping(PlannerInfo *root, Node *newnode, const Var *oldvar)
{
    if (root == nullptr || oldvar->varnullingrels == nullptr)
        return newnode;

    Bitmapset *relids = pull_varnos_of_level(root, newnode, oldvar->varlevelsup);
    if (relids != nullptr)
        return add_nulling_relids(newnode, relids, oldvar->varnullingrels);

    /*
     * A variable-free expression cannot carry the marks itself: a placeholder over the whole
     * join tree does, so that it reads null where the grouping step nulls it. A volatile or
     * set-returning expression must stay where it is evaluated.
     */
    if (contain_volatile_functions(newnode) || expression_returns_set(newnode))
        return newnode;
    PlaceHolderVar *phv = make_placeholder_expr(
        root, (Expr *) newnode, get_relids_in_jointree((Node *) root->parse->jointree, true, false));
    phv->phlevelsup = oldvar->varlevelsup;
    phv->phnullingrels = bms_copy(oldvar->varnullingrels);
    return (Node *) phv;
}

static Node *
flatten_group_exprs_mutator(Node *node, void *context_arg)
{
    AliasFlattenContext *context = (AliasFlattenContext *) context_arg;

    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;

        if ((int) var->varlevelsup != context->sublevels_up)
            return node;
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(context->query->rtable, var->varno - 1);
        if (rte->rtekind != RTE_GROUP)
            return node;

        Assert(var->varattno > 0 && var->varattno <= list_length(rte->groupexprs));
        Node *newvar =
            copy_alias_expression((Node *) list_nth(rte->groupexprs, var->varattno - 1), var,
                                  context);
        note_inserted_sublink(context, newvar);
        return mark_nullable_by_grouping(context->root, newvar, var);
    }
    if (IsA(node, Aggref)) {
        Aggref *agg = (Aggref *) node;

        if ((int) agg->agglevelsup == context->sublevels_up) {
            /*
             * An aggregate of this level reads its arguments below the grouping step, so
             * only its direct arguments (evaluated per group) refer to grouping outputs.
             */
            Aggref *newagg = makeNode(Aggref);
            memcpy(newagg, agg, sizeof(Aggref));
            newagg->aggdirectargs =
                (List *) flatten_group_exprs_mutator((Node *) agg->aggdirectargs, context);
            return (Node *) newagg;
        }
        if ((int) agg->agglevelsup > context->sublevels_up)
            return node;
        /* An aggregate of a sub-query: walked normally. */
    }
    if (IsA(node, GroupingFunc)) {
        /* Its arguments are never evaluated, only matched against the grouping sets. */
        if ((int) ((GroupingFunc *) node)->agglevelsup >= context->sublevels_up)
            return node;
    }
    if (IsA(node, Query))
        return flatten_subquery((Query *) node, flatten_group_exprs_mutator, context,
                                WALK_SKIP_GROUP_EXPRS);
    return expression_tree_mutator(node, flatten_group_exprs_mutator, context);
}

Node *
flatten_group_exprs(PlannerInfo *root, Query *query, Node *node)
{
    AliasFlattenContext context = alias_flatten_context(root, query);
    return flatten_group_exprs_mutator(node, &context);
}

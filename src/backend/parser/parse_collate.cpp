/*
 * parse_collate.cpp
 *    Collation assignment: after an expression is built, one bottom-up pass gives every
 *    collatable node its result collation and every function, operator or aggregate call
 *    the collation it compares its inputs under.
 *
 * Collations are derived as SQL derives them: a COLLATE clause is explicit, a column or a
 * collatable value is implicit, and two different non-default implicit collations make a
 * conflict that is an error only where a collation is actually needed (a sort or group
 * key, a hypothetical-set aggregate's argument pair, a common collation the caller must
 * have). Elsewhere a conflict leaves collation 0 in the node, and a collation-sensitive
 * function reports it when it runs.
 *
 * Relies on the node accessors of nodes/nodeFuncs (exprCollation, exprSetCollation ...,
 * which ignore nodes without such a field) and on the type rows for default collations.
 *
 * Invariants: a state's strength only rises while children are merged; the conflict pair
 * (collation2, location2) is meaningful only while the strength is COLLATE_CONFLICT; an
 * explicit mismatch raises at once, so no state ever holds two explicit collations.
 */
#include "norvex.h"

#include "catalog/qz_collation.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_collate.h"
#include "utils/lsyscache.h"

/* Aggregate kind letters (Aggref.aggkind). */
#define COLLATE_AGGKIND_NORMAL 'n'
#define COLLATE_AGGKIND_ORDERED_SET 'o'
#define COLLATE_AGGKIND_HYPOTHETICAL 'h'

/* The collation derived so far at one tree level. */
typedef struct CollationState
{
    ParseState *pstate; /* for error positions */
    Oid collation;
    CollationStrength strength;
    int location;
    Oid collation2; /* the other collation of a conflict */
    int location2;
} CollationState;

static bool assign_collations_walker(Node *node, void *context_arg);

static CollationState
fresh_state(ParseState *pstate)
{
    return CollationState{pstate, InvalidOid, COLLATE_NONE, -1, InvalidOid, -1};
}

static void
report_implicit_mismatch(const CollationState *state)
{
    ereport(ERROR, errcode(ERRCODE_COLLATION_MISMATCH),
            errmsg("collation mismatch between implicit collations \"%s\" and \"%s\"",
                   get_collation_name(state->collation), get_collation_name(state->collation2)),
            errhint("You can choose the collation by applying the COLLATE clause to one or both "
                    "expressions."),
            parser_errposition(state->pstate, state->location2));
}

/* Merges one child's derivation into the parent's state. */
static void
merge_collation_state(Oid collation, CollationStrength strength, int location, Oid collation2,
                      int location2, CollationState *parent)
{
    if (strength > parent->strength) {
        parent->collation = collation;
        parent->strength = strength;
        parent->location = location;
        if (strength == COLLATE_CONFLICT) {
            parent->collation2 = collation2;
            parent->location2 = location2;
        }
        return;
    }
    if (strength < parent->strength || collation == parent->collation)
        return;

    switch (strength) {
        case COLLATE_NONE:
        case COLLATE_CONFLICT:
            break;
        case COLLATE_IMPLICIT:
            /* The database default gives way to any other implicit collation. */
            if (parent->collation == DEFAULT_COLLATION_OID) {
                parent->collation = collation;
                parent->location = location;
            } else if (collation != DEFAULT_COLLATION_OID) {
                parent->strength = COLLATE_CONFLICT;
                parent->collation2 = collation;
                parent->location2 = location;
            }
            break;
        case COLLATE_EXPLICIT:
            ereport(ERROR, errcode(ERRCODE_COLLATION_MISMATCH),
                    errmsg("collation mismatch between explicit collations \"%s\" and \"%s\"",
                           get_collation_name(parent->collation), get_collation_name(collation)),
                    parser_errposition(parent->pstate, location));
            break;
    }
}

void
assign_expr_collations(ParseState *pstate, Node *expr)
{
    CollationState state = fresh_state(pstate);
    (void) assign_collations_walker(expr, &state);
}

void
assign_list_collations(ParseState *pstate, List *exprs)
{
    ListCell *cell;
    foreach(cell, exprs)
        assign_expr_collations(pstate, (Node *) lfirst(cell));
}

/* Each field of the query is independent; a list at the top of a field holds independent
 * expressions (target entries, conditions). */
static bool
assign_query_collations_walker(Node *node, void *context_arg)
{
    ParseState *pstate = (ParseState *) context_arg;
    if (node == nullptr)
        return false;
    /* Set-operation analysis assigned the arms' collations already. */
    if (IsA(node, SetOperationStmt))
        return false;
    if (IsA(node, List))
        assign_list_collations(pstate, (List *) node);
    else
        assign_expr_collations(pstate, node);
    return false;
}

void
assign_query_collations(ParseState *pstate, Query *query)
{
    /* The range table and WITH queries were assigned when they were analysed. */
    (void) query_tree_walker(query, assign_query_collations_walker, pstate,
                             WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_QUERIES);
}

Oid
select_common_collation(ParseState *pstate, List *exprs, bool none_ok)
{
    CollationState state = fresh_state(pstate);
    (void) assign_collations_walker((Node *) exprs, &state);
    if (state.strength == COLLATE_CONFLICT) {
        if (none_ok)
            return InvalidOid;
        report_implicit_mismatch(&state);
    }
    return state.collation;
}

/* Whether the aggregate's sorted arguments may decide its input collation. */
static bool
sort_collations_merge(const Aggref *aggref)
{
    return list_length(aggref->args) == 1 && !OidIsValid(get_func_variadictype(aggref->aggfnoid));
}

static void
assign_ordered_set_collations(Aggref *aggref, CollationState *state)
{
    bool merge_sorted = sort_collations_merge(aggref);
    ListCell *cell;

    (void) assign_collations_walker((Node *) aggref->aggdirectargs, state);
    foreach(cell, aggref->args) {
        Node *entry = (Node *) lfirst(cell);
        if (merge_sorted)
            (void) assign_collations_walker(entry, state);
        else
            assign_expr_collations(state->pstate, entry);
    }
}

/*
 * A hypothetical-set aggregate compares each hypothetical direct argument with the sorted
 * column in the same position, so each pair must agree on one collation; the sort column is
 * relabelled to it when it differs.
 */
static void
assign_hypothetical_collations(Aggref *aggref, CollationState *state)
{
    bool merge_sorted = sort_collations_merge(aggref);
    int extra = list_length(aggref->aggdirectargs) - list_length(aggref->args);
    int direct_count = list_length(aggref->aggdirectargs);

    for (int i = 0; i < extra; i++)
        (void) assign_collations_walker((Node *) list_nth(aggref->aggdirectargs, i), state);

    for (int i = extra < 0 ? 0 : extra; i < direct_count; i++) {
        Node *direct = (Node *) list_nth(aggref->aggdirectargs, i);
        TargetEntry *sorted = (TargetEntry *) list_nth(aggref->args, i - extra);
        CollationState pair = fresh_state(state->pstate);

        (void) assign_collations_walker(direct, &pair);
        (void) assign_collations_walker((Node *) sorted->expr, &pair);
        if (pair.strength == COLLATE_CONFLICT)
            report_implicit_mismatch(&pair);

        Node *sorted_expr = (Node *) sorted->expr;
        if (OidIsValid(pair.collation) && pair.collation != exprCollation(sorted_expr))
            sorted->expr = (Node *) makeRelabelType(sorted_expr, exprType(sorted_expr),
                                                    exprTypmod(sorted_expr), pair.collation,
                                                    COERCE_IMPLICIT_CAST);
        if (merge_sorted)
            merge_collation_state(pair.collation, pair.strength, pair.location, pair.collation2,
                                  pair.location2, state);
    }
}

static void
assign_aggregate_collations(Aggref *aggref, CollationState *state)
{
    ListCell *cell;

    switch (aggref->aggkind) {
        case COLLATE_AGGKIND_NORMAL:
            /* ORDER BY-only columns do not take part in the aggregate's input collation. */
            foreach(cell, aggref->args) {
                TargetEntry *entry = (TargetEntry *) lfirst(cell);
                if (entry->resjunk)
                    assign_expr_collations(state->pstate, (Node *) entry);
                else
                    (void) assign_collations_walker((Node *) entry, state);
            }
            break;
        case COLLATE_AGGKIND_ORDERED_SET:
            assign_ordered_set_collations(aggref, state);
            break;
        case COLLATE_AGGKIND_HYPOTHETICAL:
            assign_hypothetical_collations(aggref, state);
            break;
        default:
            elog(ERROR, "unrecognized aggkind: %d", (int) aggref->aggkind);
    }
    assign_expr_collations(state->pstate, (Node *) aggref->aggfilter);
}

/* Walks the children of a node whose own collation follows from its result type. */
static void
walk_ordinary_children(Node *node, CollationState *local)
{
    ListCell *cell;

    switch (nodeTag(node)) {
        case T_Aggref:
            assign_aggregate_collations((Aggref *) node, local);
            break;
        case T_WindowFunc: {
            WindowFunc *window = (WindowFunc *) node;
            (void) assign_collations_walker((Node *) window->args, local);
            assign_expr_collations(local->pstate, (Node *) window->aggfilter);
            break;
        }
        case T_CaseExpr: {
            /* The test expression was assigned when the CASE was analysed; only results count. */
            CaseExpr *case_expr = (CaseExpr *) node;
            foreach(cell, case_expr->args) {
                CaseWhen *when = (CaseWhen *) lfirst(cell);
                (void) assign_collations_walker((Node *) when->expr, local);
                (void) assign_collations_walker((Node *) when->result, local);
            }
            (void) assign_collations_walker((Node *) case_expr->defresult, local);
            break;
        }
        case T_SubscriptingRef: {
            /* Subscripts choose elements; they have nothing to do with the result's collation. */
            SubscriptingRef *subscripting = (SubscriptingRef *) node;
            assign_expr_collations(local->pstate, (Node *) subscripting->refupperindexpr);
            assign_expr_collations(local->pstate, (Node *) subscripting->reflowerindexpr);
            (void) assign_collations_walker((Node *) subscripting->refexpr, local);
            (void) assign_collations_walker((Node *) subscripting->refassgnexpr, local);
            break;
        }
        default:
            (void) expression_tree_walker(node, assign_collations_walker, local);
            break;
    }
}

static bool
assign_collations_walker(Node *node, void *context_arg)
{
    CollationState *context = (CollationState *) context_arg;
    CollationState local = fresh_state(context->pstate);
    Oid collation = InvalidOid;
    CollationStrength strength = COLLATE_NONE;
    int location = -1;

    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_CollateExpr: {
            CollateExpr *collate = (CollateExpr *) node;
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            collation = collate->collOid;
            strength = COLLATE_EXPLICIT;
            location = collate->location;
            break;
        }
        case T_FieldSelect: {
            FieldSelect *select = (FieldSelect *) node;
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            if (OidIsValid(select->resultcollid)) {
                collation = select->resultcollid;
                strength = COLLATE_IMPLICIT;
                location = exprLocation(node);
            }
            break;
        }
        case T_RowExpr:
            /* The members of a row are compared one by one: each is independent. */
            assign_list_collations(context->pstate, ((RowExpr *) node)->args);
            return false;
        case T_RowCompareExpr: {
            RowCompareExpr *compare = (RowCompareExpr *) node;
            List *collations = NIL;
            int count = list_length(compare->largs);
            for (int i = 0; i < count; i++) {
                List *pair = list_make2(list_nth(compare->largs, i), list_nth(compare->rargs, i));
                collations =
                    lappend_oid(collations, select_common_collation(context->pstate, pair, true));
                list_free(pair);
            }
            compare->inputcollids = collations;
            return false;
        }
        case T_CoerceToDomain: {
            CoerceToDomain *coerce = (CoerceToDomain *) node;
            Oid domain_collation = get_typcollation(coerce->resulttype);
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            if (domain_collation == DEFAULT_COLLATION_OID) {
                /* A domain without a collation of its own keeps its input's. */
                collation = local.collation;
                strength = local.strength;
                location = local.location;
            } else if (OidIsValid(domain_collation)) {
                collation = domain_collation;
                strength = COLLATE_IMPLICIT;
                location = exprLocation(node);
            }
            exprSetCollation(node, strength == COLLATE_CONFLICT ? InvalidOid : collation);
            break;
        }
        case T_TargetEntry:
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            /* A sort or group key cannot be sorted without a collation. */
            if (local.strength == COLLATE_CONFLICT && ((TargetEntry *) node)->ressortgroupref != 0)
                report_implicit_mismatch(&local);
            collation = local.collation;
            strength = local.strength;
            location = local.location;
            break;
        case T_InferenceElem:
        case T_RangeTblRef:
        case T_JoinExpr:
        case T_FromExpr:
        case T_OnConflictExpr:
        case T_SortGroupClause:
        case T_MergeAction:
            /* Containers: their expressions are assigned, they have no collation of their own. */
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            return false;
        case T_Query: {
            /* A sub-select was assigned when it was analysed; its first column speaks for it. */
            Query *query = (Query *) node;
            if (query->targetList == NIL)
                return false;
            TargetEntry *first = (TargetEntry *) linitial(query->targetList);
            if (first->resjunk)
                return false;
            collation = exprCollation((Node *) first->expr);
            strength = COLLATE_IMPLICIT;
            location = exprLocation((Node *) first->expr);
            break;
        }
        case T_List:
            (void) expression_tree_walker(node, assign_collations_walker, &local);
            collation = local.collation;
            strength = local.strength;
            location = local.location;
            break;
        case T_Var:
        case T_Const:
        case T_Param:
        case T_CoerceToDomainValue:
        case T_CaseTestExpr:
        case T_SetToDefault:
        case T_CurrentOfExpr:
            collation = exprCollation(node);
            if (OidIsValid(collation)) {
                strength = COLLATE_IMPLICIT;
                location = exprLocation(node);
            }
            break;
        default: {
            walk_ordinary_children(node, &local);
            Oid type_collation = get_typcollation(exprType(node));
            if (OidIsValid(type_collation)) {
                if (local.strength > COLLATE_NONE) {
                    collation = local.collation;
                    strength = local.strength;
                    location = local.location;
                } else {
                    collation = type_collation;
                    strength = COLLATE_IMPLICIT;
                    location = exprLocation(node);
                }
            }
            exprSetCollation(node, strength == COLLATE_CONFLICT ? InvalidOid : collation);
            exprSetInputCollation(node, local.strength == COLLATE_CONFLICT ? InvalidOid
                                                                           : local.collation);
            break;
        }
    }

    merge_collation_state(collation, strength, location, local.collation2, local.location2,
                          context);
    return false;
}

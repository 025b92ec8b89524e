/*
 * prepqual.cpp
 *    Canonical AND/OR form of conditions, and the logical negation of an expression.
 *
 * canonicalize_qual flattens nested ANDs and ORs, folds constant arms away, and factors out
 * the conditions common to every arm of an OR: (A AND B) OR (A AND C) becomes
 * A AND (B OR C), which lets the common condition be used as a restriction or an index
 * condition on its own. It does not push NOTs down and does not convert to conjunctive
 * normal form, which can blow up exponentially.
 *
 * Two semantics: a WHERE-style condition (a null result rejects the row, so NULL behaves as
 * FALSE) and a CHECK-style condition (a null result passes, so NULL behaves as TRUE).
 *
 * Inputs are never changed: new nodes are built, and unchanged sub-expressions are shared
 * with the input. Clause equality is structural (equal).
 */
#include "norvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/optimizer.h"
#include "utils/lsyscache.h"

/* ----------------------------------------------------------------
 * Negation
 * ----------------------------------------------------------------
 */

Expr *
negate_clause(Expr *clause)
{
    if (clause == nullptr)
        elog(ERROR, "can't negate an empty subexpression");

    switch (nodeTag(clause)) {
        case T_Const: {
            const Const *constant = (const Const *) clause;
            /* NOT NULL is NULL. */
            if (constant->constisnull)
                return (Expr *) makeBoolConst(false, true);
            return (Expr *) makeBoolConst(!DatumGetBool(constant->constvalue), false);
        }
        case T_OpExpr: {
            const OpExpr *opexpr = (const OpExpr *) clause;
            Oid negator = get_negator(opexpr->opno);
            if (!OidIsValid(negator))
                break;
            OpExpr *newopexpr = makeNode(OpExpr);
            newopexpr->opno = negator;
            newopexpr->opfuncid = InvalidOid; /* looked up when needed */
            newopexpr->opresulttype = opexpr->opresulttype;
            newopexpr->opretset = opexpr->opretset;
            newopexpr->opcollid = opexpr->opcollid;
            newopexpr->inputcollid = opexpr->inputcollid;
            newopexpr->args = opexpr->args;
            newopexpr->location = opexpr->location;
            return (Expr *) newopexpr;
        }
        case T_ScalarArrayOpExpr: {
            /* NOT (x = ANY (a)) is x <> ALL (a). */
            const ScalarArrayOpExpr *saopexpr = (const ScalarArrayOpExpr *) clause;
            Oid negator = get_negator(saopexpr->opno);
            if (!OidIsValid(negator))
                break;
            ScalarArrayOpExpr *newopexpr = makeNode(ScalarArrayOpExpr);
            newopexpr->opno = negator;
            newopexpr->opfuncid = InvalidOid;
            newopexpr->hashfuncid = InvalidOid;
            newopexpr->negfuncid = InvalidOid;
            newopexpr->useOr = !saopexpr->useOr;
            newopexpr->inputcollid = saopexpr->inputcollid;
            newopexpr->args = saopexpr->args;
            newopexpr->location = saopexpr->location;
            return (Expr *) newopexpr;
        }
        case T_BoolExpr: {
            const BoolExpr *expr = (const BoolExpr *) clause;
            switch (expr->boolop) {
                case AND_EXPR:
                case OR_EXPR: {
                    /* De Morgan: the result is not flattened again. */
                    List *negated = NIL;
                    ListCell *cell;
                    foreach(cell, expr->args)
                        negated = lappend(negated, negate_clause((Expr *) lfirst(cell)));
                    return (Expr *) (expr->boolop == AND_EXPR ? make_orclause(negated)
                                                               : make_andclause(negated));
                }
                case NOT_EXPR:
                    return (Expr *) linitial(expr->args);
                default:
                    elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
            }
            break;
        }
        case T_NullTest: {
            const NullTest *test = (const NullTest *) clause;
            /*
             * For a row, IS NULL means every field is null and IS NOT NULL that none is: a
             * row with some null fields is neither, so the tests are not each other's negation.
             */
            if (test->argisrow)
                break;
            NullTest *newtest = makeNode(NullTest);
            newtest->arg = test->arg;
            newtest->nulltesttype = test->nulltesttype == IS_NULL ? IS_NOT_NULL : IS_NULL;
            newtest->argisrow = test->argisrow;
            newtest->location = test->location;
            return (Expr *) newtest;
        }
        case T_BooleanTest: {
            const BooleanTest *test = (const BooleanTest *) clause;
            BooleanTest *newtest = makeNode(BooleanTest);
            newtest->arg = test->arg;
            switch (test->booltesttype) {
                case IS_TRUE: newtest->booltesttype = IS_NOT_TRUE; break;
                case IS_NOT_TRUE: newtest->booltesttype = IS_TRUE; break;
                case IS_FALSE: newtest->booltesttype = IS_NOT_FALSE; break;
                case IS_NOT_FALSE: newtest->booltesttype = IS_FALSE; break;
                case IS_UNKNOWN: newtest->booltesttype = IS_NOT_UNKNOWN; break;
                case IS_NOT_UNKNOWN: newtest->booltesttype = IS_UNKNOWN; break;
                default:
                    elog(ERROR, "unrecognized booltesttype: %d", (int) test->booltesttype);
            }
            newtest->location = test->location;
            return (Expr *) newtest;
        }
        default:
            break;
    }
    return (Expr *) make_notclause((Node *) clause);
}

/* ----------------------------------------------------------------
 * Flattening
 * ----------------------------------------------------------------
 */

/* The list with every AND (is_and) or OR member replaced by its own flattened arguments. */
static List *
flatten_nested(List *list, bool is_and)
{
    List *result = NIL;
    ListCell *cell;

    foreach(cell, list) {
        Node *item = (Node *) lfirst(cell);
        if (is_and ? is_andclause(item) : is_orclause(item))
            result = list_concat(result, flatten_nested(((BoolExpr *) item)->args, is_and));
        else
            result = lappend(result, item);
    }
    return result;
}

static List *
flatten_nested_ands(List *andlist)
{
    return flatten_nested(andlist, true);
}

static List *
flatten_nested_ors(List *orlist)
{
    return flatten_nested(orlist, false);
}

/* ----------------------------------------------------------------
 * Factoring common OR terms
 * ----------------------------------------------------------------
 */

/* Whether clause occurs in the arm: as an argument of an AND arm, or as the arm itself. */
static bool
arm_contains(Node *arm, Node *clause)
{
    if (is_andclause(arm))
        return list_member(((BoolExpr *) arm)->args, clause);
    return equal(arm, clause);
}

/*
 * One OR: the clauses every arm contains are pulled out as an AND around what remains of
 * the OR. An arm that contains nothing but such clauses makes the rest of the OR redundant.
 */
static Expr *
factor_common_or_terms(List *orlist)
{
    if (orlist == NIL)
        return (Expr *) makeBoolConst(false, false); /* an OR of nothing is false */
    if (list_length(orlist) == 1)
        return (Expr *) linitial(orlist);

    /* The candidates: the shortest AND arm's arguments, or a non-AND arm itself. */
    List *reference = NIL;
    int reference_length = 0;
    ListCell *cell;
    foreach(cell, orlist) {
        Node *arm = (Node *) lfirst(cell);
        if (!is_andclause(arm)) {
            reference = list_make1(arm);
            break;
        }
        List *args = ((BoolExpr *) arm)->args;
        if (reference == NIL || list_length(args) < reference_length) {
            reference = args;
            reference_length = list_length(args);
        }
    }
    /* A clause repeated within the reference arm is one candidate. */
    reference = list_union(NIL, reference);

    List *winners = NIL;
    foreach(cell, reference) {
        Node *candidate = (Node *) lfirst(cell);
        bool in_every_arm = true;
        ListCell *arm_cell;
        foreach(arm_cell, orlist) {
            if (!arm_contains((Node *) lfirst(arm_cell), candidate)) {
                in_every_arm = false;
                break;
            }
        }
        if (in_every_arm)
            winners = lappend(winners, candidate);
    }
    if (winners == NIL)
        return (Expr *) make_orclause(orlist);

    /* What remains of each arm without the winners. */
    List *remaining = NIL;
    foreach(cell, orlist) {
        Node *arm = (Node *) lfirst(cell);
        if (is_andclause(arm)) {
            List *rest = list_difference(((BoolExpr *) arm)->args, winners);
            if (rest == NIL) {
                /* This arm is the winners alone: the OR adds nothing to them. */
                remaining = NIL;
                break;
            }
            remaining = lappend(remaining, list_length(rest) == 1 ? linitial(rest)
                                                                   : (void *) make_andclause(rest));
        } else {
            if (list_member(winners, arm)) {
                remaining = NIL;
                break;
            }
            remaining = lappend(remaining, arm);
        }
    }

    if (remaining != NIL) {
        if (list_length(remaining) == 1)
            winners = lappend(winners, linitial(remaining));
        else
            winners = lappend(winners, make_orclause(flatten_nested_ors(remaining)));
    }
    if (list_length(winners) == 1)
        return (Expr *) linitial(winners);
    return (Expr *) make_andclause(flatten_nested_ands(winners));
}

/* ----------------------------------------------------------------
 * The canonicalising walk
 * ----------------------------------------------------------------
 */

static bool
is_true_const(const Node *node)
{
    return !((const Const *) node)->constisnull && DatumGetBool(((const Const *) node)->constvalue);
}

static bool
is_false_const(const Node *node)
{
    return !((const Const *) node)->constisnull && !DatumGetBool(((const Const *) node)->constvalue);
}

static Expr *
find_common_or_terms(Expr *qual, bool is_check)
{
    if (is_orclause(qual)) {
        List *arms = NIL;
        ListCell *cell;
        foreach(cell, ((BoolExpr *) qual)->args) {
            Expr *arm = find_common_or_terms((Expr *) lfirst(cell), is_check);
            if (IsA(arm, Const)) {
                if (is_check) {
                    /* NULL passes a check like TRUE, and either passes the whole OR. */
                    if (is_false_const((Node *) arm))
                        continue;
                    return (Expr *) makeBoolConst(true, false);
                }
                /* NULL rejects a row like FALSE; only TRUE decides the whole OR. */
                if (!is_true_const((Node *) arm))
                    continue;
                return arm;
            }
            arms = lappend(arms, arm);
        }
        return factor_common_or_terms(flatten_nested_ors(arms));
    }
    if (is_andclause(qual)) {
        List *items = NIL;
        ListCell *cell;
        foreach(cell, ((BoolExpr *) qual)->args) {
            Expr *item = find_common_or_terms((Expr *) lfirst(cell), is_check);
            if (IsA(item, Const)) {
                if (is_check) {
                    if (!is_false_const((Node *) item))
                        continue;
                    return item;
                }
                if (is_true_const((Node *) item))
                    continue;
                return (Expr *) makeBoolConst(false, false);
            }
            items = lappend(items, item);
        }
        items = flatten_nested_ands(items);
        if (items == NIL)
            return (Expr *) makeBoolConst(true, false);
        if (list_length(items) == 1)
            return (Expr *) linitial(items);
        return (Expr *) make_andclause(items);
    }
    /* Anything else, a NOT included, is left as it is. */
    return qual;
}

Expr *
canonicalize_qual(Expr *qual, bool is_check)
{
    if (qual == nullptr)
        return nullptr;
    /* A qualification list (implicit AND) must be made explicit first. */
    Assert(!IsA(qual, List));
    return find_common_or_terms(qual, is_check);
}

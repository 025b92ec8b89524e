/*
 * rewriteHandler.cpp
 *    The rewriter: turns one analysed query into the list of queries that are planned.
 *
 * Two passes in a fixed order. RewriteQuery completes INSERT and UPDATE target lists and
 * applies the non-SELECT rules of data-modifying statements, recursing over the queries the
 * rules produce; a stack of (relation, event) pairs being expanded detects rules that call
 * themselves. fireRIRrules then expands every view reference into its stored query,
 * recursively, with a list of the views being expanded for the same purpose, and adds row
 * security last.
 *
 * Everything read about a relation comes from its relation-cache entry (rules, triggers,
 * defaults); rule trees owned by the cache are never changed: whatever is changed is copied
 * first. New trees live in the caller's memory context; locks are kept to transaction end.
 * An ERROR leaves the input tree partly changed: callers drop it with the transaction.
 *
 * PLACEHOLDER for automatically updatable views until they are built: a view without an
 * INSTEAD rule has no INSTEAD trigger and cannot be changed (view_has_instead_trigger,
 * error_view_not_updatable, rewriteTargetView at the end of this file).
 */
#include "norvex.h"

#include "rewrite/rewriteHandler.h"

#include "access/relation.h"
#include "access/table.h"
#include "catalog/dependency.h"
#include "commands/trigger.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "optimizer/optimizer.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteSearchCycle.h"
#include "rewrite/rewrite_rules.h"
#include "rewrite/rowsecurity.h"
#include "storage/lmgr.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"

/* Values of session_replication_role. */
enum : int
{
    REPLICATION_ROLE_ORIGIN = 0,
    REPLICATION_ROLE_REPLICA = 1,
    REPLICATION_ROLE_LOCAL = 2,
};

/* Objects with identifiers below this one were made by the system itself. */
static constexpr Oid FIRST_NORMAL_OBJECT_ID = 16384;

/*
 * Whether the view was created as a security barrier. The relation cache keeps no parsed
 * view options yet, so no view is one.
 */
static bool
view_is_security_barrier(Relation view)
{
    return false;
}

/* Range-table entry index (1-based) of the list. */
static inline RangeTblEntry *
range_entry(int index, List *rtable)
{
    return (RangeTblEntry *) list_nth(rtable, index - 1);
}

/* One entry of the recursion stack of RewriteQuery. */
typedef struct ActiveRuleEvent
{
    Oid relation_id;
    CmdType event;
} ActiveRuleEvent;

static List *RewriteQuery(Query *parsetree, List *rewrite_events, int orig_rt_length,
                          int num_ctes_processed);

/* ----------------------------------------------------------------
 * Locks on stored trees
 * ----------------------------------------------------------------
 */

typedef struct AcquireLocksContext
{
    bool for_execute;
} AcquireLocksContext;

static bool
acquire_locks_in_sublinks(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        AcquireLocksContext *locks = (AcquireLocksContext *) context;

        AcquireRewriteLocks((Query *) node, locks->for_execute, false);
        return false;
    }
    return expression_tree_walker(node, acquire_locks_in_sublinks, context);
}

/* Locks the relations of every sub-select of an expression (such as a rule condition). */
static void
lockSubLinkRelations(Node *node, bool for_execute)
{
    AcquireLocksContext context = {for_execute};

    acquire_locks_in_sublinks(node, &context);
}

/* A stored join's alias list, with references to columns dropped since as null pointers. */
static void
repair_join_alias_vars(Query *parsetree, RangeTblEntry *join, int join_index)
{
    List *new_vars = NIL;
    ListCell *cell;

    foreach(cell, join->joinaliasvars) {
        Node *item = (Node *) lfirst(cell);
        Node *looked_through = strip_implicit_coercions(item);

        if (looked_through != nullptr && IsA(looked_through, Var)) {
            Var *var = (Var *) looked_through;

            if (var->varlevelsup == 0) {
                if (var->varno <= 0 || var->varno >= join_index)
                    elog(ERROR, "unexpected varno %d in JOIN RTE %d", var->varno, join_index);
                RangeTblEntry *input = range_entry(var->varno, parsetree->rtable);

                if (get_rte_attribute_is_dropped(input, var->varattno))
                    item = nullptr;
            }
        }
        new_vars = lappend(new_vars, item);
    }
    join->joinaliasvars = new_vars;
}

void
AcquireRewriteLocks(Query *parsetree, bool forExecute, bool forUpdatePushedDown)
{
    int index = 0;
    ListCell *cell;

    foreach(cell, parsetree->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

        index++;
        switch (rte->rtekind) {
        case RTE_RELATION: {
            LOCKMODE lockmode = AccessShareLock;

            if (forExecute) {
                if (forUpdatePushedDown && rte->rellockmode == AccessShareLock)
                    rte->rellockmode = RowShareLock;
                lockmode = rte->rellockmode;
            }
            Relation rel = relation_open(rte->relid, lockmode);

            rte->relkind = rel->class_row->relkind;
            relation_close(rel, NoLock);
            break;
        }
        case RTE_JOIN:
            repair_join_alias_vars(parsetree, rte, index);
            break;
        case RTE_SUBQUERY:
            AcquireRewriteLocks(rte->subquery, forExecute,
                                forUpdatePushedDown ||
                                    get_parse_rowmark(parsetree, index) != nullptr);
            break;
        default:
            break;
        }
    }
    foreach(cell, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);

        AcquireRewriteLocks((Query *) cte->ctequery, forExecute, false);
    }
    if (parsetree->hasSubLinks) {
        AcquireLocksContext context = {forExecute};

        query_tree_walker(parsetree, acquire_locks_in_sublinks, &context,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
    }
}

/* ----------------------------------------------------------------
 * Defaults and target-list completion
 * ----------------------------------------------------------------
 */

Node *
build_column_default(Relation rel, int attrno)
{
    TupleDesc desc = RelationGetDescr(rel);
    FormData_qz_attribute *att = TupleDescAttr(desc, attrno - 1);

    if (att->attidentity != '\0') {
        NextValueExpr *next = makeNode(NextValueExpr);

        next->seqid = getIdentitySequence(rel, (AttrNumber) attrno, false);
        next->typeId = att->atttypid;
        return (Node *) next;
    }

    Node *expr = nullptr;

    if (att->atthasdef) {
        expr = TupleDescGetDefault(desc, (AttrNumber) attrno);
        if (expr == nullptr)
            elog(ERROR, "default expression not found for attribute %d of relation \"%s\"",
                 attrno, RelationGetRelationName(rel));
    }
    if (expr == nullptr && att->attgenerated == '\0')
        expr = get_typdefault(att->atttypid);
    if (expr == nullptr)
        return nullptr;

    Oid expr_type = exprType(expr);

    expr = coerce_to_target_type(nullptr, expr, expr_type, att->atttypid, att->atttypmod,
                                 COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);
    if (expr == nullptr)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("column \"%s\" is of type %s but default expression is of type %s",
                       NameStr(att->attname), format_type_be(att->atttypid),
                       format_type_be(expr_type)),
                errhint("You will need to rewrite or cast the expression."));
    return expr;
}

/* A null of the column's type, through its domain's checks when the type is a domain. */
static Node *
column_null(FormData_qz_attribute *att)
{
    return coerce_null_to_domain(att->atttypid, att->atttypmod, att->attcollation,
                                 att->attlen, att->attbyval);
}

/* The node an assignment to part of a column builds on, or null for a plain value. */
static Node *
get_assignment_input(Node *node)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, FieldStore))
        return ((FieldStore *) node)->arg;
    if (IsA(node, SubscriptingRef)) {
        SubscriptingRef *sbsref = (SubscriptingRef *) node;

        return sbsref->refassgnexpr != nullptr ? sbsref->refexpr : nullptr;
    }
    return nullptr;
}

/*
 * Merges two assignments to parts of one column (c.f1 = ..., c.f2 = ...) into one
 * expression in which the earlier assignment is innermost, so that they apply left to right.
 */
static TargetEntry *
process_matched_tle(TargetEntry *src_tle, TargetEntry *prior_tle, const char *attrName)
{
    if (prior_tle == nullptr)
        return src_tle;

    Node *src_expr = (Node *) src_tle->expr;
    Node *prior_expr = (Node *) prior_tle->expr;
    CoerceToDomain *coerce_expr = nullptr;

    /* A domain over the column's type checks once, after every part is assigned. */
    if (src_expr != nullptr && IsA(src_expr, CoerceToDomain) && prior_expr != nullptr &&
        IsA(prior_expr, CoerceToDomain) &&
        ((CoerceToDomain *) src_expr)->resulttype ==
            ((CoerceToDomain *) prior_expr)->resulttype) {
        coerce_expr = (CoerceToDomain *) src_expr;
        src_expr = ((CoerceToDomain *) src_expr)->arg;
        prior_expr = ((CoerceToDomain *) prior_expr)->arg;
    }

    Node *src_input = get_assignment_input(src_expr);
    Node *prior_input = get_assignment_input(prior_expr);

    if (src_input == nullptr || prior_input == nullptr ||
        exprType(src_expr) != exprType(prior_expr))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("multiple assignments to same column \"%s\"", attrName));

    /* Both must assign into the same original value. */
    Node *bottom = prior_input;

    for (;;) {
        Node *next = get_assignment_input(bottom);

        if (next == nullptr)
            break;
        bottom = next;
    }
    if (!equal(bottom, src_input))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("multiple assignments to same column \"%s\"", attrName));

    Node *new_expr;

    if (IsA(src_expr, FieldStore)) {
        FieldStore *fstore = makeNode(FieldStore);

        if (IsA(prior_expr, FieldStore)) {
            memcpy(fstore, prior_expr, sizeof(FieldStore));
            fstore->newvals = list_concat_copy(((FieldStore *) prior_expr)->newvals,
                                               ((FieldStore *) src_expr)->newvals);
            fstore->fieldnums = list_concat_copy(((FieldStore *) prior_expr)->fieldnums,
                                                 ((FieldStore *) src_expr)->fieldnums);
        } else {
            memcpy(fstore, src_expr, sizeof(FieldStore));
            fstore->arg = prior_expr;
        }
        new_expr = (Node *) fstore;
    } else if (IsA(src_expr, SubscriptingRef)) {
        SubscriptingRef *sbsref = makeNode(SubscriptingRef);

        memcpy(sbsref, src_expr, sizeof(SubscriptingRef));
        sbsref->refexpr = prior_expr;
        new_expr = (Node *) sbsref;
    } else {
        elog(ERROR, "cannot happen");
        new_expr = nullptr;
    }

    if (coerce_expr != nullptr) {
        CoerceToDomain *domain = makeNode(CoerceToDomain);

        memcpy(domain, coerce_expr, sizeof(CoerceToDomain));
        domain->arg = new_expr;
        new_expr = (Node *) domain;
    }

    TargetEntry *result = flatCopyTargetEntry(src_tle);

    result->expr = new_expr;
    return result;
}

/* Whether any item of any row of the VALUES entry is DEFAULT. */
static bool
valuesListHasDefault(RangeTblEntry *rte)
{
    ListCell *row_cell;

    foreach(row_cell, rte->values_lists) {
        ListCell *item;

        foreach(item, (List *) lfirst(row_cell)) {
            if (IsA(lfirst(item), SetToDefault))
                return true;
        }
    }
    return false;
}

/* The 1-based VALUES columns that are DEFAULT in every row. */
static Bitmapset *
defaultOnlyValuesColumns(RangeTblEntry *rte)
{
    Bitmapset *default_only = nullptr;
    ListCell *row_cell;

    foreach(row_cell, rte->values_lists) {
        List *row = (List *) lfirst(row_cell);
        int column = 0;
        ListCell *item;

        if (row_cell == list_head(rte->values_lists)) {
            foreach(item, row) {
                column++;
                if (IsA(lfirst(item), SetToDefault))
                    default_only = bms_add_member(default_only, column);
            }
        } else {
            foreach(item, row) {
                column++;
                if (!IsA(lfirst(item), SetToDefault))
                    default_only = bms_del_member(default_only, column);
            }
        }
        if (bms_num_members(default_only) == 0)
            break;
    }
    return default_only;
}

List *
rewriteTargetListIU(List *targetList, CmdType commandType, OverrideKind override,
                    Relation target_relation, RangeTblEntry *values_rte, int values_rte_index,
                    Bitmapset **unused_values_attrnos)
{
    TupleDesc desc = RelationGetDescr(target_relation);
    int numattrs = RelationGetNumberOfAttributes(target_relation);
    TargetEntry **new_tles = (TargetEntry **) palloc0((numattrs + 1) * sizeof(TargetEntry *));
    List *junk_tlist = NIL;
    int next_junk_attrno = numattrs + 1;
    Bitmapset *default_only_cols = nullptr;
    bool default_only_computed = false;
    ListCell *cell;

    foreach(cell, targetList) {
        TargetEntry *old_tle = (TargetEntry *) lfirst(cell);

        if (!old_tle->resjunk) {
            int attrno = old_tle->resno;

            if (attrno < 1 || attrno > numattrs)
                elog(ERROR, "bogus resno %d in targetlist", attrno);
            FormData_qz_attribute *att = TupleDescAttr(desc, attrno - 1);

            if (att->attisdropped)
                continue;
            new_tles[attrno] = process_matched_tle(old_tle, new_tles[attrno],
                                                   NameStr(att->attname));
        } else {
            if (old_tle->resno != next_junk_attrno) {
                old_tle = flatCopyTargetEntry(old_tle);
                old_tle->resno = (int16) next_junk_attrno;
            }
            junk_tlist = lappend(junk_tlist, old_tle);
            next_junk_attrno++;
        }
    }

    List *new_tlist = NIL;

    for (int attrno = 1; attrno <= numattrs; attrno++) {
        FormData_qz_attribute *att = TupleDescAttr(desc, attrno - 1);
        TargetEntry *new_tle = new_tles[attrno];

        if (att->attisdropped)
            continue;

        bool apply_default = (new_tle == nullptr && commandType == CMD_INSERT) ||
                             (new_tle != nullptr && new_tle->expr != nullptr &&
                              IsA(new_tle->expr, SetToDefault));

        if (commandType == CMD_INSERT) {
            int values_attrno = 0;

            if (values_rte != nullptr && new_tle != nullptr && new_tle->expr != nullptr &&
                IsA(new_tle->expr, Var)) {
                Var *var = (Var *) new_tle->expr;

                if (var->varno == values_rte_index && var->varlevelsup == 0)
                    values_attrno = var->varattno;
            }
            auto is_default_only = [&]() {
                if (values_attrno == 0)
                    return false;
                if (!default_only_computed) {
                    default_only_cols = defaultOnlyValuesColumns(values_rte);
                    default_only_computed = true;
                }
                return bms_is_member(values_attrno, default_only_cols);
            };

            if (att->attidentity == ATTRIBUTE_IDENTITY_ALWAYS && !apply_default) {
                if (override == OVERRIDING_USER_VALUE)
                    apply_default = true;
                else if (override != OVERRIDING_SYSTEM_VALUE) {
                    if (is_default_only())
                        apply_default = true;
                    else
                        ereport(ERROR, errcode(ERRCODE_GENERATED_ALWAYS),
                                errmsg("cannot insert a non-DEFAULT value into column \"%s\"",
                                       NameStr(att->attname)),
                                errdetail("Column \"%s\" is an identity column defined as "
                                          "GENERATED ALWAYS.",
                                          NameStr(att->attname)),
                                errhint("Use OVERRIDING SYSTEM VALUE to override."));
                }
            }
            if (att->attidentity == ATTRIBUTE_IDENTITY_BY_DEFAULT &&
                override == OVERRIDING_USER_VALUE)
                apply_default = true;
            if (att->attgenerated != '\0' && !apply_default) {
                if (is_default_only())
                    apply_default = true;
                else
                    ereport(ERROR, errcode(ERRCODE_GENERATED_ALWAYS),
                            errmsg("cannot insert a non-DEFAULT value into column \"%s\"",
                                   NameStr(att->attname)),
                            errdetail("Column \"%s\" is a generated column.",
                                      NameStr(att->attname)));
            }
            if (values_attrno != 0 && apply_default && unused_values_attrnos != nullptr)
                *unused_values_attrnos = bms_add_member(*unused_values_attrnos, values_attrno);
        }

        if (commandType == CMD_UPDATE && new_tle != nullptr && !apply_default) {
            if (att->attidentity == ATTRIBUTE_IDENTITY_ALWAYS)
                ereport(ERROR, errcode(ERRCODE_GENERATED_ALWAYS),
                        errmsg("column \"%s\" can only be updated to DEFAULT",
                               NameStr(att->attname)),
                        errdetail("Column \"%s\" is an identity column defined as GENERATED "
                                  "ALWAYS.",
                                  NameStr(att->attname)));
            if (att->attgenerated != '\0')
                ereport(ERROR, errcode(ERRCODE_GENERATED_ALWAYS),
                        errmsg("column \"%s\" can only be updated to DEFAULT",
                               NameStr(att->attname)),
                        errdetail("Column \"%s\" is a generated column.",
                                  NameStr(att->attname)));
        }

        /* Generated columns are computed by the executor, never assigned. */
        if (att->attgenerated != '\0')
            continue;

        if (apply_default) {
            Node *default_expr = build_column_default(target_relation, attrno);

            if (default_expr == nullptr) {
                if (commandType == CMD_INSERT)
                    new_tle = nullptr;
                else
                    default_expr = column_null(att);
            }
            if (default_expr != nullptr)
                new_tle = makeTargetEntry(default_expr, (int16) attrno,
                                          pstrdup(NameStr(att->attname)), false);
        }
        if (new_tle != nullptr)
            new_tlist = lappend(new_tlist, new_tle);
    }
    pfree(new_tles);
    return list_concat(new_tlist, junk_tlist);
}

/* The first target entry of the query whose expression is column column of entry index. */
static int
values_column_target(Query *parsetree, int values_index, int column)
{
    ListCell *cell;

    foreach(cell, parsetree->targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(cell);
        Var *var = (Var *) tle->expr;

        if (var != nullptr && IsA(var, Var) && var->varno == values_index &&
            var->varattno == column && var->varlevelsup == 0)
            return tle->resno;
    }
    return 0;
}

/* Whether an INSERT on the view is rewritten onto its base table by rewriteTargetView. */
static List *matchLocks(CmdType event, Relation relation, int varno, Query *parsetree,
                        bool *hasUpdate);

static bool
view_is_auto_updatable_for_insert(Query *parsetree, Relation target_relation)
{
    if (target_relation->class_row->relkind != RELKIND_VIEW ||
        view_has_instead_trigger(target_relation, CMD_INSERT, NIL))
        return false;

    bool has_update = false;
    List *locks = matchLocks(CMD_INSERT, target_relation, parsetree->resultRelation,
                             parsetree, &has_update);
    ListCell *cell;

    foreach(cell, locks) {
        RewriteRule *rule = (RewriteRule *) lfirst(cell);

        if (rule->is_instead && rule->qualification == nullptr)
            return false;
    }
    return true;
}

/*
 * Replaces the DEFAULT items of a multi-row VALUES list by the column defaults; false when
 * some were left for the rewrite of an automatically updatable view onto its base table.
 */
static bool
rewriteValuesRTE(Query *parsetree, RangeTblEntry *rte, int rti, Relation target_relation,
                 Bitmapset *unused_cols)
{
    if (!valuesListHasDefault(rte))
        return true;

    int numattrs = list_length((List *) linitial(rte->values_lists));
    int *attrnos = (int *) palloc0((numattrs + 1) * sizeof(int));

    for (int column = 1; column <= numattrs; column++)
        attrnos[column] = values_column_target(parsetree, rti, column);

    bool is_auto_updatable_view =
        view_is_auto_updatable_for_insert(parsetree, target_relation);
    bool all_replaced = true;
    TupleDesc desc = RelationGetDescr(target_relation);
    List *new_values = NIL;
    ListCell *row_cell;

    foreach(row_cell, rte->values_lists) {
        List *new_row = NIL;
        int column = 0;
        ListCell *item;

        foreach(item, (List *) lfirst(row_cell)) {
            Node *col = (Node *) lfirst(item);

            column++;
            if (!IsA(col, SetToDefault)) {
                new_row = lappend(new_row, col);
                continue;
            }
            SetToDefault *def = (SetToDefault *) col;

            if (bms_is_member(column, unused_cols)) {
                new_row = lappend(new_row, makeNullConst(def->typeId, def->typeMod,
                                                         def->collation));
                continue;
            }
            int attrno = attrnos[column];

            if (attrno == 0)
                elog(ERROR, "cannot set value in column %d to DEFAULT", column);
            FormData_qz_attribute *att = TupleDescAttr(desc, attrno - 1);
            Node *new_expr = nullptr;

            if (!att->attisdropped)
                new_expr = build_column_default(target_relation, attrno);
            if (new_expr == nullptr) {
                if (is_auto_updatable_view) {
                    /* The base table's default applies after the view is rewritten. */
                    new_row = lappend(new_row, col);
                    all_replaced = false;
                    continue;
                }
                new_expr = column_null(att);
            }
            new_row = lappend(new_row, new_expr);
        }
        new_values = lappend(new_values, new_row);
    }
    rte->values_lists = new_values;
    pfree(attrnos);
    return all_replaced;
}

/* Every DEFAULT item of the VALUES entry becomes a typed null. */
static void
valuesDefaultsToNulls(RangeTblEntry *rte)
{
    List *new_values = NIL;
    ListCell *row_cell;

    foreach(row_cell, rte->values_lists) {
        List *new_row = NIL;
        ListCell *item;

        foreach(item, (List *) lfirst(row_cell)) {
            Node *col = (Node *) lfirst(item);

            if (IsA(col, SetToDefault)) {
                SetToDefault *def = (SetToDefault *) col;

                col = (Node *) makeNullConst(def->typeId, def->typeMod, def->collation);
            }
            new_row = lappend(new_row, col);
        }
        new_values = lappend(new_values, new_row);
    }
    rte->values_lists = new_values;
}

/* ----------------------------------------------------------------
 * Virtual generated columns
 * ----------------------------------------------------------------
 */

Node *
build_generation_expression(Relation rel, int attrno)
{
    FormData_qz_attribute *att = TupleDescAttr(RelationGetDescr(rel), attrno - 1);
    Node *expr = build_column_default(rel, attrno);

    if (expr == nullptr)
        elog(ERROR, "no generation expression found for column number %d of table \"%s\"",
             attrno, RelationGetRelationName(rel));
    if (att->attcollation != InvalidOid && att->attcollation != exprCollation(expr)) {
        CollateExpr *collate = makeNode(CollateExpr);

        collate->arg = expr;
        collate->collOid = att->attcollation;
        collate->location = -1;
        expr = (Node *) collate;
    }
    return expr;
}

Node *
expandVirtualGeneratedColumns(Node *node, Relation rel, int rt_index, RangeTblEntry *rte,
                              int result_relation)
{
    TupleDesc desc = RelationGetDescr(rel);
    List *tlist = NIL;

    for (int i = 0; i < desc->attribute_count; i++) {
        FormData_qz_attribute *att = TupleDescAttr(desc, i);

        if (att->attgenerated != ATTRIBUTE_GENERATED_VIRTUAL)
            continue;
        Node *expr = build_generation_expression(rel, i + 1);

        ChangeVarNodes(expr, 1, rt_index, 0);
        tlist = lappend(tlist, makeTargetEntry(expr, (int16) (i + 1), nullptr, false));
    }
    return ReplaceVarsFromTargetList(node, rt_index, 0, rte, tlist, result_relation,
                                     NoMatchRetarget, rt_index, nullptr);
}

Node *
expand_generated_columns_in_expr(Node *node, Relation rel, int rt_index)
{
    TupleDesc desc = RelationGetDescr(rel);

    if (desc->constraints == nullptr || !desc->constraints->has_generated_virtual)
        return node;

    RangeTblEntry *rte = makeNode(RangeTblEntry);

    rte->rtekind = RTE_RELATION;
    rte->eref = makeAlias(RelationGetRelationName(rel), NIL);
    rte->relid = RelationGetRelid(rel);
    return expandVirtualGeneratedColumns(node, rel, rt_index, rte, 0);
}

/* ----------------------------------------------------------------
 * Rule rewriting
 * ----------------------------------------------------------------
 */

/* The rules of the relation that fire for the event on the query's entry varno. */
static List *
matchLocks(CmdType event, Relation relation, int varno, Query *parsetree, bool *hasUpdate)
{
    RewriteRuleSet *rule_set = relation->rule_set;
    List *matching = NIL;

    if (rule_set == nullptr)
        return NIL;
    if (parsetree->commandType != CMD_SELECT && parsetree->resultRelation != varno)
        return NIL;

    for (int i = 0; i < rule_set->count; i++) {
        RewriteRule *rule = rule_set->rules[i];

        if (rule->event == CMD_UPDATE)
            *hasUpdate = true;
        if (rule->event != CMD_SELECT) {
            if (SessionReplicationRole == REPLICATION_ROLE_REPLICA) {
                if (rule->enabled == RULE_FIRES_ON_ORIGIN || rule->enabled == RULE_DISABLED)
                    continue;
            } else {
                if (rule->enabled == RULE_FIRES_ON_REPLICA || rule->enabled == RULE_DISABLED)
                    continue;
            }
            if (parsetree->commandType == CMD_MERGE)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot execute MERGE on relation \"%s\"",
                               RelationGetRelationName(relation)),
                        errdetail("MERGE is not supported for relations with rules."));
        }
        if (rule->event == event &&
            (parsetree->commandType != CMD_SELECT ||
             rangeTableEntry_used((Node *) parsetree, varno, 0)))
            matching = lappend(matching, rule);
    }
    return matching;
}

/* The query's FROM list without its first top-level reference to entry rtindex. */
static List *
joinTreeWithoutTarget(List *fromlist, int rtindex)
{
    ListCell *cell;

    foreach(cell, fromlist) {
        RangeTblRef *ref = (RangeTblRef *) lfirst(cell);

        if (IsA(ref, RangeTblRef) && ref->rtindex == rtindex)
            return list_delete_cell(fromlist, cell);
    }
    return fromlist;
}

/* Whether an entry of the range table hides a sub-select in an expression of its own. */
static bool
rangeTableHasSubLinks(List *rtable)
{
    ListCell *cell;

    foreach(cell, rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
        bool found = false;

        switch (rte->rtekind) {
        case RTE_RELATION:
            found = checkExprHasSubLink((Node *) rte->tablesample);
            break;
        case RTE_FUNCTION:
            found = checkExprHasSubLink((Node *) rte->functions);
            break;
        case RTE_ROWSETS:
            found = checkExprHasSubLink((Node *) rte->rowsets);
            break;
        case RTE_VALUES:
            found = checkExprHasSubLink((Node *) rte->values_lists);
            break;
        default:
            break;
        }
        if (found || checkExprHasSubLink((Node *) rte->securityQuals))
            return true;
    }
    return false;
}

/* A rule action prepared to run with the triggering query: its range table, FROM and WHERE. */
static Query *
rewriteRuleAction(Query *parsetree, Query *rule_action, Node *rule_qual, int rt_index,
                  CmdType event, bool *returning_flag)
{
    rule_action = (Query *) copyObject(rule_action);
    rule_qual = (Node *) copyObject(rule_qual);

    AcquireRewriteLocks(rule_action, true, false);
    lockSubLinkRelations(rule_qual, true);

    int current_varno = list_length(parsetree->rtable);
    Query **sub_action_ptr = nullptr;
    Query *sub_action = getInsertSelectQuery(rule_action, &sub_action_ptr);

    OffsetVarNodes((Node *) sub_action, current_varno, 0);
    OffsetVarNodes(rule_qual, current_varno, 0);
    ChangeVarNodes((Node *) sub_action, current_varno + 1, rt_index, 0);
    ChangeVarNodes(rule_qual, current_varno + 1, rt_index, 0);

    /* A subquery that now sees the outer query's columns must be marked lateral. */
    ListCell *cell;

    foreach(cell, sub_action->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

        if (rte->rtekind == RTE_SUBQUERY && !rte->lateral &&
            contain_vars_of_level((Node *) rte->subquery, 1))
            rte->lateral = true;
    }

    /* The triggering query's entries keep their indexes in every product query. */
    List *own_rtable = sub_action->rtable;
    List *own_perminfos = sub_action->rteperminfos;

    sub_action->rtable = (List *) copyObject(parsetree->rtable);
    sub_action->rteperminfos = (List *) copyObject(parsetree->rteperminfos);
    CombineRangeTables(&sub_action->rtable, &sub_action->rteperminfos, own_rtable,
                       own_perminfos);

    if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
        sub_action->hasSubLinks = rangeTableHasSubLinks(parsetree->rtable);
    sub_action->hasRowSecurity |= parsetree->hasRowSecurity;

    if (sub_action->commandType != CMD_UTILITY) {
        bool keep_original_rt =
            !rangeTableEntry_used((Node *) sub_action->jointree, rt_index, 0) &&
            (rangeTableEntry_used(rule_qual, rt_index, 0) ||
             rangeTableEntry_used(parsetree->jointree->quals, rt_index, 0));
        List *new_jointree = (List *) copyObject(parsetree->jointree->fromlist);

        if (!keep_original_rt)
            new_jointree = joinTreeWithoutTarget(new_jointree, rt_index);
        if (new_jointree != NIL) {
            if (sub_action->setOperations != nullptr)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional UNION/INTERSECT/EXCEPT statements are not "
                               "implemented"));
            sub_action->jointree->fromlist =
                list_concat(new_jointree, sub_action->jointree->fromlist);
            if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
                sub_action->hasSubLinks = checkExprHasSubLink((Node *) new_jointree);
        }
    }

    if (parsetree->cteList != NIL && sub_action->commandType != CMD_UTILITY) {
        foreach(cell, parsetree->cteList) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
            ListCell *own;

            foreach(own, sub_action->cteList) {
                CommonTableExpr *own_cte = (CommonTableExpr *) lfirst(own);

                if (strcmp(cte->ctename, own_cte->ctename) == 0)
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("WITH query name \"%s\" appears in both a rule action and "
                                   "the query being rewritten",
                                   cte->ctename));
            }
        }
        /* The triggering query's WITH queries come last: RewriteQuery counts on it. */
        sub_action->cteList =
            list_concat(sub_action->cteList, (List *) copyObject(parsetree->cteList));
        sub_action->hasRecursive |= parsetree->hasRecursive;
        sub_action->hasModifyingCTE |= parsetree->hasModifyingCTE;
        if (sub_action->hasModifyingCTE && rule_action != sub_action)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("INSERT ... SELECT rule actions are not supported for queries "
                           "having data-modifying statements in WITH"));
    }

    AddQual(sub_action, rule_qual);
    AddQual(sub_action, parsetree->jointree->quals);

    if ((event == CMD_INSERT || event == CMD_UPDATE) &&
        sub_action->commandType != CMD_UTILITY) {
        RangeTblEntry *target_rte = range_entry(rt_index, sub_action->rtable);

        sub_action = (Query *) ReplaceVarsFromTargetList(
            (Node *) sub_action, current_varno + 2, 0, target_rte, parsetree->targetList,
            sub_action->resultRelation,
            event == CMD_UPDATE ? NoMatchRetarget : NoMatchNull, rt_index,
            &sub_action->hasSubLinks);
        if (sub_action_ptr != nullptr)
            *sub_action_ptr = sub_action;
        else
            rule_action = sub_action;
    }

    if (parsetree->returningList == NIL) {
        rule_action->returningList = NIL;
    } else if (rule_action->returningList != NIL) {
        if (*returning_flag)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot have RETURNING lists in multiple rules"));
        *returning_flag = true;
        rule_action->returningList = (List *) ReplaceVarsFromTargetList(
            (Node *) parsetree->returningList, parsetree->resultRelation, 0,
            range_entry(parsetree->resultRelation, parsetree->rtable),
            rule_action->returningList, rule_action->resultRelation, NoMatchError, 0,
            &rule_action->hasSubLinks);
        rule_action->returningOldAlias = parsetree->returningOldAlias;
        rule_action->returningNewAlias = parsetree->returningNewAlias;
        if (parsetree->hasSubLinks && !rule_action->hasSubLinks)
            rule_action->hasSubLinks = checkExprHasSubLink((Node *) rule_action->returningList);
    }
    return rule_action;
}

/* Adds "NOT (rule condition)" to the copy of the query that runs where the rule does not. */
static void
addInvertedRuleQual(Query *qual_product, Query *parsetree, RewriteRule *rule, int rt_index,
                    CmdType event)
{
    Node *qual = (Node *) copyObject(rule->qualification);

    lockSubLinkRelations(qual, true);
    ChangeVarNodes(qual, PRS2_OLD_VARNO, rt_index, 0);
    if (event == CMD_INSERT || event == CMD_UPDATE)
        qual = ReplaceVarsFromTargetList(
            qual, PRS2_NEW_VARNO, 0, range_entry(rt_index, parsetree->rtable),
            parsetree->targetList, 0, event == CMD_UPDATE ? NoMatchRetarget : NoMatchNull,
            rt_index, &qual_product->hasSubLinks);
    AddInvertedQual(qual_product, qual);
}

static List *
applyEventRules(Query *parsetree, int rt_index, CmdType event, List *locks, bool *instead_flag,
                bool *returning_flag, Query **qual_product)
{
    List *results = NIL;
    ListCell *cell;

    foreach(cell, locks) {
        RewriteRule *rule = (RewriteRule *) lfirst(cell);
        QuerySourceKind source;

        if (rule->is_instead) {
            if (rule->qualification != nullptr) {
                source = QSRC_QUAL_INSTEAD_RULE;
            } else {
                source = QSRC_INSTEAD_RULE;
                *instead_flag = true;
            }
        } else {
            source = QSRC_NON_INSTEAD_RULE;
        }

        if (source == QSRC_QUAL_INSTEAD_RULE && !*instead_flag) {
            if (*qual_product == nullptr)
                *qual_product = (Query *) copyObject(parsetree);
            addInvertedRuleQual(*qual_product, parsetree, rule, rt_index, event);
        }

        ListCell *action_cell;

        foreach(action_cell, rule->actions) {
            Query *action = (Query *) lfirst(action_cell);

            if (action->commandType == CMD_NOTHING)
                continue;
            action = rewriteRuleAction(parsetree, action, rule->qualification, rt_index,
                                       event, returning_flag);
            action->querySource = source;
            action->canSetTag = false;
            results = lappend(results, action);
        }
    }
    return results;
}

/* The single query a data-modifying WITH query must rewrite to. */
static Query *
rewrite_modifying_cte(Query *cte_query, List *rewrite_events)
{
    List *newstuff = RewriteQuery(cte_query, rewrite_events, 0, 0);

    if (newstuff == NIL)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("DO INSTEAD NOTHING rules are not supported for data-modifying "
                       "statements in WITH"));
    if (list_length(newstuff) > 1) {
        ListCell *cell;

        foreach(cell, newstuff) {
            Query *query = (Query *) lfirst(cell);

            if (query->querySource == QSRC_QUAL_INSTEAD_RULE)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional DO INSTEAD rules are not supported for "
                               "data-modifying statements in WITH"));
            if (query->querySource == QSRC_NON_INSTEAD_RULE)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("DO ALSO rules are not supported for data-modifying "
                               "statements in WITH"));
        }
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("multi-statement DO INSTEAD rules are not supported for "
                       "data-modifying statements in WITH"));
    }
    Query *result = (Query *) linitial(newstuff);

    if (result->commandType < CMD_SELECT || result->commandType > CMD_MERGE)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("DO INSTEAD NOTIFY rules are not supported for data-modifying "
                       "statements in WITH"));
    return result;
}

/* The VALUES entry of the INSERT's top FROM list beyond the processed prefix, if any. */
static int
find_values_rte_index(Query *parsetree, int orig_rt_length)
{
    int values_index = 0;
    ListCell *cell;

    foreach(cell, parsetree->jointree->fromlist) {
        RangeTblRef *ref = (RangeTblRef *) lfirst(cell);

        if (!IsA(ref, RangeTblRef) || ref->rtindex <= orig_rt_length)
            continue;
        if (range_entry(ref->rtindex, parsetree->rtable)->rtekind != RTE_VALUES)
            continue;
        if (values_index != 0)
            elog(ERROR, "more than one VALUES RTE found");
        values_index = ref->rtindex;
    }
    return values_index;
}

/* Completes the target lists of the query; true when DEFAULT items remain in its VALUES. */
static bool
complete_target_lists(Query *parsetree, Relation rt_entry_relation, int orig_rt_length,
                      int *values_rte_index)
{
    bool defaults_remaining = false;

    *values_rte_index = 0;
    switch (parsetree->commandType) {
    case CMD_INSERT: {
        int values_index = find_values_rte_index(parsetree, orig_rt_length);

        if (values_index != 0) {
            RangeTblEntry *values_rte = range_entry(values_index, parsetree->rtable);
            Bitmapset *unused_values_attrnos = nullptr;

            parsetree->targetList = rewriteTargetListIU(
                parsetree->targetList, CMD_INSERT, parsetree->override, rt_entry_relation,
                values_rte, values_index, &unused_values_attrnos);
            if (!rewriteValuesRTE(parsetree, values_rte, values_index, rt_entry_relation,
                                  unused_values_attrnos))
                defaults_remaining = true;
            *values_rte_index = values_index;
        } else {
            parsetree->targetList =
                rewriteTargetListIU(parsetree->targetList, CMD_INSERT, parsetree->override,
                                    rt_entry_relation, nullptr, 0, nullptr);
        }
        if (parsetree->onConflict != nullptr &&
            parsetree->onConflict->action == ONCONFLICT_UPDATE)
            parsetree->onConflict->onConflictSet = rewriteTargetListIU(
                parsetree->onConflict->onConflictSet, CMD_UPDATE, parsetree->override,
                rt_entry_relation, nullptr, 0, nullptr);
        break;
    }
    case CMD_UPDATE:
        parsetree->targetList =
            rewriteTargetListIU(parsetree->targetList, CMD_UPDATE, parsetree->override,
                                rt_entry_relation, nullptr, 0, nullptr);
        break;
    case CMD_MERGE: {
        ListCell *cell;

        foreach(cell, parsetree->mergeActionList) {
            MergeAction *action = (MergeAction *) lfirst(cell);

            switch (action->commandType) {
            case CMD_NOTHING:
            case CMD_DELETE:
                break;
            case CMD_UPDATE:
            case CMD_INSERT:
                action->targetList =
                    rewriteTargetListIU(action->targetList, action->commandType,
                                        action->override, rt_entry_relation, nullptr, 0,
                                        nullptr);
                break;
            default:
                elog(ERROR, "unrecognized commandType: %d", (int) action->commandType);
            }
        }
        break;
    }
    case CMD_DELETE:
        break;
    default:
        elog(ERROR, "unrecognized commandType: %d", (int) parsetree->commandType);
    }
    return defaults_remaining;
}

/* Nulls the DEFAULT items left in the VALUES entry of each product INSERT. */
static void
finish_product_values(List *product_queries, int values_rte_index)
{
    ListCell *cell;

    foreach(cell, product_queries) {
        Query *pt = (Query *) lfirst(cell);

        if (pt->commandType == CMD_INSERT && pt->jointree != nullptr &&
            list_length(pt->jointree->fromlist) == 1) {
            RangeTblRef *ref = (RangeTblRef *) linitial(pt->jointree->fromlist);

            if (IsA(ref, RangeTblRef)) {
                RangeTblEntry *rte = range_entry(ref->rtindex, pt->rtable);

                if (rte->rtekind == RTE_SUBQUERY && rte->subquery != nullptr &&
                    rte->subquery->commandType == CMD_SELECT)
                    pt = rte->subquery;
            }
        }
        RangeTblEntry *values_rte = values_rte_index <= list_length(pt->rtable)
                                        ? range_entry(values_rte_index, pt->rtable)
                                        : nullptr;

        if (values_rte == nullptr || values_rte->rtekind != RTE_VALUES)
            elog(ERROR, "failed to find VALUES RTE in product query");
        valuesDefaultsToNulls(values_rte);
    }
}

static void
error_returning_not_supported(CmdType command, Relation relation)
{
    const char *name = RelationGetRelationName(relation);

    switch (command) {
    case CMD_INSERT:
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot perform INSERT RETURNING on relation \"%s\"", name),
                errhint("You need an unconditional ON INSERT DO INSTEAD rule with a "
                        "RETURNING clause."));
        break;
    case CMD_UPDATE:
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot perform UPDATE RETURNING on relation \"%s\"", name),
                errhint("You need an unconditional ON UPDATE DO INSTEAD rule with a "
                        "RETURNING clause."));
        break;
    case CMD_DELETE:
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot perform DELETE RETURNING on relation \"%s\"", name),
                errhint("You need an unconditional ON DELETE DO INSTEAD rule with a "
                        "RETURNING clause."));
        break;
    default:
        elog(ERROR, "unrecognized commandType: %d", (int) command);
    }
}

static List *
RewriteQuery(Query *parsetree, List *rewrite_events, int orig_rt_length,
             int num_ctes_processed)
{
    CmdType event = parsetree->commandType;
    bool instead = false;
    bool returning = false;
    bool updatableview = false;
    Query *qual_product = nullptr;
    List *rewritten = NIL;
    int cte_index = 0;
    ListCell *cell;

    /* Data-modifying WITH queries first; those of rule actions were done already. */
    foreach(cell, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);

        if (cte_index++ >= list_length(parsetree->cteList) - num_ctes_processed)
            break;
        Query *cte_query = (Query *) cte->ctequery;

        if (cte_query->commandType == CMD_SELECT)
            continue;
        cte->ctequery = (Node *) rewrite_modifying_cte(cte_query, rewrite_events);
    }
    num_ctes_processed = list_length(parsetree->cteList);

    /* A statement that analysis left without a target relation has no rules to fire. */
    if (event != CMD_SELECT && event != CMD_UTILITY && parsetree->resultRelation > 0) {
        int result_relation = parsetree->resultRelation;
        RangeTblEntry *rt_entry = range_entry(result_relation, parsetree->rtable);
        Relation rt_entry_relation = relation_open(rt_entry->relid, NoLock);
        int values_rte_index = 0;
        bool defaults_remaining = complete_target_lists(parsetree, rt_entry_relation,
                                                        orig_rt_length, &values_rte_index);
        bool has_update = false;
        List *locks =
            matchLocks(event, rt_entry_relation, result_relation, parsetree, &has_update);
        int product_orig_rt_length = list_length(parsetree->rtable);
        List *product_queries = applyEventRules(parsetree, result_relation, event, locks,
                                                &instead, &returning, &qual_product);

        if (defaults_remaining && product_queries != NIL)
            finish_product_values(product_queries, values_rte_index);

        if (!instead && rt_entry_relation->class_row->relkind == RELKIND_VIEW &&
            !view_has_instead_trigger(rt_entry_relation, event,
                                      parsetree->mergeActionList)) {
            if (qual_product != nullptr)
                error_view_not_updatable(rt_entry_relation, parsetree->commandType,
                                         parsetree->mergeActionList,
                                         gettext_noop("Views with conditional DO INSTEAD "
                                                      "rules are not automatically "
                                                      "updatable."));
            parsetree = rewriteTargetView(parsetree, rt_entry_relation);
            if (parsetree->commandType == CMD_INSERT)
                product_queries = lcons(parsetree, product_queries);
            else
                product_queries = lappend(product_queries, parsetree);
            instead = true;
            returning = true;
            updatableview = true;
        }

        if (product_queries != NIL) {
            ListCell *event_cell;

            foreach(event_cell, rewrite_events) {
                ActiveRuleEvent *active = (ActiveRuleEvent *) lfirst(event_cell);

                if (active->relation_id == RelationGetRelid(rt_entry_relation) &&
                    active->event == event)
                    ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("infinite recursion detected in rules for relation "
                                   "\"%s\"",
                                   RelationGetRelationName(rt_entry_relation)));
            }
            ActiveRuleEvent *active = (ActiveRuleEvent *) palloc(sizeof(ActiveRuleEvent));

            active->relation_id = RelationGetRelid(rt_entry_relation);
            active->event = event;
            rewrite_events = lappend(rewrite_events, active);

            ListCell *product_cell;

            foreach(product_cell, product_queries) {
                Query *pt = (Query *) lfirst(product_cell);
                int length = pt == parsetree ? orig_rt_length : product_orig_rt_length;

                rewritten = list_concat(rewritten, RewriteQuery(pt, rewrite_events, length,
                                                                num_ctes_processed));
            }
            rewrite_events = list_delete_last(rewrite_events);
        }

        if ((instead || qual_product != nullptr) && parsetree->returningList != NIL &&
            !returning)
            error_returning_not_supported(parsetree->commandType, rt_entry_relation);
        if (parsetree->onConflict != nullptr && (product_queries != NIL || has_update) &&
            !updatableview)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("INSERT with ON CONFLICT clause cannot be used with table that "
                           "has INSERT or UPDATE rules"));
        relation_close(rt_entry_relation, NoLock);
    }

    /* The query itself runs unless an unconditional INSTEAD rule replaced it. */
    if (!instead) {
        Query *kept = qual_product != nullptr ? qual_product : parsetree;

        if (parsetree->commandType == CMD_INSERT)
            rewritten = lcons(kept, rewritten);
        else
            rewritten = lappend(rewritten, kept);
    }

    if (parsetree->cteList != NIL) {
        int optimizable = 0;

        foreach(cell, rewritten) {
            if (((Query *) lfirst(cell))->commandType != CMD_UTILITY)
                optimizable++;
        }
        if (optimizable > 1)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("WITH cannot be used in a query that is rewritten by rules into "
                           "multiple queries"));
    }
    return rewritten;
}

/* ----------------------------------------------------------------
 * View expansion
 * ----------------------------------------------------------------
 */

Query *
get_view_query(Relation view)
{
    RewriteRuleSet *rule_set = view->rule_set;

    for (int i = 0; rule_set != nullptr && i < rule_set->count; i++) {
        RewriteRule *rule = rule_set->rules[i];

        if (rule->event == CMD_SELECT) {
            if (list_length(rule->actions) != 1)
                elog(ERROR, "invalid _RETURN rule action specification");
            return (Query *) linitial(rule->actions);
        }
    }
    elog(ERROR, "failed to find _RETURN rule for view");
    return nullptr;
}

/* Applies a locking clause to every relation the join-tree node reads, through subqueries. */
static void
markQueryForLocking(Query *qry, Node *jtnode, LockClauseStrength strength,
                    LockWaitPolicyKind waitPolicy, bool pushedDown)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef)) {
        int rti = ((RangeTblRef *) jtnode)->rtindex;
        RangeTblEntry *rte = range_entry(rti, qry->rtable);

        if (rte->rtekind == RTE_RELATION) {
            applyLockingClause(qry, rti, strength, waitPolicy, pushedDown);
            getRTEPermissionInfo(qry->rteperminfos, rte)->requiredPerms |= ACL_UPDATE;
        } else if (rte->rtekind == RTE_SUBQUERY) {
            applyLockingClause(qry, rti, strength, waitPolicy, pushedDown);
            markQueryForLocking(rte->subquery, (Node *) rte->subquery->jointree, strength,
                                waitPolicy, true);
        }
    } else if (IsA(jtnode, FromExpr)) {
        ListCell *cell;

        foreach(cell, ((FromExpr *) jtnode)->fromlist)
            markQueryForLocking(qry, (Node *) lfirst(cell), strength, waitPolicy, pushedDown);
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *join = (JoinExpr *) jtnode;

        markQueryForLocking(qry, join->larg, strength, waitPolicy, pushedDown);
        markQueryForLocking(qry, join->rarg, strength, waitPolicy, pushedDown);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
}

typedef struct ExpandViewsContext
{
    List *active_views;
    bool has_row_security;
} ExpandViewsContext;

static bool
expandViewsInSubLink(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        ExpandViewsContext *views = (ExpandViewsContext *) context;
        Query *query = fireRIRrules((Query *) node, views->active_views);

        views->has_row_security |= query->hasRowSecurity;
        return false;
    }
    return expression_tree_walker(node, expandViewsInSubLink, context);
}

/* Replaces entry rt_index, a reference to the view, by the view's query as a subquery. */
static Query *
ApplyRetrieveRule(Query *parsetree, RewriteRule *rule, int rt_index, Relation relation,
                  List *activeRIRs)
{
    if (list_length(rule->actions) != 1)
        elog(ERROR, "expected just one rule action");
    if (rule->qualification != nullptr)
        elog(ERROR, "cannot handle qualified ON SELECT rule");
    if ((restrict_nonsystem_relation_kind & RESTRICT_RELKIND_VIEW) != 0 &&
        RelationGetRelid(relation) >= FIRST_NORMAL_OBJECT_ID)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("access to non-system view \"%s\" is restricted",
                       RelationGetRelationName(relation)));

    if (rt_index == parsetree->resultRelation) {
        /* A view with INSTEAD OF triggers stays the target; its rows come from a copy. */
        switch (parsetree->commandType) {
        case CMD_INSERT:
            return parsetree;
        case CMD_UPDATE:
        case CMD_DELETE:
        case CMD_MERGE: {
            RangeTblEntry *rte = range_entry(rt_index, parsetree->rtable);
            RangeTblEntry *newrte = (RangeTblEntry *) copyObject(rte);

            parsetree->rtable = lappend(parsetree->rtable, newrte);
            parsetree->resultRelation = list_length(parsetree->rtable);
            if (parsetree->commandType == CMD_MERGE)
                parsetree->mergeTargetRelation = rt_index;
            parsetree->returningList = (List *) copyObject(parsetree->returningList);
            ChangeVarNodes((Node *) parsetree->returningList, rt_index,
                           parsetree->resultRelation, 0);

            Var *var = makeWholeRowVar(rte, rt_index, 0, false);
            TargetEntry *tle = makeTargetEntry(
                (Node *) var, (int16) (list_length(parsetree->targetList) + 1),
                pstrdup("wholerow"), true);

            parsetree->targetList = lappend(parsetree->targetList, tle);
            break;
        }
        default:
            elog(ERROR, "unrecognized commandType: %d", (int) parsetree->commandType);
        }
    }

    RowMarkClause *rc = get_parse_rowmark(parsetree, rt_index);
    Query *rule_action = (Query *) copyObject(linitial(rule->actions));

    AcquireRewriteLocks(rule_action, true, rc != nullptr);
    if (rc != nullptr)
        markQueryForLocking(rule_action, (Node *) rule_action->jointree, rc->strength,
                            rc->waitPolicy, true);
    rule_action = fireRIRrules(rule_action, activeRIRs);
    parsetree->hasRowSecurity |= rule_action->hasRowSecurity;

    RangeTblEntry *rte = range_entry(rt_index, parsetree->rtable);

    rte->rtekind = RTE_SUBQUERY;
    rte->subquery = rule_action;
    rte->security_barrier = view_is_security_barrier(relation);
    rte->tablesample = nullptr;
    rte->inh = false;

    /* The view may have gained columns since the query was analysed. */
    int visible_columns = 0;
    ListCell *cell;

    foreach(cell, rule_action->targetList) {
        if (!((TargetEntry *) lfirst(cell))->resjunk)
            visible_columns++;
    }
    while (list_length(rte->eref->colnames) < visible_columns)
        rte->eref->colnames = lappend(rte->eref->colnames, makeString(pstrdup("?column?")));
    return parsetree;
}

/* Adds the row-security conditions of each table the query reads or writes. */
static void
apply_row_security(Query *parsetree, List *activeRIRs)
{
    int rt_index = 0;
    ListCell *cell;

    foreach(cell, parsetree->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

        rt_index++;
        if (rte->rtekind != RTE_RELATION ||
            (rte->relkind != RELKIND_RELATION && rte->relkind != RELKIND_PARTITIONED_TABLE))
            continue;
        Relation rel = table_open(rte->relid, NoLock);
        List *securityQuals = NIL;
        List *withCheckOptions = NIL;
        bool hasRowSecurity = false;
        bool hasSubLinks = false;

        get_row_security_policies(parsetree, rte, rt_index, &securityQuals,
                                  &withCheckOptions, &hasRowSecurity, &hasSubLinks);
        if (securityQuals != NIL || withCheckOptions != NIL) {
            if (hasSubLinks) {
                if (list_member_oid(activeRIRs, RelationGetRelid(rel)))
                    ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("infinite recursion detected in policy for relation "
                                   "\"%s\"",
                                   RelationGetRelationName(rel)));
                activeRIRs = lappend_oid(activeRIRs, RelationGetRelid(rel));
                lockSubLinkRelations((Node *) securityQuals, true);
                lockSubLinkRelations((Node *) withCheckOptions, true);

                ExpandViewsContext context = {activeRIRs, false};

                expression_tree_walker((Node *) securityQuals, expandViewsInSubLink, &context);
                expression_tree_walker((Node *) withCheckOptions, expandViewsInSubLink,
                                       &context);
                activeRIRs = list_delete_last(activeRIRs);
            }
            rte->securityQuals = list_concat(securityQuals, rte->securityQuals);
            parsetree->withCheckOptions =
                list_concat(withCheckOptions, parsetree->withCheckOptions);
        }
        if (hasRowSecurity)
            parsetree->hasRowSecurity = true;
        if (hasSubLinks)
            parsetree->hasSubLinks = true;
        table_close(rel, NoLock);
    }
}

Query *
fireRIRrules(Query *parsetree, List *activeRIRs)
{
    int orig_result_relation = parsetree->resultRelation;
    ListCell *cell;

    foreach(cell, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);

        if (cte->search_clause != nullptr || cte->cycle_clause != nullptr)
            lfirst(cell) = rewriteSearchAndCycle(cte);
    }

    /* Expansion appends entries: the length is read again on every step. */
    for (int rt_index = 1; rt_index <= list_length(parsetree->rtable); rt_index++) {
        RangeTblEntry *rte = range_entry(rt_index, parsetree->rtable);

        if (rte->rtekind == RTE_SUBQUERY) {
            fireRIRrules(rte->subquery, activeRIRs);
            parsetree->hasRowSecurity |= rte->subquery->hasRowSecurity;
            continue;
        }
        if (rte->rtekind != RTE_RELATION || rte->relkind == RELKIND_MATVIEW)
            continue;
        if (parsetree->onConflict != nullptr && rt_index == parsetree->onConflict->exclRelIndex)
            continue;
        if (rt_index != parsetree->resultRelation &&
            !rangeTableEntry_used((Node *) parsetree, rt_index, 0))
            continue;
        if (rt_index == parsetree->resultRelation && rt_index != orig_result_relation)
            continue;

        Relation rel = relation_open(rte->relid, NoLock);
        List *select_rules = NIL;

        for (int i = 0; rel->rule_set != nullptr && i < rel->rule_set->count; i++) {
            RewriteRule *rule = rel->rule_set->rules[i];

            if (rule->event == CMD_SELECT)
                select_rules = lappend(select_rules, rule);
        }
        if (select_rules != NIL) {
            if (list_member_oid(activeRIRs, RelationGetRelid(rel)))
                ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("infinite recursion detected in rules for relation \"%s\"",
                               RelationGetRelationName(rel)));
            activeRIRs = lappend_oid(activeRIRs, RelationGetRelid(rel));
            ListCell *rule_cell;

            foreach(rule_cell, select_rules)
                parsetree = ApplyRetrieveRule(parsetree, (RewriteRule *) lfirst(rule_cell),
                                              rt_index, rel, activeRIRs);
            activeRIRs = list_delete_last(activeRIRs);
        }
        relation_close(rel, NoLock);
    }

    foreach(cell, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
        Query *cte_query = fireRIRrules((Query *) cte->ctequery, activeRIRs);

        parsetree->hasRowSecurity |= cte_query->hasRowSecurity;
    }

    if (parsetree->hasSubLinks) {
        ExpandViewsContext context = {activeRIRs, false};

        query_tree_walker(parsetree, expandViewsInSubLink, &context,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
        parsetree->hasRowSecurity |= context.has_row_security;
    }

    apply_row_security(parsetree, activeRIRs);
    return parsetree;
}

/* ----------------------------------------------------------------
 * Entry point
 * ----------------------------------------------------------------
 */

List *
QueryRewrite(Query *parsetree)
{
    uint64 input_query_id = parsetree->queryId;
    CmdType orig_cmd_type = parsetree->commandType;
    List *querylist = RewriteQuery(parsetree, NIL, 0, 0);
    List *results = NIL;
    ListCell *cell;

    foreach(cell, querylist) {
        Query *query = fireRIRrules((Query *) lfirst(cell), NIL);

        query->queryId = input_query_id;
        results = lappend(results, query);
    }

    /* The analysed query itself sets the tag if it survived; else the last INSTEAD product. */
    bool found_original = false;
    Query *last_instead = nullptr;

    foreach(cell, results) {
        Query *query = (Query *) lfirst(cell);

        if (query->querySource == QSRC_ORIGINAL) {
            found_original = true;
            break;
        }
        if (query->commandType == orig_cmd_type &&
            (query->querySource == QSRC_INSTEAD_RULE ||
             query->querySource == QSRC_QUAL_INSTEAD_RULE))
            last_instead = query;
    }
    if (!found_original && last_instead != nullptr)
        last_instead->canSetTag = true;
    return results;
}

/* ----------------------------------------------------------------
 * Automatically updatable views
 * ----------------------------------------------------------------
 */

/* Stand-in until automatically updatable views are built. */
bool
view_has_instead_trigger(Relation view, CmdType event, List *mergeActionList)
{
    return false;
}

/* Stand-in until automatically updatable views are built. */
void
error_view_not_updatable(Relation view, CmdType command, List *mergeActionList,
                         const char *detail)
{
    ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
            errmsg("cannot change view \"%s\"", RelationGetRelationName(view)),
            detail != nullptr ? errdetail_internal("%s", detail) : 0);
}

/* Stand-in until automatically updatable views are built. */
Query *
rewriteTargetView(Query *parsetree, Relation view)
{
    error_view_not_updatable(view, parsetree->commandType, parsetree->mergeActionList,
                             nullptr);
    return parsetree;
}

/*
 * rewrite_manip_test.cpp
 *    Tree surgery on hand-built queries: renumbering and offsetting range-table references
 *    at the right level only, raising outer levels (range-table entries included),
 *    substituting target-list expressions (whole rows, levels, no-match choices, RETURNING
 *    old/new, sub-select bookkeeping), nulling sets, added conditions, rule placeholders and
 *    the searches; every error with its text, and a failing callback leaving nothing behind.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kManipRowType = 71001;

Var *
manip_var(int varno, int attno, Index levelsup = 0)
{
    Var *var = makeVar(varno, (int16) attno, INT4OID, -1, InvalidOid, levelsup);
    var->varnosyn = (Index) varno;
    var->varattnosyn = (int16) attno;
    var->location = -1;
    return var;
}

Const *
manip_int(int value)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
}

OpExpr *
manip_op(Node *left, Node *right)
{
    OpExpr *op = makeNode(OpExpr);
    op->opno = 96;
    op->opresulttype = BOOLOID;
    op->args = list_make2(left, right);
    op->location = -1;
    return op;
}

Query *
manip_query(List *targets)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->jointree = makeFromExpr(NIL, nullptr);
    int resno = 1;
    ListCell *cell;
    foreach(cell, targets)
        query->targetList =
            lappend(query->targetList,
                    makeTargetEntry((Node *) lfirst(cell), (int16) resno++, nullptr, false));
    return query;
}

SubLink *
manip_sublink(Query *subquery)
{
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXISTS_SUBLINK;
    sublink->subselect = (Node *) subquery;
    sublink->location = -1;
    return sublink;
}

RangeTblEntry *
manip_rte(RTEKind kind, const char *name, std::vector<const char *> columns = {})
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    List *names = NIL;
    for (const char *column : columns)
        names = lappend(names, makeString(pstrdup(column)));
    rte->eref = makeAlias(name, names);
    return rte;
}

/* The output expression of target entry n (1-based) of a query. */
Node *
manip_target(const Query *query, int n)
{
    return ((TargetEntry *) list_nth(query->targetList, n - 1))->expr;
}

std::vector<int>
manip_members(const Bitmapset *set)
{
    std::vector<int> members;
    int member = -1;
    while ((member = bms_next_member(set, member)) >= 0)
        members.push_back(member);
    return members;
}

Bitmapset *
manip_set(std::initializer_list<int> members)
{
    Bitmapset *set = nullptr;
    for (int member : members)
        set = bms_add_member(set, member);
    return set;
}

struct ManipError
{
    std::string sqlstate;
    std::string message;
};

template <typename Body>
ManipError
manip_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {};
    return {unpack_sql_state(error->sqlstate), error->message};
}

class RewriteManipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ =
            AllocSetContextCreate(TopMemoryContext, "rewrite manip test", MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        PlaceholderTypeRow int4_row = {};
        int4_row.oid = INT4OID;
        int4_row.name = "integer";
        int4_row.typlen = 4;
        int4_row.typbyval = true;
        int4_row.typtype = TYPTYPE_BASE;
        int4_row.typisdefined = true;
        placeholder_catalog_add_type(&int4_row);
    }

    void TearDown() override
    {
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

private:
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
};

/*
 * A query over entries 1..3 with a sub-select in WHERE:
 *   targets: Var(1.1), Var(2.1) nullable by {1,3}, Var(1.2 one level up), PlaceHolderVar
 *   over {1} holding Var(1.3), CURRENT OF entry 1
 *   FROM: entry 1, a join (index 3) of entries 1 and 2
 *   WHERE EXISTS (SELECT Var(1.1 one level up), Var(1.1 local), Var(1.2 two levels up))
 *   result relation, MERGE target, EXCLUDED and a row mark all entry 1.
 */
struct ManipFixtureQuery
{
    Query *query;
    Query *inner;
    PlaceHolderVar *placeholder;
    CurrentOfExpr *current;
    JoinExpr *join;
};

ManipFixtureQuery
manip_fixture_query()
{
    ManipFixtureQuery fixture;
    Var *nullable = manip_var(2, 1);
    nullable->varnullingrels = manip_set({1, 3});
    fixture.placeholder = makeNode(PlaceHolderVar);
    fixture.placeholder->phexpr = (Node *) manip_var(1, 3);
    fixture.placeholder->phrels = manip_set({1});
    fixture.placeholder->phnullingrels = manip_set({1});
    fixture.current = makeNode(CurrentOfExpr);
    fixture.current->cvarno = 1;
    fixture.inner =
        manip_query(list_make3(manip_var(1, 1, 1), manip_var(1, 1), manip_var(1, 2, 2)));
    fixture.query = manip_query(list_make5(manip_var(1, 1), nullable, manip_var(1, 2, 1),
                                           fixture.placeholder, fixture.current));
    fixture.query->commandType = CMD_UPDATE;
    fixture.query->resultRelation = 1;
    fixture.query->mergeTargetRelation = 1;
    fixture.query->onConflict = makeNode(OnConflictExpr);
    fixture.query->onConflict->exclRelIndex = 1;
    RowMarkClause *mark = makeNode(RowMarkClause);
    mark->rti = 1;
    fixture.query->rowMarks = list_make1(mark);
    RangeTblRef *left = makeNode(RangeTblRef);
    left->rtindex = 1;
    RangeTblRef *right = makeNode(RangeTblRef);
    right->rtindex = 2;
    fixture.join = makeNode(JoinExpr);
    fixture.join->larg = (Node *) copyObject(left);
    fixture.join->rarg = (Node *) right;
    fixture.join->rtindex = 3;
    fixture.query->jointree =
        makeFromExpr(list_make2(left, fixture.join), (Node *) manip_sublink(fixture.inner));
    fixture.query->hasSubLinks = true;
    return fixture;
}

TEST_F(RewriteManipTest, ChangeVarNodesAtTheGivenLevelOnly)
{
    ManipFixtureQuery level0 = manip_fixture_query();
    ChangeVarNodes((Node *) level0.query, 1, 5, 0);
    Query *query = level0.query;
    EXPECT_EQ(query->resultRelation, 5);
    EXPECT_EQ(query->mergeTargetRelation, 5);
    EXPECT_EQ(query->onConflict->exclRelIndex, 5);
    EXPECT_EQ(((RowMarkClause *) linitial(query->rowMarks))->rti, 5u);
    EXPECT_EQ(((Var *) manip_target(query, 1))->varno, 5);
    EXPECT_EQ(((Var *) manip_target(query, 1))->varnosyn, 5u);
    EXPECT_EQ(manip_members(((Var *) manip_target(query, 2))->varnullingrels),
              (std::vector<int>{3, 5}));
    EXPECT_EQ(((Var *) manip_target(query, 3))->varno, 1)
        << "an outer reference is another query's";
    EXPECT_EQ(manip_members(level0.placeholder->phrels), std::vector<int>{5});
    EXPECT_EQ(manip_members(level0.placeholder->phnullingrels), std::vector<int>{5});
    EXPECT_EQ(((Var *) level0.placeholder->phexpr)->varno, 5);
    EXPECT_EQ(level0.current->cvarno, 5u);
    EXPECT_EQ(((RangeTblRef *) linitial(query->jointree->fromlist))->rtindex, 5);
    EXPECT_EQ(((RangeTblRef *) level0.join->larg)->rtindex, 5);
    EXPECT_EQ(level0.join->rtindex, 3);
    /* Inside the sub-select only the references to this query's entry change. */
    EXPECT_EQ(((Var *) manip_target(level0.inner, 1))->varno, 5);
    EXPECT_EQ(((Var *) manip_target(level0.inner, 2))->varno, 1);
    EXPECT_EQ(((Var *) manip_target(level0.inner, 3))->varno, 1);

    /* Level 1: references to the query one out, never the query's own indexes. */
    ManipFixtureQuery level1 = manip_fixture_query();
    ChangeVarNodes((Node *) level1.query, 1, 5, 1);
    query = level1.query;
    EXPECT_EQ(query->resultRelation, 1);
    EXPECT_EQ(query->mergeTargetRelation, 1);
    EXPECT_EQ(query->onConflict->exclRelIndex, 1);
    EXPECT_EQ(((RowMarkClause *) linitial(query->rowMarks))->rti, 1u);
    EXPECT_EQ(((Var *) manip_target(query, 1))->varno, 1);
    EXPECT_EQ(((Var *) manip_target(query, 3))->varno, 5);
    EXPECT_EQ(level1.current->cvarno, 1u);
    EXPECT_EQ(((RangeTblRef *) linitial(query->jointree->fromlist))->rtindex, 1);
    EXPECT_EQ(((Var *) manip_target(level1.inner, 1))->varno, 1);
    EXPECT_EQ(((Var *) manip_target(level1.inner, 3))->varno, 5);

    /* The join's own index, plan row marks and append-relation records at level 0. */
    PlanRowMark *plan_mark = makeNode(PlanRowMark);
    plan_mark->rti = 3;
    plan_mark->prti = 3;
    AppendRelInfo *append = makeNode(AppendRelInfo);
    append->parent_relid = 3;
    append->child_relid = 4;
    append->translated_vars = list_make1(manip_var(3, 1));
    ChangeVarNodes((Node *) list_make3(level0.join, plan_mark, append), 3, 7, 0);
    EXPECT_EQ(level0.join->rtindex, 7);
    EXPECT_EQ(plan_mark->rti, 7u);
    EXPECT_EQ(plan_mark->prti, 7u);
    EXPECT_EQ(append->parent_relid, 7u);
    EXPECT_EQ(append->child_relid, 4u);
    EXPECT_EQ(((Var *) linitial(append->translated_vars))->varno, 7);
}

/* Handles placeholders itself: their relid sets stay, their contents are walked. */
bool
manip_placeholder_callback(Node *node, ChangeVarNodesContext *context)
{
    if (!IsA(node, PlaceHolderVar))
        return false;
    (void) ChangeVarNodesWalkExpression(node, context);
    return true;
}

bool
manip_failing_callback(Node *node, ChangeVarNodesContext *)
{
    if (IsA(node, PlaceHolderVar))
        elog(ERROR, "callback refused the node");
    return false;
}

TEST_F(RewriteManipTest, ChangeVarNodesCallbacks)
{
    ManipFixtureQuery fixture = manip_fixture_query();
    ChangeVarNodesExtended((Node *) fixture.query, 1, 5, 0, manip_placeholder_callback);
    EXPECT_EQ(manip_members(fixture.placeholder->phrels), std::vector<int>{1});
    EXPECT_EQ(((Var *) fixture.placeholder->phexpr)->varno, 5);
    EXPECT_EQ(((Var *) manip_target(fixture.query, 1))->varno, 5);

    /* An ERROR inside the callback leaves nothing behind: the next walk works. */
    ManipFixtureQuery failing = manip_fixture_query();
    EXPECT_EQ(manip_error_of([&] {
                  ChangeVarNodesExtended((Node *) failing.query, 1, 5, 0, manip_failing_callback);
              }).message,
              "callback refused the node");
    ManipFixtureQuery after = manip_fixture_query();
    ChangeVarNodes((Node *) after.query, 1, 5, 0);
    EXPECT_EQ(((Var *) manip_target(after.query, 1))->varno, 5);
    EXPECT_EQ(manip_members(after.placeholder->phrels), std::vector<int>{5});
}

TEST_F(RewriteManipTest, OffsetVarNodes)
{
    ManipFixtureQuery fixture = manip_fixture_query();
    Query *query = fixture.query;
    Var *no_syntax = manip_var(2, 2);
    no_syntax->varnosyn = 0;
    query->targetList =
        lappend(query->targetList, makeTargetEntry((Node *) no_syntax, 6, nullptr, false));
    OffsetVarNodes((Node *) query, 10, 0);
    EXPECT_EQ(query->resultRelation, 11);
    EXPECT_EQ(query->mergeTargetRelation, 11);
    EXPECT_EQ(query->onConflict->exclRelIndex, 11);
    EXPECT_EQ(((RowMarkClause *) linitial(query->rowMarks))->rti, 11u);
    EXPECT_EQ(((Var *) manip_target(query, 1))->varno, 11);
    EXPECT_EQ(manip_members(((Var *) manip_target(query, 2))->varnullingrels),
              (std::vector<int>{11, 13}));
    EXPECT_EQ(((Var *) manip_target(query, 3))->varno, 1);
    EXPECT_EQ(manip_members(fixture.placeholder->phrels), std::vector<int>{11});
    EXPECT_EQ(fixture.current->cvarno, 11u);
    EXPECT_EQ(fixture.join->rtindex, 13);
    EXPECT_EQ(((Var *) manip_target(fixture.inner, 1))->varno, 11);
    EXPECT_EQ(((Var *) manip_target(fixture.inner, 2))->varno, 1);
    EXPECT_EQ(no_syntax->varno, 12);
    EXPECT_EQ(no_syntax->varnosyn, 0u) << "no syntactic referent stays none";

    /* Zero means "none" for the query's own indexes and for a join without an index. */
    Query *plain = manip_query(list_make1(manip_var(1, 1)));
    plain->onConflict = makeNode(OnConflictExpr);
    JoinExpr *unnumbered = makeNode(JoinExpr);
    plain->jointree = makeFromExpr(list_make1(unnumbered), nullptr);
    OffsetVarNodes((Node *) plain, 10, 0);
    EXPECT_EQ(plain->resultRelation, 0);
    EXPECT_EQ(plain->mergeTargetRelation, 0);
    EXPECT_EQ(plain->onConflict->exclRelIndex, 0);
    EXPECT_EQ(unnumbered->rtindex, 0);
    EXPECT_EQ(((Var *) manip_target(plain, 1))->varno, 11);
}

TEST_F(RewriteManipTest, IncrementVarSublevelsUp)
{
    Aggref *outer_agg = makeNode(Aggref);
    outer_agg->agglevelsup = 1;
    outer_agg->args = list_make1(makeTargetEntry((Node *) manip_var(1, 1, 1), 1, nullptr, false));
    GroupingFunc *local_grouping = makeNode(GroupingFunc);
    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phlevelsup = 1;
    placeholder->phexpr = (Node *) manip_var(1, 1);
    ReturningExpr *returning = makeNode(ReturningExpr);
    returning->retlevelsup = 1;
    returning->retexpr = (Node *) manip_var(1, 2);
    Query *query = manip_query(
        list_make5(manip_var(1, 1), manip_var(1, 2, 1), outer_agg, local_grouping, placeholder));
    query->returningList = list_make1(makeTargetEntry((Node *) returning, 1, nullptr, false));

    RangeTblEntry *outer_cte = manip_rte(RTE_CTE, "w");
    outer_cte->ctelevelsup = 1;
    RangeTblEntry *local_cte = manip_rte(RTE_CTE, "v");
    Query *from_query = manip_query(list_make2(manip_var(1, 1, 2), manip_var(1, 1, 1)));
    RangeTblEntry *inner_cte = manip_rte(RTE_CTE, "w");
    inner_cte->ctelevelsup = 1;
    from_query->rtable = list_make1(inner_cte);
    RangeTblEntry *subquery = manip_rte(RTE_SUBQUERY, "s");
    subquery->subquery = from_query;
    query->rtable = list_make3(outer_cte, local_cte, subquery);

    IncrementVarSublevelsUp((Node *) query, 2, 1);
    EXPECT_EQ(((Var *) manip_target(query, 1))->varlevelsup, 0u);
    EXPECT_EQ(((Var *) manip_target(query, 2))->varlevelsup, 3u);
    EXPECT_EQ(outer_agg->agglevelsup, 3u);
    EXPECT_EQ(((Var *) ((TargetEntry *) linitial(outer_agg->args))->expr)->varlevelsup, 3u);
    EXPECT_EQ(local_grouping->agglevelsup, 0u);
    EXPECT_EQ(placeholder->phlevelsup, 3u);
    EXPECT_EQ(((Var *) placeholder->phexpr)->varlevelsup, 0u);
    EXPECT_EQ(returning->retlevelsup, 3);
    EXPECT_EQ(outer_cte->ctelevelsup, 3u);
    EXPECT_EQ(local_cte->ctelevelsup, 0u);
    /* One level deeper the threshold is one higher. */
    EXPECT_EQ(((Var *) manip_target(from_query, 1))->varlevelsup, 4u);
    EXPECT_EQ(((Var *) manip_target(from_query, 2))->varlevelsup, 1u);
    EXPECT_EQ(inner_cte->ctelevelsup, 1u);

    RangeTblEntry *listed = manip_rte(RTE_CTE, "x");
    listed->ctelevelsup = 0;
    IncrementVarSublevelsUp_rtable(list_make1(listed), 1, 0);
    EXPECT_EQ(listed->ctelevelsup, 1u);

    /* A cursor position cannot be pushed into a sub-select; deeper ones are not moved. */
    CurrentOfExpr *current = makeNode(CurrentOfExpr);
    EXPECT_EQ(manip_error_of([&] { IncrementVarSublevelsUp((Node *) current, 1, 0); }).message,
              "cannot push down CurrentOfExpr");
    EXPECT_EQ(manip_error_of([&] { IncrementVarSublevelsUp((Node *) current, 1, 1); }).message, "");
}

TEST_F(RewriteManipTest, RelidSetsAndRangeTables)
{
    Bitmapset *set = manip_set({1, 3});
    EXPECT_EQ(adjust_relid_set(set, -1, 4), set);
    EXPECT_EQ(adjust_relid_set(set, 2, 4), set);
    Bitmapset *moved = adjust_relid_set(set, 3, 4);
    EXPECT_NE(moved, set);
    EXPECT_EQ(manip_members(moved), (std::vector<int>{1, 4}));
    EXPECT_EQ(manip_members(set), (std::vector<int>{1, 3})) << "the input set is shared";
    EXPECT_EQ(manip_members(adjust_relid_set(set, 1, -1)), std::vector<int>{3});

    RangeTblEntry *first = manip_rte(RTE_RELATION, "a");
    first->perminfoindex = 1;
    RangeTblEntry *second = manip_rte(RTE_RELATION, "b");
    second->perminfoindex = 2;
    RangeTblEntry *added_relation = manip_rte(RTE_RELATION, "c");
    added_relation->perminfoindex = 1;
    RangeTblEntry *added_subquery = manip_rte(RTE_SUBQUERY, "d");
    List *rtable = list_make2(first, second);
    List *perms = list_make2(makeNode(RTEPermissionInfo), makeNode(RTEPermissionInfo));
    RTEPermissionInfo *added_perm = makeNode(RTEPermissionInfo);
    CombineRangeTables(&rtable, &perms, list_make2(added_relation, added_subquery),
                       list_make1(added_perm));
    ASSERT_EQ(list_length(rtable), 4);
    ASSERT_EQ(list_length(perms), 3);
    EXPECT_EQ(list_nth(rtable, 2), added_relation);
    EXPECT_EQ(added_relation->perminfoindex, 3u);
    EXPECT_EQ(added_subquery->perminfoindex, 0u);
    EXPECT_EQ(list_nth(perms, 2), added_perm);
    /* Into an empty permission list nothing is renumbered. */
    List *empty_rtable = NIL;
    List *empty_perms = NIL;
    RangeTblEntry *lone = manip_rte(RTE_RELATION, "e");
    lone->perminfoindex = 1;
    CombineRangeTables(&empty_rtable, &empty_perms, list_make1(lone), list_make1(added_perm));
    EXPECT_EQ(lone->perminfoindex, 1u);

    struct UsedCase
    {
        const char *what;
        int rt_index;
        int sublevels_up;
        bool used;
    };
    ManipFixtureQuery fixture = manip_fixture_query();
    const UsedCase cases[] = {
        {"a column", 1, 0, true},
        {"a nulling set only", 3, 0, true},
        {"nowhere", 4, 0, false},
        {"the outer query, from here and from the sub-select", 1, 1, true},
        {"nothing two levels out", 1, 2, false},
    };
    for (const UsedCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rangeTableEntry_used((Node *) fixture.query, c.rt_index, c.sublevels_up), c.used);
    }
    /* A reference inside a sub-select counts at the level it reaches. */
    Query *only_inner =
        manip_query(list_make1(manip_sublink(manip_query(list_make1(manip_var(4, 1, 1))))));
    EXPECT_TRUE(rangeTableEntry_used((Node *) only_inner, 4, 0));
    EXPECT_FALSE(rangeTableEntry_used((Node *) only_inner, 4, 1));
    /* Entries named only by the join tree, a join or a cursor count too. */
    RangeTblRef *reference = makeNode(RangeTblRef);
    reference->rtindex = 6;
    CurrentOfExpr *current = makeNode(CurrentOfExpr);
    current->cvarno = 7;
    JoinExpr *join = makeNode(JoinExpr);
    join->rtindex = 8;
    Node *named = (Node *) list_make3(reference, current, join);
    EXPECT_TRUE(rangeTableEntry_used(named, 6, 0));
    EXPECT_TRUE(rangeTableEntry_used(named, 7, 0));
    EXPECT_TRUE(rangeTableEntry_used(named, 8, 0));
    EXPECT_FALSE(rangeTableEntry_used(named, 6, 1));
}

TEST_F(RewriteManipTest, ReplaceVarsFromTargetList)
{
    /* The view's columns: a constant, an expression over a local and an outer column, junk. */
    List *view_targets = list_make3(
        makeTargetEntry((Node *) manip_int(10), 1, pstrdup("a"), false),
        makeTargetEntry((Node *) manip_op((Node *) manip_var(4, 1), (Node *) manip_var(5, 1, 1)), 2,
                        pstrdup("b"), false),
        makeTargetEntry((Node *) manip_int(30), 3, pstrdup("junk"), true));
    RangeTblEntry *view = manip_rte(RTE_SUBQUERY, "v", {"a", "b"});
    view->subquery = manip_query(NIL);
    view->subquery->targetList = view_targets;

    /* Replaced in a copy; the input stays. */
    Node *expression = (Node *) manip_op((Node *) manip_var(1, 1), (Node *) manip_var(2, 1));
    Node *copy_before = (Node *) copyObject(expression);
    Node *replaced = ReplaceVarsFromTargetList(expression, 1, 0, view, view_targets, 0,
                                               NoMatchError, 0, nullptr);
    EXPECT_TRUE(equal(expression, copy_before));
    EXPECT_TRUE(equal(linitial(((OpExpr *) replaced)->args), manip_int(10)));
    EXPECT_TRUE(equal(list_nth(((OpExpr *) replaced)->args, 1), manip_var(2, 1)));

    /* A reference two levels down gets the expression with its own outer references raised. */
    Query *deepest = manip_query(list_make1(manip_var(1, 2, 2)));
    Query *middle = manip_query(list_make1(manip_sublink(deepest)));
    middle->hasSubLinks = true;
    Query *top = manip_query(list_make1(manip_sublink(middle)));
    top->hasSubLinks = true;
    Query *top_result = (Query *) ReplaceVarsFromTargetList((Node *) top, 1, 0, view, view_targets,
                                                            0, NoMatchError, 0, nullptr);
    Query *middle_result = (Query *) ((SubLink *) manip_target(top_result, 1))->subselect;
    Query *deepest_result = (Query *) ((SubLink *) manip_target(middle_result, 1))->subselect;
    OpExpr *raised = (OpExpr *) manip_target(deepest_result, 1);
    ASSERT_TRUE(IsA(raised, OpExpr));
    EXPECT_EQ(((Var *) linitial(raised->args))->varlevelsup, 2u);
    EXPECT_EQ(((Var *) list_nth(raised->args, 1))->varlevelsup, 3u);
    EXPECT_EQ(((Var *) manip_target(deepest, 1))->varlevelsup, 2u) << "the input is not changed";

    /* A column the list lacks, or only has as junk, by the no-match choice. */
    struct NoMatchCase
    {
        const char *what;
        int attno;
        ReplaceNoMatch option;
        std::string message;
    };
    const NoMatchCase cases[] = {
        {"missing, error", 4, NoMatchError,
         "could not find replacement targetlist entry for attno 4"},
        {"junk, error", 3, NoMatchError, "could not find replacement targetlist entry for attno 3"},
        {"missing, retarget", 4, NoMatchRetarget, ""},
        {"junk, null", 3, NoMatchNull, ""},
    };
    for (const NoMatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        Var *reference = manip_var(1, c.attno, 1);
        reference->vartypmod = 7;
        Node *result = nullptr;
        ManipError error = manip_error_of([&] {
            result = ReplaceVarsFromTargetList((Node *) reference, 1, 1, view, view_targets, 0,
                                               c.option, 9, nullptr);
        });
        EXPECT_EQ(error.message, c.message);
        if (c.option == NoMatchRetarget) {
            ASSERT_TRUE(IsA(result, Var));
            /* Moved to the no-match entry at level 0, then raised back to where it was. */
            EXPECT_EQ(((Var *) result)->varno, 9);
            EXPECT_EQ(((Var *) result)->varlevelsup, 1u);
            EXPECT_EQ(((Var *) result)->varnosyn, 1u);
            EXPECT_EQ(((Var *) result)->varattno, c.attno);
        } else if (c.option == NoMatchNull) {
            ASSERT_TRUE(IsA(result, Const));
            EXPECT_TRUE(((Const *) result)->constisnull);
            EXPECT_EQ(((Const *) result)->consttype, (Oid) INT4OID);
            EXPECT_EQ(((Const *) result)->consttypmod, 7);
        }
    }

    /* A column assigned from a multiple-assignment sub-select cannot be substituted. */
    Param *multiexpr = makeNode(Param);
    multiexpr->paramkind = PARAM_MULTIEXPR;
    multiexpr->paramtype = INT4OID;
    List *update_targets = list_make1(makeTargetEntry((Node *) multiexpr, 1, pstrdup("a"), false));
    ManipError error = manip_error_of([&] {
        ReplaceVarsFromTargetList((Node *) manip_var(1, 1), 1, 0, view, update_targets, 0,
                                  NoMatchError, 0, nullptr);
    });
    EXPECT_EQ(error.sqlstate, "0A000");
    EXPECT_EQ(error.message, "NEW variables in ON UPDATE rules cannot reference columns that are "
                             "part of a multiple assignment in the subject UPDATE command");

    /* WHERE CURRENT OF cannot be carried through a view. */
    CurrentOfExpr *current = makeNode(CurrentOfExpr);
    current->cvarno = 1;
    error = manip_error_of([&] {
        ReplaceVarsFromTargetList((Node *) current, 1, 0, view, view_targets, 0, NoMatchError, 0,
                                  nullptr);
    });
    EXPECT_EQ(error.sqlstate, "0A000");
    EXPECT_EQ(error.message, "WHERE CURRENT OF on a view is not implemented");
}

TEST_F(RewriteManipTest, ReplacementsThatBringSubSelects)
{
    Query *exists_query = manip_query(list_make1(manip_int(1)));
    List *targets =
        list_make1(makeTargetEntry((Node *) manip_sublink(exists_query), 1, pstrdup("a"), false));
    RangeTblEntry *view = manip_rte(RTE_SUBQUERY, "v", {"a"});

    /* An expression has no place to record it unless the caller gives one. */
    ManipError error = manip_error_of([&] {
        ReplaceVarsFromTargetList((Node *) manip_var(1, 1), 1, 0, view, targets, 0, NoMatchError, 0,
                                  nullptr);
    });
    EXPECT_EQ(error.message,
              "replace_rte_variables inserted a SubLink, but has noplace to record it");
    bool has_sublinks = false;
    ReplaceVarsFromTargetList((Node *) manip_var(1, 1), 1, 0, view, targets, 0, NoMatchError, 0,
                              &has_sublinks);
    EXPECT_TRUE(has_sublinks);
    /* A reference of another entry inserts nothing and leaves the flag alone. */
    bool untouched = false;
    ReplaceVarsFromTargetList((Node *) manip_var(2, 1), 1, 0, view, targets, 0, NoMatchError, 0,
                              &untouched);
    EXPECT_FALSE(untouched);

    /* Each query level records its own: the sub-query that got it, not the top. */
    Query *inner = manip_query(list_make1(manip_var(1, 1, 1)));
    RangeTblEntry *from = manip_rte(RTE_SUBQUERY, "s");
    from->subquery = inner;
    Query *top = manip_query(list_make1(manip_int(5)));
    top->rtable = list_make1(from);
    Query *result = (Query *) ReplaceVarsFromTargetList((Node *) top, 1, 0, view, targets, 0,
                                                        NoMatchError, 0, nullptr);
    EXPECT_FALSE(result->hasSubLinks);
    Query *inner_result = ((RangeTblEntry *) linitial(result->rtable))->subquery;
    EXPECT_TRUE(inner_result->hasSubLinks);
    EXPECT_FALSE(inner->hasSubLinks);
    Query *top_level =
        (Query *) ReplaceVarsFromTargetList((Node *) manip_query(list_make1(manip_var(1, 1))), 1, 0,
                                            view, targets, 0, NoMatchError, 0, nullptr);
    EXPECT_TRUE(top_level->hasSubLinks);
}

Node *
manip_failing_replacement(Var *var, replace_rte_variables_context *)
{
    if (var->varattno == 2)
        elog(ERROR, "no replacement for this one");
    return (Node *) manip_int(var->varattno);
}

TEST_F(RewriteManipTest, ReplaceRteVariablesCallbackErrors)
{
    Node *tree = (Node *) manip_op((Node *) manip_var(1, 1), (Node *) manip_var(1, 2));
    EXPECT_EQ(manip_error_of([&] {
                  replace_rte_variables(tree, 1, 0, manip_failing_replacement, nullptr, nullptr);
              }).message,
              "no replacement for this one");
    Node *next = replace_rte_variables((Node *) manip_var(1, 1), 1, 0, manip_failing_replacement,
                                       nullptr, nullptr);
    EXPECT_TRUE(equal(next, manip_int(1)));
    EXPECT_EQ(((Var *) list_nth(((OpExpr *) tree)->args, 1))->varno, 1) << "the input is kept";
}

TEST_F(RewriteManipTest, WholeRowReferences)
{
    List *targets = list_make3(makeTargetEntry((Node *) manip_int(10), 1, pstrdup("a"), false),
                               makeTargetEntry((Node *) manip_int(20), 2, pstrdup("b"), false),
                               makeTargetEntry((Node *) manip_int(30), 3, pstrdup("c"), false));

    /* A view's row: every column, each replaced; a named row type carries no names. */
    RangeTblEntry *view = manip_rte(RTE_SUBQUERY, "v", {"a", "b"});
    view->subquery = manip_query(list_make2(manip_var(3, 1), manip_var(3, 2)));
    Var *row_reference = manip_var(1, 0);
    row_reference->vartype = kManipRowType;
    row_reference->location = 17;
    Node *result = ReplaceVarsFromTargetList((Node *) row_reference, 1, 0, view, targets, 0,
                                             NoMatchError, 0, nullptr);
    ASSERT_TRUE(IsA(result, RowExpr));
    RowExpr *row = (RowExpr *) result;
    EXPECT_EQ(row->row_typeid, kManipRowType);
    EXPECT_EQ(row->row_format, COERCE_IMPLICIT_CAST);
    EXPECT_EQ(row->location, 17);
    EXPECT_EQ(row->colnames, NIL);
    EXPECT_TRUE(equal(row->args, list_make2(manip_int(10), manip_int(20))));

    /* A join's row is a record: names, and no place for the dropped column. */
    RangeTblEntry *join = manip_rte(RTE_JOIN, "j", {"x", "", "z"});
    join->joinaliasvars = list_make3(manip_var(1, 1), nullptr, manip_var(1, 3));
    Var *record_reference = manip_var(1, 0);
    record_reference->vartype = RECORDOID;
    row = (RowExpr *) ReplaceVarsFromTargetList((Node *) record_reference, 1, 0, join, targets, 0,
                                                NoMatchError, 0, nullptr);
    ASSERT_TRUE(IsA(row, RowExpr));
    EXPECT_TRUE(
        equal(row->colnames, list_make2(makeString(pstrdup("x")), makeString(pstrdup("z")))));
    EXPECT_TRUE(equal(row->args, list_make2(manip_int(10), manip_int(30))));
    /* The same entry under a named row type keeps a null in the dropped column's place. */
    row = (RowExpr *) ReplaceVarsFromTargetList((Node *) row_reference, 1, 0, join, targets, 0,
                                                NoMatchError, 0, nullptr);
    ASSERT_EQ(list_length(row->args), 3);
    ASSERT_TRUE(IsA(list_nth(row->args, 1), Const));
    EXPECT_TRUE(((Const *) list_nth(row->args, 1))->constisnull);
    EXPECT_EQ(row->colnames, NIL);
}

TEST_F(RewriteManipTest, ReturningOldAndNew)
{
    /* Column 1 is the result relation's own column; column 2 an expression over it. */
    List *targets = list_make2(
        makeTargetEntry((Node *) manip_var(4, 1), 1, pstrdup("a"), false),
        makeTargetEntry((Node *) manip_op((Node *) manip_var(4, 2), (Node *) manip_int(1)), 2,
                        pstrdup("b"), false));
    RangeTblEntry *view = manip_rte(RTE_SUBQUERY, "v", {"a", "b"});
    view->subquery = manip_query(list_make2(manip_int(1), manip_int(2)));

    Var *old_column = manip_var(1, 1);
    old_column->varreturningtype = VAR_RETURNING_OLD;
    EXPECT_EQ(manip_error_of([&] {
                  ReplaceVarFromTargetList(old_column, view, targets, 0, NoMatchError, 0);
              }).message,
              "variable returning old/new found outside RETURNING list");

    Node *plain = ReplaceVarFromTargetList(old_column, view, targets, 4, NoMatchError, 0);
    ASSERT_TRUE(IsA(plain, Var)) << "a plain column of the result relation needs no wrapper";
    EXPECT_EQ(((Var *) plain)->varreturningtype, VAR_RETURNING_OLD);

    Var *new_expression = manip_var(1, 2);
    new_expression->varreturningtype = VAR_RETURNING_NEW;
    Node *wrapped = ReplaceVarFromTargetList(new_expression, view, targets, 4, NoMatchError, 0);
    ASSERT_TRUE(IsA(wrapped, ReturningExpr));
    EXPECT_FALSE(((ReturningExpr *) wrapped)->retold);
    EXPECT_EQ(((ReturningExpr *) wrapped)->retlevelsup, 0);
    OpExpr *inside = (OpExpr *) ((ReturningExpr *) wrapped)->retexpr;
    EXPECT_EQ(((Var *) linitial(inside->args))->varreturningtype, VAR_RETURNING_NEW);
    /* The target list itself is not changed. */
    EXPECT_EQ(((Var *) ((TargetEntry *) linitial(targets))->expr)->varreturningtype,
              VAR_RETURNING_DEFAULT);

    Var *old_row = manip_var(1, 0);
    old_row->vartype = kManipRowType;
    old_row->varreturningtype = VAR_RETURNING_OLD;
    Node *row = ReplaceVarFromTargetList(old_row, view, targets, 4, NoMatchError, 0);
    ASSERT_TRUE(IsA(row, ReturningExpr));
    EXPECT_TRUE(((ReturningExpr *) row)->retold);
    EXPECT_TRUE(IsA(((ReturningExpr *) row)->retexpr, RowExpr));
}

TEST_F(RewriteManipTest, NullingRelids)
{
    Var *of_one = manip_var(1, 1);
    of_one->varnullingrels = manip_set({5});
    Var *of_two = manip_var(2, 1);
    Var *outer = manip_var(1, 2, 1);
    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phexpr = (Node *) manip_var(2, 2);
    placeholder->phrels = manip_set({2});
    Query *inner = manip_query(list_make1(manip_var(1, 3, 1)));
    Node *tree = (Node *) list_make5(of_one, of_two, outer, placeholder, manip_sublink(inner));

    List *added = (List *) add_nulling_relids(tree, manip_set({1}), manip_set({6}));
    EXPECT_EQ(manip_members(((Var *) list_nth(added, 0))->varnullingrels),
              (std::vector<int>{5, 6}));
    EXPECT_EQ(manip_members(((Var *) list_nth(added, 1))->varnullingrels), std::vector<int>{});
    EXPECT_EQ(manip_members(((Var *) list_nth(added, 2))->varnullingrels), std::vector<int>{});
    EXPECT_EQ(manip_members(((PlaceHolderVar *) list_nth(added, 3))->phnullingrels),
              std::vector<int>{});
    Query *inner_added = (Query *) ((SubLink *) list_nth(added, 4))->subselect;
    EXPECT_EQ(manip_members(((Var *) manip_target(inner_added, 1))->varnullingrels),
              std::vector<int>{6});
    EXPECT_EQ(manip_members(of_one->varnullingrels), std::vector<int>{5}) << "the input is kept";

    /* With no targets every reference of the level is marked. */
    List *all = (List *) add_nulling_relids(tree, nullptr, manip_set({7}));
    EXPECT_EQ(manip_members(((Var *) list_nth(all, 1))->varnullingrels), std::vector<int>{7});
    EXPECT_EQ(manip_members(((PlaceHolderVar *) list_nth(all, 3))->phnullingrels),
              std::vector<int>{7});
    EXPECT_EQ(manip_members(((Var *) list_nth(all, 2))->varnullingrels), std::vector<int>{});

    /* Removal skips references to the excepted relations; placeholders lose phrels too. */
    Var *keep = manip_var(3, 1);
    keep->varnullingrels = manip_set({6});
    Var *strip = manip_var(1, 1);
    strip->varnullingrels = manip_set({5, 6});
    PlaceHolderVar *nullable = makeNode(PlaceHolderVar);
    Var *content = manip_var(2, 2);
    content->varnullingrels = manip_set({6});
    nullable->phexpr = (Node *) content;
    nullable->phrels = manip_set({2, 6});
    nullable->phnullingrels = manip_set({6});
    List *removed = (List *) remove_nulling_relids((Node *) list_make3(keep, strip, nullable),
                                                   manip_set({6}), manip_set({3}));
    EXPECT_EQ(manip_members(((Var *) list_nth(removed, 0))->varnullingrels), std::vector<int>{6});
    EXPECT_EQ(manip_members(((Var *) list_nth(removed, 1))->varnullingrels), std::vector<int>{5});
    PlaceHolderVar *removed_placeholder = (PlaceHolderVar *) list_nth(removed, 2);
    EXPECT_EQ(manip_members(removed_placeholder->phrels), std::vector<int>{2});
    EXPECT_EQ(manip_members(removed_placeholder->phnullingrels), std::vector<int>{});
    EXPECT_EQ(manip_members(((Var *) removed_placeholder->phexpr)->varnullingrels),
              std::vector<int>{});
    EXPECT_EQ(manip_members(nullable->phrels), (std::vector<int>{2, 6})) << "the input is kept";
}

TEST_F(RewriteManipTest, AddedConditions)
{
    Node *existing = (Node *) manip_op((Node *) manip_var(1, 1), (Node *) manip_int(1));
    Node *added = (Node *) manip_op((Node *) manip_var(1, 2), (Node *) manip_int(2));
    Query *query = manip_query(list_make1(manip_var(1, 1)));
    query->jointree->quals = existing;
    AddQual(query, added);
    Node *quals = query->jointree->quals;
    ASSERT_TRUE(IsA(quals, BoolExpr));
    EXPECT_EQ(((BoolExpr *) quals)->boolop, AND_EXPR);
    EXPECT_EQ(linitial(((BoolExpr *) quals)->args), existing);
    EXPECT_TRUE(equal(list_nth(((BoolExpr *) quals)->args, 1), added));
    EXPECT_NE(list_nth(((BoolExpr *) quals)->args, 1), added) << "a copy is added";
    EXPECT_FALSE(query->hasSubLinks);
    AddQual(query, nullptr);
    EXPECT_EQ(query->jointree->quals, quals);

    /* A sub-select in the condition marks the query. */
    Query *empty_where = manip_query(NIL);
    AddQual(empty_where, (Node *) manip_sublink(manip_query(list_make1(manip_int(1)))));
    EXPECT_TRUE(IsA(empty_where->jointree->quals, SubLink));
    EXPECT_TRUE(empty_where->hasSubLinks);

    /* Inverted: IS NOT TRUE, so a null condition lets the row through as well. */
    Query *inverted = manip_query(NIL);
    AddInvertedQual(inverted, added);
    BooleanTest *test = (BooleanTest *) inverted->jointree->quals;
    ASSERT_TRUE(IsA(test, BooleanTest));
    EXPECT_EQ(test->booltesttype, IS_NOT_TRUE);
    EXPECT_EQ(test->location, -1);
    EXPECT_TRUE(equal(test->arg, added));
    AddInvertedQual(inverted, nullptr);
    EXPECT_EQ(inverted->jointree->quals, (Node *) test);

    /* A NOTIFY stays unconditional; other utilities and set operations are refused. */
    Query *notify = makeNode(Query);
    notify->commandType = CMD_UTILITY;
    notify->utilityStmt = (Node *) makeNode(NotifyStmt);
    AddQual(notify, added);
    EXPECT_EQ(notify->jointree, nullptr);
    Query *utility = makeNode(Query);
    utility->commandType = CMD_UTILITY;
    utility->utilityStmt = (Node *) makeNode(CheckpointStmt);
    ManipError error = manip_error_of([&] { AddQual(utility, added); });
    EXPECT_EQ(error.sqlstate, "0A000");
    EXPECT_EQ(error.message, "conditional utility statements are not implemented");
    Query *union_query = manip_query(NIL);
    union_query->setOperations = (Node *) makeNode(SetOperationStmt);
    error = manip_error_of([&] { AddInvertedQual(union_query, added); });
    EXPECT_EQ(error.sqlstate, "0A000");
    EXPECT_EQ(error.message, "conditional UNION/INTERSECT/EXCEPT statements are not implemented");
}

TEST_F(RewriteManipTest, RulePlaceholderQuery)
{
    Query **where = (Query **) 0x1;
    EXPECT_EQ(getInsertSelectQuery(nullptr, &where), nullptr);
    EXPECT_EQ(where, nullptr);
    Query *select = manip_query(NIL);
    EXPECT_EQ(getInsertSelectQuery(select, nullptr), select);

    /* OLD and NEW in the action itself. */
    Query *values_insert = manip_query(NIL);
    values_insert->commandType = CMD_INSERT;
    values_insert->rtable =
        list_make3(manip_rte(RTE_RELATION, "old"), manip_rte(RTE_RELATION, "new"),
                   manip_rte(RTE_RELATION, "t"));
    EXPECT_EQ(getInsertSelectQuery(values_insert, &where), values_insert);
    EXPECT_EQ(where, nullptr);

    /* Pushed down into the SELECT of INSERT ... SELECT. */
    Query *inner = manip_query(NIL);
    inner->rtable = list_make2(manip_rte(RTE_RELATION, "old"), manip_rte(RTE_RELATION, "new"));
    RangeTblEntry *select_rte = manip_rte(RTE_SUBQUERY, "*SELECT*");
    select_rte->subquery = inner;
    Query *insert_select = manip_query(NIL);
    insert_select->commandType = CMD_INSERT;
    insert_select->rtable = list_make2(manip_rte(RTE_RELATION, "t"), select_rte);
    RangeTblRef *reference = makeNode(RangeTblRef);
    reference->rtindex = 2;
    insert_select->jointree = makeFromExpr(list_make1(reference), nullptr);
    EXPECT_EQ(getInsertSelectQuery(insert_select, &where), inner);
    EXPECT_EQ(where, &select_rte->subquery);

    inner->rtable = list_make2(manip_rte(RTE_RELATION, "new"), manip_rte(RTE_RELATION, "old"));
    EXPECT_EQ(manip_error_of([&] { getInsertSelectQuery(insert_select, nullptr); }).message,
              "could not find rule placeholders");
    inner->commandType = CMD_UPDATE;
    EXPECT_EQ(manip_error_of([&] { getInsertSelectQuery(insert_select, nullptr); }).message,
              "expected to find SELECT subquery");
    insert_select->jointree->fromlist = lappend(insert_select->jointree->fromlist, reference);
    EXPECT_EQ(manip_error_of([&] { getInsertSelectQuery(insert_select, nullptr); }).message,
              "expected to find SELECT subquery");
}

TEST_F(RewriteManipTest, Searches)
{
    /* Sub-selects of the query's own expressions count; those of FROM and WITH do not. */
    Query *query = manip_query(list_make1(manip_var(1, 1)));
    RangeTblEntry *from = manip_rte(RTE_SUBQUERY, "s");
    Query *from_query = manip_query(NIL);
    from_query->jointree->quals = (Node *) manip_sublink(manip_query(NIL));
    from->subquery = from_query;
    query->rtable = list_make1(from);
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctequery = (Node *) from_query;
    query->cteList = list_make1(cte);
    EXPECT_FALSE(checkExprHasSubLink((Node *) query));
    query->havingQual = (Node *) manip_sublink(manip_query(NIL));
    EXPECT_TRUE(checkExprHasSubLink((Node *) query));
    EXPECT_TRUE(checkExprHasSubLink((Node *) list_make1(manip_sublink(manip_query(NIL)))));
    EXPECT_FALSE(checkExprHasSubLink(nullptr));

    /* Aggregates by level: the level rises inside sub-selects; unknown locations are passed. */
    Aggref *unplaced = makeNode(Aggref);
    unplaced->location = -1;
    GroupingFunc *grouping = makeNode(GroupingFunc);
    grouping->location = 12;
    Aggref *outer_agg = makeNode(Aggref);
    outer_agg->agglevelsup = 1;
    outer_agg->location = 30;
    Query *sub = manip_query(list_make1(outer_agg));
    Node *tree = (Node *) list_make3(unplaced, grouping, manip_sublink(sub));
    EXPECT_TRUE(contain_aggs_of_level(tree, 0));
    EXPECT_EQ(locate_agg_of_level(tree, 0), 12);
    EXPECT_FALSE(contain_aggs_of_level(tree, 1));
    EXPECT_EQ(locate_agg_of_level(tree, 1), -1);
    EXPECT_TRUE(contain_aggs_of_level((Node *) list_make1(manip_sublink(sub)), 0));
    EXPECT_EQ(locate_agg_of_level((Node *) list_make1(manip_sublink(sub)), 0), 30);
    EXPECT_TRUE(contain_aggs_of_level((Node *) list_make1(unplaced), 0));
    EXPECT_EQ(locate_agg_of_level((Node *) list_make1(unplaced), 0), -1);

    /* Window functions of sub-selects are theirs. */
    WindowFunc *window = makeNode(WindowFunc);
    window->location = 8;
    Query *window_sub = manip_query(list_make1(window));
    EXPECT_FALSE(contain_windowfuncs((Node *) manip_sublink(window_sub)));
    EXPECT_EQ(locate_windowfunc((Node *) manip_sublink(window_sub)), -1);
    EXPECT_TRUE(contain_windowfuncs((Node *) window_sub));
    WindowFunc *unplaced_window = makeNode(WindowFunc);
    unplaced_window->location = -1;
    EXPECT_EQ(locate_windowfunc((Node *) list_make2(unplaced_window, window)), 8);
}

} // namespace

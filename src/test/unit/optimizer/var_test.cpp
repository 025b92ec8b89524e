/*
 * var_test.cpp
 *    Column-reference utilities over a small query: a LEFT JOIN (range-table entry 3) of a
 *    (1) and b (2), whose outer join nulls b's columns, and a grouping step (4). The relation
 *    and column sets of references, the pulled references with their flag errors, the
 *    level tests, and the flattening of join alias and grouping references with their
 *    nulling marks.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/htup_details.h"
#include "nodes/value.h"
#include "optimizer/optimizer.h"
#include "optimizer_test_support.h"

namespace {

constexpr Oid VAR_OP_PLUS = 88211; /* a strict, immutable a.x + 1 */
constexpr Oid VAR_PLUS_FUNCTION = 88111;

String *
var_name(const char *name)
{
    return makeString(pstrdup(name));
}

RangeTblEntry *
var_relation_entry(const char *name)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->eref = makeAlias(name, list_make2(var_name("x"), var_name("y")));
    return rte;
}

Var *
var_ref(int varno, int attno, Bitmapset *nullingrels = nullptr, Index levelsup = 0)
{
    Var *var = opt_var(varno, attno, OIDOID, levelsup);
    var->varnullingrels = nullingrels;
    return var;
}

class VarTest : public OptimizerCatalogTest
{
protected:
    void SetUp() override
    {
        OptimizerCatalogTest::SetUp();
        query_ = makeNode(Query);
        query_->commandType = CMD_SELECT;

        RangeTblEntry *join = makeNode(RangeTblEntry);
        join->rtekind = RTE_JOIN;
        join->jointype = JOIN_LEFT;
        CoalesceExpr *merged = makeNode(CoalesceExpr);
        merged->args = list_make2(var_ref(1, 1), var_ref(2, 1));
        merged->location = -1;
        join->joinaliasvars = opt_list({var_ref(1, 1), var_ref(2, 2), nullptr, merged,
                                        opt_op(VAR_OP_PLUS, var_ref(1, 1), opt_oid(1)),
                                        opt_oid(7)});
        join->eref = makeAlias("j", opt_list({var_name("x"), var_name("y"), var_name("gone"),
                                              var_name("k"), var_name("plus"), var_name("seven")}));

        RangeTblEntry *group = makeNode(RangeTblEntry);
        group->rtekind = RTE_GROUP;
        group->groupexprs = opt_list({var_ref(2, 2), opt_oid(5)});
        group->eref = makeAlias("g", list_make2(var_name("y"), var_name("five")));

        query_->rtable = opt_list({var_relation_entry("a"), var_relation_entry("b"), join, group});
        RangeTblRef *left = makeNode(RangeTblRef);
        left->rtindex = 1;
        RangeTblRef *right = makeNode(RangeTblRef);
        right->rtindex = 2;
        JoinExpr *joinexpr = makeNode(JoinExpr);
        joinexpr->jointype = JOIN_LEFT;
        joinexpr->larg = (Node *) left;
        joinexpr->rarg = (Node *) right;
        joinexpr->rtindex = 3;
        query_->jointree = makeFromExpr(list_make1(joinexpr), nullptr);

        root_ = makeNode(PlannerInfo);
        root_->glob = makeNode(PlannerGlobal);
        root_->parse = query_;
    }

    void add_plus_operator()
    {
        add_function({VAR_PLUS_FUNCTION, 'i', true, true});
        add_operator(VAR_OP_PLUS, VAR_PLUS_FUNCTION);
    }

    Query *query_;
    PlannerInfo *root_;
};

std::vector<int>
var_members(const Bitmapset *set)
{
    std::vector<int> members;
    for (int member = bms_next_member(set, -1); member >= 0; member = bms_next_member(set, member))
        members.push_back(member);
    return members;
}

/* A sub-select (as a sub-link) whose target list is the expression. */
Node *
var_sublink(Node *expr)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->targetList = list_make1(makeTargetEntry(expr, 1, nullptr, false));
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXPR_SUBLINK;
    sublink->subselect = (Node *) query;
    sublink->location = -1;
    return (Node *) sublink;
}

PlaceHolderVar *
var_placeholder(Index phid, Bitmapset *phrels, Node *expr, Bitmapset *nullingrels = nullptr)
{
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    phv->phid = phid;
    phv->phrels = phrels;
    phv->phexpr = expr;
    phv->phnullingrels = nullingrels;
    return phv;
}

Bitmapset *
var_set(std::vector<int> members)
{
    Bitmapset *set = nullptr;
    for (int member : members)
        set = bms_add_member(set, member);
    return set;
}

TEST_F(VarTest, RelationSetsOfReferences)
{
    /* A column of the nullable side needs the outer join too. */
    EXPECT_EQ(var_members(pull_varnos(root_, (Node *) var_ref(2, 2, var_set({3})))),
              (std::vector<int>{2, 3}));
    CurrentOfExpr *cursor = makeNode(CurrentOfExpr);
    cursor->cvarno = 5;
    EXPECT_EQ(var_members(pull_varnos(nullptr, (Node *) cursor)), (std::vector<int>{5}));

    /* Inside a sub-select an outer reference is one level up. */
    Node *outer_ref = var_sublink((Node *) var_ref(1, 1, nullptr, 1));
    EXPECT_EQ(var_members(pull_varnos(root_, outer_ref)), (std::vector<int>{1}));
    EXPECT_EQ(pull_varnos_of_level(root_, outer_ref, 1), nullptr);
    EXPECT_EQ(var_members(pull_varnos_of_level(root_, (Node *) var_ref(2, 1, nullptr, 1), 1)),
              (std::vector<int>{2}));

    /* A placeholder needs where it is evaluated, plus what nulls it. */
    PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);
    phinfo->phid = 1;
    phinfo->ph_var = var_placeholder(1, var_set({1}), (Node *) var_ref(1, 1));
    phinfo->ph_eval_at = var_set({1, 2});
    root_->placeholder_list = list_make1(phinfo);
    PlaceHolderVar *phv = var_placeholder(1, var_set({1}), (Node *) var_ref(1, 1), var_set({3}));
    EXPECT_EQ(var_members(pull_varnos(root_, (Node *) phv)), (std::vector<int>{1, 2, 3}));
    /* A copy translated to child 5 of relation 1 is evaluated at the child instead. */
    PlaceHolderVar *child = var_placeholder(1, var_set({5}), (Node *) var_ref(5, 1));
    EXPECT_EQ(var_members(pull_varnos(root_, (Node *) child)), (std::vector<int>{2, 5}));
    /* Without a record, its syntactic scope; without a planner state, its expression. */
    PlaceHolderVar *unknown = var_placeholder(9, var_set({2}), (Node *) var_ref(1, 1));
    EXPECT_EQ(var_members(pull_varnos(root_, (Node *) unknown)), (std::vector<int>{2}));
    EXPECT_EQ(var_members(pull_varnos(nullptr, (Node *) unknown)), (std::vector<int>{1}));
}

TEST_F(VarTest, ColumnSets)
{
    Bitmapset *columns = nullptr;
    Node *expr = (Node *) opt_list({var_ref(1, 0), var_ref(1, -1), var_ref(1, 2), var_ref(2, 3),
                                    var_sublink((Node *) var_ref(1, 4, nullptr, 1))});
    pull_varattnos(expr, 1, &columns);
    /* Whole row 0 + 7, ctid -1 + 7, column 2 + 7, and the sub-select's outer column 4 + 7. */
    EXPECT_EQ(var_members(columns), (std::vector<int>{6, 7, 9, 11}));
}

TEST_F(VarTest, PulledReferencesAndFlags)
{
    Aggref *agg = makeNode(Aggref);
    agg->args = list_make1(makeTargetEntry((Node *) var_ref(1, 2), 1, nullptr, false));
    WindowFunc *wfunc = makeNode(WindowFunc);
    wfunc->args = list_make1(var_ref(2, 1));
    PlaceHolderVar *phv = var_placeholder(1, var_set({1}), (Node *) var_ref(1, 3));
    Var *x = var_ref(1, 1);
    Node *expr = (Node *) opt_list({x, agg, wfunc, phv, x});

    /* Duplicates are kept, in walk order. */
    List *pulled = pull_var_clause(expr, VARPULL_INCLUDE_AGGREGATES | VARPULL_INCLUDE_WINDOWFUNCS |
                                             VARPULL_INCLUDE_PLACEHOLDERS);
    ASSERT_EQ(list_length(pulled), 5);
    EXPECT_EQ(list_nth(pulled, 0), x);
    EXPECT_EQ(list_nth(pulled, 1), agg);
    EXPECT_EQ(list_nth(pulled, 2), wfunc);
    EXPECT_EQ(list_nth(pulled, 3), phv);
    pulled = pull_var_clause(expr, VARPULL_RECURSE_AGGREGATES | VARPULL_RECURSE_WINDOWFUNCS |
                                       VARPULL_RECURSE_PLACEHOLDERS);
    ASSERT_EQ(list_length(pulled), 5);
    EXPECT_TRUE(equal(list_nth(pulled, 1), var_ref(1, 2)));
    EXPECT_TRUE(equal(list_nth(pulled, 3), var_ref(1, 3)));

    GroupingFunc *grouping = makeNode(GroupingFunc);
    Aggref *outer_agg = makeNode(Aggref);
    outer_agg->agglevelsup = 1;
    GroupingFunc *outer_grouping = makeNode(GroupingFunc);
    outer_grouping->agglevelsup = 1;
    PlaceHolderVar *outer_phv = var_placeholder(2, nullptr, (Node *) opt_oid(1));
    outer_phv->phlevelsup = 1;
    const struct
    {
        Node *expr;
        int flags;
        const char *message;
    } failures[] = {
        {(Node *) var_ref(1, 1, nullptr, 1), 0, "Upper-level Var found where not expected"},
        {(Node *) outer_agg, VARPULL_INCLUDE_AGGREGATES, "Upper-level Aggref found where not expected"},
        {(Node *) agg, 0, "Aggref found where not expected"},
        {(Node *) outer_grouping, VARPULL_INCLUDE_AGGREGATES,
         "Upper-level GROUPING found where not expected"},
        {(Node *) grouping, VARPULL_INCLUDE_WINDOWFUNCS, "GROUPING found where not expected"},
        {(Node *) wfunc, VARPULL_INCLUDE_AGGREGATES, "WindowFunc found where not expected"},
        {(Node *) outer_phv, VARPULL_INCLUDE_PLACEHOLDERS,
         "Upper-level PlaceHolderVar found where not expected"},
        {(Node *) phv, VARPULL_RECURSE_AGGREGATES, "PlaceHolderVar found where not expected"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error([&] { (void) pull_var_clause(f.expr, f.flags); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

TEST_F(VarTest, LevelTestsAndLocations)
{
    Var *unplaced = var_ref(1, 1);
    Var *placed = var_ref(1, 2);
    placed->location = 17;
    Node *expr = (Node *) opt_list({unplaced, placed});
    /* A reference without a position is passed over. */
    EXPECT_EQ(locate_var_of_level(expr, 0), 17);
    EXPECT_EQ(locate_var_of_level(expr, 1), -1);
    Var *outer = var_ref(1, 1, nullptr, 1);
    outer->location = 23;
    EXPECT_EQ(locate_var_of_level(var_sublink((Node *) outer), 0), 23);

    /* An outer-level placeholder is looked into; a level-0 one counts itself. */
    PlaceHolderVar *outer_phv = var_placeholder(1, nullptr, (Node *) var_ref(1, 1));
    outer_phv->phlevelsup = 1;
    EXPECT_TRUE(contain_var_clause((Node *) outer_phv));
    outer_phv->phexpr = (Node *) opt_oid(1);
    EXPECT_FALSE(contain_var_clause((Node *) outer_phv));
    EXPECT_TRUE(contain_vars_of_level((Node *) outer_phv, 1));
    EXPECT_TRUE(contain_var_clause((Node *) makeNode(CurrentOfExpr)));
    EXPECT_FALSE(contain_var_clause((Node *) var_ref(1, 1, nullptr, 1)));

    EXPECT_TRUE(contain_vars_of_level(var_sublink((Node *) var_ref(1, 1, nullptr, 1)), 0));
    EXPECT_FALSE(contain_vars_of_level(var_sublink((Node *) var_ref(1, 1)), 0));
    EXPECT_TRUE(contain_vars_of_level((Node *) makeNode(CurrentOfExpr), 0));
    EXPECT_FALSE(contain_vars_of_level((Node *) makeNode(CurrentOfExpr), 1));

    Var *old_row = var_ref(1, 1);
    old_row->varreturningtype = VAR_RETURNING_OLD;
    EXPECT_TRUE(contain_vars_returning_old_or_new((Node *) old_row));
    EXPECT_FALSE(contain_vars_returning_old_or_new((Node *) var_ref(1, 1)));
    ReturningExpr *rexpr = makeNode(ReturningExpr);
    rexpr->retexpr = (Node *) var_ref(1, 1);
    EXPECT_TRUE(contain_vars_returning_old_or_new((Node *) rexpr));
    rexpr->retlevelsup = 1;
    EXPECT_FALSE(contain_vars_returning_old_or_new((Node *) rexpr));

    PlaceHolderVar *phv = var_placeholder(1, nullptr, (Node *) var_ref(1, 3));
    List *vars = pull_vars_of_level((Node *) opt_list({var_ref(1, 1), phv, var_ref(2, 1, nullptr, 1)}), 0);
    ASSERT_EQ(list_length(vars), 2);
    EXPECT_EQ(list_nth(vars, 1), phv);
}

TEST_F(VarTest, JoinAliasFlattening)
{
    add_plus_operator();
    Bitmapset *nulled = var_set({6});

    /* A plain alias column: the input's column, at the reference's position. */
    Var *ref = var_ref(3, 1);
    ref->location = 40;
    Node *flat = flatten_join_alias_vars(root_, query_, (Node *) ref);
    ASSERT_TRUE(IsA(flat, Var));
    EXPECT_EQ(((Var *) flat)->varno, 1);
    EXPECT_EQ(((Var *) flat)->location, 40);
    /* Non-join references come back as they are, not copied. */
    Var *base = var_ref(1, 2);
    EXPECT_EQ(flatten_join_alias_vars(root_, query_, (Node *) base), (Node *) base);

    /* The nulling marks of the reference move into the input's column. */
    flat = flatten_join_alias_vars(nullptr, query_, (Node *) var_ref(3, 2, nulled));
    EXPECT_TRUE(equal(flat, var_ref(2, 2, var_set({6}))));
    /* A merged (FULL JOIN USING) column marks both its inputs. */
    flat = flatten_join_alias_vars(nullptr, query_, (Node *) var_ref(3, 4, nulled));
    ASSERT_TRUE(IsA(flat, CoalesceExpr));
    EXPECT_TRUE(equal(linitial(((CoalesceExpr *) flat)->args), var_ref(1, 1, var_set({6}))));
    EXPECT_TRUE(equal(list_nth(((CoalesceExpr *) flat)->args, 1), var_ref(2, 1, var_set({6}))));
    /* The alias list itself is left alone. */
    RangeTblEntry *join = (RangeTblEntry *) list_nth(query_->rtable, 2);
    EXPECT_EQ(((Var *) list_nth(join->joinaliasvars, 1))->varnullingrels, nullptr);

    /* An expression goes null as a whole: a placeholder over its relations. */
    flat = flatten_join_alias_vars(root_, query_, (Node *) var_ref(3, 5, nulled));
    ASSERT_TRUE(IsA(flat, PlaceHolderVar));
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phrels), (std::vector<int>{1}));
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phnullingrels), (std::vector<int>{6}));
    EXPECT_EQ(((PlaceHolderVar *) flat)->phid, 1u);
    /* A constant is evaluated at the join: the join's inputs, without the join itself. */
    flat = flatten_join_alias_vars(root_, query_, (Node *) var_ref(3, 6, nulled));
    ASSERT_TRUE(IsA(flat, PlaceHolderVar));
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phrels), (std::vector<int>{1, 2}));

    /* The whole join row: one field per live column, the dropped one and its name skipped. */
    Var *whole = var_ref(3, 0);
    whole->vartype = 2249;
    flat = flatten_join_alias_vars(root_, query_, (Node *) whole);
    ASSERT_TRUE(IsA(flat, RowExpr));
    RowExpr *row = (RowExpr *) flat;
    EXPECT_EQ(list_length(row->args), 5);
    ASSERT_EQ(list_length(row->colnames), 5);
    EXPECT_STREQ(((String *) list_nth(row->colnames, 2))->strval, "k");
    EXPECT_EQ(row->row_typeid, 2249u);

    /* A placeholder's scope names base relations after flattening. */
    PlaceHolderVar *phv = var_placeholder(1, var_set({3}), (Node *) var_ref(3, 1));
    flat = flatten_join_alias_vars(root_, query_, (Node *) phv);
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phrels), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(equal(((PlaceHolderVar *) flat)->phexpr, var_ref(1, 1)));

    /* Inside a sub-select the outer reference is replaced one level up. */
    flat = flatten_join_alias_vars(root_, query_, var_sublink((Node *) var_ref(3, 2, nullptr, 1)));
    Query *subquery = (Query *) ((SubLink *) flat)->subselect;
    EXPECT_TRUE(equal(((TargetEntry *) linitial(subquery->targetList))->expr,
                      var_ref(2, 2, nullptr, 1)));

    const struct
    {
        const char *name;
        PlannerInfo *root;
        Node *expr;
    } failures[] = {
        {"an expression without a planner state", nullptr, (Node *) var_ref(3, 5, nulled)},
        {"a constant referenced from a sub-select", root_,
         var_sublink((Node *) var_ref(3, 6, nulled, 1))},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        ErrorData *error = capture_error([&] { (void) flatten_join_alias_vars(f.root, query_, f.expr); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "unsupported join alias expression");
    }
}

TEST_F(VarTest, GroupingFlattening)
{
    Bitmapset *nulled = var_set({7});

    /* Without nulling marks or a planner state, the grouping expression as it is. */
    Node *flat = flatten_group_exprs(nullptr, query_, (Node *) var_ref(4, 1, nulled));
    EXPECT_TRUE(equal(flat, var_ref(2, 2)));
    /* With a planner state the marks go onto the expression's columns. */
    flat = flatten_group_exprs(root_, query_, (Node *) var_ref(4, 1, nulled));
    EXPECT_TRUE(equal(flat, var_ref(2, 2, var_set({7}))));
    /* A constant gets a placeholder over the join tree (with its outer join). */
    flat = flatten_group_exprs(root_, query_, (Node *) var_ref(4, 2, nulled));
    ASSERT_TRUE(IsA(flat, PlaceHolderVar));
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phrels), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(var_members(((PlaceHolderVar *) flat)->phnullingrels), (std::vector<int>{7}));

    /* An aggregate of this level: only its direct arguments are above the grouping. */
    Aggref *agg = makeNode(Aggref);
    agg->args = list_make1(makeTargetEntry((Node *) var_ref(4, 1), 1, nullptr, false));
    agg->aggdirectargs = list_make1(var_ref(4, 1));
    Aggref *flat_agg = (Aggref *) flatten_group_exprs(nullptr, query_, (Node *) agg);
    EXPECT_NE(flat_agg, agg);
    EXPECT_TRUE(equal(linitial(flat_agg->aggdirectargs), var_ref(2, 2)));
    EXPECT_TRUE(equal(((TargetEntry *) linitial(flat_agg->args))->expr, var_ref(4, 1)));
    /* GROUPING() is matched against the grouping sets, never evaluated: left alone. */
    GroupingFunc *grouping = makeNode(GroupingFunc);
    grouping->args = list_make1(var_ref(4, 1));
    EXPECT_EQ(flatten_group_exprs(nullptr, query_, (Node *) grouping), (Node *) grouping);
}

} // namespace

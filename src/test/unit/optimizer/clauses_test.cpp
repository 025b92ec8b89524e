/*
 * clauses_test.cpp
 *    The planner's questions about expressions: one table of expressions with their answers
 *    about aggregates, sub-plans, mutable, volatile and non-strict functions and leaks, with
 *    function properties from memory catalogs; the volatility caches of restriction records
 *    and path targets; window function lists; parallel hazards; the non-nullable and
 *    forced-null relations and columns; pseudo-constants and set-returning row estimates.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "access/htup_details.h"
#include "nodes/multibitmapset.h"
#include "optimizer/clauses.h"
#include "optimizer/optimizer.h"
#include "optimizer_test_support.h"
#include "utils/fmgroids.h"

namespace {

constexpr Oid CLS_IMMUTABLE = 88101;  /* immutable, strict, leak-proof, parallel safe */
constexpr Oid CLS_STABLE = 88102;     /* stable, strict, may leak, parallel restricted */
constexpr Oid CLS_VOLATILE = 88103;   /* volatile, not strict, parallel unsafe */
constexpr Oid CLS_SET = 88104;        /* returns a set of about 42 rows */
constexpr Oid CLS_BAD_PARALLEL = 88105;
constexpr Oid CLS_OP_STRICT = 88201;  /* implemented by CLS_IMMUTABLE */
constexpr Oid CLS_OP_LAX = 88202;     /* implemented by CLS_VOLATILE */

class ClausesTest : public OptimizerCatalogTest
{
protected:
    void add_test_functions()
    {
        add_function({CLS_IMMUTABLE, 'i', true, true, 's'});
        add_function({CLS_STABLE, 's', true, false, 'r'});
        add_function({CLS_VOLATILE, 'v', false, false, 'u'});
        add_function({CLS_SET, 'i', true, true, 's', 42, true});
        add_function({CLS_BAD_PARALLEL, 'i', true, true, 'x'});
        add_function({F_NEXTVAL_OID, 'v', true, false, 'u'});
        add_operator(CLS_OP_STRICT, CLS_IMMUTABLE);
        add_operator(CLS_OP_LAX, CLS_VOLATILE);
    }
};

Var *
clauses_col(int varno, int attno = 1)
{
    return opt_var(varno, attno);
}

Node *
clauses_call(Oid funcid, std::vector<Node *> args = {})
{
    return (Node *) opt_func(funcid, std::move(args));
}

/* A SELECT whose target list is the expression. */
Query *
clauses_query(Node *expr)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->targetList = list_make1(makeTargetEntry(expr, 1, nullptr, false));
    return query;
}

Node *
clauses_sublink(Query *query)
{
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXPR_SUBLINK;
    sublink->subselect = (Node *) query;
    sublink->location = -1;
    return (Node *) sublink;
}

/* -1: the question is not asked of that expression. */
struct ClausesCase
{
    const char *name;
    std::function<Node *()> build;
    int aggregate;
    int subplan;
    int mutable_function;
    int volatile_function;
    int volatile_not_nextval;
    int nonstrict;
    int leaky;
};

TEST_F(ClausesTest, PropertiesOfExpressions)
{
    add_test_functions();

    const ClausesCase cases[] = {
        {"immutable leak-proof function of a column",
         [] { return clauses_call(CLS_IMMUTABLE, {(Node *) clauses_col(1)}); }, 0, 0, 0, 0, 0, 0, 0},
        {"stable function of a column may leak it",
         [] { return clauses_call(CLS_STABLE, {(Node *) clauses_col(1)}); }, 0, 0, 1, 0, 0, 0, 1},
        {"stable function of a constant has nothing to leak",
         [] { return clauses_call(CLS_STABLE, {(Node *) opt_oid(1)}); }, -1, -1, 1, 0, -1, 0, 0},
        {"volatile non-strict function", [] { return clauses_call(CLS_VOLATILE); }, 0, 0, 1, 1, 1, 1, 0},
        {"nextval is volatile but not counted by the nextval-blind test",
         [] { return clauses_call(F_NEXTVAL_OID, {(Node *) opt_oid(1)}); }, -1, -1, 1, 1, 0, 0, -1},
        {"operator implemented by a volatile non-strict function",
         [] { return (Node *) opt_op(CLS_OP_LAX, clauses_col(1), opt_oid(1)); }, -1, -1, 1, 1, 1, 1, 1},
        {"sequence value", [] { return (Node *) makeNode(NextValueExpr); }, 0, 0, 1, 1, 0, 0, 0},
        {"current time and the like",
         [] {
             SQLValueFunction *svf = makeNode(SQLValueFunction);
             svf->location = -1;
             return (Node *) svf;
         },
         0, 0, 1, 0, 0, 0, 0},
        {"I/O coercion of a column is strict whatever its functions",
         [] {
             CoerceViaIO *coerce = makeNode(CoerceViaIO);
             coerce->arg = (Node *) clauses_col(1);
             coerce->resulttype = 25;
             coerce->location = -1;
             return (Node *) coerce;
         },
         0, 0, -1, -1, -1, 0, -1},
        {"any CASE is non-strict",
         [] {
             CaseWhen *when = makeNode(CaseWhen);
             when->expr = (Node *) makeBoolConst(true, false);
             when->result = (Node *) clauses_col(1);
             CaseExpr *caseexpr = makeNode(CaseExpr);
             caseexpr->args = list_make1(when);
             caseexpr->defresult = (Node *) opt_oid(0);
             return (Node *) caseexpr;
         },
         0, 0, 0, 0, 0, 1, 0},
        {"OR is non-strict", [] { return (Node *) opt_or({clauses_col(1), clauses_col(2)}); }, 0, 0, 0,
         0, 0, 1, 0},
        {"NOT is strict like a function",
         [] { return (Node *) make_notclause(clauses_call(CLS_IMMUTABLE, {(Node *) clauses_col(1)})); },
         0, 0, 0, 0, 0, 0, 0},
        {"IS NULL is non-strict", [] { return (Node *) opt_null_test(clauses_col(1), IS_NULL); }, 0, 0, 0,
         0, 0, 1, 0},
        {"aggregate call",
         [] {
             Aggref *agg = makeNode(Aggref);
             agg->aggfnoid = CLS_IMMUTABLE;
             return (Node *) agg;
         },
         1, 0, 0, 0, 0, 1, 1},
        {"GROUPING() counts as an aggregate",
         [] { return (Node *) makeNode(GroupingFunc); }, 1, 0, -1, -1, -1, 1, 1},
        {"sub-select with a volatile function: entered by the function tests only",
         [] { return clauses_sublink(clauses_query(clauses_call(CLS_VOLATILE))); }, 0, 1, 1, 1, 1, 1,
         1},
        {"sub-select with an aggregate: not entered by the aggregate test",
         [] {
             Aggref *agg = makeNode(Aggref);
             agg->aggfnoid = CLS_IMMUTABLE;
             return clauses_sublink(clauses_query((Node *) agg));
         },
         0, 1, -1, -1, -1, -1, -1},
        {"WHERE CURRENT OF never leaks",
         [] {
             CurrentOfExpr *cexpr = makeNode(CurrentOfExpr);
             cexpr->cvarno = 1;
             return (Node *) cexpr;
         },
         0, 0, 0, 0, 0, -1, 0},
    };
    for (const ClausesCase &c : cases) {
        SCOPED_TRACE(c.name);
        Node *expr = c.build();
        if (c.aggregate >= 0)
            EXPECT_EQ(contain_agg_clause(expr), c.aggregate == 1);
        if (c.subplan >= 0)
            EXPECT_EQ(contain_subplans(expr), c.subplan == 1);
        if (c.mutable_function >= 0)
            EXPECT_EQ(contain_mutable_functions(expr), c.mutable_function == 1);
        if (c.volatile_function >= 0)
            EXPECT_EQ(contain_volatile_functions(expr), c.volatile_function == 1);
        if (c.volatile_not_nextval >= 0)
            EXPECT_EQ(contain_volatile_functions_not_nextval(expr), c.volatile_not_nextval == 1);
        if (c.nonstrict >= 0)
            EXPECT_EQ(contain_nonstrict_functions(expr), c.nonstrict == 1);
        if (c.leaky >= 0)
            EXPECT_EQ(contain_leaked_vars(expr), c.leaky == 1);
    }
}

/*
 * A restriction record and a path target answer from their cache once it is filled; an
 * expression with none of the two is walked every time.
 */
TEST_F(ClausesTest, VolatilityCaches)
{
    add_test_functions();
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = clauses_call(CLS_VOLATILE);
    EXPECT_TRUE(contain_volatile_functions((Node *) list_make1(rinfo)));
    EXPECT_EQ(rinfo->has_volatile, VOLATILITY_VOLATILE);
    /* The cache is the answer: a record marked clean is taken at its word. */
    rinfo->has_volatile = VOLATILITY_NOVOLATILE;
    EXPECT_FALSE(contain_volatile_functions((Node *) rinfo));

    PathTarget *target = makeNode(PathTarget);
    target->exprs = list_make2(clauses_col(1), clauses_call(CLS_IMMUTABLE, {(Node *) clauses_col(1)}));
    EXPECT_FALSE(contain_volatile_functions((Node *) target));
    EXPECT_EQ(target->has_volatile_expr, VOLATILITY_NOVOLATILE);
    target->exprs = lappend(target->exprs, clauses_call(CLS_VOLATILE));
    EXPECT_FALSE(contain_volatile_functions((Node *) target));
    target->has_volatile_expr = VOLATILITY_UNKNOWN;
    EXPECT_TRUE(contain_volatile_functions((Node *) target));
}

TEST_F(ClausesTest, WindowFunctionLists)
{
    WindowFunc *first = makeNode(WindowFunc);
    first->winref = 1;
    /* A window call in the arguments is not looked at. */
    WindowFunc *nested = makeNode(WindowFunc);
    nested->winref = 2;
    first->args = list_make1(nested);
    WindowFunc *second = makeNode(WindowFunc);
    second->winref = 2;

    /* The same call twice is counted twice. */
    List *clause = opt_list({first, second, first});
    WindowFunctionSets *lists = find_window_functions((Node *) clause, 2);
    EXPECT_EQ(lists->count, 3);
    EXPECT_EQ(lists->max_winref, 2u);
    EXPECT_EQ(lists->lists[0], NIL);
    ASSERT_EQ(list_length(lists->lists[1]), 2);
    EXPECT_EQ(linitial(lists->lists[1]), first);
    ASSERT_EQ(list_length(lists->lists[2]), 1);
    EXPECT_EQ(linitial(lists->lists[2]), second);
    EXPECT_TRUE(contain_window_function((Node *) clause));
    EXPECT_FALSE(contain_window_function((Node *) clauses_col(1)));

    ErrorData *error = capture_error([&] { (void) find_window_functions((Node *) clause, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "WindowFunc contains out-of-range winref 2");
}

TEST_F(ClausesTest, ParallelHazards)
{
    add_test_functions();
    EXPECT_EQ(max_parallel_hazard(clauses_query(clauses_call(CLS_IMMUTABLE))), 's');
    EXPECT_EQ(max_parallel_hazard(clauses_query(clauses_call(CLS_STABLE))), 'r');
    EXPECT_EQ(max_parallel_hazard(clauses_query(
                  (Node *) opt_list({clauses_call(CLS_STABLE), clauses_call(CLS_VOLATILE)}))),
              'u');
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) makeNode(NextValueExpr))), 'u');

    /* SELECT FOR UPDATE cannot run in parallel at all. */
    Query *locking = clauses_query(clauses_call(CLS_IMMUTABLE));
    locking->rowMarks = list_make1(makeNode(RowMarkClause));
    EXPECT_EQ(max_parallel_hazard(locking), 'u');

    /* A domain check and an executor parameter restrict; an external parameter does not. */
    CoerceToDomain *domain = makeNode(CoerceToDomain);
    domain->arg = (Node *) opt_oid(1);
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) domain)), 'r');
    Param *external = makeNode(Param);
    external->paramkind = PARAM_EXTERN;
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) external)), 's');
    Param *exec_param = makeNode(Param);
    exec_param->paramkind = PARAM_EXEC;
    exec_param->paramid = 7;
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) exec_param)), 'r');

    /* A sub-plan's test expression may read the sub-plan's own outputs; its arguments may not. */
    SubPlan *subplan = makeNode(SubPlan);
    subplan->parallel_safe = true;
    subplan->paramIds = list_make1_int(7);
    subplan->testexpr = (Node *) exec_param;
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) subplan)), 's');
    subplan->args = list_make1(copyObject(exec_param));
    EXPECT_EQ(max_parallel_hazard(clauses_query((Node *) subplan)), 'r');

    ErrorData *error =
        capture_error([&] { (void) max_parallel_hazard(clauses_query(clauses_call(CLS_BAD_PARALLEL))); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized proparallel value \"x\"");
}

TEST_F(ClausesTest, ParallelSafetyAtOneLevel)
{
    add_test_functions();
    PlannerInfo *root = makeNode(PlannerInfo);
    root->glob = makeNode(PlannerGlobal);
    root->glob->maxParallelHazard = 's';
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXEC;
    param->paramid = 3;

    /* A safe query without executor parameters needs no walk. */
    EXPECT_TRUE(is_parallel_safe(root, (Node *) param));

    root->glob->paramExecTypes = list_make1_oid(OIDOID);
    EXPECT_FALSE(is_parallel_safe(root, (Node *) param));
    /* A parameter set by an initialization plan is computed before the workers start. */
    SubPlan *initplan = makeNode(SubPlan);
    initplan->setParam = list_make1_int(3);
    root->init_plans = list_make1(initplan);
    EXPECT_TRUE(is_parallel_safe(root, (Node *) param));
    EXPECT_FALSE(is_parallel_safe(root, clauses_call(CLS_STABLE)));

    /* A restriction record is looked through. */
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = clauses_call(CLS_VOLATILE);
    EXPECT_FALSE(is_parallel_safe(root, (Node *) rinfo));
}

/* The (relation, column + 7) pairs of a multi-relation column set, for comparison. */
std::vector<std::pair<int, int>>
clauses_pairs(const List *sets)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < list_length(sets); i++) {
        const Bitmapset *set = (const Bitmapset *) list_nth(sets, i);
        for (int member = bms_next_member(set, -1); member >= 0; member = bms_next_member(set, member))
            pairs.emplace_back(i, member);
    }
    return pairs;
}

std::vector<int>
clauses_members(const Bitmapset *set)
{
    std::vector<int> members;
    for (int member = bms_next_member(set, -1); member >= 0; member = bms_next_member(set, member))
        members.push_back(member);
    return members;
}

struct NullabilityCase
{
    const char *name;
    std::function<Node *()> build;
    std::vector<int> rels;
    std::vector<std::pair<int, int>> vars;
};

TEST_F(ClausesTest, NonNullableRelationsAndColumns)
{
    add_test_functions();
    constexpr int X = 1 - FirstLowInvalidHeapAttributeNumber; /* column 1 as stored */
    constexpr int Z = 3 - FirstLowInvalidHeapAttributeNumber;
    auto a = [](int attno) { return clauses_col(1, attno); };
    auto b = [](int attno) { return clauses_col(2, attno); };
    auto eq = [](void *left, void *right) { return opt_op(CLS_OP_STRICT, left, right); };

    const NullabilityCase cases[] = {
        {"a.x = b.y OR a.z = 1 needs a",
         [&] { return (Node *) opt_or({eq(a(1), b(2)), eq(a(3), opt_oid(1))}); }, {1}, {}},
        {"a.x = b.y AND a.z = 1 needs both, and their columns",
         [&] { return (Node *) opt_and({eq(a(1), b(2)), eq(a(3), opt_oid(1))}); }, {1, 2},
         {{1, X}, {1, Z}, {2, 2 - FirstLowInvalidHeapAttributeNumber}}},
        {"a.x IS NOT NULL OR b.y = 1 needs nothing",
         [&] { return (Node *) opt_or({opt_null_test(a(1), IS_NOT_NULL), eq(b(2), opt_oid(1))}); }, {},
         {}},
        {"a.x = 1 OR a.x = 2 needs the column itself",
         [&] { return (Node *) opt_or({eq(a(1), opt_oid(1)), eq(a(1), opt_oid(2))}); }, {1}, {{1, X}}},
        {"((a.x IS NOT NULL)::text)::boolean: the relation but not the column",
         [&] {
             CoerceViaIO *to_text = makeNode(CoerceViaIO);
             to_text->arg = (Node *) opt_null_test(a(1), IS_NOT_NULL);
             to_text->resulttype = 25;
             CoerceViaIO *to_bool = makeNode(CoerceViaIO);
             to_bool->arg = (Node *) to_text;
             to_bool->resulttype = BOOLOID;
             return (Node *) to_bool;
         },
         {1}, {}},
        {"IS NOT NULL below the top level proves nothing",
         [&] { return (Node *) make_notclause((Node *) opt_null_test(a(1), IS_NOT_NULL)); }, {}, {}},
        {"NOT of a strict comparison is strict", [&] { return (Node *) make_notclause((Node *) eq(a(1), b(2))); },
         {1, 2}, {{1, X}, {2, 2 - FirstLowInvalidHeapAttributeNumber}}},
        {"a non-strict function proves nothing",
         [&] { return clauses_call(CLS_VOLATILE, {(Node *) a(1)}); }, {}, {}},
        {"IS TRUE at top level", [&] { return (Node *) opt_bool_test(eq(a(1), opt_oid(1)), IS_TRUE); },
         {1}, {{1, X}}},
        {"IS NOT TRUE proves nothing",
         [&] { return (Node *) opt_bool_test(eq(a(1), opt_oid(1)), IS_NOT_TRUE); }, {}, {}},
        {"outer-level column counts for nothing",
         [&] { return (Node *) eq(opt_var(1, 1, OIDOID, 1), opt_oid(1)); }, {}, {}},
        {"x = ANY (array) is strict when false is enough",
         [&] { return (Node *) opt_saop(CLS_OP_STRICT, a(1), opt_oid_array({1, 2})); }, {1}, {{1, X}}},
        {"a placeholder computed at one relation needs that relation",
         [&] {
             PlaceHolderVar *phv = makeNode(PlaceHolderVar);
             phv->phexpr = (Node *) opt_oid(1);
             phv->phrels = bms_make_singleton(2);
             return (Node *) eq(phv, opt_oid(1));
         },
         {2}, {}},
    };
    for (const NullabilityCase &c : cases) {
        SCOPED_TRACE(c.name);
        Node *clause = c.build();
        EXPECT_EQ(clauses_members(find_nonnullable_rels(clause)), c.rels);
        EXPECT_EQ(clauses_pairs(find_nonnullable_vars(clause)), c.vars);
    }
}

TEST_F(ClausesTest, ForcedNullColumns)
{
    constexpr int X = 1 - FirstLowInvalidHeapAttributeNumber;
    Var *x = clauses_col(1);
    Var *y = clauses_col(2, 2);

    EXPECT_EQ(find_forced_null_var((Node *) opt_null_test(x, IS_NULL)), x);
    EXPECT_EQ(find_forced_null_var((Node *) opt_bool_test(x, IS_UNKNOWN)), x);
    /* A row test is not a forced-null clause, nor is IS NOT NULL or an outer column. */
    EXPECT_EQ(find_forced_null_var((Node *) opt_null_test(x, IS_NULL, true)), nullptr);
    EXPECT_EQ(find_forced_null_var((Node *) opt_null_test(x, IS_NOT_NULL)), nullptr);
    EXPECT_EQ(find_forced_null_var((Node *) opt_null_test(opt_var(1, 1, OIDOID, 1), IS_NULL)),
              nullptr);

    Node *both = (Node *) opt_and({opt_null_test(x, IS_NULL), opt_null_test(y, IS_NULL)});
    EXPECT_EQ(clauses_pairs(find_forced_null_vars(both)),
              (std::vector<std::pair<int, int>>{{1, X}, {2, 2 - FirstLowInvalidHeapAttributeNumber}}));
    Node *either = (Node *) opt_or({opt_null_test(x, IS_NULL), opt_null_test(y, IS_NULL)});
    EXPECT_EQ(find_forced_null_vars(either), NIL);
    EXPECT_EQ(find_forced_null_vars((Node *) make_notclause((Node *) opt_null_test(x, IS_NULL))), NIL);
}

TEST_F(ClausesTest, ParametersPseudoConstantsAndSetRows)
{
    add_test_functions();
    Param *exec_param = makeNode(Param);
    exec_param->paramkind = PARAM_EXEC;
    exec_param->paramid = 4;
    Param *external = makeNode(Param);
    external->paramkind = PARAM_EXTERN;
    external->paramid = 9;
    Node *clause = (Node *) opt_op(CLS_OP_STRICT, exec_param, external);

    EXPECT_TRUE(contain_exec_param(clause, list_make1_int(4)));
    EXPECT_FALSE(contain_exec_param(clause, list_make1_int(9)));
    EXPECT_EQ(clauses_members(pull_paramids((Expr *) clause)), (std::vector<int>{4, 9}));

    EXPECT_TRUE(is_pseudo_constant_clause(clause));
    EXPECT_FALSE(is_pseudo_constant_clause((Node *) opt_op(CLS_OP_STRICT, clauses_col(1), external)));
    EXPECT_FALSE(is_pseudo_constant_clause(clauses_call(CLS_VOLATILE)));
    EXPECT_TRUE(is_pseudo_constant_clause_relids(clause, nullptr));
    EXPECT_FALSE(is_pseudo_constant_clause_relids(clause, bms_make_singleton(1)));

    EXPECT_EQ(expression_returns_set_rows(nullptr, (Node *) opt_func(CLS_SET, {}, true)), 42.0);
    EXPECT_EQ(expression_returns_set_rows(nullptr, clauses_call(CLS_SET)), 1.0);
    /* A catalog estimate of 0 rows is clamped to 1. */
    EXPECT_EQ(expression_returns_set_rows(nullptr, (Node *) opt_func(CLS_IMMUTABLE, {}, true)), 1.0);
}

} // namespace

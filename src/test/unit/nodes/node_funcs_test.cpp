/*
 * node_funcs_test.cpp
 *    Expression node properties (type, modifier, collations, location and the utilities built
 *    on them) and the five traversals: visiting order and stopping of the walkers, what the
 *    mutators copy and share, the query and range-table flags, the raw walker and the
 *    plan-state walker.
 *
 * The catalog lookups are answered by a few placeholder catalog rows registered here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"
#include "node_test_support.h"

namespace {

constexpr Oid XML_OID = 142;
constexpr Oid INT4_ARRAY_OID = 1007;
constexpr Oid LONELY_OID = 9001; /* a type without an array type */
constexpr Oid ROW_OID = 9002;    /* a composite type */
constexpr Oid DOMAIN_OID = 9003; /* a domain over it */

/* The catalog rows the lookups of these tests read. */
class NodeFuncs : public testing::Test
{
  protected:
    void SetUp() override
    {
        placeholder_catalog_clear();
        add_type({INT4OID, "integer", 4, true, 'b', true, 0, INT4_ARRAY_OID, false, 0, 0, 42, 43});
        add_type({INT4_ARRAY_OID, "integer[]", -1, false, 'b', true, INT4OID, 0, true, 0, 0, 750,
                  751});
        add_type({TEXTOID, "text", -1, false, 'b', true, 0, 1009, false, 0, 100, 46, 47});
        add_type({LONELY_OID, "lonely", 8, true, 'b', true, 0, 0, false, 0, 0, 60, 61});
        add_type({ROW_OID, "pair", -1, false, 'c', true, 0, 0, false, 0, 0, 2290, 2291});
        add_type({DOMAIN_OID, "pair_domain", -1, false, 'd', true, 0, 0, false, ROW_OID, 0, 2290,
                  2291});
        placeholder_catalog_add_operator(96, "=", 65);
        placeholder_catalog_add_operator(97, "<", 66);
    }
    void TearDown() override { placeholder_catalog_clear(); }

    static void add_type(PlaceholderTypeRow row) { placeholder_catalog_add_type(&row); }
};

Node *marker(int number)
{
    return (Node *) makeInteger(number);
}

Var *var_of(Oid type, int32 typmod = -1, Oid collation = InvalidOid)
{
    return makeVar(1, 1, type, typmod, collation, 0);
}

/* A Query whose first target column is the expression. */
Query *query_of(Node *expr)
{
    Query *query = makeNode(Query);
    query->targetList = list_make1(makeTargetEntry(expr, 1, nullptr, false));
    return query;
}

SubLink *sublink_of(SubLinkKind kind, Node *subselect)
{
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = kind;
    sublink->subselect = subselect;
    return sublink;
}

/* ----------------------------------------------------------------
 * Properties
 * ----------------------------------------------------------------
 */

TEST_F(NodeFuncs, NullNodes)
{
    EXPECT_EQ(exprType(nullptr), InvalidOid);
    EXPECT_EQ(exprTypmod(nullptr), -1);
    EXPECT_EQ(exprCollation(nullptr), InvalidOid);
    EXPECT_EQ(exprInputCollation(nullptr), InvalidOid);
    EXPECT_EQ(exprLocation(nullptr), -1);
    EXPECT_EQ(strip_implicit_coercions(nullptr), nullptr);
    EXPECT_FALSE(expression_returns_set(nullptr));
    int32 typmod = 7;
    EXPECT_FALSE(exprIsLengthCoercion(nullptr, &typmod));
    EXPECT_EQ(typmod, -1);
}

TEST_F(NodeFuncs, SubLinkTypesAndCollations)
{
    Var *text_column = var_of(TEXTOID, 30, 100);
    struct {
        SubLinkKind kind;
        Oid type;
        int32 typmod;
        Oid collation;
    } cases[] = {
        {EXISTS_SUBLINK, BOOLOID, -1, 0},   {ALL_SUBLINK, BOOLOID, -1, 0},
        {MULTIEXPR_SUBLINK, RECORDOID, -1, 0}, {EXPR_SUBLINK, TEXTOID, 30, 100},
        {ARRAY_SUBLINK, 1009, 30, 100},     {CTE_SUBLINK, BOOLOID, -1, 0},
    };
    for (auto &c : cases) {
        SubLink *sublink = sublink_of(c.kind, (Node *) query_of((Node *) text_column));
        EXPECT_EQ(exprType((Node *) sublink), c.type) << c.kind;
        EXPECT_EQ(exprTypmod((Node *) sublink), c.typmod) << c.kind;
        EXPECT_EQ(exprCollation((Node *) sublink), c.collation) << c.kind;
    }

    /* An integer array sub-select yields the integer array type. */
    SubLink *ints = sublink_of(ARRAY_SUBLINK, (Node *) query_of((Node *) var_of(INT4OID)));
    EXPECT_EQ(exprType((Node *) ints), INT4_ARRAY_OID);
    /* An array type whose own array type is itself. */
    ints->subselect = (Node *) query_of((Node *) var_of(INT4_ARRAY_OID));
    EXPECT_EQ(exprType((Node *) ints), INT4_ARRAY_OID);

    SubLink *lonely = sublink_of(ARRAY_SUBLINK, (Node *) query_of((Node *) var_of(LONELY_OID)));
    RaisedError error = catch_error([&] { exprType((Node *) lonely); });
    EXPECT_EQ(error.message, "could not find array type for data type lonely");
    EXPECT_EQ(error.sqlstate, ERRCODE_UNDEFINED_OBJECT);

    SubLink *raw = sublink_of(EXPR_SUBLINK, (Node *) makeNode(SelectStmt));
    EXPECT_EQ(error_message_of([&] { exprType((Node *) raw); }),
              "cannot get type for untransformed sublink");
    EXPECT_EQ(error_message_of([&] { exprTypmod((Node *) raw); }),
              "cannot get type for untransformed sublink");
    EXPECT_EQ(error_message_of([&] { exprCollation((Node *) raw); }),
              "cannot get collation for untransformed sublink");
    raw->subLinkType = EXISTS_SUBLINK;
    EXPECT_EQ(exprType((Node *) raw), BOOLOID);

    SubPlan *plan = makeNode(SubPlan);
    plan->subLinkType = ARRAY_SUBLINK;
    plan->firstColType = INT4OID;
    plan->firstColTypmod = 5;
    plan->firstColCollation = 0;
    EXPECT_EQ(exprType((Node *) plan), INT4_ARRAY_OID);
    EXPECT_EQ(exprTypmod((Node *) plan), 5);
    AlternativeSubPlan *alternative = makeNode(AlternativeSubPlan);
    alternative->subplans = list_make2(plan, makeNode(SubPlan));
    EXPECT_EQ(exprType((Node *) alternative), INT4_ARRAY_OID);
}

TEST_F(NodeFuncs, FixedAnswersAndUnhandledTypes)
{
    XmlExpr *xml = makeNode(XmlExpr);
    xml->op = IS_DOCUMENT;
    EXPECT_EQ(exprType((Node *) xml), BOOLOID);
    xml->op = IS_XMLSERIALIZE;
    EXPECT_EQ(exprType((Node *) xml), TEXTOID);
    EXPECT_EQ(exprCollation((Node *) xml), 100u);
    xml->op = IS_XMLELEMENT;
    EXPECT_EQ(exprType((Node *) xml), XML_OID);
    EXPECT_EQ(exprCollation((Node *) xml), 0u);

    SQLValueFunction *user = makeNode(SQLValueFunction);
    user->resulttype = NAMEOID;
    EXPECT_EQ(exprCollation((Node *) user), 950u);
    EXPECT_EQ(exprType((Node *) makeNode(GroupingFunc)), INT4OID);

    for (Node *node : {(Node *) makeNode(CaseWhen), (Node *) makeNode(JsonFormat),
                       (Node *) list_make1(makeInteger(1)), (Node *) makeNode(MergeAction)}) {
        std::string expected = "unrecognized node type: " + std::to_string((int) nodeTag(node));
        EXPECT_EQ(error_message_of([&] { exprType(node); }), expected);
        EXPECT_EQ(error_message_of([&] { exprCollation(node); }), expected);
        EXPECT_EQ(exprTypmod(node), -1);
        EXPECT_EQ(exprInputCollation(node), 0u);
    }
    /* Never an error for the modifier or the location. */
    EXPECT_EQ(exprTypmod((Node *) makeBoolExpr(AND_EXPR, NIL, 3)), -1);
    EXPECT_EQ(exprLocation((Node *) makeNode(RangeTblEntry)), -1);
}

TEST_F(NodeFuncs, TypmodAgreementRules)
{
    Var *text30 = var_of(TEXTOID, 30);
    Var *text40 = var_of(TEXTOID, 40);

    CaseExpr *caseexpr = makeNode(CaseExpr);
    caseexpr->casetype = TEXTOID;
    CaseWhen *when = makeNode(CaseWhen);
    when->result = (Node *) text30;
    caseexpr->args = list_make1(when);
    EXPECT_EQ(exprTypmod((Node *) caseexpr), -1) << "no ELSE";
    caseexpr->defresult = (Node *) text30;
    EXPECT_EQ(exprTypmod((Node *) caseexpr), 30);
    when->result = (Node *) text40;
    EXPECT_EQ(exprTypmod((Node *) caseexpr), -1);

    ArrayExpr *array = makeNode(ArrayExpr);
    array->element_typeid = TEXTOID;
    array->elements = list_make2(text30, copyObject(text30));
    EXPECT_EQ(exprTypmod((Node *) array), 30);
    array->elements = list_make2(text30, text40);
    EXPECT_EQ(exprTypmod((Node *) array), -1);
    array->elements = NIL;
    EXPECT_EQ(exprTypmod((Node *) array), -1);

    CoalesceExpr *coalesce = makeNode(CoalesceExpr);
    coalesce->coalescetype = TEXTOID;
    coalesce->args = list_make2(text30, copyObject(text30));
    EXPECT_EQ(exprTypmod((Node *) coalesce), 30);
    coalesce->args = list_make2(var_of(INT4OID, 30), text30);
    EXPECT_EQ(exprTypmod((Node *) coalesce), -1) << "first argument of another type";

    NullIfExpr *nullif = makeNode(NullIfExpr);
    nullif->args = list_make2(text40, text30);
    EXPECT_EQ(exprTypmod((Node *) nullif), 40);
}

TEST_F(NodeFuncs, LengthCoercions)
{
    struct {
        const char *what;
        CoercionFormat format;
        int nargs;
        bool null_length;
        Oid length_type;
        bool expected;
    } cases[] = {
        {"explicit cast", COERCE_EXPLICIT_CAST, 2, false, INT4OID, true},
        {"implicit cast, three arguments", COERCE_IMPLICIT_CAST, 3, false, INT4OID, true},
        {"explicit call", COERCE_EXPLICIT_CALL, 2, false, INT4OID, false},
        {"null length", COERCE_EXPLICIT_CAST, 2, true, INT4OID, false},
        {"length of another type", COERCE_EXPLICIT_CAST, 2, false, TEXTOID, false},
        {"one argument", COERCE_EXPLICIT_CAST, 1, false, INT4OID, false},
        {"four arguments", COERCE_EXPLICIT_CAST, 4, false, INT4OID, false},
    };
    for (auto &c : cases) {
        Const *length = makeConst(c.length_type, -1, 0, 4, Int32GetDatum(24), c.null_length, true);
        List *args = list_make1(var_of(TEXTOID));
        if (c.nargs >= 2)
            args = lappend(args, length);
        for (int i = 2; i < c.nargs; i++)
            args = lappend(args, makeBoolConst(false, false));
        FuncExpr *func = makeFuncExpr(1, TEXTOID, args, 0, 0, c.format);
        int32 typmod = 0;
        EXPECT_EQ(exprIsLengthCoercion((Node *) func, &typmod), c.expected) << c.what;
        EXPECT_EQ(typmod, c.expected ? 24 : -1) << c.what;
        EXPECT_EQ(exprTypmod((Node *) func), c.expected ? 24 : -1) << c.what;
    }
    ArrayCoerceExpr *coerce = makeNode(ArrayCoerceExpr);
    coerce->resulttypmod = 12;
    int32 typmod;
    EXPECT_TRUE(exprIsLengthCoercion((Node *) coerce, &typmod));
    EXPECT_EQ(typmod, 12);
    coerce->resulttypmod = -1;
    EXPECT_FALSE(exprIsLengthCoercion((Node *) coerce, nullptr));
}

TEST_F(NodeFuncs, SettingCollations)
{
    CaseTestExpr *test = makeNode(CaseTestExpr);
    EXPECT_EQ(error_message_of([&] { exprSetCollation((Node *) test, 100); }),
              "unrecognized node type: " + std::to_string((int) T_CaseTestExpr));
    BoolExpr *boolexpr = makeBoolExpr(OR_EXPR, NIL, -1);
    exprSetCollation((Node *) boolexpr, 100);
    EXPECT_EQ(exprCollation((Node *) boolexpr), 0u);

    Var *var = var_of(TEXTOID);
    exprSetCollation((Node *) var, 950);
    EXPECT_EQ(var->varcollid, 950u);

    JsonConstructorExpr *ctor = makeNode(JsonConstructorExpr);
    exprSetCollation((Node *) ctor, 100); /* no coercion: nothing happens */
    EXPECT_EQ(exprCollation((Node *) ctor), 0u);
    ctor->coercion = (Node *) var_of(TEXTOID);
    exprSetCollation((Node *) ctor, 100);
    EXPECT_EQ(exprCollation((Node *) ctor), 100u);

    MinMaxExpr *minmax = makeNode(MinMaxExpr);
    exprSetInputCollation((Node *) minmax, 100);
    EXPECT_EQ(exprInputCollation((Node *) minmax), 100u);
    exprSetInputCollation((Node *) var, 100); /* ignored */
    EXPECT_EQ(exprInputCollation((Node *) var), 0u);
}

TEST_F(NodeFuncs, ChainsOfRelabellingsCostNoStack)
{
    /* Far deeper than the stack would allow if each level were a call. */
    Node *expr = (Node *) var_of(TEXTOID, 7, 100);
    for (int i = 0; i < 500000; i++) {
        CollateExpr *collate = makeNode(CollateExpr);
        collate->arg = expr;
        collate->collOid = 100;
        expr = (Node *) collate;
    }
    EXPECT_EQ(exprType(expr), TEXTOID);
    EXPECT_EQ(exprTypmod(expr), 7);
    EXPECT_EQ(exprCollation(expr), 100u);
}

TEST_F(NodeFuncs, Locations)
{
    /* A list: the first member that has a location. */
    List *args = list_make3(var_of(INT4OID), int4_const(1, 14), int4_const(2, 9));
    EXPECT_EQ(exprLocation((Node *) args), 14);
    EXPECT_EQ(exprLocation((Node *) list_make1(var_of(INT4OID))), -1);
    EXPECT_EQ(exprLocation((Node *) list_make2_int(1, 2)), -1);

    /* A call: the leftmost of its own location and its arguments'. */
    FuncExpr *func = makeFuncExpr(1, INT4OID, args, 0, 0, COERCE_EXPLICIT_CALL);
    func->location = 20;
    EXPECT_EQ(exprLocation((Node *) func), 14);
    func->location = 3;
    EXPECT_EQ(exprLocation((Node *) func), 3);

    /* A type name before its literal ("int4 '1'"): the type name's position. */
    TypeCast *cast = makeNode(TypeCast);
    A_Const *literal = makeStringConst(pstrdup("1"), 5);
    cast->arg = (Node *) literal;
    cast->typeName = makeTypeName(pstrdup("int4"));
    cast->typeName->location = 0;
    cast->location = -1;
    EXPECT_EQ(exprLocation((Node *) cast), 0);
    cast->typeName->location = 9; /* "'1'::int4" */
    cast->location = 8;
    EXPECT_EQ(exprLocation((Node *) cast), 5);

    /* The right operand of an operator does not count. */
    A_Expr *op = makeSimpleA_Expr(AEXPR_OP, pstrdup("+"), (Node *) makeStringConst(pstrdup("a"), 10),
                                  (Node *) makeStringConst(pstrdup("b"), 1), 12);
    EXPECT_EQ(exprLocation((Node *) op), 10);

    /* A child's location replaces the node's own. */
    TargetEntry *tle = makeTargetEntry((Node *) int4_const(1, 33), 1, nullptr, false);
    EXPECT_EQ(exprLocation((Node *) tle), 33);
    RowCompareExpr *compare = makeNode(RowCompareExpr);
    compare->largs = list_make1(int4_const(1, 40));
    compare->rargs = list_make1(int4_const(1, 2));
    EXPECT_EQ(exprLocation((Node *) compare), 40);
}

TEST_F(NodeFuncs, Relabelling)
{
    Const *constant = int4_const(5, 17);
    RelabelType *inner = makeRelabelType((Node *) constant, LONELY_OID, -1, 0, COERCE_IMPLICIT_CAST);
    RelabelType *outer = makeRelabelType((Node *) inner, TEXTOID, -1, 0, COERCE_IMPLICIT_CAST);

    Node *relabelled = applyRelabelType((Node *) outer, TEXTOID, 8, 100, COERCE_EXPLICIT_CAST, 99,
                                        false);
    ASSERT_TRUE(IsA(relabelled, Const));
    EXPECT_NE(relabelled, (Node *) constant) << "a copy unless overwriting is allowed";
    EXPECT_EQ(((Const *) relabelled)->consttype, TEXTOID);
    EXPECT_EQ(((Const *) relabelled)->consttypmod, 8);
    EXPECT_EQ(((Const *) relabelled)->constcollid, 100u);
    EXPECT_EQ(((Const *) relabelled)->location, 17);
    EXPECT_EQ(constant->consttype, INT4OID);
    EXPECT_EQ(applyRelabelType((Node *) outer, TEXTOID, 8, 100, COERCE_EXPLICIT_CAST, 99, true),
              (Node *) constant);

    Var *var = var_of(TEXTOID, 10, 100);
    RelabelType *over_var = makeRelabelType((Node *) var, INT4OID, -1, 0, COERCE_IMPLICIT_CAST);
    EXPECT_EQ(applyRelabelType((Node *) over_var, TEXTOID, 10, 100, COERCE_EXPLICIT_CAST, 1, false),
              (Node *) var);
    Node *added = applyRelabelType((Node *) var, TEXTOID, 20, 100, COERCE_EXPLICIT_CAST, 6, false);
    ASSERT_TRUE(IsA(added, RelabelType));
    EXPECT_EQ(((RelabelType *) added)->arg, (Node *) var);
    EXPECT_EQ(((RelabelType *) added)->relabelformat, COERCE_EXPLICIT_CAST);
    EXPECT_EQ(((RelabelType *) added)->location, 6);

    Node *retyped = relabel_to_typmod((Node *) var, 44);
    ASSERT_TRUE(IsA(retyped, RelabelType));
    EXPECT_EQ(exprType(retyped), TEXTOID);
    EXPECT_EQ(exprTypmod(retyped), 44);
    EXPECT_EQ(exprCollation(retyped), 100u);
    EXPECT_EQ(((RelabelType *) retyped)->location, -1);
}

TEST_F(NodeFuncs, StrippingImplicitCoercions)
{
    Var *var = var_of(INT4OID);
    CoerceViaIO *io = makeNode(CoerceViaIO);
    io->arg = (Node *) var;
    io->coerceformat = COERCE_IMPLICIT_CAST;
    RelabelType *explicit_cast = makeRelabelType((Node *) io, TEXTOID, -1, 0, COERCE_EXPLICIT_CAST);
    FuncExpr *implicit_call =
        makeFuncExpr(1, TEXTOID, list_make1(explicit_cast), 0, 0, COERCE_IMPLICIT_CAST);
    CoerceToDomain *domain = makeNode(CoerceToDomain);
    domain->arg = (Node *) implicit_call;
    domain->coercionformat = COERCE_IMPLICIT_CAST;

    EXPECT_EQ(strip_implicit_coercions((Node *) domain), (Node *) explicit_cast);
    EXPECT_EQ(strip_implicit_coercions((Node *) io), (Node *) var);
}

TEST_F(NodeFuncs, SetReturningExpressions)
{
    FuncExpr *srf = makeFuncExpr(1, INT4OID, NIL, 0, 0, COERCE_EXPLICIT_CALL);
    srf->funcretset = true;
    EXPECT_TRUE(expression_returns_set((Node *) srf));

    OpExpr *plus = make_opclause(96, INT4OID, false, (Node *) var_of(INT4OID), (Node *) srf, 0, 0);
    EXPECT_TRUE(expression_returns_set((Node *) plus));
    OpExpr *set_op = make_opclause(96, INT4OID, true, (Node *) var_of(INT4OID), nullptr, 0, 0);
    EXPECT_TRUE(expression_returns_set((Node *) set_op));
    DistinctExpr *distinct = makeNode(DistinctExpr);
    distinct->opretset = true;
    EXPECT_FALSE(expression_returns_set((Node *) distinct));

    Aggref *aggref = makeNode(Aggref);
    aggref->args = list_make1(makeTargetEntry((Node *) srf, 1, nullptr, false));
    EXPECT_FALSE(expression_returns_set((Node *) aggref));
    SubLink *sublink = sublink_of(EXPR_SUBLINK, (Node *) query_of((Node *) srf));
    EXPECT_FALSE(expression_returns_set((Node *) sublink));
}

TEST_F(NodeFuncs, OperatorFunctionsAndFunctionChecks)
{
    OpExpr *equals = make_opclause(96, BOOLOID, false, (Node *) var_of(INT4OID),
                                   (Node *) int4_const(1), 0, 0);
    ScalarArrayOpExpr *any = makeNode(ScalarArrayOpExpr);
    any->opno = 97;
    OpExpr *known = make_opclause(97, BOOLOID, false, (Node *) var_of(INT4OID), nullptr, 0, 0);
    known->opfuncid = 1234;
    BoolExpr *tree = make_orclause(list_make3(equals, make_notclause((Node *) any), known));

    fix_opfuncids((Node *) tree);
    EXPECT_EQ(equals->opfuncid, 65u);
    EXPECT_EQ(any->opfuncid, 66u);
    EXPECT_EQ(known->opfuncid, 1234u) << "a function already filled in stays";

    std::vector<Oid> seen;
    auto record = [](Oid function, void *context) {
        ((std::vector<Oid> *) context)->push_back(function);
        return function == 43; /* stop at the integer output function */
    };
    CoerceViaIO *io = makeNode(CoerceViaIO);
    io->resulttype = TEXTOID;
    io->arg = (Node *) var_of(INT4OID);
    EXPECT_TRUE(check_functions_in_node((Node *) io, record, &seen));
    EXPECT_EQ(seen, (std::vector<Oid>{46, 43}));

    seen.clear();
    RowCompareExpr *compare = makeNode(RowCompareExpr);
    compare->opnos = list_make2_oid(96, 97);
    EXPECT_FALSE(check_functions_in_node((Node *) compare, record, &seen));
    EXPECT_EQ(seen, (std::vector<Oid>{65, 66}));

    seen.clear();
    OpExpr *unfilled = make_opclause(97, BOOLOID, false, (Node *) var_of(INT4OID), nullptr, 0, 0);
    EXPECT_FALSE(check_functions_in_node((Node *) unfilled, record, &seen));
    EXPECT_EQ(unfilled->opfuncid, 66u) << "the node is filled in";
    EXPECT_FALSE(check_functions_in_node((Node *) var_of(INT4OID), record, &seen));
    EXPECT_EQ(seen.size(), 1u);
}

/* ----------------------------------------------------------------
 * Expression walker
 * ----------------------------------------------------------------
 */

/* Records the callback's nodes as text (an Integer as its number) without descending. */
struct Recorder
{
    std::vector<std::string> seen;
    int stop_at = -1; /* return true on the Integer with this number */
};

bool record_child(Node *node, void *context)
{
    Recorder *recorder = (Recorder *) context;
    if (node == nullptr) {
        recorder->seen.push_back("null");
        return false;
    }
    if (IsA(node, Integer)) {
        recorder->seen.push_back(std::to_string(((Integer *) node)->intval));
        return ((Integer *) node)->intval == recorder->stop_at;
    }
    recorder->seen.push_back(IsA(node, List) ? "list" : "tag " + std::to_string((int) nodeTag(node)));
    return false;
}

std::vector<std::string> children_of(Node *node, bool raw = false)
{
    Recorder recorder;
    if (raw)
        EXPECT_FALSE(raw_expression_tree_walker_impl(node, record_child, &recorder));
    else
        EXPECT_FALSE(expression_tree_walker_impl(node, record_child, &recorder));
    return recorder.seen;
}

using Seen = std::vector<std::string>;

TEST_F(NodeFuncs, WalkerVisitsChildrenInOrder)
{
    EXPECT_FALSE(expression_tree_walker_impl(nullptr, record_child, nullptr));

    OpExpr *op = make_opclause(96, BOOLOID, false, marker(1), marker(2), 0, 0);
    EXPECT_EQ(children_of((Node *) op), (Seen{"1", "2"})) << "members, never the list";
    RowExpr *row = makeNode(RowExpr);
    row->args = list_make2(marker(1), marker(2));
    EXPECT_EQ(children_of((Node *) row), (Seen{"list"})) << "the list as one node";

    Aggref *aggref = makeNode(Aggref);
    aggref->aggdirectargs = list_make1(marker(1));
    aggref->args = list_make2(marker(2), marker(3));
    aggref->aggorder = list_make1(marker(4));
    aggref->aggdistinct = list_make1(marker(5));
    aggref->aggfilter = marker(6);
    aggref->aggargtypes = list_make1_oid(23);
    EXPECT_EQ(children_of((Node *) aggref), (Seen{"1", "2", "3", "4", "5", "6"}));

    CaseExpr *caseexpr = makeNode(CaseExpr);
    caseexpr->arg = marker(1);
    CaseWhen *first = makeNode(CaseWhen), *second = makeNode(CaseWhen);
    first->expr = marker(2);
    first->result = marker(3);
    second->expr = marker(4);
    second->result = marker(5);
    caseexpr->args = list_make2(first, second);
    caseexpr->defresult = marker(6);
    EXPECT_EQ(children_of((Node *) caseexpr), (Seen{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(error_message_of([&] { children_of((Node *) first); }),
              "unrecognized node type: " + std::to_string((int) T_CaseWhen));

    SubPlan *plan = makeNode(SubPlan);
    plan->testexpr = marker(1);
    plan->args = list_make2(marker(2), marker(3));
    EXPECT_EQ(children_of((Node *) plan), (Seen{"1", "2", "3"}));

    JsonExpr *json = makeNode(JsonExpr);
    json->formatted_expr = marker(1);
    json->path_spec = marker(2);
    json->passing_values = list_make1(marker(3));
    json->passing_names = list_make1(makeString(pstrdup("x")));
    EXPECT_EQ(children_of((Node *) json), (Seen{"1", "2", "list", "null", "null"}));

    FromExpr *from = makeFromExpr(list_make2(marker(1), marker(2)), marker(3));
    EXPECT_EQ(children_of((Node *) from), (Seen{"1", "2", "3"}));

    TableSampleClause *sample = makeNode(TableSampleClause);
    sample->args = list_make1(marker(1));
    sample->repeatable = marker(2);
    EXPECT_EQ(children_of((Node *) sample), (Seen{"1", "2"}));

    Rowsets *rowsets = makeNode(Rowsets);
    rowsets->docexpr = marker(1);
    rowsets->rowexpr = marker(2);
    EXPECT_EQ(children_of((Node *) rowsets), (Seen{"null", "1", "2", "null", "null", "null", "null"}));

    EXPECT_EQ(children_of((Node *) makeNode(Query)), Seen{});
    EXPECT_EQ(children_of((Node *) var_of(INT4OID)), Seen{});
    for (Node *unhandled : {(Node *) makeNode(JsonReturning), (Node *) list_make1_int(1),
                            (Node *) makeNode(RangeTblEntry), (Node *) makeNode(SelectStmt)})
        EXPECT_EQ(error_message_of([&] { children_of(unhandled); }),
                  "unrecognized node type: " + std::to_string((int) nodeTag(unhandled)));
}

TEST_F(NodeFuncs, WalkerStopsAtTheFirstTrue)
{
    Aggref *aggref = makeNode(Aggref);
    aggref->aggdirectargs = list_make1(marker(1));
    aggref->args = list_make1(marker(2));
    aggref->aggfilter = marker(3);
    Recorder recorder;
    recorder.stop_at = 1;
    EXPECT_TRUE(expression_tree_walker_impl((Node *) aggref, record_child, &recorder));
    EXPECT_EQ(recorder.seen, (Seen{"1"}));
}

/* A walker that descends everywhere and counts nodes. */
bool count_nodes(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    (*(int *) context)++;
    return expression_tree_walker_impl(node, count_nodes, context);
}

TEST_F(NodeFuncs, DeepTreesEndInTheStackDepthError)
{
    if (!stack_guard_is_active())
        GTEST_SKIP() << "no stack-depth guard in this build";
    Node *tree = marker(0);
    for (int i = 0; i < 300000; i++)
        tree = (Node *) make_notclause(tree);
    int count = 0;
    EXPECT_EQ(error_message_of([&] { count_nodes(tree, &count); }), "stack depth limit exceeded");
}

/* ----------------------------------------------------------------
 * Expression mutator
 * ----------------------------------------------------------------
 */
Node *copy_everything(Node *node, void *context)
{
    return expression_tree_mutator_impl(node, copy_everything, context);
}

/* Replaces every Integer by its negation; descends everywhere else. */
Node *negate_markers(Node *node, void *context)
{
    if (node != nullptr && IsA(node, Integer))
        return marker(-((Integer *) node)->intval);
    return expression_tree_mutator_impl(node, negate_markers, context);
}

TEST_F(NodeFuncs, MutatorCopiesWhatItHandlesAndSharesTheRest)
{
    EXPECT_EQ(expression_tree_mutator_impl(nullptr, copy_everything, nullptr), nullptr);

    static const unsigned char text_value[] = {20, 0, 0, 0, 'x'};
    Var *var = var_of(INT4OID);
    var->varnullingrels = bms_make_singleton(2);
    Const *text = makeConst(TEXTOID, -1, 100, -1, PointerGetDatum(text_value), false, false);
    Query *query = query_of(marker(1));
    SubLink *sublink = sublink_of(EXPR_SUBLINK, (Node *) query);
    sublink->operName = list_make1(makeString(pstrdup("=")));
    sublink->testexpr = (Node *) var;
    FuncExpr *func = makeFuncExpr(1, INT4OID, list_make2(sublink, text), 0, 0, COERCE_EXPLICIT_CALL);

    FuncExpr *copy = (FuncExpr *) copy_everything((Node *) func, nullptr);
    ASSERT_NE(copy, func);
    EXPECT_TRUE(equal(copy, func));
    EXPECT_NE(copy->args, func->args);
    SubLink *sublink_copy = (SubLink *) linitial(copy->args);
    Const *text_copy = (Const *) list_nth(copy->args, 1);
    Var *var_copy = (Var *) sublink_copy->testexpr;
    EXPECT_NE(sublink_copy, sublink);
    EXPECT_NE(var_copy, var);
    EXPECT_EQ(var_copy->varnullingrels, var->varnullingrels) << "shared";
    EXPECT_NE(text_copy, text);
    EXPECT_EQ(text_copy->constvalue, text->constvalue) << "the value is shared";
    EXPECT_EQ(sublink_copy->subselect, (Node *) query) << "a Query is returned as is";
    EXPECT_EQ(sublink_copy->operName, sublink->operName) << "shared";

    /* The callback's results replace the children; the input stays as it was. */
    Aggref *aggref = makeNode(Aggref);
    aggref->args = list_make2(marker(1), nullptr);
    aggref->aggfilter = marker(2);
    aggref->aggargtypes = list_make1_oid(23);
    Aggref *negated = (Aggref *) negate_markers((Node *) aggref, nullptr);
    ASSERT_EQ(list_length(negated->args), 2) << "null results stay members";
    EXPECT_EQ(((Integer *) linitial(negated->args))->intval, -1);
    EXPECT_EQ(list_nth(negated->args, 1), nullptr);
    EXPECT_EQ(((Integer *) negated->aggfilter)->intval, -2);
    EXPECT_NE(negated->aggargtypes, aggref->aggargtypes);
    EXPECT_TRUE(equal(negated->aggargtypes, aggref->aggargtypes));
    EXPECT_EQ(((Integer *) linitial(aggref->args))->intval, 1);

    /* Leaves without expressions are deep copies; a CaseWhen is accepted. */
    Param *param = makeNode(Param);
    Node *param_copy = copy_everything((Node *) param, nullptr);
    EXPECT_NE(param_copy, (Node *) param);
    EXPECT_TRUE(equal(param_copy, param));
    CaseWhen *when = makeNode(CaseWhen);
    when->expr = marker(5);
    EXPECT_EQ(((Integer *) ((CaseWhen *) negate_markers((Node *) when, nullptr))->expr)->intval, -5);
    EXPECT_EQ(error_message_of([&] { copy_everything((Node *) makeNode(JsonKeyValue), nullptr); }),
              "unrecognized node type: " + std::to_string((int) T_JsonKeyValue));
}

/* ----------------------------------------------------------------
 * The planner records the traversals and properties know
 * ----------------------------------------------------------------
 */
TEST_F(NodeFuncs, PlaceholdersAnswerForTheirExpression)
{
    Var *column = var_of(TEXTOID, 30, 100);
    column->location = 12;
    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phexpr = (Node *) column;
    EXPECT_EQ(exprType((Node *) placeholder), TEXTOID);
    EXPECT_EQ(exprTypmod((Node *) placeholder), 30);
    EXPECT_EQ(exprCollation((Node *) placeholder), 100u);
    EXPECT_EQ(exprLocation((Node *) placeholder), 12);
    EXPECT_EQ(error_message_of([&] { exprSetCollation((Node *) placeholder, 950); }),
              "unrecognized node type: " + std::to_string((int) T_PlaceHolderVar));

    /* A placeholder over a placeholder, as outer joins nest. */
    PlaceHolderVar *outer = makeNode(PlaceHolderVar);
    outer->phexpr = (Node *) placeholder;
    EXPECT_EQ(exprType((Node *) outer), TEXTOID);
    EXPECT_EQ(exprLocation((Node *) outer), 12);
    EXPECT_EQ(exprInputCollation((Node *) outer), 0u);
}

TEST_F(NodeFuncs, TraversalsOfPlannerRecords)
{
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    IndexClause *clause = makeNode(IndexClause);
    clause->rinfo = rinfo;
    clause->indexquals = list_make2(marker(1), marker(2));
    clause->indexcols = list_make1_int(1);
    EXPECT_EQ(children_of((Node *) clause),
              (Seen{"tag " + std::to_string((int) T_RestrictInfo), "1", "2"}));

    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phexpr = marker(3);
    placeholder->phrels = bms_make_singleton(1);
    EXPECT_EQ(children_of((Node *) placeholder), (Seen{"3"}));

    AppendRelInfo *append = makeNode(AppendRelInfo);
    append->translated_vars = list_make2(marker(4), nullptr);
    EXPECT_EQ(children_of((Node *) append), (Seen{"4", "null"})) << "members, never the list";

    PlaceHolderInfo *info = makeNode(PlaceHolderInfo);
    info->ph_var = placeholder;
    EXPECT_EQ(children_of((Node *) info), (Seen{"tag " + std::to_string((int) T_PlaceHolderVar)}));

    /* A restriction clause itself is not something the traversals enter. */
    EXPECT_EQ(error_message_of([&] { children_of((Node *) rinfo); }),
              "unrecognized node type: " + std::to_string((int) T_RestrictInfo));
    EXPECT_EQ(error_message_of([&] { copy_everything((Node *) clause, nullptr); }),
              "unrecognized node type: " + std::to_string((int) T_RestrictInfo));
    EXPECT_EQ(error_message_of([&] { children_of((Node *) makeNode(PathKey)); }),
              "unrecognized node type: " + std::to_string((int) T_PathKey));

    /* The mutator copies the record and replaces the expressions; the relid sets stay shared. */
    clause->rinfo = nullptr;
    IndexClause *clause_copy = (IndexClause *) negate_markers((Node *) clause, nullptr);
    ASSERT_NE(clause_copy, clause);
    EXPECT_EQ(((Integer *) list_nth(clause_copy->indexquals, 1))->intval, -2);
    EXPECT_EQ(clause_copy->indexcols, clause->indexcols) << "shared";
    EXPECT_EQ(((Integer *) list_nth(clause->indexquals, 1))->intval, 2) << "the input is unchanged";

    PlaceHolderVar *placeholder_copy = (PlaceHolderVar *) negate_markers((Node *) placeholder, nullptr);
    ASSERT_NE(placeholder_copy, placeholder);
    EXPECT_EQ(((Integer *) placeholder_copy->phexpr)->intval, -3);
    EXPECT_EQ(placeholder_copy->phrels, placeholder->phrels) << "shared";

    AppendRelInfo *append_copy = (AppendRelInfo *) negate_markers((Node *) append, nullptr);
    ASSERT_NE(append_copy, append);
    ASSERT_EQ(list_length(append_copy->translated_vars), 2);
    EXPECT_EQ(((Integer *) linitial(append_copy->translated_vars))->intval, -4);

    PlaceHolderInfo *info_copy = (PlaceHolderInfo *) negate_markers((Node *) info, nullptr);
    ASSERT_NE(info_copy, info);
    ASSERT_NE(info_copy->ph_var, placeholder);
    EXPECT_EQ(((Integer *) info_copy->ph_var->phexpr)->intval, -3);
}

/* ----------------------------------------------------------------
 * Query and range-table walkers and mutators
 * ----------------------------------------------------------------
 */

RangeTblEntry *rte_of(RTEKind kind)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    return rte;
}

/* A query whose every visited field holds a distinct marker. */
Query *marked_query(void)
{
    Query *query = makeNode(Query);
    query->targetList = list_make1(marker(1));
    query->withCheckOptions = list_make1(marker(2));
    query->onConflict = (OnConflictExpr *) marker(3);
    query->mergeActionList = list_make1(marker(4));
    query->mergeJoinCondition = marker(5);
    query->returningList = list_make1(marker(6));
    query->jointree = (FromExpr *) marker(7);
    query->setOperations = marker(8);
    query->havingQual = marker(9);
    query->limitOffset = marker(10);
    query->limitCount = marker(11);
    query->groupClause = list_make1(makeNode(SortGroupClause));
    query->sortClause = list_make1(makeNode(SortGroupClause));
    WindowClause *window = makeNode(WindowClause);
    window->startOffset = marker(12);
    window->endOffset = marker(13);
    window->partitionClause = list_make1(makeNode(SortGroupClause));
    query->windowClause = list_make1(window);
    query->cteList = list_make1(marker(14));
    RangeTblEntry *subquery = rte_of(RTE_SUBQUERY);
    subquery->subquery = (Query *) marker(15);
    subquery->securityQuals = list_make1(marker(16));
    RangeTblEntry *join = rte_of(RTE_JOIN);
    join->joinaliasvars = list_make1(marker(17));
    RangeTblEntry *group = rte_of(RTE_GROUP);
    group->groupexprs = list_make1(marker(18));
    query->rtable = list_make3(subquery, join, group);
    query->utilityStmt = marker(99);
    query->rteperminfos = list_make1(marker(98));
    return query;
}

/* Flattens lists of markers so that the visiting order reads as numbers. */
bool record_flat(Node *node, void *context)
{
    if (node != nullptr && IsA(node, List)) {
        for (int i = 0; i < list_length((List *) node); i++)
            record_flat((Node *) list_nth((List *) node, i), context);
        return false;
    }
    if (node != nullptr && IsA(node, RangeTblEntry)) {
        ((Recorder *) context)->seen.push_back("rte " + std::to_string(((RangeTblEntry *) node)->rtekind));
        return false;
    }
    return record_child(node, context);
}

Seen walk_query_flat(Query *query, int flags)
{
    Recorder recorder;
    EXPECT_FALSE(query_tree_walker_impl(query, record_flat, &recorder, flags));
    return recorder.seen;
}

TEST_F(NodeFuncs, QueryWalkerFieldsAndFlags)
{
    Query *query = marked_query();
    std::string sort_group = "tag " + std::to_string((int) T_SortGroupClause);
    std::string window = "tag " + std::to_string((int) T_WindowClause);

    EXPECT_EQ(walk_query_flat(query, 0),
              (Seen{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
                    "16", "17", "null", "18", "null"}))
        << "utility statement and permission entries are not visited";

    Seen with_clauses = walk_query_flat(query, WALK_SORT_GROUP_CLAUSES);
    Seen expected_clauses = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                             sort_group, window, sort_group, "null", "14", "15", "16", "17",
                             "null", "18", "null"};
    EXPECT_EQ(with_clauses, expected_clauses);

    EXPECT_EQ(walk_query_flat(query, WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES |
                                         WALK_SKIP_JOIN_ALIAS_VARS | WALK_SKIP_GROUP_EXPRS),
              (Seen{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "16", "null",
                    "null"}))
        << "security quals are visited even when the subquery is skipped";
    EXPECT_EQ(walk_query_flat(query, WALK_SKIP_RANGE_TABLE).back(), "14");

    Seen first_last = walk_query_flat(query, WALK_VISIT_RTE_FIRST | WALK_VISIT_RTE_LAST);
    Seen expected_rtes = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                          "rte 1", "15", "16", "rte 1", "rte 2", "17", "null", "rte 2", "rte 9", "18",
                          "null", "rte 9"};
    EXPECT_EQ(first_last, expected_rtes);

    /* An entry handed on to the expression walker is not something it handles. */
    auto pass_on = [](Node *node, void *context) -> bool {
        if (node != nullptr && IsA(node, RangeTblEntry))
            return expression_tree_walker_impl(node, record_child, context);
        return false;
    };
    Recorder recorder;
    EXPECT_EQ(error_message_of([&] {
                  query_tree_walker_impl(query, pass_on, &recorder, WALK_VISIT_RTE_FIRST);
              }),
              "unrecognized node type: " + std::to_string((int) T_RangeTblEntry));

    Recorder null_recorder;
    EXPECT_FALSE(query_or_expression_tree_walker_impl(nullptr, record_child, &null_recorder, 0));
    EXPECT_EQ(null_recorder.seen, (Seen{"null"}));
}

TEST_F(NodeFuncs, QueryMutatorCopiesOrChangesInPlace)
{
    Query *query = marked_query();
    Query *before = copyObject(query);
    Query *mutated = query_tree_mutator_impl(query, negate_markers, nullptr, 0);
    EXPECT_NE(mutated, query);
    EXPECT_TRUE(equal(query, before)) << "the input is left alone";
    EXPECT_EQ(((Integer *) mutated->limitCount)->intval, -11);
    EXPECT_EQ(((Integer *) ((WindowClause *) linitial(mutated->windowClause))->endOffset)->intval,
              -13);
    RangeTblEntry *subquery = (RangeTblEntry *) linitial(mutated->rtable);
    EXPECT_NE(subquery, linitial(query->rtable));
    EXPECT_EQ(((Integer *) subquery->subquery)->intval, -15);
    EXPECT_EQ(((Integer *) linitial(subquery->securityQuals))->intval, -16);
    EXPECT_EQ(mutated->utilityStmt, query->utilityStmt);
    EXPECT_EQ(mutated->groupClause, query->groupClause) << "passed whole only with the flag";

    /* Skipped parts are deep copies instead of callback results. */
    Query *skipping = query_tree_mutator_impl(query, negate_markers, nullptr,
                                              WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
    RangeTblEntry *skipped = (RangeTblEntry *) linitial(skipping->rtable);
    EXPECT_EQ(((Integer *) skipped->subquery)->intval, 15);
    EXPECT_NE(skipped->subquery, ((RangeTblEntry *) linitial(query->rtable))->subquery);
    EXPECT_EQ(((Integer *) linitial(skipping->cteList))->intval, 14);
    EXPECT_EQ(((Integer *) linitial(skipped->securityQuals))->intval, -16);

    Query *in_place = query_tree_mutator_impl(query, negate_markers, nullptr, WALK_IN_PLACE);
    EXPECT_EQ(in_place, query);
    EXPECT_EQ(((Integer *) query->havingQual)->intval, -9);
}

/* ----------------------------------------------------------------
 * Raw parse-tree walker and plan-state walker
 * ----------------------------------------------------------------
 */

TEST_F(NodeFuncs, RawWalker)
{
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctequery = marker(1);
    cte->search_clause = makeNode(CTESearchClause);
    cte->aliascolnames = list_make1(marker(2));
    EXPECT_EQ(children_of((Node *) cte, true), (Seen{"1"}));

    SelectStmt *select = makeNode(SelectStmt);
    select->targetList = list_make1(marker(1));
    select->whereClause = marker(2);
    select->rarg = (SelectStmt *) marker(3);
    Seen seen = children_of((Node *) select, true);
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[2], "list");
    EXPECT_EQ(seen[4], "2");
    EXPECT_EQ(seen[15], "3");

    EXPECT_EQ(children_of((Node *) list_make2(marker(4), marker(5)), true), (Seen{"4", "5"}));
    EXPECT_EQ(children_of((Node *) makeStringConst(pstrdup("x"), 1), true), Seen{});
    for (Node *unhandled : {(Node *) var_of(INT4OID), (Node *) makeNode(RawStmt),
                            (Node *) makeNode(DefElem)})
        EXPECT_EQ(error_message_of([&] { children_of(unhandled, true); }),
                  "unrecognized node type: " + std::to_string((int) nodeTag(unhandled)));
}

/* Records the plan states it is handed, by the number of their plan's node id. */
bool record_state(PlanState *state, void *context)
{
    ((std::vector<int> *) context)->push_back(state->plan->plan_node_id);
    return false;
}

PlanState *state_of(NodeTag plan_tag, size_t plan_size, size_t state_size, int id)
{
    Plan *plan = (Plan *) newNode(plan_size, plan_tag);
    plan->plan_node_id = id;
    PlanState *state = (PlanState *) newNode(state_size, T_ResultState);
    state->plan = plan;
    return state;
}

SubPlanState *subplan_state(int id)
{
    SubPlanState *state = makeNode(SubPlanState);
    state->planstate = state_of(T_Result, sizeof(Result), sizeof(PlanState), id);
    return state;
}

TEST_F(NodeFuncs, PlanStateWalker)
{
    AppendState *append = (AppendState *) state_of(T_Append, sizeof(Append), sizeof(AppendState), 0);
    PlanState *children[2] = {state_of(T_Result, sizeof(Result), sizeof(PlanState), 3),
                              state_of(T_Result, sizeof(Result), sizeof(PlanState), 4)};
    append->appendplans = children;
    append->as_nplans = 2;
    append->ps.initPlan = list_make1(subplan_state(1));
    append->ps.lefttree = state_of(T_Result, sizeof(Result), sizeof(PlanState), 2);
    append->ps.subPlan = list_make1(subplan_state(5));

    std::vector<int> seen;
    EXPECT_FALSE(planstate_tree_walker_impl(&append->ps, record_state, &seen));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));

    SubqueryScanState *subquery = (SubqueryScanState *) state_of(
        T_SubqueryScan, sizeof(SubqueryScan), sizeof(SubqueryScanState), 0);
    subquery->subplan = state_of(T_Result, sizeof(Result), sizeof(PlanState), 7);
    CustomScanState *custom = (CustomScanState *) state_of(T_CustomScan, sizeof(CustomScan),
                                                           sizeof(CustomScanState), 0);
    custom->custom_ps = list_make2(&subquery->ss.ps, state_of(T_Result, sizeof(Result),
                                                              sizeof(PlanState), 8));
    seen.clear();
    EXPECT_FALSE(planstate_tree_walker_impl(&custom->ss.ps, record_state, &seen));
    EXPECT_EQ(seen, (std::vector<int>{0, 8}));
    seen.clear();
    EXPECT_FALSE(planstate_tree_walker_impl(&subquery->ss.ps, record_state, &seen));
    EXPECT_EQ(seen, (std::vector<int>{7}));

    auto stop = [](PlanState *state, void *context) -> bool {
        ((std::vector<int> *) context)->push_back(state->plan->plan_node_id);
        return true;
    };
    seen.clear();
    EXPECT_TRUE(planstate_tree_walker_impl(&append->ps, stop, &seen));
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

} // namespace

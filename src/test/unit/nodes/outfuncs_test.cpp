/*
 * outfuncs_test.cpp
 *    The text writer. The text form is stored in catalog columns and shipped to parallel
 *    workers, so these tests pin whole texts: a slip in field order, escaping or number form
 *    would corrupt stored data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "norvex.h"

#include "lib/stringinfo.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

std::string token_of(const char *s)
{
    StringInfoData str;
    initStringInfo(&str);
    outToken(&str, s);
    return std::string(str.data, str.length);
}

char *copy_text(const char *s)
{
    return pstrdup(s);
}

RangeVar *make_range_var(const char *name)
{
    RangeVar *rv = makeNode(RangeVar);
    rv->relname = copy_text(name);
    rv->inh = true;
    rv->relpersistence = 'p';
    rv->location = -1;
    return rv;
}

Const *make_const(Oid type, int32 length, Datum value, bool isnull, bool byval)
{
    Const *c = makeNode(Const);
    c->consttype = type;
    c->consttypmod = -1;
    c->constlen = length;
    c->constvalue = value;
    c->constisnull = isnull;
    c->constbyval = byval;
    c->location = -1;
    return c;
}

TEST(NodeWriter, UnlabelledItems)
{
    char a_b[] = "a b", empty[] = "", lt_x[] = "<x", huge[] = "1e400", bits[] = "b101";
    struct {
        const char *what;
        const void *node;
        const char *expected;
    } cases[] = {
        {"null", nullptr, "<>"},
        {"empty list", NIL, "<>"},
        {"set", bms_add_member(bms_make_singleton(0), 5), "(b 0 5)"},
        {"value list", list_make2(makeInteger(1), makeInteger(-2)), "(1 -2)"},
        {"integer list", list_make2_int(1, -2), "(i 1 -2)"},
        {"OID list", list_make1_oid(23), "(o 23)"},
        {"xid list", list_make2_xid(3, 4294967295U), "(x 3 4294967295)"},
        {"large OID", list_make1_oid(4294967295U), "(o 4294967295)"},
        {"string", makeString(a_b), "\"a\\ b\""},
        {"empty string", makeString(empty), "\"\""},
        {"string <x", makeString(lt_x), "\"\\<x\""},
        {"float", makeFloat(huge), "1e400"},
        {"boolean", makeBoolean(false), "false"},
        {"bit string", makeBitString(bits), "b101"},
        {"integer", makeInteger(-2147483647 - 1), "-2147483648"},
        {"nested", list_make2(list_make1(makeInteger(1)), list_make1(nullptr)), "((1) (<>))"},
    };
    for (auto &c : cases)
        EXPECT_EQ(text_of(c.node), c.expected) << c.what;
    EXPECT_STREQ(bmsToString(nullptr), "(b)");
    EXPECT_STREQ(bmsToString(bms_make_singleton(200)), "(b 200)");
}

TEST(NodeWriter, TokenRules)
{
    struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {nullptr, "<>"},
        {"", "\"\""},
        {"12abc", "\\12abc"},
        {"-1", "\\-1"},
        {"+.5", "\\+.5"},
        {"-x", "-x"},
        {".5", ".5"},
        {"a(b)", "a\\(b\\)"},
        {"\\", "\\\\"},
        {"<>", "\\<>"},
        {"\"q", "\\\"q"},
        {"x\"", "x\""},
        {"{}", "\\{\\}"},
        {"a b\tc\nd", "a\\ b\\\tc\\\nd"},
        {"cr\r>\x7f\xc3\xa9", "cr\r>\x7f\xc3\xa9"}, /* nothing else is escaped */
        {"abc", "abc"},
    };
    for (auto &c : cases)
        EXPECT_EQ(token_of(c.input), c.expected) << (c.input ? c.input : "(null)");
}

TEST(NodeWriter, FieldKindsAndGoldenTexts)
{
    EXPECT_EQ(text_of(make_const(23, 4, 0, true, true)),
              "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
              ":constisnull true :location -1 :constvalue <>}");

    EXPECT_EQ(text_of(make_range_var("t")),
              "{RANGEVAR :catalogname <> :schemaname <> :relname t :inh true "
              ":relpersistence p :alias <> :location -1}");

    Var *var = makeNode(Var);
    var->varno = 1;
    var->varattno = -1;
    var->vartype = 23;
    var->vartypmod = -1;
    var->varnosyn = 1;
    var->varattnosyn = -1;
    var->location = 5;
    EXPECT_EQ(text_of(var),
              "{VAR :varno 1 :varattno -1 :vartype 23 :vartypmod -1 :varcollid 0 "
              ":varnullingrels (b) :varlevelsup 0 :varreturningtype 0 :varnosyn 1 "
              ":varattnosyn -1 :location -1}");

    Alias *alias = makeNode(Alias);
    char col[] = "c 1";
    alias->aliasname = copy_text("");
    alias->colnames = list_make1(makeString(col));
    EXPECT_EQ(text_of(alias), "{ALIAS :aliasname \"\" :colnames (\"c\\ 1\")}");

    RTEPermissionInfo *perm = makeNode(RTEPermissionInfo);
    perm->relid = 4294967295U;
    perm->requiredPerms = UINT64_C(1) << 63 | 2;
    perm->selectedCols = bms_make_singleton(3);
    EXPECT_EQ(text_of(perm),
              "{RTEPERMISSIONINFO :relid 4294967295 :inh false "
              ":requiredPerms 9223372036854775810 :checkAsUser 0 :selectedCols (b 3) "
              ":insertedCols (b) :updatedCols (b)}");
}

TEST(NodeWriter, CharFields)
{
    struct {
        char value;
        const char *expected;
    } cases[] = {{'\0', "<>"}, {'(', "\\("}, {'7', "\\7"}, {'p', "p"}, {' ', "\\ "}, {'<', "\\<"}};
    for (auto c : cases) {
        RangeVar *rv = make_range_var("t");
        rv->relpersistence = c.value;
        std::string expected = std::string(":relpersistence ") + c.expected + " :alias";
        EXPECT_NE(text_of(rv).find(expected), std::string::npos) << text_of(rv);
    }
}

TEST(NodeWriter, BoolExprWritesTheOperatorAsAWord)
{
    struct {
        int op;
        const char *expected;
    } cases[] = {{0, "and"}, {1, "or"}, {2, "not"}};
    for (auto c : cases) {
        BoolExpr *expr = makeNode(BoolExpr);
        expr->boolop = (BoolOpKind) c.op;
        expr->args = list_make1(makeInteger(1));
        EXPECT_EQ(text_of(expr),
                  std::string("{BOOLEXPR :boolop ") + c.expected + " :args (1) :location -1}");
    }
}

/*
 * An operator outside 0..2 has no word the reader accepts: text for storage would be lost,
 * so nodeToString refuses it. The debug display shows "<>" and goes on.
 */
TEST(NodeWriter, BoolExprWithAnInvalidOperatorIsNotStored)
{
    for (int op : {3, -1, 1000}) {
        BoolExpr *expr = makeNode(BoolExpr);
        expr->boolop = (BoolOpKind) op;
        expr->args = list_make1(makeInteger(1));
        List *tree = list_make2(makeInteger(7), expr);

        RaisedError error = catch_error([&] { nodeToString(tree); });
        EXPECT_TRUE(error.raised) << op;
        EXPECT_EQ(error.message, "unrecognized boolop: " + std::to_string(op));
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);

        EXPECT_EQ(std::string(nodeToStringWithLocations(tree)),
                  "(7 {BOOLEXPR :boolop <> :args (1) :location 0})")
            << op;
    }

    /*
     * A failed debug write leaves no trace: a writer that calls outNode directly still gets
     * the storage form, without locations.
     */
    RangeTblEntry *bad = makeNode(RangeTblEntry);
    bad->rtekind = (RTEKind) 10;
    EXPECT_TRUE(catch_error([&] { nodeToStringWithLocations(bad); }).raised);
    BoolExpr *good = makeNode(BoolExpr);
    good->boolop = AND_EXPR;
    good->location = 5;
    StringInfoData direct;
    initStringInfo(&direct);
    outNode(&direct, good);
    EXPECT_STREQ(direct.data, "{BOOLEXPR :boolop and :args <> :location -1}");
}

TEST(NodeWriter, DatumForms)
{
    /* Bytes are signed, in memory order; a by-value word always gives all eight. */
    EXPECT_NE(text_of(make_const(23, 4, Int32GetDatum(42), false, true))
                  .find(":constvalue 4 [ 42 0 0 0 0 0 0 0 ]}"),
              std::string::npos);
    EXPECT_NE(text_of(make_const(23, 4, Int32GetDatum(-1), false, true))
                  .find(":constvalue 4 [ -1 -1 -1 -1 -1 -1 -1 -1 ]}"),
              std::string::npos);

    static const unsigned char ab[] = {24, 0, 0, 0, 'a', 'b'}; /* 4-byte header, total 6 */
    EXPECT_NE(text_of(make_const(25, -1, PointerGetDatum(ab), false, false))
                  .find(":constvalue 6 [ 24 0 0 0 97 98 ]}"),
              std::string::npos);
    static const unsigned char short_header[] = {(2 << 1) | 1, 'x'}; /* 1-byte header */
    EXPECT_NE(text_of(make_const(25, -1, PointerGetDatum(short_header), false, false))
                  .find(":constvalue 2 [ 5 120 ]}"),
              std::string::npos);
    EXPECT_NE(text_of(make_const(2275, -2, CStringGetDatum("\xc3\xa9"), false, false))
                  .find(":constvalue 3 [ -61 -87 0 ]}"),
              std::string::npos);
    EXPECT_NE(text_of(make_const(2950, 16, 0, false, false)).find(":constvalue 0 [ ]}"),
              std::string::npos);

    RaisedError null_varlena =
        catch_error([] { nodeToString(make_const(25, -1, 0, false, false)); });
    EXPECT_EQ(null_varlena.message, "invalid Datum pointer");
    EXPECT_EQ(null_varlena.sqlstate, MAKE_SQLSTATE('2', '2', '0', '0', '0'));
    EXPECT_EQ(error_message_of([] { nodeToString(make_const(1, 0, 1, false, false)); }),
              "invalid typLen: 0");
    EXPECT_EQ(error_message_of([] { nodeToString(make_const(1, -3, 1, false, false)); }),
              "invalid typLen: -3");
}

Sort *make_sort(int ncols, bool allocate)
{
    Sort *sort = makeNode(Sort);
    sort->numCols = ncols;
    if (allocate) {
        sort->sortColIdx = (int16 *) palloc0(4 * sizeof(int16));
        sort->sortOperators = (Oid *) palloc0(4 * sizeof(Oid));
        sort->collations = (Oid *) palloc0(4 * sizeof(Oid));
        sort->nullsFirst = (bool *) palloc0(4 * sizeof(bool));
    }
    return sort;
}

TEST(NodeWriter, PlanNodesWithPrefixesArraysAndDoubles)
{
    SeqScan *scan = makeNode(SeqScan);
    scan->scan.plan.total_cost = 35.5;
    scan->scan.plan.plan_rows = 2550;
    scan->scan.plan.plan_width = 4;
    scan->scan.plan.parallel_safe = true;
    scan->scan.scanrelid = 1;
    EXPECT_EQ(text_of(scan),
              "{SEQSCAN :scan.plan.disabled_nodes 0 :scan.plan.startup_cost 0 "
              ":scan.plan.total_cost 35.5 :scan.plan.plan_rows 2550 :scan.plan.plan_width 4 "
              ":scan.plan.parallel_aware false :scan.plan.parallel_safe true "
              ":scan.plan.async_capable false :scan.plan.plan_node_id 0 "
              ":scan.plan.targetlist <> :scan.plan.qual <> :scan.plan.lefttree <> "
              ":scan.plan.righttree <> :scan.plan.initPlan <> :scan.plan.extParam (b) "
              ":scan.plan.allParam (b) :scan.scanrelid 1}");

    const char *plan_part =
        "{SORT :plan.disabled_nodes 0 :plan.startup_cost 0 :plan.total_cost 0 "
        ":plan.plan_rows 0 :plan.plan_width 0 :plan.parallel_aware false "
        ":plan.parallel_safe false :plan.async_capable false :plan.plan_node_id 0 "
        ":plan.targetlist <> :plan.qual <> :plan.lefttree <> :plan.righttree <> "
        ":plan.initPlan <> :plan.extParam (b) :plan.allParam (b)";
    Sort *two = make_sort(2, true);
    two->sortColIdx[0] = 1;
    two->sortColIdx[1] = 2;
    two->sortColIdx[2] = 99; /* beyond the count: not written */
    two->sortOperators[0] = two->sortOperators[1] = 97;
    EXPECT_EQ(text_of(two), std::string(plan_part) +
                                " :numCols 2 :sortColIdx ( 1 2) :sortOperators ( 97 97) "
                                ":collations ( 0 0) :nullsFirst ( false false)}");
    EXPECT_EQ(text_of(make_sort(0, false)),
              std::string(plan_part) + " :numCols 0 :sortColIdx <> :sortOperators <> "
                                       ":collations <> :nullsFirst <>}");
    EXPECT_EQ(text_of(make_sort(0, true)),
              std::string(plan_part) +
                  " :numCols 0 :sortColIdx () :sortOperators () :collations () :nullsFirst ()}");

    Sort *negative = make_sort(1, true);
    negative->sortColIdx[0] = -7;
    negative->nullsFirst[0] = true;
    EXPECT_NE(text_of(negative).find(":sortColIdx ( -7) "), std::string::npos);
    EXPECT_NE(text_of(negative).find(":nullsFirst ( true)}"), std::string::npos);

    /* Sub-plans are written in full, inside the field of their parent. */
    Sort *parent = make_sort(0, false);
    parent->plan.lefttree = &make_sort(0, false)->plan;
    EXPECT_NE(text_of(parent).find(":plan.lefttree {SORT :plan.disabled_nodes 0"),
              std::string::npos);
}

TEST(NodeWriter, DoublesAreShortestRoundTripText)
{
    struct {
        double value;
        const char *expected;
    } cases[] = {
        {0.0, "0"}, {-0.0, "-0"}, {35.5, "35.5"}, {2550, "2550"}, {0.1, "0.1"},
        {1e14, "100000000000000"}, {1e15, "1e+15"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {1.0 / 3, "0.3333333333333333"}, {-1e100, "-1e+100"},
        {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
    };
    for (auto c : cases) {
        SeqScan *scan = makeNode(SeqScan);
        scan->scan.plan.startup_cost = c.value;
        std::string expected = std::string(":scan.plan.startup_cost ") + c.expected + " ";
        EXPECT_NE(text_of(scan).find(expected), std::string::npos) << expected;
    }
}

TEST(NodeWriter, ArraysInsideTheNodeAreCountedByTheirField)
{
    ForeignKeyCacheInfo *info = makeNode(ForeignKeyCacheInfo);
    info->conoid = 100;
    info->conrelid = 200;
    info->confrelid = 300;
    info->conenforced = true;
    for (int i = 0; i < INDEX_MAX_KEYS; i++) {
        info->conkey[i] = (int16) (i + 1);
        info->confkey[i] = (int16) (i + 3);
        info->conpfeqop[i] = 96;
    }
    info->nkeys = 2;
    EXPECT_EQ(text_of(info),
              "{FOREIGNKEYCACHEINFO :conoid 100 :conrelid 200 :confrelid 300 :nkeys 2 "
              ":conenforced true :conkey ( 1 2) :confkey ( 3 4) :conpfeqop ( 96 96)}");
    info->nkeys = 0;
    EXPECT_NE(text_of(info).find(":conkey () :confkey () :conpfeqop ()}"), std::string::npos);
}

TEST(NodeWriter, LocationsOnlyWithTheLocationEntry)
{
    RangeVar *rv = make_range_var("t");
    rv->location = 17;
    EXPECT_NE(std::string(nodeToStringWithLocations(rv)).find(":location 17}"),
              std::string::npos);
    EXPECT_NE(text_of(rv).find(":location -1}"), std::string::npos);

    /* Each entry puts the setting back: a direct outNode afterwards writes -1 again. */
    nodeToStringWithLocations(rv);
    StringInfoData str;
    initStringInfo(&str);
    outNode(&str, rv);
    EXPECT_NE(std::string(str.data).find(":location -1}"), std::string::npos);
}

/* A node type with no text form (its struct belongs to the executor). */
Node *make_unwritable_node(void)
{
    return newNode(64, T_ExprContext);
}

TEST(NodeWriter, UnwritableNodeIsAnErrorForStoredText)
{
    /*
     * "{}" cannot be read back, so text meant to be stored or shipped must not contain it:
     * nodeToString raises an ERROR.
     */
    List *tree = list_make3(makeInteger(1), make_unwritable_node(), makeInteger(2));
    RaisedError error = catch_error([&] { nodeToString(tree); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "could not dump unrecognized node type: 382");
    EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);

    /* The debug display writes "{}" after a WARNING and goes on with the siblings. */
    testing::internal::CaptureStderr();
    std::string displayed = nodeToStringWithLocations(tree);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(displayed, "(1 {} 2)");
    EXPECT_NE(warnings.find("could not dump unrecognized node type: 382"), std::string::npos);

    /* An ERROR in the middle of an entry leaves the next entry working. */
    EXPECT_EQ(text_of(list_make1(makeInteger(3))), "(3)");
}

TEST(NodeWriter, DeepTreesEndInTheStackDepthError)
{
    if (!stack_guard_is_active())
        GTEST_SKIP() << "the stack-depth guard is not active in this build";
    List *deep = list_make1(makeInteger(0));
    for (int i = 0; i < 200000; i++)
        deep = list_make1(deep);
    EXPECT_EQ(error_message_of([&] { nodeToString(deep); }), "stack depth limit exceeded");
}

} // namespace

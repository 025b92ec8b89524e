/*
 * readfuncs_test.cpp
 *    The reader: token classes and their edge cases, list and set forms, malformed text
 *    (every error must be an ERROR, never a crash or a half-read node), and write/read/write
 *    round trips, including randomised strings, characters and doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

/* Reads text and writes the result back. */
std::string reread(const char *text)
{
    return text_of(stringToNode(text));
}

TEST(NodeReader, ItemsAndTheirClasses)
{
    struct {
        const char *input;
        NodeTag tag; /* T_Invalid for a null result */
        const char *written_back;
    } cases[] = {
        {"<>", T_Invalid, "<>"},
        {"", T_Invalid, "<>"},
        {" \t\n ", T_Invalid, "<>"},
        {"()", T_Invalid, "<>"},
        {"(i)", T_Invalid, "<>"},
        {"(o)", T_Invalid, "<>"},
        {"(x)", T_Invalid, "<>"},
        {"(b)", T_Invalid, "<>"},
        {"(1 2)", T_List, "(1 2)"},
        {"( 1\t2\n)", T_List, "(1 2)"},
        {"(i 1 2)", T_IntegerList, "(i 1 2)"},
        {"(o 1 2)", T_ObjectIdList, "(o 1 2)"},
        {"(x 7)", T_TransactionIdList, "(x 7)"},
        {"(b 3 1)", T_Bitmapset, "(b 1 3)"},
        {"(<> (1) {ALIAS :aliasname a :colnames <>})", T_List,
         "(<> (1) {ALIAS :aliasname a :colnames <>})"},
        {"42", T_Integer, "42"},
        {"+42", T_Integer, "42"},
        {"007", T_Integer, "7"},
        {"-2147483647", T_Integer, "-2147483647"},
        {"2147483648", T_Float, "2147483648"},
        {"-2147483648", T_Float, "-2147483648"},
        {"1.5", T_Float, "1.5"},
        {".5", T_Float, ".5"},
        {"-.5", T_Float, "-.5"},
        {"1e10", T_Float, "1e10"},
        {"1abc", T_Float, "1abc"},
        {"true", T_Boolean, "true"},
        {"false", T_Boolean, "false"},
        {"\"a\\ b\"", T_String, "\"a\\ b\""},
        {"\"\"", T_String, "\"\""},
        {"b101", T_BitString, "b101"},
        {"xFF", T_BitString, "xFF"},
        {"1 2", T_Integer, "1"},
    };
    for (auto &c : cases) {
        void *node = stringToNode(c.input);
        if (c.tag == T_Invalid)
            EXPECT_EQ(node, nullptr) << c.input;
        else
            EXPECT_EQ(node != nullptr ? (int) nodeTag(node) : 0, (int) c.tag) << c.input;
        EXPECT_EQ(text_of(node), c.written_back) << c.input;
    }
    EXPECT_STREQ(((String *) stringToNode("\"a\\ b\""))->strval, "a b");
    EXPECT_STREQ(((String *) stringToNode("\"\""))->strval, "");
    EXPECT_STREQ(((Float *) stringToNode("-.5"))->floatstr, "-.5");
}

TEST(NodeReader, TokenBoundaries)
{
    /* The error shows the whole token: an escaped blank does not end it. */
    EXPECT_EQ(error_message_of([] { stringToNode("a\\ b c"); }), "unrecognized token: \"a\\ b\"");
    EXPECT_EQ(error_message_of([] { stringToNode("\\"); }), "unrecognized token: \"\\\"");
    /* A carriage return is a token character. */
    EXPECT_STREQ(((BitString *) stringToNode("x\r1 2"))->bitstr, "x\r1");
    EXPECT_STREQ(((BitString *) stringToNode("b1(2)"))->bitstr, "b1");

    struct {
        const char *token;
        const char *expected;
    } backslashes[] = {{"a\\ b", "a b"}, {"ab\\", "ab\\"}, {"\\\\", "\\"}, {"\\(x\\)", "(x)"}, {"", ""}};
    for (auto c : backslashes)
        EXPECT_STREQ(debackslash(c.token, (int) strlen(c.token)), c.expected) << c.token;
}

TEST(NodeReader, ScalarListElementsUseThe32BitConversions)
{
    struct {
        const char *input;
        const char *written_back;
    } cases[] = {
        {"(i 99999999999)", "(i 2147483647)"},
        {"(i -99999999999)", "(i -2147483648)"},
        {"(i +5 -0)", "(i 5 0)"},
        {"(o 99999999999)", "(o 4294967295)"},
        {"(o -1)", "(o 4294967295)"},
        {"(x -4294967295)", "(x 1)"},
        {"(o -4294967296)", "(o 4294967295)"},
    };
    for (auto c : cases)
        EXPECT_EQ(reread(c.input), c.written_back) << c.input;
}

/* A list whose first element is the bit string "b" reads back as a set. */
TEST(NodeReader, FirstTokenOfOneLetterSelectsTheScalarForm)
{
    char b[] = "b";
    std::string written = text_of(list_make2(makeBitString(b), makeInteger(5)));
    EXPECT_EQ(written, "(b 5)");
    void *read = stringToNode(written.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(IsA(read, Bitmapset));
}

TEST(NodeReader, MalformedTextIsAnError)
{
    struct {
        const char *input;
        const char *message;
    } cases[] = {
        {"abc", "unrecognized token: \"abc\""},
        {"truex", "unrecognized token: \"truex\""},
        {"t", "unrecognized token: \"t\""},
        {"-", "unrecognized token: \"-\""},
        {")", "unexpected right parenthesis"},
        {"(1 2", "unterminated List structure"},
        {"(", "unterminated List structure"},
        {"(i 1", "unterminated List structure"},
        {"(b 1", "unterminated Bitmapset structure"},
        {"(i 1 x)", "unrecognized integer: \"x\""},
        {"(i 1 <>)", "unrecognized integer: \"\""},
        {"(o 1 y)", "unrecognized OID: \"y\""},
        {"(x z)", "unrecognized Xid: \"z\""},
        {"(b 1 q)", "unrecognized integer: \"q\""},
        {"(b -1)", "negative bitmapset member not allowed"},
        {"{ALIAS :aliasname a :colnames <>", "did not find '}' at end of input node"},
        {"{ALIAS :aliasname a :colnames <> )", "did not find '}' at end of input node"},
        {"{RELOPTINFO :reloptkind 0 :relids (b 1) :rows 10}",
         "badly formatted node string \"RELOPTINFO :reloptkind 0 :relids\"..."},
        {"{FOREIGNKEYCACHEINFO :conoid 1}",
         "badly formatted node string \"FOREIGNKEYCACHEINFO :conoid 1}\"..."},
        {"{}", "badly formatted node string \"}\"..."},
        {"{", "badly formatted node string \"\"..."},
        {"{VAR :varno", "unexpected end of node string"},
        {"{VAR :varno 1 :varattno", "unexpected end of node string"},
        /* A scalar takes any token; the text then runs out before the next field. */
        {"{VAR :varno one}", "unexpected end of node string"},
        {"{VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 "
         ":varnullingrels (1 2) :varlevelsup 0}",
         "unrecognized token: \"1\""},
        {"{VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 "
         ":varnullingrels <> :varlevelsup 0}",
         "unrecognized token: \"\""},
        {"{VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 "
         ":varnullingrels (b 1 2x) :varlevelsup 0}",
         "unrecognized integer: \"2x\""},
        {"{VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 :varnullingrels (",
         "incomplete Bitmapset structure"},
        {"{VAR :varno 1 :varattno 1 :vartype 23 :vartypmod -1 :varcollid 0 :varnullingrels (b 1",
         "unterminated Bitmapset structure"},
        {"{BOOLEXPR :boolop xor :args <> :location -1}", "unrecognized boolop \"xor\""},
        {"{BOOLEXPR :boolop AND :args <> :location -1}", "unrecognized boolop \"AND\""},
        {"{BOOLEXPR :boolop <> :args <> :location -1}", "unrecognized boolop \"\""},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location -1 :constvalue 4 42 0 ]}",
         "expected \"[\" to start datum, but got \"42 0 ]}\"; length = 4"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location -1 :constvalue 4",
         "expected \"[\" to start datum, but got \"[NULL]\"; length = 4"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location -1 :constvalue 9 [ 0 ]}",
         "byval datum but length = 9"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location -1 :constvalue 4 [ 42 0 0 0 ]}",
         "unexpected end of node string"}, /* a by-value datum always has eight bytes */
        {"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
         ":constisnull false :location -1 :constvalue 3 [ 1 2 ]}",
         "expected \"]\" to end datum, but got \"}\"; length = 3"},
        {"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
         ":constisnull false :location -1 :constvalue 3 [ 1 2",
         "unexpected end of node string"},
    };
    for (auto &c : cases) {
        RaisedError error = catch_error([&] { stringToNode(c.input); });
        EXPECT_TRUE(error.raised) << c.input;
        EXPECT_EQ(error.message, c.message) << c.input;
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR) << c.input;
    }
}

std::string sort_text(const char *count_and_arrays)
{
    return std::string("{SORT :plan.disabled_nodes 0 :plan.startup_cost 0 :plan.total_cost 0 "
                       ":plan.plan_rows 0 :plan.plan_width 0 :plan.parallel_aware false "
                       ":plan.parallel_safe false :plan.async_capable false :plan.plan_node_id 0 "
                       ":plan.targetlist <> :plan.qual <> :plan.lefttree <> :plan.righttree <> "
                       ":plan.initPlan <> :plan.extParam (b) :plan.allParam (b) ") +
           count_and_arrays + "}";
}

TEST(NodeReader, ArraysMustHoldTheirCount)
{
    Sort *sort = (Sort *) stringToNode(
        sort_text(":numCols 2 :sortColIdx ( 1 -2) :sortOperators ( 97 4294967295) "
                  ":collations ( 0 0) :nullsFirst <>")
            .c_str());
    ASSERT_TRUE(IsA(sort, Sort));
    EXPECT_EQ(sort->sortColIdx[1], -2);
    EXPECT_EQ(sort->sortOperators[1], 4294967295U);
    EXPECT_EQ(sort->nullsFirst, nullptr);

    struct {
        const char *fields;
        const char *message;
    } cases[] = {
        {":numCols 2 :sortColIdx ( 1) :sortOperators <> :collations <> :nullsFirst <>",
         "incomplete scalar array"},
        {":numCols 1 :sortColIdx ( 1 2) :sortOperators <> :collations <> :nullsFirst <>",
         "incomplete scalar array"},
        {":numCols 1 :sortColIdx ( 1) :sortOperators ( )) :collations <> :nullsFirst <>",
         "incomplete scalar array"},
        {":numCols -1 :sortColIdx () :sortOperators <> :collations <> :nullsFirst <>",
         "invalid array length in node string: -1"},
        {":numCols 1 :sortColIdx 5 :sortOperators <> :collations <> :nullsFirst <>",
         "unrecognized token: \"5\""},
    };
    for (auto &c : cases)
        EXPECT_EQ(error_message_of([&] { stringToNode(sort_text(c.fields).c_str()); }), c.message)
            << c.fields;
}

/* The text with the value of a field that was written as "<>" replaced. */
std::string with_field(std::string text, const std::string &field, const std::string &value)
{
    size_t at = text.find(":" + field + " <>");
    EXPECT_NE(at, std::string::npos) << field;
    return text.replace(at + field.size() + 2, 2, value);
}

std::string const_text(const char *length_and_flags, const char *value)
{
    return std::string("{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen ") +
           length_and_flags + " :location -1 :constvalue " + value + "}";
}

/*
 * What the reader follows, copies or writes back on trust must hold: a node field declared
 * with a type holds a node of that type, and a constant's value is as long as its length
 * says. Anything else is badly formatted text.
 */
TEST(NodeReader, FieldsHoldTheirTypeAndConstantsTheirLength)
{
    std::string sort = text_of(makeNode(Sort));
    std::string merge_join = text_of(makeNode(MergeJoin));
    struct
    {
        std::string input;
        const char *shown; /* the text shown by the error, from the refused item on */
    } cases[] = {
        /* A table-function entry whose function is a string: its column lists come from it. */
        {"{RANGETBLENTRY :alias <> :eref <> :rtekind 4 :rowsets \"abc\" :lateral false "
         ":inFromCl false :securityQuals <>}",
         "\"abc\" :lateral false :inFromCl f"},
        {"{RANGETBLENTRY :alias (1 2) :eref <> :rtekind 8 :lateral false :inFromCl false "
         ":securityQuals <>}",
         "(1 2) :eref <> :rtekind 8 :later"},
        {"{RANGETBLENTRY :alias <> :eref <> :rtekind 8 :lateral false :inFromCl false "
         ":securityQuals 5}",
         "5}"},
        {"{ALIAS :aliasname a :colnames {ALIAS :aliasname b :colnames <>}}",
         "{ALIAS :aliasname b :colnames <>"},
        {"{A_EXPR :name \"+\" :lexpr <> :rexpr <> :rexpr_list_start -1 :rexpr_list_end -1 "
         ":location -1}",
         "\"+\" :lexpr <> :rexpr <> :rexpr_l"},
        /* A plan's input must be a plan; a list that is counted must be a list. */
        {with_field(sort, "plan.lefttree", "(b 1)"), "(b 1) :plan.righttree <> :plan.i"},
        {with_field(merge_join, "mergeclauses", "\"x\""), "\"x\" :mergeFamilies <> :mergeColl"},
        /* By value: 1 to 8 bytes of the word, never -1 or -2. */
        {const_text("0 :constbyval true :constisnull false", "0 [ 0 0 0 0 0 0 0 0 ]"),
         "0 :constbyval true :constisnull "},
        {const_text("9 :constbyval true :constisnull false", "8 [ 0 0 0 0 0 0 0 0 ]"),
         "9 :constbyval true :constisnull "},
        {const_text("-1 :constbyval true :constisnull true", "<>"),
         "-1 :constbyval true :constisnull"},
        {const_text("-2 :constbyval true :constisnull false", "8 [ 0 0 0 0 0 0 0 0 ]"),
         "-2 :constbyval true :constisnull"},
        /* By reference: a fixed length, -1 or -2, and a value of that length. */
        {const_text("0 :constbyval false :constisnull false", "1 [ 0 ]"), "1 [ 0 ]}"},
        {const_text("-3 :constbyval false :constisnull false", "1 [ 0 ]"), "1 [ 0 ]}"},
        {const_text("16 :constbyval false :constisnull false", "0 [ ]"), "0 [ ]}"},
        {const_text("100 :constbyval false :constisnull false", "1 [ 65 ]"), "1 [ 65 ]}"},
        {const_text("-2 :constbyval false :constisnull false", "3 [ 97 98 99 ]"),
         "3 [ 97 98 99 ]}"},
        {const_text("-2 :constbyval false :constisnull false", "3 [ 97 0 0 ]"),
         "3 [ 97 0 0 ]}"},
        {const_text("-1 :constbyval false :constisnull false", "4 [ -96 0 0 0 ]"),
         "4 [ -96 0 0 0 ]}"},
        {const_text("-1 :constbyval false :constisnull false", "1 [ 0 ]"), "1 [ 0 ]}"},
        {const_text("-1 :constbyval false :constisnull false", "0 [ ]"), "0 [ ]}"},
    };
    for (auto &c : cases) {
        RaisedError error = catch_error([&] { stringToNode(c.input.c_str()); });
        EXPECT_EQ(error.message, std::string("badly formatted node string \"") + c.shown + "\"...")
            << c.input;
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR) << c.input;
    }

    /* The types a field accepts: a plan of any kind, and a list of any kind. */
    std::string sort_of_scan = with_field(sort, "plan.lefttree", text_of(makeNode(SeqScan)));
    Sort *read_sort = (Sort *) stringToNode(sort_of_scan.c_str());
    ASSERT_TRUE(IsA(read_sort, Sort));
    EXPECT_TRUE(IsA(read_sort->plan.lefttree, SeqScan));
    MergeJoin *read_join =
        (MergeJoin *) stringToNode(with_field(merge_join, "mergeclauses", "(i 1)").c_str());
    ASSERT_TRUE(IsA(read_join, MergeJoin));
    EXPECT_EQ(list_length(read_join->mergeclauses), 1);
    RangeTblEntry *values = (RangeTblEntry *) stringToNode(
        "{RANGETBLENTRY :alias <> :eref <> :rtekind 5 :values_lists ((1)) :coltypes (o 23) "
        ":coltypmods (i -1) :colcollations (o 0) :lateral false :inFromCl false "
        ":securityQuals <>}");
    ASSERT_TRUE(IsA(values, RangeTblEntry));
    EXPECT_EQ(lfirst_oid(list_head(values->coltypes)), 23u);

    /* Values whose length agrees with the constant's are read. */
    Const *text = (Const *) stringToNode(
        const_text("-2 :constbyval false :constisnull false", "3 [ 97 98 0 ]").c_str());
    EXPECT_STREQ(DatumGetCString(text->constvalue), "ab");
    Const *varlena = (Const *) stringToNode(
        const_text("-1 :constbyval false :constisnull false", "2 [ 5 120 ]").c_str());
    EXPECT_EQ(((const char *) DatumGetPointer(varlena->constvalue))[1], 'x');
    Const *word = (Const *) stringToNode(
        const_text("8 :constbyval true :constisnull false", "8 [ 1 0 0 0 0 0 0 0 ]").c_str());
    EXPECT_EQ(word->constvalue, (Datum) 1);
}

/* Text nested far deeper than the stack allows is an error, not a crash. */
TEST(NodeReader, DeepNestingEndsInTheStackDepthError)
{
    if (!stack_guard_is_active())
        GTEST_SKIP() << "the stack-depth guard is not active in this build";
    std::string lists(200000, '(');
    EXPECT_EQ(error_message_of([&] { stringToNode(lists.c_str()); }), "stack depth limit exceeded");

    std::string nodes;
    for (int i = 0; i < 100000; i++)
        nodes += "{ALIAS :aliasname a :colnames (";
    EXPECT_EQ(error_message_of([&] { stringToNode(nodes.c_str()); }), "stack depth limit exceeded");
}

/* ----------------------------------------------------------------
 * Round trips: write, read, write again gives the same text
 * ----------------------------------------------------------------
 */
void expect_round_trip(const void *node, const char *what)
{
    std::string first = text_of(node);
    std::string second = text_of(stringToNode(first.c_str()));
    EXPECT_EQ(second, first) << what;
}

TEST(NodeReader, RoundTripsOfEveryForm)
{
    char empty[] = "", lt[] = "<>", digits[] = "12abc", quote[] = "\"", slash[] = "a\\", tab[] = "\t(x)\n",
         bits[] = "x0F";
    Bitmapset *big = bms_add_range(nullptr, 60, 130);
    big = bms_add_member(big, 10000);

    RangeVar *rv = makeNode(RangeVar);
    rv->catalogname = empty;
    rv->relname = digits;
    rv->relpersistence = '(';
    Alias *alias = makeNode(Alias);
    alias->aliasname = lt;
    alias->colnames = list_make2(makeString(quote), makeString(slash));
    rv->alias = alias;

    BoolExpr *not_expr = makeNode(BoolExpr);
    not_expr->boolop = NOT_EXPR;
    not_expr->args = list_make1(rv);
    BoolExpr *or_expr = makeNode(BoolExpr);
    or_expr->boolop = OR_EXPR;
    or_expr->args = list_make2(not_expr, makeBoolean(true));

    static const unsigned char varlena[] = {28, 0, 0, 0, 0xff, 0x80, 0x7f};
    Const *by_value = makeNode(Const);
    by_value->consttype = 20;
    by_value->constlen = 8;
    by_value->constbyval = true;
    by_value->constvalue = Int64GetDatum(INT64_MIN + 5);
    Const *by_reference = makeNode(Const);
    by_reference->constlen = -1;
    by_reference->constvalue = PointerGetDatum(varlena);
    Const *null_const = makeNode(Const);
    null_const->constisnull = true;
    null_const->constvalue = 12345; /* not written when null */

    RTEPermissionInfo *perm = makeNode(RTEPermissionInfo);
    perm->requiredPerms = UINT64_MAX;
    perm->insertedCols = big;

    Sort *sort = makeNode(Sort);
    sort->numCols = 3;
    sort->sortColIdx = (int16 *) palloc0(3 * sizeof(int16));
    sort->sortColIdx[0] = -32768;
    sort->sortColIdx[2] = 32767;
    sort->collations = (Oid *) palloc0(3 * sizeof(Oid));
    sort->nullsFirst = (bool *) palloc0(3 * sizeof(bool));
    sort->nullsFirst[1] = true;
    sort->plan.startup_cost = 1.0 / 3;
    sort->plan.total_cost = NAN;
    sort->plan.plan_rows = -INFINITY;
    sort->plan.extParam = big;
    SeqScan *scan = makeNode(SeqScan);
    scan->scan.scanrelid = 4294967295U;
    sort->plan.lefttree = &scan->scan.plan;

    struct {
        const char *what;
        const void *node;
    } cases[] = {
        {"pointer list", list_make3(makeInteger(1), NIL, list_make1(makeFloat(digits)))},
        {"integer list", list_make3_int(-2147483647 - 1, 0, 2147483647)},
        {"OID list", list_make2_oid(0, 4294967295U)},
        {"xid list", list_make2_xid(3, 4294967295U)},
        {"set", big},
        {"strings", list_make5(makeString(empty), makeString(lt), makeString(digits),
                               makeString(tab), makeBitString(bits))},
        {"range var", rv},
        {"bool exprs", or_expr},
        {"consts", list_make3(by_value, by_reference, null_const)},
        {"permissions", perm},
        {"plans", sort},
    };
    for (auto &c : cases)
        expect_round_trip(c.node, c.what);

    Const *read_back = (Const *) stringToNode(text_of(by_reference).c_str());
    ASSERT_TRUE(IsA(read_back, Const));
    EXPECT_EQ(memcmp(DatumGetPointer(read_back->constvalue), varlena, sizeof(varlena)), 0);
    EXPECT_NE(DatumGetPointer(read_back->constvalue), (const void *) varlena);
    EXPECT_EQ(((Const *) stringToNode(text_of(by_value).c_str()))->constvalue,
              by_value->constvalue);
    EXPECT_EQ(((Const *) stringToNode(text_of(null_const).c_str()))->constvalue, (Datum) 0);

    RangeVar *rv_back = (RangeVar *) stringToNode(text_of(rv).c_str());
    EXPECT_STREQ(rv_back->catalogname, "");
    EXPECT_EQ(rv_back->schemaname, nullptr);
    EXPECT_STREQ(rv_back->relname, "12abc");
    EXPECT_EQ(rv_back->relpersistence, '(');
}

TEST(NodeReader, LocationsAreAlwaysReadAsMinusOne)
{
    Var *var = makeNode(Var);
    var->varattno = -3;
    var->location = 17;
    var->varnullingrels = bms_make_singleton(2);
    std::string with_locations = nodeToStringWithLocations(var);
    EXPECT_NE(with_locations.find(":location 17"), std::string::npos);
    Var *back = (Var *) stringToNode(with_locations.c_str());
    ASSERT_TRUE(IsA(back, Var));
    EXPECT_EQ(back->location, -1);
    EXPECT_EQ(back->varattno, -3);
    EXPECT_TRUE(bms_equal(back->varnullingrels, var->varnullingrels));
}

/* Random strings over the characters the token rules care about, in every string form. */
TEST(NodeReader, RandomStringsSurviveTheTokenRules)
{
    static const char alphabet[] = " \t\n\r(){}\\\"<>+-.01ab x\x7f\xc3\xa9";
    std::mt19937 random(7);
    for (int round = 0; round < 3000; round++) {
        std::string s;
        int length = (int) (random() % 8);
        for (int i = 0; i < length; i++)
            s += alphabet[random() % (sizeof(alphabet) - 1)];

        RangeVar *rv = makeNode(RangeVar);
        rv->relname = pstrdup(s.c_str());
        rv->relpersistence = s.empty() ? '\0' : s[0];
        rv->alias = makeNode(Alias);
        rv->alias->colnames = list_make1(makeString(pstrdup(s.c_str())));

        RangeVar *back = (RangeVar *) stringToNode(text_of(rv).c_str());
        ASSERT_TRUE(IsA(back, RangeVar)) << s;
        ASSERT_STREQ(back->relname, s.c_str());
        ASSERT_EQ(back->relpersistence, rv->relpersistence) << s;
        ASSERT_STREQ(((String *) linitial(back->alias->colnames))->strval, s.c_str());
    }
}

TEST(NodeReader, EveryCharacterAndRandomDoublesRoundTrip)
{
    for (int c = 0; c < 256; c++) {
        RangeVar *rv = makeNode(RangeVar);
        rv->relpersistence = (char) c;
        RangeVar *back = (RangeVar *) stringToNode(text_of(rv).c_str());
        ASSERT_EQ((unsigned char) back->relpersistence, c);
    }

    std::mt19937_64 random(99);
    for (int round = 0; round < 5000; round++) {
        uint64 bits = random();
        double value;
        memcpy(&value, &bits, sizeof(value));
        SeqScan *scan = makeNode(SeqScan);
        scan->scan.plan.total_cost = value;
        SeqScan *back = (SeqScan *) stringToNode(text_of(scan).c_str());
        double read = back->scan.plan.total_cost;
        if (std::isnan(value))
            ASSERT_TRUE(std::isnan(read));
        else
            ASSERT_EQ(memcmp(&read, &value, sizeof(value)), 0) << text_of(scan);
    }
}

} // namespace

/*
 * parse_func_test.cpp
 *    What a call name(arguments) resolves to against memory catalogs holding the routines of
 *    each case: exact matches, a type name used as a conversion, the heuristic stages that
 *    pick among candidates the arguments convert to (and their ambiguity), variadic and
 *    default arguments, named notation, argument conversion and the placement of
 *    set-returning calls.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "catalog/qz_aggregate.h"

#include "parser/parse_expr.h"
#include "parser/parse_func.h"
#include "resolution_test_support.h"

namespace {

using namespace resolution;

class ParseFuncResolutionTest : public ResolutionFixture
{
protected:
    struct Detail
    {
        FuncDetailCode code;
        Oid funcid;
        Oid rettype;
        int nvargs;
        List *defaults;
    };

    Detail detail_of(const char *name, List *args, List *argnames = NIL,
                     bool expand_variadic = true)
    {
        Oid argtypes[FUNC_MAX_ARGS];
        int nargs = 0;
        ListCell *cell;
        foreach(cell, args)
            argtypes[nargs++] = exprType((Node *) lfirst(cell));
        Detail detail = {};
        bool retset;
        Oid vatype;
        Oid *declared;
        detail.code = func_get_detail(list_make1(makeString(pstrdup(name))), args, argnames,
                                      nargs, argtypes, expand_variadic, true, false,
                                      &detail.funcid, &detail.rettype, &retset,
                                      &detail.nvargs, &vatype, &declared, &detail.defaults);
        return detail;
    }

    Detail detail_of(const char *name, const std::vector<Oid> &types)
    {
        return detail_of(name, arguments(types));
    }

    static NamedArgExpr *named(const char *name, Oid type)
    {
        NamedArgExpr *argument = makeNode(NamedArgExpr);
        argument->arg = ResolutionFixture::argument(type);
        argument->name = pstrdup(name);
        argument->argnumber = -1;
        argument->location = kLocation;
        return argument;
    }
};

/* Each case: the routines present, the call's argument types and what the call resolves to. */
TEST_F(ParseFuncResolutionTest, CandidateSelectionStages)
{
    add_routine(100001, "pairf", {kInt4, kInt4});
    add_routine(100002, "pairf", {kInt8, kInt8});
    add_routine(100011, "strf", {kText});
    add_routine(100012, "strf", {kInt4});
    add_routine(100021, "widen", {kInt8});
    add_routine(100022, "widen", {kNumeric});
    add_routine(100031, "basef", {kInt4});
    add_routine(100032, "basef", {kInt8});
    add_routine(100041, "domf", {kPosint});
    add_routine(100042, "domf", {kInt4});
    add_routine(100051, "pref", {kFloat8});
    add_routine(100052, "pref", {kNumeric});
    add_routine(100061, "clash", {kInt4});
    add_routine(100062, "clash", {kBool});
    add_routine(100071, "geo", {kBox2, kBox2});
    add_routine(100072, "geo", {kBox2, kColor});

    struct Case
    {
        const char *what;
        const char *name;
        std::vector<Oid> inputs;
        FuncDetailCode code;
        Oid funcid;
    };
    const Case cases[] = {
        {"an exact match wins before any stage", "pairf", {kInt8, kInt8}, FUNCDETAIL_NORMAL,
         100002},
        {"stage 1: one exact position beats none", "pairf", {kInt4, kUnknown},
         FUNCDETAIL_NORMAL, 100001},
        {"stage 3: an unknown input takes the string category", "strf", {kUnknown},
         FUNCDETAIL_NORMAL, 100011},
        {"no stage separates two non-preferred types of one category", "widen", {kInt4},
         FUNCDETAIL_MULTIPLE, InvalidOid},
        {"a domain input matches functions on its base type in stage 1", "basef", {kPosint},
         FUNCDETAIL_NORMAL, 100031},
        {"a function on the domain itself is an exact match", "domf", {kPosint},
         FUNCDETAIL_NORMAL, 100041},
        {"the base type's function for the base type", "domf", {kInt4}, FUNCDETAIL_NORMAL,
         100042},
        {"stage 2: the preferred type of the input's category", "pref", {kInt4},
         FUNCDETAIL_NORMAL, 100051},
        {"stage 3: the preferred type among an unknown's candidates", "pref", {kUnknown},
         FUNCDETAIL_NORMAL, 100051},
        {"stage 3: categories in conflict leave the call ambiguous", "clash", {kUnknown},
         FUNCDETAIL_MULTIPLE, InvalidOid},
        {"stage 4: unknowns taken as the known inputs' type", "geo", {kPoint2, kUnknown},
         FUNCDETAIL_NORMAL, 100071},
        {"no conversion to any candidate", "pairf", {kText, kText}, FUNCDETAIL_NOTFOUND,
         InvalidOid},
        {"no routine of that name", "nosuch", {kInt4}, FUNCDETAIL_NOTFOUND, InvalidOid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Detail detail = detail_of(c.name, c.inputs);
        EXPECT_EQ(detail.code, c.code);
        EXPECT_EQ(detail.funcid, c.funcid);
    }
}

TEST_F(ParseFuncResolutionTest, TypeNamesAsConversions)
{
    add_routine(100101, "int8", {kInt4}, {.result = kInt8});

    struct Case
    {
        const char *what;
        const char *name;
        Oid input;
        FuncDetailCode code;
        Oid result;
    };
    const Case cases[] = {
        {"a binary-compatible relabeling", "text", kVarchar, FUNCDETAIL_COERCION, kText},
        {"an untyped literal", "int4", kUnknown, FUNCDETAIL_COERCION, kInt4},
        {"a row is not turned into a string by I/O", "text", kPair, FUNCDETAIL_NOTFOUND,
         InvalidOid},
        {"a conversion function is a call of that function", "int8", kInt4, FUNCDETAIL_NORMAL,
         kInt8},
        {"a composite type's name is no conversion", "pair", kUnknown, FUNCDETAIL_NOTFOUND,
         InvalidOid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Detail detail = detail_of(c.name, {c.input});
        EXPECT_EQ(detail.code, c.code);
        EXPECT_EQ(detail.rettype, c.result);
    }
}

TEST_F(ParseFuncResolutionTest, RoutineKindsDecideTheResult)
{
    add_routine(100201, "proc", {kInt4}, {.kind = PROKIND_PROCEDURE});
    add_routine(100202, "agg", {kInt4}, {.kind = PROKIND_AGGREGATE});
    add_routine(100203, "win", {kInt4}, {.kind = PROKIND_WINDOW});
    EXPECT_EQ(detail_of("proc", {kInt4}).code, FUNCDETAIL_PROCEDURE);
    EXPECT_EQ(detail_of("agg", {kInt4}).code, FUNCDETAIL_AGGREGATE);
    EXPECT_EQ(detail_of("win", {kInt4}).code, FUNCDETAIL_WINDOWFUNC);
}

TEST_F(ParseFuncResolutionTest, VariadicAndDefaultArguments)
{
    add_routine(100301, "spread", {kInt4Array}, {.variadic = kInt4});
    Detail variadic = detail_of("spread", {kInt4, kInt4, kInt4});
    EXPECT_EQ(variadic.code, FUNCDETAIL_NORMAL);
    EXPECT_EQ(variadic.funcid, 100301u);
    EXPECT_EQ(variadic.nvargs, 3);

    /* Marked VARIADIC, the array binds the parameter itself. */
    Detail marked = detail_of("spread", arguments({kInt4Array}), NIL, false);
    EXPECT_EQ(marked.funcid, 100301u);
    EXPECT_EQ(marked.nvargs, 0);

    Node *five = (Node *) makeConst(kInt4, -1, InvalidOid, 4, Int32GetDatum(5), false, true);
    Node *seven = (Node *) makeConst(kInt4, -1, InvalidOid, 4, Int32GetDatum(7), false, true);
    add_routine(100311, "defaulted", {kInt4, kInt4, kInt4},
                {.defaults = {five, seven}, .argnames = {"a", "b", "c"}});

    struct Case
    {
        const char *what;
        List *args;
        List *argnames;
        std::vector<int> defaults;
    };
    const Case cases[] = {
        {"two trailing defaults", arguments({kInt4}), NIL, {5, 7}},
        {"only the last default", arguments({kInt4, kInt4}), NIL, {7}},
        {"no default needed", arguments({kInt4, kInt4, kInt4}), NIL, {}},
        {"named notation skips the middle parameter's default",
         list_make2(argument(kInt4), named("c", kInt4)), list_make1(pstrdup("c")), {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Detail detail = detail_of("defaulted", c.args, c.argnames);
        ASSERT_EQ(detail.code, FUNCDETAIL_NORMAL);
        std::vector<int> values;
        ListCell *cell;
        foreach(cell, detail.defaults)
            values.push_back(DatumGetInt32(((Const *) lfirst(cell))->constvalue));
        EXPECT_EQ(values, c.defaults);
    }

    /* The named argument learns the parameter it binds. */
    NamedArgExpr *c_argument = named("c", kInt4);
    detail_of("defaulted", list_make2(argument(kInt4), c_argument),
              list_make1(pstrdup("c")));
    EXPECT_EQ(c_argument->argnumber, 2);
}

TEST_F(ParseFuncResolutionTest, ArgumentsAreConvertedInPlace)
{
    NamedArgExpr *wrapped = named("x", kInt4);
    List *args = list_make3(argument(kInt4), argument(kInt8), wrapped);
    Oid actual[] = {kInt4, kInt8, kInt4};
    Oid declared[] = {kInt4, kNumeric, kFloat8};
    make_fn_arguments(&pstate_, args, actual, declared);
    EXPECT_TRUE(IsA(linitial(args), Var)); /* already the declared type */
    EXPECT_EQ(exprType((Node *) list_nth(args, 1)), kNumeric);
    EXPECT_TRUE(IsA(list_nth(args, 2), NamedArgExpr)); /* the wrapper stays ... */
    EXPECT_EQ(exprType((Node *) wrapped->arg), kFloat8); /* ... its content is converted */
}

TEST_F(ParseFuncResolutionTest, SetReturningCallPlacement)
{
    struct Case
    {
        ParseExprKind kind;
        const char *message; /* null: accepted */
        bool marks_target;
    };
    const Case cases[] = {
        {EXPR_KIND_NONE, nullptr, false},
        {EXPR_KIND_SELECT_TARGET, nullptr, true},
        {EXPR_KIND_GROUP_BY, nullptr, true},
        {EXPR_KIND_VALUES_SINGLE, nullptr, true},
        {EXPR_KIND_WHERE, "set-returning functions are not allowed in WHERE", false},
        {EXPR_KIND_UPDATE_TARGET, "set-returning functions are not allowed in UPDATE", false},
        {EXPR_KIND_CYCLE_MARK, "set-returning functions are not allowed in CYCLE", false},
        {EXPR_KIND_JOIN_USING, "set-returning functions are not allowed in JOIN conditions",
         false},
        {EXPR_KIND_WINDOW_FRAME_GROUPS,
         "set-returning functions are not allowed in window definitions", false},
        {EXPR_KIND_DOMAIN_CHECK, "set-returning functions are not allowed in check constraints",
         false},
        {EXPR_KIND_GENERATED_COLUMN,
         "set-returning functions are not allowed in column generation expressions", false},
        {EXPR_KIND_COPY_WHERE,
         "set-returning functions are not allowed in COPY FROM WHERE conditions", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ParseExprKindName(c.kind));
        pstate_.exprKind = c.kind;
        pstate_.hasTargetSRFs = false;
        ResolutionError error =
            error_of([&] { check_srf_call_placement(&pstate_, nullptr, kLocation); });
        if (c.message == nullptr)
            EXPECT_EQ(error, ResolutionError{});
        else
            EXPECT_EQ(error, (ResolutionError{"0A000", c.message, "", kLocation + 1}));
        EXPECT_EQ(pstate_.hasTargetSRFs, c.marks_target);
    }

    /* In FROM only the outermost call may return a set: the inner one is named. */
    pstate_.exprKind = EXPR_KIND_FROM_FUNCTION;
    Node *inner = argument(kInt4);
    ((Var *) inner)->location = 14;
    pstate_.lastSrf = inner;
    EXPECT_EQ(error_of([&] { check_srf_call_placement(&pstate_, inner, kLocation); }),
              ResolutionError{});
    EXPECT_EQ(error_of([&] { check_srf_call_placement(&pstate_, nullptr, kLocation); }),
              (ResolutionError{"0A000", "set-returning functions must appear at top level of FROM",
                               "", 15}));
}

/* qz_aggregate's fixed columns, for the aggregate cases. */
inline const CatalogLayout FUNC_AGGREGATE_LAYOUT = {
    2600,
    "qz_aggregate",
    {KIND_OID, KIND_CHAR, KIND_INT2, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID,
     KIND_OID, KIND_OID, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR, KIND_OID, KIND_OID,
     KIND_INT4, KIND_OID, KIND_INT4, KIND_TEXT, KIND_TEXT},
    20};

class ParseFuncCallTest : public ResolutionFixture
{
protected:
    void SetUp() override
    {
        ResolutionFixture::SetUp();
        add_routine(110001, "plain", {kInt4});
        add_routine(110002, "proc", {kInt4}, {.kind = PROKIND_PROCEDURE});
        add_routine(110003, "rank", {}, {.kind = PROKIND_WINDOW});
        add_routine(110004, "sum", {kInt4}, {.kind = PROKIND_AGGREGATE});
        add_routine(110005, "count", {}, {.result = kInt8, .kind = PROKIND_AGGREGATE});
        add_routine(110006, "pctl", {kFloat8, kFloat8}, {.result = kFloat8,
                                                         .kind = PROKIND_AGGREGATE});
        add_routine(110007, "gen", {kInt4}, {.retset = true});
        add_routine(110008, "spread", {kInt4Array}, {.variadic = kInt4});
        add_routine(110009, "anyargs", {ANYOID}, {.variadic = ANYOID});
        add_routine(110010, "widen", {kInt8});
        add_routine(110011, "widen", {kNumeric});
        add_routine(110012, "named", {kInt4, kInt4}, {.argnames = {"a", "b"}});
        add_routine(110013, "nothing", {});
        add_aggregate(110004, AGGKIND_NORMAL, 0);
        add_aggregate(110005, AGGKIND_NORMAL, 0);
        add_aggregate(110006, AGGKIND_ORDERED_SET, 1);
    }

    void add_aggregate(Oid function, char kind, int16 direct)
    {
        FormData_qz_aggregate row = {};
        row.aggfnoid = function;
        row.aggkind = kind;
        row.aggnumdirectargs = direct;
        catalogs().add_partial_row(FUNC_AGGREGATE_LAYOUT, &row, sizeof(row), 20);
    }

    static FuncCall *call(const char *name, List *args)
    {
        return makeFuncCall(list_make1(makeString(pstrdup(name))), args, COERCE_EXPLICIT_CALL,
                            kLocation);
    }

    Node *parse(FuncCall *fn, bool proc_call = false)
    {
        return ParseFuncOrColumn(&pstate_, fn->funcname, fn->args, pstate_.lastSrf, fn,
                                 proc_call, kLocation);
    }

    static NamedArgExpr *named_argument(const char *name)
    {
        NamedArgExpr *argument = makeNode(NamedArgExpr);
        argument->arg = ResolutionFixture::argument(kInt4);
        argument->name = pstrdup(name);
        argument->argnumber = -1;
        argument->location = 3;
        return argument;
    }
};

TEST_F(ParseFuncCallTest, ErrorsOfResolvedAndUnresolvedCalls)
{
    constexpr int at = kLocation + 1;
    const char *no_function =
        "No function matches the given name and argument types. You might need to add "
        "explicit type casts.";
    struct Case
    {
        const char *what;
        std::function<FuncCall *()> make;
        bool proc_call;
        ResolutionError error;
    };
    const Case cases[] = {
        {"a name used twice",
         [] { return call("named", list_make2(named_argument("a"), named_argument("a"))); },
         false, {"42601", "argument name \"a\" used more than once", "", 4}},
        {"a positional argument after a named one",
         [] { return call("named", list_make2(named_argument("a"), argument(kInt4))); }, false,
         {"42601", "positional argument cannot follow named argument", "", at}},
        {"CALL of a function", [] { return call("plain", arguments({kInt4})); }, true,
         {"42809", typed("plain(%t) is not a procedure", {kInt4}), "To call a function, use SELECT.", at}},
        {"SELECT of a procedure", [] { return call("proc", arguments({kInt4})); }, false,
         {"42809", typed("proc(%t) is a procedure", {kInt4}), "To call a procedure, use CALL.", at}},
        {"DISTINCT on a plain function",
         [] {
             FuncCall *fn = call("plain", arguments({kInt4}));
             fn->agg_distinct = true;
             return fn;
         },
         false, {"42809", "DISTINCT specified, but plain is not an aggregate function", "", at}},
        {"* on a plain function, reported before DISTINCT",
         [] {
             FuncCall *fn = call("plain", arguments({kInt4}));
             fn->agg_distinct = true;
             fn->agg_star = true;
             return fn;
         },
         false, {"42809", "plain(*) specified, but plain is not an aggregate function", "", at}},
        {"OVER on a plain function",
         [] {
             FuncCall *fn = call("plain", arguments({kInt4}));
             fn->over = makeNode(WindowDef);
             return fn;
         },
         false,
         {"42809", "OVER specified, but plain is not a window function nor an aggregate function",
          "", at}},
        {"no such function", [] { return call("plain", arguments({kText})); }, false,
         {"42883", typed("function plain(%t) does not exist", {kText}), no_function, at}},
        {"no such procedure", [] { return call("proc", arguments({kText})); }, true,
         {"42883", typed("procedure proc(%t) does not exist", {kText}),
          "No procedure matches the given name and argument types. You might need to add "
          "explicit type casts.",
          at}},
        {"ORDER BY placed among the arguments",
         [] {
             FuncCall *fn = call("sum", arguments({kInt4, kInt4}));
             fn->agg_order = list_make2(makeNode(SortBy), makeNode(SortBy));
             return fn;
         },
         false,
         {"42883", typed("function sum(%t, %t) does not exist", {kInt4, kInt4}),
          "No aggregate function matches the given name and argument types. Perhaps you "
          "misplaced ORDER BY; ORDER BY must appear after all regular arguments of the "
          "aggregate.",
          at}},
        {"two candidates no stage separates", [] { return call("widen", arguments({kInt4})); },
         false,
         {"42725", typed("function widen(%t) is not unique", {kInt4}),
          "Could not choose a best candidate function. You might need to add explicit type "
          "casts.",
          at}},
        {"a window function without OVER", [] { return call("rank", NIL); }, false,
         {"42809", "window function rank requires an OVER clause", "", at}},
        {"an aggregate without arguments or *", [] { return call("count", NIL); }, false,
         {"42809", "count(*) must be used to call a parameterless aggregate function", "", at}},
        {"an ordered-set aggregate without WITHIN GROUP",
         [] { return call("pctl", arguments({kFloat8, kFloat8})); }, false,
         {"42809", "WITHIN GROUP is required for ordered-set aggregate pctl", "", at}},
        {"WITHIN GROUP on a normal aggregate",
         [] {
             FuncCall *fn = call("sum", arguments({kInt4}));
             fn->agg_within_group = true;
             fn->agg_order = list_make1(makeNode(SortBy));
             return fn;
         },
         false,
         {"42809", "sum is not an ordered-set aggregate, so it cannot have WITHIN GROUP", "",
          at}},
        {"VARIADIC \"any\" given something that is no array",
         [] {
             FuncCall *fn = call("anyargs", arguments({kInt4}));
             fn->func_variadic = true;
             return fn;
         },
         false, {"42804", "VARIADIC argument must be an array", "", at}},
        {"a set-returning call in WHERE",
         [] { return call("gen", arguments({kInt4})); }, false,
         {"0A000", "set-returning functions are not allowed in WHERE", "", at}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pstate_.exprKind = strstr(c.what, "WHERE") != nullptr ? EXPR_KIND_WHERE
                                                               : EXPR_KIND_SELECT_TARGET;
        FuncCall *fn = c.make();
        EXPECT_EQ(error_of([&] { parse(fn, c.proc_call); }), c.error);
    }
}

TEST_F(ParseFuncCallTest, CallsBuildTheirNodes)
{
    /* A plain call converts its argument to the declared type. */
    FuncExpr *plain = (FuncExpr *) parse(call("plain", arguments({kInt2})));
    ASSERT_TRUE(IsA(plain, FuncExpr));
    EXPECT_EQ(plain->funcid, 110001u);
    EXPECT_EQ(exprType((Node *) linitial(plain->args)), kInt4);
    EXPECT_EQ(plain->funcformat, COERCE_EXPLICIT_CALL);

    /* A type name over an untyped literal is the literal converted, not a call. */
    Node *converted = parse(call("int4", arguments({kUnknown})));
    EXPECT_EQ(exprType(converted), kInt4);
    EXPECT_FALSE(IsA(converted, FuncExpr));

    /* Listed elements for a variadic array parameter become one array argument. */
    FuncExpr *spread = (FuncExpr *) parse(call("spread", arguments({kInt4, kInt2, kInt4})));
    ASSERT_TRUE(IsA(spread, FuncExpr));
    EXPECT_TRUE(spread->funcvariadic);
    ASSERT_EQ(list_length(spread->args), 1);
    ArrayExpr *array = (ArrayExpr *) linitial(spread->args);
    ASSERT_TRUE(IsA(array, ArrayExpr));
    EXPECT_EQ(array->array_typeid, kInt4Array);
    EXPECT_EQ(list_length(array->elements), 3);
    EXPECT_EQ(exprType((Node *) list_nth(array->elements, 1)), kInt4);

    /* Marked VARIADIC, the array passes unchanged. */
    FuncCall *marked = call("spread", arguments({kInt4Array}));
    marked->func_variadic = true;
    FuncExpr *passed = (FuncExpr *) parse(marked);
    EXPECT_TRUE(passed->funcvariadic);
    EXPECT_TRUE(IsA(linitial(passed->args), Var));

    /* A void parameter marker is no argument at all. */
    Param *marker = makeNode(Param);
    marker->paramkind = PARAM_EXTERN;
    marker->paramid = 1;
    marker->paramtype = kVoid;
    marker->location = -1;
    FuncExpr *nothing = (FuncExpr *) parse(call("nothing", list_make1(marker)));
    ASSERT_TRUE(IsA(nothing, FuncExpr));
    EXPECT_EQ(nothing->funcid, 110013u);
    EXPECT_EQ(nothing->args, NIL);

    /* A set-returning call in the select list marks the level and becomes its last SRF. */
    pstate_.hasTargetSRFs = false;
    Node *generated = parse(call("gen", arguments({kInt4})));
    EXPECT_TRUE(pstate_.hasTargetSRFs);
    EXPECT_EQ(pstate_.lastSrf, generated);
}

TEST_F(ParseFuncCallTest, ColumnSyntaxFindsNothingQuietly)
{
    /* t.widen with t an int4: ambiguous or missing as a function, it is no error here. */
    List *name = list_make1(makeString(pstrdup("widen")));
    EXPECT_EQ(ParseFuncOrColumn(&pstate_, name, arguments({kInt4}), nullptr, nullptr, false,
                                kLocation),
              nullptr);
    List *missing = list_make1(makeString(pstrdup("nosuch")));
    EXPECT_EQ(ParseFuncOrColumn(&pstate_, missing, arguments({kInt4}), nullptr, nullptr, false,
                                kLocation),
              nullptr);
}

} // namespace

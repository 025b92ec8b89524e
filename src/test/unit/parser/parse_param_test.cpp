/*
 * parse_param_test.cpp
 *    Numbered parameters under analysis: fixed types and their refusals, variable types grown
 *    on reference and settled by coercion (conflicts, void CALL arguments, cursor moves), the
 *    final resolution check over a query with subqueries, and the external-parameter test.
 *    The hooks are called as expression analysis and coercion call them.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "parser/parse_param.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

struct ParamError
{
    std::string sqlstate;
    std::string message;
    std::string detail;
    int position = 0;
};

template <typename Body>
ParamError
param_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", "(no error)", "", 0};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->detail != nullptr ? error->detail : "", error->cursor_position};
}

ParamRef *
param_ref(int number, int location)
{
    ParamRef *ref = makeNode(ParamRef);
    ref->number = number;
    ref->location = location;
    return ref;
}

void
param_add_type(Oid oid, const char *name, Oid collation = InvalidOid)
{
    PlaceholderTypeRow row = {};
    row.oid = oid;
    row.name = name;
    row.typlen = -1;
    row.typtype = TYPTYPE_BASE;
    row.typisdefined = true;
    row.typcollation = collation;
    placeholder_catalog_add_type(&row);
}

/* A SELECT query whose one output column is expr. */
Query *
param_query(Node *expr)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->jointree = makeNode(FromExpr);
    query->targetList = list_make1(makeTargetEntry(expr, 1, pstrdup("c"), false));
    return query;
}

/* A query that holds inner both as a FROM subquery and as an expression sub-select. */
Query *
param_outer_query(Query *from_subquery, Query *sublink_query)
{
    Query *outer = param_query((Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1),
                                                  false, true));
    if (from_subquery != nullptr) {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RTE_SUBQUERY;
        rte->subquery = from_subquery;
        outer->rtable = list_make1(rte);
    }
    if (sublink_query != nullptr) {
        SubLink *sublink = makeNode(SubLink);
        sublink->subLinkType = EXPR_SUBLINK;
        sublink->subselect = (Node *) sublink_query;
        outer->jointree->quals = (Node *) sublink;
    }
    return outer;
}

class ParseParamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "parse param test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        param_add_type(INT4OID, "integer");
        param_add_type(TEXTOID, "text", DEFAULT_COLLATION_OID);
        param_add_type(UNKNOWNOID, "unknown");
        param_add_type(VOIDOID, "void");
        pstate_ = make_parsestate(nullptr);
        pstate_->sourceText = "SELECT $1, $2, $3, $4 ...";
    }

    void TearDown() override
    {
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    Param *reference(int number, int location = 7)
    {
        return (Param *) pstate_->paramRefHook(pstate_, param_ref(number, location));
    }

    Node *coerce(Param *param, Oid type, int location = -1)
    {
        return pstate_->coerceParamHook(pstate_, param, type, 42, location);
    }

    ParseState *pstate_ = nullptr;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
};

TEST_F(ParseParamTest, FixedTypesResolveOrRefuse)
{
    Oid types[] = {TEXTOID, InvalidOid};
    setup_parse_fixed_parameters(pstate_, types, 2);
    EXPECT_EQ(pstate_->coerceParamHook, nullptr);

    Param *param = reference(1, 7);
    ASSERT_TRUE(IsA(param, Param));
    EXPECT_EQ(param->paramkind, PARAM_EXTERN);
    EXPECT_EQ(param->paramid, 1);
    EXPECT_EQ(param->paramtype, TEXTOID);
    EXPECT_EQ(param->paramtypmod, -1);
    EXPECT_EQ(param->paramcollid, (Oid) DEFAULT_COLLATION_OID);
    EXPECT_EQ(param->location, 7);

    /* A child level (a subquery) resolves through the same hook and state. */
    ParseState *child = make_parsestate(pstate_);
    EXPECT_EQ(((Param *) child->paramRefHook(child, param_ref(1, 7)))->paramtype, TEXTOID);

    struct
    {
        int number;
        const char *message;
    } refused[] = {
        {0, "there is no parameter $0"},
        {-1, "there is no parameter $-1"},
        {2, "there is no parameter $2"}, /* a slot the caller left 0 */
        {3, "there is no parameter $3"},
    };
    for (const auto &entry : refused) {
        ParamError error = param_error_of([&] { reference(entry.number, 11); });
        EXPECT_EQ(error.sqlstate, "42P02") << entry.number;
        EXPECT_EQ(error.message, entry.message);
        EXPECT_EQ(error.position, 12) << entry.number;
    }
}

TEST_F(ParseParamTest, VariableReferenceGrowsCallerArray)
{
    Oid *types = nullptr;
    int count = 0;
    setup_parse_variable_parameters(pstate_, &types, &count);

    Param *third = reference(3);
    ASSERT_EQ(count, 3);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], InvalidOid);
    EXPECT_EQ(types[1], InvalidOid);
    EXPECT_EQ(types[2], (Oid) UNKNOWNOID);
    EXPECT_EQ(third->paramtype, (Oid) UNKNOWNOID);

    /* A lower number does not shrink the array; a higher one keeps what was deduced. */
    reference(1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(types[0], (Oid) UNKNOWNOID);
    EXPECT_EQ(coerce(third, TEXTOID), (Node *) third);
    reference(5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(types[2], TEXTOID);
    EXPECT_EQ(types[3], InvalidOid);

    /* The coerced parameter is retyped in place, without the target typmod. */
    EXPECT_EQ(third->paramtype, TEXTOID);
    EXPECT_EQ(third->paramtypmod, -1);
    EXPECT_EQ(third->paramcollid, (Oid) DEFAULT_COLLATION_OID);

    /* Only referenced parameters are checked: the untouched slots pass. */
    EXPECT_EQ(param_error_of([&] { check_variable_parameters(pstate_, param_query((Node *) third)); })
                  .message,
              "(no error)");

    for (int number : {0, 268435456}) {
        ParamError error = param_error_of([&] { reference(number, 11); });
        EXPECT_EQ(error.sqlstate, "42P02") << number;
        EXPECT_EQ(error.message, "there is no parameter $" + std::to_string(number));
        EXPECT_EQ(error.position, 12);
    }
    EXPECT_EQ(count, 5);
}

TEST_F(ParseParamTest, VariableTypesConflictOrSettle)
{
    Oid *types = nullptr;
    int count = 0;
    setup_parse_variable_parameters(pstate_, &types, &count);

    /* Both uses are referenced before either is coerced, as in f($1, $1). */
    Param *as_text = reference(1, 9);
    Param *as_int = reference(1, 13);
    coerce(as_text, TEXTOID);
    EXPECT_EQ(types[0], TEXTOID);

    ParamError error = param_error_of([&] { coerce(as_int, INT4OID); });
    EXPECT_EQ(error.sqlstate, "42P08");
    EXPECT_EQ(error.message, "inconsistent types deduced for parameter $1");
    EXPECT_EQ(error.detail, "text versus integer");
    EXPECT_EQ(error.position, 14);

    /* A later use coerced to the settled type is accepted. */
    Param *again = reference(1, 20);
    EXPECT_EQ(again->paramtype, TEXTOID); /* already settled: no coercion needed */
    Param *unknown_copy = reference(2, 20);
    types[1] = INT4OID;
    EXPECT_EQ(coerce(unknown_copy, INT4OID), (Node *) unknown_copy);
}

TEST_F(ParseParamTest, CoercionHookLeavesOtherParamsAndMovesCursorLeft)
{
    Oid *types = nullptr;
    int count = 0;
    setup_parse_variable_parameters(pstate_, &types, &count);

    Param *typed = reference(1);
    coerce(typed, INT4OID);
    EXPECT_EQ(coerce(typed, TEXTOID), nullptr); /* no longer unknown: ordinary coercion */

    Param *exec = makeNode(Param);
    exec->paramkind = PARAM_EXEC;
    exec->paramtype = UNKNOWNOID;
    EXPECT_EQ(coerce(exec, TEXTOID), nullptr);

    struct
    {
        int param_location;
        int coercion_location;
        int result;
    } cases[] = {
        {10, 4, 4},   /* a cast written before the parameter */
        {10, 15, 10}, /* a cast after it keeps the parameter's place */
        {-1, 6, 6},   /* a parameter without a place takes the coercion's */
        {10, -1, 10},
    };
    int number = 2;
    for (const auto &entry : cases) {
        Param *param = reference(number++, entry.param_location);
        coerce(param, TEXTOID, entry.coercion_location);
        EXPECT_EQ(param->location, entry.result) << entry.coercion_location;
    }

    /* A Param numbered beyond the array (built by someone else) is refused. */
    Param *stray = makeNode(Param);
    stray->paramkind = PARAM_EXTERN;
    stray->paramid = 99;
    stray->paramtype = UNKNOWNOID;
    stray->location = 3;
    ParamError error = param_error_of([&] { coerce(stray, TEXTOID); });
    EXPECT_EQ(error.message, "there is no parameter $99");
    EXPECT_EQ(error.position, 4);
}

TEST_F(ParseParamTest, VoidParameterBecomesUnknownOnlyAsCallArgument)
{
    Oid *types = (Oid *) palloc(2 * sizeof(Oid));
    types[0] = VOIDOID;
    types[1] = VOIDOID;
    int count = 2;
    setup_parse_variable_parameters(pstate_, &types, &count);

    pstate_->exprKind = EXPR_KIND_SELECT_TARGET;
    EXPECT_EQ(reference(1)->paramtype, (Oid) VOIDOID);
    EXPECT_EQ(types[0], (Oid) VOIDOID);

    pstate_->exprKind = EXPR_KIND_CALL_ARGUMENT;
    EXPECT_EQ(reference(2)->paramtype, (Oid) UNKNOWNOID);
    EXPECT_EQ(types[1], (Oid) UNKNOWNOID);
}

TEST_F(ParseParamTest, ResolutionCheckSearchesSubqueries)
{
    Oid *types = nullptr;
    int count = 0;
    setup_parse_variable_parameters(pstate_, &types, &count);

    /* $1 is settled on integer by one use; another use stayed unknown. */
    Param *settled = reference(1, 9);
    Param *left_open = reference(1, 13);
    coerce(settled, INT4OID);

    struct
    {
        const char *where;
        Query *query;
    } cases[] = {
        {"target list", param_query((Node *) left_open)},
        {"FROM subquery", param_outer_query(param_query((Node *) left_open), nullptr)},
        {"sub-select", param_outer_query(nullptr, param_query((Node *) left_open))},
    };
    for (const auto &entry : cases) {
        ParamError error = param_error_of([&] { check_variable_parameters(pstate_, entry.query); });
        EXPECT_EQ(error.sqlstate, "42P08") << entry.where;
        EXPECT_EQ(error.message, "could not determine data type of parameter $1") << entry.where;
        EXPECT_EQ(error.position, 14) << entry.where;
    }

    EXPECT_EQ(param_error_of([&] {
                  check_variable_parameters(pstate_, param_outer_query(
                                                         param_query((Node *) settled), nullptr));
              }).message,
              "(no error)");

    Param *stray = makeNode(Param);
    stray->paramkind = PARAM_EXTERN;
    stray->paramid = 2;
    stray->paramtype = INT4OID;
    stray->location = -1;
    ParamError beyond = param_error_of(
        [&] { check_variable_parameters(pstate_, param_query((Node *) stray)); });
    EXPECT_EQ(beyond.sqlstate, "42P02");
    EXPECT_EQ(beyond.message, "there is no parameter $2");

    /* With no parameters at all nothing is walked. */
    Oid *no_types = nullptr;
    int no_count = 0;
    ParseState *other = make_parsestate(nullptr);
    setup_parse_variable_parameters(other, &no_types, &no_count);
    EXPECT_EQ(param_error_of([&] { check_variable_parameters(other, param_query((Node *) stray)); })
                  .message,
              "(no error)");
}

TEST_F(ParseParamTest, ExternalParametersFoundAnywhere)
{
    Param *external = makeNode(Param);
    external->paramkind = PARAM_EXTERN;
    external->paramid = 1;
    external->paramtype = INT4OID;
    Param *internal = makeNode(Param);
    internal->paramkind = PARAM_EXEC;
    internal->paramtype = INT4OID;
    Node *plain = (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(3), false, true);

    struct
    {
        const char *what;
        Query *query;
        bool found;
    } cases[] = {
        {"constant only", param_query(plain), false},
        {"executor parameter", param_query((Node *) internal), false},
        {"target list", param_query((Node *) external), true},
        {"FROM subquery", param_outer_query(param_query((Node *) external), nullptr), true},
        {"sub-select", param_outer_query(nullptr, param_query((Node *) external)), true},
        {"subqueries without", param_outer_query(param_query(plain), param_query(plain)), false},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(query_contains_extern_params(entry.query), entry.found) << entry.what;
}

} /* namespace */

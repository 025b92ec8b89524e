/*
 * parse_node_test.cpp
 *    The parse state's life (inheritance by a child level, the target-list limit at release),
 *    error cursors from byte offsets (multibyte text, the position callback and what it
 *    leaves alone), literal constants turned into typed constants, and the container-type
 *    mapping and refusal of subscripting. Types come from the placeholder catalog.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "access/htup_details.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "mb/qz_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

struct PstateError
{
    std::string sqlstate;
    std::string message;
    int position = 0;
};

template <typename Body>
PstateError
pstate_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", "(no error)", 0};
    return {unpack_sql_state(error->sqlstate), error->message, error->cursor_position};
}

A_Const *
pstate_literal(NodeTag kind, const char *text, int location)
{
    A_Const *constant = makeNode(A_Const);
    constant->location = location;
    switch (kind) {
        case T_Integer:
            constant->val.ival.type = T_Integer;
            constant->val.ival.intval = (int32) strtol(text, nullptr, 10);
            break;
        case T_Float:
            constant->val.fval.type = T_Float;
            constant->val.fval.floatstr = pstrdup(text);
            break;
        case T_Boolean:
            constant->val.boolval.type = T_Boolean;
            constant->val.boolval.boolval = strcmp(text, "true") == 0;
            break;
        case T_String:
            constant->val.sval.type = T_String;
            constant->val.sval.strval = pstrdup(text);
            break;
        case T_BitString:
            constant->val.bsval.type = T_BitString;
            constant->val.bsval.bitstr = pstrdup(text);
            break;
        default:
            constant->isnull = true;
            break;
    }
    return constant;
}

void
pstate_add_type(Oid oid, const char *name, char typtype = TYPTYPE_BASE, Oid base = InvalidOid,
                int32 typmod = -1, Oid element = InvalidOid, bool standard_subscript = false)
{
    PlaceholderTypeRow row = {};
    row.oid = oid;
    row.name = name;
    row.typlen = typtype == TYPTYPE_BASE && element == InvalidOid ? 4 : -1;
    row.typbyval = row.typlen == 4;
    row.typtype = typtype;
    row.typisdefined = true;
    row.typelem = element;
    row.standard_subscript = standard_subscript;
    row.typbasetype = base;
    row.typtypmod = typmod;
    placeholder_catalog_add_type(&row);
}

class ParseNodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "parse node test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }

    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    int saved_encoding_ = 0;
};

Node *
pstate_dummy_paramref_hook(ParseState *, ParamRef *)
{
    return nullptr;
}

TEST_F(ParseNodeTest, ChildStateInheritsTextHooksAndEnvironmentOnly)
{
    ParseState *parent = make_parsestate(nullptr);
    EXPECT_EQ(parent->parentState, nullptr);
    EXPECT_EQ(parent->nextResno, 1);
    EXPECT_TRUE(parent->resolveUnknowns);
    EXPECT_EQ(parent->paramRefHook, nullptr);

    int hook_state = 0;
    parent->sourceText = "SELECT 1";
    parent->paramRefHook = pstate_dummy_paramref_hook;
    parent->refHookState = &hook_state;
    parent->queryEnv = (struct QueryEnv *) &hook_state;
    parent->rangeTable = list_make1(makeString(pstrdup("x")));
    parent->nextResno = 7;
    parent->exprKind = EXPR_KIND_WHERE;
    parent->hasAggs = true;
    parent->resolveUnknowns = false;

    ParseState *child = make_parsestate(parent);
    EXPECT_EQ(child->parentState, parent);
    EXPECT_STREQ(child->sourceText, "SELECT 1");
    EXPECT_EQ(child->paramRefHook, pstate_dummy_paramref_hook);
    EXPECT_EQ(child->refHookState, &hook_state);
    EXPECT_EQ(child->queryEnv, (struct QueryEnv *) &hook_state);
    /* Per-level state starts afresh. */
    EXPECT_EQ(child->rangeTable, NIL);
    EXPECT_EQ(child->nextResno, 1);
    EXPECT_EQ(child->exprKind, EXPR_KIND_NONE);
    EXPECT_FALSE(child->hasAggs);
    EXPECT_TRUE(child->resolveUnknowns);

    free_parsestate(child);
    free_parsestate(parent);
}

TEST_F(ParseNodeTest, ReleaseEnforcesTargetListLimit)
{
    ParseState *full = make_parsestate(nullptr);
    full->nextResno = MaxTupleAttributeNumber + 1; /* 1664 entries numbered */
    EXPECT_EQ(pstate_error_of([&] { free_parsestate(full); }).message, "(no error)");

    ParseState *over = make_parsestate(nullptr);
    over->nextResno = MaxTupleAttributeNumber + 2;
    PstateError error = pstate_error_of([&] { free_parsestate(over); });
    EXPECT_EQ(error.sqlstate, "54011");
    EXPECT_EQ(error.message, "target lists can have at most 1664 entries");
}

TEST_F(ParseNodeTest, ErrorPositionCountsCharactersNotBytes)
{
    /* "é" and "€" take 2 and 3 bytes: the x sits at byte 16, the 14th character. */
    const char *text = "SELECT 'é€', x";
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = text;
    int x_offset = (int) (strchr(text, 'x') - text);
    ASSERT_EQ(x_offset, 16);

    struct
    {
        const ParseState *pstate;
        int location;
        int position;
    } cases[] = {
        {pstate, x_offset, 14},
        {pstate, 0, 1},
        {pstate, -1, 0},  /* unknown location */
        {nullptr, 3, 0},  /* no parse state */
    };
    for (const auto &entry : cases) {
        PstateError error = pstate_error_of([&] {
            ereport(ERROR, errmsg("boom"), parser_errposition(entry.pstate, entry.location));
        });
        EXPECT_EQ(error.position, entry.position) << entry.location;
    }

    pstate->sourceText = nullptr;
    PstateError without_text = pstate_error_of(
        [&] { ereport(ERROR, errmsg("boom"), parser_errposition(pstate, 3)); });
    EXPECT_EQ(without_text.position, 0);
}

TEST_F(ParseNodeTest, PositionCallbackPositionsForeignErrorsButNotCancels)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = "SELECT 'é', 12";
    ErrorContextFrame *saved_stack = error_context_stack;

    struct
    {
        const char *what;
        int sqlstate;
        int own_position;
        int position;
    } cases[] = {
        {"error of code that knows no positions", ERRCODE_INVALID_TEXT_REPRESENTATION, 0, 12},
        {"error that positioned itself", ERRCODE_INVALID_TEXT_REPRESENTATION, 4, 4},
        {"query cancel", ERRCODE_QUERY_CANCELED, 0, 0},
    };
    for (const auto &entry : cases) {
        ParseCallbackState callback;
        PstateError error = pstate_error_of([&] {
            setup_parser_errposition_callback(&callback, pstate, 12);
            if (entry.own_position > 0)
                ereport(ERROR, errcode(entry.sqlstate), errmsg("inner"),
                        errposition(entry.own_position));
            ereport(ERROR, errcode(entry.sqlstate), errmsg("inner"));
        });
        EXPECT_EQ(error.position, entry.position) << entry.what;
        /* The unwinding put the context stack back; the next analysis starts clean. */
        EXPECT_EQ(error_context_stack, saved_stack) << entry.what;
    }

    /* Set up and cancelled without an error, it positions nothing afterwards. */
    ParseCallbackState callback;
    setup_parser_errposition_callback(&callback, pstate, 12);
    cancel_parser_errposition_callback(&callback);
    EXPECT_EQ(error_context_stack, saved_stack);
    EXPECT_EQ(pstate_error_of([] { ereport(ERROR, errmsg("later")); }).position, 0);
}

TEST_F(ParseNodeTest, LiteralsBecomeTypedConstants)
{
    struct
    {
        NodeTag kind;
        const char *text;
        Oid type;
        int length;
        bool by_value;
        const char *value; /* int64 text, numeric output text, or the string */
    } cases[] = {
        {T_Integer, "42", INT4OID, 4, true, "42"},
        {T_Float, "2147483647", INT4OID, 4, true, "2147483647"},
        {T_Float, "2147483648", INT8OID, 8, true, "2147483648"},
        {T_Float, "9223372036854775807", INT8OID, 8, true, "9223372036854775807"},
        {T_Float, "0x7FFFFFFFFFFFFFFF", INT8OID, 8, true, "9223372036854775807"},
        {T_Float, "0x7FFF_FFFF", INT4OID, 4, true, "2147483647"},
        {T_Float, "1_000_000_000_000", INT8OID, 8, true, "1000000000000"},
        {T_Float, "9223372036854775808", NUMERICOID, -1, false, "9223372036854775808"},
        {T_Float, "1.5", NUMERICOID, -1, false, "1.5"},
        {T_Float, "1e3", NUMERICOID, -1, false, "1000"},
        {T_Boolean, "true", BOOLOID, 1, true, "1"},
        {T_Boolean, "false", BOOLOID, 1, true, "0"},
        {T_String, "abc", UNKNOWNOID, -2, false, "abc"},
    };
    ParseState *pstate = make_parsestate(nullptr);
    for (const auto &entry : cases) {
        Const *constant = make_const(pstate, pstate_literal(entry.kind, entry.text, 17));
        ASSERT_TRUE(IsA(constant, Const)) << entry.text;
        EXPECT_EQ(constant->consttype, entry.type) << entry.text;
        EXPECT_EQ(constant->consttypmod, -1) << entry.text;
        EXPECT_EQ(constant->constcollid, InvalidOid) << entry.text;
        EXPECT_EQ(constant->constlen, entry.length) << entry.text;
        EXPECT_EQ(constant->constbyval, entry.by_value) << entry.text;
        EXPECT_FALSE(constant->constisnull) << entry.text;
        EXPECT_EQ(constant->location, 17) << entry.text;

        std::string value;
        if (entry.type == INT4OID)
            value = std::to_string(DatumGetInt32(constant->constvalue));
        else if (entry.type == INT8OID)
            value = std::to_string(DatumGetInt64(constant->constvalue));
        else if (entry.type == BOOLOID)
            value = DatumGetBool(constant->constvalue) ? "1" : "0";
        else if (entry.type == NUMERICOID)
            value = DatumGetCString(OidFunctionCall1(F_NUMERIC_OUT, constant->constvalue));
        else
            value = DatumGetCString(constant->constvalue);
        EXPECT_EQ(value, entry.value) << entry.text;
    }

    Const *null_constant = make_const(pstate, pstate_literal(T_Invalid, nullptr, 3));
    EXPECT_EQ(null_constant->consttype, UNKNOWNOID);
    EXPECT_EQ(null_constant->constlen, -2);
    EXPECT_TRUE(null_constant->constisnull);
    EXPECT_EQ(null_constant->location, 3);
}

TEST_F(ParseNodeTest, RejectedLiteralKeepsItsErrorAndGainsItsCursor)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = "SELECT 'é', b102";
    ErrorContextFrame *saved_stack = error_context_stack;

    /* The bit input function refuses the digit 2; the cursor lands on the literal. */
    PstateError bits = pstate_error_of(
        [&] { make_const(pstate, pstate_literal(T_BitString, "b102", 13)); });
    EXPECT_NE(bits.message, "(no error)");
    EXPECT_EQ(bits.position, 13);

    /* A numeric too large for its format fails in numeric's input, positioned the same way. */
    pstate->sourceText = "SELECT 1e999999999";
    PstateError overflow = pstate_error_of(
        [&] { make_const(pstate, pstate_literal(T_Float, "1e999999999", 7)); });
    EXPECT_NE(overflow.message, "(no error)");
    EXPECT_NE(overflow.sqlstate, "XX000");
    EXPECT_EQ(overflow.position, 8);
    EXPECT_EQ(error_context_stack, saved_stack);

    /* The next literal converts normally. */
    EXPECT_EQ(make_const(pstate, pstate_literal(T_Float, "2.5", 7))->consttype, NUMERICOID);

    A_Const *odd = makeNode(A_Const);
    odd->val.node.type = T_List;
    PstateError internal = pstate_error_of([&] { make_const(pstate, odd); });
    EXPECT_EQ(internal.message, "unrecognized node type: " + std::to_string((int) T_List));
}

TEST_F(ParseNodeTest, ContainerTypeMapsDomainsAndVectors)
{
    constexpr Oid kPstateInt4Array = 1007;
    constexpr Oid kPstateDomain = 60001;
    constexpr Oid kPstateVectorDomain = 60002;
    pstate_add_type(INT4OID, "integer");
    pstate_add_type(kPstateInt4Array, "integer[]", TYPTYPE_BASE, InvalidOid, -1, INT4OID, true);
    pstate_add_type(INT2VECTOROID, "int2vector", TYPTYPE_BASE, InvalidOid, -1, INT2OID, true);
    pstate_add_type(OIDVECTOROID, "oidvector", TYPTYPE_BASE, InvalidOid, -1, OIDOID, true);
    pstate_add_type(kPstateDomain, "int4list", TYPTYPE_DOMAIN, kPstateInt4Array, 5);
    pstate_add_type(kPstateVectorDomain, "keys", TYPTYPE_DOMAIN, INT2VECTOROID, -1);

    struct
    {
        Oid type;
        int32 typmod;
        Oid mapped;
        int32 mapped_typmod;
    } cases[] = {
        {INT2VECTOROID, -1, INT2ARRAYOID, -1},
        {OIDVECTOROID, -1, OIDARRAYOID, -1},
        {kPstateDomain, -1, kPstateInt4Array, 5},
        {kPstateVectorDomain, -1, INT2ARRAYOID, -1},
        {kPstateInt4Array, 3, kPstateInt4Array, 3},
    };
    for (const auto &entry : cases) {
        Oid type = entry.type;
        int32 typmod = entry.typmod;
        transformContainerType(&type, &typmod);
        EXPECT_EQ(type, entry.mapped) << entry.type;
        EXPECT_EQ(typmod, entry.mapped_typmod) << entry.type;
    }
}

TEST_F(ParseNodeTest, SubscriptingTypeWithoutHandlerIsRefusedAtContainer)
{
    pstate_add_type(INT4OID, "integer");
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = "SELECT 'é'::int4[1]";

    Const *container = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(7), false, true);
    container->location = 11;
    A_Indices *index = makeNode(A_Indices);
    index->uidx = (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1), false, true);

    PstateError error = pstate_error_of([&] {
        transformContainerSubscripts(pstate, (Node *) container, INT4OID, -1,
                                     list_make1(index), false);
    });
    EXPECT_EQ(error.sqlstate, "42804");
    EXPECT_EQ(error.message, "cannot subscript type integer because it does not support "
                             "subscripting");
    EXPECT_EQ(error.position, 11);
}

} /* namespace */

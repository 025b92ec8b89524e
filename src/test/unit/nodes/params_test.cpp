/*
 * params_test.cpp
 *    Parameter lists: construction, copy, the flat form shipped to parallel workers (its
 *    exact size and bytes), fetch hooks, the log text of values, the error-context line and
 *    the parameter-reference hook of parse analysis.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/nodedefs_all.h"
#include "nodes/params.h"
#include "parser/parse_node.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "node_test_support.h"

namespace {


/* A 6-byte variable-length value: 4-byte header (size << 2) and two bytes. */
const unsigned char text_value[] = {24, 0, 0, 0, 'h', 'i'};

class ParamLists : public testing::Test
{
  protected:
    void SetUp() override
    {
        placeholder_catalog_clear();
        add_type({INT4OID, "integer", 4, true, 'b', true, 0, 0, false, 0, 0, 42, 43});
        add_type({TEXTOID, "text", -1, false, 'b', true, 0, 0, false, 0, 100, 46, 47});
        add_type({CSTRINGOID, "cstring", -2, false, 'p', true, 0, 0, false, 0, 0, 2292, 2293});
    }
    void TearDown() override { placeholder_catalog_clear(); }

    static void add_type(PlaceholderTypeRow row) { placeholder_catalog_add_type(&row); }
};

void set_entry(ParamList *params, int number, Oid type, Datum value, bool isnull, uint16 flags)
{
    ParamEntry *entry = &params->entries[number - 1];
    entry->type = type;
    entry->value = value;
    entry->isnull = isnull;
    entry->flags = flags;
}

/* $1 int4 -7, $2 text 'hi', $3 null text, $4 untyped word, $5 C string. */
ParamList *mixed_list(void)
{
    ParamList *params = makeParamList(5);
    set_entry(params, 1, INT4OID, Int32GetDatum(-7), false, 1);
    set_entry(params, 2, TEXTOID, PointerGetDatum(text_value), false, 2);
    set_entry(params, 3, TEXTOID, (Datum) 0, true, 3);
    set_entry(params, 4, InvalidOid, (Datum) 0x0102030405060708, false, 4);
    set_entry(params, 5, CSTRINGOID, CStringGetDatum("c str"), false, 5);
    return params;
}

std::vector<char> serialize(ParamList *params)
{
    Size size = EstimateParamListSpace(params);
    std::vector<char> bytes(size + 16, '\x7f');
    char *position = bytes.data();
    SerializeParamList(params, &position);
    EXPECT_EQ((Size) (position - bytes.data()), size) << "the estimate is exact";
    EXPECT_EQ(bytes[size], '\x7f') << "nothing written past the estimate";
    bytes.resize(size);
    return bytes;
}

void expect_same_entries(ParamList *expected, ParamList *actual)
{
    ASSERT_EQ(actual->count, expected->count);
    for (int i = 0; i < expected->count; i++) {
        const ParamEntry &e = expected->entries[i];
        const ParamEntry &a = actual->entries[i];
        EXPECT_EQ(a.type, e.type) << i;
        EXPECT_EQ(a.flags, e.flags) << i;
        EXPECT_EQ(a.isnull, e.isnull) << i;
        if (e.isnull)
            continue;
        int16 typlen = 8;
        bool typbyval = true;
        if (e.type != InvalidOid)
            get_typlenbyval(e.type, &typlen, &typbyval);
        EXPECT_TRUE(datumIsEqual(e.value, a.value, typbyval, typlen)) << i;
        if (!typbyval) {
            EXPECT_NE(a.value, e.value) << i << ": a by-reference value is a copy";
        }
    }
}

TEST_F(ParamLists, MadeWithTheDefaultParserHook)
{
    ParamList *params = makeParamList(2);
    EXPECT_EQ(params->count, 2);
    EXPECT_EQ(params->fetchHook, nullptr);
    EXPECT_EQ(params->compileHook, nullptr);
    EXPECT_EQ(params->valuesText, nullptr);
    EXPECT_EQ(params->parserSetupHook, param_list_parser_setup);
    EXPECT_EQ(params->parserSetupArg, (void *) params);
}

TEST_F(ParamLists, EmptyListsSerialiseAsAZeroCount)
{
    for (ParamList *params : {(ParamList *) nullptr, makeParamList(0)}) {
        std::vector<char> bytes = serialize(params);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(bytes, std::vector<char>(4, 0));
        char *position = bytes.data();
        ParamList *restored = RestoreParamList(&position);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->count, 0);
        EXPECT_EQ(position, bytes.data() + 4);
    }
    EXPECT_EQ(copyParamList(nullptr), nullptr);
    EXPECT_EQ(copyParamList(makeParamList(0)), nullptr);
}

TEST_F(ParamLists, FlatFormBytes)
{
    /* A null parameter of a by-reference type: type, flags and the null header only. */
    ParamList *null_text = makeParamList(1);
    set_entry(null_text, 1, TEXTOID, (Datum) 0xdead, true, 0x0102);
    std::vector<char> bytes = serialize(null_text);
    ASSERT_EQ(bytes.size(), 4u + 10u);
    int32 header;
    memcpy(&header, bytes.data() + 4 + 4 + 2, 4);
    EXPECT_EQ(header, -2);
    uint16 flags;
    memcpy(&flags, bytes.data() + 8, 2);
    EXPECT_EQ(flags, 0x0102);

    /* A parameter without a type: the by-value header and the 8-byte word. */
    ParamList *untyped = makeParamList(1);
    set_entry(untyped, 1, InvalidOid, (Datum) 0x1122334455667788, false, 0);
    bytes = serialize(untyped);
    ASSERT_EQ(bytes.size(), 4u + 18u);
    memcpy(&header, bytes.data() + 10, 4);
    EXPECT_EQ(header, -1);
    Datum word;
    memcpy(&word, bytes.data() + 14, 8);
    EXPECT_EQ(word, (Datum) 0x1122334455667788);

    /* A variable-length value: its size, then its bytes. */
    ParamList *text = makeParamList(1);
    set_entry(text, 1, TEXTOID, PointerGetDatum(text_value), false, 0);
    bytes = serialize(text);
    ASSERT_EQ(bytes.size(), 4u + 10u + sizeof(text_value));
    memcpy(&header, bytes.data() + 10, 4);
    EXPECT_EQ(header, (int32) sizeof(text_value));
    EXPECT_EQ(memcmp(bytes.data() + 14, text_value, sizeof(text_value)), 0);
}

TEST_F(ParamLists, RoundTripsThroughTheFlatFormAndCopies)
{
    ParamList *params = mixed_list();
    std::vector<char> bytes = serialize(params);
    char *position = bytes.data();
    ParamList *restored = RestoreParamList(&position);
    EXPECT_EQ(position, bytes.data() + bytes.size());
    EXPECT_EQ(restored->fetchHook, nullptr);
    expect_same_entries(params, restored);

    ParamList *copy = copyParamList(params);
    EXPECT_EQ(copy->fetchHook, nullptr);
    expect_same_entries(params, copy);
}

/* A hook that answers every parameter with its number as an int4, counting its calls. */
std::vector<int32> fetched;

ParamEntry *fetch_number(ParamList *, int32 paramid, bool speculative, ParamEntry *workspace)
{
    EXPECT_FALSE(speculative);
    fetched.push_back(paramid);
    workspace->type = INT4OID;
    workspace->value = Int32GetDatum(paramid * 10);
    workspace->isnull = false;
    workspace->flags = (uint16) paramid;
    return workspace;
}

TEST_F(ParamLists, FetchHooksAreCalledOncePerParameterAndFrozenInCopies)
{
    /* The entries of a list with a hook need not exist. */
    ParamList *params = makeParamList(3);
    params->fetchHook = fetch_number;

    fetched.clear();
    ParamList *copy = copyParamList(params);
    EXPECT_EQ(fetched, (std::vector<int32>{1, 2, 3}));
    EXPECT_EQ(copy->fetchHook, nullptr);
    EXPECT_EQ(DatumGetInt32(copy->entries[2].value), 30);

    fetched.clear();
    Size size = EstimateParamListSpace(params);
    EXPECT_EQ(fetched, (std::vector<int32>{1, 2, 3}));
    fetched.clear();
    std::vector<char> bytes(size);
    char *position = bytes.data();
    SerializeParamList(params, &position);
    EXPECT_EQ(fetched, (std::vector<int32>{1, 2, 3}));
    position = bytes.data();
    ParamList *restored = RestoreParamList(&position);
    EXPECT_EQ(restored->fetchHook, nullptr);
    expect_same_entries(copy, restored);

    EXPECT_EQ(BuildParamLogString(params, nullptr, -1), nullptr);
}

TEST_F(ParamLists, LogTextQuotesAndCutsValues)
{
    ParamList *params = makeParamList(4);
    set_entry(params, 1, TEXTOID, PointerGetDatum(text_value), false, 0);
    set_entry(params, 2, TEXTOID, (Datum) 0, true, 0);
    set_entry(params, 3, InvalidOid, (Datum) 5, false, 0);
    set_entry(params, 4, TEXTOID, PointerGetDatum(text_value), false, 0);
    char *known[] = {pstrdup("it's"), nullptr, nullptr, pstrdup("abcdef")};

    EXPECT_STREQ(BuildParamLogString(params, known, -1),
                 "$1 = 'it''s', $2 = NULL, $3 = NULL, $4 = 'abcdef'");
    EXPECT_STREQ(BuildParamLogString(params, known, 3),
                 "$1 = 'it''...', $2 = NULL, $3 = NULL, $4 = 'abc...'");
    EXPECT_STREQ(BuildParamLogString(params, known, 0),
                 "$1 = '...', $2 = NULL, $3 = NULL, $4 = '...'");
    EXPECT_STREQ(BuildParamLogString(makeParamList(0), nullptr, -1), "");

    /* The text lives in the caller's context; the working context is gone. */
    MemoryContext caller = CurrentMemoryContext;
    char *text = BuildParamLogString(params, known, -1);
    EXPECT_EQ(GetMemoryChunkContext(text), caller);
    EXPECT_EQ(CurrentMemoryContext, caller);
}

/* Raises an ERROR with the callback's frame pushed and returns the report's context text. */
std::string context_of(ParamsErrorContext *argument)
{
    std::string context;
    MemoryContext caller = CurrentMemoryContext;
    ErrorContextFrame frame;
    frame.callback = ParamsErrorCallback;
    frame.arg = argument;
    frame.previous = error_context_stack;

    QZ_TRY();
    {
        error_context_stack = &frame;
        elog(ERROR, "boom");
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller);
        ErrorData *report = CopyErrorData();
        context = report->context != nullptr ? report->context : "";
        FlushErrorState();
    }
    QZ_END_TRY();
    return context;
}

TEST_F(ParamLists, ErrorContextNamesThePortal)
{
    ParamList *params = makeParamList(1);
    params->valuesText = pstrdup("$1 = '1'");
    ParamsErrorContext named = {"cursor", params};
    EXPECT_EQ(context_of(&named), "portal \"cursor\" with parameters: $1 = '1'");
    ParamsErrorContext unnamed = {"", params};
    EXPECT_EQ(context_of(&unnamed), "unnamed portal with parameters: $1 = '1'");
    unnamed.portal_name = nullptr;
    EXPECT_EQ(context_of(&unnamed), "unnamed portal with parameters: $1 = '1'");

    params->valuesText = nullptr;
    EXPECT_EQ(context_of(&named), "");
    ParamsErrorContext no_list = {"cursor", nullptr};
    EXPECT_EQ(context_of(&no_list), "");
    EXPECT_EQ(context_of(nullptr), "");
}

TEST_F(ParamLists, ParameterReferencesResolveThroughTheParserHook)
{
    ParamList *params = makeParamList(2);
    set_entry(params, 1, TEXTOID, (Datum) 0, true, 0);
    set_entry(params, 2, InvalidOid, (Datum) 0, true, 0);

    ParseState pstate = {};
    params->parserSetupHook(&pstate, params->parserSetupArg);
    ASSERT_EQ(pstate.paramRefHook, param_list_param_ref);

    ParamRef *ref = makeNode(ParamRef);
    ref->location = 12;
    for (int number : {0, -1, 3, 2}) {
        ref->number = number;
        EXPECT_EQ(pstate.paramRefHook(&pstate, ref), nullptr) << number;
    }
    ref->number = 1;
    Param *param = (Param *) pstate.paramRefHook(&pstate, ref);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->paramkind, PARAM_EXTERN);
    EXPECT_EQ(param->paramid, 1);
    EXPECT_EQ(param->paramtype, TEXTOID);
    EXPECT_EQ(param->paramtypmod, -1);
    EXPECT_EQ(param->paramcollid, 100u);
    EXPECT_EQ(param->location, 12);
}

} // namespace

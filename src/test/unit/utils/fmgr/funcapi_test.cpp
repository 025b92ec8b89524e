/*
 * funcapi_test.cpp
 *    Set-returning protocols driven as the executor drives them, row descriptors built from
 *    output arguments, argument-name decoding, polymorphic resolution, variadic arguments
 *    and the result types of expressions, each with its error paths.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>
#include <vector>

#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "funcapi.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/memnodes.h"
#include "nodes/miscnodes.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

namespace {

/* ----------------------------------------------------------------
 * Building values and nodes
 * ----------------------------------------------------------------
 */

/* A one-dimensional array of 4-byte oids, 1-byte chars or text, optionally with a null. */
ArrayType *
make_array(Oid element_type, const std::vector<std::string> &elements, bool with_null = false)
{
    int count = (int) elements.size() + (with_null ? 1 : 0);
    Size header = sizeof(ArrayType) + 2 * sizeof(int);
    Size bitmap = with_null ? (count + 7) / 8 : 0;
    Size data_start = MAXALIGN(header + bitmap);

    std::string data;
    for (const std::string &element : elements) {
        if (element_type == OIDOID) {
            Oid value = (Oid) std::stoul(element);
            data.append((const char *) &value, sizeof(value));
        } else if (element_type == CHAROID) {
            data.push_back(element[0]);
        } else {
            while (data.size() % 4 != 0)
                data.push_back('\0');
            uint32 word = (uint32) (VARHDRSZ + element.size()) << 2;
            data.append((const char *) &word, 4);
            data.append(element);
        }
    }

    Size size = data_start + data.size();
    ArrayType *array = (ArrayType *) palloc0(size);
    SET_VARSIZE(array, size);
    array->ndim = 1;
    array->dataoffset = with_null ? (int32) data_start : 0;
    array->elemtype = element_type;
    ARR_DIMS(array)[0] = count;
    ARR_LBOUND(array)[0] = 1;
    if (with_null) {
        bits8 *nulls = ARR_NULLBITMAP(array);
        for (int i = 0; i < count - 1; i++)
            nulls[i / 8] |= (bits8) (1 << (i % 8));
    }
    memcpy((char *) array + data_start, data.data(), data.size());
    return array;
}

Datum
array_datum(Oid element_type, const std::vector<std::string> &elements, bool with_null = false)
{
    return PointerGetDatum(make_array(element_type, elements, with_null));
}

const Datum no_array = PointerGetDatum(nullptr);

Const *
constant(Oid type, Datum value = 0, bool is_null = false)
{
    return makeConst(type, -1, InvalidOid, type == UNKNOWNOID ? -2 : 4, value, is_null,
                     type != UNKNOWNOID);
}

FuncExpr *
call_of(std::vector<Node *> args)
{
    FuncExpr *call = makeNode(FuncExpr);
    call->funcid = 99200;
    for (Node *arg : args)
        call->args = lappend(call->args, arg);
    return call;
}

std::vector<std::string>
column_names(TupleDesc desc)
{
    std::vector<std::string> names;
    for (int i = 0; i < desc->attribute_count; i++)
        names.push_back(NameStr(TupleDescAttr(desc, i)->attname));
    return names;
}

/*
 * The catalog rows of the column types the descriptors here use, registered in the
 * placeholder catalog while the guard lives (filling a column reads its type's row).
 */
struct ColumnTypes
{
    ColumnTypes()
    {
        const PlaceholderTypeRow rows[] = {
            {.oid = INT4OID, .name = "integer", .typlen = 4, .typbyval = true,
             .typtype = TYPTYPE_BASE, .typisdefined = true, .typalign = 'i', .typstorage = 'p'},
            {.oid = INT8OID, .name = "bigint", .typlen = 8, .typbyval = true,
             .typtype = TYPTYPE_BASE, .typisdefined = true, .typalign = 'd', .typstorage = 'p'},
            {.oid = TEXTOID, .name = "text", .typlen = -1, .typbyval = false,
             .typtype = TYPTYPE_BASE, .typisdefined = true, .typcollation = 100,
             .typalign = 'i', .typstorage = 'x'},
        };
        for (const PlaceholderTypeRow &row : rows)
            placeholder_catalog_add_type(&row);
    }
    ~ColumnTypes() { placeholder_catalog_clear(); }
};

/* An executor-side setting for one set-returning call site. */
struct CallSite
{
    MemoryContext query_context;
    ExprContext econtext;
    SetResultInfo result_info;
    FunctionLookup lookup;

    explicit CallSite(QzFunction entry)
    {
        query_context = AllocSetContextCreate(CurrentMemoryContext, "query", MEMCTX_SIZES_SMALL);
        econtext = {};
        econtext.type = T_ExprContext;
        econtext.per_query_memory = query_context;
        result_info = {};
        result_info.type = T_FunctionResultInfo;
        result_info.econtext = &econtext;
        result_info.allowed_modes = SET_VALUE_PER_CALL | SET_MATERIALIZE;
        lookup = {};
        lookup.entry = entry;
        lookup.function_id = 99300;
        lookup.memory_context = query_context;
    }
    ~CallSite() { MemoryContextDelete(query_context); }

    /* One call with one argument, as the executor makes it. */
    Datum call(Datum argument, bool *is_null)
    {
        LOCAL_FCINFO(fcinfo, 1);
        InitFunctionCallRecord(*fcinfo, &lookup, 1, InvalidOid, nullptr, (Node *) &result_info);
        fcinfo->args[0].value = argument;
        fcinfo->args[0].is_null = false;
        result_info.is_done = SET_SINGLE_RESULT;
        Datum result = FunctionCallInvoke(fcinfo);
        *is_null = fcinfo->is_null;
        return result;
    }

    /* The expression context shuts down: run and drop its callbacks. */
    void shut_down()
    {
        while (econtext.callbacks != nullptr) {
            ExprContextCallback *callback = econtext.callbacks;
            econtext.callbacks = callback->next;
            callback->function(callback->arg);
        }
    }
};

/* generate 1..n, value per call; its state counts in the multi-call context. */
Datum
count_up(QZ_FUNCTION_ARGS)
{
    MultiCallState *state;

    if (SRF_IS_FIRSTCALL()) {
        state = SRF_FIRSTCALL_INIT();
        state->calls_expected = (uint64) QZ_GETARG_INT32(0);
        state->user_state = MemoryContextAllocZero(state->multi_call_context, 64);
    }
    state = SRF_PERCALL_SETUP();
    if (state->calls_done < state->calls_expected)
        SRF_RETURN_NEXT(state, Int64GetDatum((int64) state->calls_done + 1));
    SRF_RETURN_DONE(state);
}

Datum
init_twice(QZ_FUNCTION_ARGS)
{
    init_MultiFuncCall(fcinfo);
    init_MultiFuncCall(fcinfo);
    QZ_RETURN_NULL();
}

bool
has_child_named(MemoryContext parent, const char *name)
{
    for (MemoryContext child = parent->first_child; child != nullptr; child = child->next_sibling) {
        if (strcmp(child->name, name) == 0)
            return true;
    }
    return false;
}

/* ----------------------------------------------------------------
 * Set-returning protocols
 * ----------------------------------------------------------------
 */
TEST(ValuePerCall, RunsToTheEndAndFreesItsState)
{
    CallSite site(count_up);
    std::vector<int64> values;
    bool is_null;

    for (;;) {
        Datum value = site.call(Int32GetDatum(3), &is_null);
        if (site.result_info.is_done == SET_END_RESULT)
            break;
        ASSERT_EQ(site.result_info.is_done, SET_MULTIPLE_RESULT);
        ASSERT_FALSE(is_null);
        ASSERT_NE(site.lookup.extra, nullptr);
        EXPECT_TRUE(has_child_named(site.query_context, "SRF multi-call context"));
        values.push_back(DatumGetInt64(value));
    }
    EXPECT_TRUE(is_null);
    EXPECT_EQ(values, (std::vector<int64>{1, 2, 3}));

    /* The last call freed the state and withdrew its shutdown callback. */
    EXPECT_EQ(site.lookup.extra, nullptr);
    EXPECT_FALSE(has_child_named(site.query_context, "SRF multi-call context"));
    EXPECT_EQ(site.econtext.callbacks, nullptr);

    /* A later scan starts afresh. */
    site.call(Int32GetDatum(1), &is_null);
    EXPECT_EQ(site.result_info.is_done, SET_MULTIPLE_RESULT);
    EXPECT_NE(site.lookup.extra, nullptr);
}

TEST(ValuePerCall, AbandonedScanIsFreedAtShutdown)
{
    CallSite site(count_up);
    bool is_null;

    site.call(Int32GetDatum(10), &is_null);
    site.call(Int32GetDatum(10), &is_null);
    ASSERT_NE(site.lookup.extra, nullptr);
    ASSERT_NE(site.econtext.callbacks, nullptr);

    site.shut_down();
    EXPECT_EQ(site.lookup.extra, nullptr);
    EXPECT_FALSE(has_child_named(site.query_context, "SRF multi-call context"));

    /* The next scan begins at 1 again. */
    EXPECT_EQ(DatumGetInt64(site.call(Int32GetDatum(10), &is_null)), 1);
}

TEST(ValuePerCall, Errors)
{
    /* No set-result node, or a node of another kind: the caller cannot take a set. */
    FunctionLookup lookup = {};
    lookup.memory_context = CurrentMemoryContext;
    ErrorSaveArea not_a_set_node = {};
    not_a_set_node.type = T_ErrorSaveArea;
    for (Node *result_info : {(Node *) nullptr, (Node *) &not_a_set_node}) {
        LOCAL_FCINFO(fcinfo, 0);
        InitFunctionCallRecord(*fcinfo, &lookup, 0, InvalidOid, nullptr, result_info);
        ErrorData *error = capture_error([&] { init_MultiFuncCall(fcinfo); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message,
                     "set-valued function called in context that cannot accept a set");
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
        EXPECT_EQ(lookup.extra, nullptr);
    }

    CallSite site(init_twice);
    bool is_null;
    ErrorData *error = capture_error([&] { site.call(0, &is_null); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "init_MultiFuncCall cannot be called more than once");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
}

TEST(Materialize, PreparesAStoreWithTheExpectedDescriptor)
{
    ColumnTypes column_types;
    CallSite site(nullptr);
    TupleDesc expected = CreateTemplateTupleDesc(2);
    TupleDescInitEntry(expected, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(expected, 2, "b", TEXTOID, -1, 0);
    site.result_info.expected_desc = expected;

    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, &site.lookup, 0, InvalidOid, nullptr,
                           (Node *) &site.result_info);
    InitMaterializedSRF(fcinfo, MATERIALIZE_USE_EXPECTED_DESC | MATERIALIZE_BLESS);

    EXPECT_EQ(site.result_info.return_mode, SET_MATERIALIZE);
    ASSERT_NE(site.result_info.set_result, nullptr);
    TupleDesc desc = site.result_info.set_desc;
    ASSERT_NE(desc, nullptr);
    EXPECT_NE(desc, expected);
    EXPECT_EQ(column_names(desc), (std::vector<std::string>{"a", "b"}));
    /* Blessed: an anonymous record type with a registered typmod. */
    EXPECT_EQ(desc->row_type, (Oid) RECORDOID);
    EXPECT_GE(desc->row_typmod, 0);
    /* Everything lives as long as the query. */
    EXPECT_EQ(GetMemoryChunkContext(desc), site.query_context);
    EXPECT_EQ(GetMemoryChunkContext(site.result_info.set_result), site.query_context);
}

TEST(Materialize, Errors)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    CallSite site(nullptr);
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, &site.lookup, 0, InvalidOid, nullptr,
                           (Node *) &site.result_info);

    struct
    {
        int32 allowed_modes;
        bool has_expected;
        bits32 flags;
        const char *message;
    } const cases[] = {
        {SET_VALUE_PER_CALL, true, MATERIALIZE_USE_EXPECTED_DESC,
         "materialize mode required, but it is not allowed in this context"},
        {SET_MATERIALIZE, false, MATERIALIZE_USE_EXPECTED_DESC,
         "materialize mode required, but it is not allowed in this context"},
        /* Without the expected descriptor the function's own result type is needed. */
        {SET_MATERIALIZE, false, 0, "cache lookup failed for function 99300"},
    };
    for (const auto &c : cases) {
        site.result_info.allowed_modes = c.allowed_modes;
        site.result_info.expected_desc = c.has_expected ? CreateTemplateTupleDesc(0) : nullptr;
        ErrorData *error = capture_error([&] { InitMaterializedSRF(fcinfo, c.flags); });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(site.result_info.set_result, nullptr);
    }

    fcinfo->result_info = nullptr;
    ErrorData *error = capture_error([&] { InitMaterializedSRF(fcinfo, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "set-valued function called in context that cannot accept a set");
}

/* ----------------------------------------------------------------
 * Descriptors from output arguments
 * ----------------------------------------------------------------
 */
TEST(OutputArguments, BuildADescriptor)
{
    ColumnTypes column_types;
    /* (in x int4, out a int4, out <unnamed> text, inout <unnamed> int8) */
    TupleDesc desc = build_function_result_tupdesc_d(
        PROKIND_FUNCTION, array_datum(OIDOID, {"23", "23", "25", "20"}),
        array_datum(CHAROID, {"i", "o", "o", "b"}), array_datum(TEXTOID, {"x", "a", "", ""}));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(column_names(desc), (std::vector<std::string>{"a", "column2", "column3"}));
    EXPECT_EQ(TupleDescAttr(desc, 0)->atttypid, (Oid) INT4OID);
    EXPECT_EQ(TupleDescAttr(desc, 1)->atttypid, (Oid) TEXTOID);
    EXPECT_EQ(TupleDescAttr(desc, 2)->atttypid, (Oid) INT8OID);
    EXPECT_EQ(TupleDescAttr(desc, 2)->atttypmod, -1);

    /* Without names every output is named by its position among the outputs. */
    desc = build_function_result_tupdesc_d(PROKIND_FUNCTION, array_datum(OIDOID, {"23", "25"}),
                                           array_datum(CHAROID, {"t", "o"}), no_array);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(column_names(desc), (std::vector<std::string>{"column1", "column2"}));
}

TEST(OutputArguments, ScalarsAndProcedures)
{
    ColumnTypes column_types;
    Datum types = array_datum(OIDOID, {"23", "25"});
    Datum one_output = array_datum(CHAROID, {"i", "o"});
    Datum no_output = array_datum(CHAROID, {"i", "v"});

    /* One output: a function returns a scalar, a procedure a one-column row. */
    EXPECT_EQ(build_function_result_tupdesc_d(PROKIND_FUNCTION, types, one_output, no_array),
              nullptr);
    TupleDesc desc = build_function_result_tupdesc_d(PROKIND_PROCEDURE, types, one_output,
                                                     no_array);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->attribute_count, 1);
    desc = build_function_result_tupdesc_d(PROKIND_PROCEDURE, types, no_output, no_array);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->attribute_count, 0);

    /* Absent arrays and no arguments at all. */
    EXPECT_EQ(build_function_result_tupdesc_d(PROKIND_PROCEDURE, no_array, one_output, no_array),
              nullptr);
    EXPECT_EQ(build_function_result_tupdesc_d(PROKIND_PROCEDURE, types, no_array, no_array),
              nullptr);
    EXPECT_EQ(build_function_result_tupdesc_d(PROKIND_PROCEDURE, array_datum(OIDOID, {}),
                                              array_datum(CHAROID, {}), no_array),
              nullptr);
}

TEST(OutputArguments, MalformedArrays)
{
    Datum types = array_datum(OIDOID, {"23", "25"});
    Datum modes = array_datum(CHAROID, {"o", "o"});
    struct
    {
        Datum types;
        Datum modes;
        Datum names;
        const char *message;
    } const cases[] = {
        {array_datum(TEXTOID, {"23", "25"}), modes, no_array,
         "proallargtypes is not a 1-D Oid array or it contains nulls"},
        {array_datum(OIDOID, {"23"}, true), modes, no_array,
         "proallargtypes is not a 1-D Oid array or it contains nulls"},
        {types, array_datum(CHAROID, {"o"}), no_array,
         "proargmodes is not a 1-D char array of length 2 or it contains nulls"},
        {types, array_datum(CHAROID, {"o"}, true), no_array,
         "proargmodes is not a 1-D char array of length 2 or it contains nulls"},
        {types, modes, array_datum(TEXTOID, {"a", "b", "c"}),
         "proargnames is not a 1-D text array of length 2 or it contains nulls"},
        {types, modes, array_datum(OIDOID, {"1", "2"}),
         "proargnames is not a 1-D text array of length 2 or it contains nulls"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error([&] {
            build_function_result_tupdesc_d(PROKIND_FUNCTION, c.types, c.modes, c.names);
        });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
    }
}

TEST(ArgumentNames, InputNames)
{
    char **names;
    /* IN, OUT, INOUT, VARIADIC, TABLE: inputs are IN, INOUT and VARIADIC. */
    int count = get_func_input_arg_names(array_datum(TEXTOID, {"a", "b", "", "d", "e"}),
                                         array_datum(CHAROID, {"i", "o", "b", "v", "t"}), &names);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[0], "a");
    EXPECT_EQ(names[1], nullptr); /* an empty name is no name */
    EXPECT_STREQ(names[2], "d");

    /* Without modes every argument is an input. */
    count = get_func_input_arg_names(array_datum(TEXTOID, {"x", "y"}), no_array, &names);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[1], "y");

    EXPECT_EQ(get_func_input_arg_names(no_array, no_array, &names), 0);
    EXPECT_EQ(names, nullptr);

    ErrorData *error = capture_error([&] {
        get_func_input_arg_names(array_datum(TEXTOID, {"x"}, true), no_array, &names);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "proargnames is not a 1-D text array or it contains nulls");
    error = capture_error([&] {
        get_func_input_arg_names(array_datum(TEXTOID, {"x", "y"}), array_datum(CHAROID, {"i"}),
                                 &names);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "proargmodes is not a 1-D char array of length 2 or it contains nulls");
}

/* ----------------------------------------------------------------
 * Polymorphic argument types
 * ----------------------------------------------------------------
 */
TEST(PolymorphicArguments, InputsFixTheirFamily)
{
    Node *call = (Node *) call_of({(Node *) constant(INT4OID, Int32GetDatum(1)),
                                   (Node *) constant(TEXTOID, 0, true)});

    /* (in anyelement, in anycompatible, out anyelement, out anycompatible, out int8) */
    Oid types[] = {ANYELEMENTOID, ANYCOMPATIBLEOID, ANYELEMENTOID, ANYCOMPATIBLEOID, INT8OID};
    char modes[] = {'i', 'i', 'o', 'o', 'o'};
    ASSERT_TRUE(resolve_polymorphic_argtypes(5, types, modes, call));
    EXPECT_EQ(types[0], (Oid) INT4OID);
    EXPECT_EQ(types[1], (Oid) TEXTOID);
    EXPECT_EQ(types[2], (Oid) INT4OID);
    EXPECT_EQ(types[3], (Oid) TEXTOID);
    EXPECT_EQ(types[4], (Oid) INT8OID);

    /* Outputs do not advance the input position: (out anyelement, in anynonarray). */
    Oid out_first[] = {ANYELEMENTOID, ANYNONARRAYOID};
    char out_first_modes[] = {'o', 'i'};
    ASSERT_TRUE(resolve_polymorphic_argtypes(2, out_first, out_first_modes, call));
    EXPECT_EQ(out_first[0], (Oid) INT4OID);
    EXPECT_EQ(out_first[1], (Oid) INT4OID);

    /* Without modes all arguments are inputs; nothing polymorphic changes nothing. */
    Oid plain[] = {INT4OID, TEXTOID};
    EXPECT_TRUE(resolve_polymorphic_argtypes(2, plain, nullptr, nullptr));
    EXPECT_EQ(plain[1], (Oid) TEXTOID);
}

TEST(PolymorphicArguments, UnknownActualTypes)
{
    Oid types[] = {ANYELEMENTOID, ANYELEMENTOID};
    char modes[] = {'i', 'o'};
    EXPECT_FALSE(resolve_polymorphic_argtypes(2, types, modes, nullptr));

    /* A call with fewer arguments than declared inputs leaves the type unknown. */
    Oid more_inputs[] = {INT4OID, ANYARRAYOID};
    EXPECT_FALSE(resolve_polymorphic_argtypes(
        2, more_inputs, nullptr, (Node *) call_of({(Node *) constant(INT4OID, 1)})));
}

TEST(PolymorphicArguments, MissingSlotsAreDeducedOrRefused)
{
    Node *call = (Node *) call_of({(Node *) constant(INT4OID, Int32GetDatum(1))});

    /* An array result from an element argument needs the element's array type. */
    Oid array_from_element[] = {ANYELEMENTOID, ANYARRAYOID};
    char modes[] = {'i', 'o'};
    ErrorData *error = capture_error([&] {
        resolve_polymorphic_argtypes(2, array_from_element, modes, call);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message).rfind("could not find array type for data type ", 0),
              0u)
        << error->message;
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_OBJECT);

    /* A range result cannot come from an element alone. */
    Oid range_from_element[] = {ANYELEMENTOID, ANYRANGEOID};
    error = capture_error([&] { resolve_polymorphic_argtypes(2, range_from_element, modes, call); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not determine polymorphic type");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
}

/* ----------------------------------------------------------------
 * Variadic arguments
 * ----------------------------------------------------------------
 */
TEST(VariadicArguments, SeparateArguments)
{
    /* f(1, 'abc', NULL::unknown, 7) with the variadic part from argument 1 on. */
    char literal[] = "abc";
    FuncExpr *call = call_of({(Node *) constant(INT4OID, 1),
                              (Node *) constant(UNKNOWNOID, CStringGetDatum(literal)),
                              (Node *) constant(UNKNOWNOID, 0, true),
                              (Node *) constant(INT4OID, 7)});
    FunctionLookup lookup = {};
    lookup.call_expr = (Node *) call;
    LOCAL_FCINFO(fcinfo, 4);
    InitFunctionCallRecord(*fcinfo, &lookup, 4, InvalidOid, nullptr, nullptr);
    Datum values_in[] = {Int32GetDatum(1), CStringGetDatum(literal), 0, Int32GetDatum(7)};
    for (int i = 0; i < 4; i++) {
        fcinfo->args[i].value = values_in[i];
        fcinfo->args[i].is_null = i == 2;
    }

    Datum *values;
    Oid *types;
    bool *nulls;
    ASSERT_EQ(extract_variadic_args(fcinfo, 1, true, &values, &types, &nulls), 3);
    EXPECT_EQ(types[0], (Oid) TEXTOID);
    EXPECT_EQ(TextDatumGetCString(values[0]), std::string("abc"));
    EXPECT_EQ(types[1], (Oid) TEXTOID);
    EXPECT_TRUE(nulls[1]);
    EXPECT_EQ(types[2], (Oid) INT4OID);
    EXPECT_EQ(DatumGetInt32(values[2]), 7);
    EXPECT_FALSE(nulls[2]);

    /* Without conversion an unknown literal stays unknown and keeps its value. */
    ASSERT_EQ(extract_variadic_args(fcinfo, 1, false, &values, &types, &nulls), 3);
    EXPECT_EQ(types[0], (Oid) UNKNOWNOID);
    EXPECT_EQ(values[0], CStringGetDatum(literal));
}

TEST(VariadicArguments, UndeterminedTypes)
{
    /* No call expression: no argument's type is known. */
    FunctionLookup lookup = {};
    LOCAL_FCINFO(fcinfo, 2);
    InitFunctionCallRecord(*fcinfo, &lookup, 2, InvalidOid, nullptr, nullptr);
    fcinfo->args[0] = {Int32GetDatum(1), false};
    fcinfo->args[1] = {Int32GetDatum(2), false};
    Datum *values;
    Oid *types;
    bool *nulls;
    ErrorData *error = capture_error([&] {
        extract_variadic_args(fcinfo, 0, false, &values, &types, &nulls);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not determine data type for argument 1");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);

    /* An unknown that is not a literal cannot be converted; positions count from the start. */
    Var *unknown_column = makeNode(Var);
    unknown_column->vartype = UNKNOWNOID;
    lookup.call_expr = (Node *) call_of({(Node *) constant(INT4OID, 1), (Node *) unknown_column});
    error = capture_error([&] { extract_variadic_args(fcinfo, 0, true, &values, &types, &nulls); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not determine data type for argument 2");
}

TEST(VariadicArguments, NullArrayGivesMinusOne)
{
    FuncExpr *call = call_of({(Node *) constant(INT4OID, 1), (Node *) constant(ANYARRAYOID, 0, true)});
    call->funcvariadic = true;
    FunctionLookup lookup = {};
    lookup.call_expr = (Node *) call;
    LOCAL_FCINFO(fcinfo, 2);
    InitFunctionCallRecord(*fcinfo, &lookup, 2, InvalidOid, nullptr, nullptr);
    fcinfo->args[0] = {Int32GetDatum(1), false};
    fcinfo->args[1] = {0, true};
    Datum *values;
    Oid *types;
    bool *nulls;
    EXPECT_EQ(extract_variadic_args(fcinfo, 1, false, &values, &types, &nulls), -1);
}

/* ----------------------------------------------------------------
 * Result types of expressions
 * ----------------------------------------------------------------
 */
TEST(ExpressionResults, AnonymousRowConstructor)
{
    ColumnTypes column_types;
    RowExpr *row = makeNode(RowExpr);
    row->row_typeid = RECORDOID;
    Const *collated = constant(TEXTOID, 0, true);
    collated->constcollid = 100;
    row->args = list_make2_impl(T_List, list_make_ptr_cell(constant(INT4OID, 5)),
                                list_make_ptr_cell(collated));
    /* One name too many: the columns stop at the shorter list. */
    row->colnames = list_make3_impl(T_List, list_make_ptr_cell(makeString((char *) "a")),
                                    list_make_ptr_cell(makeString((char *) "b")),
                                    list_make_ptr_cell(makeString((char *) "c")));

    Oid type;
    TupleDesc desc;
    ASSERT_EQ(get_expr_result_type((Node *) row, &type, &desc), RESULT_COMPOSITE);
    EXPECT_EQ(type, (Oid) RECORDOID);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(column_names(desc), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(TupleDescAttr(desc, 0)->atttypid, (Oid) INT4OID);
    EXPECT_EQ(TupleDescAttr(desc, 1)->attcollation, 100u);
    ASSERT_GE(desc->row_typmod, 0);

    /* The registered row type reads back as the same columns. */
    TupleDesc registered = lookup_rowtype_tupdesc_copy(RECORDOID, desc->row_typmod);
    EXPECT_EQ(column_names(registered), column_names(desc));
    EXPECT_EQ(get_expr_result_tupdesc((Node *) row, false)->attribute_count, 2);
}

TEST(ExpressionResults, StoredRowConstant)
{
    ColumnTypes column_types;
    /* A composite value names its type and typmod in its header. */
    HeapTupleHeaderData *row = (HeapTupleHeaderData *) palloc0(sizeof(HeapTupleHeaderData) + 8);
    SET_VARSIZE(row, sizeof(HeapTupleHeaderData) + 8);
    row->cid = RECORDOID;
    row->xmax = (TransactionId) -1;
    Const *value = makeConst(RECORDOID, -1, InvalidOid, -1, PointerGetDatum(row), false, false);

    Oid type;
    TupleDesc desc = (TupleDesc) 1;
    EXPECT_EQ(get_expr_result_type((Node *) value, &type, &desc), RESULT_RECORD);
    EXPECT_EQ(type, (Oid) RECORDOID);
    EXPECT_EQ(desc, nullptr);
    ErrorData *error = capture_error([&] { get_expr_result_tupdesc((Node *) value, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "record type has not been registered");
    EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
    EXPECT_EQ(get_expr_result_tupdesc((Node *) value, true), nullptr);

    /* With a registered typmod the row's columns are known. */
    TupleDesc shape = CreateTemplateTupleDesc(1);
    TupleDescInitEntry(shape, 1, "only", INT4OID, -1, 0);
    assign_record_type_typmod(shape);
    row->xmax = (TransactionId) shape->row_typmod;
    ASSERT_EQ(get_expr_result_type((Node *) value, &type, &desc), RESULT_COMPOSITE);
    EXPECT_EQ(column_names(desc), (std::vector<std::string>{"only"}));
}

TEST(ExpressionResults, OtherExpressions)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    /* Without a type catalog a plain type classifies as "other"; it is never composite. */
    Const *number = constant(INT4OID, 1);
    EXPECT_EQ(get_expr_result_tupdesc((Node *) number, true), nullptr);
    ErrorData *error = capture_error([&] { get_expr_result_tupdesc((Node *) number, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message).rfind("type ", 0), 0u);
    EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);

    /* A function call needs the function's catalog row. */
    error = capture_error([&] { get_expr_result_type((Node *) call_of({}), nullptr, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for function 99200");
}

TEST(RelationDescriptors, NamesAreParsedBeforeTheLookup)
{
    CatalogSession catalog_session;
    NameLookupRows rows(catalog_session.catalogs(), {{3400, "s"}});
    struct
    {
        const char *name;
        const char *message;
        int sqlstate;
    } const cases[] = {
        {"s.t", "relation \"s.t\" does not exist", ERRCODE_UNDEFINED_TABLE},
        {"\"Mixed\"", "relation \"Mixed\" does not exist", ERRCODE_UNDEFINED_TABLE},
        {"a.b.c.d", "improper relation name (too many dotted names): a.b.c.d",
         ERRCODE_SYNTAX_ERROR},
        {"\"unterminated", "invalid name syntax", ERRCODE_INVALID_NAME},
        {"a..b", "invalid name syntax", ERRCODE_INVALID_NAME},
        {"", "invalid name syntax", ERRCODE_INVALID_NAME},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error([&] { RelationNameGetTupleDesc(c.name); });
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.name;
    }
}

} // namespace

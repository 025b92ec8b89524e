/*
 * fmgr_call.cpp
 *    Calling SQL-callable functions: the call families, the type input, output, receive and
 *    send calls, and the detoasting entry points that functions taking variable-length
 *    arguments use.
 *
 * Every call builds its record on the caller's stack with exactly as many argument slots as
 * it passes and allocates nothing itself. The call families never check strictness: their
 * callers must not pass nulls, and a null result is an internal error. The input and receive
 * calls are the only ones that pass nulls; they enforce that a null input gives a null result
 * and a non-null input a non-null one.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/miscnodes.h"

/* ----------------------------------------------------------------
 * The call families
 * ----------------------------------------------------------------
 */

/* Stores the arguments with their null flags cleared. */
template <size_t N>
static inline void
store_arguments(FunctionCallRecord *fcinfo, const Datum (&values)[N])
{
    for (size_t i = 0; i < N; i++) {
        fcinfo->args[i].value = values[i];
        fcinfo->args[i].is_null = false;
    }
}

/* A call of an address without a lookup record. */
template <size_t N>
static inline Datum
call_direct(QzFunction func, FunctionLookup *lookup, Oid collation, const Datum (&values)[N])
{
    LOCAL_FCINFO(fcinfo, N);
    InitFunctionCallRecord(*fcinfo, lookup, (int16) N, collation, nullptr, nullptr);
    store_arguments(fcinfo, values);

    Datum result = (*func)(fcinfo);
    if (fcinfo->is_null)
        elog(ERROR, "function %p returned NULL", (void *) func);
    return result;
}

/* A call through a lookup record. */
template <size_t N>
static inline Datum
call_lookup(FunctionLookup *lookup, Oid collation, const Datum (&values)[N])
{
    LOCAL_FCINFO(fcinfo, N);
    InitFunctionCallRecord(*fcinfo, lookup, (int16) N, collation, nullptr, nullptr);
    store_arguments(fcinfo, values);

    Datum result = FunctionCallInvoke(fcinfo);
    if (fcinfo->is_null)
        elog(ERROR, "function %u returned NULL", lookup->function_id);
    return result;
}

/* A call of a function identifier, resolved into a record of this stack frame. */
template <size_t N>
static inline Datum
call_oid(Oid function_id, Oid collation, const Datum (&values)[N])
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return call_lookup(&lookup, collation, values);
}

Datum
DirectFunctionCall1Coll(QzFunction func, Oid collation, Datum arg1)
{
    return call_direct(func, nullptr, collation, {arg1});
}

Datum
DirectFunctionCall2Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2)
{
    return call_direct(func, nullptr, collation, {arg1, arg2});
}

Datum
DirectFunctionCall3Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3)
{
    return call_direct(func, nullptr, collation, {arg1, arg2, arg3});
}

Datum
DirectFunctionCall4Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4)
{
    return call_direct(func, nullptr, collation, {arg1, arg2, arg3, arg4});
}

Datum
DirectFunctionCall5Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5)
{
    return call_direct(func, nullptr, collation, {arg1, arg2, arg3, arg4, arg5});
}

Datum
DirectFunctionCall6Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6)
{
    return call_direct(func, nullptr, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}

Datum
DirectFunctionCall7Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
    return call_direct(func, nullptr, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}

Datum
DirectFunctionCall8Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
    return call_direct(func, nullptr, collation,
                       {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}

Datum
DirectFunctionCall9Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                        Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9)
{
    return call_direct(func, nullptr, collation,
                       {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

/* The callee gets the caller's record, so that it may keep state in the caller's extra. */
Datum
CallerFInfoFunctionCall1(QzFunction func, FunctionLookup *lookup, Oid collation, Datum arg1)
{
    return call_direct(func, lookup, collation, {arg1});
}

Datum
CallerFInfoFunctionCall2(QzFunction func, FunctionLookup *lookup, Oid collation, Datum arg1,
                         Datum arg2)
{
    return call_direct(func, lookup, collation, {arg1, arg2});
}

Datum
FunctionCall0Coll(FunctionLookup *lookup, Oid collation)
{
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, lookup, 0, collation, nullptr, nullptr);

    Datum result = FunctionCallInvoke(fcinfo);
    if (fcinfo->is_null)
        elog(ERROR, "function %u returned NULL", lookup->function_id);
    return result;
}

Datum
FunctionCall1Coll(FunctionLookup *lookup, Oid collation, Datum arg1)
{
    return call_lookup(lookup, collation, {arg1});
}

Datum
FunctionCall2Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2)
{
    return call_lookup(lookup, collation, {arg1, arg2});
}

Datum
FunctionCall3Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3});
}

Datum
FunctionCall4Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3, arg4});
}

Datum
FunctionCall5Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3, arg4, arg5});
}

Datum
FunctionCall6Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5, Datum arg6)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}

Datum
FunctionCall7Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}

Datum
FunctionCall8Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
    return call_lookup(lookup, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}

Datum
FunctionCall9Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9)
{
    return call_lookup(lookup, collation,
                       {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

Datum
OidFunctionCall0Coll(Oid function_id, Oid collation)
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return FunctionCall0Coll(&lookup, collation);
}

Datum
OidFunctionCall1Coll(Oid function_id, Oid collation, Datum arg1)
{
    return call_oid(function_id, collation, {arg1});
}

Datum
OidFunctionCall2Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2)
{
    return call_oid(function_id, collation, {arg1, arg2});
}

Datum
OidFunctionCall3Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3});
}

Datum
OidFunctionCall4Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3, arg4});
}

Datum
OidFunctionCall5Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3, arg4, arg5});
}

Datum
OidFunctionCall6Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5, Datum arg6)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3, arg4, arg5, arg6});
}

Datum
OidFunctionCall7Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5, Datum arg6, Datum arg7)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7});
}

Datum
OidFunctionCall8Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8)
{
    return call_oid(function_id, collation, {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8});
}

Datum
OidFunctionCall9Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9)
{
    return call_oid(function_id, collation,
                    {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9});
}

/* ----------------------------------------------------------------
 * Type input, output, receive and send
 * ----------------------------------------------------------------
 */

/*
 * The three-argument call shared by the input and receive families: the input (C string or
 * buffer), the I/O parameter and the typmod, all flagged not null even when the input is
 * null, so that a non-strict function sees the null through its first argument's value.
 */
static Datum
call_io_function(QzFunction func, FunctionLookup *lookup, Datum input, Oid io_param,
                 int32 typmod, struct Node *escontext, bool *result_is_null)
{
    LOCAL_FCINFO(fcinfo, 3);
    InitFunctionCallRecord(*fcinfo, lookup, 3, InvalidOid, escontext, nullptr);
    store_arguments(fcinfo, {input, ObjectIdGetDatum(io_param), Int32GetDatum(typmod)});

    Datum result = (*func)(fcinfo);
    *result_is_null = fcinfo->is_null;
    return result;
}

/* Whether the soft-error target received an error from the call. */
static inline bool
soft_error_occurred(struct Node *escontext)
{
    return escontext != nullptr && IsA(escontext, ErrorSaveArea) &&
           ((ErrorSaveArea *) escontext)->failed;
}

Datum
InputFunctionCall(FunctionLookup *lookup, char *text, Oid io_param, int32 typmod)
{
    if (text == nullptr && lookup->is_strict)
        return (Datum) 0;

    bool is_null;
    Datum result = call_io_function(lookup->entry, lookup, CStringGetDatum(text), io_param,
                                    typmod, nullptr, &is_null);
    if (text == nullptr) {
        if (!is_null)
            elog(ERROR, "input function %u returned non-NULL", lookup->function_id);
    } else if (is_null) {
        elog(ERROR, "input function %u returned NULL", lookup->function_id);
    }
    return result;
}

bool
InputFunctionCallSafe(FunctionLookup *lookup, char *text, Oid io_param, int32 typmod,
                      struct Node *escontext, Datum *result)
{
    if (text == nullptr && lookup->is_strict) {
        *result = (Datum) 0;
        return true;
    }

    bool is_null;
    *result = call_io_function(lookup->entry, lookup, CStringGetDatum(text), io_param, typmod,
                               escontext, &is_null);
    /* The result is garbage then; the error waits in the target. */
    if (soft_error_occurred(escontext))
        return false;
    if (text == nullptr) {
        if (!is_null)
            elog(ERROR, "input function %u returned non-NULL", lookup->function_id);
    } else if (is_null) {
        elog(ERROR, "input function %u returned NULL", lookup->function_id);
    }
    return true;
}

bool
DirectInputFunctionCallSafe(QzFunction func, char *text, Oid io_param, int32 typmod,
                            struct Node *escontext, Datum *result)
{
    /* Without a lookup record the strictness is unknown: a null input is never passed. */
    if (text == nullptr) {
        *result = (Datum) 0;
        return true;
    }

    bool is_null;
    *result = call_io_function(func, nullptr, CStringGetDatum(text), io_param, typmod,
                               escontext, &is_null);
    if (soft_error_occurred(escontext))
        return false;
    if (is_null)
        elog(ERROR, "input function %p returned NULL", (void *) func);
    return true;
}

Datum
OidInputFunctionCall(Oid function_id, char *text, Oid io_param, int32 typmod)
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return InputFunctionCall(&lookup, text, io_param, typmod);
}

char *
OutputFunctionCall(FunctionLookup *lookup, Datum value)
{
    return DatumGetCString(FunctionCall1Coll(lookup, InvalidOid, value));
}

char *
OidOutputFunctionCall(Oid function_id, Datum value)
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return OutputFunctionCall(&lookup, value);
}

Datum
ReceiveFunctionCall(FunctionLookup *lookup, StringInfo buffer, Oid io_param, int32 typmod)
{
    if (buffer == nullptr && lookup->is_strict)
        return (Datum) 0;

    bool is_null;
    Datum result = call_io_function(lookup->entry, lookup, PointerGetDatum(buffer), io_param,
                                    typmod, nullptr, &is_null);
    if (buffer == nullptr) {
        if (!is_null)
            elog(ERROR, "receive function %u returned non-NULL", lookup->function_id);
    } else if (is_null) {
        elog(ERROR, "receive function %u returned NULL", lookup->function_id);
    }
    return result;
}

Datum
OidReceiveFunctionCall(Oid function_id, StringInfo buffer, Oid io_param, int32 typmod)
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return ReceiveFunctionCall(&lookup, buffer, io_param, typmod);
}

/* The caller always gets a plain value with a 4-byte header. */
bytea *
SendFunctionCall(FunctionLookup *lookup, Datum value)
{
    return DatumGetByteaP(FunctionCall1Coll(lookup, InvalidOid, value));
}

bytea *
OidSendFunctionCall(Oid function_id, Datum value)
{
    FunctionLookup lookup;

    fmgr_info(function_id, &lookup);
    return SendFunctionCall(&lookup, value);
}

/* ----------------------------------------------------------------
 * Detoasting entry points
 * ----------------------------------------------------------------
 */
struct varlena *
qz_detoast_datum(struct varlena *value)
{
    if (VARATT_IS_EXTENDED(value))
        return detoast_attr(value);
    return value;
}

struct varlena *
qz_detoast_datum_copy(struct varlena *value)
{
    if (VARATT_IS_EXTENDED(value))
        return detoast_attr(value);

    /* Already plain: copy it, so that the caller may write into the result. */
    Size size = VARSIZE(value);
    struct varlena *result = (struct varlena *) palloc(size);
    memcpy(result, value, size);
    return result;
}

struct varlena *
qz_detoast_datum_slice(struct varlena *value, int32 first, int32 count)
{
    return detoast_attr_slice(value, first, count);
}

/* Only compressed and external values are expanded; a 1-byte header is fine as it is. */
struct varlena *
qz_detoast_datum_packed(struct varlena *value)
{
    if (VARATT_IS_COMPRESSED(value) || VARATT_IS_EXTERNAL(value))
        return detoast_attr(value);
    return value;
}

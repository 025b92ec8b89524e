/*
 * text_call_support.h
 *    Calling text functions in tests as the executor calls them: arguments that may be SQL
 *    null, the call's collation, and a call expression that tells the function its argument
 *    types and whether the variadic part came as one array. The lookup record lives as long
 *    as the test keeps it, so per-call-site caches are reused across calls.
 */
#ifndef TEST_TEXT_CALL_SUPPORT_H
#define TEST_TEXT_CALL_SUPPORT_H

#include <optional>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "catalog/qz_collation.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "utils/varlena.h"

/* A text datum of the bytes. */
static inline Datum
text_call_arg(const std::string &value)
{
    return PointerGetDatum(cstring_to_text_with_len(value.data(), (int) value.size()));
}

/* The bytes of a text datum. */
static inline std::string
text_call_string(Datum value)
{
    struct varlena *v = (struct varlena *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

/* One argument of a call: its value (nullopt for SQL null) and its declared type. */
struct TextCallArgument
{
    std::optional<Datum> value;
    Oid type = TEXTOID;
};

/* A call site of one function: the lookup record and its call expression survive calls. */
class TextCallSite
{
public:
    TextCallSite(QzFunction function, Oid collation = C_COLLATION_OID)
        : collation_(collation)
    {
        lookup_.entry = function;
        lookup_.function_id = 99400;
        lookup_.memory_context = CurrentMemoryContext;
    }

    /*
     * Describes the call: the declared type of every argument, and whether the variadic part
     * came as one explicit array.
     */
    void describe(const std::vector<Oid> &types, bool variadic = false)
    {
        FuncExpr *call = makeNode(FuncExpr);
        call->funcid = lookup_.function_id;
        call->funcresulttype = TEXTOID;
        call->funcvariadic = variadic;
        List *args = NIL;
        for (Oid type : types)
            /* Only the type is read: no catalog lookup for its length. */
            args = lappend(args, makeConst(type, -1, InvalidOid, -1, (Datum) 0, true, false));
        call->args = args;
        lookup_.call_expr = (Node *) call;
    }

    /* Calls the function; nullopt when it returned SQL null. */
    std::optional<Datum> call(const std::vector<TextCallArgument> &args)
    {
        LOCAL_FCINFO(fcinfo, FUNC_MAX_ARGS);
        InitFunctionCallRecord(*fcinfo, &lookup_, (int16) args.size(), collation_, nullptr,
                               nullptr);
        for (size_t i = 0; i < args.size(); i++) {
            fcinfo->args[i].is_null = !args[i].value.has_value();
            fcinfo->args[i].value = args[i].value.value_or((Datum) 0);
        }
        Datum result = FunctionCallInvoke(fcinfo);
        if (fcinfo->is_null)
            return std::nullopt;
        return result;
    }

    /* The text result of a call, or "<NULL>". */
    std::string text(const std::vector<TextCallArgument> &args)
    {
        std::optional<Datum> result = call(args);
        return result.has_value() ? text_call_string(*result) : "<NULL>";
    }

    FunctionLookup &lookup() { return lookup_; }

private:
    FunctionLookup lookup_ = {};
    Oid collation_;
};

#endif /* TEST_TEXT_CALL_SUPPORT_H */

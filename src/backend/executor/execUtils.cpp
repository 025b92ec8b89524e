/*
 * execUtils.cpp
 *    Executor state and expression contexts.
 *
 * PLACEHOLDER until the executor exists: the shutdown callbacks of an expression context
 * (callers own the context and run the callbacks), descriptor registration, and composite
 * values of formed rows: a row is its own value unless it holds external values, which are
 * fetched inline into a new value so that it depends on nothing else.
 */
#include "norvex.h"

#include "access/heaptoast.h"
#include "access/htup_details.h"
#include "catalog/qz_type.h"
#include "executor/executor.h"
#include "utils/typcache.h"

void
RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                            Datum arg)
{
    ExprContextCallback *callback = (ExprContextCallback *) MemoryContextAlloc(
        econtext->per_query_memory, sizeof(ExprContextCallback));

    callback->function = function;
    callback->arg = arg;
    callback->next = econtext->callbacks;
    econtext->callbacks = callback;
}

void
UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                              Datum arg)
{
    ExprContextCallback **link = &econtext->callbacks;

    while (*link != nullptr) {
        ExprContextCallback *callback = *link;
        if (callback->function == function && callback->arg == arg) {
            *link = callback->next;
            pfree(callback);
        } else {
            link = &callback->next;
        }
    }
}

TupleDesc
BlessTupleDesc(TupleDesc desc)
{
    if (desc->row_type == RECORDOID && desc->row_typmod < 0)
        assign_record_type_typmod(desc);
    return desc;
}

Datum
HeapTupleHeaderGetDatum(HeapTupleHeaderData *tuple)
{
    if (!HeapTupleHeaderHasExternal(tuple))
        return PointerGetDatum(tuple);

    TupleDesc desc = lookup_rowtype_tupdesc_copy(HeapTupleHeaderGetTypeId(tuple),
                                                 HeapTupleHeaderGetTypMod(tuple));
    Datum result = toast_flatten_tuple_to_datum(tuple, HeapTupleHeaderGetDatumLength(tuple), desc);
    FreeTupleDesc(desc);
    return result;
}

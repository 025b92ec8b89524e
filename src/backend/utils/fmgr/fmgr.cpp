/*
 * fmgr.cpp
 *    Resolution of function identifiers and the calls through a lookup record.
 *
 * PLACEHOLDER until the function manager exists: without the built-in function table and
 * the function catalog every identifier is unknown, so resolution raises the error of an
 * identifier without a catalog row and leaves function_id 0. A lookup is therefore never
 * complete, and the call through one is never reached.
 */
#include "norvex.h"

#include "fmgr.h"

void
fmgr_info_cxt(Oid function_id, FunctionLookup *lookup, MemoryContext context)
{
    lookup->memory_context = context;
    lookup->function_id = InvalidOid;
    lookup->extra = nullptr;
    lookup->call_expr = nullptr;
    elog(ERROR, "cache lookup failed for function %u", function_id);
}

Datum
FunctionCall6Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                  Datum arg4, Datum arg5, Datum arg6)
{
    elog(ERROR, "cache lookup failed for function %u", lookup->function_id);
}

Datum
OidFunctionCall6Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                     Datum arg4, Datum arg5, Datum arg6)
{
    FunctionLookup lookup;

    fmgr_info_cxt(function_id, &lookup, CurrentMemoryContext);
    return FunctionCall6Coll(&lookup, collation, arg1, arg2, arg3, arg4, arg5, arg6);
}

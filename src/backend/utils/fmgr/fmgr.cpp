/*
 * fmgr.cpp
 *    Resolution of function identifiers and the calls through a lookup record.
 *
 * PLACEHOLDER until the function manager exists: without the built-in function table and
 * the function catalog every identifier is unknown, so resolution raises the error of an
 * identifier without a catalog row and leaves function_id 0. A lookup is therefore never
 * complete, and the call through one is never reached.
 *
 * qz_detoast_datum expands the short (1-byte header) form into the plain 4-byte-header form;
 * compressed and out-of-line values cannot exist before the storage layer does, and are
 * refused.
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

char *
OidOutputFunctionCall(Oid function_id, Datum value)
{
    FunctionLookup lookup;

    /* Resolution raises its error for every identifier until the function manager exists. */
    (void) value;
    fmgr_info_cxt(function_id, &lookup, CurrentMemoryContext);
    elog(ERROR, "cache lookup failed for function %u", function_id);
}

struct varlena *
qz_detoast_datum(struct varlena *value)
{
    const unsigned char *bytes = (const unsigned char *) value;

    /* Low two header bits 00: already plain, with a 4-byte header. */
    if ((bytes[0] & 0x03) == 0)
        return value;
    if ((bytes[0] & 0x01) == 0 || bytes[0] == 0x01)
        elog(ERROR, "compressed or out-of-line values are not supported");

    /* A short value: its 1-byte header holds the total size shifted left by one. */
    uint32 total = bytes[0] >> 1;
    uint32 data_size = total - 1;
    uint32 plain_size = data_size + 4;
    unsigned char *plain = (unsigned char *) palloc(plain_size);
    uint32 header = plain_size << 2;
    memcpy(plain, &header, sizeof(header));
    memcpy(plain + 4, bytes + 1, data_size);
    return (struct varlena *) plain;
}

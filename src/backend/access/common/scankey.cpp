/*
 * scankey.cpp
 *    Filling scan keys.
 *
 * The three initialisers differ only in how the comparison function gets into the key: looked
 * up by identifier, left zeroed (a key that is never called), or copied from a lookup the
 * caller already holds. Lookups are made in the current memory context, which must live as
 * long as the key.
 */
#include "norvex.h"

#include "access/skey.h"
#include "catalog/qz_collation.h"

void
ScanKeyInit(ScanKey entry, AttrNumber attno, StrategyNumber strategy, Oid function_id,
            Datum argument)
{
    entry->flags = 0;
    entry->attno = attno;
    entry->strategy = strategy;
    entry->subtype = InvalidOid;
    /* Catalog keys compare names and identifiers byte-wise, whatever the column says. */
    entry->collation = C_COLLATION_OID;
    entry->argument = argument;
    fmgr_info(function_id, &entry->function);
}

void
ScanKeyEntryInitialize(ScanKey entry, int32 flags, AttrNumber attno, StrategyNumber strategy,
                       Oid subtype, Oid collation, Oid function_id, Datum argument)
{
    entry->flags = flags;
    entry->attno = attno;
    entry->strategy = strategy;
    entry->subtype = subtype;
    entry->collation = collation;
    entry->argument = argument;
    if (function_id != InvalidOid)
        fmgr_info(function_id, &entry->function);
    else
        memset(&entry->function, 0, sizeof(entry->function));
}

void
ScanKeyEntryInitializeWithInfo(ScanKey entry, int32 flags, AttrNumber attno,
                               StrategyNumber strategy, Oid subtype, Oid collation,
                               const FunctionLookup *function, Datum argument)
{
    entry->flags = flags;
    entry->attno = attno;
    entry->strategy = strategy;
    entry->subtype = subtype;
    entry->collation = collation;
    entry->argument = argument;
    fmgr_info_copy(&entry->function, function, CurrentMemoryContext);
}

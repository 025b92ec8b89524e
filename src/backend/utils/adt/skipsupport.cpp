/*
 * skipsupport.cpp
 *    Looking up and preparing a type's skip support for the skip arrays of B-tree scans.
 *
 * Relies on the operator family's support procedure 6 (nbtree.h BTSKIPSUPPORT_PROC), which
 * fills a zeroed record. The record is the caller's; nothing here is cached.
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "utils/lsyscache.h"
#include "utils/skipsupport.h"

SkipSupport
PrepareSkipSupportFromOpclass(Oid opfamily, Oid input_type, bool reverse)
{
    Oid procedure = get_opfamily_proc(opfamily, input_type, input_type, BTSKIPSUPPORT_PROC);
    if (!OidIsValid(procedure))
        return nullptr;

    SkipSupport support = (SkipSupport) palloc0(sizeof(SkipSupportData));
    OidFunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(support));

    if (reverse) {
        Datum lowest = support->lowest_value;
        SkipSupportDecrement decrement = support->decrement;
        support->lowest_value = support->highest_value;
        support->highest_value = lowest;
        support->decrement = (SkipSupportDecrement) support->increment;
        support->increment = (SkipSupportIncrement) decrement;
    }
    return support;
}

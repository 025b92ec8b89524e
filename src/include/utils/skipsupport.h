/*
 * utils/skipsupport.h
 *    What a type's skip-support function fills in: its lowest and highest values and the
 *    steps to the next lower and next higher value, for skip arrays of B-tree scans.
 */
#ifndef UTILS_SKIPSUPPORT_H
#define UTILS_SKIPSUPPORT_H

#include "utils/rel.h"

typedef struct SkipSupportData *SkipSupport;

/* Set *underflow (*overflow) and return 0 when the value is already the lowest (highest). */
typedef Datum (*SkipSupportDecrement)(Relation index, Datum existing, bool *underflow);
typedef Datum (*SkipSupportIncrement)(Relation index, Datum existing, bool *overflow);

typedef struct SkipSupportData
{
    Datum lowest_value;
    Datum highest_value;
    SkipSupportDecrement decrement;
    SkipSupportIncrement increment;
} SkipSupportData;

typedef SkipSupportData SkipSupportRecord;

/*
 * The skip support of the family for the type, in the current memory context, or null when
 * the family has none. Reversed (for a descending column) so that increment always moves to
 * the next value in index order.
 */
SkipSupport PrepareSkipSupportFromOpclass(Oid opfamily, Oid input_type, bool reverse);

#endif /* UTILS_SKIPSUPPORT_H */

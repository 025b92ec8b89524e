/*
 * access/tupconvert.h
 *    Row conversion maps: presenting rows of one row type as rows of another.
 *
 * PLACEHOLDER until row conversion is built: only the conversion by column position, applied
 * to slots.
 */
#ifndef ACCESS_TUPCONVERT_H
#define ACCESS_TUPCONVERT_H

#include "access/attmap.h"
#include "access/tupdesc.h"

struct TupleTableSlot;

typedef struct TupleConversionMap
{
    TupleDesc indesc;  /* not owned */
    TupleDesc outdesc; /* not owned */
    AttrMap *attrMap;  /* per output column, the input column feeding it (0 for null) */
} TupleConversionMap;

/*
 * A map matching the live columns of the two row types in order, or null when the rows
 * match as they stand; a type or count mismatch is an error with msg as its text.
 */
TupleConversionMap *convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc,
                                               const char *msg);
/* Clears out_slot and fills it with in_slot's row rearranged by the map, as a virtual row. */
struct TupleTableSlot *execute_attr_map_slot(AttrMap *attrMap, struct TupleTableSlot *in_slot,
                                             struct TupleTableSlot *out_slot);
void free_conversion_map(TupleConversionMap *map);

#endif /* ACCESS_TUPCONVERT_H */

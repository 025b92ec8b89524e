/*
 * access/tupconvert.h
 *    Conversion maps: an attribute map with the work arrays to present rows of one row type
 *    as rows of another, and the translation of column sets through such a map.
 *
 * PLACEHOLDER until row conversion is built: the conversion of whole heap rows
 * (execute_attr_map_tuple) is not here yet.
 */
#ifndef ACCESS_TUPCONVERT_H
#define ACCESS_TUPCONVERT_H

#include "access/attmap.h"
#include "access/tupdesc.h"

struct Bitmapset;
struct TupleTableSlot;

typedef struct ConversionMap
{
    TupleDesc indesc;  /* not owned */
    TupleDesc outdesc; /* not owned */
    AttrMap *attrMap;  /* owned */
    Datum *invalues;   /* input column count + 1; entry 0 is a permanent null */
    bool *inisnull;
    Datum *outvalues;  /* one per output column */
    bool *outisnull;
} ConversionMap;

/* A map by column name, or null when no conversion is needed. */
ConversionMap *convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc);
/*
 * A map matching the live columns of the two row types in order, or null when the rows
 * match as they stand; a type or count mismatch is an error with msg as its text.
 */
ConversionMap *convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg);
/* Wraps a given attribute map (which the conversion map then owns). */
ConversionMap *convert_tuples_by_name_attrmap(TupleDesc indesc, TupleDesc outdesc,
                                              AttrMap *attrMap);
/*
 * The column set (attribute numbers offset by 7, as in permission records) translated to
 * the output descriptor's numbers; null for null. System columns are kept as they are.
 */
struct Bitmapset *execute_attr_map_cols(AttrMap *attrMap, struct Bitmapset *in_cols);
/* Clears out_slot and fills it with in_slot's row rearranged by the map, as a virtual row. */
struct TupleTableSlot *execute_attr_map_slot(AttrMap *attrMap, struct TupleTableSlot *in_slot,
                                             struct TupleTableSlot *out_slot);
void free_conversion_map(ConversionMap *map);

#endif /* ACCESS_TUPCONVERT_H */

/*
 * access/tupconvert.h
 *    Conversion maps: an attribute map with the work arrays to present rows of one row type
 *    as rows of another, and the translation of column sets through such a map.
 *
 * PLACEHOLDER until row conversion is built: only the by-name maps and the translation of
 * column sets; by-position maps and the conversion of whole rows and slots come with it.
 */
#ifndef ACCESS_TUPCONVERT_H
#define ACCESS_TUPCONVERT_H

#include "access/attmap.h"
#include "access/tupdesc.h"

struct Bitmapset;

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
/* Wraps a given attribute map (which the conversion map then owns). */
ConversionMap *convert_tuples_by_name_attrmap(TupleDesc indesc, TupleDesc outdesc,
                                              AttrMap *attrMap);
/*
 * The column set (attribute numbers offset by 7, as in permission records) translated to
 * the output descriptor's numbers; null for null. System columns are kept as they are.
 */
struct Bitmapset *execute_attr_map_cols(AttrMap *attrMap, struct Bitmapset *in_cols);
void free_conversion_map(ConversionMap *map);

#endif /* ACCESS_TUPCONVERT_H */

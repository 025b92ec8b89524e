/*
 * access/attmap.h
 *    Attribute maps: for each column of one row type, the column of another that feeds it.
 */
#ifndef ACCESS_ATTMAP_H
#define ACCESS_ATTMAP_H

#include "access/attnum.h"

typedef struct AttrMap
{
    AttrNumber *attnums; /* per output column: the 1-based input column, 0 for none */
    int maplen;          /* output column count */
} AttrMap;

/* A zeroed map of n output columns, and freeing one. */
AttrMap *make_attrmap(int maplen);
void free_attrmap(AttrMap *map);

/*
 * For each output column, the input column of the same name (dropped columns skipped on both
 * sides); a column of another type is an error, and so is one the input lacks unless
 * missing_ok (its entry stays 0). Never null.
 */
struct TupleDescData;
AttrMap *build_attrmap_by_name(struct TupleDescData *indesc, struct TupleDescData *outdesc,
                               bool missing_ok);

/* The same map, or null when rows of indesc can be read as rows of outdesc unchanged. */
AttrMap *build_attrmap_by_name_if_req(struct TupleDescData *indesc,
                                      struct TupleDescData *outdesc, bool missing_ok);

/*
 * For each live output column, the next live input column, which must have the same type
 * (and typmod, unless the output's is -1); a mismatch or a different live column count is an
 * error whose message is msg (untranslated). Null when no conversion is needed.
 */
AttrMap *build_attrmap_by_position(struct TupleDescData *indesc, struct TupleDescData *outdesc,
                                   const char *msg);

#endif /* ACCESS_ATTMAP_H */

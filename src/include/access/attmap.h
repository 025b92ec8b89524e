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

#endif /* ACCESS_ATTMAP_H */

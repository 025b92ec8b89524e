/*
 * attmap.cpp
 *    Attribute maps: which input column feeds each output column when rows of one row type
 *    are presented as another with the same columns in another physical order.
 */
#include "norvex.h"

#include "access/attmap.h"

AttrMap *
make_attrmap(int maplen)
{
    AttrMap *map = (AttrMap *) palloc0(sizeof(AttrMap));
    map->maplen = maplen;
    map->attnums = (AttrNumber *) palloc0(sizeof(AttrNumber) * maplen);
    return map;
}

void
free_attrmap(AttrMap *map)
{
    pfree(map->attnums);
    pfree(map);
}

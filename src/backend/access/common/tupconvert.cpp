/*
 * tupconvert.cpp
 *    Conversion maps between two row types matched by column name or position, their
 *    application to slots, and the translation of column sets through them.
 *
 * A conversion map owns its attribute map and work arrays, never the two descriptors. Map
 * entry 0 reads the permanent null in slot 0 of the input arrays, so a column the input
 * lacks comes out null without a test per column.
 *
 * PLACEHOLDER until row conversion is built: the conversion of whole heap rows is not here
 * yet.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/tupconvert.h"
#include "executor/tuptable.h"
#include "nodes/bitmapset.h"

ConversionMap *
convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc)
{
    AttrMap *attrMap = build_attrmap_by_name_if_req(indesc, outdesc, false);
    if (attrMap == nullptr)
        return nullptr;
    return convert_tuples_by_name_attrmap(indesc, outdesc, attrMap);
}

ConversionMap *
convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
    AttrMap *attrMap = build_attrmap_by_position(indesc, outdesc, msg);
    if (attrMap == nullptr)
        return nullptr;
    return convert_tuples_by_name_attrmap(indesc, outdesc, attrMap);
}

ConversionMap *
convert_tuples_by_name_attrmap(TupleDesc indesc, TupleDesc outdesc, AttrMap *attrMap)
{
    int incount = indesc->attribute_count;
    int outcount = outdesc->attribute_count;
    ConversionMap *map = (ConversionMap *) palloc(sizeof(ConversionMap));

    map->indesc = indesc;
    map->outdesc = outdesc;
    map->attrMap = attrMap;
    map->invalues = (Datum *) palloc((incount + 1) * sizeof(Datum));
    map->inisnull = (bool *) palloc((incount + 1) * sizeof(bool));
    map->outvalues = (Datum *) palloc(Max(outcount, 1) * sizeof(Datum));
    map->outisnull = (bool *) palloc(Max(outcount, 1) * sizeof(bool));
    map->invalues[0] = (Datum) 0;
    map->inisnull[0] = true;
    return map;
}

TupleTableSlot *
execute_attr_map_slot(AttrMap *attrMap, TupleTableSlot *in_slot, TupleTableSlot *out_slot)
{
    slot_ensureallattrs(in_slot);
    slot_clear(out_slot);

    int count = out_slot->tupdesc->attribute_count;
    Assert(attrMap->maplen == count);
    for (int i = 0; i < count; i++) {
        AttrNumber source = attrMap->attnums[i];
        if (source == 0) {
            out_slot->values[i] = (Datum) 0;
            out_slot->isnull[i] = true;
        } else {
            out_slot->values[i] = in_slot->values[source - 1];
            out_slot->isnull[i] = in_slot->isnull[source - 1];
        }
    }
    return ExecStoreVirtualTuple(out_slot);
}

Bitmapset *
execute_attr_map_cols(AttrMap *attrMap, Bitmapset *in_cols)
{
    if (in_cols == nullptr)
        return nullptr;

    Bitmapset *out_cols = nullptr;
    for (int attnum = FirstLowInvalidHeapAttributeNumber; attnum <= attrMap->maplen; attnum++) {
        if (attnum == 0)
            continue;
        int in_attnum = attnum;
        if (attnum > 0) {
            in_attnum = attrMap->attnums[attnum - 1];
            if (in_attnum == 0)
                continue;
        }
        if (bms_is_member(in_attnum - FirstLowInvalidHeapAttributeNumber, in_cols))
            out_cols = bms_add_member(out_cols, attnum - FirstLowInvalidHeapAttributeNumber);
    }
    return out_cols;
}

void
free_conversion_map(ConversionMap *map)
{
    free_attrmap(map->attrMap);
    pfree(map->invalues);
    pfree(map->inisnull);
    pfree(map->outvalues);
    pfree(map->outisnull);
    pfree(map);
}

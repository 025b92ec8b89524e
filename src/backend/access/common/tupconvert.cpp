/*
 * tupconvert.cpp
 *    Row conversion maps.
 *
 * PLACEHOLDER until row conversion is built: the conversion by column position and its
 * application to slots. A type is named by format_type_be, without its modifier.
 */
#include "norvex.h"

#include "access/tupconvert.h"
#include "executor/tuptable.h"
#include "utils/builtins.h"

/* Whether the map is the identity and no input column needs a default filled in. */
static bool
rows_physically_compatible(TupleDesc indesc, TupleDesc outdesc, const AttrMap *map)
{
    if (indesc->attribute_count != outdesc->attribute_count)
        return false;
    for (int i = 0; i < outdesc->attribute_count; i++) {
        Form_qz_attribute inattr = TupleDescAttr(indesc, i);
        Form_qz_attribute outattr = TupleDescAttr(outdesc, i);

        if (inattr->atthasmissing)
            return false;
        if (map->attnums[i] == i + 1)
            continue;
        if (map->attnums[i] == 0 && inattr->attisdropped && inattr->attlen == outattr->attlen)
            continue;
        return false;
    }
    return true;
}

TupleConversionMap *
convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
    AttrMap *map = make_attrmap(outdesc->attribute_count);
    int in_position = 0;
    int in_count = 0;
    int out_count = 0;
    bool same = true;

    for (int i = 0; i < outdesc->attribute_count; i++) {
        Form_qz_attribute outattr = TupleDescAttr(outdesc, i);
        if (outattr->attisdropped)
            continue;
        out_count++;
        while (in_position < indesc->attribute_count &&
               TupleDescAttr(indesc, in_position)->attisdropped)
            in_position++;
        if (in_position >= indesc->attribute_count) {
            same = false;
            continue;
        }
        Form_qz_attribute inattr = TupleDescAttr(indesc, in_position);
        in_count++;
        if (inattr->atttypid != outattr->atttypid ||
            (inattr->atttypmod != outattr->atttypmod && outattr->atttypmod >= 0))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", _(msg)),
                    errdetail("Returned type %s does not match expected type %s in column \"%s\" "
                              "(position %d).",
                              format_type_be(inattr->atttypid), format_type_be(outattr->atttypid),
                              NameStr(outattr->attname), out_count));
        map->attnums[i] = (AttrNumber) (in_position + 1);
        in_position++;
    }
    for (; in_position < indesc->attribute_count; in_position++) {
        if (!TupleDescAttr(indesc, in_position)->attisdropped) {
            in_count++;
            same = false;
        }
    }
    if (!same)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", _(msg)),
                errdetail("Number of returned columns (%d) does not match expected column count "
                          "(%d).",
                          in_count, out_count));

    if (rows_physically_compatible(indesc, outdesc, map)) {
        free_attrmap(map);
        return nullptr;
    }

    TupleConversionMap *conversion = (TupleConversionMap *) palloc(sizeof(TupleConversionMap));
    conversion->indesc = indesc;
    conversion->outdesc = outdesc;
    conversion->attrMap = map;
    return conversion;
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

void
free_conversion_map(TupleConversionMap *map)
{
    free_attrmap(map->attrMap);
    pfree(map);
}

/*
 * attmap.cpp
 *    Attribute maps: which input column feeds each output column when rows of one row type
 *    are presented as another with the same columns in another physical order, matched by
 *    column name or by position.
 *
 * Invariant: a map entry is 0 only for a dropped output column or, when the caller allowed
 * it, an output column the input lacks.
 */
#include "norvex.h"

#include "access/attmap.h"
#include "access/tupdesc.h"
#include "utils/builtins.h"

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

/* ERROR 42804 "could not convert row type" with the detail about one output column. */
[[noreturn]] static void
report_unconvertible(const char *detail)
{
    ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("could not convert row type"),
            errdetail_internal("%s", detail));
    qz_unreachable();
}

AttrMap *
build_attrmap_by_name(TupleDesc indesc, TupleDesc outdesc, bool missing_ok)
{
    int outnatts = outdesc->attribute_count;
    int innatts = indesc->attribute_count;
    AttrMap *map = make_attrmap(outnatts);
    /* The input position last matched: columns in the same order are found in one step. */
    int cursor = -1;

    for (int i = 0; i < outnatts; i++) {
        FormData_qz_attribute *outatt = TupleDescAttr(outdesc, i);
        if (outatt->attisdropped)
            continue;
        const char *attname = NameStr(outatt->attname);
        for (int tried = 0; tried < innatts; tried++) {
            int j = (cursor + 1 + tried) % innatts;
            FormData_qz_attribute *inatt = TupleDescAttr(indesc, j);
            if (inatt->attisdropped || strcmp(attname, NameStr(inatt->attname)) != 0)
                continue;
            if (outatt->atttypid != inatt->atttypid || outatt->atttypmod != inatt->atttypmod)
                report_unconvertible(psprintf("Attribute \"%s\" of type %s does not match "
                                              "corresponding attribute of type %s.",
                                              attname, format_type_be(outdesc->row_type),
                                              format_type_be(indesc->row_type)));
            map->attnums[i] = inatt->attnum;
            cursor = j;
            break;
        }
        if (map->attnums[i] == 0 && !missing_ok)
            report_unconvertible(psprintf("Attribute \"%s\" of type %s does not exist in type %s.",
                                          attname, format_type_be(outdesc->row_type),
                                          format_type_be(indesc->row_type)));
    }
    return map;
}

/*
 * Whether rows of indesc can be read as rows of outdesc without conversion: the same
 * column count, no input column with a missing value, and every position either mapped to
 * itself or a dropped input column of the same physical shape as the output column.
 */
static bool
check_attrmap_match(TupleDesc indesc, TupleDesc outdesc, AttrMap *map)
{
    if (indesc->attribute_count != outdesc->attribute_count)
        return false;
    for (int i = 0; i < map->maplen; i++) {
        compact_attribute *inatt = TupleDescCompactAttr(indesc, i);
        if (inatt->atthasmissing)
            return false;
        if (map->attnums[i] == i + 1)
            continue;
        compact_attribute *outatt = TupleDescCompactAttr(outdesc, i);
        if (map->attnums[i] == 0 && inatt->attisdropped && inatt->attlen == outatt->attlen &&
            inatt->align_bytes == outatt->align_bytes)
            continue;
        return false;
    }
    return true;
}

AttrMap *
build_attrmap_by_name_if_req(TupleDesc indesc, TupleDesc outdesc, bool missing_ok)
{
    AttrMap *map = build_attrmap_by_name(indesc, outdesc, missing_ok);
    if (check_attrmap_match(indesc, outdesc, map)) {
        free_attrmap(map);
        return nullptr;
    }
    return map;
}

AttrMap *
build_attrmap_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg)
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
                              format_type_extended(inattr->atttypid, inattr->atttypmod,
                                                   FORMAT_TYPE_TYPEMOD_GIVEN),
                              format_type_extended(outattr->atttypid, outattr->atttypmod,
                                                   FORMAT_TYPE_TYPEMOD_GIVEN),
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

    if (check_attrmap_match(indesc, outdesc, map)) {
        free_attrmap(map);
        return nullptr;
    }
    return map;
}

/*
 * tupdesc.cpp
 *    Row descriptors.
 *
 * PLACEHOLDER until the heap subsystem exists: descriptors are built and copied; without a
 * type catalog a column's storage properties cannot be looked up and stay zero.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "catalog/qz_type.h"

static Size
descriptor_size(int count)
{
    return offsetof(TupleDescData, attrs) + (Size) count * sizeof(FormData_qz_attribute);
}

TupleDesc
CreateTemplateTupleDesc(int count)
{
    Assert(count >= 0);
    TupleDesc desc = (TupleDesc) palloc0(descriptor_size(count));

    desc->attribute_count = count;
    desc->row_type = RECORDOID;
    desc->row_typmod = -1;
    desc->reference_count = -1;
    return desc;
}

TupleDesc
CreateTupleDescCopy(TupleDesc desc)
{
    TupleDesc copy = (TupleDesc) palloc(descriptor_size(desc->attribute_count));

    memcpy(copy, desc, descriptor_size(desc->attribute_count));
    /* The copy carries no constraints, so no column may claim a default or a constraint. */
    for (int i = 0; i < copy->attribute_count; i++) {
        Form_qz_attribute attribute = TupleDescAttr(copy, i);
        attribute->attnotnull = false;
        attribute->atthasdef = false;
        attribute->atthasmissing = false;
        attribute->attidentity = '\0';
        attribute->attgenerated = '\0';
    }
    copy->constraints = nullptr;
    copy->reference_count = -1;
    return copy;
}

void
FreeTupleDesc(TupleDesc desc)
{
    pfree(desc);
}

void
TupleDescInitEntry(TupleDesc desc, AttrNumber attribute_number, const char *name,
                   Oid type_id, int32 typmod, int dimensions)
{
    Assert(attribute_number >= 1 && attribute_number <= desc->attribute_count);
    Form_qz_attribute attribute = TupleDescAttr(desc, attribute_number - 1);

    /* The name may be the column's own (a caller renaming a column to itself). */
    NameData new_name = {};
    if (name != nullptr)
        strlcpy(NameStr(new_name), name, NAMEDATALEN);

    memset(attribute, 0, sizeof(FormData_qz_attribute));
    attribute->attname = new_name;
    attribute->atttypid = type_id;
    attribute->atttypmod = typmod;
    attribute->attnum = attribute_number;
    attribute->attndims = (int16) dimensions;
    attribute->attislocal = true;
}

void
TupleDescInitEntryCollation(TupleDesc desc, AttrNumber attribute_number, Oid collation)
{
    Assert(attribute_number >= 1 && attribute_number <= desc->attribute_count);
    TupleDescAttr(desc, attribute_number - 1)->attcollation = collation;
}

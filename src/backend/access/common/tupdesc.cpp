/*
 * tupdesc.cpp
 *    Row descriptors: building, copying, comparing, hashing, reference counting and freeing.
 *
 * Relies on the type catalog lookups (utils/lsyscache.h) for TupleDescInitEntry, on the node
 * reader for default expressions, and on resource owners for counted references.
 *
 * Invariants:
 *   - A descriptor is one allocation of TupleDescSize bytes; its constraint block, the
 *     default and check arrays with their strings, the missing array and every by-reference
 *     missing value are separate allocations, all freed by FreeTupleDesc.
 *   - Compact attribute i always reflects attribute row i: every routine here that writes a
 *     row repopulates its compact entry, with cached_offset -1 (unknown).
 *   - reference_count is -1 for a descriptor its creator frees, else the number of counted
 *     references, each remembered by exactly one resource owner.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "catalog/catalog.h"
#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/resowner.h"

#define DEFAULT_COLLATION_OID 100

static void release_tupdesc_reference(Datum value);
static char *describe_tupdesc_reference(Datum value);

static const ResourceKindDesc tupdesc_resource_kind = {
    "tupdesc reference", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_TUPDESC_REFS,
    release_tupdesc_reference, describe_tupdesc_reference};

TupleDesc
CreateTemplateTupleDesc(int count)
{
    Assert(count >= 0);
    /* Zeroed so that a column the caller never fills still reads as a harmless row. */
    TupleDesc desc = (TupleDesc) palloc0(TupleDescSizeFor(count));

    desc->attribute_count = count;
    desc->row_type = RECORDOID;
    desc->row_typmod = -1;
    desc->reference_count = -1;
    desc->constraints = nullptr;
    return desc;
}

TupleDesc
CreateTupleDesc(int count, FormData_qz_attribute **attributes)
{
    TupleDesc desc = CreateTemplateTupleDesc(count);

    for (int i = 0; i < count; i++) {
        memcpy(TupleDescAttr(desc, i), attributes[i], sizeof(FormData_qz_attribute));
        populate_compact_attribute(desc, i);
    }
    return desc;
}

/* A copied column carries no constraint, default, identity or generation expression. */
static void
clear_constraint_marks(FormData_qz_attribute *attribute)
{
    attribute->attnotnull = false;
    attribute->atthasdef = false;
    attribute->atthasmissing = false;
    attribute->attidentity = '\0';
    attribute->attgenerated = '\0';
}

TupleDesc
CreateTupleDescTruncatedCopy(TupleDesc desc, int count)
{
    Assert(count >= 0 && count <= desc->attribute_count);
    TupleDesc copy = CreateTemplateTupleDesc(count);

    for (int i = 0; i < count; i++) {
        FormData_qz_attribute *attribute = TupleDescAttr(copy, i);
        memcpy(attribute, TupleDescAttr(desc, i), sizeof(FormData_qz_attribute));
        clear_constraint_marks(attribute);
        populate_compact_attribute(copy, i);
    }
    copy->row_type = desc->row_type;
    copy->row_typmod = desc->row_typmod;
    return copy;
}

TupleDesc
CreateTupleDescCopy(TupleDesc desc)
{
    return CreateTupleDescTruncatedCopy(desc, desc->attribute_count);
}

static char *
copy_string(const char *text)
{
    return text != nullptr ? pstrdup(text) : nullptr;
}

/* A deep copy of a constraint block for a descriptor with the columns of desc. */
static TupleConstraints *
copy_constraints(TupleDesc desc)
{
    const TupleConstraints *source = desc->constraints;
    TupleConstraints *copy = (TupleConstraints *) palloc0(sizeof(TupleConstraints));

    copy->has_not_null = source->has_not_null;
    copy->has_generated_stored = source->has_generated_stored;
    copy->has_generated_virtual = source->has_generated_virtual;

    if (source->default_count > 0 && source->defaults != nullptr) {
        copy->defaults =
            (ColumnDefault *) palloc(source->default_count * sizeof(ColumnDefault));
        for (int i = 0; i < source->default_count; i++) {
            copy->defaults[i].attnum = source->defaults[i].attnum;
            copy->defaults[i].expression = copy_string(source->defaults[i].expression);
        }
        copy->default_count = source->default_count;
    }

    if (source->missing != nullptr) {
        copy->missing =
            (AttrMissing *) palloc0(desc->attribute_count * sizeof(AttrMissing));
        for (int i = 0; i < desc->attribute_count; i++) {
            const AttrMissing *entry = &source->missing[i];
            if (!entry->present)
                continue;
            const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
            copy->missing[i].present = true;
            copy->missing[i].value =
                datumCopy(entry->value, attribute->attbyval, attribute->attlen);
        }
    }

    if (source->check_count > 0 && source->checks != nullptr) {
        copy->checks =
            (CheckConstraint *) palloc(source->check_count * sizeof(CheckConstraint));
        for (int i = 0; i < source->check_count; i++) {
            const CheckConstraint *check = &source->checks[i];
            copy->checks[i].name = copy_string(check->name);
            copy->checks[i].expression = copy_string(check->expression);
            copy->checks[i].enforced = check->enforced;
            copy->checks[i].valid = check->valid;
            copy->checks[i].no_inherit = check->no_inherit;
        }
        copy->check_count = source->check_count;
    }
    return copy;
}

TupleDesc
CreateTupleDescCopyConstr(TupleDesc desc)
{
    TupleDesc copy = CreateTemplateTupleDesc(desc->attribute_count);

    for (int i = 0; i < desc->attribute_count; i++) {
        memcpy(TupleDescAttr(copy, i), TupleDescAttr(desc, i), sizeof(FormData_qz_attribute));
        populate_compact_attribute(copy, i);
        /* The source may know more exactly whether its not-null constraints are valid. */
        TupleDescCompactAttr(copy, i)->nullability =
            TupleDescCompactAttr(desc, i)->nullability;
    }
    if (desc->constraints != nullptr)
        copy->constraints = copy_constraints(desc);
    copy->row_type = desc->row_type;
    copy->row_typmod = desc->row_typmod;
    return copy;
}

void
TupleDescCopy(TupleDesc dst, TupleDesc src)
{
    memcpy(dst, src, TupleDescSize(src));
    for (int i = 0; i < dst->attribute_count; i++) {
        clear_constraint_marks(TupleDescAttr(dst, i));
        populate_compact_attribute(dst, i);
    }
    dst->constraints = nullptr;
    dst->reference_count = -1;
}

void
TupleDescCopyEntry(TupleDesc dst, AttrNumber dst_attnum, TupleDesc src, AttrNumber src_attnum)
{
    Assert(src_attnum >= 1 && src_attnum <= src->attribute_count);
    Assert(dst_attnum >= 1 && dst_attnum <= dst->attribute_count);
    FormData_qz_attribute *attribute = TupleDescAttr(dst, dst_attnum - 1);

    memcpy(attribute, TupleDescAttr(src, src_attnum - 1), sizeof(FormData_qz_attribute));
    attribute->attnum = dst_attnum;
    clear_constraint_marks(attribute);
    populate_compact_attribute(dst, dst_attnum - 1);
}

void
FreeTupleDesc(TupleDesc desc)
{
    /* A counted descriptor is freed only by its last reference's release. */
    Assert(desc->reference_count <= 0);

    TupleConstraints *constraints = desc->constraints;
    if (constraints != nullptr) {
        for (int i = 0; i < constraints->default_count; i++)
            if (constraints->defaults[i].expression != nullptr)
                pfree(constraints->defaults[i].expression);
        if (constraints->defaults != nullptr)
            pfree(constraints->defaults);
        if (constraints->missing != nullptr) {
            for (int i = 0; i < desc->attribute_count; i++) {
                const AttrMissing *entry = &constraints->missing[i];
                if (entry->present && !TupleDescAttr(desc, i)->attbyval)
                    pfree(DatumGetPointer(entry->value));
            }
            pfree(constraints->missing);
        }
        for (int i = 0; i < constraints->check_count; i++) {
            if (constraints->checks[i].name != nullptr)
                pfree(constraints->checks[i].name);
            if (constraints->checks[i].expression != nullptr)
                pfree(constraints->checks[i].expression);
        }
        if (constraints->checks != nullptr)
            pfree(constraints->checks);
        pfree(constraints);
    }
    pfree(desc);
}

/* ----------------------------------------------------------------
 * Reference counting
 * ----------------------------------------------------------------
 */

void
IncrTupleDescRefCount(TupleDesc desc)
{
    Assert(desc->reference_count >= 0);
    /* Room first: remembering must not fail once the count has moved. */
    ResourceOwnerEnlarge(CurrentResourceOwner);
    desc->reference_count++;
    ResourceOwnerRemember(CurrentResourceOwner, PointerGetDatum(desc), &tupdesc_resource_kind);
}

void
DecrTupleDescRefCount(TupleDesc desc)
{
    Assert(desc->reference_count > 0);
    /* Forgetting raises for a reference this owner does not hold; the count stays then. */
    ResourceOwnerForget(CurrentResourceOwner, PointerGetDatum(desc), &tupdesc_resource_kind);
    if (--desc->reference_count == 0)
        FreeTupleDesc(desc);
}

/* A reference left behind when its owner is released. */
static void
release_tupdesc_reference(Datum value)
{
    TupleDesc desc = (TupleDesc) DatumGetPointer(value);

    Assert(desc->reference_count > 0);
    if (--desc->reference_count == 0)
        FreeTupleDesc(desc);
}

static char *
describe_tupdesc_reference(Datum value)
{
    TupleDesc desc = (TupleDesc) DatumGetPointer(value);

    return psprintf("TupleDesc %p (%u,%d)", (void *) desc, desc->row_type, desc->row_typmod);
}

/* ----------------------------------------------------------------
 * Comparison and hashing
 * ----------------------------------------------------------------
 */

static bool
equal_strings(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

static bool
equal_columns(TupleDesc a, TupleDesc b, int i)
{
    const FormData_qz_attribute *x = TupleDescAttr(a, i);
    const FormData_qz_attribute *y = TupleDescAttr(b, i);

    /* attnum, attrelid and atthasmissing do not take part. */
    if (strcmp(NameStr(x->attname), NameStr(y->attname)) != 0)
        return false;
    if (x->atttypid != y->atttypid || x->attlen != y->attlen || x->atttypmod != y->atttypmod ||
        x->attndims != y->attndims || x->attbyval != y->attbyval ||
        x->attalign != y->attalign || x->attstorage != y->attstorage ||
        x->attcompression != y->attcompression || x->attnotnull != y->attnotnull)
        return false;
    if (x->attnotnull &&
        TupleDescCompactAttr(a, i)->nullability != TupleDescCompactAttr(b, i)->nullability)
        return false;
    return x->atthasdef == y->atthasdef && x->attidentity == y->attidentity &&
           x->attgenerated == y->attgenerated && x->attisdropped == y->attisdropped &&
           x->attislocal == y->attislocal && x->attinhcount == y->attinhcount &&
           x->attcollation == y->attcollation;
}

static bool
equal_missing(TupleDesc desc, const AttrMissing *a, const AttrMissing *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (int i = 0; i < desc->attribute_count; i++) {
        if (a[i].present != b[i].present)
            return false;
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        if (a[i].present &&
            !datumIsEqual(a[i].value, b[i].value, attribute->attbyval, attribute->attlen))
            return false;
    }
    return true;
}

static bool
equal_constraints(TupleDesc desc, const TupleConstraints *a, const TupleConstraints *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->has_not_null != b->has_not_null ||
        a->has_generated_stored != b->has_generated_stored ||
        a->has_generated_virtual != b->has_generated_virtual)
        return false;
    if (a->default_count != b->default_count)
        return false;
    for (int i = 0; i < a->default_count; i++) {
        if (a->defaults[i].attnum != b->defaults[i].attnum ||
            !equal_strings(a->defaults[i].expression, b->defaults[i].expression))
            return false;
    }
    if (!equal_missing(desc, a->missing, b->missing))
        return false;
    if (a->check_count != b->check_count)
        return false;
    for (int i = 0; i < a->check_count; i++) {
        const CheckConstraint *x = &a->checks[i];
        const CheckConstraint *y = &b->checks[i];
        if (!equal_strings(x->name, y->name) || !equal_strings(x->expression, y->expression) ||
            x->enforced != y->enforced || x->valid != y->valid || x->no_inherit != y->no_inherit)
            return false;
    }
    return true;
}

bool
equalTupleDescs(TupleDesc a, TupleDesc b)
{
    /* row_typmod is not compared: a registered copy equals its original. */
    if (a->attribute_count != b->attribute_count || a->row_type != b->row_type)
        return false;
    for (int i = 0; i < a->attribute_count; i++) {
        if (!equal_columns(a, b, i))
            return false;
    }
    return equal_constraints(a, a->constraints, b->constraints);
}

bool
equalRowTypes(TupleDesc a, TupleDesc b)
{
    if (a->attribute_count != b->attribute_count || a->row_type != b->row_type)
        return false;
    for (int i = 0; i < a->attribute_count; i++) {
        const FormData_qz_attribute *x = TupleDescAttr(a, i);
        const FormData_qz_attribute *y = TupleDescAttr(b, i);
        if (strcmp(NameStr(x->attname), NameStr(y->attname)) != 0 ||
            x->atttypid != y->atttypid || x->atttypmod != y->atttypmod ||
            x->attcollation != y->attcollation || x->attisdropped != y->attisdropped)
            return false;
    }
    return true;
}

static uint32
hash_combine(uint32 a, uint32 b)
{
    return a ^ (b + 0x9E3779B9 + (a << 6) + (a >> 2));
}

uint32
hashRowType(TupleDesc desc)
{
    /* Only what equalRowTypes compares may take part, so equal row types hash equally. */
    uint32 s = hash_combine(0, hash_bytes_uint32((uint32) desc->attribute_count));
    s = hash_combine(s, hash_bytes_uint32(desc->row_type));
    for (int i = 0; i < desc->attribute_count; i++)
        s = hash_combine(s, hash_bytes_uint32(TupleDescAttr(desc, i)->atttypid));
    return s;
}

/* ----------------------------------------------------------------
 * Filling columns
 * ----------------------------------------------------------------
 */

/* The fields every new column starts with, before its type's properties are known. */
static FormData_qz_attribute *
init_common_fields(TupleDesc desc, AttrNumber attnum, const char *name, int32 typmod,
                   int dimensions)
{
    Assert(attnum >= 1 && attnum <= desc->attribute_count);
    FormData_qz_attribute *attribute = TupleDescAttr(desc, attnum - 1);

    /* The name may be the column's own (a caller re-filling a column keeps its name). */
    NameData new_name = {};
    if (name != nullptr)
        strlcpy(NameStr(new_name), name, NAMEDATALEN);

    memset(attribute, 0, sizeof(FormData_qz_attribute));
    attribute->attrelid = InvalidOid;
    attribute->attname = new_name;
    attribute->atttypmod = typmod;
    attribute->attnum = attnum;
    attribute->attndims = (int16) dimensions;
    attribute->attislocal = true;
    attribute->attcompression = '\0';
    return attribute;
}

void
TupleDescInitEntry(TupleDesc desc, AttrNumber attnum, const char *name, Oid type_id,
                   int32 typmod, int dimensions)
{
    /* Look the type up first: a missing type leaves the column as it was. */
    int16 length;
    bool by_value;
    char align;
    get_typlenbyvalalign(type_id, &length, &by_value, &align);
    char storage = get_typstorage(type_id);
    Oid collation = get_typcollation(type_id);

    FormData_qz_attribute *attribute = init_common_fields(desc, attnum, name, typmod, dimensions);
    attribute->atttypid = type_id;
    attribute->attlen = length;
    attribute->attbyval = by_value;
    attribute->attalign = align;
    attribute->attstorage = storage;
    attribute->attcollation = collation;
    populate_compact_attribute(desc, attnum - 1);
}

/* The built-in types a descriptor can use without the catalog. */
typedef struct BuiltinType
{
    Oid type_id;
    int16 length;
    bool by_value;
    char align;
    char storage;
    Oid collation;
} BuiltinType;

static const BuiltinType builtin_types[] = {
    {BOOLOID, 1, true, 'c', 'p', InvalidOid},
    {INT8OID, 8, true, 'd', 'p', InvalidOid},
    {INT4OID, 4, true, 'i', 'p', InvalidOid},
    {OIDOID, 4, true, 'i', 'p', InvalidOid},
    {TEXTOID, -1, false, 'i', 'x', DEFAULT_COLLATION_OID},
    {TEXTARRAYOID, -1, false, 'i', 'x', DEFAULT_COLLATION_OID},
};

void
TupleDescInitBuiltinEntry(TupleDesc desc, AttrNumber attnum, const char *name, Oid type_id,
                          int32 typmod, int dimensions)
{
    const BuiltinType *type = nullptr;
    for (const BuiltinType &candidate : builtin_types) {
        if (candidate.type_id == type_id)
            type = &candidate;
    }
    if (type == nullptr)
        elog(ERROR, "unsupported type %u", type_id);

    FormData_qz_attribute *attribute = init_common_fields(desc, attnum, name, typmod, dimensions);
    attribute->atttypid = type_id;
    attribute->attlen = type->length;
    attribute->attbyval = type->by_value;
    attribute->attalign = type->align;
    attribute->attstorage = type->storage;
    attribute->attcollation = type->collation;
    populate_compact_attribute(desc, attnum - 1);
}

void
TupleDescInitEntryCollation(TupleDesc desc, AttrNumber attnum, Oid collation)
{
    Assert(attnum >= 1 && attnum <= desc->attribute_count);
    TupleDescAttr(desc, attnum - 1)->attcollation = collation;
}

TupleDesc
BuildDescFromLists(const List *names, const List *types, const List *typmods,
                   const List *collations)
{
    int count = list_length(names);
    TupleDesc desc = CreateTemplateTupleDesc(count);

    /* Lists of unequal length fill only as many columns as the shortest has entries. */
    int filled = Min(Min(count, list_length(types)),
                     Min(list_length(typmods), list_length(collations)));
    for (int i = 0; i < filled; i++) {
        const String *name = (const String *) list_nth(names, i);
        AttrNumber attnum = (AttrNumber) (i + 1);
        TupleDescInitEntry(desc, attnum, name->strval, list_nth_oid(types, i),
                           list_nth_int(typmods, i), 0);
        TupleDescInitEntryCollation(desc, attnum, list_nth_oid(collations, i));
    }
    return desc;
}

Node *
TupleDescGetDefault(TupleDesc desc, AttrNumber attnum)
{
    const TupleConstraints *constraints = desc->constraints;
    if (constraints == nullptr)
        return nullptr;
    for (int i = 0; i < constraints->default_count; i++) {
        if (constraints->defaults[i].attnum == attnum)
            return (Node *) stringToNode(constraints->defaults[i].expression);
    }
    return nullptr;
}

void
populate_compact_attribute(TupleDesc desc, int i)
{
    const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
    compact_attribute *compact = TupleDescCompactAttr(desc, i);
    uint8 align_bytes;

    switch (attribute->attalign) {
        case 'c':
            align_bytes = 1;
            break;
        case 's':
            align_bytes = ALIGNOF_SHORT;
            break;
        case 'i':
            align_bytes = ALIGNOF_INT;
            break;
        case 'd':
            align_bytes = ALIGNOF_DOUBLE;
            break;
        default:
            elog(ERROR, "invalid attalign value: %c", attribute->attalign);
    }

    compact->cached_offset = -1;
    compact->attlen = attribute->attlen;
    compact->attbyval = attribute->attbyval;
    compact->packable = attribute->attstorage != 'p';
    compact->atthasmissing = attribute->atthasmissing;
    compact->attisdropped = attribute->attisdropped;
    compact->generated = attribute->attgenerated != '\0';
    if (!attribute->attnotnull)
        compact->nullability = ATTNULLABLE_NONE;
    else if (IsCatalogRelationOid(attribute->attrelid))
        compact->nullability = ATTNULLABLE_VALID;
    else
        compact->nullability = ATTNULLABLE_UNKNOWN;
    compact->align_bytes = align_bytes;
}

/*
 * heaptuple.cpp
 *    The stored row format: sizing, forming, deforming, single-column access, system
 *    columns, missing values, copies, modification, expansion and the minimal form.
 *
 * Relies on the descriptor's compact attributes (access/tupdesc.h) for every per-column
 * decision, on the value headers of varatt.h, on expanded objects for values that are
 * flattened into a row, and on the flattening of rows with external values when a row
 * becomes a composite value.
 *
 * Invariants:
 *   - A row is formed in zeroed memory, so padding bytes are zero (access/tupmacs.h).
 *   - heap_compute_data_size and heap_fill_tuple apply the same placement rules, so a
 *     row's size is known before its one allocation and the fill never writes past it.
 *   - A compact attribute's cached_offset, once set, is the column's offset in every row
 *     of the descriptor that stores no null and no variable-length value before it; the
 *     readers set it only under that condition.
 *   - A handle made here is one allocation with the header at HEAPTUPLESIZE, so one pfree
 *     frees both.
 */
#include "norvex.h"

#include "access/heaptoast.h"
#include "access/htup_details.h"
#include "access/tupdeform.h"
#include "common/hashfn.h"
#include "utils/expandeddatum.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

/* ----------------------------------------------------------------
 * Sizing and filling
 * ----------------------------------------------------------------
 */

/* The data size after appending one non-null value at data_size, by the fill's rules. */
static inline Size
add_value_size(const compact_attribute *attribute, Datum value, Size data_size)
{
    if (attribute->attlen == -1) {
        const char *pointer = (const char *) DatumGetPointer(value);
        if (attribute->packable && VARATT_CAN_MAKE_SHORT(pointer)) {
            /* Stored with a 1-byte header, unaligned. */
            return data_size + VARATT_CONVERTED_SHORT_SIZE(pointer);
        }
        if (VARATT_IS_EXTERNAL_EXPANDED(pointer)) {
            /* Stored as its flat form, aligned. */
            data_size = TYPEALIGN(attribute->align_bytes, data_size);
            return data_size + EOH_get_flat_size(DatumGetEOHP(value));
        }
    }
    data_size = att_datum_alignby(data_size, attribute->align_bytes, attribute->attlen, value);
    return att_addlength_datum(data_size, attribute->attlen, value);
}

Size
heap_compute_data_size(TupleDesc desc, const Datum *values, const bool *isnull)
{
    Size data_size = 0;

    for (int i = 0; i < desc->attribute_count; i++) {
        if (!isnull[i])
            data_size = add_value_size(TupleDescCompactAttr(desc, i), values[i], data_size);
    }
    return data_size;
}

/*
 * Writes one non-null value at *data_pointer (advanced past it) by the placement rules,
 * adding to *infomask the flags the value calls for.
 */
static inline void
fill_value(const compact_attribute *attribute, Datum value, char **data_pointer,
           uint16 *infomask)
{
    char *data = *data_pointer;
    Size length;

    if (attribute->attbyval) {
        data = (char *) TYPEALIGN(attribute->align_bytes, data);
        store_att_byval(data, value, attribute->attlen);
        length = (Size) attribute->attlen;
    } else if (attribute->attlen == -1) {
        const char *pointer = (const char *) DatumGetPointer(value);

        *infomask |= HEAP_HASVARWIDTH;
        if (VARATT_IS_EXTERNAL(pointer)) {
            if (VARATT_IS_EXTERNAL_EXPANDED(pointer)) {
                /* A row never points into memory: the object is stored flat. */
                ExpandedObjectHeader *object = DatumGetEOHP(value);
                data = (char *) TYPEALIGN(attribute->align_bytes, data);
                length = EOH_get_flat_size(object);
                EOH_flatten_into(object, data, length);
            } else {
                *infomask |= HEAP_HASEXTERNAL;
                length = VARSIZE_EXTERNAL(pointer);
                memcpy(data, pointer, length);
            }
        } else if (VARATT_IS_SHORT(pointer)) {
            length = VARSIZE_SHORT(pointer);
            memcpy(data, pointer, length);
        } else if (attribute->packable && VARATT_CAN_MAKE_SHORT(pointer)) {
            length = VARATT_CONVERTED_SHORT_SIZE(pointer);
            SET_VARSIZE_SHORT(data, length);
            memcpy(data + 1, VARDATA(pointer), length - 1);
        } else {
            data = (char *) TYPEALIGN(attribute->align_bytes, data);
            length = VARSIZE(pointer);
            memcpy(data, pointer, length);
        }
    } else if (attribute->attlen == -2) {
        *infomask |= HEAP_HASVARWIDTH;
        length = strlen(DatumGetCString(value)) + 1;
        memcpy(data, DatumGetPointer(value), length);
    } else {
        data = (char *) TYPEALIGN(attribute->align_bytes, data);
        length = (Size) attribute->attlen;
        memcpy(data, DatumGetPointer(value), length);
    }
    *data_pointer = data + length;
}

void
heap_fill_tuple(TupleDesc desc, const Datum *values, const bool *isnull, char *data,
                Size data_size, uint16 *infomask, bits8 *bitmap)
{
    bits8 *bit_byte = bitmap != nullptr ? bitmap - 1 : nullptr;
    int bit_mask = 0x80;
#ifdef USE_ASSERT_CHECKING
    char *start = data;
#endif

    *infomask &= (uint16) ~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL);

    for (int i = 0; i < desc->attribute_count; i++) {
        if (bitmap != nullptr) {
            if (bit_mask != 0x80) {
                bit_mask <<= 1;
            } else {
                bit_byte++;
                *bit_byte = 0;
                bit_mask = 1;
            }
            if (isnull[i]) {
                *infomask |= HEAP_HASNULL;
                continue;
            }
            *bit_byte |= (bits8) bit_mask;
        } else {
            Assert(!isnull[i]);
        }
        fill_value(TupleDescCompactAttr(desc, i), values[i], &data, infomask);
    }
    Assert((Size) (data - start) == data_size);
}

/* Raised before anything is allocated for a row with too many columns. */
static void
check_column_count(int count)
{
    if (count > MaxTupleAttributeNumber)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("number of columns (%d) exceeds limit (%d)", count,
                       MaxTupleAttributeNumber));
}

static bool
any_null(int count, const bool *isnull)
{
    for (int i = 0; i < count; i++) {
        if (isnull[i])
            return true;
    }
    return false;
}

HeapTuple
heap_form_tuple(TupleDesc desc, const Datum *values, const bool *isnull)
{
    int count = desc->attribute_count;
    check_column_count(count);

    bool has_nulls = any_null(count, isnull);
    Size header_size = SizeofHeapTupleHeader;
    if (has_nulls)
        header_size += BITMAPLEN(count);
    header_size = MAXALIGN(header_size);

    Size data_size = heap_compute_data_size(desc, values, isnull);
    Size length = header_size + data_size;

    HeapTuple tuple = (HeapTuple) palloc0(HEAPTUPLESIZE + length);
    HeapTupleHeader header = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
    tuple->data = header;
    tuple->len = (uint32) length;
    ItemPointerSet(&tuple->self, InvalidBlockNumber, InvalidOffsetNumber);
    tuple->table_oid = InvalidOid;

    /* The header doubles as a composite value of the descriptor's row type. */
    HeapTupleHeaderSetDatumLength(header, length);
    HeapTupleHeaderSetTypMod(header, desc->row_typmod);
    HeapTupleHeaderSetTypeId(header, desc->row_type);
    ItemPointerSet(&header->ctid, InvalidBlockNumber, InvalidOffsetNumber);
    HeapTupleHeaderSetNatts(header, count);
    header->hoff = (uint8) header_size;

    heap_fill_tuple(desc, values, isnull, (char *) header + header_size, data_size,
                    &header->infomask, has_nulls ? header->null_bitmap : nullptr);
    return tuple;
}

MinimalTuple
heap_form_minimal_tuple(TupleDesc desc, const Datum *values, const bool *isnull, Size extra)
{
    Assert(extra == MAXALIGN(extra));
    int count = desc->attribute_count;
    check_column_count(count);

    bool has_nulls = any_null(count, isnull);
    Size header_size = SizeofMinimalTupleHeader;
    if (has_nulls)
        header_size += BITMAPLEN(count);
    header_size = MAXALIGN(header_size);

    Size data_size = heap_compute_data_size(desc, values, isnull);
    Size length = header_size + data_size;

    char *memory = (char *) palloc0(extra + length);
    MinimalTuple tuple = (MinimalTuple) (memory + extra);
    tuple->len = (uint32) length;
    tuple->infomask2 = (uint16) count;
    tuple->hoff = (uint8) (header_size + MINIMAL_TUPLE_OFFSET);

    heap_fill_tuple(desc, values, isnull, (char *) tuple + header_size, data_size,
                    &tuple->infomask, has_nulls ? tuple->null_bitmap : nullptr);
    return tuple;
}

/* ----------------------------------------------------------------
 * Reading
 * ----------------------------------------------------------------
 */

void
deform_columns(TupleDesc desc, const char *data, const bits8 *bitmap, int count, Datum *values,
               bool *isnull)
{
    uint32 offset = 0;
    /* Once a null or a variable-length value is passed, offsets differ between rows. */
    bool slow = false;

    for (int i = 0; i < count; i++) {
        compact_attribute *attribute = TupleDescCompactAttr(desc, i);

        if (bitmap != nullptr && att_isnull(i, bitmap)) {
            values[i] = (Datum) 0;
            isnull[i] = true;
            slow = true;
            continue;
        }
        isnull[i] = false;

        if (!slow && attribute->cached_offset >= 0) {
            offset = (uint32) attribute->cached_offset;
        } else if (attribute->attlen == -1) {
            if (!slow && offset == att_nominal_alignby(offset, attribute->align_bytes)) {
                attribute->cached_offset = (int32) offset;
            } else {
                offset = att_pointer_alignby(offset, attribute->align_bytes, -1, data);
                slow = true;
            }
        } else {
            offset = att_nominal_alignby(offset, attribute->align_bytes);
            if (!slow)
                attribute->cached_offset = (int32) offset;
        }

        values[i] = fetch_att(data + offset, attribute->attbyval, attribute->attlen);
        offset = att_addlength_pointer(offset, attribute->attlen, data + offset);
        if (attribute->attlen <= 0)
            slow = true;
    }
}

void
heap_deform_tuple(HeapTuple tuple, TupleDesc desc, Datum *values, bool *isnull)
{
    HeapTupleHeader header = tuple->data;
    int count = Min(HeapTupleHeaderGetNatts(header), desc->attribute_count);

    deform_columns(desc, (const char *) header + header->hoff,
                   HeapTupleHasNulls(tuple) ? header->null_bitmap : nullptr, count, values,
                   isnull);
    /* Columns added after the row was stored. */
    for (int i = count; i < desc->attribute_count; i++)
        values[i] = getmissingattr(desc, i + 1, &isnull[i]);
}

bool
null_before(const bits8 *bitmap, int i)
{
    int byte = i >> 3;
    int bit = i & 0x07;

    if ((~bitmap[byte]) & ((1 << bit) - 1))
        return true;
    for (int j = 0; j < byte; j++) {
        if (bitmap[j] != 0xFF)
            return true;
    }
    return false;
}

void
cache_fixed_offsets(TupleDesc desc)
{
    int count = desc->attribute_count;
    int j;

    TupleDescCompactAttr(desc, 0)->cached_offset = 0;
    for (j = 1; j < count; j++) {
        if (TupleDescCompactAttr(desc, j)->cached_offset <= 0)
            break;
    }
    const compact_attribute *previous = TupleDescCompactAttr(desc, j - 1);
    uint32 offset = (uint32) (previous->cached_offset + previous->attlen);
    for (; j < count; j++) {
        compact_attribute *attribute = TupleDescCompactAttr(desc, j);
        if (attribute->attlen <= 0)
            break;
        offset = att_nominal_alignby(offset, attribute->align_bytes);
        attribute->cached_offset = (int32) offset;
        offset += (uint32) attribute->attlen;
    }
}

uint32
walk_to_column(TupleDesc desc, const char *data, const bits8 *bitmap, int target)
{
    bool use_cache = true;
    uint32 offset = 0;

    for (int i = 0;; i++) {
        compact_attribute *attribute = TupleDescCompactAttr(desc, i);

        if (bitmap != nullptr && att_isnull(i, bitmap)) {
            use_cache = false;
            continue;
        }
        if (use_cache && attribute->cached_offset >= 0) {
            offset = (uint32) attribute->cached_offset;
        } else if (attribute->attlen == -1) {
            if (use_cache && offset == att_nominal_alignby(offset, attribute->align_bytes)) {
                attribute->cached_offset = (int32) offset;
            } else {
                offset = att_pointer_alignby(offset, attribute->align_bytes, -1, data);
                use_cache = false;
            }
        } else {
            offset = att_nominal_alignby(offset, attribute->align_bytes);
            if (use_cache)
                attribute->cached_offset = (int32) offset;
        }
        if (i == target)
            return offset;
        offset = att_addlength_pointer(offset, attribute->attlen, data + offset);
        if (attribute->attlen <= 0)
            use_cache = false;
    }
}

Datum
fetch_column(TupleDesc desc, const char *data, const bits8 *bitmap, bool has_varwidth,
             int target)
{
    compact_attribute *attribute = TupleDescCompactAttr(desc, target);
    bool slow = bitmap != nullptr && null_before(bitmap, target);

    if (!slow) {
        if (attribute->cached_offset >= 0)
            return fetch_att(data + attribute->cached_offset, attribute->attbyval,
                             attribute->attlen);
        /* A variable-length value up to here moves the column from row to row. */
        if (has_varwidth) {
            for (int j = 0; j <= target; j++) {
                if (TupleDescCompactAttr(desc, j)->attlen <= 0) {
                    slow = true;
                    break;
                }
            }
        }
    }

    uint32 offset;
    if (!slow) {
        cache_fixed_offsets(desc);
        Assert(attribute->cached_offset >= 0);
        offset = (uint32) attribute->cached_offset;
    } else {
        offset = walk_to_column(desc, data, bitmap, target);
    }
    return fetch_att(data + offset, attribute->attbyval, attribute->attlen);
}

Datum
nocachegetattr(HeapTuple tuple, int attnum, TupleDesc desc)
{
    HeapTupleHeader header = tuple->data;
    const char *data = (const char *) header + header->hoff;
    const bits8 *bitmap = HeapTupleHasNulls(tuple) ? header->null_bitmap : nullptr;

    Assert(attnum > 0 && attnum <= HeapTupleHeaderGetNatts(header));
    return fetch_column(desc, data, bitmap, HeapTupleHasVarWidth(tuple), attnum - 1);
}

bool
heap_attisnull(HeapTuple tuple, int attnum, TupleDesc desc)
{
    if (attnum > HeapTupleHeaderGetNatts(tuple->data)) {
        /*
         * A column the row does not store reads as its missing value; it is null exactly
         * when getmissingattr would say so.
         */
        if (desc != nullptr && attnum <= desc->attribute_count &&
            TupleDescCompactAttr(desc, attnum - 1)->atthasmissing) {
            const TupleConstraints *constraints = desc->constraints;
            return constraints == nullptr || constraints->missing == nullptr ||
                   !constraints->missing[attnum - 1].present;
        }
        return true;
    }
    if (attnum > 0) {
        if (HeapTupleNoNulls(tuple))
            return false;
        return att_isnull(attnum - 1, tuple->data->null_bitmap);
    }
    switch (attnum) {
        case SelfItemPointerAttributeNumber:
        case MinTransactionIdAttributeNumber:
        case MinCommandIdAttributeNumber:
        case MaxTransactionIdAttributeNumber:
        case MaxCommandIdAttributeNumber:
        case TableOidAttributeNumber:
            return false;
        default:
            elog(ERROR, "invalid attnum: %d", attnum);
    }
}

Datum
heap_getsysattr(HeapTuple tuple, int attnum, TupleDesc desc, bool *isnull)
{
    HeapTupleHeader header = tuple->data;

    *isnull = false;
    switch (attnum) {
        case SelfItemPointerAttributeNumber:
            return PointerGetDatum(&tuple->self);
        case MinTransactionIdAttributeNumber:
            return UInt32GetDatum(header->xmin);
        case MaxTransactionIdAttributeNumber:
            return UInt32GetDatum(header->xmax);
        case MinCommandIdAttributeNumber:
        case MaxCommandIdAttributeNumber:
            /* As stored: combo ids are interpreted by the visibility code. */
            return UInt32GetDatum(header->cid);
        case TableOidAttributeNumber:
            return ObjectIdGetDatum(tuple->table_oid);
        default:
            elog(ERROR, "invalid attnum: %d", attnum);
    }
}

/* ----------------------------------------------------------------
 * Missing values
 * ----------------------------------------------------------------
 */

/*
 * The process-wide cache of by-reference missing values: one copy per distinct value in
 * the top memory context, so a value read from a descriptor outlives the descriptor.
 */
typedef struct MissingCacheKey
{
    Size length;
    const char *value;
} MissingCacheKey;

static DynamicHashTable *missing_cache = nullptr;

static uint32
missing_hash(const void *key, Size key_size)
{
    const MissingCacheKey *entry = (const MissingCacheKey *) key;
    return hash_bytes((const unsigned char *) entry->value, (int) entry->length);
}

static int
missing_match(const void *key1, const void *key2, Size key_size)
{
    const MissingCacheKey *a = (const MissingCacheKey *) key1;
    const MissingCacheKey *b = (const MissingCacheKey *) key2;

    if (a->length != b->length)
        return 1;
    return memcmp(a->value, b->value, a->length);
}

static void
init_missing_cache(void)
{
    HashControl control = {};

    control.key_size = sizeof(MissingCacheKey);
    control.entry_size = sizeof(MissingCacheKey);
    control.hash = missing_hash;
    control.match = missing_match;
    control.context = TopMemoryContext;
    missing_cache = hash_create("Missing Values Cache", 32, &control,
                                HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE |
                                    HASHFLAG_CONTEXT);
}

/* The cached copy of a by-reference missing value. */
static Datum
cached_missing_value(const compact_attribute *attribute, Datum value)
{
    if (missing_cache == nullptr)
        init_missing_cache();

    MissingCacheKey key;
    key.value = (const char *) DatumGetPointer(value);
    key.length = attribute->attlen > 0 ? (Size) attribute->attlen : VARSIZE_ANY(key.value);

    MissingCacheKey *entry =
        (MissingCacheKey *) hash_search(missing_cache, &key, HASHACT_FIND, nullptr);
    if (entry != nullptr)
        return PointerGetDatum(entry->value);

    /*
     * Copy first, so that an entry never points at the descriptor's memory; an error in
     * hash_search then leaks the one copy in the top context and changes nothing else.
     */
    char *copy = (char *) MemoryContextAlloc(TopMemoryContext, key.length);
    memcpy(copy, key.value, key.length);
    key.value = copy;
    bool found;
    entry = (MissingCacheKey *) hash_search(missing_cache, &key, HASHACT_ENTER, &found);
    Assert(!found);
    return PointerGetDatum(entry->value);
}

Datum
getmissingattr(TupleDesc desc, int attnum, bool *isnull)
{
    Assert(attnum > 0 && attnum <= desc->attribute_count);
    const compact_attribute *attribute = TupleDescCompactAttr(desc, attnum - 1);

    if (attribute->atthasmissing && desc->constraints != nullptr &&
        desc->constraints->missing != nullptr) {
        const AttrMissing *missing = &desc->constraints->missing[attnum - 1];
        if (missing->present) {
            *isnull = false;
            if (attribute->attbyval)
                return missing->value;
            return cached_missing_value(attribute, missing->value);
        }
    }
    *isnull = true;
    return (Datum) 0;
}

/* ----------------------------------------------------------------
 * Copies
 * ----------------------------------------------------------------
 */

HeapTuple
heap_copytuple(HeapTuple tuple)
{
    if (tuple == nullptr || tuple->data == nullptr)
        return nullptr;

    HeapTuple copy = (HeapTuple) palloc(HEAPTUPLESIZE + tuple->len);
    copy->len = tuple->len;
    copy->self = tuple->self;
    copy->table_oid = tuple->table_oid;
    copy->data = (HeapTupleHeader) ((char *) copy + HEAPTUPLESIZE);
    memcpy((char *) copy->data, (char *) tuple->data, tuple->len);
    return copy;
}

void
heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest)
{
    if (src == nullptr || src->data == nullptr) {
        dest->data = nullptr;
        return;
    }
    dest->len = src->len;
    dest->self = src->self;
    dest->table_oid = src->table_oid;
    dest->data = (HeapTupleHeader) palloc(src->len);
    memcpy((char *) dest->data, (char *) src->data, src->len);
}

Datum
heap_copy_tuple_as_datum(HeapTuple tuple, TupleDesc desc)
{
    /* A composite value must not point into an out-of-line table. */
    if (HeapTupleHasExternal(tuple))
        return toast_flatten_tuple_to_datum(tuple->data, tuple->len, desc);

    HeapTupleHeader copy = (HeapTupleHeader) palloc(tuple->len);
    memcpy((char *) copy, (char *) tuple->data, tuple->len);
    HeapTupleHeaderSetDatumLength(copy, tuple->len);
    HeapTupleHeaderSetTypMod(copy, desc->row_typmod);
    HeapTupleHeaderSetTypeId(copy, desc->row_type);
    return PointerGetDatum(copy);
}

void
heap_freetuple(HeapTuple tuple)
{
    pfree(tuple);
}

/* ----------------------------------------------------------------
 * New rows from old ones
 * ----------------------------------------------------------------
 */

/* The new row takes the old one's addresses; its transaction fields are fresh. */
static HeapTuple
form_replacement(HeapTuple old_tuple, TupleDesc desc, const Datum *values, const bool *isnull)
{
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);

    tuple->data->ctid = old_tuple->data->ctid;
    tuple->self = old_tuple->self;
    tuple->table_oid = old_tuple->table_oid;
    return tuple;
}

HeapTuple
heap_modify_tuple(HeapTuple tuple, TupleDesc desc, const Datum *replace_values,
                  const bool *replace_isnull, const bool *do_replace)
{
    int count = desc->attribute_count;
    Datum *values = (Datum *) palloc(count * sizeof(Datum));
    bool *isnull = (bool *) palloc(count * sizeof(bool));

    heap_deform_tuple(tuple, desc, values, isnull);
    for (int i = 0; i < count; i++) {
        if (do_replace[i]) {
            values[i] = replace_values[i];
            isnull[i] = replace_isnull[i];
        }
    }
    HeapTuple result = form_replacement(tuple, desc, values, isnull);
    pfree(values);
    pfree(isnull);
    return result;
}

HeapTuple
heap_modify_tuple_by_cols(HeapTuple tuple, TupleDesc desc, int column_count,
                          const int *column_numbers, const Datum *replace_values,
                          const bool *replace_isnull)
{
    int count = desc->attribute_count;
    Datum *values = (Datum *) palloc(count * sizeof(Datum));
    bool *isnull = (bool *) palloc(count * sizeof(bool));

    heap_deform_tuple(tuple, desc, values, isnull);
    for (int i = 0; i < column_count; i++) {
        int attnum = column_numbers[i];
        if (attnum <= 0 || attnum > count)
            elog(ERROR, "invalid column number %d", attnum);
        values[attnum - 1] = replace_values[i];
        isnull[attnum - 1] = replace_isnull[i];
    }
    HeapTuple result = form_replacement(tuple, desc, values, isnull);
    pfree(values);
    pfree(isnull);
    return result;
}

/*
 * Writes the row's columns plus the descriptor's missing values for the columns it does
 * not store into a new full or minimal row. Exactly one of heap_result and
 * minimal_result is given and receives the new row.
 */
static void
expand_tuple(HeapTuple *heap_result, MinimalTuple *minimal_result, HeapTuple source,
             TupleDesc desc)
{
    HeapTupleHeader source_header = source->data;
    int source_count = HeapTupleHeaderGetNatts(source_header);
    int count = desc->attribute_count;
    Size source_data_size = source->len - source_header->hoff;
    bool has_nulls = HeapTupleHasNulls(source);
    const AttrMissing *missing =
        desc->constraints != nullptr ? desc->constraints->missing : nullptr;

    Assert(source_count < count);

    /* Size of the added values: alignment counts from the end of the stored data. */
    Size data_size = source_data_size;
    if (missing != nullptr) {
        int first_present = source_count;
        while (first_present < count && !missing[first_present].present) {
            has_nulls = true;
            first_present++;
        }
        for (int i = first_present; i < count; i++) {
            if (!missing[i].present) {
                has_nulls = true;
                continue;
            }
            data_size = add_value_size(TupleDescCompactAttr(desc, i), missing[i].value, data_size);
        }
    } else {
        has_nulls = true;
    }

    int bitmap_length = has_nulls ? BITMAPLEN(count) : 0;
    bits8 *bitmap;
    char *data;
    uint16 *infomask;

    if (heap_result != nullptr) {
        Size header_size = MAXALIGN(SizeofHeapTupleHeader + bitmap_length);
        Size length = header_size + data_size;
        HeapTuple tuple = (HeapTuple) palloc0(HEAPTUPLESIZE + length);
        HeapTupleHeader header = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);

        tuple->data = header;
        tuple->len = (uint32) length;
        tuple->self = source->self;
        tuple->table_oid = source->table_oid;
        HeapTupleHeaderSetDatumLength(header, length);
        HeapTupleHeaderSetTypMod(header, desc->row_typmod);
        HeapTupleHeaderSetTypeId(header, desc->row_type);
        ItemPointerSet(&header->ctid, InvalidBlockNumber, InvalidOffsetNumber);
        header->infomask = source_header->infomask;
        header->infomask2 = (uint16) count;
        header->hoff = (uint8) header_size;
        bitmap = header->null_bitmap;
        data = (char *) header + header_size;
        infomask = &header->infomask;
        *heap_result = tuple;
    } else {
        Size header_size = MAXALIGN(SizeofMinimalTupleHeader + bitmap_length);
        Size length = header_size + data_size;
        MinimalTuple tuple = (MinimalTuple) palloc0(length);

        tuple->len = (uint32) length;
        tuple->infomask = source_header->infomask;
        tuple->infomask2 = (uint16) count;
        tuple->hoff = (uint8) (header_size + MINIMAL_TUPLE_OFFSET);
        bitmap = tuple->null_bitmap;
        data = (char *) tuple + header_size;
        infomask = &tuple->infomask;
        *minimal_result = tuple;
    }

    if (has_nulls) {
        if (HeapTupleHasNulls(source)) {
            memcpy(bitmap, source_header->null_bitmap, BITMAPLEN(source_count));
        } else {
            /* Every stored column is present. */
            memset(bitmap, 0xFF, source_count / 8);
            if (source_count % 8 != 0)
                bitmap[source_count / 8] = (bits8) ((1 << (source_count % 8)) - 1);
        }
    }

    memcpy(data, (const char *) source_header + source_header->hoff, source_data_size);
    data += source_data_size;

    for (int i = source_count; i < count; i++) {
        if (missing != nullptr && missing[i].present) {
            if (has_nulls)
                bitmap[i >> 3] |= (bits8) (1 << (i & 0x07));
            /* Keep the flags the stored columns set: fill_value only adds. */
            fill_value(TupleDescCompactAttr(desc, i), missing[i].value, &data, infomask);
        } else {
            *infomask |= HEAP_HASNULL;
        }
    }
}

HeapTuple
heap_expand_tuple(HeapTuple tuple, TupleDesc desc)
{
    HeapTuple result = nullptr;
    expand_tuple(&result, nullptr, tuple, desc);
    return result;
}

MinimalTuple
minimal_expand_tuple(HeapTuple tuple, TupleDesc desc)
{
    MinimalTuple result = nullptr;
    expand_tuple(nullptr, &result, tuple, desc);
    return result;
}

/* ----------------------------------------------------------------
 * The minimal form
 * ----------------------------------------------------------------
 */

MinimalTuple
heap_copy_minimal_tuple(MinimalTuple mtuple, Size extra)
{
    Assert(extra == MAXALIGN(extra));
    char *memory = (char *) palloc(extra + mtuple->len);

    memset(memory, 0, extra);
    MinimalTuple copy = (MinimalTuple) (memory + extra);
    memcpy(copy, mtuple, mtuple->len);
    return copy;
}

void
heap_free_minimal_tuple(MinimalTuple mtuple)
{
    pfree(mtuple);
}

HeapTuple
heap_tuple_from_minimal_tuple(MinimalTuple mtuple)
{
    uint32 length = mtuple->len + MINIMAL_TUPLE_OFFSET;
    HeapTuple tuple = (HeapTuple) palloc(HEAPTUPLESIZE + length);

    tuple->len = length;
    ItemPointerSet(&tuple->self, InvalidBlockNumber, InvalidOffsetNumber);
    tuple->table_oid = InvalidOid;
    tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
    memset(tuple->data, 0, offsetof(HeapTupleHeaderData, infomask2));
    memcpy((char *) tuple->data + offsetof(HeapTupleHeaderData, infomask2),
           (char *) mtuple + offsetof(MinimalTupleData, infomask2),
           mtuple->len - offsetof(MinimalTupleData, infomask2));
    return tuple;
}

MinimalTuple
minimal_tuple_from_heap_tuple(HeapTuple tuple, Size extra)
{
    Assert(extra == MAXALIGN(extra));
    Assert(tuple->len > MINIMAL_TUPLE_OFFSET);
    uint32 length = tuple->len - MINIMAL_TUPLE_OFFSET;
    char *memory = (char *) palloc(extra + length);

    memset(memory, 0, extra);
    MinimalTuple result = (MinimalTuple) (memory + extra);
    memcpy(result, (char *) tuple->data + MINIMAL_TUPLE_OFFSET, length);
    result->len = length;
    return result;
}

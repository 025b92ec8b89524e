/*
 * partbounds.cpp
 *    The bound set of a partitioned table: built from the partitions' stored bound
 *    specifications, compared, copied and searched.
 *
 * Everything that finds the partition for a value works on a PartitionBounds: row routing,
 * partition pruning, the checks of a new partition's bound and partitionwise joins. The
 * entries are sorted by the key's support functions, and the canonical partition numbers
 * follow that order: a list partition's number follows its smallest value, a range
 * partition's its upper bound, a hash partition's its (modulus, remainder) pair. The
 * partition descriptor keeps the partitions' OIDs in the same order, so an index found here
 * is directly a position there.
 *
 * Invariants of a built set: list entries are distinct values in ascending order; range
 * entries are distinct bound points in ascending order, and part_index_map holds -1 for an
 * entry that is only a lower bound; hash pairs are sorted by modulus, then remainder, and
 * each modulus divides the next larger one (the bound checks guarantee it). Each partition
 * index occurs in part_index_map or as null_partition or default_partition.
 *
 * The hash rule (compute_partition_hash_value) decides where stored rows live, so it must
 * stay bit for bit the same across versions.
 */
#include "norvex.h"

#include "access/relation.h"
#include "access/skey.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "parser/parse_coerce.h"
#include "partitioning/partbounds.h"
#include "partitioning/partdesc.h"
#include "port/qz_qsort.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* The column of qz_class that holds a partition's bound (node text). */
#define PARTBOUNDS_CLASS_RELPARTBOUND_COLUMN 34

/* One hash bound while building: its pair and its position in the input. */
typedef struct HashBoundEntry
{
    int modulus;
    int remainder;
    int index;
} HashBoundEntry;

/* One list value while building: the value and the position of the bound it came from. */
typedef struct ListValueEntry
{
    int index;
    Datum value;
} ListValueEntry;

/* What the sort comparators need of the key. */
typedef struct BoundSortKey
{
    int key_count;
    FunctionLookup *support_functions;
    const Oid *collations;
} BoundSortKey;

/* The hash pair order: smaller modulus first, equal moduli by smaller remainder. */
static int32
partition_hbound_cmp(int modulus1, int remainder1, int modulus2, int remainder2)
{
    if (modulus1 != modulus2)
        return modulus1 < modulus2 ? -1 : 1;
    if (remainder1 != remainder2)
        return remainder1 < remainder2 ? -1 : 1;
    return 0;
}

static int
hash_bound_entry_cmp(const void *a, const void *b)
{
    const HashBoundEntry *h1 = (const HashBoundEntry *) a;
    const HashBoundEntry *h2 = (const HashBoundEntry *) b;
    return partition_hbound_cmp(h1->modulus, h1->remainder, h2->modulus, h2->remainder);
}

static int
list_value_entry_cmp(const void *a, const void *b, void *arg)
{
    const BoundSortKey *key = (const BoundSortKey *) arg;
    Datum value1 = ((const ListValueEntry *) a)->value;
    Datum value2 = ((const ListValueEntry *) b)->value;
    return DatumGetInt32(
        FunctionCall2Coll(&key->support_functions[0], key->collations[0], value1, value2));
}

static int
range_bound_cmp(const void *a, const void *b, void *arg)
{
    const BoundSortKey *key = (const BoundSortKey *) arg;
    const RangeBound *b1 = *(RangeBound *const *) a;
    const RangeBound *b2 = *(RangeBound *const *) b;
    return compare_range_bounds(key->key_count, key->support_functions, key->collations,
                                b1->datums, b1->kind, b1->lower, b2);
}

/* A zeroed bound set of the key's strategy with no NULL and no default partition. */
static PartitionBounds
new_bound_set(PartitionKey key)
{
    PartitionBounds bounds = (PartitionBounds) palloc0(sizeof(PartitionBoundsData));
    bounds->strategy = key->partition_strategy;
    bounds->null_partition = -1;
    bounds->default_partition = -1;
    return bounds;
}

static void
check_spec_strategy(const PartitionBoundSpec *spec, char strategy)
{
    if (spec->strategy != strategy)
        elog(ERROR, "invalid strategy in partition bound spec");
}

/*
 * Per-entry datum arrays pointing into one block of count x width datums, instead of one
 * allocation per entry.
 */
static Datum **
allocate_bound_datums(int count, int width)
{
    Datum **datums = (Datum **) palloc(sizeof(Datum *) * Max(count, 1));
    Datum *block = (Datum *) palloc0(sizeof(Datum) * Max(count * width, 1));
    for (int i = 0; i < count; i++)
        datums[i] = &block[i * width];
    return datums;
}

static RangeDatumKind **
allocate_bound_kinds(int count, int width)
{
    RangeDatumKind **kinds = (RangeDatumKind **) palloc(sizeof(RangeDatumKind *) * Max(count, 1));
    RangeDatumKind *block =
        (RangeDatumKind *) palloc0(sizeof(RangeDatumKind) * Max(count * width, 1));
    for (int i = 0; i < count; i++)
        kinds[i] = &block[i * width];
    return kinds;
}

/* ----------------------------------------------------------------
 * Building
 * ----------------------------------------------------------------
 */

static PartitionBounds
create_hash_bounds(PartitionBoundSpec **boundspecs, int nparts, PartitionKey key,
                   int **mapping)
{
    PartitionBounds bounds = new_bound_set(key);
    HashBoundEntry *entries = (HashBoundEntry *) palloc(sizeof(HashBoundEntry) * Max(nparts, 1));
    for (int i = 0; i < nparts; i++) {
        check_spec_strategy(boundspecs[i], 'h');
        entries[i].modulus = boundspecs[i]->modulus;
        entries[i].remainder = boundspecs[i]->remainder;
        entries[i].index = i;
    }
    qz_qsort(entries, nparts, sizeof(HashBoundEntry), hash_bound_entry_cmp);

    int greatest_modulus = nparts > 0 ? entries[nparts - 1].modulus : 0;
    bounds->bound_count = nparts;
    bounds->index_count = greatest_modulus;
    bounds->bound_datums = allocate_bound_datums(nparts, 2);
    bounds->part_index_map = (int *) palloc(sizeof(int) * Max(greatest_modulus, 1));
    for (int r = 0; r < greatest_modulus; r++)
        bounds->part_index_map[r] = -1;

    for (int i = 0; i < nparts; i++) {
        int modulus = entries[i].modulus;
        int remainder = entries[i].remainder;
        bounds->bound_datums[i][0] = Int32GetDatum(modulus);
        bounds->bound_datums[i][1] = Int32GetDatum(remainder);
        /* Every remainder of the greatest modulus that this pair covers. */
        for (int r = remainder; r < greatest_modulus; r += modulus)
            bounds->part_index_map[r] = i;
        (*mapping)[entries[i].index] = i;
    }
    pfree(entries);
    return bounds;
}

/* The number of non-null values listed by the non-default specifications. */
static int
count_nonnull_list_values(PartitionBoundSpec **boundspecs, int nparts)
{
    int count = 0;
    for (int i = 0; i < nparts; i++) {
        if (boundspecs[i]->is_default)
            continue;
        ListCell *cell;
        foreach (cell, boundspecs[i]->listdatums) {
            if (!((Const *) lfirst(cell))->constisnull)
                count++;
        }
    }
    return count;
}

/*
 * Marks the partitions that a scan in canonical order would not read in value order: those
 * whose values are interleaved with another partition's, the one holding NULL (which sorts
 * after every value) when it holds other values too, and the default partition.
 */
static void
compute_interleaved_set(PartitionBounds bounds, int nparts)
{
    if (nparts <= 1)
        return;
    int single_partitions = bounds->bound_count + (bounds->null_partition != -1 ? 1 : 0) +
                            (bounds->default_partition != -1 ? 1 : 0);
    if (single_partitions != nparts) {
        int previous = -1;
        for (int i = 0; i < bounds->bound_count; i++) {
            int index = bounds->part_index_map[i];
            if (index < previous)
                bounds->interleaved_set = bms_add_member(bounds->interleaved_set, index);
            else if (index == bounds->null_partition)
                bounds->interleaved_set = bms_add_member(bounds->interleaved_set, index);
            previous = index;
        }
    }
    if (bounds->default_partition != -1)
        bounds->interleaved_set =
            bms_add_member(bounds->interleaved_set, bounds->default_partition);
}

static PartitionBounds
create_list_bounds(PartitionBoundSpec **boundspecs, int nparts, PartitionKey key,
                   int **mapping)
{
    PartitionBounds bounds = new_bound_set(key);
    int null_holder = -1;
    int default_spec = -1;

    int value_count = count_nonnull_list_values(boundspecs, nparts);
    ListValueEntry *entries =
        (ListValueEntry *) palloc(sizeof(ListValueEntry) * Max(value_count, 1));
    int filled = 0;
    for (int i = 0; i < nparts; i++) {
        PartitionBoundSpec *spec = boundspecs[i];
        check_spec_strategy(spec, 'l');
        if (spec->is_default) {
            default_spec = i;
            continue;
        }
        ListCell *cell;
        foreach (cell, spec->listdatums) {
            Const *value = (Const *) lfirst(cell);
            if (value->constisnull) {
                if (null_holder != -1)
                    elog(ERROR, "found null more than once");
                null_holder = i;
                continue;
            }
            entries[filled].index = i;
            entries[filled].value = value->constvalue;
            filled++;
        }
    }
    Assert(filled == value_count);

    BoundSortKey sort_key = {key->key_count, key->support_functions, key->collations};
    qsort_arg(entries, value_count, sizeof(ListValueEntry), list_value_entry_cmp, &sort_key);

    bounds->bound_count = value_count;
    bounds->index_count = value_count;
    bounds->bound_datums = allocate_bound_datums(value_count, 1);
    bounds->part_index_map = (int *) palloc(sizeof(int) * Max(value_count, 1));

    int next_index = 0;
    for (int i = 0; i < value_count; i++) {
        bounds->bound_datums[i][0] =
            datumCopy(entries[i].value, key->type_byvals[0], key->type_lens[0]);
        int spec = entries[i].index;
        if ((*mapping)[spec] == -1)
            (*mapping)[spec] = next_index++;
        bounds->part_index_map[i] = (*mapping)[spec];
    }

    /* A partition that lists only NULL gets its number after the partitions with values. */
    if (null_holder != -1) {
        if ((*mapping)[null_holder] == -1)
            (*mapping)[null_holder] = next_index++;
        bounds->null_partition = (*mapping)[null_holder];
    }
    if (default_spec != -1) {
        (*mapping)[default_spec] = next_index++;
        bounds->default_partition = (*mapping)[default_spec];
    }
    Assert(next_index == nparts);

    compute_interleaved_set(bounds, nparts);
    pfree(entries);
    return bounds;
}

/*
 * Whether two sorted range bounds stand for the same point: equal kinds and values up to
 * the first column where both are MINVALUE or both MAXVALUE (later columns do not count).
 * The lower/upper flag is no part of the test.
 */
static bool
range_bound_points_equal(PartitionKey key, const RangeBound *a, const RangeBound *b)
{
    for (int j = 0; j < key->key_count; j++) {
        if (a->kind[j] != b->kind[j])
            return false;
        if (a->kind[j] != PARTITION_RANGE_DATUM_VALUE)
            return true;
        int32 cmp = DatumGetInt32(FunctionCall2Coll(&key->support_functions[j],
                                                    key->collations[j], a->datums[j],
                                                    b->datums[j]));
        if (cmp != 0)
            return false;
    }
    return true;
}

static PartitionBounds
create_range_bounds(PartitionBoundSpec **boundspecs, int nparts, PartitionKey key,
                    int **mapping)
{
    PartitionBounds bounds = new_bound_set(key);
    int key_count = key->key_count;
    int default_spec = -1;

    RangeBound **all_bounds = (RangeBound **) palloc(sizeof(RangeBound *) * Max(2 * nparts, 1));
    int bound_total = 0;
    for (int i = 0; i < nparts; i++) {
        PartitionBoundSpec *spec = boundspecs[i];
        check_spec_strategy(spec, 'r');
        if (spec->is_default) {
            default_spec = i;
            continue;
        }
        all_bounds[bound_total++] = make_one_partition_rbound(key, i, spec->lowerdatums, true);
        all_bounds[bound_total++] = make_one_partition_rbound(key, i, spec->upperdatums, false);
    }

    BoundSortKey sort_key = {key_count, key->support_functions, key->collations};
    qsort_arg(all_bounds, bound_total, sizeof(RangeBound *), range_bound_cmp, &sort_key);

    /*
     * Keep one bound per distinct point. Of equal bounds the first in sort order stays; an
     * upper bound sorts before an equal lower bound, so where one partition ends and the
     * next begins the entry keeps the ending partition's index.
     */
    RangeBound **kept = (RangeBound **) palloc(sizeof(RangeBound *) * Max(bound_total, 1));
    int kept_count = 0;
    const RangeBound *previous = nullptr;
    for (int i = 0; i < bound_total; i++) {
        if (previous == nullptr || !range_bound_points_equal(key, all_bounds[i], previous))
            kept[kept_count++] = all_bounds[i];
        previous = all_bounds[i];
    }

    bounds->bound_count = kept_count;
    bounds->index_count = kept_count + 1;
    bounds->bound_datums = allocate_bound_datums(kept_count, key_count);
    bounds->bound_kinds = allocate_bound_kinds(kept_count, key_count);
    bounds->part_index_map = (int *) palloc(sizeof(int) * (kept_count + 1));

    int next_index = 0;
    for (int i = 0; i < kept_count; i++) {
        const RangeBound *bound = kept[i];
        for (int j = 0; j < key_count; j++) {
            bounds->bound_kinds[i][j] = bound->kind[j];
            if (bound->kind[j] == PARTITION_RANGE_DATUM_VALUE)
                bounds->bound_datums[i][j] =
                    datumCopy(bound->datums[j], key->type_byvals[j], key->type_lens[j]);
        }
        if (bound->lower) {
            bounds->part_index_map[i] = -1;
            continue;
        }
        if ((*mapping)[bound->index] == -1)
            (*mapping)[bound->index] = next_index++;
        bounds->part_index_map[i] = (*mapping)[bound->index];
    }
    if (default_spec != -1) {
        (*mapping)[default_spec] = next_index++;
        bounds->default_partition = (*mapping)[default_spec];
    }
    bounds->part_index_map[kept_count] = -1;
    Assert(next_index == nparts);

    for (int i = 0; i < bound_total; i++) {
        pfree(all_bounds[i]->datums);
        pfree(all_bounds[i]->kind);
        pfree(all_bounds[i]);
    }
    pfree(all_bounds);
    pfree(kept);
    return bounds;
}

PartitionBounds
partition_bounds_create(PartitionBoundSpec **boundspecs, int nparts, PartitionKey key,
                        int **mapping)
{
    *mapping = (int *) palloc(sizeof(int) * Max(nparts, 1));
    for (int i = 0; i < nparts; i++)
        (*mapping)[i] = -1;

    switch (key->partition_strategy) {
    case 'h':
        return create_hash_bounds(boundspecs, nparts, key, mapping);
    case 'l':
        return create_list_bounds(boundspecs, nparts, key, mapping);
    case 'r':
        return create_range_bounds(boundspecs, nparts, key, mapping);
    default:
        return nullptr;
    }
}

RangeBound *
make_one_partition_rbound(PartitionKey key, int index, List *datums, bool lower)
{
    RangeBound *bound = (RangeBound *) palloc0(sizeof(RangeBound));
    bound->index = index;
    bound->datums = (Datum *) palloc0(sizeof(Datum) * Max(key->key_count, 1));
    bound->kind = (RangeDatumKind *) palloc0(sizeof(RangeDatumKind) * Max(key->key_count, 1));
    bound->lower = lower;

    int column = 0;
    ListCell *cell;
    foreach (cell, datums) {
        PartitionRangeDatum *datum = (PartitionRangeDatum *) lfirst(cell);
        bound->kind[column] = datum->kind;
        if (datum->kind == PARTITION_RANGE_DATUM_VALUE) {
            Const *value = (Const *) datum->value;
            if (value->constisnull)
                elog(ERROR, "invalid range bound datum");
            bound->datums[column] = value->constvalue;
        }
        column++;
    }
    return bound;
}

/* ----------------------------------------------------------------
 * Equality, copy and ordering
 * ----------------------------------------------------------------
 */

bool
partition_bounds_equal(int partnatts, const int16 *parttyplen, const bool *parttypbyval,
                       PartitionBounds b1, PartitionBounds b2)
{
    if (b1->strategy != b2->strategy || b1->bound_count != b2->bound_count ||
        b1->index_count != b2->index_count || b1->null_partition != b2->null_partition ||
        b1->default_partition != b2->default_partition)
        return false;
    for (int i = 0; i < b1->index_count; i++) {
        if (b1->part_index_map[i] != b2->part_index_map[i])
            return false;
    }
    /* Equal index maps of hash sets imply equal (modulus, remainder) pairs. */
    if (b1->strategy == 'h')
        return true;

    for (int i = 0; i < b1->bound_count; i++) {
        for (int j = 0; j < partnatts; j++) {
            if (b1->bound_kinds != nullptr) {
                if (b1->bound_kinds[i][j] != b2->bound_kinds[i][j])
                    return false;
                if (b1->bound_kinds[i][j] != PARTITION_RANGE_DATUM_VALUE)
                    continue;
            }
            /*
             * Binary images, not the support function: any change of the stored bounds
             * counts, and no user function runs (this may be called in an aborted
             * transaction).
             */
            if (!datumIsEqual(b1->bound_datums[i][j], b2->bound_datums[i][j], parttypbyval[j],
                              parttyplen[j]))
                return false;
        }
    }
    return true;
}

PartitionBounds
partition_bounds_copy(PartitionBounds src, PartitionKey key)
{
    PartitionBounds dest = (PartitionBounds) palloc(sizeof(PartitionBoundsData));
    dest->strategy = src->strategy;
    dest->bound_count = src->bound_count;
    dest->index_count = src->index_count;
    dest->null_partition = src->null_partition;
    dest->default_partition = src->default_partition;
    dest->interleaved_set = bms_copy(src->interleaved_set);
    dest->part_index_map = (int *) palloc(sizeof(int) * Max(src->index_count, 1));
    memcpy(dest->part_index_map, src->part_index_map, sizeof(int) * src->index_count);

    bool is_hash = src->strategy == 'h';
    int width = is_hash ? 2 : key->key_count;
    int count = src->bound_count;
    dest->bound_kinds = nullptr;
    if (src->bound_kinds != nullptr) {
        dest->bound_kinds = allocate_bound_kinds(count, width);
        for (int i = 0; i < count; i++)
            memcpy(dest->bound_kinds[i], src->bound_kinds[i], sizeof(RangeDatumKind) * width);
    }
    dest->bound_datums = allocate_bound_datums(count, width);
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < width; j++) {
            if (is_hash) {
                dest->bound_datums[i][j] = src->bound_datums[i][j];
                continue;
            }
            if (dest->bound_kinds != nullptr &&
                dest->bound_kinds[i][j] != PARTITION_RANGE_DATUM_VALUE)
                continue;
            dest->bound_datums[i][j] =
                datumCopy(src->bound_datums[i][j], key->type_byvals[j], key->type_lens[j]);
        }
    }
    return dest;
}

bool
partitions_are_ordered(PartitionBounds boundinfo, Bitmapset *live_parts)
{
    switch (boundinfo->strategy) {
    case 'r':
        /* The default partition holds values from the gaps, out of order. */
        return boundinfo->default_partition == -1 ||
               !bms_is_member(boundinfo->default_partition, live_parts);
    case 'l':
        return !bms_overlap(live_parts, boundinfo->interleaved_set);
    default:
        return false;
    }
}

int
get_hash_partition_greatest_modulus(PartitionBounds boundinfo)
{
    Assert(boundinfo != nullptr && boundinfo->strategy == 'h');
    return boundinfo->index_count;
}

/* ----------------------------------------------------------------
 * Comparisons and searches
 * ----------------------------------------------------------------
 */

int32
compare_range_bounds(int partnatts, FunctionLookup *partsupfunc, const Oid *partcollation,
                     const Datum *datums1, const RangeDatumKind *kind1, bool lower1,
                     const RangeBound *b2)
{
    int32 colnum = 0;
    int32 cmpval = 0;
    for (int i = 0; i < partnatts; i++) {
        colnum++;
        if (kind1[i] < b2->kind[i])
            return -colnum;
        if (kind1[i] > b2->kind[i])
            return colnum;
        /* Both MINVALUE or both MAXVALUE: later columns do not count. */
        if (kind1[i] != PARTITION_RANGE_DATUM_VALUE)
            break;
        cmpval = DatumGetInt32(
            FunctionCall2Coll(&partsupfunc[i], partcollation[i], datums1[i], b2->datums[i]));
        if (cmpval != 0)
            break;
    }
    /* At the same point a lower bound is greater than an upper bound. */
    if (cmpval == 0 && lower1 != b2->lower)
        cmpval = lower1 ? 1 : -1;
    if (cmpval == 0)
        return 0;
    return cmpval < 0 ? -colnum : colnum;
}

int32
partition_rbound_datum_cmp(FunctionLookup *partsupfunc, const Oid *partcollation,
                           const Datum *rb_datums, const RangeDatumKind *rb_kind,
                           const Datum *tuple_datums, int n_tuple_datums)
{
    int32 cmpval = -1;
    for (int i = 0; i < n_tuple_datums; i++) {
        if (rb_kind[i] == PARTITION_RANGE_DATUM_MINVALUE)
            return -1;
        if (rb_kind[i] == PARTITION_RANGE_DATUM_MAXVALUE)
            return 1;
        cmpval = DatumGetInt32(FunctionCall2Coll(&partsupfunc[i], partcollation[i],
                                                 rb_datums[i], tuple_datums[i]));
        if (cmpval != 0)
            break;
    }
    return cmpval;
}

/*
 * The searches below share one shape: the greatest position whose entry is less than or
 * equal to the probe, -1 when every entry is greater; they stop early at an equal entry.
 */

int
partition_list_bsearch(FunctionLookup *partsupfunc, const Oid *partcollation,
                       PartitionBounds boundinfo, Datum value, bool *is_equal)
{
    int lo = -1;
    int hi = boundinfo->bound_count - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        int32 cmpval = DatumGetInt32(FunctionCall2Coll(&partsupfunc[0], partcollation[0],
                                                       boundinfo->bound_datums[mid][0], value));
        if (cmpval <= 0) {
            lo = mid;
            *is_equal = (cmpval == 0);
            if (*is_equal)
                break;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int
partition_range_datum_bsearch(FunctionLookup *partsupfunc, const Oid *partcollation,
                              PartitionBounds boundinfo, int nvalues, const Datum *values,
                              bool *is_equal)
{
    int lo = -1;
    int hi = boundinfo->bound_count - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        int32 cmpval =
            partition_rbound_datum_cmp(partsupfunc, partcollation, boundinfo->bound_datums[mid],
                                       boundinfo->bound_kinds[mid], values, nvalues);
        if (cmpval <= 0) {
            lo = mid;
            *is_equal = (cmpval == 0);
            if (*is_equal)
                break;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int
partition_hash_bsearch(PartitionBounds boundinfo, int modulus, int remainder)
{
    int lo = -1;
    int hi = boundinfo->bound_count - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        int32 cmpval = partition_hbound_cmp(DatumGetInt32(boundinfo->bound_datums[mid][0]),
                                            DatumGetInt32(boundinfo->bound_datums[mid][1]),
                                            modulus, remainder);
        if (cmpval <= 0) {
            lo = mid;
            if (cmpval == 0)
                break;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int
range_bound_bsearch(int partnatts, FunctionLookup *partsupfunc, const Oid *partcollation,
                    PartitionBounds boundinfo, const RangeBound *probe, int32 *cmpval)
{
    int lo = -1;
    int hi = boundinfo->bound_count - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        /* An entry is a lower bound exactly when no partition ends there. */
        bool entry_is_lower = boundinfo->part_index_map[mid] == -1;
        *cmpval = compare_range_bounds(partnatts, partsupfunc, partcollation,
                                       boundinfo->bound_datums[mid], boundinfo->bound_kinds[mid],
                                       entry_is_lower, probe);
        if (*cmpval <= 0) {
            lo = mid;
            if (*cmpval == 0)
                break;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

/* ----------------------------------------------------------------
 * Hash partitioning
 * ----------------------------------------------------------------
 */

/* Folds one column's hash into the row hash; unsigned arithmetic wraps around. */
static inline uint64
combine_partition_hash(uint64 row_hash, uint64 column_hash)
{
    row_hash ^= column_hash + UINT64CONST(0x49A0F4DD15E5A8E3) + (row_hash << 54) + (row_hash >> 7);
    return row_hash;
}

uint64
compute_partition_hash_value(int partnatts, FunctionLookup *partsupfunc,
                             const Oid *partcollation, const Datum *values, const bool *isnull)
{
    uint64 row_hash = 0;
    Datum seed = UInt64GetDatum(HASH_PARTITION_SEED);
    for (int i = 0; i < partnatts; i++) {
        /* Null columns leave the hash as it is. */
        if (isnull[i])
            continue;
        Datum hash = FunctionCall2Coll(&partsupfunc[i], partcollation[i], values[i], seed);
        row_hash = combine_partition_hash(row_hash, DatumGetUInt64(hash));
    }
    return row_hash;
}

/*
 * What satisfies_hash_partition keeps per call site, so that the parent is opened and the
 * argument types checked only when the parent changes.
 */
typedef struct HashPartitionCallCache
{
    Oid relid;
    int nkeys;
    Oid variadic_type;      /* element type of a VARIADIC array, else 0 */
    int16 variadic_typlen;
    bool variadic_typbyval;
    char variadic_typalign;
    Oid partcollid[PARTITION_MAX_KEYS];
    FunctionLookup partsupfunc[];
} HashPartitionCallCache;

static HashPartitionCallCache *
build_hash_partition_cache(FunctionCallRecord *fcinfo, Oid parent_id)
{
    FunctionLookup *flinfo = fcinfo->lookup;
    bool variadic_call = get_fn_expr_variadic(flinfo);
    int nargs = QZ_NARGS() - 3;

    Relation parent = relation_open(parent_id, AccessShareLock);
    PartitionKey key = RelationGetPartitionKey(parent);
    if (key == nullptr || key->partition_strategy != 'h')
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("\"%s\" is not a hash partitioned table", get_rel_name(parent_id)));

    HashPartitionCallCache *cache = (HashPartitionCallCache *) MemoryContextAllocZero(
        flinfo->memory_context, offsetof(HashPartitionCallCache, partsupfunc) +
                                    sizeof(FunctionLookup) * Max(key->key_count, 1));
    cache->relid = parent_id;
    cache->nkeys = key->key_count;
    memcpy(cache->partcollid, key->collations, sizeof(Oid) * key->key_count);

    if (!variadic_call) {
        if (key->key_count != nargs)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("number of partitioning columns (%d) does not match number of "
                           "partition keys provided (%d)",
                           key->key_count, nargs));
        for (int j = 0; j < key->key_count; j++) {
            Oid argtype = get_fn_expr_argtype(flinfo, j + 3);
            if (argtype != key->type_ids[j] && !IsBinaryCoercible(argtype, key->type_ids[j]))
                ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("column %d of the partition key has type %s, but supplied "
                               "value is of type %s",
                               j + 1, format_type_be(key->type_ids[j]),
                               format_type_be(argtype)));
            fmgr_info_copy(&cache->partsupfunc[j], &key->support_functions[j],
                           flinfo->memory_context);
        }
    } else {
        ArrayType *variadic_array = QZ_GETARG_ARRAYTYPE_P(3);
        cache->variadic_type = ARR_ELEMTYPE(variadic_array);
        get_typlenbyvalalign(cache->variadic_type, &cache->variadic_typlen,
                             &cache->variadic_typbyval, &cache->variadic_typalign);
        for (int j = 0; j < key->key_count; j++) {
            if (key->type_ids[j] != cache->variadic_type)
                ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("column %d of the partition key has type \"%s\", but supplied "
                               "value is of type \"%s\"",
                               j + 1, format_type_be(key->type_ids[j]),
                               format_type_be(cache->variadic_type)));
        }
        /* Every element has the array's type: the first column's function serves all. */
        fmgr_info_copy(&cache->partsupfunc[0], &key->support_functions[0],
                       flinfo->memory_context);
    }
    /* Keep the lock to the end of the transaction. */
    relation_close(parent, NoLock);
    return cache;
}

Datum
satisfies_hash_partition(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0) || QZ_ARGISNULL(1) || QZ_ARGISNULL(2))
        QZ_RETURN_BOOL(false);
    Oid parent_id = QZ_GETARG_OID(0);
    int modulus = QZ_GETARG_INT32(1);
    int remainder = QZ_GETARG_INT32(2);

    if (modulus <= 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("modulus for hash partition must be an integer value greater than zero"));
    if (remainder < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("remainder for hash partition must be an integer value greater than or "
                       "equal to zero"));
    if (remainder >= modulus)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("remainder for hash partition must be less than modulus"));

    /*
     * VARIADIC NULL provides no key values at all; no partition can be said to hold such a
     * row (reading the absent array would crash).
     */
    if (get_fn_expr_variadic(fcinfo->lookup) && QZ_ARGISNULL(3))
        QZ_RETURN_BOOL(false);

    /*
     * The cache is attached only once it is complete: an ERROR while building it leaves the
     * call site as it was, and the next call builds it again.
     */
    HashPartitionCallCache *cache = (HashPartitionCallCache *) fcinfo->lookup->extra;
    if (cache == nullptr || cache->relid != parent_id) {
        HashPartitionCallCache *fresh = build_hash_partition_cache(fcinfo, parent_id);
        if (cache != nullptr)
            pfree(cache);
        fcinfo->lookup->extra = fresh;
        cache = fresh;
    }

    uint64 row_hash = 0;
    Datum seed = UInt64GetDatum(HASH_PARTITION_SEED);
    if (cache->variadic_type == InvalidOid) {
        int nargs = QZ_NARGS() - 3;
        for (int i = 0; i < nargs; i++) {
            if (QZ_ARGISNULL(i + 3))
                continue;
            Datum hash = FunctionCall2Coll(&cache->partsupfunc[i], cache->partcollid[i],
                                           QZ_GETARG_DATUM(i + 3), seed);
            row_hash = combine_partition_hash(row_hash, DatumGetUInt64(hash));
        }
    } else {
        ArrayType *variadic_array = QZ_GETARG_ARRAYTYPE_P(3);
        Datum *elements;
        bool *nulls;
        int element_count;
        deconstruct_array(variadic_array, cache->variadic_type, cache->variadic_typlen,
                          cache->variadic_typbyval, cache->variadic_typalign, &elements, &nulls,
                          &element_count);
        if (element_count != cache->nkeys)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("number of partitioning columns (%d) does not match number of "
                           "partition keys provided (%d)",
                           cache->nkeys, element_count));
        for (int i = 0; i < element_count; i++) {
            if (nulls[i])
                continue;
            Datum hash = FunctionCall2Coll(&cache->partsupfunc[0], cache->partcollid[0],
                                           elements[i], seed);
            row_hash = combine_partition_hash(row_hash, DatumGetUInt64(hash));
        }
    }
    QZ_RETURN_BOOL(row_hash % (uint64) modulus == (uint64) remainder);
}

/* ----------------------------------------------------------------
 * Partition constraints
 *
 * A partition's implicit constraint is derived from its bound whenever needed, never
 * stored. It is an implicitly ANDed list written over the parent's columns (range-table
 * entry 1, the parent's column numbers); callers map it to a partition's columns.
 * ----------------------------------------------------------------
 */

/*
 * The operator of the key column's family for the strategy, with both inputs of the
 * operator class's input type. need_relabel says whether the key side must be relabelled
 * to that type (not for record or polymorphic classes, which accept the column as it is).
 */
static Oid
get_partition_operator(PartitionKey key, int column, StrategyNumber strategy,
                       bool *need_relabel)
{
    Oid input_type = key->opclass_input_types[column];
    Oid operator_id =
        get_opfamily_member(key->operator_families[column], input_type, input_type, strategy);
    if (!OidIsValid(operator_id))
        elog(ERROR, "missing operator %d(%u,%u) in partition opfamily %u", strategy, input_type,
             input_type, key->operator_families[column]);
    *need_relabel = key->type_ids[column] != input_type && input_type != RECORDOID &&
                    !IsPolymorphicType(input_type);
    return operator_id;
}

Node *
make_partition_key_opexpr(PartitionKey key, int keynum, StrategyNumber strategy, Node *arg1,
                          Node *arg2)
{
    bool need_relabel = false;
    Oid operator_id = get_partition_operator(key, keynum, strategy, &need_relabel);
    Oid collation = key->collations[keynum];

    if (!IsA(arg1, Const) && (need_relabel || collation != key->type_collations[keynum]))
        arg1 = (Node *) makeRelabelType(arg1, key->opclass_input_types[keynum], -1,
                                        collation, COERCE_EXPLICIT_CAST);

    switch (key->partition_strategy) {
    case 'l': {
        List *values = (List *) arg2;
        int value_count = list_length(values);
        Oid key_type = key->type_ids[keynum];
        if (value_count > 1 && !OidIsValid(get_element_type(key_type))) {
            ArrayExpr *array = makeNode(ArrayExpr);
            array->array_typeid = get_array_type(key_type);
            array->array_collid = key->type_collations[keynum];
            array->element_typeid = key_type;
            array->elements = values;
            array->multidims = false;
            array->list_start = -1;
            array->list_end = -1;
            array->location = -1;

            ScalarArrayOpExpr *any = makeNode(ScalarArrayOpExpr);
            any->opno = operator_id;
            any->opfuncid = get_opcode(operator_id);
            any->hashfuncid = InvalidOid;
            any->negfuncid = InvalidOid;
            any->useOr = true;
            any->inputcollid = collation;
            any->args = list_make2(arg1, array);
            any->location = -1;
            return (Node *) any;
        }
        /* One value, or an array-typed key whose values cannot form an array of arrays. */
        List *clauses = NIL;
        ListCell *cell;
        foreach (cell, values) {
            clauses = lappend(clauses, make_opclause(operator_id, BOOLOID, false, (Node *) arg1,
                                                     (Node *) lfirst(cell), InvalidOid, collation));
        }
        if (list_length(clauses) > 1)
            return (Node *) makeBoolExpr(OR_EXPR, clauses, -1);
        return (Node *) linitial(clauses);
    }
    case 'r':
        return (Node *) make_opclause(operator_id, BOOLOID, false, (Node *) arg1, (Node *) arg2,
                                      InvalidOid, collation);
    default:
        /* Hash partitions are constrained by a function call, not by operators. */
        return nullptr;
    }
}

/*
 * The expression of key column keynum: a column of the parent, or the next key expression
 * (expression_index counts the expressions consumed so far).
 */
static Node *
partition_key_column_expr(PartitionKey key, int keynum, int *expression_index)
{
    if (key->key_columns[keynum] != 0)
        return (Node *) makeVar(1, key->key_columns[keynum], key->type_ids[keynum],
                                key->type_mods[keynum], key->type_collations[keynum], 0);
    if (*expression_index >= list_length(key->key_expressions))
        elog(ERROR, "wrong number of partition key expressions");
    return (Node *) copyObject((Node *) list_nth(key->key_expressions, (*expression_index)++));
}

static NullTest *
make_key_nulltest(Node *key_expression, NullTestKind kind)
{
    NullTest *test = makeNode(NullTest);
    test->arg = (Node *) key_expression;
    test->nulltesttype = kind;
    test->argisrow = false;
    test->location = -1;
    return test;
}

List *
get_range_nulltest(PartitionKey key)
{
    List *result = NIL;
    int expression_index = 0;
    for (int i = 0; i < key->key_count; i++) {
        Node *column = partition_key_column_expr(key, i, &expression_index);
        result = lappend(result, make_key_nulltest(column, IS_NOT_NULL));
    }
    return result;
}

/* The AND of a list of conditions, or its only element. */
static Node *
and_of(List *conditions)
{
    return list_length(conditions) > 1 ? (Node *) makeBoolExpr(AND_EXPR, conditions, -1)
                                       : (Node *) linitial(conditions);
}

static Node *
or_of(List *conditions)
{
    return list_length(conditions) > 1 ? (Node *) makeBoolExpr(OR_EXPR, conditions, -1)
                                       : (Node *) linitial(conditions);
}

static List *
get_qual_for_hash(Relation parent, PartitionBoundSpec *spec)
{
    PartitionKey key = RelationGetPartitionKey(parent);
    List *args = list_make3(
        makeConst(OIDOID, -1, InvalidOid, sizeof(Oid), ObjectIdGetDatum(RelationGetRelid(parent)),
                  false, true),
        makeConst(INT4OID, -1, InvalidOid, sizeof(int32), Int32GetDatum(spec->modulus), false,
                  true),
        makeConst(INT4OID, -1, InvalidOid, sizeof(int32), Int32GetDatum(spec->remainder), false,
                  true));
    int expression_index = 0;
    for (int i = 0; i < key->key_count; i++)
        args = lappend(args, partition_key_column_expr(key, i, &expression_index));
    FuncExpr *call = makeFuncExpr(F_SATISFIES_HASH_PARTITION, BOOLOID, args, InvalidOid,
                                  InvalidOid, COERCE_EXPLICIT_CALL);
    return list_make1(call);
}

static List *
get_qual_for_list(Relation parent, PartitionBoundSpec *spec)
{
    PartitionKey key = RelationGetPartitionKey(parent);
    int expression_index = 0;
    Node *key_column = partition_key_column_expr(key, 0, &expression_index);
    List *values = NIL;
    bool lists_null = false;

    if (spec->is_default) {
        /*
         * Everything the other partitions do not take, partitions pending detach included:
         * their rows must not be routed here while the detach is under way.
         */
        PartitionDesc descriptor = RelationGetPartitionDesc(parent, false);
        PartitionBounds bounds = descriptor->bounds;
        if (bounds != nullptr)
            lists_null = bounds->null_partition >= 0;
        if (bounds == nullptr || (bounds->bound_count == 0 && !lists_null))
            return NIL;
        for (int i = 0; i < bounds->bound_count; i++) {
            Datum value = datumCopy(bounds->bound_datums[i][0], key->type_byvals[0],
                                    key->type_lens[0]);
            values = lappend(values, makeConst(key->type_ids[0], key->type_mods[0],
                                               key->type_collations[0], key->type_lens[0],
                                               value, false, key->type_byvals[0]));
        }
    } else {
        ListCell *cell;
        foreach (cell, spec->listdatums) {
            Const *value = (Const *) lfirst(cell);
            if (value->constisnull)
                lists_null = true;
            else
                values = lappend(values, copyObject(value));
        }
    }

    Node *equality = values != NIL ? make_partition_key_opexpr(key, 0, BTEqualStrategyNumber,
                                                               key_column, (Node *) values)
                                   : nullptr;
    List *result;
    if (!lists_null) {
        NullTest *not_null = make_key_nulltest(key_column, IS_NOT_NULL);
        result = equality != nullptr ? list_make2(not_null, equality) : list_make1(not_null);
    } else {
        NullTest *is_null = make_key_nulltest(key_column, IS_NULL);
        result = equality != nullptr
                     ? list_make1(makeBoolExpr(OR_EXPR, list_make2(is_null, equality), -1))
                     : list_make1(is_null);
    }
    if (spec->is_default)
        result = list_make1(makeBoolExpr(NOT_EXPR, list_make1(and_of(result)), -1));
    return result;
}

/* A range bound column's value as a constant, or null for MINVALUE and MAXVALUE. */
static Const *
range_datum_value(PartitionRangeDatum *datum)
{
    if (datum->kind != PARTITION_RANGE_DATUM_VALUE)
        return nullptr;
    return (Const *) copyObject(datum->value);
}

static PartitionRangeDatum *
range_datum_at(List *datums, int position)
{
    if (position >= list_length(datums))
        return nullptr;
    return (PartitionRangeDatum *) list_nth(datums, position);
}

/* Whether two bound values are equal under the key column's equality operator. */
static bool
range_values_equal(PartitionKey key, int keynum, Const *lower, Const *upper)
{
    bool need_relabel = false;
    Oid equality = get_partition_operator(key, keynum, BTEqualStrategyNumber, &need_relabel);
    /* Two non-null constants: calling the operator's function is evaluating lower = upper. */
    Datum result = OidFunctionCall2Coll(get_opcode(equality), key->collations[keynum],
                                        lower->constvalue, upper->constvalue);
    return DatumGetBool(result);
}

static List *get_qual_for_range(Relation parent, PartitionBoundSpec *spec, bool for_default);

/*
 * The default range partition takes what no other partition takes: NOT (every key column
 * IS NOT NULL AND (the OR of the other partitions' constraints)).
 */
static List *
get_qual_for_range_default(Relation parent)
{
    PartitionKey key = RelationGetPartitionKey(parent);
    PartitionDesc descriptor = RelationGetPartitionDesc(parent, false);
    List *others = NIL;
    for (int k = 0; k < descriptor->partition_count; k++) {
        Oid partition_id = descriptor->partition_oids[k];
        HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(partition_id));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", partition_id);
        Datum datum =
            SysCacheGetAttrNotNull(CACHE_CLASS_BY_OID, tuple, PARTBOUNDS_CLASS_RELPARTBOUND_COLUMN);
        Node *bound = (Node *) stringToNode(TextDatumGetCString(datum));
        ReleaseSysCache(tuple);
        if (!IsA(bound, PartitionBoundSpec))
            elog(ERROR, "expected PartitionBoundSpec");
        PartitionBoundSpec *other = (PartitionBoundSpec *) bound;
        if (other->is_default)
            continue;
        List *constraint = get_qual_for_range(parent, other, true);
        if (constraint != NIL)
            others = lappend(others, and_of(constraint));
    }
    if (others == NIL)
        return NIL;
    List *conjuncts = lappend(get_range_nulltest(key), or_of(others));
    Node *other_partitions = (Node *) makeBoolExpr(AND_EXPR, conjuncts, -1);
    return list_make1(makeBoolExpr(NOT_EXPR, list_make1(other_partitions), -1));
}

/*
 * The constraint of a range partition. With key (a, b) and bound FROM (1, 10) TO (2, 20):
 * a IS NOT NULL, b IS NOT NULL, (a > 1 OR (a = 1 AND b >= 10)), (a < 2 OR (a = 2 AND b < 20)).
 * Leading columns whose lower and upper values are equal become plain equalities; each
 * remaining column adds one arm to each OR. for_default leaves out the IS NOT NULL tests
 * (the default partition's constraint adds them once).
 */
static List *
get_qual_for_range(Relation parent, PartitionBoundSpec *spec, bool for_default)
{
    if (spec->is_default)
        return get_qual_for_range_default(parent);

    PartitionKey key = RelationGetPartitionKey(parent);
    List *result = for_default ? NIL : get_range_nulltest(key);

    /* The prefix of columns whose lower and upper values are equal. */
    int i = 0;
    int expression_index = 0;
    int expression_index_at_i = 0;
    for (; i < key->key_count; i++) {
        expression_index_at_i = expression_index;
        Node *column = partition_key_column_expr(key, i, &expression_index);
        Const *lower = range_datum_value(range_datum_at(spec->lowerdatums, i));
        Const *upper = range_datum_value(range_datum_at(spec->upperdatums, i));
        if (lower == nullptr || upper == nullptr)
            break;
        if (!range_values_equal(key, i, lower, upper))
            break;
        /* Equal all the way down would be an empty range. */
        if (i == key->key_count - 1)
            elog(ERROR, "invalid range bound specification");
        result = lappend(result,
                         make_partition_key_opexpr(key, i, BTEqualStrategyNumber, column,
                                                   (Node *) lower));
    }

    /*
     * Arm r of each OR compares the first r remaining columns for equality and the next one
     * with an inequality; an arm stops growing at an unbounded column.
     */
    List *lower_arms = NIL;
    List *upper_arms = NIL;
    bool need_lower = true;
    bool need_upper = true;
    for (int arm = 0; arm < key->key_count - i; arm++) {
        List *lower_terms = NIL;
        List *upper_terms = NIL;
        expression_index = expression_index_at_i;
        for (int j = i; j < key->key_count; j++) {
            Node *column = partition_key_column_expr(key, j, &expression_index);
            Const *lower = range_datum_value(range_datum_at(spec->lowerdatums, j));
            Const *upper = range_datum_value(range_datum_at(spec->upperdatums, j));
            PartitionRangeDatum *lower_next = range_datum_at(spec->lowerdatums, j + 1);
            PartitionRangeDatum *upper_next = range_datum_at(spec->upperdatums, j + 1);

            if (need_lower && lower != nullptr) {
                StrategyNumber strategy;
                if (j - i < arm)
                    strategy = BTEqualStrategyNumber;
                else if (j == key->key_count - 1 ||
                         (lower_next != nullptr &&
                          lower_next->kind == PARTITION_RANGE_DATUM_MINVALUE))
                    strategy = BTGreaterEqualStrategyNumber;
                else
                    strategy = BTGreaterStrategyNumber;
                lower_terms = lappend(lower_terms, make_partition_key_opexpr(
                                                       key, j, strategy, column, (Node *) lower));
            }
            if (need_upper && upper != nullptr) {
                StrategyNumber strategy;
                if (j - i < arm)
                    strategy = BTEqualStrategyNumber;
                else if (upper_next != nullptr &&
                         upper_next->kind == PARTITION_RANGE_DATUM_MAXVALUE)
                    strategy = BTLessEqualStrategyNumber;
                else
                    strategy = BTLessStrategyNumber;
                upper_terms = lappend(upper_terms, make_partition_key_opexpr(
                                                       key, j, strategy, column, (Node *) upper));
            }
            if (j - i + 1 > arm) {
                /* No further arm once this column or the next one is unbounded. */
                if (lower == nullptr || lower_next == nullptr ||
                    lower_next->kind != PARTITION_RANGE_DATUM_VALUE)
                    need_lower = false;
                if (upper == nullptr || upper_next == nullptr ||
                    upper_next->kind != PARTITION_RANGE_DATUM_VALUE)
                    need_upper = false;
                break;
            }
        }
        if (lower_terms != NIL)
            lower_arms = lappend(lower_arms, and_of(lower_terms));
        if (upper_terms != NIL)
            upper_arms = lappend(upper_arms, and_of(upper_terms));
        if (!need_lower && !need_upper)
            break;
    }
    if (lower_arms != NIL)
        result = lappend(result, or_of(lower_arms));
    if (upper_arms != NIL)
        result = lappend(result, or_of(upper_arms));

    /*
     * Nothing bounds the key. For the default partition's use this partition takes every
     * non-null key; on its own it needs no condition beyond true.
     */
    if (result == NIL)
        result = for_default ? get_range_nulltest(key) : list_make1(makeBoolConst(true, false));
    return result;
}

List *
get_qual_from_partbound(Relation parent, PartitionBoundSpec *spec)
{
    PartitionKey key = RelationGetPartitionKey(parent);
    switch (key->partition_strategy) {
    case 'h':
        return get_qual_for_hash(parent, spec);
    case 'l':
        return get_qual_for_list(parent, spec);
    case 'r':
        return get_qual_for_range(parent, spec, false);
    default:
        return NIL;
    }
}

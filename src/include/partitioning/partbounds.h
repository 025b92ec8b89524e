/*
 * partitioning/partbounds.h
 *    The bounds of all partitions of one partitioned table, sorted into the canonical order
 *    that numbers the partitions, with the comparisons and binary searches that find the
 *    partition of a value, and the hash rule that places rows of hash-partitioned tables.
 */
#ifndef PARTITIONING_PARTBOUNDS_H
#define PARTITIONING_PARTBOUNDS_H

#include "access/skey.h"
#include "fmgr.h"
#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"
#include "utils/partcache.h"

struct Bitmapset;
struct List;

/*
 * The bound set. Partition indexes 0 .. N-1 are positions in this canonical order.
 *
 * bound_datums[i]: list, the entry's value; range, one datum per key column (none where the
 * kind is not a value); hash, modulus and remainder as 32-bit integers. bound_kinds is set
 * for range only. part_index_map has index_count entries: list, the partition of each value;
 * range, the partition whose upper bound entry i is, or -1 when the entry is only a lower
 * bound, plus one trailing -1; hash, for each remainder modulo the greatest modulus, its
 * partition or -1.
 */
typedef struct PartitionBoundsData
{
    char strategy;                   /* 'h', 'l' or 'r' */
    int bound_count;
    Datum **bound_datums;
    RangeDatumKind **bound_kinds;    /* range only, else null */
    struct Bitmapset *interleaved_set; /* list only: partitions not scanned in value order */
    int index_count;
    int *part_index_map;
    int null_partition;              /* list only: the partition accepting NULL, or -1 */
    int default_partition;           /* the default partition, or -1 */
} PartitionBoundsData;

typedef PartitionBoundsData *PartitionBounds;

/* One bound of a range partition, while building or checking. */
typedef struct RangeBound
{
    int index;             /* position of its bound in the input, -1 for a probe */
    Datum *datums;         /* one per key column; unset where kind is not a value */
    RangeDatumKind *kind;  /* one per key column */
    bool lower;            /* a lower bound */
} RangeBound;

/* The seed of the per-column hashes that place rows of hash-partitioned tables. */
#define HASH_PARTITION_SEED UINT64CONST(0x7A5B22367996DCFD)

PartitionBounds partition_bounds_create(PartitionBoundSpec **boundspecs, int nparts,
                                        PartitionKey key, int **mapping);
bool partition_bounds_equal(int partnatts, const int16 *parttyplen, const bool *parttypbyval,
                            PartitionBounds b1, PartitionBounds b2);
PartitionBounds partition_bounds_copy(PartitionBounds src, PartitionKey key);

int partition_list_bsearch(FunctionLookup *partsupfunc, const Oid *partcollation,
                           PartitionBounds boundinfo, Datum value, bool *is_equal);
int partition_range_datum_bsearch(FunctionLookup *partsupfunc, const Oid *partcollation,
                                  PartitionBounds boundinfo, int nvalues, const Datum *values,
                                  bool *is_equal);
int partition_hash_bsearch(PartitionBounds boundinfo, int modulus, int remainder);
int range_bound_bsearch(int partnatts, FunctionLookup *partsupfunc, const Oid *partcollation,
                        PartitionBounds boundinfo, const RangeBound *probe, int32 *cmpval);

int32 compare_range_bounds(int partnatts, FunctionLookup *partsupfunc, const Oid *partcollation,
                           const Datum *datums1, const RangeDatumKind *kind1, bool lower1,
                           const RangeBound *b2);
int32 partition_rbound_datum_cmp(FunctionLookup *partsupfunc, const Oid *partcollation,
                                 const Datum *rb_datums, const RangeDatumKind *rb_kind,
                                 const Datum *tuple_datums, int n_tuple_datums);
RangeBound *make_one_partition_rbound(PartitionKey key, int index, struct List *datums,
                                      bool lower);

uint64 compute_partition_hash_value(int partnatts, FunctionLookup *partsupfunc,
                                    const Oid *partcollation, const Datum *values,
                                    const bool *isnull);

/*
 * The implicit constraint of a partition with this bound, as an implicitly ANDed list over
 * the parent's columns (range-table entry 1); empty when nothing constrains it.
 */
struct List *get_qual_from_partbound(struct RelationData *parent, PartitionBoundSpec *spec);
/* One boolean condition: key column keynum compared with the operator of the strategy. */
Node *make_partition_key_opexpr(PartitionKey key, int keynum, StrategyNumber strategy,
                                Node *arg1, Node *arg2);
/* key IS NOT NULL for each key column, in key order. */
struct List *get_range_nulltest(PartitionKey key);

bool partitions_are_ordered(PartitionBounds boundinfo, struct Bitmapset *live_parts);
int get_hash_partition_greatest_modulus(PartitionBounds boundinfo);

#endif /* PARTITIONING_PARTBOUNDS_H */

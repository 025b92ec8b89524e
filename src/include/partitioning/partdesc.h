/*
 * partitioning/partdesc.h
 *    The partition descriptor of a partitioned table (its partitions in canonical order with
 *    their bounds), cached in the table's relation-cache entry, and partition directories,
 *    which give one query a stable descriptor per table.
 */
#ifndef PARTITIONING_PARTDESC_H
#define PARTITIONING_PARTDESC_H

#include "partitioning/partbounds.h"

struct RelationData;

/*
 * Everything a descriptor points to lives in its own memory context. Position i of the
 * arrays is partition index i of the bound set.
 */
typedef struct PartitionDescData
{
    int partition_count;   /* 0 leaves every other field zero or null */
    bool has_detached;     /* the build saw a partition pending detach, omitted or not */
    Oid *partition_oids;
    bool *leaf_flags;      /* false for a partition that is itself partitioned */
    PartitionBounds bounds;

    /* Row routing's cache of the last partition found; the only fields that change. */
    int last_bound_position;
    int last_partition;
    int last_hit_count;
} PartitionDescData;

typedef PartitionDescData *PartitionDesc;

typedef struct PartitionDirectoryData *PartitionDirectory;

/*
 * The descriptor of a partitioned table, with or without the partitions pending detach that
 * the active snapshot sees detached. Valid at least while the caller keeps the relation open.
 */
PartitionDesc RelationGetPartitionDesc(struct RelationData *rel, bool omit_detached);

/* The default partition's OID, or 0 when there is no descriptor, no bound set or no default. */
Oid get_default_oid_from_partdesc(PartitionDesc partdesc);

PartitionDirectory CreatePartitionDirectory(MemoryContext mcxt, bool omit_detached);
/* The descriptor the directory first handed out for the relation; pins the relation. */
PartitionDesc PartitionDirectoryLookup(PartitionDirectory pdir, struct RelationData *rel);
/* Releases the relations; the memory goes with the directory's context. */
void DestroyPartitionDirectory(PartitionDirectory pdir);

#endif /* PARTITIONING_PARTDESC_H */

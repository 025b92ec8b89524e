/*
 * catalog/partition.h
 *    Questions about the partition structure: the parent and ancestors of a partition, the
 *    partition of a partitioned index, and the default partition of a partitioned table.
 */
#ifndef CATALOG_PARTITION_H
#define CATALOG_PARTITION_H

struct List;
struct RelationData;

/* The parent of a partition; a link being detached is an error unless allowed. */
Oid get_partition_parent(Oid relid, bool even_if_detached);
/* The parent, its parent and so on to the top; empty for a relation that is no partition. */
struct List *get_partition_ancestors(Oid relid);
/* The index on the partition whose parent is the partitioned index, or 0. */
Oid index_get_partition(struct RelationData *partition, Oid indexId);

Oid get_default_partition_oid(Oid parentId);
void update_default_partition_oid(Oid parentId, Oid defaultPartId);

#endif /* CATALOG_PARTITION_H */

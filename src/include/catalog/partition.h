/*
 * catalog/partition.h
 *    Questions about the partition structure: the parent and ancestors of a partition, the
 *    partition of a partitioned index, and the default partition of a partitioned table.
 */
#ifndef CATALOG_PARTITION_H
#define CATALOG_PARTITION_H

struct Bitmapset;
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

/*
 * Whether a column of the set (column numbers offset by 7) is a key column of the
 * partitioned table or is read by a key expression; used_in_expr, when given, says which.
 */
bool has_partition_attrs(struct RelationData *rel, struct Bitmapset *attnums, bool *used_in_expr);

/*
 * A copy of the expressions with the references of range-table entry fromrel_varno renumbered
 * from from_rel's columns to to_rel's columns of the same names.
 */
struct List *map_partition_varattnos(struct List *expr, int fromrel_varno,
                                     struct RelationData *to_rel, struct RelationData *from_rel);

/*
 * The conditions (an implicit AND) that the default partition's rows must meet once a
 * partition with these constraints exists: the negation of their conjunction.
 */
struct List *get_proposed_default_constraint(struct List *new_part_constraints);

#endif /* CATALOG_PARTITION_H */

/*
 * utils/partcache.h
 *    The partition key of a partitioned table, decoded once into ready-to-call support
 *    functions and type facts and kept in the table's relation-cache entry.
 *
 * The key is never rebuilt while the entry lives (a rebuild of the entry keeps it), so a
 * caller may keep the pointer for as long as it holds a reference to the relation.
 */
#ifndef UTILS_PARTCACHE_H
#define UTILS_PARTCACHE_H

#include "access/attnum.h"
#include "fmgr.h"

struct List;
struct RelationData;

/* The most key columns a partition key may have. */
#define PARTITION_MAX_KEYS 32

typedef struct PartitionKeyData
{
    char partition_strategy;   /* 'h' hash, 'l' list, 'r' range */
    int16 key_count;           /* number of key columns */
    AttrNumber *key_columns;   /* per key column its column number, 0 for an expression */
    struct List *key_expressions; /* one expression per 0 in key_columns, in order */

    /* Per key column, from its operator class. */
    Oid *operator_families;
    Oid *opclass_input_types;
    /* B-tree comparison (list, range) or extended hash (hash) support function. */
    FunctionLookup *support_functions;
    Oid *collations;           /* the partitioning collation */

    /* Per key column, the type of the column or expression and its storage facts. */
    Oid *type_ids;
    int32 *type_mods;
    int16 *type_lens;
    bool *type_byvals;
    char *type_aligns;
    Oid *type_collations;
} PartitionKeyData;

typedef PartitionKeyData *PartitionKey;

/* The relation's partition key; null when it is not a partitioned table. */
PartitionKey RelationGetPartitionKey(struct RelationData *rel);

#endif /* UTILS_PARTCACHE_H */

/*
 * utils/partcache.h
 *    The partition key of a partitioned table.
 *
 * PLACEHOLDER until the partition key cache exists: the key carries only the strategy and
 * the key columns and expressions, and is built anew at each call (see partcache.cpp).
 */
#ifndef UTILS_PARTCACHE_H
#define UTILS_PARTCACHE_H

#include "access/attnum.h"

struct List;
struct RelationData;

typedef struct PartitionKeyData
{
    char partition_strategy;   /* 'h' hash, 'l' list, 'r' range */
    int16 key_count;           /* number of key columns */
    AttrNumber *key_columns;   /* per key column its column number, 0 for an expression */
    struct List *key_expressions; /* one expression per 0 in key_columns, in order */
} PartitionKeyData;

typedef PartitionKeyData *PartitionKey;

/* The relation's partition key; null when it is not a partitioned table. */
PartitionKey RelationGetPartitionKey(struct RelationData *rel);

#endif /* UTILS_PARTCACHE_H */

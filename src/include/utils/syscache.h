/*
 * utils/syscache.h
 *    The system caches: catalog rows looked up by key through per-process caches.
 *
 * PLACEHOLDER until the catalog caches exist: the cache identifiers and the lookup
 * functions are declared; since no catalog exists yet, a lookup finds only the rows its
 * callers (tests) registered with placeholder_syscache_add_row, and the relation rows
 * registered for utils/lsyscache.h are known to exist.
 */
#ifndef UTILS_SYSCACHE_H
#define UTILS_SYSCACHE_H

#include "access/attnum.h"
#include "access/htup.h"

/* The system cache identifiers, 0 to 84. */
typedef enum SysCacheIdentifier
{
    CACHE_AGGREGATE_BY_FUNCTION = 0,
    CACHE_AM_BY_NAME = 1,
    CACHE_AM_BY_OID = 2,
    CACHE_AMOP_BY_OPERATOR = 3,
    CACHE_AMOP_BY_STRATEGY = 4,
    CACHE_AMPROC_BY_NUMBER = 5,
    CACHE_ATTRIBUTE_BY_NAME = 6,
    CACHE_ATTRIBUTE_BY_NUMBER = 7,
    CACHE_MEMBERSHIP_BY_MEMBER = 8,
    CACHE_MEMBERSHIP_BY_ROLE = 9,
    CACHE_ROLE_BY_NAME = 10,
    CACHE_ROLE_BY_OID = 11,
    CACHE_CAST_BY_TYPES = 12,
    CACHE_OPCLASS_BY_NAME = 13,
    CACHE_OPCLASS_BY_OID = 14,
    CACHE_COLLATION_BY_NAME = 15,
    CACHE_COLLATION_BY_OID = 16,
    CACHE_CONVERSION_DEFAULT = 17,
    CACHE_CONVERSION_BY_NAME = 18,
    CACHE_CONSTRAINT_BY_OID = 19,
    CACHE_CONVERSION_BY_OID = 20,
    CACHE_DATABASE_BY_OID = 21,
    CACHE_DEFAULT_ACL_BY_KEY = 22,
    CACHE_ENUM_BY_OID = 23,
    CACHE_ENUM_BY_LABEL = 24,
    CACHE_EVENT_TRIGGER_BY_NAME = 25,
    CACHE_EVENT_TRIGGER_BY_OID = 26,
    CACHE_EXTENSION_BY_NAME = 27,
    CACHE_EXTENSION_BY_OID = 28,
    CACHE_FDW_BY_NAME = 29,
    CACHE_FDW_BY_OID = 30,
    CACHE_SERVER_BY_NAME = 31,
    CACHE_SERVER_BY_OID = 32,
    CACHE_FOREIGN_TABLE_BY_RELATION = 33,
    CACHE_INDEX_BY_RELATION = 34,
    CACHE_LANGUAGE_BY_NAME = 35,
    CACHE_LANGUAGE_BY_OID = 36,
    CACHE_NAMESPACE_BY_NAME = 37,
    CACHE_NAMESPACE_BY_OID = 38,
    CACHE_OPERATOR_BY_NAME = 39,
    CACHE_OPERATOR_BY_OID = 40,
    CACHE_OPFAMILY_BY_NAME = 41,
    CACHE_OPFAMILY_BY_OID = 42,
    CACHE_PARAMETER_ACL_BY_NAME = 43,
    CACHE_PARAMETER_ACL_BY_OID = 44,
    CACHE_PARTITIONED_TABLE_BY_RELATION = 45,
    CACHE_PROC_BY_NAME = 46,
    CACHE_PROC_BY_OID = 47,
    CACHE_PUBLICATION_BY_NAME = 48,
    CACHE_PUBLICATION_SCHEMA_BY_OID = 49,
    CACHE_PUBLICATION_SCHEMA_BY_KEY = 50,
    CACHE_PUBLICATION_BY_OID = 51,
    CACHE_PUBLICATION_TABLE_BY_OID = 52,
    CACHE_PUBLICATION_TABLE_BY_KEY = 53,
    CACHE_RANGE_BY_MULTIRANGE = 54,
    CACHE_RANGE_BY_TYPE = 55,
    CACHE_CLASS_BY_NAME = 56,
    CACHE_CLASS_BY_OID = 57,
    CACHE_ORIGIN_BY_ID = 58,
    CACHE_ORIGIN_BY_NAME = 59,
    CACHE_RULE_BY_NAME = 60,
    CACHE_SEQUENCE_BY_RELATION = 61,
    CACHE_STATS_DATA_BY_OBJECT = 62,
    CACHE_STATS_OBJECT_BY_NAME = 63,
    CACHE_STATS_OBJECT_BY_OID = 64,
    CACHE_STATISTIC_BY_COLUMN = 65,
    CACHE_SUBSCRIPTION_BY_NAME = 66,
    CACHE_SUBSCRIPTION_BY_OID = 67,
    CACHE_SUBSCRIPTION_TABLE_BY_KEY = 68,
    CACHE_TABLESPACE_BY_OID = 69,
    CACHE_TRANSFORM_BY_OID = 70,
    CACHE_TRANSFORM_BY_TYPE_LANGUAGE = 71,
    CACHE_TS_CONFIG_MAP_BY_KEY = 72,
    CACHE_TS_CONFIG_BY_NAME = 73,
    CACHE_TS_CONFIG_BY_OID = 74,
    CACHE_TS_DICT_BY_NAME = 75,
    CACHE_TS_DICT_BY_OID = 76,
    CACHE_TS_PARSER_BY_NAME = 77,
    CACHE_TS_PARSER_BY_OID = 78,
    CACHE_TS_TEMPLATE_BY_NAME = 79,
    CACHE_TS_TEMPLATE_BY_OID = 80,
    CACHE_TYPE_BY_NAME = 81,
    CACHE_TYPE_BY_OID = 82,
    CACHE_USER_MAPPING_BY_OID = 83,
    CACHE_USER_MAPPING_BY_USER_SERVER = 84,
} SysCacheIdentifier;

#define SysCacheSize (CACHE_USER_MAPPING_BY_USER_SERVER + 1)

/* Creates the catalog caches (no catalog access). */
void InitCatalogCache(void);

/* The row of the cache with that key (one reference held by the caller), or null. */
HeapTuple SearchSysCache1(int cache_id, Datum key1);
/* Whether the cache finds a row with the key; no reference is kept. */
bool SearchSysCacheExists(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
#define SearchSysCacheExists1(cache_id, key1) SearchSysCacheExists(cache_id, key1, 0, 0, 0)

/* Drops the reference a lookup returned. */
void ReleaseSysCache(HeapTuple tuple);

struct catclist;

/*
 * The rows of the cache whose first key_count keys match, with one reference held by the
 * caller; released with ReleaseSysCacheList.
 */
struct catclist *SearchSysCacheList(int cache_id, int key_count, Datum key1, Datum key2,
                                    Datum key3);
#define SearchSysCacheList1(cache_id, key1) SearchSysCacheList(cache_id, 1, key1, 0, 0)
#define ReleaseSysCacheList(list) ReleaseCatCacheList(list)

/* One column of a row that came from that cache; is_null receives its null flag. */
Datum SysCacheGetAttr(int cache_id, HeapTuple tuple, AttrNumber attribute_number,
                      bool *is_null);
/* The same for a column that must not be null. */
Datum SysCacheGetAttrNotNull(int cache_id, HeapTuple tuple, AttrNumber attribute_number);

/*
 * Registers a row of a cache under its first key, given as the row's fixed-width part (a
 * catalog's FormData struct); list lookups match the first key only and return the rows
 * in the order they were registered. placeholder_syscache_clear forgets every row.
 */
void placeholder_syscache_add_row(int cache_id, Datum key1, const void *row, Size row_size);
void placeholder_syscache_clear(void);

/* Whether changes of the catalog only invalidate snapshots (no cache holds its rows). */
bool RelationInvalidatesSnapshotsOnly(Oid relid);
/* Whether a catalog cache holds rows of the catalog. */
bool RelationHasSysCache(Oid relid);

#endif /* UTILS_SYSCACHE_H */

/*
 * utils/hsearch.h
 *    Dynamic hash tables: the one chained hash table of the server, for private lookup
 *    tables and caches and for the tables placed in shared memory.
 *
 * A table keeps fixed-size entries whose first key_size bytes are the key. hash_search looks
 * up, inserts and removes entries; hash_seq_init/hash_seq_search walk a table. A private
 * table lives in a memory context of its own ("dynahash", identified by the table name) and
 * grows one bucket at a time (linear hashing). A shared table lives in memory the caller
 * provides: its header comes first, its directory right after it; it may be split into
 * partitions whose entries are spread over 32 free lists with their own spinlocks. Callers
 * lock shared tables themselves; the table only locks its free lists.
 */
#ifndef UTILS_HSEARCH_H
#define UTILS_HSEARCH_H

/* (key, key size) -> 32-bit hash value. */
typedef uint32 (*HashValueFunc)(const void *key, Size keysize);
/* (key, key, key size) -> 0 when the keys are equal. */
typedef int (*HashCompareFunc)(const void *key1, const void *key2, Size keysize);
/* (destination, source, key size); memcpy has this shape. */
typedef void *(*HashCopyFunc)(void *dest, const void *src, Size keysize);
/* (size) -> memory or null; allocation for a table's header, directory, segments, elements. */
typedef void *(*HashAllocFunc)(Size request);

/*
 * One element of a bucket chain (or of a free list). The caller's entry, key first, follows
 * the element header at the maximum alignment, so an entry and its element are a fixed
 * distance apart.
 */
typedef struct HashElement
{
    struct HashElement *link; /* next element in the chain, or null */
    uint32 hash_value;        /* hash of the entry's key */
} HashElement;

/* The table's control data (in shared memory for a shared table); opaque to callers. */
typedef struct HashHeader HashHeader;

/* The process-local handle of a table; opaque to callers. */
typedef struct DynamicHashTable DynamicHashTable;

/* What the creator passes; only the members named by the creation flags are read. */
typedef struct HashControl
{
    int32 num_partitions;    /* HASHFLAG_PARTITION: a power of 2 */
    int32 segment_size;      /* HASHFLAG_SEGMENT: buckets per segment, a power of 2 */
    int32 dir_size;          /* HASHFLAG_DIRSIZE: initial directory slots */
    int32 max_dir_size;      /* HASHFLAG_DIRSIZE: directory limit, NO_MAX_DIR_SIZE for none */
    Size key_size;           /* HASHFLAG_ELEM */
    Size entry_size;         /* HASHFLAG_ELEM: the whole entry, key included */
    HashValueFunc hash;      /* HASHFLAG_FUNCTION */
    HashCompareFunc match;   /* HASHFLAG_COMPARE */
    HashCopyFunc keycopy;    /* HASHFLAG_KEYCOPY */
    HashAllocFunc alloc;     /* HASHFLAG_ALLOC */
    MemoryContext context;   /* HASHFLAG_CONTEXT: parent of the table's memory context */
    HashHeader *shared_header; /* HASHFLAG_SHARED_MEM: header, followed by the directory */
} HashControl;

/* Creation flags. HASHFLAG_ELEM always, and one of STRINGS, BLOBS or FUNCTION. */
#define HASHFLAG_PARTITION 0x0001
#define HASHFLAG_SEGMENT 0x0002
#define HASHFLAG_DIRSIZE 0x0004
#define HASHFLAG_ELEM 0x0008
#define HASHFLAG_STRINGS 0x0010
#define HASHFLAG_BLOBS 0x0020
#define HASHFLAG_FUNCTION 0x0040
#define HASHFLAG_COMPARE 0x0080
#define HASHFLAG_KEYCOPY 0x0100
#define HASHFLAG_ALLOC 0x0200
#define HASHFLAG_CONTEXT 0x0400
#define HASHFLAG_SHARED_MEM 0x0800
#define HASHFLAG_ATTACH 0x1000
#define HASHFLAG_FIXED_SIZE 0x2000

/* max_dir_size of a directory that may grow without limit. */
#define NO_MAX_DIR_SIZE (-1)

typedef enum HashAction
{
    HASHACT_FIND = 0,
    HASHACT_ENTER = 1,
    HASHACT_REMOVE = 2,
    HASHACT_ENTER_NULL = 3,
} HashAction;

/* A sequential scan's position, owned by the caller. */
typedef struct HashScanStatus
{
    DynamicHashTable *table;
    uint32 cur_bucket;       /* bucket to continue from */
    HashElement *cur_element; /* next element of the current chain, or null */
    bool has_hash_value;     /* scan of one hash value's chain only */
    uint32 hash_value;
} HashScanStatus;

DynamicHashTable *hash_create(const char *tabname, int64 nelem, const HashControl *info,
                              int flags);
void hash_destroy(DynamicHashTable *table);
void hash_stats(const char *caller, DynamicHashTable *table);

void *hash_search(DynamicHashTable *table, const void *key, HashAction action, bool *found);
void *hash_search_with_hash_value(DynamicHashTable *table, const void *key, uint32 hash_value,
                                  HashAction action, bool *found);
uint32 get_hash_value(DynamicHashTable *table, const void *key);
bool hash_update_hash_key(DynamicHashTable *table, void *existing_entry, const void *new_key);
int64 hash_get_num_entries(DynamicHashTable *table);

void hash_seq_init(HashScanStatus *status, DynamicHashTable *table);
void hash_seq_init_with_hash_value(HashScanStatus *status, DynamicHashTable *table,
                                   uint32 hash_value);
void *hash_seq_search(HashScanStatus *status);
void hash_seq_term(HashScanStatus *status);
void hash_freeze(DynamicHashTable *table);

/* Sizing of shared tables. */
Size hash_estimate_size(int64 num_entries, Size entry_size);
int64 hash_select_dirsize(int64 num_entries);
Size hash_get_shared_size(const HashControl *info, int flags);

int my_log2(int64 num);

/* Transaction-end checks of the sequential-scan registry. */
void AtEOXact_HashTables(bool is_commit);
void AtEOSubXact_HashTables(bool is_commit, int nest_depth);

#endif /* UTILS_HSEARCH_H */

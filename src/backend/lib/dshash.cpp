/*
 * dshash.cpp
 *    Hash tables in a dynamic shared area: chained buckets, 128 lock partitions, growth
 *    by doubling, sequential scans, all usable by several processes at once.
 *
 * A 32-bit hash h names its partition by its top 7 bits and its bucket by its top
 * size_log2 bits, so a partition owns a run of consecutive buckets and doubling the array
 * splits every bucket into two of the same partition. Each item is one area allocation:
 * a header (next item, hash) and the entry, key first. Items are only ever relinked, so an
 * entry's address is stable for as long as its partition lock is held.
 *
 * Locking rules that keep the table consistent:
 *  - Holding any partition lock means no resize is running: a resize holds all 128.
 *  - A process refreshes its local bucket pointer right after taking a partition lock.
 *  - Locks are taken in ascending partition order whenever more than one is held; a scan
 *    takes the next partition's lock before releasing the current one.
 *  - A partition's count is the number of items whose hash falls in it; growth is decided
 *    from that count alone, so no shared total is ever contended.
 *
 * Relies on dynamic shared areas, lightweight locks (released by error recovery) and the
 * common hash functions.
 */
#include "norvex.h"

#include "common/hashfn.h"
#include "lib/dshash.h"
#include "storage/lwlock.h"

#define DSHASH_PARTITIONS_LOG2 7
#define DSHASH_PARTITIONS (1 << DSHASH_PARTITIONS_LOG2)
#define DSHASH_CONTROL_MAGIC 0x75FF6A20
/* A scan position counts buckets in a signed 32-bit field; the array stops doubling there. */
#define DSHASH_MAX_SIZE_LOG2 30

typedef struct DsHashItem
{
    dsa_relative_pointer next; /* the next item of the bucket, or invalid */
    uint32 hash;
} DsHashItem;

#define DSHASH_ITEM_HEADER_SIZE MAXALIGN(sizeof(DsHashItem))
StaticAssertDecl(DSHASH_ITEM_HEADER_SIZE == 16, "an entry starts 16 bytes into its item");

typedef struct DsHashPartition
{
    LWLock lock;
    uint64 count; /* items whose hash falls in this partition */
} DsHashPartition;

typedef struct DsHashControl
{
    dshash_table_handle handle;
    uint32 magic;
    DsHashPartition partitions[DSHASH_PARTITIONS];
    int32 lock_tranche;
    uint64 size_log2;
    dsa_relative_pointer buckets; /* 2^size_log2 first-item pointers */
} DsHashControl;

struct DsHashTable
{
    dsa_area *area;
    DsHashParameters params;
    void *arg;
    DsHashControl *control;
    dsa_relative_pointer *buckets; /* local address of the array size_log2 belongs to */
    uint64 size_log2;
};

static inline void *
entry_of(DsHashItem *item)
{
    return (char *) item + DSHASH_ITEM_HEADER_SIZE;
}

static inline DsHashItem *
item_of(void *entry)
{
    return (DsHashItem *) ((char *) entry - DSHASH_ITEM_HEADER_SIZE);
}

static inline int
partition_for_hash(uint32 hash)
{
    return (int) (hash >> (32 - DSHASH_PARTITIONS_LOG2));
}

static inline size_t
bucket_for_hash(uint32 hash, uint64 size_log2)
{
    return (size_t) (hash >> (32 - size_log2));
}

static inline int
partition_for_bucket(size_t bucket, uint64 size_log2)
{
    return (int) (bucket >> (size_log2 - DSHASH_PARTITIONS_LOG2));
}

static inline LWLock *
partition_lock(DsHashTable *table, int partition)
{
    return &table->control->partitions[partition].lock;
}

/* Items a partition may hold before the table doubles: three quarters of its buckets. */
static inline uint64
max_count_per_partition(uint64 size_log2)
{
    uint64 buckets = (uint64) 1 << (size_log2 - DSHASH_PARTITIONS_LOG2);

    return buckets / 2 + buckets / 4;
}

static inline uint32
hash_key(DsHashTable *table, const void *key)
{
    return table->params.hash(key, table->params.key_size, table->arg);
}

/* Called with a partition lock held, when no resize can be running. */
static void
ensure_valid_bucket_pointers(DsHashTable *table)
{
    if (table->size_log2 != table->control->size_log2) {
        table->buckets =
            (dsa_relative_pointer *) dsa_get_address(table->area, table->control->buckets);
        table->size_log2 = table->control->size_log2;
    }
}

static DsHashItem *
find_in_bucket(DsHashTable *table, const void *key, uint32 hash)
{
    dsa_relative_pointer pointer = table->buckets[bucket_for_hash(hash, table->size_log2)];

    while (DsaPointerIsValid(pointer)) {
        DsHashItem *item = (DsHashItem *) dsa_get_address(table->area, pointer);
        /* Equal keys hash alike: the stored hash spares most calls of compare. */
        if (item->hash == hash &&
            table->params.compare(key, entry_of(item), table->params.key_size, table->arg) ==
                0)
            return item;
        pointer = item->next;
    }
    return nullptr;
}

/* Unlinks an item from its bucket and frees it; its partition is locked exclusively. */
static void
delete_item(DsHashTable *table, DsHashItem *item)
{
    dsa_relative_pointer *link = &table->buckets[bucket_for_hash(item->hash, table->size_log2)];

    while (DsaPointerIsValid(*link)) {
        dsa_relative_pointer pointer = *link;
        DsHashItem *candidate = (DsHashItem *) dsa_get_address(table->area, pointer);
        if (candidate == item) {
            *link = item->next;
            table->control->partitions[partition_for_hash(item->hash)].count--;
            dsa_free(table->area, pointer);
            return;
        }
        link = &candidate->next;
    }
    elog(ERROR, "shared hash table item not found in its bucket");
}

/*
 * Doubles the bucket array to 2^new_size_log2 buckets under all partition locks, unless
 * another process got there first. A failed allocation leaves the old array in place.
 */
static void
resize(DsHashTable *table, uint64 new_size_log2)
{
    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++) {
        LWLockAcquire(partition_lock(table, partition), LWMODE_EXCLUSIVE);
        if (partition == 0 && table->control->size_log2 >= new_size_log2) {
            LWLockRelease(partition_lock(table, 0));
            return;
        }
    }
    ensure_valid_bucket_pointers(table);

    dsa_relative_pointer new_buckets_pointer = dsa_allocate_extended(
        table->area, sizeof(dsa_relative_pointer) << new_size_log2,
        DSA_FLAG_HUGE | DSA_FLAG_ZERO);
    dsa_relative_pointer *new_buckets =
        (dsa_relative_pointer *) dsa_get_address(table->area, new_buckets_pointer);

    size_t old_count = (size_t) 1 << table->size_log2;
    for (size_t bucket = 0; bucket < old_count; bucket++) {
        dsa_relative_pointer pointer = table->buckets[bucket];
        while (DsaPointerIsValid(pointer)) {
            DsHashItem *item = (DsHashItem *) dsa_get_address(table->area, pointer);
            dsa_relative_pointer next = item->next;
            dsa_relative_pointer *head = &new_buckets[bucket_for_hash(item->hash, new_size_log2)];
            item->next = *head;
            *head = pointer;
            pointer = next;
        }
    }

    dsa_relative_pointer old_buckets_pointer = table->control->buckets;
    table->control->buckets = new_buckets_pointer;
    table->control->size_log2 = new_size_log2;
    table->buckets = new_buckets;
    table->size_log2 = new_size_log2;
    dsa_free(table->area, old_buckets_pointer);

    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++)
        LWLockRelease(partition_lock(table, partition));
}

/* ---------------------------------------------------------------- life of a table */

DsHashTable *
dshash_create(dsa_area *area, const DsHashParameters *params, void *arg)
{
    Assert(params->entry_size >= params->key_size);

    DsHashTable *table = (DsHashTable *) palloc(sizeof(DsHashTable));
    table->area = area;
    table->params = *params;
    table->arg = arg;

    dshash_table_handle control_pointer = dsa_allocate_extended(area, sizeof(DsHashControl), 0);
    DsHashControl *control = (DsHashControl *) dsa_get_address(area, control_pointer);
    control->handle = control_pointer;
    control->magic = DSHASH_CONTROL_MAGIC;
    control->lock_tranche = params->lock_tranche;
    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++) {
        LWLockInitialize(&control->partitions[partition].lock, params->lock_tranche);
        control->partitions[partition].count = 0;
    }

    /* One bucket per partition to start with. */
    size_t bucket_bytes = sizeof(dsa_relative_pointer) << DSHASH_PARTITIONS_LOG2;
    control->size_log2 = DSHASH_PARTITIONS_LOG2;
    control->buckets =
        dsa_allocate_extended(area, bucket_bytes, DSA_FLAG_NO_OOM | DSA_FLAG_ZERO);
    if (!DsaPointerIsValid(control->buckets)) {
        dsa_free(area, control_pointer);
        pfree(table);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                errdetail("Failed on DSA request of size %zu.", bucket_bytes));
    }

    table->control = control;
    table->buckets = (dsa_relative_pointer *) dsa_get_address(area, control->buckets);
    table->size_log2 = control->size_log2;
    return table;
}

DsHashTable *
dshash_attach(dsa_area *area, const DsHashParameters *params, dshash_table_handle handle,
              void *arg)
{
    DsHashTable *table = (DsHashTable *) palloc(sizeof(DsHashTable));

    table->area = area;
    table->params = *params;
    table->arg = arg;
    table->control = (DsHashControl *) dsa_get_address(area, handle);
    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    /* Loaded under the first partition lock taken. */
    table->buckets = nullptr;
    table->size_log2 = 0;
    return table;
}

void
dshash_detach(DsHashTable *table)
{
    pfree(table);
}

dshash_table_handle
dshash_get_hash_table_handle(DsHashTable *table)
{
    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    return table->control->handle;
}

/* No other process may be using the table: no locks are taken. */
void
dshash_destroy(DsHashTable *table)
{
    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    ensure_valid_bucket_pointers(table);

    size_t bucket_count = (size_t) 1 << table->size_log2;
    for (size_t bucket = 0; bucket < bucket_count; bucket++) {
        dsa_relative_pointer pointer = table->buckets[bucket];
        while (DsaPointerIsValid(pointer)) {
            DsHashItem *item = (DsHashItem *) dsa_get_address(table->area, pointer);
            dsa_relative_pointer next = item->next;
            dsa_free(table->area, pointer);
            pointer = next;
        }
    }

    table->control->magic = 0;
    dsa_free(table->area, table->control->buckets);
    dsa_free(table->area, table->control->handle);
    pfree(table);
}

/* ---------------------------------------------------------------- lookups and changes */

void *
dshash_find(DsHashTable *table, const void *key, bool exclusive)
{
    uint32 hash = hash_key(table, key);
    LWLock *lock = partition_lock(table, partition_for_hash(hash));

    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    LWLockAcquire(lock, exclusive ? LWMODE_EXCLUSIVE : LWMODE_SHARED);
    ensure_valid_bucket_pointers(table);

    DsHashItem *item = find_in_bucket(table, key, hash);
    if (item == nullptr) {
        LWLockRelease(lock);
        return nullptr;
    }
    /* The caller reads or changes the entry, then releases the lock. */
    return entry_of(item);
}

void *
dshash_find_or_insert(DsHashTable *table, const void *key, bool *found)
{
    uint32 hash = hash_key(table, key);
    int partition = partition_for_hash(hash);
    LWLock *lock = partition_lock(table, partition);

    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    for (;;) {
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        ensure_valid_bucket_pointers(table);

        DsHashItem *item = find_in_bucket(table, key, hash);
        if (item != nullptr) {
            *found = true;
            return entry_of(item);
        }

        if (table->control->partitions[partition].count >
                max_count_per_partition(table->size_log2) &&
            table->size_log2 < DSHASH_MAX_SIZE_LOG2) {
            /* Resizing needs every lock, ours first: let go and start again afterwards. */
            LWLockRelease(lock);
            resize(table, table->size_log2 + 1);
            continue;
        }

        dsa_relative_pointer pointer =
            dsa_allocate_extended(table->area, DSHASH_ITEM_HEADER_SIZE + table->params.entry_size, 0);
        item = (DsHashItem *) dsa_get_address(table->area, pointer);
        void *entry = entry_of(item);

        /* A refused key must not leave its item behind in the area. */
        QZ_TRY();
        {
            table->params.copy(entry, key, table->params.key_size, table->arg);
        }
        QZ_CATCH();
        {
            dsa_free(table->area, pointer);
            qz_re_throw();
        }
        QZ_END_TRY();
        /* Callers that fill in only some fields find the rest zeroed. */
        memset((char *) entry + table->params.key_size, 0,
               table->params.entry_size - table->params.key_size);

        dsa_relative_pointer *head = &table->buckets[bucket_for_hash(hash, table->size_log2)];
        item->hash = hash;
        item->next = *head;
        *head = pointer;
        table->control->partitions[partition].count++;
        *found = false;
        return entry;
    }
}

bool
dshash_delete_key(DsHashTable *table, const void *key)
{
    uint32 hash = hash_key(table, key);
    LWLock *lock = partition_lock(table, partition_for_hash(hash));

    Assert(table->control->magic == DSHASH_CONTROL_MAGIC);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    ensure_valid_bucket_pointers(table);

    DsHashItem *item = find_in_bucket(table, key, hash);
    if (item != nullptr)
        delete_item(table, item);
    LWLockRelease(lock);
    return item != nullptr;
}

void
dshash_delete_entry(DsHashTable *table, void *entry)
{
    DsHashItem *item = item_of(entry);
    LWLock *lock = partition_lock(table, partition_for_hash(item->hash));

    Assert(LWLockHeldByMe(lock));
    delete_item(table, item);
    LWLockRelease(lock);
}

void
dshash_release_lock(DsHashTable *table, void *entry)
{
    LWLockRelease(partition_lock(table, partition_for_hash(item_of(entry)->hash)));
}

/* ---------------------------------------------------------------- sequential scans */

void
dshash_seq_init(DsHashSeqStatus *status, DsHashTable *table, bool exclusive)
{
    status->table = table;
    status->bucket = 0;
    status->bucket_count = 0;
    status->item = nullptr;
    status->next_item = InvalidDsaPointer;
    status->partition = -1;
    status->exclusive = exclusive;
}

/*
 * The next entry, with its partition locked; null at the end, with the last partition
 * still locked until dshash_seq_term. While the scan holds a lock no resize can run, so
 * the bucket array it walks stays the same from the first step to the last.
 */
void *
dshash_seq_next(DsHashSeqStatus *status)
{
    DsHashTable *table = status->table;
    LWLockMode mode = status->exclusive ? LWMODE_EXCLUSIVE : LWMODE_SHARED;
    dsa_relative_pointer next;

    if (status->partition == -1) {
        Assert(status->bucket == 0);
        status->partition = 0;
        LWLockAcquire(partition_lock(table, 0), mode);
        ensure_valid_bucket_pointers(table);
        status->bucket_count = (int32) ((uint64) 1 << table->control->size_log2);
        next = table->buckets[status->bucket];
    } else {
        next = status->next_item;
    }

    while (!DsaPointerIsValid(next)) {
        if (status->bucket + 1 >= status->bucket_count) {
            status->bucket = status->bucket_count;
            return nullptr;
        }
        status->bucket++;
        int partition = partition_for_bucket((size_t) status->bucket, table->size_log2);
        if (partition != status->partition) {
            /* Next lock first: a resize must not slip in between. */
            LWLockAcquire(partition_lock(table, partition), mode);
            LWLockRelease(partition_lock(table, status->partition));
            status->partition = partition;
        }
        next = table->buckets[status->bucket];
    }

    status->item = (DsHashItem *) dsa_get_address(table->area, next);
    /* Saved now, so that the caller may delete the current entry. */
    status->next_item = status->item->next;
    return entry_of(status->item);
}

void
dshash_seq_term(DsHashSeqStatus *status)
{
    if (status->partition >= 0)
        LWLockRelease(partition_lock(status->table, status->partition));
    status->partition = -1;
}

void
dshash_delete_current(DsHashSeqStatus *status)
{
    DsHashItem *item = status->item;

    Assert(status->exclusive);
    Assert(item != nullptr);
    Assert(partition_for_hash(item->hash) == status->partition);
    delete_item(status->table, item);
    status->item = nullptr;
}

/* ---------------------------------------------------------------- dump */

void
dshash_dump(DsHashTable *table)
{
    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++)
        LWLockAcquire(partition_lock(table, partition), LWMODE_SHARED);
    ensure_valid_bucket_pointers(table);

    size_t bucket_count = (size_t) 1 << table->size_log2;
    size_t buckets_per_partition = bucket_count >> DSHASH_PARTITIONS_LOG2;
    qz_fprintf(stderr, "hash table size = %zu\n", bucket_count);
    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++) {
        qz_fprintf(stderr, "  partition %zu\n", (size_t) partition);
        qz_fprintf(stderr, "    active buckets (key count = %zu)\n",
                (size_t) table->control->partitions[partition].count);
        size_t first = (size_t) partition * buckets_per_partition;
        for (size_t bucket = first; bucket < first + buckets_per_partition; bucket++) {
            size_t chain = 0;
            for (dsa_relative_pointer pointer = table->buckets[bucket];
                 DsaPointerIsValid(pointer);
                 pointer = ((DsHashItem *) dsa_get_address(table->area, pointer))->next)
                chain++;
            qz_fprintf(stderr, "      bucket %zu (key count = %zu)\n", bucket, chain);
        }
    }

    for (int partition = 0; partition < DSHASH_PARTITIONS; partition++)
        LWLockRelease(partition_lock(table, partition));
}

/* ---------------------------------------------------------------- ready-made callbacks */

int
dshash_memcmp(const void *a, const void *b, size_t size, void *arg)
{
    return memcmp(a, b, size);
}

uint32
dshash_memhash(const void *key, size_t size, void *arg)
{
    return tag_hash(key, size);
}

void
dshash_memcpy(void *dest, const void *src, size_t size, void *arg)
{
    memcpy(dest, src, size);
}

int
dshash_strcmp(const void *a, const void *b, size_t size, void *arg)
{
    return strcmp((const char *) a, (const char *) b);
}

/* Hashes at most size − 1 characters, the most a stored key can hold. */
uint32
dshash_strhash(const void *key, size_t size, void *arg)
{
    return string_hash(key, size);
}

/*
 * A key that does not fit with its terminator is refused rather than cut: a cut key would
 * be stored under the hash of its prefix yet never compare equal to the string it came
 * from, and copying it whole would run past the key field.
 */
void
dshash_strcpy(void *dest, const void *src, size_t size, void *arg)
{
    size_t length = strnlen((const char *) src, size);

    if (length >= size)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg_internal("string key of %zu bytes is too long for a shared hash table "
                                "key of %zu bytes",
                                strlen((const char *) src), size));
    memcpy(dest, src, length + 1);
}

/*
 * dynahash.cpp
 *    Dynamic hash tables: chained buckets reached through a directory of segments, growing
 *    by linear hashing, private to a process or placed in shared memory.
 *
 * Relies on: memory contexts for private tables (each owns a "dynahash" context that holds
 * its handle and, unless the creator supplies an allocator, everything else); a caller's
 * allocator for shared tables; spinlocks for the free lists of partitioned tables; the
 * transaction nesting level for the scan registry.
 *
 * Invariants:
 * - Bucket b lives in segment b >> segment_shift at index b & (segment_size - 1); every
 *   segment below segment_count exists, and max_bucket lies in one of them.
 * - An element sits in the chain of calc_bucket(its hash value); chains keep insertion order,
 *   and a split keeps the relative order of the elements in both halves.
 * - The sum of the free-list counts is the number of entries in the table; one list's count
 *   may drift when it borrows from another, the sum never does.
 * - A partitioned table never expands, so its directory, segments and masks are read-only
 *   after creation and processes holding different partition locks share them freely.
 * - While a scan of a table is registered the table does not expand, so the scan returns
 *   each entry present throughout the scan exactly once.
 * - Element batches are never given back while the table lives; removed elements go to a
 *   free list.
 */
#include "norvex.h"

#include "access/xact.h"
#include "common/hashfn.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "port/qz_bitutils.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#define NUM_FREELISTS 32
#define DEFAULT_DIR_SIZE 256
#define DEFAULT_SEGMENT_SIZE 256
#define DEFAULT_SEGMENT_SHIFT 8

/* Scans that may be registered at once in a process. */
#define MAX_SEQ_SCANS 100

/* A segment: an array of segment_size bucket heads. */
typedef HashElement **HashSegment;

/*
 * One free list. In a partitioned table its spinlock guards the chain and the count; an
 * unpartitioned table uses list 0 only and never takes the lock.
 */
typedef struct HashFreeList
{
    slock_t mutex;
    int32 entry_count;     /* entries in use charged to this list */
    HashElement *free_list; /* chain of free elements */
} HashFreeList;

struct HashHeader
{
    HashFreeList free_lists[NUM_FREELISTS];
    int32 dir_size;        /* directory slots allocated */
    int32 segment_count;   /* segments allocated, at most dir_size */
    uint32 max_bucket;     /* highest bucket in use */
    uint32 high_mask;      /* masks that map hash values to buckets */
    uint32 low_mask;
    Size key_size;
    Size entry_size;
    int32 num_partitions;  /* a power of 2, or 0 when unpartitioned */
    int32 max_dir_size;    /* NO_MAX_DIR_SIZE for no limit */
    int32 segment_size;    /* a power of 2 */
    int32 segment_shift;   /* log2(segment_size) */
    int32 alloc_batch;     /* elements allocated at once when a free list runs dry */
};

struct DynamicHashTable
{
    HashHeader *header;     /* in shared memory for a shared table */
    HashSegment *directory; /* right after the header for a shared table */
    HashValueFunc hash;
    HashCompareFunc match;
    HashCopyFunc keycopy;
    HashAllocFunc alloc;    /* null: allocate in the table's own memory context */
    MemoryContext context;  /* the table's context; null for a shared table */
    char *name;             /* the copy that follows the handle */
    bool is_shared;
    bool is_fixed;          /* no element allocation beyond the initial one */
    bool is_frozen;         /* no more insertions */
    /* Local copies of header fields, read on every lookup. */
    Size key_size;
    int32 segment_size;
    int32 segment_shift;
};

/* The entry starts right after the element header rounded to the maximum alignment. */
#define ELEMENT_HEADER_SIZE MAXALIGN(sizeof(HashElement))
#define ELEMENT_KEY(element) ((void *) ((char *) (element) + ELEMENT_HEADER_SIZE))
#define ELEMENT_OF_ENTRY(entry) ((HashElement *) ((char *) (entry) - ELEMENT_HEADER_SIZE))

#define IS_PARTITIONED(header) ((header)->num_partitions != 0)
#define FREELIST_INDEX(header, hash_value) \
    (IS_PARTITIONED(header) ? (hash_value) % NUM_FREELISTS : 0)

/* Registered scans of this process: table and transaction nesting level at start. */
static DynamicHashTable *seq_scan_tables[MAX_SEQ_SCANS];
static int seq_scan_level[MAX_SEQ_SCANS];
static int num_seq_scans = 0;

static void register_seq_scan(DynamicHashTable *table);
static void deregister_seq_scan(DynamicHashTable *table);
static bool has_seq_scans(DynamicHashTable *table);

/* ----------------------------------------------------------------
 * Small helpers
 * ----------------------------------------------------------------
 */

int
my_log2(int64 num)
{
    /* Limited so that a bucket count, and a mask one bit wider, still fit 32 bits. */
    if (num > 0x3FFFFFFF)
        num = 0x3FFFFFFF;
    if (num < 2)
        return 0;
    return (int) qz_ceil_log2_64((uint64) num);
}

/* The next power of 2 at or above num (1 for num below 2). */
static int64
next_pow2_int64(int64 num)
{
    return (int64) 1 << my_log2(num);
}

static int
string_compare(const void *key1, const void *key2, Size keysize)
{
    return strncmp((const char *) key1, (const char *) key2, keysize - 1);
}

/* Copies at most keysize - 1 characters and always terminates, like the hash and compare. */
static void *
string_keycopy(void *dest, const void *src, Size keysize)
{
    Size length = strnlen((const char *) src, keysize - 1);

    memcpy(dest, src, length);
    ((char *) dest)[length] = '\0';
    return dest;
}

static int
bytes_compare(const void *key1, const void *key2, Size keysize)
{
    return memcmp(key1, key2, keysize);
}

/* Byte comparisons of the two most common key sizes, without a call into memcmp. */
static int
bytes4_compare(const void *key1, const void *key2, Size keysize)
{
    uint32 word1, word2;

    memcpy(&word1, key1, sizeof(word1));
    memcpy(&word2, key2, sizeof(word2));
    return word1 != word2;
}

static int
bytes8_compare(const void *key1, const void *key2, Size keysize)
{
    uint64 word1, word2;

    memcpy(&word1, key1, sizeof(word1));
    memcpy(&word2, key2, sizeof(word2));
    return word1 != word2;
}

static void *
bytes_keycopy(void *dest, const void *src, Size keysize)
{
    return memcpy(dest, src, keysize);
}

/*
 * Memory for the table: the creator's allocator, or the table's own context without raising
 * on exhaustion (the callers turn null into the error the situation calls for). A table that
 * has neither (an attached shared table created without an allocator) cannot allocate.
 */
static void *
table_alloc(DynamicHashTable *table, Size size)
{
    if (table->alloc != nullptr)
        return table->alloc(size);
    if (table->context != nullptr)
        return MemoryContextAllocExtended(table->context, size, MEMCTX_ALLOC_NO_OOM);
    return nullptr;
}

qz_noreturn static void
hash_corrupted(DynamicHashTable *table)
{
    /* A damaged shared table may have damaged other processes too: reinitialise them all. */
    if (table->is_shared)
        elog(PANIC, "hash table \"%s\" corrupted", table->name);
    elog(FATAL, "hash table \"%s\" corrupted", table->name);
    qz_unreachable();
}

static inline uint32
calc_bucket(const HashHeader *header, uint32 hash_value)
{
    uint32 bucket = hash_value & header->high_mask;

    if (bucket > header->max_bucket)
        bucket &= header->low_mask;
    return bucket;
}

/* The head of a bucket's chain; a missing segment means the table is corrupted. */
static inline HashElement **
bucket_head(DynamicHashTable *table, uint32 bucket)
{
    HashSegment segment = table->directory[bucket >> table->segment_shift];

    if (unlikely(segment == nullptr))
        hash_corrupted(table);
    return &segment[bucket & (table->segment_size - 1)];
}

/* Elements per batch: the first size from 256 bytes up, doubling, that holds 32 elements. */
static int32
choose_alloc_batch(Size entry_size)
{
    Size element_size = ELEMENT_HEADER_SIZE + MAXALIGN(entry_size);
    Size alloc_size = 256;

    while (alloc_size / element_size < 32 && alloc_size <= SIZE_MAX / 2)
        alloc_size <<= 1;
    /* Only absurd entry sizes stop the doubling early; a batch still holds one element. */
    return (int32) Max(Min(alloc_size / element_size, (Size) QZ_INT32_MAX), (Size) 1);
}

/* ----------------------------------------------------------------
 * Creation
 * ----------------------------------------------------------------
 */

static void
header_set_defaults(HashHeader *header)
{
    memset(header, 0, sizeof(HashHeader));
    header->dir_size = DEFAULT_DIR_SIZE;
    header->max_dir_size = NO_MAX_DIR_SIZE;
    header->segment_size = DEFAULT_SEGMENT_SIZE;
    header->segment_shift = DEFAULT_SEGMENT_SHIFT;
    header->num_partitions = 0;
}

static HashSegment
segment_alloc(DynamicHashTable *table)
{
    Size size = sizeof(HashElement *) * (Size) table->segment_size;
    HashSegment segment = (HashSegment) table_alloc(table, size);

    if (segment != nullptr)
        memset(segment, 0, size);
    return segment;
}

/*
 * Allocates count elements in one block and pushes them on free list list_index. Fails at
 * once for a fixed-size table.
 */
static bool
element_alloc(DynamicHashTable *table, int64 count, int list_index)
{
    HashHeader *header = table->header;
    HashFreeList *list = &header->free_lists[list_index];
    Size element_size = ELEMENT_HEADER_SIZE + MAXALIGN(header->entry_size);
    Size total_size;
    char *block;
    HashElement *first;
    HashElement *last;

    if (table->is_fixed || count <= 0)
        return false;
    if (__builtin_mul_overflow((Size) count, element_size, &total_size))
        return false;
    block = (char *) table_alloc(table, total_size);
    if (block == nullptr)
        return false;

    /* Chain the elements in address order, so that they are handed out in that order. */
    first = (HashElement *) block;
    last = first;
    for (int64 i = 1; i < count; i++) {
        HashElement *element = (HashElement *) (block + i * element_size);

        last->link = element;
        last = element;
    }

    if (IS_PARTITIONED(header))
        SpinLockAcquire(&list->mutex);
    last->link = list->free_list;
    list->free_list = first;
    if (IS_PARTITIONED(header))
        SpinLockRelease(&list->mutex);
    return true;
}

/*
 * Sets up buckets, directory and segments for nelem expected entries; false when memory
 * runs out or a shared table's directory is too small.
 */
static bool
init_htab(DynamicHashTable *table, int64 nelem)
{
    HashHeader *header = table->header;
    int64 bucket_count;
    int64 segment_count;

    if (IS_PARTITIONED(header)) {
        for (int i = 0; i < NUM_FREELISTS; i++)
            SpinLockInit(&header->free_lists[i].mutex);
    }

    /* About one entry per bucket, and at least one bucket per partition. */
    bucket_count = next_pow2_int64(nelem);
    while (bucket_count < header->num_partitions)
        bucket_count <<= 1;

    header->max_bucket = header->low_mask = (uint32) (bucket_count - 1);
    header->high_mask = (uint32) ((bucket_count << 1) - 1);

    segment_count = next_pow2_int64((bucket_count - 1) / header->segment_size + 1);
    if (segment_count > header->dir_size) {
        /* A shared directory is fixed in place right after the header. */
        if (table->is_shared)
            return false;
        header->dir_size = (int32) segment_count;
    }

    if (table->directory == nullptr) {
        table->directory =
            (HashSegment *) table_alloc(table, sizeof(HashSegment) * (Size) header->dir_size);
        if (table->directory == nullptr)
            return false;
    }
    memset(table->directory, 0, sizeof(HashSegment) * (Size) header->dir_size);

    header->segment_count = 0;
    for (int64 i = 0; i < segment_count; i++) {
        table->directory[i] = segment_alloc(table);
        if (table->directory[i] == nullptr)
            return false;
        header->segment_count++;
    }

    header->alloc_batch = choose_alloc_batch(header->entry_size);
    return true;
}

/* Gives up on a table whose creation failed: a private table's context goes with it. */
static void
abandon_creation(DynamicHashTable *table)
{
    if (!table->is_shared)
        MemoryContextDelete(table->context);
    else
        pfree(table);
}

/*
 * Puts nelem elements on the free lists at creation: all on list 0 when unpartitioned; an
 * equal share (at least one) on each of the 32 lists when partitioned, list 0 taking the
 * remainder.
 */
static bool
preallocate_elements(DynamicHashTable *table, int64 nelem)
{
    int list_count = IS_PARTITIONED(table->header) ? NUM_FREELISTS : 1;
    int64 per_list = nelem / list_count;
    int64 first_list;

    if (list_count > 1 && per_list <= 0)
        per_list = 1;
    if (per_list * list_count < nelem)
        first_list = nelem - per_list * (list_count - 1);
    else
        first_list = per_list;

    for (int i = 0; i < list_count; i++) {
        int64 count = (i == 0) ? first_list : per_list;

        if (count > 0 && !element_alloc(table, count, i))
            return false;
    }
    return true;
}

DynamicHashTable *
hash_create(const char *tabname, int64 nelem, const HashControl *info, int flags)
{
    DynamicHashTable *table;
    HashHeader *header;
    Size name_size = strlen(tabname) + 1;

    Assert(flags & HASHFLAG_ELEM);
    Assert(((flags & HASHFLAG_STRINGS) != 0) + ((flags & HASHFLAG_BLOBS) != 0) +
               ((flags & HASHFLAG_FUNCTION) != 0) ==
           1);

    /* The handle, followed by the copy of the name, is always process-local. */
    if (flags & HASHFLAG_SHARED_MEM) {
        table = (DynamicHashTable *) MemoryContextAlloc(TopMemoryContext,
                                                        sizeof(DynamicHashTable) + name_size);
        memset(table, 0, sizeof(DynamicHashTable));
    } else {
        MemoryContext parent = (flags & HASHFLAG_CONTEXT) ? info->context : TopMemoryContext;
        MemoryContext context = AllocSetContextCreate(parent, "dynahash", MEMCTX_SIZES_DEFAULT);

        table = (DynamicHashTable *) MemoryContextAlloc(context,
                                                        sizeof(DynamicHashTable) + name_size);
        memset(table, 0, sizeof(DynamicHashTable));
        table->context = context;
    }
    table->name = (char *) (table + 1);
    memcpy(table->name, tabname, name_size);
    if (table->context != nullptr)
        MemoryContextSetIdentifier(table->context, table->name);

    if (flags & HASHFLAG_FUNCTION)
        table->hash = info->hash;
    else if (flags & HASHFLAG_BLOBS)
        table->hash = (info->key_size == sizeof(uint32)) ? uint32_hash : tag_hash;
    else
        table->hash = string_hash;

    if (flags & HASHFLAG_COMPARE)
        table->match = info->match;
    else if (table->hash == string_hash)
        table->match = string_compare;
    else if (info->key_size == sizeof(uint32))
        table->match = bytes4_compare;
    else if (info->key_size == sizeof(uint64))
        table->match = bytes8_compare;
    else
        table->match = bytes_compare;

    if (flags & HASHFLAG_KEYCOPY)
        table->keycopy = info->keycopy;
    else if (table->hash == string_hash)
        table->keycopy = string_keycopy;
    else
        table->keycopy = bytes_keycopy;

    table->alloc = (flags & HASHFLAG_ALLOC) ? info->alloc : nullptr;

    if (flags & HASHFLAG_SHARED_MEM) {
        table->header = info->shared_header;
        table->directory = (HashSegment *) (table->header + 1);
        table->is_shared = true;

        if (flags & HASHFLAG_ATTACH) {
            /* Another process made the table; only its layout is copied. */
            header = table->header;
            table->key_size = header->key_size;
            table->segment_size = header->segment_size;
            table->segment_shift = header->segment_shift;
            return table;
        }
    }

    if (table->header == nullptr) {
        table->header = (HashHeader *) table_alloc(table, sizeof(HashHeader));
        if (table->header == nullptr) {
            abandon_creation(table);
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        }
    }
    header = table->header;
    table->is_frozen = false;
    header_set_defaults(header);

    if (flags & HASHFLAG_PARTITION) {
        Assert(IS_POWER_OF_TWO(info->num_partitions));
        header->num_partitions = info->num_partitions;
    }
    if (flags & HASHFLAG_SEGMENT) {
        Assert(IS_POWER_OF_TWO(info->segment_size));
        header->segment_size = info->segment_size;
        header->segment_shift = my_log2(info->segment_size);
    }
    if (flags & HASHFLAG_DIRSIZE) {
        header->dir_size = info->dir_size;
        header->max_dir_size = info->max_dir_size;
    }
    header->key_size = info->key_size;
    header->entry_size = info->entry_size;
    Assert(header->key_size <= header->entry_size);

    table->key_size = header->key_size;
    table->segment_size = header->segment_size;
    table->segment_shift = header->segment_shift;

    if (!init_htab(table, nelem)) {
        abandon_creation(table);
        elog(ERROR, "failed to initialize hash table \"%s\"", tabname);
    }

    /*
     * A shared table takes all its elements now, when the segment still has room; a small
     * private table saves the allocation of a batch larger than it will need.
     */
    if (table->is_shared || nelem < header->alloc_batch) {
        if (!preallocate_elements(table, nelem)) {
            abandon_creation(table);
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        }
    }

    if (flags & HASHFLAG_FIXED_SIZE)
        table->is_fixed = true;
    return table;
}

void
hash_destroy(DynamicHashTable *table)
{
    if (table == nullptr)
        return;
    /* The handle, header and everything else of a private table live in its context. */
    Assert(!table->is_shared && table->context != nullptr);
    hash_stats("destroy", table);
    MemoryContextDelete(table->context);
}

void
hash_stats(const char *caller, DynamicHashTable *table)
{
    /* Statistics are not collected. */
    (void) caller;
    (void) table;
}

/* ----------------------------------------------------------------
 * Growth
 * ----------------------------------------------------------------
 */

/*
 * Doubles a private table's directory when its limit allows. A shared directory lives right
 * after the header and is seen through every process's handle, so it can never move.
 */
static bool
dir_realloc(DynamicHashTable *table)
{
    HashHeader *header = table->header;
    HashSegment *old_directory = table->directory;
    HashSegment *new_directory;
    Size old_bytes;

    if (header->max_dir_size != NO_MAX_DIR_SIZE || table->is_shared)
        return false;
    if (header->dir_size > QZ_INT32_MAX / 2)
        return false;

    old_bytes = sizeof(HashSegment) * (Size) header->dir_size;
    new_directory = (HashSegment *) table_alloc(table, old_bytes * 2);
    if (new_directory == nullptr)
        return false;
    memcpy(new_directory, old_directory, old_bytes);
    memset((char *) new_directory + old_bytes, 0, old_bytes);

    table->directory = new_directory;
    header->dir_size *= 2;
    /* Only memory of the table's own context can be given back; a caller's allocator keeps it. */
    if (table->alloc == nullptr)
        pfree(old_directory);
    return true;
}

/*
 * Adds one bucket (linear hashing) by splitting the bucket it pairs with. Fails, leaving the
 * bucket count and masks as they were, when a segment or a larger directory cannot be had.
 */
static bool
expand_table(DynamicHashTable *table)
{
    HashHeader *header = table->header;
    uint32 new_bucket;
    uint32 old_bucket;
    int64 new_segment_number;
    HashElement **old_link;
    HashElement **new_link;
    HashElement *element;
    HashElement *next;

    Assert(!IS_PARTITIONED(header));

    new_bucket = header->max_bucket + 1;
    new_segment_number = new_bucket >> table->segment_shift;

    if (new_segment_number >= header->segment_count) {
        if (new_segment_number >= header->dir_size && !dir_realloc(table))
            return false;
        table->directory[new_segment_number] = segment_alloc(table);
        if (table->directory[new_segment_number] == nullptr)
            return false;
        header->segment_count++;
    }

    header->max_bucket = new_bucket;
    old_bucket = new_bucket & header->low_mask;
    if (new_bucket > header->high_mask) {
        header->low_mask = header->high_mask;
        header->high_mask = new_bucket | header->low_mask;
    }

    /*
     * One pass over the old chain: elements that still map to the old bucket stay, the
     * others move to the new one, both in their previous relative order.
     */
    old_link = bucket_head(table, old_bucket);
    new_link = bucket_head(table, new_bucket);
    for (element = *old_link; element != nullptr; element = next) {
        next = element->link;
        if (calc_bucket(header, element->hash_value) == old_bucket) {
            *old_link = element;
            old_link = &element->link;
        } else {
            *new_link = element;
            new_link = &element->link;
        }
    }
    *old_link = nullptr;
    *new_link = nullptr;
    return true;
}

/* ----------------------------------------------------------------
 * Search
 * ----------------------------------------------------------------
 */

/*
 * Takes a free element for list list_index, allocating a batch when the list is empty. A
 * partitioned table that cannot allocate borrows from the other lists in circular order; the
 * element is then counted in the borrower's list. Null when no element can be had.
 */
static HashElement *
get_hash_entry(DynamicHashTable *table, int list_index)
{
    HashHeader *header = table->header;
    HashFreeList *list = &header->free_lists[list_index];
    bool partitioned = IS_PARTITIONED(header);
    HashElement *element;

    for (;;) {
        if (partitioned)
            SpinLockAcquire(&list->mutex);
        element = list->free_list;
        if (element != nullptr)
            break;
        if (partitioned)
            SpinLockRelease(&list->mutex);

        if (element_alloc(table, header->alloc_batch, list_index))
            continue;

        if (!partitioned)
            return nullptr;

        for (int offset = 1; offset < NUM_FREELISTS; offset++) {
            HashFreeList *lender = &header->free_lists[(list_index + offset) % NUM_FREELISTS];

            SpinLockAcquire(&lender->mutex);
            element = lender->free_list;
            if (element != nullptr) {
                lender->free_list = element->link;
                SpinLockRelease(&lender->mutex);

                SpinLockAcquire(&list->mutex);
                list->entry_count++;
                SpinLockRelease(&list->mutex);
                return element;
            }
            SpinLockRelease(&lender->mutex);
        }
        return nullptr;
    }

    list->free_list = element->link;
    list->entry_count++;
    if (partitioned)
        SpinLockRelease(&list->mutex);
    return element;
}

void *
hash_search(DynamicHashTable *table, const void *key, HashAction action, bool *found)
{
    return hash_search_with_hash_value(table, key, table->hash(key, table->key_size), action,
                                       found);
}

void *
hash_search_with_hash_value(DynamicHashTable *table, const void *key, uint32 hash_value,
                            HashAction action, bool *found)
{
    HashHeader *header = table->header;
    int list_index = FREELIST_INDEX(header, hash_value);
    HashElement **link;
    HashElement *element;

    /*
     * Grow before inserting once there are as many entries as buckets. Not while a scan is
     * registered (it would see split entries twice or never) and not for partitioned tables,
     * whose layout other processes read without a table-wide lock.
     */
    if (action == HASHACT_ENTER || action == HASHACT_ENTER_NULL) {
        if ((int64) header->free_lists[0].entry_count > (int64) header->max_bucket &&
            !IS_PARTITIONED(header) && !table->is_frozen && !has_seq_scans(table))
            (void) expand_table(table);
    }

    link = bucket_head(table, calc_bucket(header, hash_value));
    for (element = *link; element != nullptr; element = *link) {
        if (element->hash_value == hash_value &&
            table->match(ELEMENT_KEY(element), key, table->key_size) == 0)
            break;
        link = &element->link;
    }

    if (found != nullptr)
        *found = (element != nullptr);

    switch (action) {
    case HASHACT_FIND:
        return element != nullptr ? ELEMENT_KEY(element) : nullptr;

    case HASHACT_REMOVE: {
        if (element == nullptr)
            return nullptr;
        HashFreeList *list = &header->free_lists[list_index];

        if (IS_PARTITIONED(header))
            SpinLockAcquire(&list->mutex);
        /*
         * A key update may move an entry to another list's hash values, so a partitioned
         * table's single count may go below 0; only the sum is exact.
         */
        Assert(list->entry_count > 0 || IS_PARTITIONED(header));
        list->entry_count--;
        *link = element->link;
        element->link = list->free_list;
        list->free_list = element;
        if (IS_PARTITIONED(header))
            SpinLockRelease(&list->mutex);
        /* The entry stays readable until the table is used again. */
        return ELEMENT_KEY(element);
    }

    case HASHACT_ENTER:
    case HASHACT_ENTER_NULL:
        if (element != nullptr)
            return ELEMENT_KEY(element);

        if (table->is_frozen)
            elog(ERROR, "cannot insert into frozen hashtable \"%s\"", table->name);

        element = get_hash_entry(table, list_index);
        if (element == nullptr) {
            if (action == HASHACT_ENTER_NULL)
                return nullptr;
            if (table->is_shared)
                ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"));
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        }

        /* link is the end of the chain: new entries go last. */
        *link = element;
        element->link = nullptr;
        element->hash_value = hash_value;
        table->keycopy(ELEMENT_KEY(element), key, table->key_size);
        return ELEMENT_KEY(element);
    }

    elog(ERROR, "unrecognized hash action code: %d", (int) action);
    return nullptr;
}

uint32
get_hash_value(DynamicHashTable *table, const void *key)
{
    return table->hash(key, table->key_size);
}

bool
hash_update_hash_key(DynamicHashTable *table, void *existing_entry, const void *new_key)
{
    HashHeader *header = table->header;
    HashElement *existing = ELEMENT_OF_ENTRY(existing_entry);
    uint32 old_bucket;
    uint32 new_bucket;
    uint32 new_hash_value;
    HashElement **old_link;
    HashElement **new_link;
    HashElement *element;

    if (table->is_frozen)
        elog(ERROR, "cannot update in frozen hashtable \"%s\"", table->name);

    old_bucket = calc_bucket(header, existing->hash_value);
    old_link = bucket_head(table, old_bucket);
    for (element = *old_link; element != nullptr && element != existing; element = *old_link)
        old_link = &element->link;
    if (element == nullptr)
        elog(ERROR, "hash_update_hash_key argument is not in hashtable \"%s\"", table->name);

    /* Look for the new key as an insertion would; the entry's own key counts as taken. */
    new_hash_value = table->hash(new_key, table->key_size);
    new_bucket = calc_bucket(header, new_hash_value);
    new_link = bucket_head(table, new_bucket);
    for (element = *new_link; element != nullptr; element = *new_link) {
        if (element->hash_value == new_hash_value &&
            table->match(ELEMENT_KEY(element), new_key, table->key_size) == 0)
            return false;
        new_link = &element->link;
    }

    /* In the same bucket the entry keeps its place in the chain; otherwise it goes last. */
    if (old_bucket != new_bucket) {
        *old_link = existing->link;
        *new_link = existing;
        existing->link = nullptr;
    }
    existing->hash_value = new_hash_value;
    table->keycopy(existing_entry, new_key, table->key_size);
    return true;
}

int64
hash_get_num_entries(DynamicHashTable *table)
{
    HashHeader *header = table->header;
    int64 sum = header->free_lists[0].entry_count;

    /* Borrowing moves counts between lists; only their sum is exact. */
    if (IS_PARTITIONED(header)) {
        for (int i = 1; i < NUM_FREELISTS; i++)
            sum += header->free_lists[i].entry_count;
    }
    return sum;
}

/* ----------------------------------------------------------------
 * Sequential scans
 * ----------------------------------------------------------------
 */

void
hash_seq_init(HashScanStatus *status, DynamicHashTable *table)
{
    status->table = table;
    status->cur_bucket = 0;
    status->cur_element = nullptr;
    status->has_hash_value = false;
    status->hash_value = 0;
    if (!table->is_frozen)
        register_seq_scan(table);
}

void
hash_seq_init_with_hash_value(HashScanStatus *status, DynamicHashTable *table,
                              uint32 hash_value)
{
    hash_seq_init(status, table);
    status->has_hash_value = true;
    status->hash_value = hash_value;
    status->cur_bucket = calc_bucket(table->header, hash_value);
    status->cur_element = *bucket_head(table, status->cur_bucket);
}

void *
hash_seq_search(HashScanStatus *status)
{
    DynamicHashTable *table = status->table;
    HashElement *element;

    /*
     * The next element is fetched before an entry is returned, so the caller may remove the
     * entry it was just given.
     */
    if (status->has_hash_value) {
        while ((element = status->cur_element) != nullptr) {
            status->cur_element = element->link;
            if (element->hash_value == status->hash_value)
                return ELEMENT_KEY(element);
        }
        hash_seq_term(status);
        return nullptr;
    }

    if ((element = status->cur_element) != nullptr) {
        status->cur_element = element->link;
        if (status->cur_element == nullptr)
            status->cur_bucket++;
        return ELEMENT_KEY(element);
    }

    /* Advance to the next non-empty bucket, segment by segment. */
    uint32 bucket = status->cur_bucket;
    uint32 max_bucket = table->header->max_bucket;
    uint32 segment_mask = (uint32) table->segment_size - 1;

    if (bucket > max_bucket) {
        hash_seq_term(status);
        return nullptr;
    }

    HashSegment segment = table->directory[bucket >> table->segment_shift];
    uint32 index = bucket & segment_mask;

    while ((element = segment[index]) == nullptr) {
        if (++bucket > max_bucket) {
            status->cur_bucket = bucket;
            hash_seq_term(status);
            return nullptr;
        }
        if (++index > segment_mask) {
            segment = table->directory[bucket >> table->segment_shift];
            index = 0;
        }
    }

    status->cur_element = element->link;
    if (status->cur_element == nullptr)
        bucket++;
    status->cur_bucket = bucket;
    return ELEMENT_KEY(element);
}

void
hash_seq_term(HashScanStatus *status)
{
    if (!status->table->is_frozen)
        deregister_seq_scan(status->table);
}

void
hash_freeze(DynamicHashTable *table)
{
    if (table->is_shared)
        elog(ERROR, "cannot freeze shared hashtable \"%s\"", table->name);
    if (!table->is_frozen && has_seq_scans(table))
        elog(ERROR, "cannot freeze hashtable \"%s\" because it has active scans", table->name);
    table->is_frozen = true;
}

/* ----------------------------------------------------------------
 * The scan registry
 *
 * Scans of a table are registered so that it does not expand under them. A scan abandoned
 * by an error is forgotten at the end of the (sub)transaction it began in.
 * ----------------------------------------------------------------
 */

static void
register_seq_scan(DynamicHashTable *table)
{
    if (num_seq_scans >= MAX_SEQ_SCANS)
        elog(ERROR, "too many active hash_seq_search scans, cannot start one on \"%s\"",
             table->name);
    seq_scan_tables[num_seq_scans] = table;
    seq_scan_level[num_seq_scans] = GetCurrentTransactionNestLevel();
    num_seq_scans++;
}

static void
remove_seq_scan(int index)
{
    num_seq_scans--;
    seq_scan_tables[index] = seq_scan_tables[num_seq_scans];
    seq_scan_level[index] = seq_scan_level[num_seq_scans];
}

static void
deregister_seq_scan(DynamicHashTable *table)
{
    /* The newest scan is the likeliest to end first. */
    for (int i = num_seq_scans - 1; i >= 0; i--) {
        if (seq_scan_tables[i] == table) {
            remove_seq_scan(i);
            return;
        }
    }
    elog(ERROR, "no hash_seq_search scan for hash table \"%s\"", table->name);
}

static bool
has_seq_scans(DynamicHashTable *table)
{
    for (int i = 0; i < num_seq_scans; i++) {
        if (seq_scan_tables[i] == table)
            return true;
    }
    return false;
}

void
AtEOXact_HashTables(bool is_commit)
{
    /* A scan still registered at commit was never ended: a fault of its caller. */
    if (is_commit) {
        for (int i = 0; i < num_seq_scans; i++)
            elog(WARNING, "leaked hash_seq_search scan for hash table %p",
                 (void *) seq_scan_tables[i]);
    }
    num_seq_scans = 0;
}

void
AtEOSubXact_HashTables(bool is_commit, int nest_depth)
{
    for (int i = num_seq_scans - 1; i >= 0; i--) {
        if (seq_scan_level[i] >= nest_depth) {
            if (is_commit)
                elog(WARNING, "leaked hash_seq_search scan for hash table %p",
                     (void *) seq_scan_tables[i]);
            remove_seq_scan(i);
        }
    }
}

/* ----------------------------------------------------------------
 * Sizing of shared tables
 * ----------------------------------------------------------------
 */

int64
hash_select_dirsize(int64 num_entries)
{
    int64 bucket_count = next_pow2_int64(num_entries);
    int64 segment_count = next_pow2_int64((bucket_count - 1) / DEFAULT_SEGMENT_SIZE + 1);
    int64 dir_entries = DEFAULT_DIR_SIZE;

    while (dir_entries < segment_count)
        dir_entries <<= 1;
    return dir_entries;
}

Size
hash_get_shared_size(const HashControl *info, int flags)
{
    int64 dir_size = (flags & HASHFLAG_DIRSIZE) ? info->dir_size : DEFAULT_DIR_SIZE;

    return add_size(sizeof(HashHeader), mul_size((Size) dir_size, sizeof(HashSegment)));
}

Size
hash_estimate_size(int64 num_entries, Size entry_size)
{
    int64 bucket_count = next_pow2_int64(num_entries);
    int64 segment_count = next_pow2_int64((bucket_count - 1) / DEFAULT_SEGMENT_SIZE + 1);
    int64 dir_entries = hash_select_dirsize(num_entries);
    Size element_size;
    Size batch_count;
    int32 alloc_batch;
    Size size;

    size = sizeof(HashHeader);
    size = add_size(size, mul_size((Size) dir_entries, sizeof(HashSegment)));
    size = add_size(size, mul_size((Size) segment_count,
                                   mul_size(DEFAULT_SEGMENT_SIZE, sizeof(HashElement *))));

    /* Elements come in batches of alloc_batch; the table may use every slot of the last. */
    element_size = add_size(ELEMENT_HEADER_SIZE, MAXALIGN(entry_size));
    alloc_batch = choose_alloc_batch(entry_size);
    batch_count = num_entries <= 0 ? 0 : (Size) ((num_entries - 1) / alloc_batch + 1);
    size = add_size(size, mul_size(batch_count, mul_size((Size) alloc_batch, element_size)));
    return size;
}

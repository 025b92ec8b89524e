/*
 * lib/dshash.h
 *    Hash tables in a dynamic shared area, used by several processes at once.
 *
 * The table has 128 partitions, each guarded by one lightweight lock; a lookup returns the
 * entry with its partition lock still held, so the caller reads or changes it in place and
 * then releases the lock (dshash_release_lock, or dshash_delete_entry). While holding one
 * entry a process must not call another operation on the same table. The bucket array
 * doubles as partitions fill; entries are never moved, so their addresses stay valid while
 * locked. One process creates the table and publishes its handle; others attach by handle.
 *
 * An entry starts with its key; the table copies keys in with the `copy` callback and
 * compares them with `compare` (0 when equal) under the hash from `hash`.
 */
#ifndef LIB_DSHASH_H
#define LIB_DSHASH_H

#include "utils/dsa.h"

typedef struct DsHashTable DsHashTable;

/* The area pointer of a table's control record: what other processes attach by. */
typedef dsa_relative_pointer dshash_table_handle;
#define DSHASH_HANDLE_INVALID ((dshash_table_handle) InvalidDsaPointer)

typedef int (*dshash_compare_function)(const void *a, const void *b, size_t size, void *arg);
typedef uint32 (*dshash_hash_function)(const void *key, size_t size, void *arg);
typedef void (*dshash_copy_function)(void *dest, const void *src, size_t size, void *arg);

typedef struct DsHashParameters
{
    size_t key_size;   /* bytes of key at the start of every entry */
    size_t entry_size; /* bytes of a whole entry, key included */
    dshash_compare_function compare;
    dshash_hash_function hash;
    dshash_copy_function copy;
    int32 lock_tranche; /* tranche of the partition locks */
} DsHashParameters;

/* A sequential scan's position; owned by the caller. */
typedef struct DsHashSeqStatus
{
    DsHashTable *table;
    int32 bucket;
    int32 bucket_count;
    struct DsHashItem *item;
    dsa_relative_pointer next_item;
    int32 partition; /* whose lock is held; -1 before the first step */
    bool exclusive;
} DsHashSeqStatus;

DsHashTable *dshash_create(dsa_area *area, const DsHashParameters *params, void *arg);
DsHashTable *dshash_attach(dsa_area *area, const DsHashParameters *params,
                           dshash_table_handle handle, void *arg);
void dshash_detach(DsHashTable *table);
dshash_table_handle dshash_get_hash_table_handle(DsHashTable *table);
void dshash_destroy(DsHashTable *table);

void *dshash_find(DsHashTable *table, const void *key, bool exclusive);
void *dshash_find_or_insert(DsHashTable *table, const void *key, bool *found);
bool dshash_delete_key(DsHashTable *table, const void *key);
void dshash_delete_entry(DsHashTable *table, void *entry);
void dshash_release_lock(DsHashTable *table, void *entry);

void dshash_seq_init(DsHashSeqStatus *status, DsHashTable *table, bool exclusive);
void *dshash_seq_next(DsHashSeqStatus *status);
void dshash_seq_term(DsHashSeqStatus *status);
void dshash_delete_current(DsHashSeqStatus *status);

void dshash_dump(DsHashTable *table);

/* Callbacks for keys of fixed size compared byte by byte. */
int dshash_memcmp(const void *a, const void *b, size_t size, void *arg);
uint32 dshash_memhash(const void *key, size_t size, void *arg);
void dshash_memcpy(void *dest, const void *src, size_t size, void *arg);

/*
 * Callbacks for NUL-terminated string keys stored in a key field of `size` bytes. A string
 * that does not fit with its terminator (size bytes or more) is refused by the copy with an
 * ERROR, so a stored key is always the whole string that was hashed and compared.
 */
int dshash_strcmp(const void *a, const void *b, size_t size, void *arg);
uint32 dshash_strhash(const void *key, size_t size, void *arg);
void dshash_strcpy(void *dest, const void *src, size_t size, void *arg);

#endif /* LIB_DSHASH_H */

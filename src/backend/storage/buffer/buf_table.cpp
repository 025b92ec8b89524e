/*
 * buf_table.cpp
 *    The shared buffer table ("Shared Buffer Lookup Table"): BufferTag -> buffer index, in 128
 *    partitions, each guarded by its own lightweight lock of the main array.
 *
 * The caller computes the tag's hash once (BufTableHashCode), derives the partition lock from
 * it and takes that lock; these routines never lock. The table is sized up front for every
 * buffer plus one spare entry per partition, and never grows.
 */
#include "norvex.h"

#include "storage/buf_internals.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"

typedef struct BufferTableEntry
{
    BufferTag key;
    int32 id;
} BufferTableEntry;

static_assert(sizeof(BufferTableEntry) == 24, "a buffer-table entry is 24 bytes");

static DynamicHashTable *SharedBufHash = nullptr;

Size
BufTableShmemSize(int size)
{
    return hash_estimate_size(size, sizeof(BufferTableEntry));
}

void
InitBufTable(int size)
{
    HashControl info;

    info.key_size = sizeof(BufferTag);
    info.entry_size = sizeof(BufferTableEntry);
    info.num_partitions = NUM_BUFFER_PARTITIONS;
    SharedBufHash = ShmemInitHash("Shared Buffer Lookup Table", size, size, &info,
                                  HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_PARTITION |
                                      HASHFLAG_FIXED_SIZE);
}

uint32
BufTableHashCode(const BufferTag *tag)
{
    return get_hash_value(SharedBufHash, tag);
}

int
BufTableLookup(const BufferTag *tag, uint32 hashcode)
{
    BufferTableEntry *entry = (BufferTableEntry *) hash_search_with_hash_value(
        SharedBufHash, tag, hashcode, HASHACT_FIND, nullptr);

    return entry != nullptr ? entry->id : -1;
}

int
BufTableInsert(const BufferTag *tag, uint32 hashcode, int buf_id)
{
    bool found;
    BufferTableEntry *entry = (BufferTableEntry *) hash_search_with_hash_value(
        SharedBufHash, tag, hashcode, HASHACT_ENTER, &found);

    if (found)
        return entry->id;
    entry->id = buf_id;
    return -1;
}

void
BufTableDelete(const BufferTag *tag, uint32 hashcode)
{
    BufferTableEntry *entry = (BufferTableEntry *) hash_search_with_hash_value(
        SharedBufHash, tag, hashcode, HASHACT_REMOVE, nullptr);

    if (entry == nullptr)
        elog(ERROR, "shared buffer hash table corrupted");
}

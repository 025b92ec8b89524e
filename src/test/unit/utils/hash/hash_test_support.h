/*
 * hash_test_support.h
 *    Helpers of the dynamic hash table tests: catching an ERROR as data, a key hash that
 *    places entries in chosen buckets, and an allocator that records and can refuse requests.
 */
#ifndef HASH_TEST_SUPPORT_H
#define HASH_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "utils/hsearch.h"
#include "utils/memutils.h"

/* What an ERROR raised by a call left behind; raised is false when none was. */
struct CaughtError
{
    bool raised = false;
    std::string message;
    int sqlstate = 0;
};

template <typename Body>
CaughtError
catch_error(Body &&body)
{
    CaughtError caught;
    MemoryContext old_context = CurrentMemoryContext;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(old_context);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        caught.raised = true;
        caught.message = edata->message != nullptr ? edata->message : "";
        caught.sqlstate = edata->sqlstate;
        FreeErrorData(edata);
    }
    QZ_END_TRY();
    return caught;
}

/* The key's own value as its hash, so that a test decides which bucket an entry lands in. */
inline uint32
identity_hash(const void *key, Size keysize)
{
    uint32 value;

    (void) keysize;
    memcpy(&value, key, sizeof(value));
    return value;
}

/*
 * An allocator for HASHFLAG_ALLOC that remembers every request in order and can be told to
 * refuse. Allocations come from malloc and are released when the recorder is reset.
 */
struct AllocationRecorder
{
    std::vector<Size> sizes;
    std::vector<void *> blocks;
    bool refuse = false;

    void reset()
    {
        for (void *block : blocks)
            free(block);
        sizes.clear();
        blocks.clear();
        refuse = false;
    }
};

inline AllocationRecorder allocation_recorder;

inline void *
recording_alloc(Size size)
{
    if (allocation_recorder.refuse)
        return nullptr;
    void *block = malloc(size);
    allocation_recorder.sizes.push_back(size);
    allocation_recorder.blocks.push_back(block);
    return block;
}

/* Entries of the tests: a 4-byte key and room up to 32 bytes. */
struct TestEntry
{
    uint32 key;
    uint32 value;
    char payload[24];
};
static_assert(sizeof(TestEntry) == 32, "test entries are 32 bytes");

/* Control for a table of TestEntry with the given hash function. */
inline HashControl
test_entry_control(HashValueFunc hash)
{
    HashControl control;

    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(uint32);
    control.entry_size = sizeof(TestEntry);
    control.hash = hash;
    return control;
}

/* Keys in the order a full sequential scan returns them. */
inline std::vector<uint32>
scan_keys(DynamicHashTable *table)
{
    std::vector<uint32> keys;
    HashScanStatus status;
    TestEntry *entry;

    hash_seq_init(&status, table);
    while ((entry = (TestEntry *) hash_seq_search(&status)) != nullptr)
        keys.push_back(entry->key);
    return keys;
}

inline TestEntry *
insert_key(DynamicHashTable *table, uint32 key)
{
    bool found;
    TestEntry *entry = (TestEntry *) hash_search(table, &key, HASHACT_ENTER, &found);

    if (!found)
        entry->value = key * 3 + 1;
    return entry;
}

#endif /* HASH_TEST_SUPPORT_H */

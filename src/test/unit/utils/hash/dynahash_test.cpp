/*
 * dynahash_test.cpp
 *    Private dynamic hash tables: the search actions, linear-hashing growth observed through
 *    the bucket order of sequential scans, batch allocation, scans and their registry,
 *    freezing, key updates, key kinds and the failure paths with their messages.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/xact.h"
#include "miscadmin.h"

#include "common/hashfn.h"
#include "utils/hsearch.h"

#include "hash_test_support.h"

#include <algorithm>
#include <random>
#include <set>

namespace {

class DynahashTest : public testing::Test
{
protected:
    void TearDown() override
    {
        /* A failing test may leave scans registered; they must not leak into the next one. */
        AtEOXact_HashTables(false);
        allocation_recorder.reset();
    }
};

DynamicHashTable *
make_identity_table(const char *name, int64 nelem, int extra_flags = 0,
                    HashControl *control_in = nullptr)
{
    HashControl control = control_in != nullptr ? *control_in : test_entry_control(identity_hash);

    control.key_size = sizeof(uint32);
    control.entry_size = sizeof(TestEntry);
    control.hash = identity_hash;
    return hash_create(name, nelem, &control, HASHFLAG_ELEM | HASHFLAG_FUNCTION | extra_flags);
}

/* The bucket of a hash value in a table whose highest bucket is max_bucket. */
uint32
model_bucket(uint32 hash_value, uint32 max_bucket)
{
    uint32 high_mask = 1;

    while (high_mask < max_bucket + 1)
        high_mask <<= 1;
    high_mask -= 1;
    uint32 bucket = hash_value & high_mask;
    if (bucket > max_bucket)
        bucket &= high_mask >> 1;
    return bucket;
}

/* Scan order for keys never removed: bucket order, insertion order within a bucket. */
std::vector<uint32>
model_scan_order(const std::vector<uint32> &inserted, uint32 max_bucket)
{
    std::vector<uint32> order = inserted;

    std::stable_sort(order.begin(), order.end(), [max_bucket](uint32 left, uint32 right) {
        return model_bucket(left, max_bucket) < model_bucket(right, max_bucket);
    });
    return order;
}

TEST_F(DynahashTest, SearchActions)
{
    HashControl control = test_entry_control(nullptr);
    DynamicHashTable *table = hash_create("actions", 16, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    uint32 key = 7;
    bool found = true;

    EXPECT_EQ(hash_search(table, &key, HASHACT_FIND, &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(hash_search(table, &key, HASHACT_REMOVE, &found), nullptr);
    EXPECT_FALSE(found);

    TestEntry *entry = (TestEntry *) hash_search(table, &key, HASHACT_ENTER, &found);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(entry->key, 7U);
    EXPECT_EQ((uintptr_t) entry % MAXIMUM_ALIGNOF, 0U);
    entry->value = 70;

    /* Entering an existing key returns that entry untouched. */
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER, &found), entry);
    EXPECT_TRUE(found);
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER_NULL, &found), entry);
    EXPECT_TRUE(found);
    EXPECT_EQ(entry->value, 70U);
    EXPECT_EQ(hash_search(table, &key, HASHACT_FIND, nullptr), entry);
    EXPECT_EQ(hash_get_num_entries(table), 1);

    uint32 other = 8;
    TestEntry *second = (TestEntry *) hash_search(table, &other, HASHACT_ENTER_NULL, &found);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(hash_get_num_entries(table), 2);

    /* The removed entry is returned and readable until the table is used again. */
    TestEntry *removed = (TestEntry *) hash_search(table, &key, HASHACT_REMOVE, &found);
    EXPECT_EQ(removed, entry);
    EXPECT_TRUE(found);
    EXPECT_EQ(removed->value, 70U);
    EXPECT_EQ(hash_search(table, &key, HASHACT_FIND, &found), nullptr);
    EXPECT_EQ(hash_get_num_entries(table), 1);

    /* Its element is reused by the next insertion. */
    uint32 third = 9;
    EXPECT_EQ(hash_search(table, &third, HASHACT_ENTER, nullptr), entry);

    hash_destroy(table);
    hash_destroy(nullptr);
}

TEST_F(DynahashTest, GrowsToManyEntriesAndKeepsEveryEntryFindable)
{
    HashControl control = test_entry_control(nullptr);
    DynamicHashTable *table = hash_create("growth", 4, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    const uint32 count = 200000;
    std::mt19937 random(12345);
    std::vector<uint32> keys(count);

    for (uint32 i = 0; i < count; i++)
        keys[i] = (uint32) random();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::shuffle(keys.begin(), keys.end(), random);

    for (uint32 key : keys)
        insert_key(table, key);
    EXPECT_EQ(hash_get_num_entries(table), (int64) keys.size());

    for (uint32 key : keys) {
        TestEntry *entry = (TestEntry *) hash_search(table, &key, HASHACT_FIND, nullptr);
        ASSERT_NE(entry, nullptr) << key;
        ASSERT_EQ(entry->value, key * 3 + 1);
    }

    /* Remove every other key; the rest stay, the removed ones are gone. */
    for (size_t i = 0; i < keys.size(); i += 2)
        ASSERT_NE(hash_search(table, &keys[i], HASHACT_REMOVE, nullptr), nullptr);
    for (size_t i = 0; i < keys.size(); i++) {
        bool found;
        hash_search(table, &keys[i], HASHACT_FIND, &found);
        ASSERT_EQ(found, i % 2 == 1) << i;
    }
    EXPECT_EQ(hash_get_num_entries(table), (int64) keys.size() / 2);

    std::vector<uint32> scanned = scan_keys(table);
    EXPECT_EQ(scanned.size(), keys.size() / 2);
    EXPECT_EQ(std::set<uint32>(scanned.begin(), scanned.end()).size(), scanned.size());

    hash_destroy(table);
}

TEST_F(DynahashTest, PreallocatesRequestedElementsThenAllocatesBatches)
{
    HashControl control = test_entry_control(identity_hash);
    control.alloc = recording_alloc;
    DynamicHashTable *table = hash_create("batches", 10, &control,
                                          HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC);
    /* Element: 16-byte header plus the 32-byte entry. */
    const Size element_size = 48;

    /* Header, directory of 256 slots, one segment of 256 buckets, then exactly 10 elements. */
    ASSERT_EQ(allocation_recorder.sizes.size(), 4U);
    EXPECT_EQ(allocation_recorder.sizes[1], 256 * sizeof(void *));
    EXPECT_EQ(allocation_recorder.sizes[2], 256 * sizeof(void *));
    EXPECT_EQ(allocation_recorder.sizes[3], 10 * element_size);

    for (uint32 key = 0; key < 10; key++)
        insert_key(table, key);
    EXPECT_EQ(allocation_recorder.sizes.size(), 4U);

    /* The 11th needs a new batch: 2,048 bytes is the first size from 256 up holding 32. */
    insert_key(table, 10);
    ASSERT_EQ(allocation_recorder.sizes.size(), 5U);
    EXPECT_EQ(allocation_recorder.sizes[4], 42 * element_size);

    /* A large expected size does not preallocate: elements come in batches as needed. */
    hash_destroy(table);
    allocation_recorder.reset();
    table = hash_create("large", 1000, &control,
                        HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC);
    ASSERT_EQ(allocation_recorder.sizes.size(), 6U); /* header, directory, 4 segments */
    insert_key(table, 1);
    EXPECT_EQ(allocation_recorder.sizes.back(), 42 * element_size);
    hash_destroy(table);
}

TEST_F(DynahashTest, InsertionBeyondBucketCountSplitsTheLowBucket)
{
    DynamicHashTable *table = make_identity_table("split", 4);

    /* Four buckets (0-3); bucket 0 chains 0, 4, 8, 12 in insertion order. */
    for (uint32 key : {0U, 4U, 8U, 12U})
        insert_key(table, key);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 4, 8, 12}));

    /*
     * The fifth entry (max_bucket + 2) first adds bucket 4, split from bucket 0: 0 and 8 stay,
     * 4 and 12 move, both halves in their old order.
     */
    insert_key(table, 1);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 8, 1, 4, 12}));
    for (uint32 key : {0U, 1U, 4U, 8U, 12U})
        EXPECT_NE(hash_search(table, &key, HASHACT_FIND, nullptr), nullptr) << key;

    /* Next split is bucket 1 into 1 and 5 (masks still 7/3). */
    insert_key(table, 9);
    insert_key(table, 13);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 8, 1, 9, 4, 12, 13}));
    hash_destroy(table);
}

TEST_F(DynahashTest, RegisteredScanPreventsExpansion)
{
    DynamicHashTable *table = make_identity_table("no growth under scan", 4);
    HashScanStatus status;

    for (uint32 key : {0U, 4U, 8U, 12U})
        insert_key(table, key);

    hash_seq_init(&status, table);
    insert_key(table, 1);
    hash_seq_term(&status);
    /* Still four buckets: 4 and 12 were not moved away from bucket 0. */
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 4, 8, 12, 1}));

    /* Once the scan has ended the next insertion splits again. */
    insert_key(table, 2);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 8, 1, 2, 4, 12}));
    hash_destroy(table);
}

/* Linear hashing across segment and directory growth, checked against a model of buckets. */
TEST_F(DynahashTest, GrowthThroughSegmentsAndDirectoryDoubling)
{
    struct
    {
        const char *label;
        int32 max_dir_size;
        uint32 expected_max_bucket;
    } cases[] = {
        /* The directory doubles from 2 slots as needed: one bucket per entry at the end. */
        {"unlimited directory", NO_MAX_DIR_SIZE, 300},
        /* Two segments of 4 buckets and no directory growth: 8 buckets at most. */
        {"limited directory", 2, 7},
    };

    for (const auto &test_case : cases) {
        SCOPED_TRACE(test_case.label);
        HashControl control = test_entry_control(identity_hash);
        control.segment_size = 4;
        control.dir_size = 2;
        control.max_dir_size = test_case.max_dir_size;
        DynamicHashTable *table =
            make_identity_table("directory", 1, HASHFLAG_SEGMENT | HASHFLAG_DIRSIZE, &control);
        std::vector<uint32> inserted;

        for (uint32 i = 0; i < 301; i++) {
            uint32 key = i * 2654435761U; /* spread over all bits */
            insert_key(table, key);
            inserted.push_back(key);
        }
        for (uint32 key : inserted)
            ASSERT_NE(hash_search(table, &key, HASHACT_FIND, nullptr), nullptr);
        EXPECT_EQ(scan_keys(table), model_scan_order(inserted, test_case.expected_max_bucket));
        hash_destroy(table);
    }
}

/*
 * With the creator's allocator the old directory is not the table's to free: doubling must
 * leave it to its owner (here the recorder, which frees every block it handed out).
 */
TEST_F(DynahashTest, DirectoryDoublingWithCallerAllocatorLeavesOldDirectoryAlone)
{
    HashControl control = test_entry_control(identity_hash);
    control.alloc = recording_alloc;
    control.segment_size = 2;
    control.dir_size = 1;
    control.max_dir_size = NO_MAX_DIR_SIZE;
    DynamicHashTable *table =
        hash_create("caller memory", 1, &control,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC | HASHFLAG_SEGMENT |
                        HASHFLAG_DIRSIZE);
    std::vector<uint32> inserted;

    for (uint32 key = 0; key < 100; key++) {
        insert_key(table, key);
        inserted.push_back(key);
    }
    /* Directories of 1, 2, 4, ... 64 slots were allocated along the way. */
    EXPECT_EQ(std::count(allocation_recorder.sizes.begin(), allocation_recorder.sizes.end(),
                         (Size) 64 * sizeof(void *)),
              1);
    EXPECT_EQ(scan_keys(table), model_scan_order(inserted, 99));
    hash_destroy(table);
    /* TearDown frees every block, the old directories included, exactly once. */
}

TEST_F(DynahashTest, ScanReturnsEachEntryOnceAndAllowsRemovingIt)
{
    DynamicHashTable *table = make_identity_table("scan and remove", 8);
    HashScanStatus status;
    TestEntry *entry;
    std::multiset<uint32> seen;

    for (uint32 key = 0; key < 1000; key++)
        insert_key(table, key * 7);

    hash_seq_init(&status, table);
    while ((entry = (TestEntry *) hash_seq_search(&status)) != nullptr) {
        seen.insert(entry->key);
        ASSERT_NE(hash_search(table, &entry->key, HASHACT_REMOVE, nullptr), nullptr);
        /* Insertions during the scan are allowed and do not expand the table. */
        if (entry->key < 1000000 && entry->key % 10 == 0)
            insert_key(table, entry->key + 1000000);
    }
    for (uint32 key = 0; key < 1000; key++)
        EXPECT_EQ(seen.count(key * 7), 1U) << key;
    /* Only the keys inserted during the scan can remain (whether it saw them or not). */
    for (uint32 key : scan_keys(table))
        EXPECT_GE(key, 1000000U);

    /* The scan ended itself: the table may be frozen now. */
    hash_freeze(table);
    hash_destroy(table);
}

uint32
modulo_seven_hash(const void *key, Size keysize)
{
    return identity_hash(key, keysize) % 7;
}

TEST_F(DynahashTest, ScanOfOneHashValueReturnsOnlyItsEntries)
{
    HashControl control = test_entry_control(modulo_seven_hash);
    DynamicHashTable *table =
        hash_create("one hash value", 4, &control, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    HashScanStatus status;
    HashScanStatus growth_stopper;
    TestEntry *entry;
    std::vector<uint32> keys;

    /*
     * Kept at 4 buckets by a registered scan, hash values 1, 3 and 5 share bucket 1, and the
     * chain holds the keys of all three in insertion order.
     */
    hash_seq_init(&growth_stopper, table);
    for (uint32 key = 0; key < 40; key++)
        insert_key(table, key);
    hash_seq_term(&growth_stopper);

    hash_seq_init_with_hash_value(&status, table, 3);
    while ((entry = (TestEntry *) hash_seq_search(&status)) != nullptr)
        keys.push_back(entry->key);
    EXPECT_EQ(keys, (std::vector<uint32>{3, 10, 17, 24, 31, 38}));

    /* The scan terminated itself: freezing (which refuses with active scans) succeeds. */
    hash_freeze(table);
    hash_destroy(table);
}

TEST_F(DynahashTest, ScanRegistryLimitAndTermination)
{
    DynamicHashTable *table = make_identity_table("registry", 4);
    DynamicHashTable *frozen = make_identity_table("frozen registry", 4);
    HashScanStatus scans[101];

    hash_freeze(frozen);
    for (int i = 0; i < 100; i++)
        hash_seq_init(&scans[i], table);

    CaughtError error = catch_error([&] { hash_seq_init(&scans[100], table); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "too many active hash_seq_search scans, cannot start one on \"registry\"");

    /* Scans of a frozen table are not registered and do not count. */
    for (int i = 0; i < 200; i++) {
        HashScanStatus status;
        hash_seq_init(&status, frozen);
        hash_seq_term(&status);
    }

    for (int i = 0; i < 100; i++)
        hash_seq_term(&scans[i]);
    error = catch_error([&] { hash_seq_term(&scans[0]); });
    EXPECT_EQ(error.message, "no hash_seq_search scan for hash table \"registry\"");

    hash_destroy(table);
    hash_destroy(frozen);
}

TEST_F(DynahashTest, TransactionEndForgetsScans)
{
    DynamicHashTable *table = make_identity_table("transaction end", 4);
    HashScanStatus first, second;

    /* Abort: forgotten silently. */
    hash_seq_init(&first, table);
    testing::internal::CaptureStderr();
    AtEOXact_HashTables(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("leaked"), std::string::npos);
    hash_freeze(table); /* no scan left */
    hash_destroy(table);

    /* Commit: each leaked scan is reported, then forgotten. */
    table = make_identity_table("transaction end", 4);
    hash_seq_init(&first, table);
    hash_seq_init(&second, table);
    testing::internal::CaptureStderr();
    AtEOXact_HashTables(true);
    std::string output = testing::internal::GetCapturedStderr();
    size_t first_report = output.find("leaked hash_seq_search scan for hash table ");
    ASSERT_NE(first_report, std::string::npos);
    EXPECT_NE(output.find("leaked hash_seq_search scan for hash table ", first_report + 1),
              std::string::npos);
    hash_freeze(table);
    hash_destroy(table);
}

TEST_F(DynahashTest, SubtransactionEndForgetsOnlyDeeperScans)
{
    DynamicHashTable *table = make_identity_table("subtransaction end", 4);
    HashScanStatus status;

    /* Scans begun at the current level survive the end of a deeper subtransaction. */
    int level = GetCurrentTransactionNestLevel();
    hash_seq_init(&status, table);
    AtEOSubXact_HashTables(false, level + 1);
    CaughtError error = catch_error([&] { hash_freeze(table); });
    EXPECT_EQ(error.message,
              "cannot freeze hashtable \"subtransaction end\" because it has active scans");

    testing::internal::CaptureStderr();
    AtEOSubXact_HashTables(true, level);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("leaked hash_seq_search scan"),
              std::string::npos);
    hash_freeze(table);
    hash_destroy(table);
}

TEST_F(DynahashTest, FrozenTable)
{
    DynamicHashTable *table = make_identity_table("frozen", 4);

    for (uint32 key = 0; key < 10; key++)
        insert_key(table, key);
    hash_freeze(table);
    hash_freeze(table); /* freezing twice is harmless */

    uint32 key = 100;
    CaughtError error = catch_error([&] { hash_search(table, &key, HASHACT_ENTER, nullptr); });
    EXPECT_EQ(error.message, "cannot insert into frozen hashtable \"frozen\"");
    error = catch_error([&] { hash_search(table, &key, HASHACT_ENTER_NULL, nullptr); });
    EXPECT_EQ(error.message, "cannot insert into frozen hashtable \"frozen\"");

    /* Existing keys are still entered (found), looked up and removed. */
    key = 3;
    EXPECT_NE(hash_search(table, &key, HASHACT_ENTER, nullptr), nullptr);
    EXPECT_NE(hash_search(table, &key, HASHACT_REMOVE, nullptr), nullptr);
    EXPECT_EQ(hash_search(table, &key, HASHACT_FIND, nullptr), nullptr);
    EXPECT_EQ(hash_get_num_entries(table), 9);

    TestEntry *entry = insert_key(table, 4);
    uint32 new_key = 50;
    error = catch_error([&] { hash_update_hash_key(table, entry, &new_key); });
    EXPECT_EQ(error.message, "cannot update in frozen hashtable \"frozen\"");

    /* A scan abandoned halfway needs no termination. */
    HashScanStatus status;
    hash_seq_init(&status, table);
    EXPECT_NE(hash_seq_search(&status), nullptr);
    hash_destroy(table);

    /* A table with an active scan cannot be frozen. */
    table = make_identity_table("scanned", 4);
    hash_seq_init(&status, table);
    error = catch_error([&] { hash_freeze(table); });
    EXPECT_EQ(error.message, "cannot freeze hashtable \"scanned\" because it has active scans");
    hash_seq_term(&status);
    hash_destroy(table);
}

TEST_F(DynahashTest, UpdateHashKey)
{
    DynamicHashTable *table = make_identity_table("update", 4);

    for (uint32 key : {0U, 4U, 8U, 1U})
        insert_key(table, key);

    /* A key already present: false, nothing changed. */
    uint32 four = 4;
    TestEntry *entry = (TestEntry *) hash_search(table, &four, HASHACT_FIND, nullptr);
    uint32 taken = 8;
    EXPECT_FALSE(hash_update_hash_key(table, entry, &taken));
    uint32 own = 4;
    EXPECT_FALSE(hash_update_hash_key(table, entry, &own));
    EXPECT_EQ(entry->key, 4U);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 4, 8, 1}));

    /* Same bucket: the entry keeps its place in the chain and the rest of the entry. */
    uint32 same_bucket = 12;
    EXPECT_TRUE(hash_update_hash_key(table, entry, &same_bucket));
    EXPECT_EQ(entry->key, 12U);
    EXPECT_EQ(entry->value, 4U * 3 + 1);
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 12, 8, 1}));
    EXPECT_EQ(hash_search(table, &own, HASHACT_FIND, nullptr), nullptr);
    EXPECT_EQ(hash_search(table, &same_bucket, HASHACT_FIND, nullptr), entry);

    /* Other bucket: the entry moves to the end of the new chain. */
    uint32 other_bucket = 5;
    EXPECT_TRUE(hash_update_hash_key(table, entry, &other_bucket));
    EXPECT_EQ(scan_keys(table), (std::vector<uint32>{0, 8, 1, 5}));
    EXPECT_EQ(hash_search(table, &other_bucket, HASHACT_FIND, nullptr), entry);
    EXPECT_EQ(hash_search(table, &same_bucket, HASHACT_FIND, nullptr), nullptr);
    EXPECT_EQ(hash_get_num_entries(table), 4);

    /* An entry of another table is not in this one. */
    DynamicHashTable *other = make_identity_table("other", 4);
    TestEntry *stranger = insert_key(other, 2);
    uint32 free_key = 3;
    CaughtError error =
        catch_error([&] { hash_update_hash_key(table, stranger, &free_key); });
    EXPECT_EQ(error.message, "hash_update_hash_key argument is not in hashtable \"update\"");

    hash_destroy(other);
    hash_destroy(table);
}

TEST_F(DynahashTest, KeyKindsChooseHashCompareAndCopy)
{
    /* 4-byte blobs hash as one 32-bit value, other sizes as bytes, strings up to size - 1. */
    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(uint32);
    control.entry_size = 16;
    DynamicHashTable *int_table = hash_create("int keys", 8, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    uint32 int_key = 0xdeadbeef;
    EXPECT_EQ(get_hash_value(int_table, &int_key), hash_bytes_uint32(int_key));
    hash_destroy(int_table);

    control.key_size = sizeof(uint64);
    control.entry_size = 16;
    DynamicHashTable *long_table = hash_create("8-byte keys", 8, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    uint64 word_key = UINT64CONST(0x0102030405060708);
    uint64 high_differs = word_key ^ (UINT64CONST(1) << 63);
    EXPECT_EQ(get_hash_value(long_table, &word_key), hash_bytes((unsigned char *) &word_key, 8));
    hash_search(long_table, &word_key, HASHACT_ENTER, nullptr);
    EXPECT_EQ(hash_search_with_hash_value(long_table, &high_differs,
                                          get_hash_value(long_table, &word_key), HASHACT_FIND,
                                          nullptr),
              nullptr);
    EXPECT_NE(hash_search(long_table, &word_key, HASHACT_FIND, nullptr), nullptr);
    hash_destroy(long_table);

    control.key_size = 12;
    control.entry_size = 16;
    DynamicHashTable *blob_table = hash_create("blob keys", 8, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    unsigned char blob[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
    EXPECT_EQ(get_hash_value(blob_table, blob), hash_bytes(blob, 12));
    /* Blob keys compare all their bytes, zero bytes included. */
    unsigned char *entry = (unsigned char *) hash_search(blob_table, blob, HASHACT_ENTER, nullptr);
    EXPECT_EQ(memcmp(entry, blob, 12), 0);
    unsigned char blob_variant[12];
    memcpy(blob_variant, blob, 12);
    blob_variant[11] = 1;
    EXPECT_EQ(hash_search_with_hash_value(blob_table, blob_variant, hash_bytes(blob, 12),
                                          HASHACT_FIND, nullptr),
              nullptr);
    hash_destroy(blob_table);

    control.key_size = 8;
    control.entry_size = 24;
    DynamicHashTable *string_table =
        hash_create("string keys", 8, &control, HASHFLAG_ELEM | HASHFLAG_STRINGS);
    const char *long_key = "abcdefghij";
    EXPECT_EQ(get_hash_value(string_table, long_key), string_hash(long_key, 8));

    /* Stored truncated to 7 characters and terminated; found through any key sharing them. */
    char *stored = (char *) hash_search(string_table, long_key, HASHACT_ENTER, nullptr);
    EXPECT_STREQ(stored, "abcdefg");
    EXPECT_EQ(hash_search(string_table, "abcdefgXYZ", HASHACT_FIND, nullptr), stored);
    EXPECT_EQ(hash_search(string_table, "abcdefg", HASHACT_FIND, nullptr), stored);
    EXPECT_EQ(hash_search(string_table, "abcdef", HASHACT_FIND, nullptr), nullptr);

    /* Short strings compare up to their terminator, whatever follows it in the buffer. */
    char buffer_one[8] = {'a', 'b', '\0', 'x', 'x', 'x', 'x', 'x'};
    char buffer_two[8] = {'a', 'b', '\0', 'y', 'y', 'y', 'y', 'y'};
    char *short_entry = (char *) hash_search(string_table, buffer_one, HASHACT_ENTER, nullptr);
    EXPECT_EQ(hash_search(string_table, buffer_two, HASHACT_FIND, nullptr), short_entry);
    EXPECT_EQ(hash_get_num_entries(string_table), 2);
    hash_destroy(string_table);
}

int case_insensitive_compare_calls = 0;

int
case_insensitive_compare(const void *key1, const void *key2, Size keysize)
{
    case_insensitive_compare_calls++;
    return strncasecmp((const char *) key1, (const char *) key2, keysize - 1);
}

uint32
case_insensitive_hash(const void *key, Size keysize)
{
    char folded[16] = {0};
    for (Size i = 0; i < keysize - 1 && ((const char *) key)[i] != '\0'; i++)
        folded[i] = (char) tolower(((const char *) key)[i]);
    return string_hash(folded, keysize);
}

void *
upper_case_copy(void *dest, const void *src, Size keysize)
{
    Size i;
    for (i = 0; i < keysize - 1 && ((const char *) src)[i] != '\0'; i++)
        ((char *) dest)[i] = (char) toupper(((const char *) src)[i]);
    ((char *) dest)[i] = '\0';
    return dest;
}

TEST_F(DynahashTest, CallerSuppliedCompareAndKeyCopy)
{
    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = 16;
    control.entry_size = 16;
    control.hash = case_insensitive_hash;
    control.match = case_insensitive_compare;
    control.keycopy = upper_case_copy;
    DynamicHashTable *table =
        hash_create("names", 8, &control,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE | HASHFLAG_KEYCOPY);

    char *stored = (char *) hash_search(table, "Hello", HASHACT_ENTER, nullptr);
    EXPECT_STREQ(stored, "HELLO");
    case_insensitive_compare_calls = 0;
    EXPECT_EQ(hash_search(table, "hello", HASHACT_FIND, nullptr), stored);
    EXPECT_GT(case_insensitive_compare_calls, 0);
    hash_destroy(table);
}

TEST_F(DynahashTest, AllocationFailures)
{
    HashControl control = test_entry_control(identity_hash);
    control.alloc = recording_alloc;
    const int flags = HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC;

    /* Creation: the header cannot be had. */
    allocation_recorder.refuse = true;
    CaughtError error = catch_error([&] { hash_create("no memory", 10, &control, flags); });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);
    allocation_recorder.refuse = false;

    /* Insertion beyond the preallocated elements when memory is exhausted. */
    DynamicHashTable *table = hash_create("short of memory", 2, &control, flags);
    insert_key(table, 1);
    insert_key(table, 2);
    allocation_recorder.refuse = true;
    uint32 key = 3;
    bool found = true;
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER_NULL, &found), nullptr);
    EXPECT_FALSE(found);
    error = catch_error([&] { hash_search(table, &key, HASHACT_ENTER, nullptr); });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);
    EXPECT_EQ(hash_get_num_entries(table), 2);

    /* A removed element is reused without allocation. */
    uint32 one = 1;
    hash_search(table, &one, HASHACT_REMOVE, nullptr);
    EXPECT_NE(hash_search(table, &key, HASHACT_ENTER_NULL, nullptr), nullptr);
    hash_destroy(table);
}

TEST_F(DynahashTest, FailedExpansionKeepsTableUsable)
{
    HashControl control = test_entry_control(identity_hash);
    control.alloc = recording_alloc;
    control.segment_size = 2;
    DynamicHashTable *table =
        hash_create("expansion failure", 2, &control,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC | HASHFLAG_SEGMENT);
    std::vector<uint32> inserted;

    /* The third insertion adds bucket 2 (a second segment) and a batch of 42 elements. */
    for (uint32 key = 0; key < 3; key++) {
        insert_key(table, key);
        inserted.push_back(key);
    }

    /*
     * Without memory, bucket 3 still fits the second segment, but bucket 4 needs a third:
     * that expansion fails, silently, and the insertions go on with the free elements.
     */
    allocation_recorder.refuse = true;
    for (uint32 key = 3; key < 30; key++) {
        insert_key(table, key);
        inserted.push_back(key);
    }
    for (uint32 key : inserted)
        ASSERT_NE(hash_search(table, &key, HASHACT_FIND, nullptr), nullptr) << key;
    EXPECT_EQ(hash_get_num_entries(table), 30);
    EXPECT_EQ(scan_keys(table), model_scan_order(inserted, 3));

    /* With memory again, growth resumes where it stopped. */
    allocation_recorder.refuse = false;
    insert_key(table, 30);
    inserted.push_back(30);
    EXPECT_EQ(scan_keys(table), model_scan_order(inserted, 4));
    hash_destroy(table);
}

TEST_F(DynahashTest, UnrecognizedAction)
{
    DynamicHashTable *table = make_identity_table("actions", 4);
    uint32 key = 1;

    CaughtError error = catch_error([&] { hash_search(table, &key, (HashAction) 7, nullptr); });
    EXPECT_EQ(error.message, "unrecognized hash action code: 7");
    hash_destroy(table);
}

TEST_F(DynahashTest, MissingSegmentIsFatalForPrivateTable)
{
    HashControl control = test_entry_control(identity_hash);
    control.alloc = recording_alloc;
    DynamicHashTable *table =
        hash_create("damaged", 10, &control, HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_ALLOC);

    /* The second allocation is the directory: lose its only segment. */
    ((void **) allocation_recorder.blocks[1])[0] = nullptr;
    uint32 key = 1;
    /* The forked child exits through its own exit processing, as a server child would. */
    EXPECT_EXIT((MyProcPid = getpid(), hash_search(table, &key, HASHACT_FIND, nullptr)),
                testing::ExitedWithCode(1),
                "hash table \"damaged\" corrupted");
    hash_destroy(table);
}

TEST(DynahashSizing, MyLog2)
{
    struct
    {
        int64 value;
        int log2;
    } cases[] = {
        {-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {255, 8}, {256, 8}, {257, 9},
        {0x3FFFFFFF, 30}, {0x40000000, 30}, {QZ_INT64_MAX, 30},
    };
    for (const auto &test_case : cases)
        EXPECT_EQ(my_log2(test_case.value), test_case.log2) << test_case.value;
}

TEST(DynahashSizing, StatsAreAnEmptyOperation)
{
    HashControl control = test_entry_control(identity_hash);
    DynamicHashTable *table = hash_create("stats", 4, &control, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    hash_stats("test", table);
    EXPECT_EQ(hash_get_num_entries(table), 0);
    hash_destroy(table);
}

} // namespace

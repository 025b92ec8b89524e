/*
 * dynahash_shared_test.cpp
 *    Shared dynamic hash tables placed in memory the test maps: header and directory in the
 *    caller's memory, attachment through a second handle and from forked processes,
 *    partitions with their 32 free lists (shares, borrowing, exhaustion), the fixed
 *    directory, corruption, and the sizing functions.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "storage/spin.h"
#include "utils/hsearch.h"

#include "hash_test_support.h"

#include <sys/mman.h>
#include <sys/wait.h>

namespace {

/*
 * A stand-in for a shared-memory segment: this bookkeeping first, then the table's header
 * and directory, then an arena from which the table's allocator takes memory under a
 * spinlock. Mapped shared, so forked processes see it at the same address.
 */
struct SharedRegion
{
    slock_t arena_lock;
    Size arena_size;
    Size arena_used;
    char *arena;
    HashHeader *header;
    slock_t partition_locks[16]; /* the callers' locks of the partitioned table */
};

SharedRegion *region = nullptr;
const Size REGION_BYTES = 32 * 1024 * 1024;

/* Offsets (from the arena start) and sizes of the allocations of this process, in order. */
std::vector<std::pair<Size, Size>> arena_allocations;

void *
region_alloc(Size size)
{
    char *result = nullptr;

    size = MAXALIGN(size);
    SpinLockAcquire(&region->arena_lock);
    if (region->arena_used + size <= region->arena_size) {
        result = region->arena + region->arena_used;
        region->arena_used += size;
    }
    SpinLockRelease(&region->arena_lock);
    if (result != nullptr)
        arena_allocations.push_back({(Size) (result - region->arena), size});
    return result;
}

class SharedHashTest : public testing::Test
{
protected:
    void SetUp() override
    {
        void *memory = mmap(nullptr, REGION_BYTES, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        region = (SharedRegion *) memory;
        memset(region, 0, sizeof(SharedRegion));
        SpinLockInit(&region->arena_lock);
        arena_allocations.clear();
    }

    void TearDown() override
    {
        AtEOXact_HashTables(false);
        munmap(region, REGION_BYTES);
        region = nullptr;
    }

    /*
     * Places the header (and directory) of a table with this control and these flags after
     * the bookkeeping; the arena takes arena_bytes (all the rest when 0).
     */
    HashControl place_table(HashControl control, int flags, Size arena_bytes = 0)
    {
        char *start = (char *) region + MAXALIGN(sizeof(SharedRegion));
        Size table_bytes = MAXALIGN(hash_get_shared_size(&control, flags));

        region->header = (HashHeader *) start;
        region->arena = start + table_bytes;
        region->arena_size =
            arena_bytes != 0 ? arena_bytes : REGION_BYTES - (Size) (region->arena - (char *) region);
        region->arena_used = 0;
        control.shared_header = region->header;
        control.alloc = region_alloc;
        return control;
    }
};

const int SHARED_FLAGS = HASHFLAG_ELEM | HASHFLAG_SHARED_MEM | HASHFLAG_ALLOC;
const Size ELEMENT_SIZE = 48; /* 16-byte element header + 32-byte TestEntry */

TEST_F(SharedHashTest, SecondHandleAttachesToTheSameTable)
{
    HashControl control = test_entry_control(identity_hash);
    control.segment_size = 16;
    control.dir_size = 64;
    control.max_dir_size = 64;
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_SEGMENT | HASHFLAG_DIRSIZE;
    control = place_table(control, flags);

    DynamicHashTable *creator = hash_create("shared", 100, &control, flags);
    /* The attaching side takes the layout from the header, not from its own control. */
    HashControl attach_control = control;
    attach_control.segment_size = 256;
    attach_control.key_size = 99;
    DynamicHashTable *attached =
        hash_create("shared", 100, &attach_control, (flags & ~HASHFLAG_SEGMENT) | HASHFLAG_ATTACH);

    for (uint32 key = 0; key < 300; key++)
        insert_key(creator, key * 5);
    for (uint32 key = 0; key < 300; key++) {
        uint32 value = key * 5;
        TestEntry *entry = (TestEntry *) hash_search(attached, &value, HASHACT_FIND, nullptr);
        ASSERT_NE(entry, nullptr) << value;
        EXPECT_EQ(entry->value, value * 3 + 1);
    }
    EXPECT_EQ(hash_get_num_entries(attached), 300);
    EXPECT_EQ(scan_keys(attached), scan_keys(creator));

    uint32 gone = 10;
    EXPECT_NE(hash_search(attached, &gone, HASHACT_REMOVE, nullptr), nullptr);
    EXPECT_EQ(hash_search(creator, &gone, HASHACT_FIND, nullptr), nullptr);
    EXPECT_EQ(hash_get_num_entries(creator), 299);
}

TEST_F(SharedHashTest, ElementsArePreallocatedOverTheFreeLists)
{
    struct
    {
        const char *label;
        int64 nelem;
        bool partitioned;
        Size first_list;   /* elements of list 0 */
        Size other_lists;  /* elements of each of lists 1-31 */
    } cases[] = {
        {"unpartitioned, beyond one batch", 100, false, 100, 0},
        {"partitioned, remainder on list 0", 100, true, 7, 3},
        {"partitioned, even share", 64, true, 2, 2},
        {"partitioned, fewer than lists", 10, true, 1, 1},
    };

    for (const auto &test_case : cases) {
        SCOPED_TRACE(test_case.label);
        HashControl control = test_entry_control(identity_hash);
        control.num_partitions = 16;
        int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | (test_case.partitioned ? HASHFLAG_PARTITION : 0);
        control = place_table(control, flags);
        arena_allocations.clear();

        DynamicHashTable *table = hash_create("preallocated", test_case.nelem, &control, flags);
        /* One segment, then the element blocks, list 0 first. */
        size_t lists = test_case.partitioned ? 32 : 1;
        ASSERT_EQ(arena_allocations.size(), 1 + lists);
        EXPECT_EQ(arena_allocations[0].second, 256 * sizeof(void *));
        EXPECT_EQ(arena_allocations[1].second, test_case.first_list * ELEMENT_SIZE);
        for (size_t i = 2; i < arena_allocations.size(); i++)
            EXPECT_EQ(arena_allocations[i].second, test_case.other_lists * ELEMENT_SIZE) << i;

        /*
         * Every preallocated element can be used without touching the arena again: key k
         * draws on list k % 32, so list i takes the keys i, i + 32, i + 64, ...
         */
        Size used = region->arena_used;
        Size total = test_case.first_list + (lists - 1) * test_case.other_lists;
        for (uint32 list = 0; list < lists; list++) {
            Size capacity = list == 0 ? test_case.first_list : test_case.other_lists;
            for (uint32 j = 0; j < capacity; j++)
                insert_key(table, list + j * 32);
        }
        EXPECT_EQ(hash_get_num_entries(table), (int64) total);
        EXPECT_EQ(region->arena_used, used);
    }
}

/* Which free list's initial block an entry's element came from (partitioned, 1 per list). */
int
origin_list(const void *entry)
{
    Size offset = (Size) ((const char *) entry - region->arena);

    /* arena_allocations[0] is the segment; [1 + i] is list i's block. */
    for (size_t i = 1; i < arena_allocations.size(); i++) {
        if (offset >= arena_allocations[i].first &&
            offset < arena_allocations[i].first + arena_allocations[i].second)
            return (int) i - 1;
    }
    return -1;
}

TEST_F(SharedHashTest, EmptyFreeListBorrowsFromTheNextNonEmptyListInCircularOrder)
{
    HashControl control = test_entry_control(identity_hash);
    control.num_partitions = 32;
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_PARTITION;
    /* Room for the segment and one element per list, nothing more. */
    control = place_table(control, flags, 256 * sizeof(void *) + 32 * ELEMENT_SIZE);
    DynamicHashTable *table = hash_create("borrowing", 32, &control, flags);
    ASSERT_EQ(arena_allocations.size(), 33U);

    /* Hash value h draws on list h % 32. */
    EXPECT_EQ(origin_list(insert_key(table, 6)), 6);
    EXPECT_EQ(origin_list(insert_key(table, 38)), 7);  /* list 6 empty: borrows from 7 */
    EXPECT_EQ(origin_list(insert_key(table, 5)), 5);
    EXPECT_EQ(origin_list(insert_key(table, 37)), 8);  /* 5, 6 and 7 empty: 8 */
    EXPECT_EQ(origin_list(insert_key(table, 31)), 31);
    EXPECT_EQ(origin_list(insert_key(table, 63)), 0);  /* wraps around to list 0 */
    EXPECT_EQ(hash_get_num_entries(table), 6);

    /* Fill every element: 26 remain. */
    uint32 key = 1000;
    while (hash_get_num_entries(table) < 32) {
        bool found;
        ASSERT_NE(hash_search(table, &key, HASHACT_ENTER_NULL, &found), nullptr);
        ASSERT_FALSE(found);
        key++;
    }

    /* Nothing left anywhere. */
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER_NULL, nullptr), nullptr);
    CaughtError error = catch_error([&] { hash_search(table, &key, HASHACT_ENTER, nullptr); });
    EXPECT_EQ(error.message, "out of shared memory");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);
    EXPECT_EQ(hash_get_num_entries(table), 32);

    /* Removing charges the removed key's list; the sum stays exact. */
    uint32 borrowed = 38;
    EXPECT_NE(hash_search(table, &borrowed, HASHACT_REMOVE, nullptr), nullptr);
    EXPECT_EQ(hash_get_num_entries(table), 31);
    /* The freed element went to list 6, where the next borrower (list 2, via 3-5) finds it. */
    EXPECT_EQ(origin_list(insert_key(table, key)), 7);
    EXPECT_EQ(hash_get_num_entries(table), 32);
}

TEST_F(SharedHashTest, FixedSizeTableNeverAllocatesAfterCreation)
{
    HashControl control = test_entry_control(identity_hash);
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_FIXED_SIZE;
    control = place_table(control, flags);
    DynamicHashTable *table = hash_create("fixed", 10, &control, flags);
    Size used = region->arena_used;

    for (uint32 key = 0; key < 10; key++)
        insert_key(table, key);
    uint32 key = 10;
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER_NULL, nullptr), nullptr);
    CaughtError error = catch_error([&] { hash_search(table, &key, HASHACT_ENTER, nullptr); });
    EXPECT_EQ(error.message, "out of shared memory");
    EXPECT_EQ(region->arena_used, used);
}

TEST_F(SharedHashTest, PartitionedTableKeepsItsBuckets)
{
    HashControl control = test_entry_control(identity_hash);
    control.num_partitions = 4;
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_PARTITION;
    control = place_table(control, flags);
    /* Two expected entries, but at least one bucket per partition: 4 buckets. */
    DynamicHashTable *table = hash_create("partitioned", 2, &control, flags);
    std::vector<uint32> inserted;

    for (uint32 key = 0; key < 64; key++) {
        insert_key(table, key * 3);
        inserted.push_back(key * 3);
    }
    std::vector<uint32> expected = inserted;
    std::stable_sort(expected.begin(), expected.end(),
                     [](uint32 left, uint32 right) { return (left & 3) < (right & 3); });
    EXPECT_EQ(scan_keys(table), expected);
}

/*
 * An unpartitioned shared table grows its buckets but never its directory, which lives in
 * place after the header and is read through every process's handle.
 */
TEST_F(SharedHashTest, UnpartitionedTableGrowsWithinItsFixedDirectory)
{
    HashControl control = test_entry_control(identity_hash);
    control.segment_size = 2;
    control.dir_size = 2;
    control.max_dir_size = NO_MAX_DIR_SIZE;
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_SEGMENT | HASHFLAG_DIRSIZE;
    control = place_table(control, flags);
    DynamicHashTable *table = hash_create("fixed directory", 2, &control, flags);
    std::vector<uint32> inserted;

    for (uint32 key = 0; key < 100; key++) {
        insert_key(table, key);
        inserted.push_back(key);
    }
    DynamicHashTable *attached = hash_create("fixed directory", 2, &control, flags | HASHFLAG_ATTACH);
    for (uint32 key : inserted)
        ASSERT_NE(hash_search(attached, &key, HASHACT_FIND, nullptr), nullptr) << key;

    /* Two segments of two buckets: four buckets, grouped by the low two bits. */
    std::vector<uint32> expected = inserted;
    std::stable_sort(expected.begin(), expected.end(),
                     [](uint32 left, uint32 right) { return (left & 3) < (right & 3); });
    EXPECT_EQ(scan_keys(attached), expected);
}

TEST_F(SharedHashTest, CreationFailures)
{
    /* More segments than the fixed directory holds. */
    HashControl control = test_entry_control(identity_hash);
    control.segment_size = 2;
    control.dir_size = 4;
    control.max_dir_size = 4;
    int flags = SHARED_FLAGS | HASHFLAG_FUNCTION | HASHFLAG_SEGMENT | HASHFLAG_DIRSIZE;
    control = place_table(control, flags);
    CaughtError error = catch_error([&] { hash_create("too big", 100, &control, flags); });
    EXPECT_EQ(error.message, "failed to initialize hash table \"too big\"");

    /* The segment fits, the elements do not. */
    control = test_entry_control(identity_hash);
    flags = SHARED_FLAGS | HASHFLAG_FUNCTION;
    control = place_table(control, flags, 256 * sizeof(void *) + 10 * ELEMENT_SIZE);
    error = catch_error([&] { hash_create("short", 11, &control, flags); });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);

    /* Not even the segment. */
    control = place_table(control, flags, 64);
    error = catch_error([&] { hash_create("shorter", 11, &control, flags); });
    EXPECT_EQ(error.message, "failed to initialize hash table \"shorter\"");
}

TEST_F(SharedHashTest, SharedTableCannotBeFrozen)
{
    HashControl control = test_entry_control(identity_hash);
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION;
    control = place_table(control, flags);
    DynamicHashTable *table = hash_create("unfreezable", 10, &control, flags);

    CaughtError error = catch_error([&] { hash_freeze(table); });
    EXPECT_EQ(error.message, "cannot freeze shared hashtable \"unfreezable\"");
    insert_key(table, 1); /* still open for insertion */
    EXPECT_EQ(hash_get_num_entries(table), 1);
}

TEST_F(SharedHashTest, MissingSegmentIsPanic)
{
    HashControl control = test_entry_control(identity_hash);
    const int flags = SHARED_FLAGS | HASHFLAG_FUNCTION;
    control = place_table(control, flags);
    DynamicHashTable *table = hash_create("shared damaged", 10, &control, flags);

    /* The directory follows the header; its first slot is the only segment. */
    Size directory_offset = hash_get_shared_size(&control, flags) - 256 * sizeof(void *);
    *(void **) ((char *) region->header + directory_offset) = nullptr;
    uint32 key = 1;
    EXPECT_DEATH(hash_search(table, &key, HASHACT_FIND, nullptr),
                 "hash table \"shared damaged\" corrupted");
}

/*
 * Several processes attach to one partitioned table and insert and remove concurrently,
 * each holding the lock of the partition it works in; the free lists are shared between
 * partitions and protected by the table's spinlocks.
 */
TEST_F(SharedHashTest, ConcurrentProcessesShareAPartitionedTable)
{
    const int process_count = 4;
    const uint32 keys_per_process = 20000;
    const int partition_count = 16;
    HashControl control = test_entry_control(nullptr);
    control.num_partitions = partition_count;
    const int flags = SHARED_FLAGS | HASHFLAG_BLOBS | HASHFLAG_PARTITION;
    control = place_table(control, flags);
    for (int i = 0; i < partition_count; i++)
        SpinLockInit(&region->partition_locks[i]);
    DynamicHashTable *table = hash_create("concurrent", 1000, &control, flags);
    (void) table;

    pid_t children[process_count];
    for (int process = 0; process < process_count; process++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children[process] = pid;
            continue;
        }

        /* Child: its own handle, attached to the shared header. */
        DynamicHashTable *own = hash_create("concurrent", 1000, &control, flags | HASHFLAG_ATTACH);
        int status = 0;
        for (uint32 i = 0; i < keys_per_process && status == 0; i++) {
            uint32 key = ((uint32) (process + 1) << 24) | i;
            uint32 hash_value = get_hash_value(own, &key);
            slock_t *lock = &region->partition_locks[hash_value % partition_count];
            bool found;

            SpinLockAcquire(lock);
            TestEntry *entry = (TestEntry *) hash_search_with_hash_value(
                own, &key, hash_value, HASHACT_ENTER_NULL, &found);
            if (entry != nullptr && !found)
                entry->value = key ^ 0x5a5a5a5aU;
            SpinLockRelease(lock);
            if (entry == nullptr || found)
                status = 2;

            /* Remove every third key again, shortly after inserting it. */
            if (status == 0 && i >= 3 && (i - 3) % 3 == 0) {
                uint32 old_key = key - 3;
                uint32 old_hash = get_hash_value(own, &old_key);
                lock = &region->partition_locks[old_hash % partition_count];
                SpinLockAcquire(lock);
                void *removed =
                    hash_search_with_hash_value(own, &old_key, old_hash, HASHACT_REMOVE, nullptr);
                SpinLockRelease(lock);
                if (removed == nullptr)
                    status = 3;
            }
        }
        _exit(status);
    }

    for (int process = 0; process < process_count; process++) {
        int status;
        ASSERT_EQ(waitpid(children[process], &status, 0), children[process]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << process;
    }

    int64 expected_count = 0;
    for (int process = 0; process < process_count; process++) {
        for (uint32 i = 0; i < keys_per_process; i++) {
            uint32 key = ((uint32) (process + 1) << 24) | i;
            bool removed = i + 3 < keys_per_process && i % 3 == 0;
            TestEntry *entry = (TestEntry *) hash_search(table, &key, HASHACT_FIND, nullptr);
            if (removed) {
                ASSERT_EQ(entry, nullptr) << key;
            } else {
                ASSERT_NE(entry, nullptr) << key;
                ASSERT_EQ(entry->value, key ^ 0x5a5a5a5aU);
                expected_count++;
            }
        }
    }
    EXPECT_EQ(hash_get_num_entries(table), expected_count);
    EXPECT_EQ((int64) scan_keys(table).size(), expected_count);
}

TEST(SharedHashSizing, SelectDirectorySize)
{
    struct
    {
        int64 entries;
        int64 dir_size;
    } cases[] = {
        {0, 256}, {1, 256}, {1000, 256}, {65536, 256}, {65537, 512},
        {INT64CONST(1) << 20, 4096}, {INT64CONST(1) << 24, 65536},
    };
    for (const auto &test_case : cases)
        EXPECT_EQ(hash_select_dirsize(test_case.entries), test_case.dir_size) << test_case.entries;
}

TEST(SharedHashSizing, SharedSizeIsHeaderPlusDirectory)
{
    HashControl control;
    memset(&control, 0, sizeof(control));
    Size header_size = hash_get_shared_size(&control, HASHFLAG_DIRSIZE); /* dir_size 0 */

    EXPECT_EQ(header_size % MAXIMUM_ALIGNOF, 0U);
    control.dir_size = 1024;
    EXPECT_EQ(hash_get_shared_size(&control, HASHFLAG_DIRSIZE), header_size + 1024 * sizeof(void *));
    /* Without HASHFLAG_DIRSIZE the default directory of 256 slots. */
    EXPECT_EQ(hash_get_shared_size(&control, 0), header_size + 256 * sizeof(void *));
}

TEST(SharedHashSizing, EstimateSize)
{
    HashControl control;
    memset(&control, 0, sizeof(control));
    Size header_size = hash_get_shared_size(&control, HASHFLAG_DIRSIZE);
    const Size pointer = sizeof(void *);

    /* 1,000 entries of 32 bytes: 1,024 buckets in 4 segments, 24 batches of 42 elements. */
    EXPECT_EQ(hash_estimate_size(1000, 32),
              header_size + 256 * pointer + 4 * 256 * pointer + 24 * 42 * ELEMENT_SIZE);
    /* Entries of 200 bytes (216-byte elements): batches of 37 (8,192 bytes / 216). */
    EXPECT_EQ(hash_estimate_size(100, 200),
              header_size + 256 * pointer + 1 * 256 * pointer + 3 * 37 * 216);
    /* 2^20 entries of 8 bytes need 4,096 segments, as large a directory, batches of 42. */
    EXPECT_EQ(hash_estimate_size(1 << 20, 8),
              header_size + 4096 * pointer + 4096 * 256 * pointer +
                  ((1 << 20) + 41) / 42 * 42 * 24);
    EXPECT_EQ(hash_estimate_size(0, 32), header_size + 256 * pointer + 256 * pointer);

    CaughtError error = catch_error([] { hash_estimate_size(QZ_INT64_MAX, 1 << 20); });
    EXPECT_EQ(error.message, "requested shared memory size overflows size_t");
    EXPECT_EQ(error.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(SharedHashTest, EstimatedSizeHoldsTheTable)
{
    const int64 entries = 1000;
    HashControl control = test_entry_control(nullptr);
    control.dir_size = (int32) hash_select_dirsize(entries);
    control.max_dir_size = control.dir_size;
    const int flags = SHARED_FLAGS | HASHFLAG_BLOBS | HASHFLAG_DIRSIZE;
    Size estimate = hash_estimate_size(entries, sizeof(TestEntry));
    control = place_table(control, flags, estimate - hash_get_shared_size(&control, flags));

    DynamicHashTable *table = hash_create("estimated", entries, &control, flags);
    for (uint32 key = 0; key < entries; key++)
        ASSERT_NE(hash_search(table, &key, HASHACT_ENTER_NULL, nullptr), nullptr) << key;
    /* The estimate leaves room for less than one more batch. */
    uint32 key = entries;
    EXPECT_EQ(hash_search(table, &key, HASHACT_ENTER_NULL, nullptr), nullptr);
    EXPECT_LE(region->arena_used, region->arena_size);
}

} // namespace

/*
 * dshash_test.cpp
 *    Shared hash tables: doubling when a partition fills (seen also by a process attached
 *    before), locks left held by lookups and scans, deleting scans, the dump, string keys
 *    that do not fit, callbacks and allocations that fail, and four processes inserting
 *    and deleting while the table grows and another process scans it.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "test_shmem.h"
#include "lib/dshash.h"
#include "storage/lwlock.h"
#include "utils/dsa.h"
#include "utils/resowner.h"

namespace {

constexpr int AREA_TRANCHE = 71;
constexpr int HASH_TRANCHE = 80;
constexpr size_t MB = 1048576;

/* An entry under a 64-bit key. */
struct Entry
{
    uint64 key;
    int64 value;
};

/* The key is its own hash, so a test decides partition (top 7 bits) and bucket. */
uint32
identity_hash(const void *key, size_t size, void *arg)
{
    return (uint32) *(const uint64 *) key;
}

DsHashParameters
entry_params(dshash_hash_function hash = dshash_memhash)
{
    return DsHashParameters{sizeof(uint64), sizeof(Entry), dshash_memcmp, hash, dshash_memcpy,
                            HASH_TRANCHE};
}

/* A key whose identity hash lands in the given partition, at a given place in it. */
uint64
key_in_partition(int partition, uint32 low = 0)
{
    return ((uint64) partition << 25) | low;
}

std::string
dump_of(DsHashTable *table)
{
    testing::internal::CaptureStderr();
    dshash_dump(table);
    return testing::internal::GetCapturedStderr();
}

size_t
bucket_count_of(DsHashTable *table)
{
    size_t buckets = 0;
    if (sscanf(dump_of(table).c_str(), "hash table size = %zu\n", &buckets) != 1)
        return 0;
    return buckets;
}

/* The partitions' key counts as the dump shows them, summed. */
size_t
counted_keys_of(DsHashTable *table)
{
    const std::string label = "    active buckets (key count = ";
    std::string dump = dump_of(table);
    size_t total = 0;
    for (size_t at = dump.find(label); at != std::string::npos; at = dump.find(label, at + 1))
        total += std::stoul(dump.substr(at + label.size(), 24));
    return total;
}

/* Every key a shared scan sees, with how often. */
std::map<uint64, int>
scan_keys(DsHashTable *table, int32 *bucket_count = nullptr)
{
    std::map<uint64, int> seen;
    DsHashSeqStatus status;
    dshash_seq_init(&status, table, false);
    for (Entry *entry; (entry = (Entry *) dshash_seq_next(&status)) != nullptr;)
        seen[entry->key]++;
    if (bucket_count != nullptr)
        *bucket_count = status.bucket_count;
    dshash_seq_term(&status);
    return seen;
}

Entry *
insert(DsHashTable *table, uint64 key, int64 value, bool *found_out = nullptr)
{
    bool found;
    Entry *entry = (Entry *) dshash_find_or_insert(table, &key, &found);
    entry->value = value;
    dshash_release_lock(table, entry);
    if (found_out != nullptr)
        *found_out = found;
    return entry;
}

/* The value stored under a key, or -1 when absent. */
int64
lookup(DsHashTable *table, uint64 key)
{
    Entry *entry = (Entry *) dshash_find(table, &key, false);
    if (entry == nullptr)
        return -1;
    int64 value = entry->value;
    dshash_release_lock(table, entry);
    return value;
}

class DshashTest : public testing::Test
{
protected:
    void SetUp() override
    {
        /* Waits for a lightweight lock held by another process need a process entry. */
        shmem_.take_process_entry();
        CurrentResourceOwner = nullptr;
        area_ = dsa_create_ext(AREA_TRANCHE, MB, DSA_MAX_SEGMENT_SIZE);
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        dsa_detach(area_);
        dsm_backend_shutdown();
    }

    dsa_area *area_ = nullptr;
    TestSharedMemory shmem_;
};

TEST_F(DshashTest, SecondKeyOfAPartitionDoublesTheTableForEveryProcess)
{
    DsHashParameters params = entry_params(identity_hash);
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    dsa_handle area_handle = dsa_get_handle(area_);
    dshash_table_handle handle = dshash_get_hash_table_handle(table);

    ForkedChild child([&](ForkedChild &parent) {
        become_forked_server_process();
        dsa_area *area = dsa_attach(area_handle);
        DsHashTable *attached = dshash_attach(area, &params, handle, nullptr);
        /* Loads the 128-bucket array before the parent replaces it. */
        if (lookup(attached, key_in_partition(0)) != -1)
            return 1;
        parent.send(1);
        parent.receive(); /* the table has grown */
        for (int partition = 0; partition < 128; partition++)
            if (lookup(attached, key_in_partition(partition)) != partition)
                return 2;
        if (lookup(attached, key_in_partition(5, 1)) != 1000)
            return 3;
        dshash_detach(attached);
        dsa_detach(area);
        return 0;
    });
    ASSERT_EQ(child.receive(), 1u);

    for (int partition = 0; partition < 128; partition++)
        insert(table, key_in_partition(partition), partition);
    EXPECT_EQ(bucket_count_of(table), 128u) << "one key per partition fits";
    insert(table, key_in_partition(5, 1), 1000);
    EXPECT_EQ(bucket_count_of(table), 256u);
    EXPECT_EQ(counted_keys_of(table), 129u);

    child.send(1);
    EXPECT_EQ(child.wait(), 0);
    for (int partition = 0; partition < 128; partition++)
        EXPECT_EQ(lookup(table, key_in_partition(partition)), partition);
    dshash_destroy(table);
}

TEST_F(DshashTest, DumpShowsPartitionsAndBuckets)
{
    DsHashParameters params = entry_params(identity_hash);
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    insert(table, key_in_partition(1), 1);

    std::string dump = dump_of(table);
    const std::string beginning = "hash table size = 128\n"
                                  "  partition 0\n"
                                  "    active buckets (key count = 0)\n"
                                  "      bucket 0 (key count = 0)\n"
                                  "  partition 1\n"
                                  "    active buckets (key count = 1)\n"
                                  "      bucket 1 (key count = 1)\n"
                                  "  partition 2\n";
    EXPECT_EQ(dump.substr(0, beginning.size()), beginning);
    EXPECT_NE(dump.find("      bucket 127 (key count = 0)\n"), std::string::npos);
    dshash_destroy(table);
}

/* A process that takes a partition lock on request and says when it has it. */
class LockProbe
{
public:
    LockProbe(dsa_area *area, const DsHashParameters &params, dshash_table_handle handle)
    {
        dsa_handle area_handle = dsa_get_handle(area);
        child_ = std::make_unique<ForkedChild>([=](ForkedChild &parent) {
            become_forked_server_process();
            dsa_area *attached_area = dsa_attach(area_handle);
            DsHashTable *table = dshash_attach(attached_area, &params, handle, nullptr);
            for (uint64 key; (key = parent.receive()) != UINT64_MAX;) {
                /* Takes the key's partition lock exclusively, then lets it go. */
                void *entry = dshash_find(table, &key, true);
                if (entry != nullptr)
                    dshash_release_lock(table, entry);
                parent.send(1);
            }
            dshash_detach(table);
            dsa_detach(attached_area);
            return 0;
        });
    }
    ~LockProbe()
    {
        child_->send(UINT64_MAX);
        EXPECT_EQ(child_->wait(), 0);
    }

    /* Asks for the partition of a key; true when the probe got it within the time. */
    bool locks(uint64 key, int milliseconds)
    {
        child_->send(key);
        return child_->ready_within(milliseconds);
    }
    /* After a refusal: waits for the probe to get the lock at last. */
    bool gets_it_eventually()
    {
        return child_->ready_within(10000) && child_->receive() == 1;
    }
    bool gets_it_now(uint64 key) { return locks(key, 10000) && child_->receive() == 1; }

private:
    std::unique_ptr<ForkedChild> child_;
};

TEST_F(DshashTest, LookupsAndScansKeepTheLocksTheySay)
{
    DsHashParameters params = entry_params(identity_hash);
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    insert(table, key_in_partition(3), 3);
    LockProbe probe(area_, params, dshash_get_hash_table_handle(table));

    /* A miss releases the lock at once. */
    uint64 missing = key_in_partition(3, 7);
    EXPECT_EQ(dshash_find(table, &missing, true), nullptr);
    EXPECT_TRUE(probe.gets_it_now(key_in_partition(3)));

    /* A hit keeps it until released. */
    uint64 present = key_in_partition(3);
    Entry *entry = (Entry *) dshash_find(table, &present, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(probe.gets_it_now(key_in_partition(4))) << "other partitions stay free";
    EXPECT_FALSE(probe.locks(key_in_partition(3), 200));
    dshash_release_lock(table, entry);
    EXPECT_TRUE(probe.gets_it_eventually());

    /* A scan that has run off the end still holds the last partition. */
    DsHashSeqStatus status;
    dshash_seq_init(&status, table, false);
    dshash_seq_term(&status); /* never started: nothing to release */
    dshash_seq_init(&status, table, false);
    int entries = 0;
    while (dshash_seq_next(&status) != nullptr)
        entries++;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(dshash_seq_next(&status), nullptr);
    EXPECT_FALSE(probe.locks(key_in_partition(127), 200));
    dshash_seq_term(&status);
    EXPECT_TRUE(probe.gets_it_eventually());

    dshash_destroy(table);
}

TEST_F(DshashTest, ExclusiveScanDeletesEveryEntryOnce)
{
    DsHashParameters params = entry_params();
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    for (uint64 key = 0; key < 5000; key++)
        insert(table, key * 7919, (int64) key);
    EXPECT_GT(bucket_count_of(table), 4096u);

    std::set<uint64> seen;
    DsHashSeqStatus status;
    dshash_seq_init(&status, table, true);
    for (Entry *entry; (entry = (Entry *) dshash_seq_next(&status)) != nullptr;) {
        EXPECT_TRUE(seen.insert(entry->key).second) << "key " << entry->key << " twice";
        EXPECT_EQ((uint64) entry->value * 7919, entry->key);
        dshash_delete_current(&status);
    }
    dshash_seq_term(&status);

    EXPECT_EQ(seen.size(), 5000u);
    EXPECT_EQ(counted_keys_of(table), 0u);
    EXPECT_TRUE(scan_keys(table).empty());
    /* Still a working table. */
    insert(table, 42, 4);
    EXPECT_EQ(lookup(table, 42), 4);
    uint64 deleted = *seen.begin();
    EXPECT_FALSE(dshash_delete_key(table, &deleted));
    dshash_destroy(table);
}

TEST_F(DshashTest, DeleteByKeyAndByEntry)
{
    DsHashParameters params = entry_params();
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    bool found;
    insert(table, 1, 10, &found);
    EXPECT_FALSE(found);
    insert(table, 1, 11, &found);
    EXPECT_TRUE(found);
    insert(table, 2, 20);

    uint64 key = 1;
    EXPECT_TRUE(dshash_delete_key(table, &key));
    EXPECT_FALSE(dshash_delete_key(table, &key));
    key = 2;
    Entry *entry = (Entry *) dshash_find(table, &key, true);
    ASSERT_NE(entry, nullptr);
    dshash_delete_entry(table, entry);
    EXPECT_EQ(lookup(table, 2), -1);
    EXPECT_EQ(counted_keys_of(table), 0u);

    /* A new entry comes zeroed apart from its key. */
    key = 3;
    entry = (Entry *) dshash_find_or_insert(table, &key, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(entry->key, 3u);
    EXPECT_EQ(entry->value, 0);
    dshash_release_lock(table, entry);
    dshash_destroy(table);
}

/* ---------------------------------------------------------------- string keys */

struct NamedEntry
{
    char name[8];
    int64 value;
};

TEST_F(DshashTest, StringKeysMustFitWithTheirTerminator)
{
    DsHashParameters params = {sizeof(NamedEntry::name), sizeof(NamedEntry), dshash_strcmp,
                               dshash_strhash, dshash_strcpy, HASH_TRANCHE};
    dsa_set_size_limit(area_, MB);
    DsHashTable *table = dshash_create(area_, &params, nullptr);

    const struct
    {
        const char *key;
        bool fits;
    } cases[] = {{"", true}, {"abc", true}, {"1234567", true}, {"12345678", false},
                 {"1234567890123", false}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        bool found = false;
        NamedEntry *entry = nullptr;
        ErrorData *error = capture_error([&] {
            entry = (NamedEntry *) dshash_find_or_insert(table, c.key, &found);
        });
        if (c.fits) {
            ASSERT_EQ(error, nullptr);
            EXPECT_FALSE(found);
            EXPECT_STREQ(entry->name, c.key);
            entry->value = 7;
            dshash_release_lock(table, entry);
            NamedEntry *again = (NamedEntry *) dshash_find(table, c.key, false);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->value, 7);
            dshash_release_lock(table, again);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error->message),
                      "string key of " + std::to_string(strlen(c.key)) +
                          " bytes is too long for a shared hash table key of 8 bytes");
            EXPECT_EQ(dshash_find(table, c.key, false), nullptr);
            EXPECT_FALSE(dshash_delete_key(table, c.key));
        }
    }
    /* The refused keys left nothing behind: not under their prefix, not in the counts. */
    EXPECT_EQ(counted_keys_of(table), 3u);

    /* Nor in the area: a refusal frees what it allocated. */
    for (int i = 0; i < 40000; i++) {
        ErrorData *error = capture_error([&] {
            bool found;
            dshash_find_or_insert(table, "far too long a name", &found);
        });
        ASSERT_NE(error, nullptr);
        ASSERT_STRNE(error->message, "out of memory") << "after " << i << " refusals";
        FreeErrorData(error);
    }
    dshash_destroy(table);
}

TEST_F(DshashTest, StringHashReadsAtMostKeySizeLessOneCharacters)
{
    EXPECT_EQ(dshash_strhash("abcdefgh", 4, nullptr), dshash_strhash("abc", 4, nullptr));
    EXPECT_EQ(dshash_strhash("abcXYZ", 4, nullptr), dshash_strhash("abc", 4, nullptr));
    EXPECT_NE(dshash_strhash("abd", 4, nullptr), dshash_strhash("abc", 4, nullptr));
}

/* ---------------------------------------------------------------- failures */

enum class FailIn
{
    nothing,
    hash,
    compare,
    copy,
};
FailIn fail_in = FailIn::nothing;

uint32
failing_hash(const void *key, size_t size, void *arg)
{
    if (fail_in == FailIn::hash)
        elog(ERROR, "hash failed");
    return dshash_memhash(key, size, arg);
}

int
failing_compare(const void *a, const void *b, size_t size, void *arg)
{
    if (fail_in == FailIn::compare)
        elog(ERROR, "compare failed");
    return dshash_memcmp(a, b, size, arg);
}

void
failing_copy(void *dest, const void *src, size_t size, void *arg)
{
    if (fail_in == FailIn::copy)
        elog(ERROR, "copy failed");
    dshash_memcpy(dest, src, size, arg);
}

TEST_F(DshashTest, CallbackThatRaisesLeavesTheTableAsItWas)
{
    DsHashParameters params = {sizeof(uint64), sizeof(Entry), failing_compare, failing_hash,
                               failing_copy, HASH_TRANCHE};
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    for (uint64 key = 0; key < 300; key++)
        insert(table, key, (int64) key);

    const struct
    {
        FailIn where;
        uint64 key; /* compare runs only when a key of the same hash is met */
        bool present;
        const char *message;
    } cases[] = {{FailIn::hash, 1000, false, "hash failed"},
                 {FailIn::compare, 5, true, "compare failed"},
                 {FailIn::copy, 1000, false, "copy failed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        fail_in = c.where;
        ErrorData *error = capture_error([&] {
            bool found;
            dshash_find_or_insert(table, &c.key, &found);
        });
        fail_in = FailIn::nothing;
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);

        /* Nothing changed, and the next calls work (the locks went with the error). */
        EXPECT_EQ(lookup(table, c.key), c.present ? (int64) c.key : -1);
        EXPECT_EQ(counted_keys_of(table), 300u);
        EXPECT_EQ(scan_keys(table).size(), 300u);
        bool found;
        insert(table, c.key, (int64) c.key, &found);
        EXPECT_EQ(found, c.present);
        EXPECT_EQ(lookup(table, c.key), (int64) c.key);
        if (!c.present) {
            EXPECT_TRUE(dshash_delete_key(table, &c.key));
        }
    }
    dshash_destroy(table);
}

TEST_F(DshashTest, AreaExhaustedKeepsEveryEntryAlreadyIn)
{
    DsHashParameters params = entry_params();
    dsa_set_size_limit(area_, MB);
    DsHashTable *table = dshash_create(area_, &params, nullptr);

    uint64 inserted = 0;
    ErrorData *error = capture_error([&] {
        for (;; inserted++)
            insert(table, inserted, (int64) inserted);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "out of memory");
    EXPECT_EQ(counted_keys_of(table), inserted);

    dsa_set_size_limit(area_, 64 * MB);
    for (uint64 key = inserted; key < inserted + 20000; key++)
        insert(table, key, (int64) key);
    std::map<uint64, int> seen = scan_keys(table);
    ASSERT_EQ(seen.size(), inserted + 20000);
    for (const auto &[key, times] : seen) {
        ASSERT_EQ(times, 1);
        ASSERT_EQ(lookup(table, key), (int64) key);
    }
    dshash_destroy(table);
}

/* ---------------------------------------------------------------- several processes */

constexpr int PROCESSES = 4;
constexpr uint64 SHARED_KEYS = 3000;
constexpr uint64 SHARED_BASE = (uint64) 1 << 40;
constexpr uint64 STABLE_BASE = (uint64) 1 << 41;
constexpr uint64 STABLE_KEYS = 1000;

/* Distinct keys of one process: owner in the high half. */
uint64
own_key(int process, uint64 index)
{
    return (uint64) (process + 1) << 32 | index;
}

/*
 * One process's share of the workload: its own keys inserted and some deleted again,
 * and counters under keys every process increments and deletes. Returns 0, or the step
 * that went wrong.
 */
int
shared_workload(DsHashTable *table, int process, ForkedChild &parent)
{
    std::mt19937 random(process + 1);
    std::vector<bool> alive;
    int64 increments = 0;
    int64 removed = 0;

    for (int step = 0; step < 50000; step++) {
        int choice = random() % 10;
        if (choice < 5) {
            bool found;
            uint64 key = own_key(process, alive.size());
            Entry *entry = (Entry *) dshash_find_or_insert(table, &key, &found);
            entry->value = process;
            dshash_release_lock(table, entry);
            if (found)
                return 10;
            alive.push_back(true);
        } else if (choice < 6 && !alive.empty()) {
            uint64 index = random() % alive.size();
            uint64 key = own_key(process, index);
            if (dshash_delete_key(table, &key) != alive[index])
                return 11;
            alive[index] = false;
        } else if (choice < 9) {
            bool found;
            uint64 key = SHARED_BASE + random() % SHARED_KEYS;
            Entry *entry = (Entry *) dshash_find_or_insert(table, &key, &found);
            if (!found && entry->value != 0)
                return 12;
            entry->value++;
            dshash_release_lock(table, entry);
            increments++;
        } else {
            uint64 key = SHARED_BASE + random() % SHARED_KEYS;
            Entry *entry = (Entry *) dshash_find(table, &key, true);
            if (entry != nullptr) {
                removed += entry->value;
                dshash_delete_entry(table, entry);
            }
        }
    }

    int64 alive_count = 0;
    for (uint64 index = 0; index < alive.size(); index++) {
        int64 value = lookup(table, own_key(process, index));
        if (alive[index] ? value != process : value != -1)
            return 13;
        alive_count += alive[index];
    }
    parent.send((uint64) increments);
    parent.send((uint64) removed);
    parent.send((uint64) alive_count);
    return 0;
}

TEST_F(DshashTest, FourProcessesLoseNothingWhileTheTableGrowsUnderAScan)
{
    DsHashParameters params = entry_params();
    DsHashTable *table = dshash_create(area_, &params, nullptr);
    for (uint64 i = 0; i < STABLE_KEYS; i++)
        insert(table, STABLE_BASE + i, -1);
    dsa_handle area_handle = dsa_get_handle(area_);
    dshash_table_handle handle = dshash_get_hash_table_handle(table);

    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int process = 0; process < PROCESSES; process++) {
        children.push_back(std::make_unique<ForkedChild>([&](ForkedChild &parent) {
            become_forked_server_process();
            dsa_area *area = dsa_attach(area_handle);
            DsHashTable *attached = dshash_attach(area, &params, handle, nullptr);
            parent.receive();
            int status = shared_workload(attached, process, parent);
            dshash_detach(attached);
            dsa_detach(area);
            return status;
        }));
    }
    for (auto &child : children)
        child->send(1);

    /* Scan again and again while the others insert, delete and grow the table. */
    auto check_scan = [&](int32 *bucket_count) {
        std::map<uint64, int> seen = scan_keys(table, bucket_count);
        uint64 stable_seen = 0;
        for (const auto &[key, times] : seen) {
            EXPECT_EQ(times, 1) << "key " << key << " seen " << times << " times";
            stable_seen += key >= STABLE_BASE;
        }
        EXPECT_EQ(stable_seen, STABLE_KEYS);
    };
    int32 first_size = 0;
    int32 last_size = 0;
    int scans = 0;
    for (bool running = true; running; scans++) {
        check_scan(scans == 0 ? &first_size : &last_size);
        running = false;
        for (auto &child : children)
            running |= !child->ready_within(0);
    }
    EXPECT_GT(scans, 1);

    int64 increments = 0;
    int64 removed = 0;
    int64 alive = 0;
    for (auto &child : children) {
        increments += (int64) child->receive();
        removed += (int64) child->receive();
        alive += (int64) child->receive();
    }
    for (int process = 0; process < PROCESSES; process++)
        EXPECT_EQ(children[process]->wait(), 0) << "process " << process;

    check_scan(&last_size);
    EXPECT_LT(first_size, last_size) << "the table grew while it was being scanned";

    /* Every counter increment is either still counted or was taken away by a delete. */
    int64 counted = 0;
    int64 own_entries = 0;
    std::map<uint64, int> seen = scan_keys(table);
    for (const auto &[key, times] : seen) {
        if (key >= STABLE_BASE)
            continue;
        if (key >= SHARED_BASE)
            counted += lookup(table, key);
        else
            own_entries++;
    }
    EXPECT_EQ(counted + removed, increments);
    EXPECT_EQ(own_entries, alive);
    EXPECT_EQ(counted_keys_of(table), seen.size());
    dshash_destroy(table);
}

} // namespace

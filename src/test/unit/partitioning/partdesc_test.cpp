/*
 * partdesc_test.cpp
 *    Partition descriptors built from heap catalogs: partitions in canonical order with
 *    their leaf flags and default, the descriptors with and without a partition pending
 *    detach, directories that keep the first descriptor they handed out, and builds that
 *    fail on corrupt catalog rows without leaving anything cached.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "partition_test_support.h"
#include "catalog/partition.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kDescParent = 62000;
constexpr Oid kDescFirst = 62001;
constexpr Oid kDescSecond = 62002;
constexpr Oid kDescThird = 62003;
constexpr Oid kDescFourth = 62004;

using PartdescTest = PartitionTest;

std::vector<Oid>
descriptor_oids(PartitionDesc descriptor)
{
    return std::vector<Oid>(descriptor->partition_oids,
                            descriptor->partition_oids + descriptor->partition_count);
}

TEST_F(PartdescTest, PartitionsInCanonicalOrderWithLeafFlagsAndDefault)
{
    Relation parent = add_parent(kDescParent, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});

    /* No partitions yet: an empty descriptor, no default. */
    PartitionDesc empty = RelationGetPartitionDesc(parent, false);
    EXPECT_EQ(empty->partition_count, 0);
    EXPECT_EQ(empty->partition_oids, nullptr);
    EXPECT_EQ(empty->bounds, nullptr);
    EXPECT_EQ(get_default_oid_from_partdesc(empty), InvalidOid);
    EXPECT_EQ(get_default_oid_from_partdesc(nullptr), InvalidOid);

    attach(parent, kDescFirst, int_list({3}));
    attach(parent, kDescSecond, int_list({1, 5}));
    attach(parent, kDescThird, int_list({}, true), RELKIND_PARTITIONED_TABLE);
    attach(parent, kDescFourth, default_bound('l'));
    /* The relation cache drops the old descriptor when the parent's entry is rebuilt. */
    parent->partition_descriptor = nullptr;

    PartitionDesc descriptor = RelationGetPartitionDesc(parent, false);
    EXPECT_EQ(descriptor_oids(descriptor),
              (std::vector<Oid>{kDescSecond, kDescFirst, kDescThird, kDescFourth}));
    EXPECT_EQ(std::vector<bool>(descriptor->leaf_flags, descriptor->leaf_flags + 4),
              (std::vector<bool>{true, true, false, true}));
    EXPECT_FALSE(descriptor->has_detached);
    EXPECT_EQ(descriptor->bounds->null_partition, 2);
    EXPECT_EQ(get_default_oid_from_partdesc(descriptor), kDescFourth);
    EXPECT_EQ(descriptor->last_bound_position, -1);
    EXPECT_EQ(descriptor->last_partition, -1);
    EXPECT_EQ(descriptor->last_hit_count, 0);

    /* Cached: the same descriptor again, in a context that outlives the transaction. */
    EXPECT_EQ(RelationGetPartitionDesc(parent, false), descriptor);
    EXPECT_EQ(parent->partition_descriptor_context->parent, CacheMemoryContext);
    /* The replaced empty descriptor lives on under the new one for directories that hold it. */
    EXPECT_NE(parent->partition_descriptor_context->first_child, nullptr);
    EXPECT_EQ(empty->partition_count, 0);
}

TEST_F(PartdescTest, PartitionPendingDetachIsOmittedOnlyUnderASnapshot)
{
    Relation parent = add_parent(kDescParent, 'r', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    attach(parent, kDescFirst, range_bound({1}, {10}));
    attach(parent, kDescSecond, range_bound({10}, {20}), RELKIND_RELATION, true);
    /* The transaction that marked the detach commits; a later one runs the queries. */
    TransactionId detaching = GetCurrentTransactionId();
    end_own_transaction(true);
    begin_own_transaction();

    /* Without an active snapshot nothing is omitted, even when asked. */
    ASSERT_FALSE(ActiveSnapshotSet());
    PartitionDesc full = RelationGetPartitionDesc(parent, true);
    EXPECT_EQ(descriptor_oids(full), (std::vector<Oid>{kDescFirst, kDescSecond}));
    EXPECT_TRUE(full->has_detached);
    EXPECT_EQ(parent->partition_descriptor_no_detached, nullptr);

    /* A snapshot that sees the detach committed gets the omitting descriptor. */
    PushActiveSnapshot(GetTransactionSnapshot());
    PartitionDesc omitting = RelationGetPartitionDesc(parent, true);
    EXPECT_EQ(descriptor_oids(omitting), (std::vector<Oid>{kDescFirst}));
    EXPECT_TRUE(omitting->has_detached);
    EXPECT_EQ(parent->partition_descriptor_no_detached, omitting);
    EXPECT_EQ(parent->partition_descriptor_no_detached_xmin, detaching);
    /* Each kind is cached apart and handed out again. */
    EXPECT_EQ(parent->partition_descriptor, full);
    EXPECT_EQ(RelationGetPartitionDesc(parent, true), omitting);
    EXPECT_EQ(RelationGetPartitionDesc(parent, false), full);
    PopActiveSnapshot();
    EXPECT_EQ(RelationGetPartitionDesc(parent, true), full);
}

TEST_F(PartdescTest, DirectoryKeepsTheFirstDescriptorForTheWholeQuery)
{
    Relation parent = add_parent(kDescParent, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    attach(parent, kDescFirst, int_list({1}));
    int32 references = parent->ref_count;

    MemoryContext query_context =
        AllocSetContextCreate(CurrentMemoryContext, "query", MEMCTX_SIZES_SMALL);
    PartitionDirectory directory = CreatePartitionDirectory(query_context, false);
    PartitionDesc seen = PartitionDirectoryLookup(directory, parent);
    EXPECT_EQ(descriptor_oids(seen), (std::vector<Oid>{kDescFirst}));
    EXPECT_EQ(parent->ref_count, references + 1);

    /* Another partition arrives and the entry's descriptor is rebuilt meanwhile. */
    attach(parent, kDescSecond, int_list({0}));
    parent->partition_descriptor = nullptr;
    PartitionDesc newer = RelationGetPartitionDesc(parent, false);
    EXPECT_EQ(descriptor_oids(newer), (std::vector<Oid>{kDescSecond, kDescFirst}));

    /* The query still sees the descriptor it first got, intact. */
    EXPECT_EQ(PartitionDirectoryLookup(directory, parent), seen);
    EXPECT_EQ(descriptor_oids(seen), (std::vector<Oid>{kDescFirst}));
    EXPECT_EQ(parent->ref_count, references + 1);

    DestroyPartitionDirectory(directory);
    MemoryContextDelete(query_context);
    EXPECT_EQ(parent->ref_count, references);

    /* Once nobody holds the table, closing it frees the descriptors left behind. */
    ASSERT_NE(parent->partition_descriptor_context->first_child, nullptr);
    parent->ref_count = 0;
    RelationIncrementReferenceCount(parent);
    RelationClose(parent);
    EXPECT_EQ(parent->partition_descriptor_context->first_child, nullptr);
    EXPECT_EQ(RelationGetPartitionDesc(parent, false), newer);
    parent->ref_count = references;
}

/*
 * Corrupt rows make the build fail with the child's OID; nothing is cached, a directory
 * keeps no entry, and once the row is right the next build succeeds.
 */
TEST_F(PartdescTest, CorruptRowsFailTheBuildAndLeaveNothingCached)
{
    Relation parent = add_parent(kDescParent, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    attach(parent, kDescFirst, int_list({1}));
    Relation unbound = attach(parent, kDescSecond, nullptr);
    int32 references = parent->ref_count;
    PartitionDirectory directory = CreatePartitionDirectory(CurrentMemoryContext, false);

    struct CorruptCase
    {
        const char *what;
        std::function<void()> corrupt;
        const char *message;
    };
    const CorruptCase cases[] = {
        {"no stored bound", [] {}, "missing relpartbound for relation 62002"},
        {"a stored node that is no bound",
         [&] { store_bound_node(kDescSecond, (Node *) makeBoolConst(true, false)); },
         "invalid relpartbound for relation 62002"},
        {"a default bound the parent does not record",
         [&] {
             StorePartitionBound(unbound, parent, default_bound('l'));
             update_default_partition_oid(kDescParent, kDescFirst);
             CommandCounterIncrement();
         },
         "expected partdefid 62002, but got 62001"},
    };
    for (const CorruptCase &c : cases) {
        c.corrupt();
        ErrorData *error = capture_error([&] { RelationGetPartitionDesc(parent, false); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        EXPECT_EQ(parent->partition_descriptor, nullptr) << c.what;
        EXPECT_EQ(parent->partition_descriptor_context, nullptr) << c.what;

        error = capture_error([&] { PartitionDirectoryLookup(directory, parent); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(parent->ref_count, references) << c.what;
    }

    update_default_partition_oid(kDescParent, kDescSecond);
    CommandCounterIncrement();
    PartitionDesc descriptor = PartitionDirectoryLookup(directory, parent);
    EXPECT_EQ(descriptor_oids(descriptor), (std::vector<Oid>{kDescFirst, kDescSecond}));
    EXPECT_EQ(get_default_oid_from_partdesc(descriptor), kDescSecond);
    EXPECT_EQ(parent->ref_count, references + 1);
    DestroyPartitionDirectory(directory);
    EXPECT_EQ(parent->ref_count, references);
}

} // namespace

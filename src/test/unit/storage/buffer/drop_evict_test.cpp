/*
 * drop_evict_test.cpp
 *    Buffers leaving the pool: dropped unwritten when their fork is truncated or removed
 *    (probing the table for small drops of known size, scanning otherwise, many relations at
 *    once, a whole database), evicted one by one or all together (written first when dirty,
 *    skipped when pinned), and relations copied page by page through the pool.
 */
#include <gtest/gtest.h>

#include "access/xlogutils.h"
#include "buffer_pool_fixture.h"

namespace {

class DropAndEvict : public BufferPool
{
protected:
    /* Drops below 1024 / 32 = 32 blocks of known size probe the table. */
    int pool_size() const override { return 1024; }

    void TearDown() override
    {
        InRecovery = false;
        BufferPool::TearDown();
    }

    /* The buffer holding the block, or InvalidBuffer. */
    Buffer cached(RelFileNumber number, BlockNumber block, ForkNumber fork = MAIN_FORKNUM,
                  Oid database = kDatabase)
    {
        RelFileLocator where = {DEFAULTTABLESPACE_OID, database, number};
        SMgrRelation reln = smgropen(where, INVALID_PROC_NUMBER);
        Buffer recent = PrefetchSharedBuffer(reln, fork, block).recentBuffer;
        if (recent != InvalidBuffer && !(state_of(recent) & BUF_VALID))
            return InvalidBuffer;
        return recent;
    }

    void load(RelFileNumber number, BlockNumber blocks)
    {
        make_relation(number, blocks);
        for (BlockNumber b = 0; b < blocks; b++)
            ReleaseBuffer(read(number, b));
    }

    void dirty(Buffer buffer)
    {
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        BufferGetPage(buffer)[kMarkerOffset + 8]++;
        MarkBufferDirty(buffer);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
    }
};

TEST_F(DropAndEvict, TruncationDropsTheCutBlocksUnwritten)
{
    load(990, 10);
    Buffer kept = read(990, 3);
    Buffer cut = read(990, 7);
    dirty(cut);
    ReleaseBuffer(cut);
    ReleaseBuffer(kept);
    SMgrRelation reln = smgropen(locator(990), INVALID_PROC_NUMBER);

    ForkNumber fork = MAIN_FORKNUM;
    BlockNumber first = 4;
    DropRelationBuffers(reln, &fork, 1, &first);
    for (BlockNumber b = 0; b < 10; b++)
        EXPECT_EQ(cached(990, b) != InvalidBuffer, b < 4) << "block " << b;
    /* The dirty page was discarded, not written. */
    EXPECT_EQ(file_block(990, 7)[kMarkerOffset + 8], 0);
    EXPECT_EQ(state_of(cut) & (BUF_TAG_VALID | BUF_DIRTY), 0u);
}

TEST_F(DropAndEvict, SmallDropsOfKnownSizeProbeOnlyTheBlocksTheSizeCovers)
{
    /*
     * A buffer for a block beyond the cached size tells the two ways apart: probing the
     * table block by block stops at the size, a scan of the pool finds it.
     */
    for (bool recovery : {true, false}) {
        SCOPED_TRACE(recovery ? "sizes cached" : "sizes unknown");
        RelFileNumber number = recovery ? 991 : 992;
        load(number, 10);
        Buffer beyond = read(number, 12, true, BRM_ZERO_AND_LOCK);
        LockBuffer(beyond, BUF_LOCK_UNLOCK);
        ReleaseBuffer(beyond);

        SMgrRelation reln = smgropen(locator(number), INVALID_PROC_NUMBER);
        InRecovery = recovery;
        reln->cached_sizes[MAIN_FORKNUM] = 10;
        ForkNumber fork = MAIN_FORKNUM;
        BlockNumber first = 4;
        DropRelationBuffers(reln, &fork, 1, &first);
        InRecovery = false;

        for (BlockNumber b = 4; b < 10; b++)
            EXPECT_EQ(cached(number, b), InvalidBuffer);
        EXPECT_EQ(cached(number, 12) != InvalidBuffer, recovery);
        EXPECT_NE(cached(number, 3), InvalidBuffer);
    }
}

TEST_F(DropAndEvict, AnOwnPinStopsTheDropWithAnError)
{
    load(993, 2);
    Buffer pinned = read(993, 1);
    SMgrRelation reln = smgropen(locator(993), INVALID_PROC_NUMBER);
    ForkNumber fork = MAIN_FORKNUM;
    BlockNumber first = 0;
    ErrorData *error = capture_error([&] { DropRelationBuffers(reln, &fork, 1, &first); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "buffer is pinned in InvalidateBuffer");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
    ReleaseBuffer(pinned);
    /* The next attempt, without the pin, succeeds. */
    DropRelationBuffers(reln, &fork, 1, &first);
    EXPECT_EQ(cached(993, 1), InvalidBuffer);

    /* Another session's temporary relation is not touched. */
    load(994, 1);
    SMgrRelation temporary = smgropen(locator(994), MyProcNumber + 1);
    DropRelationBuffers(temporary, &fork, 1, &first);
    DropRelationsAllBuffers(&temporary, 1);
    EXPECT_NE(cached(994, 0), InvalidBuffer);
}

TEST_F(DropAndEvict, ManyRelationsAndWholeDatabasesAreDroppedTogether)
{
    /* More than twenty relations: the scan finds them by binary search. */
    std::vector<SMgrRelation> dropped;
    for (RelFileNumber number = 1000; number < 1025; number++) {
        load(number, 1);
        dropped.push_back(smgropen(locator(number), INVALID_PROC_NUMBER));
    }
    load(1030, 2);
    DropRelationsAllBuffers(dropped.data(), (int) dropped.size());
    for (RelFileNumber number = 1000; number < 1025; number++)
        EXPECT_EQ(cached(number, 0), InvalidBuffer) << number;
    EXPECT_NE(cached(1030, 1), InvalidBuffer);

    /* A few relations go the linear way, every fork. */
    SMgrRelation reln = smgropen(locator(1030), INVALID_PROC_NUMBER);
    DropRelationsAllBuffers(&reln, 1);
    EXPECT_EQ(cached(1030, 0), InvalidBuffer);
    EXPECT_EQ(cached(1030, 1), InvalidBuffer);

    load(1031, 3);
    RelFileLocator elsewhere = {DEFAULTTABLESPACE_OID, kDatabase + 1, 1031};
    ASSERT_EQ(system(("mkdir -p base/" + std::to_string(kDatabase + 1)).c_str()), 0);
    SMgrRelation other = smgropen(elsewhere, INVALID_PROC_NUMBER);
    smgrcreate(other, MAIN_FORKNUM, false);
    smgrzeroextend(other, MAIN_FORKNUM, 0, 1, true);
    ReleaseBuffer(ReadBufferWithoutRelcache(elsewhere, MAIN_FORKNUM, 0, BRM_NORMAL, nullptr, true));
    DropDatabaseBuffers(kDatabase);
    for (BlockNumber b = 0; b < 3; b++)
        EXPECT_EQ(cached(1031, b), InvalidBuffer);
    EXPECT_NE(cached(1031, 0, MAIN_FORKNUM, kDatabase + 1), InvalidBuffer);
}

TEST_F(DropAndEvict, EvictionWritesDirtyBuffersAndSkipsPinnedOnes)
{
    load(1040, 5);
    load(1041, 2);
    Buffer pinned = read(1040, 0);
    Buffer changed = read(1040, 1);
    dirty(changed);
    ReleaseBuffer(changed);

    bool flushed = true;
    EXPECT_FALSE(EvictUnpinnedBuffer(pinned, &flushed));
    EXPECT_FALSE(flushed);
    EXPECT_TRUE(EvictUnpinnedBuffer(changed, &flushed));
    EXPECT_TRUE(flushed);
    EXPECT_EQ(file_block(1040, 1)[kMarkerOffset + 8], 1);
    EXPECT_EQ(cached(1040, 1), InvalidBuffer);
    /* An evicted buffer is untagged but left for the clock sweep, not on the free list. */
    EXPECT_EQ(GetBufferDescriptor(changed - 1)->freeLink, FREENEXT_NOT_IN_LIST);

    /* One relation only: 1041's two blocks. */
    int32 evicted, flushed_count, skipped;
    Buffer other_dirty = read(1041, 0);
    dirty(other_dirty);
    ReleaseBuffer(other_dirty);
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
    relation->locator = locator(1041);
    EvictRelUnpinnedBuffers(relation, &evicted, &flushed_count, &skipped);
    EXPECT_EQ(evicted, 2);
    EXPECT_EQ(flushed_count, 1);
    EXPECT_EQ(skipped, 0);
    EXPECT_NE(cached(1040, 2), InvalidBuffer);

    /* The whole pool: blocks 0 (pinned), 2, 3, 4 of 1040 are valid; invalid ones uncounted. */
    EvictAllUnpinnedBuffers(&evicted, &flushed_count, &skipped);
    EXPECT_EQ(evicted, 3);
    EXPECT_EQ(flushed_count, 0);
    EXPECT_EQ(skipped, 1);
    EXPECT_NE(cached(1040, 0), InvalidBuffer);
    ReleaseBuffer(pinned);
}

TEST_F(DropAndEvict, CopyingARelationCopiesEveryExistingFork)
{
    make_relation(1050, 5);
    SMgrRelation source = smgropen(locator(1050), INVALID_PROC_NUMBER);
    smgrcreate(source, FSM_FORKNUM, false); /* an empty fork: created, nothing copied */
    smgrcreate(source, INIT_FORKNUM, false);
    alignas(8) char page[BLCKSZ];
    make_page(page, 77);
    smgrextend(source, INIT_FORKNUM, 0, page, true);
    /* A change still only in the pool is copied too. */
    Buffer changed = read(1050, 2);
    dirty(changed);
    ReleaseBuffer(changed);

    CreateAndCopyRelationData(locator(1050), locator(1051), true);
    FlushDatabaseBuffers(kDatabase);

    SMgrRelation destination = smgropen(locator(1051), INVALID_PROC_NUMBER);
    EXPECT_EQ(smgrnblocks(destination, MAIN_FORKNUM), 5u);
    EXPECT_TRUE(smgrexists(destination, FSM_FORKNUM));
    EXPECT_EQ(smgrnblocks(destination, FSM_FORKNUM), 0u);
    EXPECT_FALSE(smgrexists(destination, VISIBILITYMAP_FORKNUM));
    EXPECT_EQ(smgrnblocks(destination, INIT_FORKNUM), 1u);
    for (BlockNumber b = 0; b < 5; b++) {
        std::vector<char> copy = file_block(1051, b);
        EXPECT_EQ(page_marker(copy.data()), 1000 + b);
        EXPECT_EQ(copy[kMarkerOffset + 8], b == 2 ? 1 : 0);
    }
    Buffer init = ReadBufferWithoutRelcache(locator(1051), INIT_FORKNUM, 0, BRM_NORMAL, nullptr,
                                            true);
    EXPECT_EQ(page_marker(BufferGetPage(init)), 1077u);
    ReleaseBuffer(init);
}

} // namespace

/*
 * bulk_write_test.cpp
 *    Bulk writes of new relation forks: pages logged 32 to an insertion and written in block
 *    order, gaps filled with zero pages, earlier blocks overwritten in place; at the end the
 *    fork is registered for the next checkpoint's sync, or synced at once when a checkpoint
 *    began meanwhile; a relation written without logging logs nothing; and a failed sync
 *    leaves no checkpoint held back.
 */
#include <gtest/gtest.h>

#include "../buffer/buffer_pool_fixture.h"
#include "access/xlogctl.h"
#include "executor/instrument.h"
#include "storage/bulk_write.h"

namespace {

int fsyncs = 0;
int failing_fsyncs = 0;

int
counting_fsync(int fd)
{
    fsyncs++;
    if (failing_fsyncs > 0) {
        failing_fsyncs--;
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}

class BulkWrites : public BufferPool
{
protected:
    void SetUp() override
    {
        BufferPool::SetUp();
        saved_fsync_ = enableFsync;
        saved_retry_ = data_sync_retry;
        saved_wal_level_ = wal_level;
        fsyncs = 0;
        failing_fsyncs = 0;
        file_system_calls.fsync = counting_fsync;
    }

    void TearDown() override
    {
        enableFsync = saved_fsync_;
        data_sync_retry = saved_retry_;
        wal_level = saved_wal_level_;
        BufferPool::TearDown();
    }

    SMgrRelation create(RelFileNumber number)
    {
        SMgrRelation reln = smgropen(locator(number), INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        return reln;
    }

    /* Queues a standard page for the block, marked with the block number and a version. */
    void write_block(BulkWriter *writer, BlockNumber block, uint8 version = 0)
    {
        BulkWriteBuffer page = smgr_bulk_get_buf(writer);
        EXPECT_EQ((uintptr_t) page % 4096, 0u);
        make_page(page, block);
        page[kMarkerOffset + 8] = (char) version;
        smgr_bulk_write(writer, block, page, true);
    }

    /* Moves the redo position on, as a checkpoint beginning does. */
    void begin_checkpoint()
    {
        SpinLockAcquire(&XLogCtl->info_lock);
        XLogCtl->redo += 1000;
        SpinLockRelease(&XLogCtl->info_lock);
    }

    bool saved_fsync_ = false;
    bool saved_retry_ = false;
    int saved_wal_level_ = 0;
};

TEST_F(BulkWrites, PagesAreLoggedThirtyTwoToAnInsertionAndWrittenInOrder)
{
    SMgrRelation reln = create(1100);
    int64 records = qzWalUsage.wal_records;
    BulkWriter *writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
    for (BlockNumber b = 0; b < 100; b++)
        write_block(writer, b);
    smgr_bulk_finish(writer);

    EXPECT_EQ(qzWalUsage.wal_records - records, 4);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 100u);
    for (BlockNumber b : {0u, 31u, 32u, 99u}) {
        std::vector<char> page = file_block(1100, b);
        EXPECT_EQ(page_marker(page.data()), 1000 + b);
        /* The log record's position was stamped on the page before it was written. */
        EXPECT_NE(PageGetLSN(page.data()), InvalidXLogRecPtr);
    }
}

TEST_F(BulkWrites, GapsAreZeroFilledAndEarlierBlocksOverwritten)
{
    SMgrRelation reln = create(1101);
    int64 records = qzWalUsage.wal_records;
    BulkWriter *writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
    write_block(writer, 5);
    smgr_bulk_finish(writer);
    EXPECT_EQ(qzWalUsage.wal_records - records, 1);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 6u);
    for (BlockNumber b = 0; b < 5; b++)
        EXPECT_TRUE(page_is_zero(file_block(1101, b).data())) << b;
    EXPECT_EQ(page_marker(file_block(1101, 5).data()), 1005u);

    /* Blocks out of order in one batch go in block order; block 2 is rewritten in place. */
    writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
    for (BlockNumber b : {9u, 7u, 6u, 8u})
        write_block(writer, b);
    smgr_bulk_finish(writer);
    writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
    write_block(writer, 2, 7);
    smgr_bulk_finish(writer);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u);
    EXPECT_EQ(page_marker(file_block(1101, 2).data()), 1002u);
    EXPECT_EQ(file_block(1101, 2)[kMarkerOffset + 8], 7);
    EXPECT_EQ(page_marker(file_block(1101, 7).data()), 1007u);
}

TEST_F(BulkWrites, AWriterSpanningACheckpointSyncsItsForkItself)
{
    enableFsync = true;
    for (bool checkpoint : {false, true}) {
        SCOPED_TRACE(checkpoint ? "checkpoint began" : "no checkpoint");
        SMgrRelation reln = create(checkpoint ? 1103 : 1102);
        ReportCapture reports(DEBUG1);
        fsyncs = 0;
        BulkWriter *writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
        write_block(writer, 0);
        if (checkpoint)
            begin_checkpoint();
        smgr_bulk_finish(writer);

        EXPECT_EQ(fsyncs, checkpoint ? 1 : 0);
        EXPECT_EQ(reports.has(DEBUG1, "flushed relation because a checkpoint occurred concurrently"),
                  checkpoint);
        EXPECT_EQ(MyProc->checkpointDelayFlags & DELAY_CHKPT_START, 0);
    }
}

TEST_F(BulkWrites, AFailedSyncHoldsBackNoCheckpoint)
{
    enableFsync = true;
    data_sync_retry = true;
    SMgrRelation reln = create(1104);
    BulkWriter *writer = smgr_bulk_start_smgr(reln, MAIN_FORKNUM, true);
    write_block(writer, 0);
    begin_checkpoint();
    failing_fsyncs = 1;
    ErrorData *error = capture_error([&] { smgr_bulk_finish(writer); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("could not fsync file"), std::string::npos)
        << error->message;
    EXPECT_EQ(MyProc->checkpointDelayFlags & DELAY_CHKPT_START, 0);
}

TEST_F(BulkWrites, ARelationCreatedUnderMinimalLoggingLogsNothing)
{
    wal_level = WAL_LEVEL_MINIMAL;
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
    relation->locator = locator(1105);
    relation->owner_proc = INVALID_PROC_NUMBER;
    relation->rd_createSubid = 1;
    smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);

    int64 records = qzWalUsage.wal_records;
    BulkWriter *writer = smgr_bulk_start_rel(relation, MAIN_FORKNUM);
    for (BlockNumber b = 0; b < 40; b++)
        write_block(writer, b);
    smgr_bulk_finish(writer);
    EXPECT_EQ(qzWalUsage.wal_records - records, 0);
    EXPECT_EQ(smgrnblocks(RelationGetSmgr(relation), MAIN_FORKNUM), 40u);
    EXPECT_EQ(PageGetLSN(file_block(1105, 0).data()), InvalidXLogRecPtr);

    /* Its init fork is logged whatever the level. */
    smgrcreate(RelationGetSmgr(relation), INIT_FORKNUM, false);
    writer = smgr_bulk_start_rel(relation, INIT_FORKNUM);
    write_block(writer, 0);
    smgr_bulk_finish(writer);
    EXPECT_EQ(qzWalUsage.wal_records - records, 1);
}

} // namespace

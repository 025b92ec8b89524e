/*
 * buffer_pool_fixture.h
 *    The fixture of the buffer-pool tests: a pool of a chosen size in a real segment, over
 *    relation files in a scratch directory, with the log running as in a server, a resource
 *    owner that the test can release as transaction abort does, and helpers that build,
 *    damage and read relation blocks.
 *
 * Each test file derives its own suites from BufferPool (one fixture class per suite name).
 */
#ifndef TEST_BUFFER_POOL_FIXTURE_H
#define TEST_BUFFER_POOL_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xloginsert.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "error_capture.h"
#include "forked_child.h"
#include "storage/aio_internal.h"
#include "storage/buf_internals.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/rel.h"
#include "utils/resowner.h"

namespace {

const Oid kDatabase = 5;

/* Where a test page keeps the number of the block it was written for. */
const int kMarkerOffset = 200;

void
make_page(char *page, BlockNumber block)
{
    PageInit(page, BLCKSZ, 0);
    uint32 marker = block + 1000;
    memcpy(page + kMarkerOffset, &marker, sizeof(marker));
}

uint32
page_marker(const char *page)
{
    uint32 marker;
    memcpy(&marker, page + kMarkerOffset, sizeof(marker));
    return marker;
}

bool
page_is_zero(const char *page)
{
    for (int i = 0; i < BLCKSZ; i++)
        if (page[i] != 0)
            return false;
    return true;
}

uint32
state_of(Buffer buffer)
{
    return BufStateRead(GetBufferDescriptor(buffer - 1));
}

uint32
shared_refcount(Buffer buffer)
{
    return BUF_STATE_GET_REFCOUNT(state_of(buffer));
}

/* The fault-injection hooks reach the running test through this. */
class BufferPool;
BufferPool *current_test = nullptr;

class BufferPool : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        init_storage_access_once();
    }

    /* Buffers in the pool of this test. */
    virtual int pool_size() const { return 16; }

    void SetUp() override
    {
        ASSERT_EQ(mkdir("base", 0700), 0);
        /* Settings first, so that the segment's own set-up does not reset the pool size. */
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_nbuffers_ = NBuffers;
        saved_io_method_ = io_method;
        NBuffers = pool_size();
        io_max_concurrency = -1;
        wal_ = std::make_unique<TestWal>();
        shmem_ = new TestSharedMemory();
        shmem_->take_process_entry();
        /* Page writes flush the log up to the page's position, so the log runs as in a server. */
        wal_->start();
        qzaio_init_backend();
        InitBufferManagerAccess();
        new_owner();
        current_test = this;
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        zero_damaged_pages = false;
        data_checksums = false;
        set_io_method(saved_io_method_);
        release_owner();
        smgrdestroyall();
        process_sync_requests_without_fsync();
        AtEOXact_Files(false);
        delete shmem_;
        wal_.reset();
        NBuffers = saved_nbuffers_;
        current_test = nullptr;
    }

    void new_owner()
    {
        owner_ = ResourceOwnerCreate(nullptr, "buffer test");
        CurrentResourceOwner = owner_;
    }

    /* What transaction abort does to the pins and I/O the test still holds. */
    void release_owner()
    {
        if (owner_ == nullptr)
            return;
        LWLockReleaseAll();
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        owner_ = nullptr;
    }

    void abort_and_continue()
    {
        release_owner();
        new_owner();
    }

    static void set_io_method(int method)
    {
        io_method = method;
        assign_io_method(method, nullptr);
    }

    RelFileLocator locator(RelFileNumber number) const
    {
        return {DEFAULTTABLESPACE_OID, kDatabase, number};
    }

    std::string path_of(RelFileNumber number) const
    {
        return "base/" + std::to_string(kDatabase) + "/" + std::to_string(number);
    }

    /* A main fork of the given blocks, block b a valid page marked with b. */
    void make_relation(RelFileNumber number, BlockNumber blocks)
    {
        SMgrRelation reln = smgropen(locator(number), INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char page[BLCKSZ];
        for (BlockNumber b = 0; b < blocks; b++) {
            make_page(page, b);
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
        }
    }

    /* Overwrites the flag bytes of a block in the file, which no valid page has. */
    void damage_block(RelFileNumber number, BlockNumber block)
    {
        int fd = open(path_of(number).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const unsigned char flags[2] = {0xFF, 0xFF};
        ASSERT_EQ(pwrite(fd, flags, 2, (off_t) block * BLCKSZ + offsetof(PageHeaderData, flags)),
                  2);
        close(fd);
    }

    /* The block as it is in the file. */
    std::vector<char> file_block(RelFileNumber number, BlockNumber block)
    {
        std::vector<char> page(BLCKSZ);
        int fd = open(path_of(number).c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pread(fd, page.data(), BLCKSZ, (off_t) block * BLCKSZ), BLCKSZ);
        close(fd);
        return page;
    }

    Buffer read(RelFileNumber number, BlockNumber block, bool permanent = true,
                BufferReadMode mode = BRM_NORMAL, BufferAccessStrategy strategy = nullptr)
    {
        return ReadBufferWithoutRelcache(locator(number), MAIN_FORKNUM, block, mode, strategy,
                                         permanent);
    }

    /*
     * Changes the page under the exclusive lock as a logged change does: dirties it, puts a
     * record of it (an image of the whole page) into the log and gives the page the record's
     * end. The record is inserted, not flushed; returns its end.
     */
    XLogRecPtr change_page(Buffer buffer)
    {
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        char *page = BufferGetPage(buffer);
        page[kMarkerOffset + 8]++;
        MarkBufferDirty(buffer);
        RelFileLocator rlocator;
        ForkNumber fork;
        BlockNumber block;
        BufferGetTag(buffer, &rlocator, &fork, &block);
        /* Not a standard image: the test's marks lie in the part a standard page leaves free. */
        XLogRecPtr lsn = log_newpage(&rlocator, fork, block, page, false);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        return lsn;
    }

    /* Changes a page of an unlogged relation, which takes a position of its own. */
    void change_unlogged_page(Buffer buffer, XLogRecPtr lsn)
    {
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        char *page = BufferGetPage(buffer);
        page[kMarkerOffset + 8]++;
        PageSetLSN(page, lsn);
        MarkBufferDirty(buffer);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
    }

    void flush(Buffer buffer)
    {
        LockBuffer(buffer, BUF_LOCK_SHARE);
        FlushOneBuffer(buffer);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
    }

    ScratchWorkDir scratch_;
    std::unique_ptr<TestWal> wal_;
    TestSharedMemory *shmem_ = nullptr;
    ResourceOwner owner_ = nullptr;
    int saved_nbuffers_ = 0;
    int saved_io_method_ = 0;

public:
    /* State the fault hooks use. */
    int writes_seen = 0;
    int write_failures_left = 0;
    int log_violations = 0;
    Buffer dirty_again_during_write = InvalidBuffer;
};

} /* namespace */

#endif /* TEST_BUFFER_POOL_FIXTURE_H */

/*
 * xloginsert_buffer_test.cpp
 *    Records that take their pages from shared buffers: a registered buffer gives the
 *    record its tag and an image exactly when the page is not newer than the redo position,
 *    the block-id limit, the image of a hint-bit change, and logging a range of a relation
 *    (every page that is not new, with its LSN set).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "catalog/qz_class.h"
#include "error_capture.h"
#include "storage/aio_internal.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "wal_test_support.h"

namespace {

const Oid kDatabase = 5;
const RelFileLocator kRelation = {DEFAULTTABLESPACE_OID, kDatabase, 800};

/* Where a test page keeps the number of its block, inside the page's used part. */
const int kMarkerOffset = 8000;

/* One block reference of a record as its headers describe it. */
struct BlockRef
{
    uint8 id;
    uint8 fork_flags;
    uint8 image_info = 0;
    uint16 image_length = 0;
    uint16 data_length = 0;
    RelFileLocator locator;
    BlockNumber block;
};

/*
 * The block references of a record without main data: headers are read until they and the
 * payloads they announce make up the record's total length.
 */
std::vector<BlockRef>
block_refs(const ReadRecord &record)
{
    std::vector<BlockRef> refs;
    const char *bytes = record.bytes.data();
    uint32 total = record.header()->total_length;
    uint32 position = SizeOfXLogRecord;
    uint32 payload = 0;
    RelFileLocator previous = {};
    while (position + payload < total) {
        BlockRef ref;
        ref.id = (uint8) bytes[position];
        ref.fork_flags = (uint8) bytes[position + 1];
        memcpy(&ref.data_length, bytes + position + 2, sizeof(uint16));
        position += 4;
        if (ref.fork_flags & BLOCKREF_HAS_IMAGE) {
            memcpy(&ref.image_length, bytes + position, sizeof(uint16));
            ref.image_info = (uint8) bytes[position + 4];
            position += SizeOfXLogImageHeader;
        }
        if (ref.fork_flags & BLOCKREF_SAME_REL)
            ref.locator = previous;
        else {
            memcpy(&ref.locator, bytes + position, sizeof(RelFileLocator));
            position += sizeof(RelFileLocator);
        }
        previous = ref.locator;
        memcpy(&ref.block, bytes + position, sizeof(BlockNumber));
        position += sizeof(BlockNumber);
        payload += ref.image_length + ref.data_length;
        refs.push_back(ref);
    }
    EXPECT_EQ(position + payload, total) << "headers and payloads make up the record";
    return refs;
}

class BufferRecords : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool initialised = false;
        if (!initialised) {
            InitFileAccess();
            smgrinit();
            InitSync();
            initialised = true;
        }
    }

    void SetUp() override
    {
        workdir_ = std::make_unique<ScratchWorkDir>();
        ASSERT_EQ(mkdir("base", 0700), 0);
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_nbuffers_ = NBuffers;
        /* Room for a full batch of 32 locked pages of a range. */
        NBuffers = 48;
        io_max_concurrency = -1;
        wal_ = std::make_unique<TestWal>();
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        wal_->start();
        qzaio_init_backend();
        InitBufferManagerAccess();
        owner_ = ResourceOwnerCreate(nullptr, "log buffer test");
        CurrentResourceOwner = owner_;
    }

    void TearDown() override
    {
        data_checksums = false;
        LWLockReleaseAll();
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        smgrdestroyall();
        process_sync_requests_without_fsync();
        AtEOXact_Files(false);
        shmem_.reset();
        wal_.reset();
        NBuffers = saved_nbuffers_;
        workdir_.reset();
    }

    /* The main fork of kRelation; block b is a standard page marked with b, or new. */
    void make_relation(BlockNumber blocks, const std::vector<bool> &is_new = {})
    {
        SMgrRelation reln = smgropen(kRelation, INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char page[BLCKSZ];
        for (BlockNumber b = 0; b < blocks; b++) {
            memset(page, 0, BLCKSZ);
            if (b >= is_new.size() || !is_new[b]) {
                PageInit(page, BLCKSZ, 0);
                ((PageHeaderData *) page)->upper = kMarkerOffset;
                uint32 marker = b + 1000;
                memcpy(page + kMarkerOffset, &marker, sizeof(marker));
            }
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
        }
    }

    Buffer read_locked(BlockNumber block)
    {
        Buffer buffer =
            ReadBufferWithoutRelcache(kRelation, MAIN_FORKNUM, block, BRM_NORMAL, nullptr, true);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        return buffer;
    }

    /*
     * Moves the redo position as a checkpoint does, with page images in effect or not, and
     * lets this process see it (its next insertion takes the new values).
     */
    void set_redo(XLogRecPtr redo, bool page_images = true)
    {
        XLogCtl->full_page_writes = page_images;
        XLogCtl->insert_redo = redo;
        XLogCtl->redo = redo;
        XLogBeginInsert();
        XLogRegisterData("r", 1);
        XLogInsert(20, 0x10);
    }

    /* The last record this process inserted, flushed and read back. */
    ReadRecord last_record()
    {
        XLogFlush(XactLastRecEnd);
        ReadRecord record;
        SegmentReader reader;
        EXPECT_EQ(reader.read(ProcLastRecPtr, &record), "");
        return record;
    }

    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<TestSharedMemory> shmem_;
    ResourceOwner owner_ = nullptr;
    int saved_nbuffers_ = 0;
};

} // namespace

/*
 * A registered buffer names its relation, fork and block; the record carries an image
 * exactly when the page LSN is at or below the redo position, and the block's data
 * otherwise. XLogCheckBufferNeedsBackup makes the same decision beforehand.
 */
TEST_F(BufferRecords, RegisteredBufferCarriesItsTagAndAnImageUpToTheRedoPosition)
{
    make_relation(3);
    const XLogRecPtr redo = 0x5000;
    set_redo(redo);
    struct Case
    {
        XLogRecPtr page_lsn;
        bool image;
    };
    const Case cases[] = {{0, true}, {redo - 1, true}, {redo, true}, {redo + 1, false}};

    Buffer buffer = read_locked(2);
    for (const Case &c : cases) {
        PageSetLSN(BufferGetPage(buffer), c.page_lsn);
        EXPECT_EQ(XLogCheckBufferNeedsBackup(buffer), c.image) << c.page_lsn;

        XLogBeginInsert();
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogRegisterBufData(0, "data", 4);
        XLogInsert(10, 0);
        ReadRecord record = last_record();
        std::vector<BlockRef> refs = block_refs(record);
        ASSERT_EQ(refs.size(), 1u) << c.page_lsn;
        EXPECT_TRUE(RelFileLocatorEquals(refs[0].locator, kRelation)) << c.page_lsn;
        EXPECT_EQ(refs[0].fork_flags & BLOCKREF_FORK_MASK, (int) MAIN_FORKNUM) << c.page_lsn;
        EXPECT_EQ(refs[0].block, 2u) << c.page_lsn;
        if (c.image) {
            EXPECT_EQ(refs[0].fork_flags & ~BLOCKREF_FORK_MASK, BLOCKREF_HAS_IMAGE) << c.page_lsn;
            EXPECT_EQ(refs[0].image_info, PAGEIMG_HAS_HOLE | PAGEIMG_APPLY) << c.page_lsn;
            /* The standard page's free middle is left out. */
            EXPECT_EQ(refs[0].image_length, BLCKSZ - (kMarkerOffset - SizeOfPageHeaderData))
                << c.page_lsn;
        } else {
            EXPECT_EQ(refs[0].fork_flags & ~BLOCKREF_FORK_MASK, BLOCKREF_HAS_DATA) << c.page_lsn;
            EXPECT_EQ(refs[0].data_length, 4u) << c.page_lsn;
        }
    }

    /* With page images off, no image whatever the LSN. */
    set_redo(redo, false);
    PageSetLSN(BufferGetPage(buffer), 0);
    EXPECT_FALSE(XLogCheckBufferNeedsBackup(buffer));
    UnlockReleaseBuffer(buffer);
}

/*
 * The block-id limit of buffers, and registering a block again starts its data afresh: the
 * record carries only what was added after the second registration.
 */
TEST_F(BufferRecords, RegistrationLimitsAndDataReset)
{
    make_relation(2);
    /* Before any content lock is taken: the error's clean-up releases those. */
    Buffer first =
        ReadBufferWithoutRelcache(kRelation, MAIN_FORKNUM, 0, BRM_NORMAL, nullptr, true);
    XLogBeginInsert();
    /* Beyond the largest table a process can grow (earlier tests may have grown it). */
    ErrorData *error =
        capture_error([&] { XLogRegisterBuffer(XLR_MAX_BLOCK_ID + 1, first, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too many registered buffers");
    XLogResetInsertion();
    LockBuffer(first, BUF_LOCK_EXCLUSIVE);
    Buffer second = read_locked(1);

    XLogBeginInsert();
    XLogRegisterBuffer(0, first, REGBLK_NO_IMAGE);
    XLogRegisterBufData(0, "stale", 5);
    XLogRegisterBuffer(0, first, REGBLK_NO_IMAGE);
    XLogRegisterBufData(0, "ab", 2);
    XLogRegisterBuffer(4, second, REGBLK_NO_IMAGE);
    XLogInsert(10, 0);
    std::vector<BlockRef> refs = block_refs(last_record());
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].id, 0);
    EXPECT_EQ(refs[0].data_length, 2u);
    EXPECT_EQ(refs[0].block, 0u);
    EXPECT_EQ(refs[1].id, 4);
    EXPECT_EQ(refs[1].fork_flags, BLOCKREF_SAME_REL | (int) MAIN_FORKNUM);
    EXPECT_EQ(refs[1].block, 1u);
    UnlockReleaseBuffer(first);
    UnlockReleaseBuffer(second);
}

/*
 * The image of a page for a hint-bit change: a hint record with the buffer's tag and the
 * page as it was, only while the page is not newer than the redo position; through the
 * buffer manager the page then takes the record's end as its LSN.
 */
TEST_F(BufferRecords, HintBitChangesLogAnImageOncePerCheckpoint)
{
    make_relation(2);
    set_redo(0x5000);
    Buffer buffer = read_locked(1);
    char *page = BufferGetPage(buffer);

    PageSetLSN(page, 0x5000);
    XLogRecPtr end = XLogSaveBufferForHint(buffer, true);
    ASSERT_NE(end, InvalidXLogRecPtr);
    EXPECT_EQ(end, XactLastRecEnd);
    ReadRecord record = last_record();
    EXPECT_EQ(record.header()->rmid, RM_XLOG_ID);
    EXPECT_EQ(record.header()->info, XLOG_FPI_FOR_HINT);
    std::vector<BlockRef> refs = block_refs(record);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_TRUE(RelFileLocatorEquals(refs[0].locator, kRelation));
    EXPECT_EQ(refs[0].block, 1u);
    EXPECT_EQ(refs[0].image_info, PAGEIMG_HAS_HOLE | PAGEIMG_APPLY);
    /* The image's used part is the page's: its header, then from upper on. */
    uint16 lower = ((PageHeaderData *) page)->lower;
    uint32 image_start = record.header()->total_length - refs[0].image_length;
    EXPECT_EQ(memcmp(record.bytes.data() + image_start, page, lower), 0);
    EXPECT_EQ(memcmp(record.bytes.data() + image_start + lower, page + kMarkerOffset,
                     BLCKSZ - kMarkerOffset),
              0);

    /* Newer than the redo position: no record. */
    XLogRecPtr before = GetXLogInsertRecPtr();
    PageSetLSN(page, 0x5001);
    EXPECT_EQ(XLogSaveBufferForHint(buffer, false), InvalidXLogRecPtr);
    EXPECT_EQ(GetXLogInsertRecPtr(), before);

    /* With checksums a hint change of a clean page is logged and the page takes the end. */
    PageSetLSN(page, 0);
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    LockBuffer(buffer, BUF_LOCK_SHARE);
    data_checksums = true;
    MarkBufferDirtyHint(buffer, true);
    EXPECT_EQ(PageGetLSN(page), XactLastRecEnd);
    EXPECT_EQ(last_record().header()->info, XLOG_FPI_FOR_HINT);
    UnlockReleaseBuffer(buffer);
}

/*
 * A range of a relation: every page that is not new is logged, 32 to a record with block
 * ids in order, and gets the end of its record as LSN; new pages and pages outside the
 * range keep LSN 0.
 */
TEST_F(BufferRecords, NewPageRangeLogsEveryPageAndSetsTheirLSNs)
{
    const BlockNumber blocks = 45;
    std::vector<bool> is_new(blocks, false);
    for (BlockNumber b = 0; b < blocks; b++)
        is_new[b] = b % 7 == 3;
    make_relation(blocks, is_new);

    FormData_qz_class row = {};
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relkind = RELKIND_RELATION;
    RelationData relation = {};
    relation.class_row = &row;
    relation.locator = kRelation;
    relation.owner_proc = INVALID_PROC_NUMBER;

    const BlockNumber first = 2, end = 44;
    XLogRecPtr start = GetXLogInsertRecPtr();
    log_newpage_range(&relation, MAIN_FORKNUM, first, end, true);
    XLogRecPtr stop = GetXLogInsertRecPtr();
    XLogFlush(stop);

    SegmentReader reader;
    std::vector<ReadRecord> records;
    ASSERT_EQ(reader.read_all(start, stop, &records), "");
    std::vector<BlockNumber> logged;
    std::vector<XLogRecPtr> record_end;
    for (const ReadRecord &record : records) {
        EXPECT_EQ(record.header()->rmid, RM_XLOG_ID);
        EXPECT_EQ(record.header()->info, XLOG_FPI);
        std::vector<BlockRef> refs = block_refs(record);
        EXPECT_LE(refs.size(), 32u);
        for (size_t i = 0; i < refs.size(); i++) {
            EXPECT_EQ(refs[i].id, i);
            EXPECT_TRUE(refs[i].fork_flags & BLOCKREF_HAS_IMAGE);
            EXPECT_EQ(refs[i].image_info, PAGEIMG_HAS_HOLE | PAGEIMG_APPLY);
            EXPECT_TRUE(RelFileLocatorEquals(refs[i].locator, kRelation));
            logged.push_back(refs[i].block);
            record_end.push_back(XLOG_ALIGN(record.end));
        }
    }

    std::vector<BlockNumber> expected;
    for (BlockNumber b = first; b < end; b++)
        if (!is_new[b])
            expected.push_back(b);
    ASSERT_EQ(logged, expected);
    ASSERT_EQ(records.size(), 2u) << "32 pages, then the rest";

    size_t next = 0;
    for (BlockNumber b = 0; b < blocks; b++) {
        Buffer buffer =
            ReadBufferWithoutRelcache(kRelation, MAIN_FORKNUM, b, BRM_NORMAL, nullptr, true);
        XLogRecPtr lsn = PageGetLSN(BufferGetPage(buffer));
        if (next < logged.size() && logged[next] == b) {
            EXPECT_EQ(lsn, record_end[next]) << "block " << b;
            EXPECT_TRUE(BufferIsDirty(buffer)) << "block " << b;
            next++;
        } else
            EXPECT_EQ(lsn, 0u) << "block " << b;
        ReleaseBuffer(buffer);
    }
    smgrunpin(relation.storage_handle);
}

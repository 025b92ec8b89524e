/*
 * bufmgr_test.cpp
 *    The shared buffer pool over a real segment and real relation files: pins (one shared
 *    count per process, the overflow of the private slots), reads through both I/O methods
 *    (runs of blocks, hits in the middle of a run, one read for two processes), damaged
 *    pages (errors, zeroing, one report for several pages), writes (the log flushed before a
 *    page of a logged relation, never for an unlogged one; a failed write that keeps the
 *    page dirty; a page dirtied again while it is written), replacement (eviction, every
 *    buffer pinned) and the sizes of access-strategy rings.
 */
#include <gtest/gtest.h>

#include "buffer_pool_fixture.h"

namespace {

/* ----------------------------------------------------------------
 * Structures
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, StartsWithEveryBufferFreeInIndexOrder)
{
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);
        EXPECT_EQ(desc->bufferId, i);
        EXPECT_EQ(desc->freeLink, i + 1 < NBuffers ? i + 1 : FREENEXT_END_OF_LIST);
        EXPECT_EQ(desc->bufState, 0u);
        EXPECT_EQ(desc->tag.tagFork, InvalidForkNumber);
        EXPECT_EQ(desc->tag.tagBlock, InvalidBlockNumber);
        EXPECT_FALSE(qzaio_wref_valid(&desc->ioWaitRef));
        EXPECT_EQ((uintptr_t) BufferGetBlock(i + 1) % 4096, 0u);
    }
    EXPECT_TRUE(have_free_buffer());

    /* Freeing a buffer that is on the free list already changes nothing. */
    StrategyFreeBuffer(GetBufferDescriptor(3));
    EXPECT_EQ(GetBufferDescriptor(3)->freeLink, 4);
    EXPECT_EQ(GetBufferDescriptor(2)->freeLink, 3);
}

TEST_F(BufferPool, BufferTableInsertFindsExistingEntries)
{
    BufferTag tag;
    InitBufferTag(&tag, locator(700), MAIN_FORKNUM, 3);
    uint32 hash = BufTableHashCode(&tag);
    LWLock *lock = BufMappingPartitionLock(hash);

    /* The partition lock is entry 54 + hash mod 128 of the main array. */
    EXPECT_EQ(lock, &MainLWLockArray[54 + hash % 128].lock);

    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    EXPECT_EQ(BufTableInsert(&tag, hash, 4), -1);
    EXPECT_EQ(BufTableInsert(&tag, hash, 9), 4);
    EXPECT_EQ(BufTableLookup(&tag, hash), 4);
    BufTableDelete(&tag, hash);
    EXPECT_EQ(BufTableLookup(&tag, hash), -1);
    EXPECT_EQ(BufTableInsert(&tag, hash, 9), -1);
    BufTableDelete(&tag, hash);

    ErrorData *error = capture_error([&] { BufTableDelete(&tag, hash); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "shared buffer hash table corrupted");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
}

/* ----------------------------------------------------------------
 * Pins
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, RepeatedPinsOfOneProcessCountOnceInSharedState)
{
    make_relation(701, 1);
    Buffer first = read(701, 0);
    Buffer second = read(701, 0);
    IncrBufferRefCount(first);

    EXPECT_EQ(first, second);
    EXPECT_EQ(shared_refcount(first), 1u);
    char *description = DebugPrintBufferRefcount(first);
    EXPECT_NE(std::string(description).find("refcount=1 3)"), std::string::npos) << description;

    ReleaseBuffer(first);
    ReleaseBuffer(first);
    EXPECT_EQ(shared_refcount(first), 1u);
    ReleaseBuffer(first);
    EXPECT_EQ(shared_refcount(first), 0u);

    ErrorData *error = capture_error([] { ReleaseBuffer(InvalidBuffer); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "bad buffer ID: 0");
}

TEST_F(BufferPool, UsageCountGrowsToFiveWithoutStrategyAndStaysLowWithOne)
{
    make_relation(702, 2);
    for (int i = 0; i < 7; i++)
        ReleaseBuffer(read(702, 0));
    Buffer popular = read(702, 0);
    EXPECT_EQ(BUF_STATE_GET_USAGECOUNT(state_of(popular)), 5u);
    ReleaseBuffer(popular);

    BufferAccessStrategy ring = GetAccessStrategy(BAS_BULKREAD);
    Buffer with_ring = read(702, 0, true, BRM_NORMAL, ring);
    EXPECT_EQ(BUF_STATE_GET_USAGECOUNT(state_of(with_ring)), 5u);
    ReleaseBuffer(with_ring);

    /* A block first read through a ring is tagged with usage 1 and stays there. */
    Buffer fresh = read(702, 1, true, BRM_NORMAL, ring);
    ReleaseBuffer(fresh);
    fresh = read(702, 1, true, BRM_NORMAL, ring);
    EXPECT_EQ(BUF_STATE_GET_USAGECOUNT(state_of(fresh)), 1u);
    ReleaseBuffer(fresh);
    FreeAccessStrategy(ring);
}

class LargerBufferPool : public BufferPool
{
protected:
    int pool_size() const override { return 1024; }
};

TEST_F(LargerBufferPool, MoreThanEightPinsSpillIntoTheOverflowTable)
{
    make_relation(703, 12);
    uint32 limit = GetPinLimit();
    ASSERT_EQ(limit, (uint32) NBuffers / (uint32) (MaxBackends + NUM_AUXILIARY_PROCS));
    ASSERT_GT(limit, 12u);
    EXPECT_EQ(GetAdditionalPinLimit(), limit - 8);

    std::vector<Buffer> buffers;
    for (BlockNumber b = 0; b < 12; b++)
        buffers.push_back(read(703, b));
    /* Four slots went to the overflow table (one is kept free as the reservation). */
    EXPECT_LE(GetAdditionalPinLimit(), limit - 8 - 4);
    EXPECT_GE(GetAdditionalPinLimit(), limit - 8 - 5);

    /* Pins found in the overflow table are still counted and released correctly. */
    for (Buffer buffer : buffers) {
        IncrBufferRefCount(buffer);
        EXPECT_EQ(shared_refcount(buffer), 1u);
    }
    for (Buffer buffer : buffers) {
        ReleaseBuffer(buffer);
        ReleaseBuffer(buffer);
        EXPECT_EQ(shared_refcount(buffer), 0u);
    }
    EXPECT_EQ(GetAdditionalPinLimit(), limit - 8);

    uint32 wanted = 1000;
    LimitAdditionalPins(&wanted);
    EXPECT_EQ(wanted, limit - 8);
    wanted = 1;
    LimitAdditionalPins(&wanted);
    EXPECT_EQ(wanted, 1u);
}

TEST_F(BufferPool, PinsOfOtherProcessesAndOwnAreShownApart)
{
    make_relation(704, 1);
    Buffer buffer = read(704, 0);
    IncrBufferRefCount(buffer);

    ForkedChild child([&](ForkedChild &self) {
        become_forked_server_process();
        qzaio_init_backend();
        InitBufferManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
        Buffer mine = read(704, 0);
        self.send((uint64) mine);
        self.receive();
        ReleaseBuffer(mine);
        return 0;
    });
    EXPECT_EQ(child.receive(), (uint64) buffer);
    char *description = DebugPrintBufferRefcount(buffer);
    EXPECT_STREQ(description, psprintf("[%03d] (rel=%s, blockNum=0, flags=0x%x, refcount=2 2)",
                                       buffer, path_of(704).c_str(),
                                       state_of(buffer) & BUF_FLAG_MASK));
    child.send(1);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(shared_refcount(buffer), 1u);
}

/* ----------------------------------------------------------------
 * Reads
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, ReadsThroughEitherIoMethod)
{
    for (int method : {IOMETHOD_SYNC, IOMETHOD_WORKER}) {
        SCOPED_TRACE(method);
        set_io_method(method);
        RelFileNumber number = 710 + method;
        make_relation(number, 14);

        /* A single block: read, valid, and the handle reclaimed with a new generation. */
        Buffer buffer = read(number, 3);
        EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1003u);
        EXPECT_TRUE(state_of(buffer) & BUF_VALID);
        EXPECT_EQ(shared_refcount(buffer), 1u);
        EXPECT_EQ(dring_counted_count(&qzaio_my_backend->in_flight), 0u);
        EXPECT_EQ(qzaio_my_backend->handed_out, nullptr);
        ReleaseBuffer(buffer);

        /* Blocks 10-13 with 12 cached: 10-11 in one request, 12 left pinned for later. */
        Buffer cached = read(number, 12);
        ReleaseBuffer(cached);
        ReadBuffersRequest operation = {};
        operation.storage = smgropen(locator(number), INVALID_PROC_NUMBER);
        operation.persistence = 'p';
        operation.fork = MAIN_FORKNUM;
        Buffer buffers[4] = {};
        int nblocks = 4;
        bool needs_wait = StartReadBuffers(&operation, buffers, 10, &nblocks, 0);
        EXPECT_EQ(nblocks, 2);
        EXPECT_EQ(buffers[2], cached);
        if (method == IOMETHOD_SYNC) {
            EXPECT_TRUE(needs_wait);
        }
        if (needs_wait)
            WaitReadBuffers(&operation);
        EXPECT_EQ(page_marker(BufferGetPage(buffers[0])), 1010u);
        EXPECT_EQ(page_marker(BufferGetPage(buffers[1])), 1011u);

        ReadBuffersRequest next = operation;
        nblocks = 2;
        EXPECT_FALSE(StartReadBuffers(&next, &buffers[2], 12, &nblocks, 0));
        EXPECT_EQ(nblocks, 1);
        EXPECT_EQ(page_marker(BufferGetPage(buffers[2])), 1012u);
        for (int i = 0; i < 3; i++)
            ReleaseBuffer(buffers[i]);
        EXPECT_EQ(shared_refcount(cached), 0u);
    }
}

TEST_F(BufferPool, ZeroModesAndExtension)
{
    make_relation(720, 2);
    Buffer valid = read(720, 1);
    ReleaseBuffer(valid);

    /* A block already valid keeps its contents and comes back locked exclusively. */
    Buffer locked = read(720, 1, true, BRM_ZERO_AND_LOCK);
    EXPECT_EQ(page_marker(BufferGetPage(locked)), 1001u);
    EXPECT_TRUE(BufferIsExclusiveLocked(locked));
    UnlockReleaseBuffer(locked);

    /* One not in the pool is not read: zeros, valid, locked. */
    Buffer zeroed = read(720, 0, true, BRM_ZERO_AND_CLEANUP_LOCK);
    EXPECT_TRUE(page_is_zero(BufferGetPage(zeroed)));
    EXPECT_TRUE(state_of(zeroed) & BUF_VALID);
    EXPECT_TRUE(IsBufferCleanupOK(zeroed));
    UnlockReleaseBuffer(zeroed);

    /* The invalid block number appends a new zeroed block. */
    Buffer added = read(720, InvalidBlockNumber);
    EXPECT_EQ(BufferGetBlockNumber(added), 2u);
    EXPECT_TRUE(page_is_zero(BufferGetPage(added)));
    EXPECT_EQ(smgrnblocks(smgropen(locator(720), INVALID_PROC_NUMBER), MAIN_FORKNUM), 3u);
    ReleaseBuffer(added);

    PrefetchResult absent =
        PrefetchSharedBuffer(smgropen(locator(720), INVALID_PROC_NUMBER), MAIN_FORKNUM, 7);
    EXPECT_EQ(absent.recentBuffer, InvalidBuffer);
    EXPECT_FALSE(absent.initiatedIO);
    PrefetchResult present =
        PrefetchSharedBuffer(smgropen(locator(720), INVALID_PROC_NUMBER), MAIN_FORKNUM, 1);
    EXPECT_EQ(present.recentBuffer, valid);
    EXPECT_TRUE(ReadRecentBuffer(locator(720), MAIN_FORKNUM, 1, valid));
    EXPECT_FALSE(ReadRecentBuffer(locator(720), MAIN_FORKNUM, 0, valid));
    ReleaseBuffer(valid);
}

TEST_F(BufferPool, RelationsOpenTheirStorageAndRefuseOtherSessionsTemporaryTables)
{
    make_relation(722, 3);
    FormData_qz_class row = {};
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relkind = RELKIND_INDEX;
    RelationData relation = {};
    relation.class_row = &row;
    relation.locator = locator(722);
    relation.owner_proc = INVALID_PROC_NUMBER;

    Buffer buffer = ReadBuffer(&relation, 1);
    EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1001u);
    EXPECT_TRUE(BufferIsPermanent(buffer));
    EXPECT_EQ(RelationGetNumberOfBlocksInFork(&relation, MAIN_FORKNUM), 3u);
    /* The same block again keeps the buffer and its single pin. */
    EXPECT_EQ(ReleaseAndReadBuffer(buffer, &relation, 1), buffer);
    Buffer other = ReleaseAndReadBuffer(buffer, &relation, 2);
    EXPECT_EQ(page_marker(BufferGetPage(other)), 1002u);
    EXPECT_EQ(shared_refcount(buffer), 0u);
    ReleaseBuffer(other);

    /* An unlogged relation's buffers are not permanent. */
    Buffer unlogged = read(722, 0, false);
    EXPECT_FALSE(BufferIsPermanent(unlogged));
    ReleaseBuffer(unlogged);

    /* A temporary relation of another process. */
    row.relpersistence = RELPERSISTENCE_TEMP;
    relation.owner_proc = MyProcNumber + 1;
    for (int prefetch = 0; prefetch < 2; prefetch++) {
        ErrorData *error = capture_error([&] {
            if (prefetch)
                PrefetchBuffer(&relation, MAIN_FORKNUM, 0);
            else
                ReadBuffer(&relation, 0);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "cannot access temporary tables of other sessions");
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    }
    smgrunpin(relation.storage_handle);
}

TEST_F(BufferPool, TwoProcessesReadingOneUncachedBlockReadItOnce)
{
    make_relation(730, 1);

    /* Reads of the file in either process, counted in memory both share. */
    static int *reads = nullptr;
    reads = (int *) mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reads, MAP_FAILED);
    *reads = 0;
    file_system_calls.preadv = [](int fd, const struct iovec *iov, int iovcnt,
                                  off_t offset) -> ssize_t {
        __atomic_fetch_add(reads, 1, __ATOMIC_SEQ_CST);
        /* A slow disk, so that the other process arrives while the read runs. */
        qz_usleep(200 * 1000);
        return default_file_system_calls.preadv(fd, iov, iovcnt, offset);
    };

    ForkedChild child([&](ForkedChild &self) {
        become_forked_server_process();
        qzaio_init_backend();
        InitBufferManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
        self.receive();
        Buffer buffer = read(730, 0);
        bool ok = page_marker(BufferGetPage(buffer)) == 1000;
        ReleaseBuffer(buffer);
        return ok ? 0 : 1;
    });
    child.send(1);
    Buffer buffer = read(730, 0);
    EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000u);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(*reads, 1);
    ReleaseBuffer(buffer);
    munmap(reads, sizeof(int));
}

TEST_F(BufferPool, AReadThatFailsLeavesTheBufferReadableAgain)
{
    struct Case
    {
        const char *name;
        bool file_missing; /* the read cannot even start */
        std::string message;
    };
    const Case cases[] = {
        {"file missing", true, "could not open file \"base/5/77"},
        {"read error", false, "could not read blocks 0..0 in file \"base/5/77"},
    };
    for (int method : {IOMETHOD_SYNC, IOMETHOD_WORKER}) {
        set_io_method(method);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == IOMETHOD_SYNC ? " sync" : " worker"));
            RelFileNumber number = (c.file_missing ? 770 : 771) + 2 * method;
            if (!c.file_missing)
                make_relation(number, 1);
            file_system_calls.preadv = [](int, const struct iovec *, int, off_t) -> ssize_t {
                errno = EIO;
                return -1;
            };
            ReportCapture reports;
            ErrorData *error = capture_error([&] { read(number, 0); });
            file_system_calls = default_file_system_calls;
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error->message).rfind(c.message, 0), 0u) << error->message;
            if (!c.file_missing) {
                EXPECT_NE(std::string(error->message).find("Input/output error"),
                          std::string::npos);
            }
            abort_and_continue();

            /* No I/O left in progress, no handle handed out, no pin left behind. */
            EXPECT_EQ(qzaio_my_backend->handed_out, nullptr);
            EXPECT_EQ(dring_counted_count(&qzaio_my_backend->in_flight), 0u);
            for (int i = 0; i < NBuffers; i++) {
                uint32 state = BufStateRead(GetBufferDescriptor(i));
                EXPECT_FALSE(state & BUF_IO_IN_PROGRESS);
                EXPECT_EQ(BUF_STATE_GET_REFCOUNT(state), 0u);
            }

            if (c.file_missing)
                make_relation(number, 1);
            Buffer buffer = read(number, 0);
            EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000u);
            ReleaseBuffer(buffer);
        }
    }
}

/* ----------------------------------------------------------------
 * Damaged pages
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, DamagedPageIsAnErrorAndTheNextReaderTriesAgain)
{
    make_relation(740, 2);
    damage_block(740, 0);
    ReportCapture reports;

    ErrorData *error = capture_error([&] { read(740, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid page in block 0 of relation \"base/5/740\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
    EXPECT_TRUE(reports.has(LOG_SERVER_ONLY, "invalid page in block 0 of relation \"base/5/740\""));
    abort_and_continue();

    /* The buffer is left tagged, not valid, with the error noted and nobody's pin. */
    BufferTag tag;
    InitBufferTag(&tag, locator(740), MAIN_FORKNUM, 0);
    uint32 hash = BufTableHashCode(&tag);
    int id = BufTableLookup(&tag, hash);
    ASSERT_GE(id, 0);
    uint32 state = BufStateRead(GetBufferDescriptor(id));
    EXPECT_FALSE(state & (BUF_VALID | BUF_IO_IN_PROGRESS));
    EXPECT_TRUE(state & BUF_IO_ERROR);
    EXPECT_EQ(BUF_STATE_GET_REFCOUNT(state), 0u);

    /* Repaired on disk, the next read succeeds in the same buffer. */
    alignas(8) char page[BLCKSZ];
    make_page(page, 0);
    smgrwrite(smgropen(locator(740), INVALID_PROC_NUMBER), MAIN_FORKNUM, 0, page, true);
    Buffer buffer = read(740, 0);
    EXPECT_EQ(buffer, id + 1);
    EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000u);
    ReleaseBuffer(buffer);
}

TEST_F(BufferPool, DamagedPagesAreZeroedWhenTheSettingSaysSo)
{
    for (bool by_mode : {false, true}) {
        SCOPED_TRACE(by_mode);
        RelFileNumber number = by_mode ? 742 : 741;
        make_relation(number, 1);
        damage_block(number, 0);
        zero_damaged_pages = !by_mode;
        ReportCapture reports;

        Buffer buffer = read(number, 0, true, by_mode ? BRM_ZERO_ON_ERROR : BRM_NORMAL);
        EXPECT_TRUE(page_is_zero(BufferGetPage(buffer)));
        EXPECT_TRUE(state_of(buffer) & BUF_VALID);
        std::string text =
            "invalid page in block 0 of relation \"base/5/" + std::to_string(number) +
            "\"; zeroing out page";
        EXPECT_TRUE(reports.has(WARNING, text));
        ReleaseBuffer(buffer);
        zero_damaged_pages = false;
    }
}

TEST_F(BufferPool, ChecksumFailuresAreIgnoredOrZeroedAsTheSettingsSay)
{
    enum Fault { GOOD, BAD_CHECKSUM, DAMAGED };
    struct Case
    {
        const char *name;
        Fault faults[3];
        bool ignore;
        bool zero;
        int level;
        const char *message;
        const char *detail;
        const char *hint;
    };
    const Case cases[] = {
        {"one failure, not ignored", {GOOD, BAD_CHECKSUM, GOOD}, false, false, ERROR,
         "invalid page in block 1 of relation \"base/5/%u\"", nullptr, nullptr},
        {"one failure ignored", {GOOD, BAD_CHECKSUM, GOOD}, true, false, WARNING,
         "ignoring checksum failure in block 1 of relation \"base/5/%u\"", nullptr, nullptr},
        {"two failures ignored", {GOOD, BAD_CHECKSUM, BAD_CHECKSUM}, true, false, WARNING,
         "ignoring 2 checksum failures among blocks 0..2 of relation \"base/5/%u\"",
         "Block 1 held the first ignored page.", "See server log for the other 1 ignored block(s)."},
        {"two pages zeroed", {DAMAGED, GOOD, DAMAGED}, false, true, WARNING,
         "zeroing out 2 invalid pages among blocks 0..2 of relation \"base/5/%u\"",
         "Block 0 held the first zeroed page.", "See server log for the other 1 zeroed block(s)."},
        {"one ignored, one zeroed", {GOOD, BAD_CHECKSUM, DAMAGED}, true, true, WARNING,
         "zeroing 1 page(s) and ignoring 2 checksum failure(s) among blocks 0..2 of relation "
         "\"base/5/%u\"",
         nullptr, "See server log for details about the other 2 invalid blocks."},
    };

    data_checksums = true;
    RelFileNumber number = 800;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        number++;
        SMgrRelation reln = smgropen(locator(number), INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        for (BlockNumber b = 0; b < 3; b++) {
            alignas(8) char page[BLCKSZ];
            make_page(page, b);
            PageSetChecksumInplace(page, b);
            if (c.faults[b] == BAD_CHECKSUM)
                page[kMarkerOffset + 1] ^= 1;
            else if (c.faults[b] == DAMAGED)
                ((PageHeader) page)->flags = 0xFFFF;
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
        }
        ignore_checksum_failure = c.ignore;
        zero_damaged_pages = c.zero;

        ReportCapture reports;
        ReadBuffersRequest operation = {};
        operation.storage = reln;
        operation.persistence = 'p';
        operation.fork = MAIN_FORKNUM;
        Buffer buffers[3] = {};
        int nblocks = 3;
        ErrorData *error = capture_error([&] {
            if (StartReadBuffers(&operation, buffers, 0, &nblocks, 0))
                WaitReadBuffers(&operation);
        });
        ignore_checksum_failure = false;
        zero_damaged_pages = false;

        std::string message = psprintf(c.message, number);
        const CapturedReport *report = nullptr;
        if (c.level == ERROR) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->message, message);
        } else {
            ASSERT_EQ(error, nullptr) << error->message;
            for (const CapturedReport &candidate : reports.reports())
                if (candidate.level == WARNING && candidate.message == message)
                    report = &candidate;
            ASSERT_NE(report, nullptr) << message;
            EXPECT_EQ(report->sqlstate, ERRCODE_DATA_CORRUPTED);
            EXPECT_EQ(report->hint, c.hint ? c.hint : "");
            for (BlockNumber b = 0; b < 3; b++) {
                EXPECT_TRUE(state_of(buffers[b]) & BUF_VALID);
                if (c.faults[b] == DAMAGED)
                    EXPECT_TRUE(page_is_zero(BufferGetPage(buffers[b])));
                else
                    EXPECT_EQ(page_marker(BufferGetPage(buffers[b])) & 0xFF, (1000u + b) & 0xFF);
            }
        }
        if (error != nullptr) {
            EXPECT_EQ(error->detail ? std::string(error->detail) : "", c.detail ? c.detail : "");
            EXPECT_EQ(error->hint ? std::string(error->hint) : "", c.hint ? c.hint : "");
        }
        abort_and_continue();
    }
}

TEST_F(BufferPool, TwoDamagedPagesInOneReadGiveOneErrorWithTheCount)
{
    make_relation(743, 3);
    damage_block(743, 1);
    damage_block(743, 2);
    ReportCapture reports;

    ReadBuffersRequest operation = {};
    operation.storage = smgropen(locator(743), INVALID_PROC_NUMBER);
    operation.persistence = 'p';
    operation.fork = MAIN_FORKNUM;
    Buffer buffers[3] = {};
    int nblocks = 3;
    ErrorData *error = capture_error([&] {
        if (StartReadBuffers(&operation, buffers, 0, &nblocks, 0))
            WaitReadBuffers(&operation);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(nblocks, 3);
    EXPECT_STREQ(error->message, "2 invalid pages among blocks 0..2 of relation \"base/5/743\"");
    EXPECT_STREQ(error->detail, "Block 1 held the first invalid page.");
    EXPECT_STREQ(error->hint, "See server log for the other 1 invalid block(s).");
    EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
    /* One server-log line per damaged page. */
    EXPECT_TRUE(reports.has(LOG_SERVER_ONLY, "invalid page in block 1 of relation \"base/5/743\""));
    EXPECT_TRUE(reports.has(LOG_SERVER_ONLY, "invalid page in block 2 of relation \"base/5/743\""));
    /* The good page of the same read is valid. */
    EXPECT_TRUE(state_of(buffers[0]) & BUF_VALID);
    EXPECT_EQ(page_marker(BufferGetPage(buffers[0])), 1000u);
}

/* ----------------------------------------------------------------
 * Content and cleanup locks
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, CleanupLockWaitsForTheOtherPinsAndAdmitsOneWaiter)
{
    make_relation(780, 1);
    Buffer buffer = read(780, 0);

    EXPECT_TRUE(ConditionalLockBufferForCleanup(buffer));
    LockBuffer(buffer, BUF_LOCK_UNLOCK);

    ForkedChild child([&](ForkedChild &self) {
        become_forked_server_process();
        qzaio_init_backend();
        InitBufferManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
        Buffer mine = read(780, 0);
        self.send(1);
        /* Waits until the parent's pin is gone. */
        LockBufferForCleanup(mine);
        bool alone = IsBufferCleanupOK(mine);
        UnlockReleaseBuffer(mine);
        return alone ? 0 : 1;
    });
    EXPECT_EQ(child.receive(), 1u);

    /* The child announces itself as the waiter; a second waiter is refused. */
    for (int i = 0; i < 5000 && !(state_of(buffer) & BUF_PIN_COUNT_WAITER); i++)
        qz_usleep(1000);
    ASSERT_TRUE(state_of(buffer) & BUF_PIN_COUNT_WAITER);
    EXPECT_FALSE(ConditionalLockBufferForCleanup(buffer));
    ErrorData *error = capture_error([&] { LockBufferForCleanup(buffer); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "multiple backends attempting to wait for pincount 1");
    EXPECT_FALSE(LWLockHeldByMe(BufferDescriptorGetContentLock(GetBufferDescriptor(buffer - 1))));

    /* The last other unpin wakes the waiter. */
    ReleaseBuffer(buffer);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(state_of(buffer) & BUF_PIN_COUNT_WAITER);
    EXPECT_EQ(shared_refcount(buffer), 0u);
}

TEST_F(BufferPool, LockErrorsNameTheMistake)
{
    make_relation(781, 1);
    Buffer buffer = read(781, 0);
    IncrBufferRefCount(buffer);

    ErrorData *error = capture_error([&] { LockBufferForCleanup(buffer); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "incorrect local pin count: 2");
    error = capture_error([&] { LockBuffer(buffer, 7); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized buffer lock mode: 7");
    EXPECT_FALSE(IsBufferCleanupOK(buffer));

    ReleaseBuffer(buffer);
    EXPECT_TRUE(ConditionalLockBuffer(buffer));
    EXPECT_TRUE(BufferIsExclusiveLocked(buffer));
    EXPECT_TRUE(IsBufferCleanupOK(buffer));
    UnlockReleaseBuffer(buffer);
}

/* ----------------------------------------------------------------
 * Writes
 * ----------------------------------------------------------------
 */

/* Whether the descriptor is a file of the log directory (which the page checks leave alone). */
bool
is_log_file(int fd)
{
    char link[64];
    char target[MAXQZPATH];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length < 0)
        return false;
    target[length] = '\0';
    return strstr(target, "/" XLOGDIR "/") != nullptr;
}

/*
 * Every page write checks that the log covers the page, as far as its relation needs. The
 * log's own writes go through unchecked, uncounted and never failed.
 */
ssize_t
checking_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (is_log_file(fd))
        return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
    BufferPool *test = current_test;
    for (int i = 0; i < iovcnt; i++) {
        for (size_t done = 0; done < iov[i].iov_len; done += BLCKSZ) {
            Page page = (Page) iov[i].iov_base + done;
            XLogRecPtr lsn = PageGetLSN(page);
            /* Logged pages carry positions of the log; unlogged ones start at 1 << 40. */
            bool logged = lsn < ((XLogRecPtr) 1 << 40);
            if (logged && XLogNeedsFlush(lsn))
                test->log_violations++;
            test->writes_seen++;
        }
    }
    if (test->dirty_again_during_write != InvalidBuffer)
        MarkBufferDirtyHint(test->dirty_again_during_write, true);
    if (test->write_failures_left > 0) {
        test->write_failures_left--;
        errno = EIO;
        return -1;
    }
    return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
}

TEST_F(BufferPool, TheLogIsFlushedBeforeALoggedPageAndNeverForAnUnloggedOne)
{
    make_relation(750, 40);
    make_relation(751, 8);
    file_system_calls.pwritev = checking_pwritev;

    /* An unlogged page with a position far beyond anything flushed: the log stays put. */
    const XLogRecPtr unlogged_lsn = ((XLogRecPtr) 1 << 40) + 5;
    XLogRecPtr flushed_before = GetFlushRecPtr(nullptr);
    Buffer unlogged = read(751, 0, false);
    change_unlogged_page(unlogged, unlogged_lsn);
    flush(unlogged);
    EXPECT_FALSE(BufferIsDirty(unlogged));
    EXPECT_TRUE(XLogNeedsFlush(unlogged_lsn));
    EXPECT_EQ(GetFlushRecPtr(nullptr), flushed_before);
    ReleaseBuffer(unlogged);

    /*
     * Logged pages written explicitly and by eviction: each change's record is still
     * unflushed when the page is changed, so every write has to flush the log first.
     */
    XLogRecPtr first_lsn = InvalidXLogRecPtr;
    int unflushed_changes = 0;
    for (BlockNumber b = 0; b < 40; b++) {
        Buffer buffer = read(750, b);
        XLogRecPtr lsn = change_page(buffer);
        if (b == 0)
            first_lsn = lsn;
        unflushed_changes += XLogNeedsFlush(lsn);
        if (b % 5 == 0) {
            flush(buffer);
            EXPECT_FALSE(XLogNeedsFlush(lsn)) << "block " << b;
        }
        ReleaseBuffer(buffer);
    }
    EXPECT_EQ(unflushed_changes, 40);
    EXPECT_GE(writes_seen, 25);
    EXPECT_EQ(log_violations, 0);
    EXPECT_TRUE(XLogNeedsFlush(unlogged_lsn));

    /* What reached the file is the changed page. */
    std::vector<char> on_disk = file_block(750, 0);
    EXPECT_EQ(on_disk[kMarkerOffset + 8], 1);
    EXPECT_EQ(PageGetLSN(on_disk.data()), first_lsn);
}

TEST_F(BufferPool, AFailedWriteKeepsThePageDirtyAndTheNextWriteSucceeds)
{
    make_relation(752, 1);
    file_system_calls.pwritev = checking_pwritev;
    Buffer buffer = read(752, 0);
    change_page(buffer);

    write_failures_left = 1;
    ErrorData *error = capture_error([&] { flush(buffer); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("could not write blocks 0..0 in file"),
              std::string::npos)
        << error->message;
    EXPECT_NE(std::string(error->context ? error->context : "")
                  .find("writing block 0 of relation \"base/5/752\""),
              std::string::npos);
    abort_and_continue();
    uint32 state = state_of(buffer);
    EXPECT_TRUE(state & BUF_DIRTY);
    EXPECT_TRUE(state & BUF_IO_ERROR);
    EXPECT_FALSE(state & BUF_IO_IN_PROGRESS);
    EXPECT_EQ(BUF_STATE_GET_REFCOUNT(state), 0u);

    /* A second failure on the same page warns that the error may be permanent. */
    ReportCapture reports;
    buffer = read(752, 0);
    write_failures_left = 1;
    EXPECT_NE(capture_error([&] { flush(buffer); }), nullptr);
    abort_and_continue();
    EXPECT_TRUE(reports.has(WARNING, "could not write block 0 of base/5/752"));

    buffer = read(752, 0);
    flush(buffer);
    state = state_of(buffer);
    EXPECT_FALSE(state & (BUF_DIRTY | BUF_IO_ERROR | BUF_IO_IN_PROGRESS));
    EXPECT_EQ(file_block(752, 0)[kMarkerOffset + 8], 1);
    ReleaseBuffer(buffer);
}

TEST_F(BufferPool, APageDirtiedAgainWhileItIsWrittenStaysDirty)
{
    make_relation(753, 1);
    file_system_calls.pwritev = checking_pwritev;
    Buffer buffer = read(753, 0);
    change_page(buffer);

    dirty_again_during_write = buffer;
    flush(buffer);
    dirty_again_during_write = InvalidBuffer;
    EXPECT_EQ(writes_seen, 1);
    EXPECT_TRUE(BufferIsDirty(buffer));

    flush(buffer);
    EXPECT_EQ(writes_seen, 2);
    EXPECT_FALSE(BufferIsDirty(buffer));
    ReleaseBuffer(buffer);
}

TEST_F(BufferPool, FlushesWriteExactlyTheBuffersTheyName)
{
    /* Two relations of database 5, one of database 6, each with one dirty page. */
    RelFileLocator other_db = {DEFAULTTABLESPACE_OID, 6, 792};
    ASSERT_EQ(mkdir("base/6", 0700), 0);
    make_relation(790, 1);
    make_relation(791, 1);
    SMgrRelation other = smgropen(other_db, INVALID_PROC_NUMBER);
    smgrcreate(other, MAIN_FORKNUM, false);
    alignas(8) char page[BLCKSZ];
    make_page(page, 0);
    smgrextend(other, MAIN_FORKNUM, 0, page, true);

    auto dirty_all = [&]() {
        std::vector<Buffer> buffers = {read(790, 0), read(791, 0),
                                       ReadBufferWithoutRelcache(other_db, MAIN_FORKNUM, 0,
                                                                 BRM_NORMAL, nullptr, true)};
        for (Buffer b : buffers) {
            change_page(b);
            ReleaseBuffer(b);
        }
        return buffers;
    };

    std::vector<Buffer> buffers = dirty_all();
    FlushDatabaseBuffers(kDatabase);
    EXPECT_FALSE(BufferIsDirty(buffers[0]));
    EXPECT_FALSE(BufferIsDirty(buffers[1]));
    EXPECT_TRUE(BufferIsDirty(buffers[2]));

    /* Several relations: matched one by one, or by binary search beyond twenty. */
    for (int extra : {0, 25}) {
        SCOPED_TRACE(extra);
        buffers = dirty_all();
        std::vector<SMgrRelation> rels = {smgropen(locator(790), INVALID_PROC_NUMBER), other};
        for (int i = 0; i < extra; i++)
            rels.push_back(smgropen(locator(2000 + i), INVALID_PROC_NUMBER));
        FlushRelationsAllBuffers(rels.data(), (int) rels.size());
        EXPECT_FALSE(BufferIsDirty(buffers[0]));
        EXPECT_TRUE(BufferIsDirty(buffers[1]));
        EXPECT_FALSE(BufferIsDirty(buffers[2]));
    }

    /* The cleaner: a dirty unused buffer is written and reusable; a pinned one is skipped. */
    Buffer pinned = read(791, 0);
    int id = pinned - 1;
    EXPECT_EQ(CleanOneBuffer(id, true, &BackendWritebackContext), 0);
    EXPECT_EQ(CleanOneBuffer(id, false, &BackendWritebackContext), CLEAN_WRITTEN);
    EXPECT_FALSE(BufferIsDirty(pinned));
    ReleaseBuffer(pinned);
    buffers = dirty_all();
    uint32 state = state_of(buffers[2]);
    while (BUF_STATE_GET_USAGECOUNT(state) > 0) {
        /* Let the clock sweep age it, as the background writer would find it. */
        uint32 locked = LockBufHdr(GetBufferDescriptor(buffers[2] - 1));
        ReleaseBufHdrLock(GetBufferDescriptor(buffers[2] - 1), locked - BUF_USAGECOUNT_ONE);
        state = state_of(buffers[2]);
    }
    EXPECT_EQ(CleanOneBuffer(buffers[2] - 1, true, &BackendWritebackContext),
              CLEAN_WRITTEN | CLEAN_REUSABLE);
    EXPECT_FALSE(BufferIsDirty(buffers[2]));
    EXPECT_EQ(CleanOneBuffer(buffers[2] - 1, true, &BackendWritebackContext), CLEAN_REUSABLE);
}

/* ----------------------------------------------------------------
 * Replacement
 * ----------------------------------------------------------------
 */

TEST_F(BufferPool, DroppingARelationsBuffersDiscardsThemUnwritten)
{
    make_relation(800, 3);
    std::vector<Buffer> buffers;
    for (BlockNumber b = 0; b < 3; b++) {
        Buffer buffer = read(800, b);
        change_page(buffer);
        ReleaseBuffer(buffer);
        buffers.push_back(buffer);
    }

    /* From block 1 on: those buffers go, dirty as they are; block 0 stays. */
    SMgrRelation reln = smgropen(locator(800), INVALID_PROC_NUMBER);
    ForkNumber fork = MAIN_FORKNUM;
    BlockNumber first = 1;
    DropRelationBuffers(reln, &fork, 1, &first);
    EXPECT_TRUE(BufferIsDirty(buffers[0]));

    /* A later flush of the relation writes only what was kept. */
    FlushRelationsAllBuffers(&reln, 1);
    for (BlockNumber b = 0; b < 3; b++)
        EXPECT_EQ(file_block(800, b)[kMarkerOffset + 8] != 0, b == 0) << "block " << b;

    /* A dropped block is read again from its file. */
    Buffer again = read(800, 2);
    EXPECT_EQ(BufferGetPage(again)[kMarkerOffset + 8], 0);
    EXPECT_EQ(page_marker(BufferGetPage(again)), 1002u);
    ReleaseBuffer(again);
}

TEST_F(BufferPool, WithEveryBufferPinnedTheSweepGivesUpAndRecovers)
{
    make_relation(760, NBuffers + 1);
    for (BlockNumber b = 0; b < (BlockNumber) NBuffers; b++)
        read(760, b);
    EXPECT_FALSE(have_free_buffer());

    ErrorData *error = capture_error([&] { read(760, NBuffers); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "no unpinned buffers available");
    abort_and_continue();

    /* Everything released: the block that did not fit is read by evicting another. */
    Buffer buffer = read(760, NBuffers);
    EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000u + NBuffers);
    ReleaseBuffer(buffer);
    uint32 passes = 0;
    int position = StrategySyncStart(&passes, nullptr);
    EXPECT_LT(position, NBuffers);
    EXPECT_GE(passes, 1u);
}

TEST_F(BufferPool, AFailedEvictionWriteLeavesThePoolUsable)
{
    make_relation(762, NBuffers + 1);
    file_system_calls.pwritev = checking_pwritev;
    std::vector<Buffer> dirty;
    for (BlockNumber b = 0; b < (BlockNumber) NBuffers; b++) {
        Buffer buffer = read(762, b);
        change_page(buffer);
        ReleaseBuffer(buffer);
        dirty.push_back(buffer);
    }

    /* The victim's write fails: the read that needed the buffer fails with it. */
    write_failures_left = 1;
    ErrorData *error = capture_error([&] { read(762, NBuffers); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("could not write blocks"), std::string::npos);
    abort_and_continue();

    BufferTag tag;
    InitBufferTag(&tag, locator(762), MAIN_FORKNUM, NBuffers);
    EXPECT_EQ(BufTableLookup(&tag, BufTableHashCode(&tag)), -1);
    int still_dirty = 0;
    for (Buffer buffer : dirty) {
        uint32 state = state_of(buffer);
        EXPECT_FALSE(state & BUF_IO_IN_PROGRESS);
        EXPECT_EQ(BUF_STATE_GET_REFCOUNT(state), 0u);
        still_dirty += (state & BUF_DIRTY) != 0;
    }
    EXPECT_EQ(still_dirty, NBuffers);

    Buffer buffer = read(762, NBuffers);
    EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000u + NBuffers);
    ReleaseBuffer(buffer);
    EXPECT_EQ(log_violations, 0);
}

/*
 * Several processes reading and changing random blocks of a table four times the pool's
 * size: every page keeps its identity, and every increment made under the exclusive lock
 * reaches the file, whichever process evicted the page.
 */
TEST_F(BufferPool, ConcurrentReadersAndWritersLoseNoChange)
{
    constexpr int kProcesses = 4;
    constexpr int kOperations = 1500;
    constexpr int kCounterOffset = 300;
    const BlockNumber blocks = 4 * NBuffers;
    make_relation(830, blocks);

    auto workload = [&](uint32 seed) -> uint64 {
        uint64 increments = 0;
        for (int i = 0; i < kOperations; i++) {
            seed = seed * 1103515245 + 12345;
            BlockNumber block = (seed >> 8) % blocks;
            Buffer buffer = read(830, block);
            if ((seed >> 4) % 3 == 0) {
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                uint32 counter;
                char *page = BufferGetPage(buffer);
                memcpy(&counter, page + kCounterOffset, sizeof(counter));
                counter++;
                memcpy(page + kCounterOffset, &counter, sizeof(counter));
                MarkBufferDirty(buffer);
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                increments++;
            } else {
                LockBuffer(buffer, BUF_LOCK_SHARE);
                bool intact = page_marker(BufferGetPage(buffer)) == 1000 + block;
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                if (!intact)
                    return UINT64_MAX;
            }
            ReleaseBuffer(buffer);
        }
        return increments;
    };

    std::vector<ForkedChild *> children;
    for (int p = 0; p < kProcesses; p++) {
        children.push_back(new ForkedChild([&, p](ForkedChild &self) {
            become_forked_server_process();
            qzaio_init_backend();
            InitBufferManagerAccess();
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
            self.send(workload(17 + p));
            return 0;
        }));
    }
    uint64 expected = workload(5);
    ASSERT_NE(expected, UINT64_MAX);
    for (ForkedChild *child : children) {
        uint64 increments = child->receive();
        ASSERT_NE(increments, UINT64_MAX);
        expected += increments;
        EXPECT_EQ(child->wait(), 0);
        delete child;
    }

    FlushDatabaseBuffers(kDatabase);
    uint64 total = 0;
    for (BlockNumber b = 0; b < blocks; b++) {
        std::vector<char> page = file_block(830, b);
        uint32 counter;
        memcpy(&counter, page.data() + kCounterOffset, sizeof(counter));
        total += counter;
        EXPECT_EQ(page_marker(page.data()), 1000 + b);
    }
    EXPECT_EQ(total, expected);
    for (int i = 0; i < NBuffers; i++)
        EXPECT_EQ(BUF_STATE_GET_REFCOUNT(BufStateRead(GetBufferDescriptor(i))), 0u);
}

TEST_F(BufferPool, ClockPassesAreCountedOncePerPass)
{
    make_relation(761, 3 * NBuffers);
    uint32 before = 0, after = 0;
    StrategySyncStart(&before, nullptr);
    /* Each block read once: usage counts of 1 are lowered, then buffers reused. */
    for (BlockNumber b = 0; b < (BlockNumber) (3 * NBuffers); b++)
        ReleaseBuffer(read(761, b));
    /*
     * The first NBuffers reads take the free list; then each pass over buffers of usage 1
     * lowers them all and the next pass reuses them one by one: four whole passes.
     */
    int position = StrategySyncStart(&after, nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(after - before, 4u);
}

TEST(AccessStrategyRings, SizesFollowThePoolAndTheSettings)
{
    struct Case
    {
        const char *name;
        int nbuffers;
        int max_backends;
        int io_concurrency;
        BufferAccessStrategyType type;
        int ring_size; /* 0: no ring */
    };
    const Case cases[] = {
        {"normal has no ring", 16384, 24, 16, BAS_NORMAL, 0},
        {"bulk write, large pool", 16384, 24, 16, BAS_BULKWRITE, 2048},
        {"vacuum, large pool", 16384, 24, 16, BAS_VACUUM, 256},
        {"bulk read grows, capped by the pin limit", 16384, 24, 16, BAS_BULKREAD, 264},
        {"bulk read without concurrency", 16384, 24, 0, BAS_BULKREAD, 32},
        {"bulk read without concurrency, NBuffers/8 = 32", 256, 24, 0, BAS_BULKREAD, 32},
        {"every ring capped at NBuffers / 8", 16, 24, 16, BAS_BULKWRITE, 2},
        {"vacuum capped", 16, 24, 16, BAS_VACUUM, 2},
        {"bulk read capped", 16, 24, 16, BAS_BULKREAD, 2},
    };
    int saved_nbuffers = NBuffers, saved_backends = MaxBackends;
    int saved_concurrency = effective_io_concurrency;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NBuffers = c.nbuffers;
        MaxBackends = c.max_backends;
        effective_io_concurrency = c.io_concurrency;
        InitBufferManagerAccess();
        BufferAccessStrategy strategy = GetAccessStrategy(c.type);
        EXPECT_EQ(GetAccessStrategyBufferCount(strategy), c.ring_size);
        EXPECT_EQ(IOContextForStrategy(strategy),
                  c.type == BAS_NORMAL     ? IOCONTEXT_NORMAL
                  : c.type == BAS_BULKREAD ? IOCONTEXT_BULKREAD
                  : c.type == BAS_BULKWRITE ? IOCONTEXT_BULKWRITE
                                            : IOCONTEXT_VACUUM);
        FreeAccessStrategy(strategy);
    }

    NBuffers = 16384;
    EXPECT_EQ(GetAccessStrategyWithSize(BAS_VACUUM, 0), nullptr);
    EXPECT_EQ(GetAccessStrategyWithSize(BAS_VACUUM, 7), nullptr);
    BufferAccessStrategy ring = GetAccessStrategyWithSize(BAS_VACUUM, 256);
    EXPECT_EQ(GetAccessStrategyBufferCount(ring), 32);
    EXPECT_EQ(GetAccessStrategyPinLimit(ring), 16);
    EXPECT_EQ(GetAccessStrategyPinLimit(nullptr), NBuffers);
    FreeAccessStrategy(ring);

    ErrorData *error = capture_error([] { GetAccessStrategy((BufferAccessStrategyType) 7); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized buffer access strategy: 7");

    NBuffers = saved_nbuffers;
    MaxBackends = saved_backends;
    effective_io_concurrency = saved_concurrency;
}

} // namespace

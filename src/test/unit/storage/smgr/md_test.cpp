/*
 * md_test.cpp
 *    Relation forks through the storage manager: creating, extending, reading and writing
 *    blocks (vectored, with partial transfers), sizes cached and measured, segment
 *    boundaries on sparse 1 GB segment files (extension across a short segment, the two
 *    "target block" messages, truncation across three segments), removal of forks with the
 *    emptied main fork kept until a checkpoint, a full disk while extending, a failed sync
 *    that must not leave inactive segments open, reads past the end, temporary relations,
 *    and the life of entries across transaction end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "access/xlogutils.h"
#include "error_capture.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "test_shmem.h"

namespace {

const Oid kTestDatabase = 5;

/* A page whose bytes all say which block it was written for. */
struct TestPage
{
    alignas(8) char data[BLCKSZ];

    explicit TestPage(BlockNumber block = 0) { memset(data, (int) (block % 251) + 1, BLCKSZ); }
    bool is_for(BlockNumber block) const
    {
        return data[0] == (char) (block % 251 + 1) &&
               memcmp(data, data + 1, BLCKSZ - 1) == 0;
    }
    bool is_zero() const { return data[0] == 0 && memcmp(data, data + 1, BLCKSZ - 1) == 0; }
};

off_t
file_size(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

bool
file_exists(const std::string &path)
{
    return file_size(path) >= 0;
}

/* Runs the steps of a checkpoint that concern files; with sync off only the removals. */
void
checkpoint_files()
{
    SyncPreCheckpoint();
    ProcessSyncRequests();
    SyncPostCheckpoint();
}

class RelationStorage : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        init_storage_access_once();
    }

    void SetUp() override
    {
        ASSERT_EQ(mkdir("base", 0700), 0);
        saved_retry_ = data_sync_retry;
        data_sync_retry = true;
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        InRecovery = false;
        zero_damaged_pages = false;

        /* Forget what this test left pending: its files go with the scratch directory. */
        smgrdestroyall();
        process_sync_requests_without_fsync();
        SyncPreCheckpoint();
        SyncPostCheckpoint();
        AtEOXact_Files(false);
        data_sync_retry = saved_retry_;
    }

    SMgrRelation open_relation(RelFileNumber number, ProcNumber backend = INVALID_PROC_NUMBER)
    {
        RelFileLocator locator = {DEFAULTTABLESPACE_OID, kTestDatabase, number};
        return smgropen(locator, backend);
    }

    /* A fork of `blocks` blocks, block b holding TestPage(b). */
    SMgrRelation make_relation(RelFileNumber number, BlockNumber blocks)
    {
        SMgrRelation reln = open_relation(number);
        smgrcreate(reln, MAIN_FORKNUM, false);
        for (BlockNumber b = 0; b < blocks; b++) {
            TestPage page(b);
            smgrextend(reln, MAIN_FORKNUM, b, page.data, false);
        }
        return reln;
    }

    TestPage read_block(SMgrRelation reln, BlockNumber block)
    {
        TestPage page(0);
        smgrread(reln, MAIN_FORKNUM, block, page.data);
        return page;
    }

    ScratchWorkDir scratch_;
    bool saved_retry_;
};

TEST_F(RelationStorage, ExtendReadWriteAndSizes)
{
    SMgrRelation reln = make_relation(16384, 10);
    EXPECT_EQ(file_size("base/5/16384"), 10 * BLCKSZ);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u);
    for (BlockNumber b = 0; b < 10; b++)
        EXPECT_TRUE(read_block(reln, b).is_for(b)) << b;

    /* A vector of adjacent and scattered buffers reads and writes like single blocks. */
    std::vector<TestPage> pages(6);
    void *buffers[5] = {pages[0].data, pages[1].data, pages[2].data, pages[4].data,
                        pages[5].data};
    smgrreadv(reln, MAIN_FORKNUM, 3, buffers, 5);
    EXPECT_TRUE(pages[0].is_for(3));
    EXPECT_TRUE(pages[1].is_for(4));
    EXPECT_TRUE(pages[2].is_for(5));
    EXPECT_TRUE(pages[4].is_for(6));
    EXPECT_TRUE(pages[5].is_for(7));

    TestPage a(100), b(101);
    const void *writes[2] = {a.data, b.data};
    smgrwritev(reln, MAIN_FORKNUM, 8, writes, 2, false);
    EXPECT_TRUE(read_block(reln, 8).is_for(100));
    EXPECT_TRUE(read_block(reln, 9).is_for(101));

    /* Zero extension appends zero pages. */
    smgrzeroextend(reln, MAIN_FORKNUM, 10, 3, false);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 13u);
    EXPECT_TRUE(read_block(reln, 12).is_zero());

    /* Outside replay the size is always measured: growth by others is seen. */
    int fd = open("base/5/16384", O_WRONLY);
    TestPage extra(13);
    ASSERT_EQ(pwrite(fd, extra.data, BLCKSZ, 13 * BLCKSZ), BLCKSZ);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 14u);

    /* During replay the cached size is trusted, and kept up by extensions at the end. */
    InRecovery = true;
    ASSERT_EQ(pwrite(fd, extra.data, BLCKSZ, 14 * BLCKSZ), BLCKSZ);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 14u);
    EXPECT_EQ(smgrnblocks_cached(reln, MAIN_FORKNUM), 14u);
    smgrextend(reln, MAIN_FORKNUM, 15, extra.data, false);
    EXPECT_EQ(smgrnblocks_cached(reln, MAIN_FORKNUM), InvalidBlockNumber)
        << "an extension past the cached end forgets it";
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 16u);
    smgrextend(reln, MAIN_FORKNUM, 16, extra.data, false);
    EXPECT_EQ(smgrnblocks_cached(reln, MAIN_FORKNUM), 17u);
    InRecovery = false;
    EXPECT_EQ(smgrnblocks_cached(reln, MAIN_FORKNUM), InvalidBlockNumber);
    close(fd);

    EXPECT_EQ(smgrmaxcombine(reln, MAIN_FORKNUM, 5), RELSEG_SIZE - 5);
    EXPECT_TRUE(smgrprefetch(reln, MAIN_FORKNUM, 0, 4));
    smgrwriteback(reln, MAIN_FORKNUM, 0, 17);
    smgrimmedsync(reln, MAIN_FORKNUM);
    uint32 offset = 0;
    int raw = smgrgetfd(reln, MAIN_FORKNUM, 3, &offset);
    EXPECT_GE(raw, 0);
    EXPECT_EQ(offset, 3u * BLCKSZ);
}

TEST_F(RelationStorage, CreatingAndForks)
{
    SMgrRelation reln = open_relation(16390);
    EXPECT_FALSE(smgrexists(reln, MAIN_FORKNUM));
    smgrcreate(reln, MAIN_FORKNUM, false);
    smgrcreate(reln, FSM_FORKNUM, false);
    EXPECT_TRUE(smgrexists(reln, MAIN_FORKNUM));
    EXPECT_TRUE(smgrexists(reln, FSM_FORKNUM));
    EXPECT_FALSE(smgrexists(reln, VISIBILITYMAP_FORKNUM));
    EXPECT_TRUE(file_exists("base/5/16390_fsm"));

    /* The file exists: a second creation fails, except during replay. */
    smgrrelease(reln);
    ErrorData *error = capture_error([&] { smgrcreate(reln, MAIN_FORKNUM, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not create file \"base/5/16390\": File exists");
    smgrrelease(reln);
    smgrcreate(reln, MAIN_FORKNUM, true);

    /* The database's directory is made on first use. */
    RelFileLocator elsewhere = {DEFAULTTABLESPACE_OID, 77, 16391};
    smgrcreate(smgropen(elsewhere, INVALID_PROC_NUMBER), MAIN_FORKNUM, false);
    EXPECT_TRUE(file_exists("base/77/16391"));

    /* Opening a missing fork for its size is an error. */
    error = capture_error([&] { smgrnblocks(reln, INIT_FORKNUM); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not open file \"base/5/16390_init\": No such file or directory");
}

TEST_F(RelationStorage, ExtendingPastAShortSegment)
{
    SMgrRelation reln = make_relation(16400, 10);
    TestPage page(131072);
    smgrextend(reln, MAIN_FORKNUM, 131072, page.data, false);

    /* Segment 0 was filled up to its last block with a zero page; the block is in ".1". */
    EXPECT_EQ(file_size("base/5/16400"), (off_t) RELSEG_SIZE * BLCKSZ);
    EXPECT_EQ(file_size("base/5/16400.1"), BLCKSZ);
    EXPECT_TRUE(read_block(reln, 131071).is_zero());
    EXPECT_TRUE(read_block(reln, 9).is_for(9));
    EXPECT_TRUE(read_block(reln, 131072).is_for(131072));
    smgrrelease(reln);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 131073u);
}

TEST_F(RelationStorage, MissingNextSegment)
{
    /* Segment 0 full (sparse), no ".1". */
    SMgrRelation full = make_relation(16410, 1);
    TestPage page(131071);
    smgrextend(full, MAIN_FORKNUM, 131071, page.data, false);
    smgrrelease(full);
    EXPECT_EQ(smgrnblocks(full, MAIN_FORKNUM), 131072u) << "no \".1\": exactly one segment";

    ErrorData *error = capture_error([&] { read_block(full, 131072); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open file \"base/5/16410.1\" (target block 131072): "
                                 "No such file or directory");
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_FILE);

    /* Segment 0 short: the next segment cannot be reached at all. */
    SMgrRelation shorter = make_relation(16411, 10);
    error = capture_error([&] { read_block(shorter, 131072); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open file \"base/5/16411.1\" (target block 131072): "
                                 "previous segment is only 10 blocks");

    /* The same read inside one segment, past its end, is a short read. */
    error = capture_error([&] { read_block(shorter, 20); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not read blocks 20..20 in file \"base/5/16411\": read only 0 of 8192 bytes");
    EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
}

TEST_F(RelationStorage, TruncationAcrossThreeSegments)
{
    /* Truncating and dropping tell every process through the invalidation queue. */
    TestSharedMemory shmem;
    SMgrRelation reln = make_relation(16420, 3);
    TestPage page(0);
    smgrextend(reln, MAIN_FORKNUM, 2 * RELSEG_SIZE + 5, page.data, false);
    BlockNumber old_size = smgrnblocks(reln, MAIN_FORKNUM);
    ASSERT_EQ(old_size, 2 * RELSEG_SIZE + 6);

    ForkNumber forks[1] = {MAIN_FORKNUM};
    BlockNumber old_sizes[1] = {old_size};
    BlockNumber new_sizes[1] = {RELSEG_SIZE};
    smgrtruncate(reln, forks, 1, old_sizes, new_sizes);

    EXPECT_EQ(file_size("base/5/16420"), (off_t) RELSEG_SIZE * BLCKSZ);
    EXPECT_EQ(file_size("base/5/16420.1"), 0) << "segment 1 is emptied, and kept";
    EXPECT_EQ(file_size("base/5/16420.2"), 0) << "segment 2 is emptied, and kept";
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), RELSEG_SIZE);
    smgrrelease(reln);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), RELSEG_SIZE) << "measured from scratch";

    /* Growing again reuses the empty segments. */
    smgrextend(reln, MAIN_FORKNUM, RELSEG_SIZE, page.data, false);
    EXPECT_EQ(file_size("base/5/16420.1"), BLCKSZ);

    /* A truncation that would grow the fork is refused outside replay. */
    old_sizes[0] = RELSEG_SIZE + 1;
    new_sizes[0] = RELSEG_SIZE + 5;
    ErrorData *error = capture_error([&] { smgrtruncate(reln, forks, 1, old_sizes, new_sizes); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not truncate file \"base/5/16420\" to 131077 blocks: "
                                 "it's only 131073 blocks now");

    /* Down to 2 blocks: segment 0 is cut, the others stay as empty files. */
    old_sizes[0] = RELSEG_SIZE + 1;
    new_sizes[0] = 2;
    smgrtruncate(reln, forks, 1, old_sizes, new_sizes);
    EXPECT_EQ(file_size("base/5/16420"), 2 * BLCKSZ);
    EXPECT_EQ(file_size("base/5/16420.1"), 0);
    EXPECT_TRUE(read_block(reln, 1).is_for(1));
}

TEST_F(RelationStorage, FailedSyncLeavesNoInactiveSegmentOpen)
{
    /* Truncating and dropping tell every process through the invalidation queue. */
    TestSharedMemory shmem;
    data_sync_retry = true; /* making the segment set the settings to their defaults */
    /* Two empty inactive segments after a 10-block fork. */
    SMgrRelation reln = make_relation(16430, 10);
    TestPage page(0);
    smgrextend(reln, MAIN_FORKNUM, 2 * RELSEG_SIZE, page.data, false);
    ForkNumber forks[1] = {MAIN_FORKNUM};
    BlockNumber old_sizes[1] = {smgrnblocks(reln, MAIN_FORKNUM)};
    BlockNumber new_sizes[1] = {10};
    smgrtruncate(reln, forks, 1, old_sizes, new_sizes);
    ASSERT_TRUE(file_exists("base/5/16430.2"));

    /* The first sync (of the last inactive segment) fails. */
    file_system_calls.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    ErrorData *error = capture_error([&] { smgrimmedsync(reln, MAIN_FORKNUM); });
    file_system_calls = default_file_system_calls;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not fsync file \"base/5/16430.2\": Input/output error");

    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u) << "measured from the last active segment";
    smgrimmedsync(reln, MAIN_FORKNUM);
    smgrregistersync(reln, MAIN_FORKNUM);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u);
}

TEST_F(RelationStorage, FullDiskWhileExtending)
{
    SMgrRelation reln = make_relation(16440, 10);

    struct Case
    {
        const char *what;
        ssize_t (*pwritev_call)(int, const struct iovec *, int, off_t);
        const char *message;
    };
    const Case cases[] = {
        {"no space at all",
         [](int, const struct iovec *, int, off_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         },
         "could not extend file \"base/5/16440\": No space left on device"},
        {"half the page written",
         [](int fd, const struct iovec *iov, int, off_t offset) -> ssize_t {
             return pwrite(fd, iov[0].iov_base, BLCKSZ / 2, offset);
         },
         "could not extend file \"base/5/16440\": wrote only 4096 of 8192 bytes at block 10"},
    };
    for (const Case &c : cases) {
        file_system_calls.pwritev = c.pwritev_call;
        TestPage page(10);
        ErrorData *error =
            capture_error([&] { smgrextend(reln, MAIN_FORKNUM, 10, page.data, false); });
        file_system_calls = default_file_system_calls;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        EXPECT_STREQ(error->hint, "Check free disk space.") << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_DISK_FULL) << c.what;
        EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u) << c.what << ": the fork did not grow";
    }

    /*
     * Extending into the next segment first fills the short one with a zero page: when that
     * write fails, nothing was added and no next segment was created.
     */
    file_system_calls.pwritev = cases[0].pwritev_call;
    TestPage far_page(RELSEG_SIZE);
    ErrorData *nested =
        capture_error([&] { smgrextend(reln, MAIN_FORKNUM, RELSEG_SIZE, far_page.data, false); });
    file_system_calls = default_file_system_calls;
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->message, cases[0].message);
    EXPECT_FALSE(file_exists("base/5/16440.1"));
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 10u);

    /* Once there is space again the same extension works. */
    TestPage page(10);
    smgrextend(reln, MAIN_FORKNUM, 10, page.data, false);
    EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 11u);
    EXPECT_TRUE(read_block(reln, 10).is_for(10));

    /* The last possible block number is refused before anything is written. */
    ErrorData *error = capture_error(
        [&] { smgrextend(reln, MAIN_FORKNUM, InvalidBlockNumber, page.data, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "cannot extend file \"base/5/16440\" beyond 4294967295 blocks");
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    error = capture_error(
        [&] { smgrzeroextend(reln, MAIN_FORKNUM, InvalidBlockNumber - 2, 2, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(RelationStorage, PartialTransfersAreCompleted)
{
    SMgrRelation reln = make_relation(16450, 8);

    /* At most 3,000 bytes per call, whatever the vector. */
    file_system_calls.preadv = [](int fd, const struct iovec *iov, int, off_t offset) {
        return pread(fd, iov[0].iov_base, Min(iov[0].iov_len, (size_t) 3000), offset);
    };
    file_system_calls.pwritev = [](int fd, const struct iovec *iov, int, off_t offset) {
        return pwrite(fd, iov[0].iov_base, Min(iov[0].iov_len, (size_t) 3000), offset);
    };

    std::vector<TestPage> pages;
    for (BlockNumber b = 0; b < 4; b++)
        pages.emplace_back(200 + b);
    const void *writes[4] = {pages[0].data, pages[1].data, pages[3].data, pages[2].data};
    smgrwritev(reln, MAIN_FORKNUM, 2, writes, 4, false);

    std::vector<TestPage> read(4);
    void *reads[4] = {read[0].data, read[1].data, read[2].data, read[3].data};
    smgrreadv(reln, MAIN_FORKNUM, 2, reads, 4);
    EXPECT_TRUE(read[0].is_for(200));
    EXPECT_TRUE(read[1].is_for(201));
    EXPECT_TRUE(read[2].is_for(203));
    EXPECT_TRUE(read[3].is_for(202));

    /* A write that makes no progress fails instead of spinning. */
    file_system_calls.pwritev = [](int, const struct iovec *, int, off_t) -> ssize_t {
        return 0;
    };
    ErrorData *error = capture_error([&] { smgrwrite(reln, MAIN_FORKNUM, 0, pages[0].data, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not write blocks 0..0 in file \"base/5/16450\": No space left on device");
    EXPECT_STREQ(error->hint, "Check free disk space.");
}

TEST_F(RelationStorage, TransfersStayInsideOneSegment)
{
    SMgrRelation reln = make_relation(16460, 20);
    std::vector<TestPage> pages(17);
    void *buffers[17];
    for (int i = 0; i < 17; i++)
        buffers[i] = pages[i].data;

    ErrorData *error = capture_error([&] { smgrreadv(reln, MAIN_FORKNUM, 0, buffers, 17); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "read crosses segment boundary");

    TestPage last(0);
    smgrextend(reln, MAIN_FORKNUM, RELSEG_SIZE + 1, last.data, false);
    error = capture_error([&] { smgrreadv(reln, MAIN_FORKNUM, RELSEG_SIZE - 1, buffers, 2); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "read crosses segment boundary");
    error = capture_error([&] {
        smgrwritev(reln, MAIN_FORKNUM, RELSEG_SIZE - 1, (const void **) buffers, 2, false);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "write crosses segment boundary");

    /* Sixteen blocks in one go is the most, and fine. */
    smgrreadv(reln, MAIN_FORKNUM, 2, buffers, 16);
    EXPECT_TRUE(pages[15].is_for(17));
}

TEST_F(RelationStorage, ReadPastTheEndDuringReplayGivesZeros)
{
    SMgrRelation reln = make_relation(16470, 3);
    TestPage page(0);
    memset(page.data, 0x55, BLCKSZ);

    for (int mode = 0; mode < 2; mode++) {
        InRecovery = mode == 0;
        zero_damaged_pages = mode == 1;
        std::vector<TestPage> pages(3);
        void *buffers[3] = {pages[0].data, pages[1].data, pages[2].data};
        memset(pages[1].data, 0x55, BLCKSZ);
        smgrreadv(reln, MAIN_FORKNUM, 2, buffers, 3);
        EXPECT_TRUE(pages[0].is_for(2)) << mode;
        EXPECT_TRUE(pages[1].is_zero()) << mode;
        EXPECT_TRUE(pages[2].is_zero()) << mode;
    }
}

TEST_F(RelationStorage, DroppedMainForkWaitsForACheckpoint)
{
    /* Truncating and dropping tell every process through the invalidation queue. */
    TestSharedMemory shmem;
    SMgrRelation reln = make_relation(16480, 4);
    smgrcreate(reln, FSM_FORKNUM, false);
    TestPage page(0);
    smgrextend(reln, MAIN_FORKNUM, 2 * RELSEG_SIZE, page.data, false);
    ASSERT_TRUE(file_exists("base/5/16480.2"));

    smgrdounlinkall(&reln, 1, false);
    EXPECT_EQ(file_size("base/5/16480"), 0) << "the first segment stays, empty";
    EXPECT_FALSE(file_exists("base/5/16480.1"));
    EXPECT_FALSE(file_exists("base/5/16480.2"));
    EXPECT_FALSE(file_exists("base/5/16480_fsm")) << "other forks go at once";

    /* The next checkpoint removes it; its pending syncs were forgotten, so none fails. */
    ReportCapture capture;
    checkpoint_files();
    EXPECT_FALSE(file_exists("base/5/16480"));
    EXPECT_TRUE(capture.at_least(WARNING).empty());

    /* During replay (and for temporary relations) everything goes at once. */
    SMgrRelation replayed = make_relation(16481, 2);
    RelFileLocator locator = replayed->locator.locator;
    DropRelationFiles(&locator, 1, true);
    EXPECT_FALSE(file_exists("base/5/16481"));

    SMgrRelation temporary = open_relation(16482, 3);
    smgrcreate(temporary, MAIN_FORKNUM, false);
    smgrextend(temporary, MAIN_FORKNUM, 0, page.data, false);
    EXPECT_TRUE(file_exists("base/5/t3_16482"));
    smgrdounlinkall(&temporary, 1, false);
    EXPECT_FALSE(file_exists("base/5/t3_16482"));
}

/* The files the sync calls reached. */
std::vector<std::string> synced_paths;

TEST_F(RelationStorage, TemporaryRelationsAreNeverSynced)
{
    synced_paths.clear();
    file_system_calls.fsync = [](int fd) {
        char link[64], target[MAXQZPATH];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof(target) - 1);
        synced_paths.push_back(std::string(target, length > 0 ? length : 0));
        return 0;
    };

    SMgrRelation temporary = open_relation(16490, 3);
    smgrcreate(temporary, MAIN_FORKNUM, false);
    TestPage page(0);
    smgrextend(temporary, MAIN_FORKNUM, 0, page.data, false);
    smgrwrite(temporary, MAIN_FORKNUM, 0, page.data, false);
    make_relation(16491, 2);
    checkpoint_files();
    EXPECT_EQ(synced_paths, std::vector<std::string>{scratch_.path() + "/base/5/16491"})
        << "only the permanent relation's segment";
}

TEST_F(RelationStorage, EntriesEndWithTheTransactionUnlessPinned)
{
    SMgrRelation pinned = make_relation(16500, 1);
    SMgrRelation loose = make_relation(16501, 1);
    smgrpin(pinned);
    pinned->target_block = 7;
    loose->target_block = 7;

    AtEOXact_SMgr();
    EXPECT_EQ(open_relation(16500), pinned);
    EXPECT_EQ(pinned->target_block, 7u) << "a pinned entry survives";
    EXPECT_EQ(open_relation(16501)->target_block, InvalidBlockNumber) << "a new entry";

    /* Releasing keeps the entry but forgets what it knew; files reopen on demand. */
    smgrrelease(pinned);
    EXPECT_EQ(pinned->target_block, InvalidBlockNumber);
    EXPECT_EQ(pinned->open_segments[MAIN_FORKNUM], 0);
    EXPECT_TRUE(read_block(pinned, 0).is_for(0));
    EXPECT_TRUE(ProcessBarrierSmgrRelease());
    EXPECT_EQ(pinned->open_segments[MAIN_FORKNUM], 0);
    smgrunpin(pinned);
    smgrdestroyall();
}

} // namespace

/*
 * slru_test.cpp
 *    The status-log page cache: buffer-count settings, segment names and directory scans,
 *    reads of missing segments in and out of replay, writes that create files, injected
 *    write and close failures (the slot stays consistent and the next call works), the
 *    existence check, truncation, and a random workload over more pages than slots checked
 *    against a model.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/slru.h"
#include "access/xlogutils.h"
#include "error_capture.h"
#include "storage/fd.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "../../storage/storage_test_support.h"

namespace {

/* Plain page order: the test instance never wraps around. */
bool
plain_page_precedes(int64 page1, int64 page2)
{
    return page1 < page2;
}

constexpr int TEST_SLOTS = 16;

/* A test instance of 16 slots (one bank) in a fresh main segment and scratch directory. */
class SlruTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static bool requested = false;
        if (!requested) {
            process_shmem_requests_in_progress = true;
            RequestAddinShmemSpace(2 * SimpleLruShmemSize(TEST_SLOTS, 0));
            process_shmem_requests_in_progress = false;
            requested = true;
        }
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        workdir_ = std::make_unique<ScratchWorkDir>();
        ASSERT_EQ(mkdir("test_slru", 0700), 0);
        init_instance(false);
    }

    void TearDown() override
    {
        LWLockReleaseAll();
        InRecovery = false;
        slru_close_file = CloseTransientFile;
        workdir_.reset();
        shmem_.reset();
    }

    void init_instance(bool long_names)
    {
        ctl_.PagePrecedes = plain_page_precedes;
        SimpleLruInit(&ctl_, long_names ? "test slru long" : "test slru", TEST_SLOTS, 0,
                      "test_slru", LWTRANCHE_XACT_BUFFER, LWTRANCHE_XACT_SLRU, SYNC_HANDLER_NONE,
                      long_names);
    }

    /* Zeroes the page, stamps it with value and leaves it dirty in the cache. */
    int zero_and_stamp(int64 pageno, uint32 value)
    {
        LWLockAcquire(SimpleLruGetBankLock(&ctl_, pageno), LWMODE_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(&ctl_, pageno);
        memcpy(ctl_.shared->page_buffer[slotno], &value, sizeof(value));
        LWLockRelease(SimpleLruGetBankLock(&ctl_, pageno));
        return slotno;
    }

    void write_slot(int slotno)
    {
        LWLock *lock = &ctl_.shared->bank_locks[slotno / SLRU_BANK_SIZE].lock;
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        SimpleLruWritePage(&ctl_, slotno);
        LWLockRelease(lock);
    }

    uint32 read_stamp(int64 pageno)
    {
        int slotno = SimpleLruReadPage_ReadOnly(&ctl_, pageno, 77);
        uint32 value;
        memcpy(&value, ctl_.shared->page_buffer[slotno], sizeof(value));
        LWLockRelease(SimpleLruGetBankLock(&ctl_, pageno));
        return value;
    }

    std::set<std::string> files()
    {
        std::set<std::string> names;
        DIR *dir = opendir("test_slru");
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(dir);
        return names;
    }

    std::unique_ptr<TestSharedMemory> shmem_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    SlruCtlData ctl_;
};

TEST(SlruSettings, BufferCountsMustBeMultiplesOfSixteen)
{
    struct Case
    {
        int value;
        bool accepted;
    } cases[] = {{0, true}, {16, true}, {32, true}, {24, false}, {1, false}, {131072, true}};
    for (const Case &c : cases) {
        int value = c.value;
        GUC_check_errdetail_string = nullptr;
        EXPECT_EQ(check_slru_buffers("transaction_buffers", &value), c.accepted) << c.value;
        if (!c.accepted)
            EXPECT_STREQ(GUC_check_errdetail_string,
                         "\"transaction_buffers\" must be a multiple of 16.");
    }
    GUC_check_errdetail_string = nullptr;
}

TEST(SlruSettings, AutotunedCountFollowsSharedBuffers)
{
    int saved = NBuffers;
    struct Case
    {
        int nbuffers;
        int expected;
    } cases[] = {{16384, 32}, {1000, 16}, {1000000, 1024}, {8192 + 511, 16}, {40000, 64}};
    for (const Case &c : cases) {
        NBuffers = c.nbuffers;
        EXPECT_EQ(SimpleLruAutotuneBuffers(512, 1024), c.expected) << c.nbuffers;
    }
    NBuffers = saved;
}

TEST_F(SlruTest, SegmentNamesAreReadAndOthersIgnored)
{
    for (const char *name : {"0000", "1A2B3", "000", "0000.tmp", "00001A2B3C", "00a0", "FFFFFF"})
        close(open((std::string("test_slru/") + name).c_str(), O_CREAT | O_WRONLY, 0600));

    std::map<std::string, int64> seen;
    SlruScanDirectory(
        &ctl_,
        [](SlruCtl, char *filename, int64 segpage, void *data) {
            (*(std::map<std::string, int64> *) data)[filename] = segpage;
            return false;
        },
        &seen);
    std::map<std::string, int64> expected = {
        {"0000", 0}, {"1A2B3", 0x1A2B3LL * 32}, {"FFFFFF", 0xFFFFFFLL * 32}};
    EXPECT_EQ(seen, expected);

    char path[MAXQZPATH];
    SlruFileName(&ctl_, path, 0x1A2B3);
    EXPECT_STREQ(path, "test_slru/1A2B3");
    SlruFileName(&ctl_, path, 7);
    EXPECT_STREQ(path, "test_slru/0007");
}

TEST_F(SlruTest, LongSegmentNamesHaveFifteenDigits)
{
    init_instance(true);
    char path[MAXQZPATH];
    SlruFileName(&ctl_, path, 0x1A2B3);
    EXPECT_STREQ(path, "test_slru/00000000001A2B3");

    for (const char *name : {"0000", "0000000000001A2"})
        close(open((std::string("test_slru/") + name).c_str(), O_CREAT | O_WRONLY, 0600));
    std::vector<int64> seen;
    SlruScanDirectory(
        &ctl_,
        [](SlruCtl, char *, int64 segpage, void *data) {
            ((std::vector<int64> *) data)->push_back(segpage);
            return false;
        },
        &seen);
    EXPECT_EQ(seen, std::vector<int64>{0x1A2LL * 32});
}

TEST_F(SlruTest, MissingSegmentIsAnErrorOutsideReplayAndZeroesInReplay)
{
    ErrorData *error = capture_error([&] { read_stamp(40); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not access status of transaction 77");
    EXPECT_STREQ(error->detail, "Could not open file \"test_slru/0001\": No such file or directory.");
    FreeErrorData(error);

    /* The failed read left the slot empty: the page is read again, now in replay. */
    InRecovery = true;
    ReportCapture reports(LOG);
    EXPECT_EQ(read_stamp(40), 0u);
    EXPECT_TRUE(reports.has(LOG, "file \"test_slru/0001\" doesn't exist, reading as zeroes"));
}

TEST_F(SlruTest, ReadOnlyHitTakesTheBankLockSharedAndAMissExclusive)
{
    write_slot(zero_and_stamp(5, 55));
    int slotno = SimpleLruReadPage_ReadOnly(&ctl_, 5, 1);
    EXPECT_TRUE(LWLockHeldByMeInMode(SimpleLruGetBankLock(&ctl_, 5), LWMODE_SHARED));
    EXPECT_EQ(ctl_.shared->page_number[slotno], 5);
    LWLockRelease(SimpleLruGetBankLock(&ctl_, 5));

    /* Evicted (the bank is refilled), the page is read from its file under the exclusive lock. */
    for (int64 page = 100; page < 100 + TEST_SLOTS; page++)
        write_slot(zero_and_stamp(page, (uint32) page));
    slotno = SimpleLruReadPage_ReadOnly(&ctl_, 5, 1);
    EXPECT_TRUE(LWLockHeldByMeInMode(SimpleLruGetBankLock(&ctl_, 5), LWMODE_EXCLUSIVE));
    uint32 value;
    memcpy(&value, ctl_.shared->page_buffer[slotno], sizeof(value));
    EXPECT_EQ(value, 55u);
    LWLockRelease(SimpleLruGetBankLock(&ctl_, 5));
}

TEST_F(SlruTest, WritingALaterPageCreatesTheSegmentAndExistenceFollowsItsLength)
{
    /* Page 33 is the second page of segment 1: the file is created, page 32 is a hole. */
    write_slot(zero_and_stamp(33, 0xABCD));
    struct stat st;
    ASSERT_EQ(stat("test_slru/0001", &st), 0);
    EXPECT_EQ(st.st_size, 2 * BLCKSZ);

    struct Case
    {
        int64 page;
        bool exists;
    } cases[] = {{32, true}, {33, true}, {34, false}, {0, false}, {63, false}};
    for (const Case &c : cases)
        EXPECT_EQ(SimpleLruDoesPhysicalPageExist(&ctl_, c.page), c.exists) << c.page;

    /* A segment file one page long. */
    write_slot(zero_and_stamp(0, 5));
    EXPECT_TRUE(SimpleLruDoesPhysicalPageExist(&ctl_, 0));
    EXPECT_FALSE(SimpleLruDoesPhysicalPageExist(&ctl_, 1));
}

TEST_F(SlruTest, ShortSegmentFileReportsReadTooFewBytes)
{
    int fd = open("test_slru/0000", O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    ErrorData *error = capture_error([&] { read_stamp(0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail,
                 "Could not read from file \"test_slru/0000\" at offset 0: read too few bytes.");
    FreeErrorData(error);
}

/* A write that the file-size limit refuses: the error, a dirty page, then a retry that works. */
TEST_F(SlruTest, FailedWriteRaisesAndLeavesThePageDirty)
{
    int slotno = zero_and_stamp(1, 0x1234);

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = {BLCKSZ, saved.rlim_max};
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    ErrorData *error = capture_error([&] { write_slot(slotno); });
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not access status of transaction 0");
    EXPECT_STREQ(error->detail,
                 "Could not write to file \"test_slru/0000\" at offset 8192: File too large.");
    FreeErrorData(error);
    EXPECT_EQ(ctl_.shared->page_status[slotno], SLRU_PAGE_VALID);
    EXPECT_TRUE(ctl_.shared->page_dirty[slotno]);

    SimpleLruWriteAll(&ctl_, true);
    EXPECT_FALSE(ctl_.shared->page_dirty[slotno]);
    EXPECT_TRUE(SimpleLruDoesPhysicalPageExist(&ctl_, 1));
}

int
open_descriptor_count()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr)
        count++;
    closedir(dir);
    return count;
}

/* A write-all pass whose second segment cannot be written: the batch's files are closed. */
TEST_F(SlruTest, FailedWriteInAWriteAllPassClosesItsFiles)
{
    int first = zero_and_stamp(0, 1);
    int second = zero_and_stamp(40, 2); /* segment 1, offset 65,536 */
    int descriptors = open_descriptor_count();

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = {BLCKSZ, saved.rlim_max};
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    ErrorData *error = capture_error([&] { SimpleLruWriteAll(&ctl_, true); });
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail,
                 "Could not write to file \"test_slru/0001\" at offset 65536: File too large.");
    FreeErrorData(error);
    EXPECT_FALSE(ctl_.shared->page_dirty[first]);
    EXPECT_TRUE(ctl_.shared->page_dirty[second]);
    EXPECT_EQ(open_descriptor_count(), descriptors);

    SimpleLruWriteAll(&ctl_, true);
    EXPECT_FALSE(ctl_.shared->page_dirty[second]);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

int
failing_close(int fd)
{
    CloseTransientFile(fd);
    errno = EIO;
    return -1;
}

/*
 * The existence check opened and measured the file: a failing close raises its error
 * instead of answering "absent", which would make callers zero and overwrite the page.
 */
TEST_F(SlruTest, CloseFailureOfTheExistenceCheckRaisesTheCloseError)
{
    write_slot(zero_and_stamp(0, 9));
    slru_close_file = failing_close;
    ErrorData *error = capture_error([&] { SimpleLruDoesPhysicalPageExist(&ctl_, 0); });
    slru_close_file = CloseTransientFile;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_IO_ERROR);
    EXPECT_STREQ(error->detail, "Could not close file \"test_slru/0000\": Input/output error.");
    FreeErrorData(error);

    EXPECT_TRUE(SimpleLruDoesPhysicalPageExist(&ctl_, 0));
}

TEST_F(SlruTest, CloseFailuresOfReadsAndWritesLeaveSlotsRetryable)
{
    int slotno = zero_and_stamp(2, 42);
    slru_close_file = failing_close;
    ErrorData *error = capture_error([&] { write_slot(slotno); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail, "Could not close file \"test_slru/0000\": Input/output error.");
    FreeErrorData(error);
    EXPECT_TRUE(ctl_.shared->page_dirty[slotno]);

    /* Evict page 2 by filling the bank with other pages, then read it back with a bad close. */
    slru_close_file = CloseTransientFile;
    write_slot(slotno);
    for (int64 page = 100; page < 100 + TEST_SLOTS; page++)
        write_slot(zero_and_stamp(page, (uint32) page));
    slru_close_file = failing_close;
    error = capture_error([&] { read_stamp(2); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail, "Could not close file \"test_slru/0000\": Input/output error.");
    FreeErrorData(error);

    slru_close_file = CloseTransientFile;
    EXPECT_EQ(read_stamp(2), 42u);
}

TEST_F(SlruTest, TruncationRemovesOnlyWholeSegmentsBeforeTheCutoff)
{
    for (int64 page : {0, 31, 32, 64, 95, 96})
        write_slot(zero_and_stamp(page, (uint32) page));
    EXPECT_EQ(files(), (std::set<std::string>{"0000", "0001", "0002", "0003"}));

    /* Cutoff 95: segment 2 (pages 64-95) still holds page 95. */
    SimpleLruTruncate(&ctl_, 95);
    EXPECT_EQ(files(), (std::set<std::string>{"0002", "0003"}));
    EXPECT_EQ(read_stamp(96), 96u);

    /* A cutoff after the latest page is apparent wraparound: nothing goes. */
    ReportCapture reports(LOG);
    SimpleLruTruncate(&ctl_, 500);
    EXPECT_TRUE(reports.has(LOG, "could not truncate directory \"test_slru\": apparent wraparound"));
    EXPECT_EQ(files(), (std::set<std::string>{"0002", "0003"}));
}

TEST_F(SlruTest, TruncationWritesOrDropsCachedPagesBeforeTheCutoff)
{
    zero_and_stamp(3, 3);      /* dirty, before the cutoff: written then dropped */
    zero_and_stamp(70, 70);    /* the latest page */
    SimpleLruTruncate(&ctl_, 64);
    for (int slotno = 0; slotno < TEST_SLOTS; slotno++)
        if (ctl_.shared->page_status[slotno] != SLRU_PAGE_EMPTY)
            EXPECT_GE(ctl_.shared->page_number[slotno], 64);
    EXPECT_EQ(files(), std::set<std::string>{});

    SlruDeleteSegment(&ctl_, 2);
    for (int slotno = 0; slotno < TEST_SLOTS; slotno++)
        EXPECT_EQ(ctl_.shared->page_status[slotno], SLRU_PAGE_EMPTY);
    EXPECT_EQ(files(), std::set<std::string>{});
}

/*
 * Many more pages than slots, random zeroing, stamping, reading and write-all passes; after
 * every step each page reads back what the model says it holds.
 */
TEST_F(SlruTest, RandomWorkloadMatchesAModel)
{
    std::mt19937 random(24);
    std::map<int64, uint32> model;
    for (int step = 0; step < 3000; step++) {
        int64 page = random() % 80;
        switch (random() % 4) {
            case 0:
                if (model.count(page) == 0) {
                    zero_and_stamp(page, 0);
                    model[page] = 0;
                }
                break;
            case 1:
                if (model.count(page) != 0) {
                    uint32 value = (uint32) random();
                    LWLockAcquire(SimpleLruGetBankLock(&ctl_, page), LWMODE_EXCLUSIVE);
                    int slotno = SimpleLruReadPage(&ctl_, page, true, 1);
                    memcpy(ctl_.shared->page_buffer[slotno], &value, sizeof(value));
                    ctl_.shared->page_dirty[slotno] = true;
                    LWLockRelease(SimpleLruGetBankLock(&ctl_, page));
                    model[page] = value;
                }
                break;
            case 2:
                if (model.count(page) != 0)
                    ASSERT_EQ(read_stamp(page), model[page]) << "step " << step;
                break;
            case 3:
                if (random() % 20 == 0)
                    SimpleLruWriteAll(&ctl_, true);
                break;
        }
    }
    for (const auto &[page, value] : model)
        EXPECT_EQ(read_stamp(page), value) << page;
}

}  // namespace

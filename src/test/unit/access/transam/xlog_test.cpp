/*
 * xlog_test.cpp
 *    Insertion, writing and flushing of the log: concurrent inserters leave one valid chain
 *    of records, what XLogFlush returned for survives the process being killed, damaged
 *    files are caught by the CRC, group commit saves synchronisations without returning
 *    early, flushed positions take no lock, stale image decisions are redone, reading from
 *    the buffers, and the misuse errors of record assembly.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <signal.h>
#include <sys/mman.h>

#include <random>

#include "error_capture.h"
#include "executor/instrument.h"
#include "forked_child.h"
#include "miscadmin.h"
#include "storage/bufpage.h"
#include "wal_test_support.h"

namespace {

const RelFileLocator kLocator = {1663, 5, 16384};

/* Inserts one record of main data; returns its end. */
XLogRecPtr
insert_data(const void *data, uint32 length, uint8 info = 0x10)
{
    XLogBeginInsert();
    XLogRegisterData(data, length);
    return XLogInsert(20, info);
}

/* Main data that names its writer and its place in the writer's sequence. */
struct Stamp
{
    uint32 writer;
    uint32 sequence;
};

} // namespace

/*
 * Eight processes insert records of many sizes at once through 16 buffer pages (so slots
 * are reused while others copy): the files hold one unbroken chain, each record's
 * previous-record field names the one before it, and each writer's records are all there in
 * its order.
 */
TEST_F(WalTest, ConcurrentInsertersLeaveOneValidChain)
{
    const int writers = 8;
    const int per_writer = 300;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int w = 0; w < writers; w++) {
        children.push_back(std::make_unique<ForkedChild>([w](ForkedChild &self) {
            become_forked_server_process();
            std::mt19937 random(w);
            std::string buffer(3000, (char) ('a' + w));
            for (int i = 0; i < per_writer; i++) {
                Stamp stamp = {(uint32) w, (uint32) i};
                memcpy(buffer.data(), &stamp, sizeof(stamp));
                insert_data(buffer.data(), sizeof(stamp) + random() % 2900);
            }
            XLogFlush(XactLastRecEnd);
            return 0;
        }));
    }
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0);

    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);

    SegmentReader reader;
    std::vector<ReadRecord> records;
    ASSERT_EQ(reader.read_all(kFirstRecord, end, &records), "");
    ASSERT_EQ(records.size(), (size_t) writers * per_writer);

    std::vector<uint32> next_sequence(writers, 0);
    for (size_t i = 0; i < records.size(); i++) {
        if (i > 0)
            EXPECT_EQ(records[i].header()->prev, records[i - 1].start) << "record " << i;
        Stamp stamp;
        size_t data_offset = (uint8) records[i].bytes[24] == BLOCK_ID_DATA_SHORT ? 26 : 29;
        memcpy(&stamp, records[i].bytes.data() + data_offset, sizeof(stamp));
        ASSERT_LT(stamp.writer, (uint32) writers);
        EXPECT_EQ(stamp.sequence, next_sequence[stamp.writer]++) << "writer " << stamp.writer;
    }
}

/* A process killed right after XLogFlush returned: every byte up to it is in the files. */
TEST_F(WalTest, FlushedRecordsSurviveTheProcessBeingKilled)
{
    ForkedChild child([](ForkedChild &self) {
        become_forked_server_process();
        std::string payload(5000, 'k');
        XLogRecPtr end = 0;
        for (int i = 0; i < 40; i++)
            end = insert_data(payload.data(), 100 + i * 97);
        XLogFlush(end);
        self.send(end);
        raise(SIGKILL);
        return 0;
    });
    XLogRecPtr flushed = child.receive();
    EXPECT_EQ(child.wait(), 100 + SIGKILL);
    ASSERT_NE(flushed, UINT64_MAX);

    SegmentReader reader;
    std::vector<ReadRecord> records;
    EXPECT_EQ(reader.read_all(kFirstRecord, flushed, &records), "");
    EXPECT_EQ(records.size(), 40u);
    EXPECT_EQ(XLOG_ALIGN(records.back().end), flushed);
}

/* A torn last page or one flipped byte in the last record fails the record's CRC. */
TEST_F(WalTest, DamageToTheLastRecordIsCaught)
{
    std::string long_payload(2 * XLOG_BLCKSZ, 'L');
    XLogRecPtr end = 0;
    for (int i = 0; i < 10; i++)
        end = insert_data(long_payload.data(), 300);
    end = insert_data(long_payload.data(), (uint32) long_payload.size());
    XLogRecPtr last_start = ProcLastRecPtr;
    XLogFlush(end);

    SegmentReader reader;
    std::vector<ReadRecord> records;
    ASSERT_EQ(reader.read_all(kFirstRecord, end, &records), "");
    ASSERT_EQ(records.size(), 11u);

    struct Case
    {
        const char *what;
        XLogRecPtr position;
        std::string bytes;
    };
    XLogRecPtr last_page = XLogPageStart(end - 1);
    XLogRecPtr torn_from =
        last_page + SizeOfXLogShortPHD + (end - last_page - SizeOfXLogShortPHD) / 2;
    std::string original_byte = read_log_bytes(last_start + 100, last_start + 101);
    const Case cases[] = {
        /* The write of the last page stopped halfway through the record's tail. */
        {"torn last page", torn_from, std::string(last_page + XLOG_BLCKSZ - torn_from, '\0')},
        {"flipped byte", last_start + 100, std::string(1, (char) (original_byte[0] ^ 0x10))},
    };
    for (const Case &c : cases) {
        std::string saved = read_log_bytes(c.position, c.position + c.bytes.size());
        overwrite_log_bytes(c.position, c.bytes);
        records.clear();
        std::string problem = reader.read_all(kFirstRecord, end, &records);
        EXPECT_EQ(problem, "incorrect CRC in the record at " + SegmentReader::hex(last_start))
            << c.what;
        EXPECT_EQ(records.size(), 10u) << c.what << ": every earlier record stays valid";
        overwrite_log_bytes(c.position, saved);
    }
}

namespace {

/* Counters shared by the processes of the group-commit test. */
struct SyncCounters
{
    uint64 written_upto; /* end of the last write to a segment file */
    uint64 durable_upto; /* written_upto as of the last completed synchronisation */
    uint64 syncs;
};

SyncCounters *sync_counters = nullptr;

/* The segment an open descriptor writes, through its /proc name; false for other files. */
bool
descriptor_segment(int fd, XLogSegNo *segno)
{
    char link[64], target[MAXQZPATH];
    qz_snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char *name = strrchr(target, '/');
    name = name ? name + 1 : target;
    if (!IsXLogFileName(name))
        return false;
    TimeLineID tli;
    XLogFromFileName(name, &tli, segno, wal_segment_size);
    return true;
}

ssize_t
recording_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    ssize_t result = default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
    XLogSegNo segno;
    if (result > 0 && descriptor_segment(fd, &segno)) {
        uint64 end = segno * (uint64) wal_segment_size + (uint64) offset + (uint64) result;
        uint64 current = __atomic_load_n(&sync_counters->written_upto, __ATOMIC_SEQ_CST);
        while (current < end &&
               !__atomic_compare_exchange_n(&sync_counters->written_upto, &current, end, false,
                                            __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        }
    }
    return result;
}

/* A slow disk: each synchronisation takes a millisecond, so committers pile up. */
int
counting_fsync(int fd)
{
    XLogSegNo segno;
    bool segment = descriptor_segment(fd, &segno);
    uint64 written = __atomic_load_n(&sync_counters->written_upto, __ATOMIC_SEQ_CST);
    usleep(1000);
    int result = default_file_system_calls.fsync(fd);
    if (segment && result == 0) {
        __atomic_fetch_add(&sync_counters->syncs, 1, __ATOMIC_SEQ_CST);
        uint64 current = __atomic_load_n(&sync_counters->durable_upto, __ATOMIC_SEQ_CST);
        while (current < written &&
               !__atomic_compare_exchange_n(&sync_counters->durable_upto, &current, written,
                                            false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        }
    }
    return result;
}

} // namespace

/*
 * Eight processes each flushing their own records: fewer synchronisations than flushes,
 * and no XLogFlush returns before a synchronisation covered its record.
 */
TEST_F(WalTest, GroupCommitSharesSynchronisations)
{
    sync_counters = (SyncCounters *) mmap(nullptr, sizeof(SyncCounters), PROT_READ | PROT_WRITE,
                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(sync_counters, MAP_FAILED);
    memset(sync_counters, 0, sizeof(SyncCounters));
    file_system_calls.pwritev = recording_pwritev;
    file_system_calls.fsync = counting_fsync;

    const int committers = 8;
    const int commits = 40;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int c = 0; c < committers; c++) {
        children.push_back(std::make_unique<ForkedChild>([c](ForkedChild &self) {
            become_forked_server_process();
            int early_returns = 0;
            for (int i = 0; i < commits; i++) {
                Stamp stamp = {(uint32) c, (uint32) i};
                XLogRecPtr end = insert_data(&stamp, sizeof(stamp));
                XLogFlush(end);
                if (__atomic_load_n(&sync_counters->durable_upto, __ATOMIC_SEQ_CST) < end)
                    early_returns++;
            }
            return early_returns;
        }));
    }
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0) << "flushes returned before their record was durable";

    uint64 syncs = sync_counters->syncs;
    EXPECT_GT(syncs, 0u);
    EXPECT_LT(syncs, (uint64) committers * commits);
    munmap(sync_counters, sizeof(SyncCounters));
    sync_counters = nullptr;
}

/* A flush of a position already flushed returns at once even while every lock is held. */
TEST_F(WalTest, FlushOfFlushedPositionTakesNoLock)
{
    XLogRecPtr end = insert_data("abc", 3);
    XLogFlush(end);

    ForkedChild holder([](ForkedChild &self) {
        become_forked_server_process();
        LWLockAcquire(WALWriteLock, LWMODE_EXCLUSIVE);
        LWLockAcquire(WALBufMappingLock, LWMODE_EXCLUSIVE);
        for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++)
            LWLockAcquire(&XLogCtl->insertion_locks[i].l.lock, LWMODE_EXCLUSIVE);
        self.send(1);
        self.receive();
        LWLockReleaseAll();
        return 0;
    });
    ASSERT_EQ(holder.receive(), 1u);

    /* In a process of its own, so that a wrong wait cannot hang the test. */
    ForkedChild flusher([end](ForkedChild &self) {
        XLogFlush(end);
        XLogFlush(end - 1);
        self.send(1);
        return 0;
    });
    EXPECT_TRUE(flusher.ready_within(5000)) << "XLogFlush waited for a lock";
    holder.send(0);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(flusher.wait(), 0);
}

/* Reading from the buffers: the bytes the files hold; none on another timeline or evicted. */
TEST_F(WalTest, ReadingFromTheBuffers)
{
    std::string payload(20000, 'r');
    XLogRecPtr end = insert_data(payload.data(), (uint32) payload.size());
    XLogFlush(end);

    std::string from_buffers(end - kFirstRecord, '\0');
    EXPECT_EQ(WALReadFromBuffers(from_buffers.data(), kFirstRecord, from_buffers.size(),
                                 kTestTimeline),
              from_buffers.size());
    EXPECT_EQ(from_buffers, read_log_bytes(kFirstRecord, end));
    EXPECT_EQ(WALReadFromBuffers(from_buffers.data(), kFirstRecord, 100, kTestTimeline + 1), 0u);

    ErrorData *error = capture_error([&] {
        WALReadFromBuffers(from_buffers.data(), end, XLOG_BLCKSZ * 4, kTestTimeline);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message).rfind("cannot read past end of generated WAL", 0), 0u)
        << error->message;

    /* Push the first pages out of the 16 slots: a read from there comes back short. */
    for (int i = 0; i < 20; i++)
        end = insert_data(payload.data(), 8000);
    XLogFlush(end);
    std::string again(XLOG_BLCKSZ, '\0');
    EXPECT_EQ(WALReadFromBuffers(again.data(), kFirstRecord, again.size(), kTestTimeline), 0u);
    XLogRecPtr recent = XLogPageStart(end - 1);
    EXPECT_EQ(WALReadFromBuffers(again.data(), recent, end - recent, kTestTimeline), end - recent);
}

/* Image decisions gone stale between assembly and insertion are made again, with images. */
TEST_F(WalTest, StaleImageDecisionsAreRedone)
{
    alignas(8) char page[BLCKSZ] = {0};
    struct Case
    {
        const char *what;
        XLogRecPtr page_lsn;
        XLogRecPtr shared_redo; /* the redo position a checkpoint moved to */
    };
    const Case cases[] = {
        /* This process has not seen page images switched on yet. */
        {"page images newly in effect", 0x100, 0x200},
        /* It has, but a checkpoint moved the redo position past the page's LSN since. */
        {"redo position moved past the page", 0x300, 0x400},
    };
    XLogCtl->full_page_writes = true;
    for (const Case &c : cases) {
        PageSetLSN(page, c.page_lsn);
        XLogCtl->insert_redo = c.shared_redo;
        XLogBeginInsert();
        XLogRegisterBlock(0, &kLocator, MAIN_FORKNUM, 1, page, 0);
        XLogRegisterBufData(0, "d", 1);
        XLogRecPtr end = XLogInsert(10, 0);
        XLogFlush(end);

        ReadRecord record;
        SegmentReader reader;
        ASSERT_EQ(reader.read(ProcLastRecPtr, &record), "") << c.what;
        EXPECT_EQ((uint8) record.bytes[25], BLOCKREF_HAS_IMAGE) << c.what << ": image, no data";
        EXPECT_EQ((uint8) record.bytes[32], PAGEIMG_APPLY) << c.what;

        /* With the page newer than the redo position, no image and the data instead. */
        PageSetLSN(page, c.shared_redo + 1);
        XLogBeginInsert();
        XLogRegisterBlock(0, &kLocator, MAIN_FORKNUM, 1, page, 0);
        XLogRegisterBufData(0, "d", 1);
        XLogFlush(XLogInsert(10, 0));
        ASSERT_EQ(reader.read(ProcLastRecPtr, &record), "") << c.what;
        EXPECT_EQ((uint8) record.bytes[25], BLOCKREF_HAS_DATA) << c.what;
    }
}

/* Misuse of the registration calls: each error, and the next record works afterwards. */
TEST_F(WalTest, AssemblyErrorsLeaveTheNextRecordWorking)
{
    static char big[1 << 20];
    char page[BLCKSZ] = {0};
    struct Case
    {
        const char *what;
        std::function<void()> body;
        const char *message;
        const char *detail;
    };
    const Case cases[] = {
        {"insert without begin", [] { XLogInsert(20, 0); }, "XLogBeginInsert was not called",
         nullptr},
        {"begin twice",
         [] {
             XLogBeginInsert();
             XLogBeginInsert();
         },
         "XLogBeginInsert was already called", nullptr},
        /* Beyond the largest table a process can grow: other tests may have grown it. */
        {"block id beyond the table",
         [&] {
             XLogBeginInsert();
             XLogRegisterBlock(XLR_MAX_BLOCK_ID + 1, &kLocator, MAIN_FORKNUM, 0, page, 0);
         },
         "too many registered buffers", nullptr},
        {"data for an unregistered block",
         [&] {
             XLogBeginInsert();
             XLogRegisterBlock(0, &kLocator, MAIN_FORKNUM, 0, page, 0);
             XLogRegisterBufData(1, "x", 1);
         },
         "no block with id 1 registered with WAL insertion", nullptr},
        {"one piece too many",
         [] {
             XLogBeginInsert();
             for (int i = 0; i < 21; i++)
                 XLogRegisterData("x", 1);
         },
         "too much WAL data", "20 out of 20 data segments are already in use."},
        {"block data over 65,535 bytes",
         [&] {
             XLogBeginInsert();
             XLogRegisterBlock(0, &kLocator, MAIN_FORKNUM, 0, page, 0);
             XLogRegisterBufData(0, big, 65000);
             XLogRegisterBufData(0, big, 536);
         },
         "too much WAL data",
         "Registering more than maximum 65535 bytes allowed to block 0: current 65000 bytes, "
         "adding 536 bytes."},
        {"33 block ids",
         [] { XLogEnsureRecordSpace(XLR_MAX_BLOCK_ID + 1, 0); },
         "maximum number of WAL record block references exceeded", nullptr},
        {"record over 1,020 MB",
         [] {
             XLogEnsureRecordSpace(0, 1100);
             XLogBeginInsert();
             for (int i = 0; i < 1021; i++)
                 XLogRegisterData(big, sizeof(big));
             XLogInsert(20, 0x10);
         },
         "oversized WAL record",
         "WAL record would be 1070596125 bytes (of maximum 1069547520 bytes); rmid 20 flags 16."},
    };

    for (const Case &c : cases) {
        XLogRecPtr before = GetXLogInsertRecPtr();
        ErrorData *error = capture_error(c.body);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail) << c.what;
        EXPECT_EQ(GetXLogInsertRecPtr(), before) << c.what << ": nothing was inserted";

        /* What transaction abort does; then a record goes in as usual. */
        XLogResetInsertion();
        XLogRecPtr end = insert_data("ok", 2);
        EXPECT_GT(end, before) << c.what;
    }

    /* With room made first, block id 32 registers. */
    XLogEnsureRecordSpace(XLR_MAX_BLOCK_ID, 0);
    XLogBeginInsert();
    XLogRegisterBlock(XLR_MAX_BLOCK_ID, &kLocator, MAIN_FORKNUM, 0, page, REGBLK_NO_IMAGE);
    XLogRecPtr end = XLogInsert(10, 0);
    XLogFlush(end);
    ReadRecord record;
    SegmentReader reader;
    ASSERT_EQ(reader.read(ProcLastRecPtr, &record), "");
    EXPECT_EQ((uint8) record.bytes[24], XLR_MAX_BLOCK_ID);
}

/* In bootstrap mode only the log's own records are written. */
TEST_F(WalTest, BootstrapWritesOnlyTheLogsOwnRecords)
{
    ProcessingMode saved = Mode;
    SetProcessingMode(BootstrapProcessing);
    XLogRecPtr before = GetXLogInsertRecPtr();
    EXPECT_EQ(insert_data("b", 1), (XLogRecPtr) SizeOfXLogLongPHD);
    EXPECT_EQ(GetXLogInsertRecPtr(), before);

    XLogBeginInsert();
    XLogRegisterData("c", 1);
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, 0x90);
    EXPECT_GT(end, before);
    SetProcessingMode(saved);
}

/* An info byte with the reserved bits set stops the server. */
TEST_F(WalTest, ReservedInfoBitsPanic)
{
    EXPECT_DEATH(
        {
            XLogBeginInsert();
            XLogInsert(20, 0x04);
        },
        "invalid xlog info mask 04");
}

namespace {

int write_calls = 0;

ssize_t
counting_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    XLogSegNo segno;
    if (descriptor_segment(fd, &segno))
        write_calls++;
    return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
}

} // namespace

/* How segment files are made durable, by wal_sync_method and fsync. */
TEST_F(WalTest, SyncMethodDecidesTheSynchronisations)
{
    sync_counters = (SyncCounters *) mmap(nullptr, sizeof(SyncCounters), PROT_READ | PROT_WRITE,
                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(sync_counters, MAP_FAILED);
    /* The segments exist beforehand: installing a new one synchronises it once, by any method. */
    for (XLogSegNo segno = 1; segno <= 4; segno++)
        close(XLogFileInit(segno, kTestTimeline));
    file_system_calls.fsync = counting_fsync;

    struct Case
    {
        const char *what;
        int method;
        bool fsync;
        bool expect_syncs;
    };
    const Case cases[] = {
        {"fsync", WAL_SYNC_METHOD_FSYNC, true, true},
        {"open_datasync: every write is durable", WAL_SYNC_METHOD_OPEN_DSYNC, true, false},
        {"fsync off", WAL_SYNC_METHOD_FSYNC, false, false},
    };
    std::string payload(3000, 's');
    for (const Case &c : cases) {
        wal_sync_method = c.method;
        enableFsync = c.fsync;
        memset(sync_counters, 0, sizeof(SyncCounters));
        /* Flushes within a segment, and one that finishes a segment. */
        for (int i = 0; i < 5; i++)
            XLogFlush(insert_data(payload.data(), (uint32) payload.size()));
        XLogFlush(RequestXLogSwitch(false));
        EXPECT_EQ(sync_counters->syncs > 0, c.expect_syncs) << c.what;
        EXPECT_EQ(GetFlushRecPtr(nullptr), GetXLogWriteRecPtr()) << c.what;
    }
    munmap(sync_counters, sizeof(SyncCounters));
    sync_counters = nullptr;
}

/* One write per contiguous run: a run stops at the end of the buffer area. */
TEST_F(WalTest, WritesStopAtTheEndOfTheBufferArea)
{
    /*
     * Usable bytes: 8,152 on a segment's first page (slot 0 here), 8,168 on the others.
     * Write up to 3,000 bytes into the page of slot 6, so the next write starts there.
     */
    const uint32 first_page = XLOG_BLCKSZ - SizeOfXLogLongPHD;
    const uint32 page = XLOG_BLCKSZ - SizeOfXLogShortPHD;
    static char payload[100000];
    XLogFlush(insert_data(payload, first_page + 5 * page + 3000 - 29));
    XLogRecPtr written = GetXLogWriteRecPtr();
    ASSERT_EQ(written / XLOG_BLCKSZ % 16, 6u);

    /* A record ending in slot 1, twelve pages on: slots 6 .. 15, then 0 .. 1. */
    uint32 end_usable = first_page + 16 * page + 3000;
    XLogRecPtr end = insert_data(payload, end_usable - (first_page + 5 * page + 3000) - 29);
    ASSERT_EQ(end / XLOG_BLCKSZ % 16, 1u);

    write_calls = 0;
    file_system_calls.pwritev = counting_pwritev;
    XLogFlush(end);
    file_system_calls = default_file_system_calls;
    EXPECT_EQ(write_calls, 2) << "slots 6 to 15 in one call, slots 0 and 1 in another";

    SegmentReader reader;
    std::vector<ReadRecord> records;
    EXPECT_EQ(reader.read_all(kFirstRecord, end, &records), "");
    EXPECT_EQ(records.size(), 2u);
}

/* The log writer's flush: completed pages, or an asynchronous commit on a partial page. */
TEST_F(WalTest, BackgroundFlushWritesAsynchronousCommits)
{
    EXPECT_FALSE(XLogBackgroundFlush()) << "nothing to do";

    XLogRecPtr end = insert_data("commit", 6);
    EXPECT_FALSE(XLogBackgroundFlush()) << "no completed page and no asynchronous commit";
    EXPECT_LT(GetFlushRecPtr(nullptr), end);

    XLogSetAsyncXactLSN(end);
    EXPECT_TRUE(XLogBackgroundFlush());
    EXPECT_GE(GetFlushRecPtr(nullptr), end);
    EXPECT_FALSE(XLogNeedsFlush(end));

    /* Completed pages go out without any commit asking. */
    std::string payload(3 * XLOG_BLCKSZ, 'b');
    XLogRecPtr big_end = insert_data(payload.data(), (uint32) payload.size());
    EXPECT_TRUE(XLogNeedsFlush(big_end));
    EXPECT_TRUE(XLogBackgroundFlush());
    EXPECT_GE(GetXLogWriteRecPtr(), XLogPageStart(big_end));
}

/* The process's log usage: records, images and bytes, and writes forced by full buffers. */
TEST_F(WalTest, UsageCountersGrowWithInsertion)
{
    WalUsage before = qzWalUsage;
    alignas(8) char page[BLCKSZ] = {0};
    XLogBeginInsert();
    XLogRegisterBlock(0, &kLocator, MAIN_FORKNUM, 1, page, REGBLK_FORCE_IMAGE);
    XLogInsert(10, 0);
    uint64 image_record = XactLastRecEnd - ProcLastRecPtr;
    insert_data("u", 1);
    EXPECT_EQ(qzWalUsage.wal_records - before.wal_records, 2);
    EXPECT_EQ(qzWalUsage.wal_fpi - before.wal_fpi, 1);
    EXPECT_EQ(qzWalUsage.wal_bytes - before.wal_bytes, 24 + 4 + 5 + 12 + 4 + BLCKSZ + 24 + 3u);
    EXPECT_GE(image_record, 24 + 4 + 5 + 12 + 4 + (uint64) BLCKSZ);
    EXPECT_EQ(qzWalUsage.wal_buffers_full, before.wal_buffers_full);

    /* More than the 16 buffer pages without a flush: the oldest must be written first. */
    std::string payload(20 * XLOG_BLCKSZ, 'w');
    insert_data(payload.data(), (uint32) payload.size());
    EXPECT_GT(qzWalUsage.wal_buffers_full, before.wal_buffers_full);
}

/* New-page records: images of up to 32 pages each; logged pages get the LSN, new ones not. */
TEST_F(WalTest, NewPageRecordsCarryImagesAndSetPageLSNs)
{
    const int count = 40;
    std::vector<std::vector<char>> storage(count, std::vector<char>(BLCKSZ, 0));
    std::vector<char *> pages;
    std::vector<BlockNumber> blocks;
    for (int i = 0; i < count; i++) {
        PageHeaderData header = {};
        /* Every fifth page is new (upper 0); the others have a hole to leave out. */
        if (i % 5 != 0) {
            header.lower = 100;
            header.upper = 8000;
        }
        memcpy(storage[i].data(), &header, sizeof(header));
        pages.push_back(storage[i].data());
        blocks.push_back((BlockNumber) (100 + i));
    }

    XLogRecPtr end =
        log_newpages(&kLocator, MAIN_FORKNUM, count, blocks.data(), pages.data(), true);
    XLogRecPtr second_start = ProcLastRecPtr;
    XLogFlush(end);

    SegmentReader reader;
    std::vector<ReadRecord> records;
    ASSERT_EQ(reader.read_all(kFirstRecord, end, &records), "");
    ASSERT_EQ(records.size(), 2u) << "32 pages, then 8";
    EXPECT_EQ(records[1].start, second_start);
    for (const ReadRecord &record : records) {
        EXPECT_EQ(record.header()->rmid, RM_XLOG_ID);
        EXPECT_EQ(record.header()->info, XLOG_FPI);
        /* The first block reference: an image to apply, with a hole unless the page is new. */
        EXPECT_EQ((uint8) record.bytes[25], BLOCKREF_HAS_IMAGE);
    }
    for (int i = 0; i < count; i++) {
        XLogRecPtr expected = i % 5 == 0 ? 0 : i < 32 ? XLOG_ALIGN(records[0].end) : end;
        EXPECT_EQ(PageGetLSN(pages[i]), expected) << "page " << i;
    }

    alignas(8) char single[BLCKSZ] = {0};
    PageHeaderData header = {};
    header.lower = 24;
    header.upper = 24;
    memcpy(single, &header, sizeof(header));
    XLogRecPtr single_end = log_newpage(&kLocator, FSM_FORKNUM, 7, single, true);
    EXPECT_EQ(PageGetLSN(single), single_end);
}

/* The position accessors: insert position, last important record, redo point, fake LSNs. */
TEST_F(WalTest, PositionAccessors)
{
    XLogRecPtr end = insert_data("i", 1);
    XLogRecPtr important = ProcLastRecPtr;
    EXPECT_EQ(GetXLogInsertRecPtr(), end);

    XLogBeginInsert();
    XLogSetRecordFlags(XLREC_UNIMPORTANT);
    XLogRegisterData("u", 1);
    XLogInsert(20, 0x10);
    EXPECT_EQ(GetLastImportantRecPtr(), important) << "unimportant records do not count";

    /* A redo-point record moves the redo position to its own start, for every process. */
    XLogBeginInsert();
    XLogInsert(RM_XLOG_ID, XLOG_CHECKPOINT_REDO);
    EXPECT_EQ(XLogCtl->insert_redo, ProcLastRecPtr);
    XLogRecPtr redo;
    bool page_writes;
    GetFullPageWriteInfo(&redo, &page_writes);
    EXPECT_EQ(redo, ProcLastRecPtr);
    EXPECT_EQ(GetLastImportantRecPtr(), ProcLastRecPtr);

    XLogRecPtr fake = GetFakeLSNForUnloggedRel();
    EXPECT_EQ(GetFakeLSNForUnloggedRel(), fake + 1);
}

/* A flush past the end of the log (a damaged page LSN) fails; the log stays usable. */
TEST_F(WalTest, FlushPastTheEndFailsAndTheLogGoesOn)
{
    XLogRecPtr end = insert_data("a", 1);
    XLogRecPtr beyond = end + 10 * XLOG_BLCKSZ;
    ReportCapture reports(LOG);
    ErrorData *error = capture_error([&] { XLogFlush(beyond); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "xlog flush request " + SegmentReader::hex(beyond) +
                  " is not satisfied --- flushed only to " + SegmentReader::hex(end));
    EXPECT_TRUE(reports.has(LOG, "request to flush past end of generated WAL; request " +
                                     SegmentReader::hex(beyond) + ", current position " +
                                     SegmentReader::hex(end)));

    XLogRecPtr next = insert_data("b", 1);
    XLogFlush(next);
    EXPECT_GE(GetFlushRecPtr(nullptr), next);
}

/* The log cannot be left in an unknown state: a failed write stops the server. */
TEST_F(WalTest, FailedLogWritePanics)
{
    for (XLogSegNo segno = 1; segno <= 1; segno++)
        close(XLogFileInit(segno, kTestTimeline));
    EXPECT_DEATH(
        {
            file_system_calls.pwritev = [](int, const struct iovec *, int, off_t) -> ssize_t {
                errno = EIO;
                return -1;
            };
            XLogFlush(insert_data("w", 1));
        },
        "could not write to log file \"000000010000000000000001\" at offset 0, length 8192");
}

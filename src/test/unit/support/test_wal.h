/*
 * test_wal.h
 *    The write-ahead log of a server-side test, started as start-up starts it before
 *    anything may log: small segments and buffers, the log directory in the data directory,
 *    the system identifier that page headers carry, segment installation allowed, insertion
 *    placed at a record start on timeline 1, and this process's record-building tables.
 *
 * Use: construct a TestWal before the main segment (TestSharedMemory) is created, since the
 * segment sizes the log's buffers by these settings; once the segment exists and the data
 * directory is the working directory, call start(). The destructor drops any half-built
 * record and restores the settings. Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_WAL_H
#define TEST_WAL_H

#include <sys/stat.h>

#include <memory>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"

constexpr int kTestSegmentSize = 1024 * 1024;
constexpr TimeLineID kTestTimeline = 1;
constexpr uint64 kTestSystemIdentifier = 0x1122334455667788ULL;

/* The first record position of segment 1: after its long page header. */
constexpr XLogRecPtr kFirstRecord = (XLogRecPtr) kTestSegmentSize + SizeOfXLogLongPHD;

/* The settings the log reads, saved and restored around a test. */
struct SavedLogSettings
{
    int segment_size = wal_segment_size;
    int buffers = XLOGbuffers;
    int sync_method = wal_sync_method;
    bool fsync = enableFsync;
    int compression = wal_compression;
    int min_size = min_wal_size_mb;
    int max_size = max_wal_size_mb;
    bool recycle = wal_recycle;
    bool init_zero = wal_init_zero;

    ~SavedLogSettings()
    {
        wal_segment_size = segment_size;
        XLOGbuffers = buffers;
        wal_sync_method = sync_method;
        enableFsync = fsync;
        wal_compression = compression;
        min_wal_size_mb = min_size;
        max_wal_size_mb = max_size;
        wal_recycle = recycle;
        wal_init_zero = init_zero;
        file_system_calls = default_file_system_calls;
    }
};

class TestWal
{
public:
    /* Sets the log's settings; buffers is the number of log buffer pages. */
    explicit TestWal(int buffers = 16)
    {
        /* The settings must exist before the test's values go in (the segment sizes by them). */
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_ = std::make_unique<SavedLogSettings>();
        wal_segment_size = kTestSegmentSize;
        XLOGbuffers = buffers;
        /* fsync with its own call, so that tests can count synchronisations. */
        wal_sync_method = WAL_SYNC_METHOD_FSYNC;
        enableFsync = true;
        wal_compression = WAL_COMPRESSION_NONE;
    }

    /* A half-built record is dropped; the settings come back with saved_. */
    ~TestWal() { XLogResetInsertion(); }

    TestWal(const TestWal &) = delete;
    TestWal &operator=(const TestWal &) = delete;

    /*
     * What start-up does once it knows where the log ends, with the main segment created
     * and the data directory the working directory: insertion continues at start, and
     * everything before start counts as written and flushed.
     */
    void start(XLogRecPtr start = kFirstRecord)
    {
        ASSERT_EQ(mkdir(XLOGDIR, 0700), 0);
        SharedControlFile->system_identifier = kTestSystemIdentifier;
        SetInstallXLogFileSegmentActive();
        XLogStartInsertionAt(start, kTestTimeline);
        InitXLogInsert();
    }

private:
    std::unique_ptr<SavedLogSettings> saved_;
};

#endif /* TEST_WAL_H */

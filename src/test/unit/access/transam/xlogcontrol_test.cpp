/*
 * xlogcontrol_test.cpp
 *    The life cycle of the log: the bytes bootstrap leaves in the control file, the faults a
 *    start refuses, the start-up sequence on a cleanly shut down cluster, shutdown, online
 *    and shutdown checkpoints with their log lines, and the checkpoint distance.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "catalog/qz_control.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "overhold/checkpointer.h"
#include "port/qz_crc32c.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "utils/resowner.h"
#include "../../storage/storage_test_support.h"

namespace {

constexpr XLogRecPtr kBootstrapCheckpoint = (XLogRecPtr) kTestSegmentSize + SizeOfXLogLongPHD;

std::string
read_file(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void
write_file(const char *path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), (std::streamsize) bytes.size());
}

template <typename T>
T
field_at(const std::string &bytes, size_t offset)
{
    T value;
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

uint32
crc_of(const std::string &bytes, size_t length)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, bytes.data(), length);
    FIN_CRC32C(crc);
    return crc;
}

/* Changes the control file's record and, when asked, recomputes its CRC. */
template <typename Change>
void
edit_control_file(Change change, bool fix_crc = true)
{
    std::string bytes = read_file(XLOG_CONTROL_FILE);
    ControlFile record;
    memcpy(&record, bytes.data(), sizeof(record));
    change(record);
    if (fix_crc)
        record.crc = crc_of(std::string((const char *) &record, sizeof(record)),
                            offsetof(ControlFile, crc));
    memcpy(bytes.data(), &record, sizeof(record));
    write_file(XLOG_CONTROL_FILE, bytes);
}

/* The first page of a segment of timeline 1. */
std::string
read_log_bytes_of_segment(XLogSegNo segno)
{
    char path[MAXQZPATH];
    XLogFilePath(path, 1, segno, wal_segment_size);
    return read_file(path).substr(0, XLOG_BLCKSZ);
}

DBState
state_on_disk()
{
    return (DBState) field_at<uint32>(read_file(XLOG_CONTROL_FILE), 16);
}

/*
 * A scratch data directory with the status logs' directories and "qz_wal", a main segment
 * with 1 MB log segments, and a cluster bootstrapped in it.
 */
class LogLifeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wal_ = std::make_unique<TestWal>();
        workdir_ = std::make_unique<ScratchWorkDir>();
        saved_data_dir_ = DataDir;
        DataDir = (char *) workdir_->path().c_str();
        for (const char *dir : {"global", "qz_wal", "qz_xact", "qz_subtrans", "qz_commit_ts",
                                "qz_multixact", "qz_multixact/offsets", "qz_multixact/members"})
            ASSERT_EQ(mkdir(dir, 0700), 0);
        create_segment();
        static bool sync_ready = false;
        if (!sync_ready) {
            InitSync();
            sync_ready = true;
        }
        if (AuxProcessResourceOwner == nullptr)
            AuxProcessResourceOwner = ResourceOwnerCreate(nullptr, "AuxiliaryProcess");
        saved_owner_ = CurrentResourceOwner;
        BootStrapXLOG(0);
    }

    void TearDown() override
    {
        LWLockReleaseAll();
        CurrentResourceOwner = saved_owner_;
        shmem_.reset();
        DataDir = saved_data_dir_;
        workdir_.reset();
        wal_.reset();
    }

    void create_segment()
    {
        TestShmemSettings settings;
        settings.max_connections = 20;
        shmem_ = std::make_unique<TestSharedMemory>(settings);
        shmem_->take_process_entry();
        /* As a new server's segment: in recovery until start-up ends it. */
        XLogCtl->recovery_state = RECOVERY_STATE_CRASH;
    }

    /* What a new server does: the control file first, then a fresh segment, then start-up. */
    void restart()
    {
        shmem_.reset();
        LocalProcessControlFile(false);
        create_segment();
        StartupXLOG();
        InitXLogInsert();
    }

    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestSharedMemory> shmem_;
    char *saved_data_dir_ = nullptr;
    ResourceOwner saved_owner_ = nullptr;
};

/* The control file after bootstrap with 1 MB segments, byte for byte where it is fixed. */
TEST_F(LogLifeTest, BootstrapWritesTheControlFileFormat)
{
    std::string bytes = read_file(XLOG_CONTROL_FILE);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(field_at<uint32>(bytes, 8), 1800u);
    EXPECT_EQ(field_at<uint32>(bytes, 12), 202506291u);
    EXPECT_EQ(field_at<uint32>(bytes, 16), (uint32) DB_SHUTDOWNED);
    EXPECT_EQ(field_at<uint64>(bytes, 32), kBootstrapCheckpoint);
    EXPECT_EQ(field_at<uint64>(bytes, 40), kBootstrapCheckpoint) << "the checkpoint's redo";
    EXPECT_EQ(field_at<uint64>(bytes, 128), 1000u);
    EXPECT_EQ(field_at<uint32>(bytes, 204), 8u);
    EXPECT_EQ(field_at<double>(bytes, 208), 1234567.0);
    EXPECT_EQ(field_at<uint32>(bytes, 216), 8192u);
    EXPECT_EQ(field_at<uint32>(bytes, 220), 131072u);
    EXPECT_EQ(field_at<uint32>(bytes, 224), 8192u);
    EXPECT_EQ(field_at<uint32>(bytes, 228), 1048576u);
    EXPECT_EQ(field_at<uint32>(bytes, 232), 64u);
    EXPECT_EQ(field_at<uint32>(bytes, 236), 32u);
    EXPECT_EQ(field_at<uint32>(bytes, 240), 1996u);
    EXPECT_EQ(field_at<uint32>(bytes, 244), 2048u);
    EXPECT_EQ(bytes[248], 1);
    EXPECT_EQ(bytes[256], 1);
    EXPECT_EQ(field_at<uint32>(bytes, 292), crc_of(bytes, 292));
    EXPECT_EQ(bytes.find_first_not_of('\0', 296), std::string::npos);
    /* The nonce is random, not left zero. */
    EXPECT_NE(std::string(bytes, 257, 32), std::string(32, '\0'));

    /* The first page: a long header, then the shutdown checkpoint record at offset 40. */
    std::string page = read_log_bytes_of_segment(1);
    EXPECT_EQ(field_at<uint16>(page, 0), XLOG_PAGE_MAGIC);
    EXPECT_EQ(field_at<uint16>(page, 2), PAGEHDR_LONG_HEADER);
    EXPECT_EQ(field_at<uint64>(page, 8), (uint64) kTestSegmentSize);
    EXPECT_EQ(field_at<uint64>(page, 24), field_at<uint64>(bytes, 0)) << "system identifier";
    EXPECT_EQ(field_at<uint32>(page, 40), 114u);
    EXPECT_EQ((uint8) page[40 + 16], XLOG_CHECKPOINT_SHUTDOWN);
    EXPECT_EQ((uint8) page[40 + 24], 255);
    EXPECT_EQ((uint8) page[40 + 25], 88);
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, page.data() + 64, 90);
    COMP_CRC32C(crc, page.data() + 40, 20);
    FIN_CRC32C(crc);
    EXPECT_EQ(field_at<uint32>(page, 60), crc);
}

/* A cluster is created once: an existing control file is never overwritten. */
TEST_F(LogLifeTest, BootstrapRefusesAnExistingControlFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string before = read_file(XLOG_CONTROL_FILE);
    EXPECT_DEATH(BootStrapXLOG(0), "could not create file \"global/qz_control\"");
    EXPECT_EQ(read_file(XLOG_CONTROL_FILE), before);
}

/* Each damaged record is refused at start with its FATAL. */
TEST_F(LogLifeTest, DamagedControlFilesAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string original = read_file(XLOG_CONTROL_FILE);

    struct Case
    {
        const char *what;
        std::function<void()> damage;
        bool through_startup; /* found by the start-up sequence, not by reading */
        const char *expected;
    } const cases[] = {
        {"flipped byte", [] { edit_control_file([](ControlFile &r) { r.catalog_version ^= 0x10; },
                                                false); },
         false, "incorrect checksum in control file"},
        {"flipped byte late in the record",
         [] { edit_control_file([](ControlFile &r) { r.mock_authentication_nonce[31] ^= 1; },
                                false); },
         false, "incorrect checksum in control file"},
        {"other byte order",
         [] { edit_control_file([](ControlFile &r) { r.control_version = 0x08070000; }); }, false,
         "The database cluster was initialized with QZ_CONTROL_VERSION 134676480 \\(0x08070000\\)"
         ".*mismatched byte ordering.*mkcluster"},
        {"state 0", [] { edit_control_file([](ControlFile &r) { r.state = DB_STARTUP; }); }, true,
         "control file contains invalid database cluster state"},
        {"checkpoint at page offset 16",
         [] {
             edit_control_file([](ControlFile &r) {
                 r.checkpoint_location = (XLogRecPtr) kTestSegmentSize + XLOG_BLCKSZ + 16;
             });
         },
         true, "control file contains invalid checkpoint location"},
    };
    for (const Case &c : cases) {
        write_file(XLOG_CONTROL_FILE, original);
        c.damage();
        bool through_startup = c.through_startup;
        EXPECT_EXIT(
            {
                LocalProcessControlFile(true);
                if (through_startup)
                    StartupXLOG();
                _exit(0);
            },
            testing::ExitedWithCode(1), c.expected)
            << c.what;
    }
    write_file(XLOG_CONTROL_FILE, original);
}

/* Segment sizes: powers of two from 1 MB to 1 GB only. */
TEST_F(LogLifeTest, SegmentSizesOutsideTheRangeAreRefused)
{
    std::string original = read_file(XLOG_CONTROL_FILE);
    int saved_min = min_wal_size_mb, saved_max = max_wal_size_mb;
    min_wal_size_mb = max_wal_size_mb = 4096;

    struct
    {
        uint32 size;
        bool accepted;
    } const cases[] = {
        {3u * 1024 * 1024, false}, {512u * 1024, false}, {2048u * 1024 * 1024, false},
        {1024u * 1024, true},      {1024u * 1024 * 1024, true},
    };
    for (const auto &c : cases) {
        write_file(XLOG_CONTROL_FILE, original);
        uint32 size = c.size;
        edit_control_file([size](ControlFile &r) { r.wal_segment_size = size; });
        ErrorData *error = capture_error([] { LocalProcessControlFile(true); });
        if (c.accepted) {
            EXPECT_EQ(error, nullptr) << c.size << ": " << (error ? error->message : "");
            EXPECT_EQ(wal_segment_size, (int) c.size);
        } else {
            ASSERT_NE(error, nullptr) << c.size;
            EXPECT_NE(strstr(error->message, "invalid WAL segment size in control file"), nullptr)
                << error->message;
            EXPECT_STREQ(error->detail,
                         "The WAL segment size must be a power of two between 1 MB and 1 GB.");
        }
        if (error != nullptr)
            FreeErrorData(error);
    }

    /* Two segments must fit in max_wal_size. */
    write_file(XLOG_CONTROL_FILE, original);
    edit_control_file([](ControlFile &r) { r.wal_segment_size = 2 * 1024 * 1024; });
    max_wal_size_mb = 2;
    ErrorData *error = capture_error([] { LocalProcessControlFile(true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "\"max_wal_size\" must be at least twice \"wal_segment_size\"");
    FreeErrorData(error);
    max_wal_size_mb = 4;
    EXPECT_EQ(capture_error([] { LocalProcessControlFile(true); }), nullptr);

    min_wal_size_mb = saved_min;
    max_wal_size_mb = saved_max;
    wal_segment_size = kTestSegmentSize;
    write_file(XLOG_CONTROL_FILE, original);
}

/* The missing status directory is created; a missing log directory stops the start. */
TEST_F(LogLifeTest, StartupChecksTheLogDirectory)
{
    {
        ReportCapture capture;
        restart();
        EXPECT_TRUE(capture.has(LOG, "creating missing WAL directory \"qz_wal/archive_status\""));
        EXPECT_TRUE(capture.has(LOG, "creating missing WAL directory \"qz_wal/summaries\""));
    }
    struct stat info;
    ASSERT_EQ(stat("qz_wal/archive_status", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rmtree("qz_wal", true);
            LocalProcessControlFile(true);
            StartupXLOG();
            _exit(0);
        },
        testing::ExitedWithCode(1), "required WAL directory \"qz_wal\" does not exist");
}

/* Start, run, shut down cleanly, start again: the states on disk and the messages. */
TEST_F(LogLifeTest, CleanShutdownAndRestart)
{
    restart();
    EXPECT_FALSE(RecoveryInProgress());
    EXPECT_EQ(state_on_disk(), DB_IN_PRODUCTION);
    EXPECT_EQ(GetXLogInsertRecPtr(), kBootstrapCheckpoint + 120) << "after the checkpoint record";

    XLogBeginInsert();
    int payload = 42;
    XLogRegisterData(&payload, sizeof(payload));
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_NOOP);
    XLogFlush(end);
    __atomic_store_n(&XLogCtl->unlogged_lsn, 5000, __ATOMIC_SEQ_CST);

    ShutdownXLOG(0, 0);
    EXPECT_EQ(state_on_disk(), DB_SHUTDOWNED);
    EXPECT_FALSE(XLogInsertAllowed()) << "nothing is logged after the shutdown checkpoint";
    std::string bytes = read_file(XLOG_CONTROL_FILE);
    XLogRecPtr checkpoint = field_at<uint64>(bytes, 32);
    EXPECT_GE(checkpoint, end);
    EXPECT_EQ(field_at<uint64>(bytes, 40), checkpoint) << "a shutdown checkpoint is its own redo";
    EXPECT_EQ(field_at<uint64>(bytes, 128), 5000u);

    ReportCapture capture;
    restart();
    /* Not under the overhold (as in the single-user server) the message is a NOTICE. */
    bool found = false;
    for (const CapturedReport &report : capture.reports())
        found |= report.level == NOTICE &&
                 report.message.rfind("database system was shut down at ", 0) == 0;
    EXPECT_TRUE(found);
    EXPECT_EQ(state_on_disk(), DB_IN_PRODUCTION);
    EXPECT_EQ(__atomic_load_n(&XLogCtl->unlogged_lsn, __ATOMIC_SEQ_CST), 5000u)
        << "the unlogged counter continues after a clean shutdown";
    EXPECT_EQ(GetXLogInsertRecPtr(), checkpoint + 120);
}

/* The two log lines of a checkpoint; an idle timed checkpoint is skipped, a forced one not. */
TEST_F(LogLifeTest, CheckpointsLogAndSkipWhenIdle)
{
    restart();
    bool saved_log_checkpoints = log_checkpoints;
    log_checkpoints = true;
    {
        ReportCapture capture;
        EXPECT_TRUE(CreateCheckPoint(CHECKPOINT_FORCE | CHECKPOINT_IMMEDIATE));
        std::vector<std::string> lines = capture.at_least(LOG);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "checkpoint starting: immediate force");
        std::regex complete(
            "checkpoint complete: wrote \\d+ buffers \\(\\d+\\.\\d%\\), wrote \\d+ SLRU buffers; "
            "\\d+ WAL file\\(s\\) added, \\d+ removed, \\d+ recycled; write=\\d+\\.\\d{3} s, "
            "sync=\\d+\\.\\d{3} s, total=\\d+\\.\\d{3} s; sync files=\\d+, "
            "longest=\\d+\\.\\d{3} s, average=\\d+\\.\\d{3} s; distance=\\d+ kB, "
            "estimate=\\d+ kB; lsn=([0-9A-F]+)/([0-9A-F]+), redo lsn=([0-9A-F]+)/([0-9A-F]+)");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines.back(), match, complete)) << lines.back();
        std::string bytes = read_file(XLOG_CONTROL_FILE);
        XLogRecPtr location = field_at<uint64>(bytes, 32);
        XLogRecPtr redo = field_at<uint64>(bytes, 40);
        EXPECT_EQ(std::stoull(match[2].str(), nullptr, 16), (uint32) location);
        EXPECT_EQ(std::stoull(match[4].str(), nullptr, 16), (uint32) redo);
        EXPECT_LT(redo, location) << "an online checkpoint's redo record comes first";
        EXPECT_EQ(state_on_disk(), DB_IN_PRODUCTION);
    }
    XLogRecPtr location = field_at<uint64>(read_file(XLOG_CONTROL_FILE), 32);
    EXPECT_FALSE(CreateCheckPoint(CHECKPOINT_CAUSE_TIME));
    EXPECT_EQ(field_at<uint64>(read_file(XLOG_CONTROL_FILE), 32), location);
    EXPECT_TRUE(CreateCheckPoint(CHECKPOINT_CAUSE_TIME | CHECKPOINT_FORCE));
    EXPECT_GT(field_at<uint64>(read_file(XLOG_CONTROL_FILE), 32), location);
    log_checkpoints = saved_log_checkpoints;
}

/* At a segment start the first record, and so the redo point, is 40 bytes in. */
TEST_F(LogLifeTest, ShutdownCheckpointAtSegmentStart)
{
    restart();
    RequestXLogSwitch(false);
    XLogRecPtr insert = GetXLogInsertRecPtr();
    ASSERT_EQ(XLogSegmentOffset(insert, wal_segment_size), (uint32) SizeOfXLogLongPHD);
    XLogRecPtr segment_start = insert - SizeOfXLogLongPHD;

    EXPECT_TRUE(CreateCheckPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE));
    std::string bytes = read_file(XLOG_CONTROL_FILE);
    EXPECT_EQ(field_at<uint64>(bytes, 40), segment_start + 40);
    EXPECT_EQ(field_at<uint64>(bytes, 32), segment_start + 40);
    EXPECT_EQ(state_on_disk(), DB_SHUTDOWNED);
}

/* max_wal_size over segments, divided by 1 + checkpoint_completion_target, at least 1. */
TEST(CheckpointSegments, FollowsTheSettings)
{
    int saved_size = wal_segment_size, saved_max = max_wal_size_mb;
    double saved_target = CheckPointCompletionTarget;
    struct
    {
        int max_wal_mb, segment_mb;
        double target;
        int expected;
    } const cases[] = {
        {1024, 16, 0.9, 33}, {1024, 1, 0.5, 682}, {2, 1, 0.9, 1}, {32, 16, 1.0, 1},
    };
    for (const auto &c : cases) {
        wal_segment_size = c.segment_mb * 1024 * 1024;
        max_wal_size_mb = c.max_wal_mb;
        CheckPointCompletionTarget = c.target;
        ComputeCheckpointSegments();
        EXPECT_EQ(CheckPointSegments, c.expected) << c.max_wal_mb << " MB / " << c.segment_mb;
    }
    wal_segment_size = saved_size;
    max_wal_size_mb = saved_max;
    CheckPointCompletionTarget = saved_target;
    ComputeCheckpointSegments();
}

} // namespace

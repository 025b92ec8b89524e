/*
 * xlogrecovery_replay_test.cpp
 *    Recovery of a scratch cluster run in this process: transactions commit and abort, the
 *    process "crashes" (its main segment is dropped with nothing written but the log), and
 *    the next start replays the log. Faults: a torn last record, a flipped byte, a crash
 *    between a checkpoint record and the control file; the signal files and backup labels;
 *    and the recovery targets on a synthetic log.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "access/clog.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "catalog/qz_control.h"
#include "common/dirutils.h"
#include "crash_restart_support.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "access/bufmask.h"
#include "access/rmgr.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "wal_test_support.h"
#include "../../storage/storage_test_support.h"

namespace {

constexpr XLogRecPtr kRecoveryBootCheckpoint = (XLogRecPtr) kTestSegmentSize + SizeOfXLogLongPHD;

void
recovery_write_file(const char *path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), (std::streamsize) bytes.size());
}

bool
recovery_file_exists(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

ControlFile
recovery_control_on_disk()
{
    std::ifstream file(XLOG_CONTROL_FILE, std::ios::binary);
    ControlFile record;
    file.read((char *) &record, sizeof(record));
    return record;
}

/* Rewrites the control file's record with a fresh CRC. */
void
recovery_edit_control(const std::function<void(ControlFile &)> &change)
{
    std::fstream file(XLOG_CONTROL_FILE, std::ios::binary | std::ios::in | std::ios::out);
    ControlFile record;
    file.read((char *) &record, sizeof(record));
    change(record);
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, &record, offsetof(ControlFile, crc));
    FIN_CRC32C(crc);
    record.crc = crc;
    file.seekp(0);
    file.write((const char *) &record, sizeof(record));
}

void
recovery_noop_record()
{
    int payload = 7;
    XLogBeginInsert();
    XLogRegisterData(&payload, sizeof(payload));
    XLogInsert(RM_XLOG_ID, XLOG_NOOP);
}

XidStatus
recovery_status_of(TransactionId xid)
{
    XLogRecPtr lsn;
    return TransactionIdGetStatus(xid, &lsn);
}

/* A completed transaction as the log holds it. */
struct LoggedCompletion
{
    TransactionId xid;
    bool committed;
    TimestampTz time;
};

class RecoveryReplayTest : public CrashRestartTest
{
protected:
    TransactionId commit_one()
    {
        TransactionId xid = InvalidTransactionId;
        EXPECT_EQ(run_statement([&xid] {
                      xid = GetTopTransactionId();
                      recovery_noop_record();
                  }),
                  nullptr);
        return xid;
    }

    TransactionId abort_one()
    {
        TransactionId xid = InvalidTransactionId;
        ErrorData *error = run_statement([&xid] {
            xid = GetTopTransactionId();
            recovery_noop_record();
            elog(ERROR, "this transaction fails");
        });
        EXPECT_NE(error, nullptr);
        if (error != nullptr)
            FreeErrorData(error);
        return xid;
    }

    /* The commits and aborts in the log from start to end, with their times. */
    std::vector<LoggedCompletion> completions(XLogRecPtr start, XLogRecPtr end)
    {
        std::vector<ReadRecord> records;
        SegmentReader reader;
        EXPECT_EQ(reader.read_all(start, end, &records), "");
        std::vector<LoggedCompletion> result;
        for (const ReadRecord &raw : records) {
            if (raw.header()->rmid != RM_XACT_ID)
                continue;
            uint8 op = raw.header()->info & XLOG_XACT_OPMASK;
            if (op != XLOG_XACT_COMMIT && op != XLOG_XACT_ABORT)
                continue;
            DecodedTestRecord decoded(raw);
            TimestampTz time;
            memcpy(&time, XLogRecGetData(decoded.reader()), sizeof(time));
            result.push_back({raw.header()->xid, op == XLOG_XACT_COMMIT, time});
        }
        return result;
    }

};

bool
has_line_starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (const std::string &line : lines)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string
lsn_text(XLogRecPtr position)
{
    char text[32];
    qz_snprintf(text, sizeof(text), "%X/%X", LSN_FORMAT_ARGS(position));
    return text;
}

std::string
joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

/* Committed transactions survive a crash that lost every status page; aborted ones stay aborted. */
TEST_F(RecoveryReplayTest, CrashRecoveryReplaysCommitsAndAborts)
{
    restart();
    TransactionId first = commit_one();
    TransactionId failed = abort_one();
    TransactionId second = commit_one();
    TransactionId third = commit_one();
    XLogRecPtr last_commit = ProcLastRecPtr;
    crash();
    ASSERT_EQ(recovery_control_on_disk().state, DB_IN_PRODUCTION);

    std::vector<std::string> lines = restart_and_report();
    std::string all = joined(lines);
    EXPECT_TRUE(has_line_starting(lines, "database system was interrupted; last known up at "))
        << all;
    EXPECT_TRUE(has_line_starting(
        lines, "database system was not properly shut down; automatic recovery in progress"))
        << all;
    EXPECT_TRUE(has_line_starting(lines, "redo starts at " + lsn_text(SegmentReader::next_start(
                                                                kRecoveryBootCheckpoint + 114))))
        << all;
    EXPECT_TRUE(has_line_starting(lines, "redo done at " + lsn_text(last_commit) +
                                             " system usage: "))
        << all;

    EXPECT_EQ(recovery_status_of(first), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(recovery_status_of(failed), TRANSACTION_STATUS_ABORTED);
    EXPECT_EQ(recovery_status_of(second), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(recovery_status_of(third), TRANSACTION_STATUS_COMMITTED);
    EXPECT_GT(XidFromFullTransactionId(TransamVariables->nextFullXid), third);
    EXPECT_EQ(recovery_control_on_disk().state, DB_IN_PRODUCTION);

    /* New work continues after the replayed log. */
    TransactionId after = commit_one();
    EXPECT_GT(after, third);
    EXPECT_EQ(recovery_status_of(after), TRANSACTION_STATUS_COMMITTED);
}

/*
 * A record whose continuation never reached the disk ends the log at the record before it;
 * the next start writes the overwrite-continuation record where the continuation was
 * missing, and a later replay skips the broken record with a LOG.
 */
TEST_F(RecoveryReplayTest, TornLastRecordIsOverwrittenAtTheNextStart)
{
    restart();
    TransactionId kept = commit_one();
    XLogRecPtr torn_start = GetXLogInsertRecPtr();
    std::string big(3 * XLOG_BLCKSZ, 'b');
    XLogBeginInsert();
    XLogRegisterData(big.data(), (uint32) big.size());
    XLogRecPtr torn_end = XLogInsert(RM_XLOG_ID, XLOG_NOOP);
    crash();

    /* Only the record's first page reached the disk. */
    XLogRecPtr missing = XLogPageStart(torn_start) + XLOG_BLCKSZ;
    overwrite_log_bytes(missing, std::string(torn_end - missing + XLOG_BLCKSZ, '\0'));
    ControlFile before_restart = recovery_control_on_disk();

    std::vector<std::string> lines = restart_and_report();
    EXPECT_TRUE(has_line_starting(lines, "redo done at ")) << joined(lines);
    EXPECT_EQ(recovery_status_of(kept), TRANSACTION_STATUS_COMMITTED);

    /* The missing page now starts with the overwrite record naming the torn one. */
    std::string header = read_log_bytes(missing, missing + SizeOfXLogShortPHD);
    XLogPageHeaderData page;
    memcpy(&page, header.data(), sizeof(page));
    EXPECT_TRUE(page.info & PAGEHDR_FIRST_IS_OVERWRITE_CONTRECORD);
    SegmentReader reader;
    ReadRecord record;
    ASSERT_EQ(reader.read(missing + SizeOfXLogShortPHD, &record), "");
    EXPECT_EQ(record.header()->rmid, RM_XLOG_ID);
    EXPECT_EQ(record.header()->info & XLINFO_RMGR_MASK, XLOG_OVERWRITE_CONTRECORD);
    xl_overwrite_contrecord payload;
    memcpy(&payload, record.bytes.data() + SizeOfXLogRecord + SizeOfXLogDataHeaderShort,
           sizeof(payload));
    EXPECT_EQ(payload.overwritten_lsn, torn_start);

    /*
     * Work after it, then another crash, one that also lost the control file's last update
     * (the end-of-recovery checkpoint's): replay starts before the broken record again and
     * crosses it.
     */
    TransactionId later = commit_one();
    crash();
    recovery_edit_control([&](ControlFile &control) { control = before_restart; });
    lines = restart_and_report();
    EXPECT_TRUE(has_line_starting(lines, "successfully skipped missing contrecord at " +
                                             lsn_text(torn_start) + ", overwritten at "))
        << joined(lines);
    EXPECT_EQ(recovery_status_of(later), TRANSACTION_STATUS_COMMITTED);
}

/* A flipped byte in the middle of the log ends replay at the record before it. */
TEST_F(RecoveryReplayTest, FlippedByteStopsReplayThere)
{
    restart();
    TransactionId before = commit_one();
    TransactionId damaged = commit_one();
    XLogRecPtr damaged_start = ProcLastRecPtr;
    TransactionId after = commit_one();
    crash();

    std::string byte = read_log_bytes(damaged_start + 30, damaged_start + 31);
    byte[0] ^= 0x40;
    overwrite_log_bytes(damaged_start + 30, byte);

    std::vector<std::string> lines = restart_and_report();
    EXPECT_TRUE(has_line_starting(lines, "incorrect resource manager data checksum in record at " +
                                             lsn_text(damaged_start)))
        << joined(lines);
    EXPECT_EQ(recovery_status_of(before), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(recovery_status_of(damaged), TRANSACTION_STATUS_IN_PROGRESS);
    EXPECT_EQ(recovery_status_of(after), TRANSACTION_STATUS_IN_PROGRESS);
    /* New log is written where the valid log ended, over the damage: the end-of-recovery
     * checkpoint comes first. */
    EXPECT_EQ(recovery_control_on_disk().checkpoint_location, damaged_start);
    SegmentReader reader;
    ReadRecord record;
    ASSERT_EQ(reader.read(damaged_start, &record), "");
    EXPECT_EQ(record.header()->rmid, RM_XLOG_ID);
    EXPECT_EQ(record.header()->info & XLINFO_RMGR_MASK, XLOG_CHECKPOINT_SHUTDOWN);
}

/*
 * The process dies after writing a checkpoint record but before the control file points at
 * it: the next start recovers from the previous checkpoint and replays across the new one.
 */
TEST_F(RecoveryReplayTest, CheckpointRecordWithoutControlFileRestartsFromThePreviousOne)
{
    restart();
    TransactionId before = commit_one();
    ControlFile control = recovery_control_on_disk();
    CheckPoint checkpoint = control.checkpoint_copy;
    checkpoint.redo = GetXLogInsertRecPtr();
    XLogBeginInsert();
    XLogRegisterData(&checkpoint, sizeof(checkpoint));
    XLogInsert(RM_XLOG_ID, XLOG_CHECKPOINT_ONLINE);
    TransactionId after = commit_one();
    crash();
    EXPECT_EQ(recovery_control_on_disk().checkpoint_location, control.checkpoint_location);

    std::vector<std::string> lines = restart_and_report();
    EXPECT_TRUE(has_line_starting(lines, "redo starts at " + lsn_text(SegmentReader::next_start(
                                                                kRecoveryBootCheckpoint + 114))))
        << joined(lines);
    EXPECT_EQ(recovery_status_of(before), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(recovery_status_of(after), TRANSACTION_STATUS_COMMITTED);
}

/* Signal files and backup labels, each refused or taken with the expected message. */
TEST_F(RecoveryReplayTest, SignalFilesAndLabels)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    restart();
    crash();
    const std::string label = "START WAL LOCATION: " + lsn_text(kRecoveryBootCheckpoint) +
                              " (file 000000010000000000000001)\n"
                              "CHECKPOINT LOCATION: " +
                              lsn_text(kRecoveryBootCheckpoint) + "\n";

    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, std::string>> files;
        const char *restore_command;
        const char *expected;
    } const refused[] = {
        {"old recovery command file", {{"recovery.conf", ""}}, "",
         "using recovery command file \"recovery.conf\" is not supported"},
        {"recovery signal without restore_command", {{"recovery.signal", ""}}, "",
         "must specify \"restore_command\" when standby mode is not enabled"},
        /* Standby wins, and this process is not under the overhold. */
        {"both signal files", {{"recovery.signal", ""}, {"standby.signal", ""}}, "",
         "standby mode is not supported by single-user servers"},
        {"incremental backup",
         {{"backup_label", label + "INCREMENTAL FROM LSN: 0/1000000\n"}}, "",
         "this is an incremental backup, not a data directory"},
        {"label timeline differs",
         {{"backup_label", label + "BACKUP METHOD: streamed\nBACKUP FROM: primary\n"
                                   "START TIME: 2026-01-01 00:00:00 GMT\nLABEL: test\n"
                                   "START TIMELINE: 2\n"}},
         "",
         "invalid data in file \"backup_label\""},
        /* A path longer than the reader takes is refused, never cut. */
        {"tablespace map line too long",
         {{"backup_label", label}, {"tablespace_map", "16384 /" + std::string(1100, 'p') + "\n"}},
         "", "invalid data in file \"tablespace_map\""},
        {"tablespace map without line end",
         {{"backup_label", label}, {"tablespace_map", "16384 /somewhere"}}, "",
         "invalid data in file \"tablespace_map\""},
    };
    for (const Case &c : refused) {
        for (const auto &file : c.files)
            recovery_write_file(file.first, file.second);
        const char *restore_command = c.restore_command;
        EXPECT_EXIT(
            {
                SetConfigOption("restore_command", restore_command, QZC_SIGHUP, QZC_S_ARGV);
                LocalProcessControlFile(false);
                create_segment();
                StartupXLOG();
                _exit(0);
            },
            testing::ExitedWithCode(1), c.expected)
            << c.what;
        for (const auto &file : c.files)
            unlink(file.first);
    }

    /* A map without a label is set aside with a LOG and the start goes on. */
    recovery_write_file("tablespace_map", "16384 /somewhere\n");
    std::vector<std::string> lines = restart_and_report();
    bool found = false;
    for (const std::string &line : lines)
        found |= line == "ignoring file \"tablespace_map\" because no file \"backup_label\" exists";
    EXPECT_TRUE(found) << joined(lines);
    EXPECT_FALSE(recovery_file_exists("tablespace_map"));
    EXPECT_TRUE(recovery_file_exists("tablespace_map.old"));
    EXPECT_EQ(recovery_control_on_disk().state, DB_IN_PRODUCTION);
}

/* ----------------------------------------------------------------
 * Recovery targets on a synthetic log
 * ----------------------------------------------------------------
 */

const char *const kTargetSettings[] = {"recovery_target", "recovery_target_xid",
                                       "recovery_target_time", "recovery_target_name",
                                       "recovery_target_lsn"};

void
clear_recovery_targets()
{
    /* The kind in force first: clearing another kind while one is set is refused. */
    for (int pass = 0; pass < 2; pass++)
        for (const char *name : kTargetSettings) {
            ErrorData *error = capture_error(
                [name] { SetConfigOption(name, "", QZC_OVERHOLD, QZC_S_ARGV); });
            if (error != nullptr)
                FreeErrorData(error);
        }
    SetConfigOption("recovery_target_inclusive", "on", QZC_OVERHOLD, QZC_S_ARGV);
    SetConfigOption("recovery_target_action", "pause", QZC_OVERHOLD, QZC_S_ARGV);
}

class RecoveryTargetTest : public RecoveryReplayTest
{
protected:
    /*
     * The log: commit A, commit B, restore point "rp", commit C, abort D, restore point
     * "rp" again, commit E. Times are strictly increasing.
     */
    void write_log()
    {
        restart();
        start_ = GetXLogInsertRecPtr();
        xids_["A"] = commit_one();
        xids_["B"] = commit_one();
        qz_usleep(2000);
        XLogRestorePoint("rp");
        xids_["C"] = commit_one();
        qz_usleep(2000);
        xids_["D"] = abort_one();
        XLogRestorePoint("rp");
        xids_["E"] = commit_one();
        end_ = crash();
        for (const LoggedCompletion &completion : completions(start_, end_))
            times_[completion.xid] = completion.time;
        /* A clean stop before the log: archive recovery begins consistent. */
        recovery_edit_control([](ControlFile &record) { record.state = DB_SHUTDOWNED; });
        original_control_ = read_whole(XLOG_CONTROL_FILE);
        original_segment_ = read_whole(segment_path(1).c_str());
    }

    /* Back to the log as written, before any start-up wrote on after a target. */
    void restore_written_state()
    {
        recovery_write_file(XLOG_CONTROL_FILE, original_control_);
        recovery_write_file(segment_path(1).c_str(), original_segment_);
        /* A status page where every id is in progress, as before anything was replayed. */
        rmtree("qz_xact", false);
        recovery_write_file("qz_xact/0000", std::string(BLCKSZ, '\0'));
        clear_recovery_targets();
    }

    static std::string read_whole(const char *path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    /* Which of A..E read as committed after recovery (no status page: none). */
    std::string committed()
    {
        std::string result;
        for (const auto &[name, xid] : xids_) {
            XidStatus status = TRANSACTION_STATUS_IN_PROGRESS;
            TransactionId id = xid;
            ErrorData *error = capture_error([&status, id] { status = recovery_status_of(id); });
            if (error != nullptr)
                FreeErrorData(error);
            if (status == TRANSACTION_STATUS_COMMITTED)
                result += name;
        }
        return result;
    }

    XLogRecPtr start_ = 0;
    XLogRecPtr end_ = 0;
    std::map<std::string, TransactionId> xids_;
    std::map<TransactionId, TimestampTz> times_;
    std::string original_control_;
    std::string original_segment_;
};

TEST_F(RecoveryTargetTest, TargetsStopWhereTheySay)
{
    write_log();
    auto time_of = [this](const char *name) {
        return std::string(timestamptz_to_str(times_[xids_[name]]));
    };
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string expected_stop;
        const char *expected_committed;
    } const cases[] = {
        {"time, inclusive",
         {{"recovery_target_time", time_of("B")}},
         "recovery stopping before commit of transaction " + std::to_string(xids_["C"]),
         "AB"},
        {"time, exclusive",
         {{"recovery_target_time", time_of("B")}, {"recovery_target_inclusive", "off"}},
         "recovery stopping before commit of transaction " + std::to_string(xids_["B"]),
         "A"},
        {"aborted transaction",
         {{"recovery_target_xid", std::to_string(xids_["D"])}},
         "recovery stopping after abort of transaction " + std::to_string(xids_["D"]),
         "ABC"},
        {"restore point named twice", {{"recovery_target_name", "rp"}},
         "recovery stopping at restore point \"rp\", time ", "AB"},
        {"immediate", {{"recovery_target", "immediate"}},
         "recovery stopping after reaching consistency", ""},
    };
    for (const Case &c : cases) {
        restore_written_state();
        recovery_write_file("recovery.signal", "");
        SetConfigOption("restore_command", "false", QZC_SIGHUP, QZC_S_ARGV);
        for (const auto &setting : c.settings)
            SetConfigOption(setting.first.c_str(), setting.second.c_str(), QZC_OVERHOLD,
                            QZC_S_ARGV);
        std::vector<std::string> lines = restart_and_report();
        EXPECT_TRUE(has_line_starting(lines, c.expected_stop)) << c.what << "\n" << joined(lines);
        EXPECT_EQ(committed(), c.expected_committed) << c.what;
        crash();
        unlink("recovery.signal");
        clear_recovery_targets();
        SetConfigOption("restore_command", "", QZC_SIGHUP, QZC_S_ARGV);
    }
}

/* The shutdown action ends the start with the code that asks the overhold to stop. */
TEST_F(RecoveryTargetTest, ShutdownAtTheTargetExitsWithCode3)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_log();
    restore_written_state();
    recovery_write_file("recovery.signal", "");
    EXPECT_EXIT(
        {
            SetConfigOption("restore_command", "false", QZC_SIGHUP, QZC_S_ARGV);
            SetConfigOption("recovery_target_name", "rp", QZC_OVERHOLD, QZC_S_ARGV);
            SetConfigOption("recovery_target_action", "shutdown", QZC_OVERHOLD, QZC_S_ARGV);
            LocalProcessControlFile(false);
            create_segment();
            StartupXLOG();
            _exit(0);
        },
        testing::ExitedWithCode(3), "recovery stopping at restore point");
}

/* A target that the log never reaches ends recovery with FATAL. */
TEST_F(RecoveryTargetTest, UnreachedTargetIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_log();
    restore_written_state();
    recovery_write_file("recovery.signal", "");
    EXPECT_EXIT(
        {
            SetConfigOption("restore_command", "false", QZC_SIGHUP, QZC_S_ARGV);
            SetConfigOption("recovery_target_name", "never", QZC_OVERHOLD, QZC_S_ARGV);
            LocalProcessControlFile(false);
            create_segment();
            StartupXLOG();
            _exit(0);
        },
        testing::ExitedWithCode(1), "recovery ended before configured recovery target was reached");
}

/* At most one kind of target; setting the same kind again is fine. */
TEST(RecoveryTargetSettings, OneKindOfTargetAtATime)
{
    if (GetConfigOption("huge_pages_status", true, false) == nullptr)
        InitializeGUCOptions();
    clear_recovery_targets();
    SetConfigOption("recovery_target_name", "first", QZC_OVERHOLD, QZC_S_ARGV);
    SetConfigOption("recovery_target_name", "second", QZC_OVERHOLD, QZC_S_ARGV);
    EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_NAME);
    ErrorData *error = capture_error(
        [] { SetConfigOption("recovery_target_xid", "1234", QZC_OVERHOLD, QZC_S_ARGV); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "multiple recovery targets specified");
    EXPECT_STREQ(error->detail, "At most one of \"recovery_target\", \"recovery_target_lsn\", "
                                "\"recovery_target_name\", \"recovery_target_time\", "
                                "\"recovery_target_xid\" may be set.");
    FreeErrorData(error);
    clear_recovery_targets();
    EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_UNSET);

    /* Values each check refuses. */
    struct
    {
        const char *name;
        const char *value;
    } const refused[] = {
        {"recovery_target", "soon"},
        {"recovery_target_time", "now"},
        {"recovery_target_time", "not a time"},
        {"recovery_target_name", "n234567890123456789012345678901234567890123456789012345678901234"},
        {"recovery_target_lsn", "0/"},
        {"recovery_target_lsn", "123456789/0"},
        {"recovery_target_timeline", "99999999999999999999999"},
        {"recovery_prefetch", "on"},
    };
    for (const auto &c : refused) {
        ErrorData *refusal =
            capture_error([&c] { SetConfigOption(c.name, c.value, QZC_OVERHOLD, QZC_S_ARGV); });
        EXPECT_NE(refusal, nullptr) << c.name << " = " << c.value;
        if (refusal != nullptr) {
            if (strcmp(c.name, "recovery_prefetch") == 0)
                EXPECT_STREQ(refusal->detail, "\"recovery_prefetch\" is not supported on "
                                              "platforms that lack support for issuing "
                                              "read-ahead advice.");
            FreeErrorData(refusal);
        }
    }
    clear_recovery_targets();
}

/* ----------------------------------------------------------------
 * Consistency checking with a test resource manager
 * ----------------------------------------------------------------
 *
 * Its record 0x00 initialises block 0 and writes its payload byte at offset 100; 0x10 writes
 * the payload byte at offset 200. Its mask hides the position stamp, the checksum and the
 * byte at offset 300, which the "primary" changes without logging.
 */
constexpr RmgrId kConsistencyRmgrId = 131;
constexpr RelFileLocator kConsistencyRelation = {1663, 5, 16600};

void
consistency_test_redo(XLogReaderState *record)
{
    uint8 value = (uint8) XLogRecGetData(record)[0];
    Buffer buffer;
    if ((XLogRecGetInfo(record) & XLINFO_RMGR_MASK) == 0x00) {
        buffer = XLogInitBufferForRedo(record, 0);
        PageInit(BufferGetPage(buffer), BLCKSZ, 0);
        BufferGetPage(buffer)[100] = (char) value;
    } else if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        BufferGetPage(buffer)[200] = (char) value;
    }
    if (BufferIsValid(buffer)) {
        PageSetLSN(BufferGetPage(buffer), record->EndRecPtr);
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }
}

void
consistency_test_mask(char *page, BlockNumber block)
{
    mask_page_lsn_and_checksum(page);
    page[300] = 0;
}

void
consistency_test_desc(StringInfoData *buf, XLogReaderState *record)
{
}

const char *
consistency_test_identify(uint8 info)
{
    return (info & XLINFO_RMGR_MASK) == 0 ? "INIT" : "SET";
}

/* The change on the "primary": the page, then its record, then the page's position. */
void
consistency_test_change(uint8 info, uint8 value, int unlogged_offset)
{
    bool init = (info & XLINFO_RMGR_MASK) == 0x00;
    Buffer buffer = XLogReadBufferExtended(kConsistencyRelation, MAIN_FORKNUM, 0,
                                           init ? BRM_ZERO_AND_LOCK : BRM_NORMAL, InvalidBuffer);
    if (!init)
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    if (init)
        PageInit(page, BLCKSZ, 0);
    page[init ? 100 : 200] = (char) value;
    if (unlogged_offset > 0)
        page[unlogged_offset] = 'h';
    MarkBufferDirty(buffer);
    XLogBeginInsert();
    XLogRegisterBuffer(0, buffer, init ? REGBLK_WILL_INIT : 0);
    XLogRegisterData(&value, 1);
    XLogRecPtr end = XLogInsert(kConsistencyRmgrId, info);
    PageSetLSN(page, end);
    UnlockReleaseBuffer(buffer);
}

class ConsistencyCheckTest : public RecoveryReplayTest
{
protected:
    void SetUp() override
    {
        RecoveryReplayTest::SetUp();
        RmgrData rmgr = {};
        rmgr.rm_name = "consistency_test";
        rmgr.rm_redo = consistency_test_redo;
        rmgr.rm_desc = consistency_test_desc;
        rmgr.rm_identify = consistency_test_identify;
        rmgr.rm_mask = consistency_test_mask;
        RmgrTable[kConsistencyRmgrId] = rmgr;
        SetConfigOption("wal_consistency_checking", "consistency_test", QZC_SUSET, QZC_S_ARGV);
    }

    void TearDown() override
    {
        SetConfigOption("wal_consistency_checking", "", QZC_SUSET, QZC_S_ARGV);
        RmgrTable[kConsistencyRmgrId] = RmgrData{};
        RecoveryReplayTest::TearDown();
    }
};

/* Replay that differs only in masked bytes passes; one byte outside them is caught. */
TEST_F(ConsistencyCheckTest, ReplayedPagesAreComparedWithTheirImages)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    restart();
    consistency_test_change(0x00, 'a', 0);
    consistency_test_change(0x10, 'b', 300); /* the masked byte: no difference */
    XLogRecPtr checked_start = ProcLastRecPtr;
    crash();

    /* Each record carries an image that is only for the check. */
    SegmentReader reader;
    ReadRecord raw;
    ASSERT_EQ(reader.read(checked_start, &raw), "");
    EXPECT_TRUE(raw.header()->info & XLINFO_CHECK_CONSISTENCY);
    {
        DecodedTestRecord decoded(raw);
        ASSERT_TRUE(decoded.valid()) << decoded.error();
        EXPECT_TRUE(XLogRecHasBlockImage(decoded.reader(), 0));
        EXPECT_FALSE(XLogRecBlockImageApply(decoded.reader(), 0));
    }

    std::vector<std::string> lines = restart_and_report();
    EXPECT_TRUE(has_line_starting(lines, "redo done at " + lsn_text(checked_start)))
        << joined(lines);

    /*
     * A change the log does not describe, outside the masked bytes. The end-of-recovery
     * checkpoint made the next change of the page carry a full image, which replay would
     * restore: a change that takes that image goes first.
     */
    consistency_test_change(0x00, 'd', 0);
    consistency_test_change(0x10, 'c', 400);
    XLogRecPtr broken_start = ProcLastRecPtr;
    crash();
    EXPECT_EXIT(
        {
            LocalProcessControlFile(false);
            create_segment();
            qzaio_init_backend();
            InitBufferManagerAccess();
            StartupXLOG();
            _exit(0);
        },
        testing::ExitedWithCode(1),
        "FATAL:  inconsistent page found, rel 1663/5/16600, forknum 0, blkno 0(.|\n)*"
        "WAL redo at " + lsn_text(broken_start) + " for consistency_test/SET: ; blkref #0: rel "
        "1663/5/16600, blk 0 FPW");
}

}  // namespace

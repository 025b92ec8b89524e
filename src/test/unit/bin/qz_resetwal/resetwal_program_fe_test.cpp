/*
 * resetwal_program_fe_test.cpp
 *    The log reset program run as a whole on hand-made data directories: option checks,
 *    dry runs that touch nothing, refusals (damaged or guessed control values, unclean
 *    shutdown, a lock file, a wrong version), the overrides, which files of the log
 *    directories go and which stay, the new segment and control file it writes, and a disk
 *    that fills while the segment is written. A last test resets a real cluster and starts
 *    the server on it.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datum.h" /* the log header's time types use Datum */
#include "access/xlog_internal.h"
#include "access/xlogrecord.h"
#include "catalog/catversion.h"
#include "catalog/qz_control.h"
#include "cluster_server.h"
#include "port/qz_crc32c.h"
#include "test_install.h"

namespace
{

constexpr uint32 kResetWalSegment = 16 * 1024 * 1024;

/* A sound record of a cleanly stopped cluster whose checkpoint lies in segment 3. */
ControlFile
resetwal_sound_record()
{
    ControlFile record = {};
    record.system_identifier = 7000000000000000001ULL;
    record.control_version = QZ_CONTROL_VERSION;
    record.catalog_version = CATALOG_VERSION_NO;
    record.state = DB_SHUTDOWNED;
    record.checkpoint_copy.redo = 3 * (uint64) kResetWalSegment + 0x1000;
    record.checkpoint_location = record.checkpoint_copy.redo;
    record.checkpoint_copy.timeline = 1;
    record.checkpoint_copy.prev_timeline = 1;
    record.checkpoint_copy.full_page_writes = true;
    record.checkpoint_copy.next_xid = FullTransactionIdFromEpochAndXid(2, 1234);
    record.checkpoint_copy.next_oid = 24680;
    record.checkpoint_copy.next_multi = 9;
    record.checkpoint_copy.next_multi_offset = 17;
    record.checkpoint_copy.oldest_xid = 700;
    record.checkpoint_copy.oldest_xid_db = 5;
    record.checkpoint_copy.oldest_multi = 4;
    record.checkpoint_copy.oldest_multi_db = 5;
    record.min_recovery_point = 99;
    record.backup_end_required = true;
    record.wal_level = 1;
    record.max_connections = 300;
    record.max_align = 8;
    record.float_format = FLOATFORMAT_VALUE;
    record.block_size = BLCKSZ;
    record.relseg_size = RELSEG_SIZE;
    record.wal_block_size = XLOG_BLCKSZ;
    record.wal_segment_size = kResetWalSegment;
    record.name_data_len = NAMEDATALEN;
    record.index_max_keys = 32;
    record.toast_max_chunk_size = 1996;
    record.large_object_chunk_size = 2048;
    record.float8_by_value = true;
    record.default_char_signedness = true;
    return record;
}

uint32
resetwal_crc(const void *data, size_t length)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, data, length);
    FIN_CRC32C(crc);
    return crc;
}

/* The 8,192-byte file image of a record, with its CRC made right. */
std::string
resetwal_control_image(ControlFile record)
{
    record.crc = resetwal_crc(&record, offsetof(ControlFile, crc));
    std::string image(QZ_CONTROL_FILE_SIZE, '\0');
    memcpy(image.data(), &record, sizeof(record));
    return image;
}

ControlFile
resetwal_record_of(const std::string &image)
{
    ControlFile record;
    EXPECT_GE(image.size(), sizeof(record));
    memcpy(&record, image.data(), sizeof(record));
    return record;
}

bool
resetwal_contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

class ResetWalProgramTest : public ServerProgramTest
{
protected:
    /* A data directory with its version file, log directories and, when given, a control file. */
    std::string make_data_dir(const std::string &control_image)
    {
        std::string dir = scratch_.file("data");
        for (const char *sub : {"", "/global", "/qz_wal", "/qz_wal/archive_status",
                                "/qz_wal/summaries"})
            EXPECT_EQ(mkdir((dir + sub).c_str(), 0700), 0) << sub;
        scratch_.write("data/QZ_VERSION", "18\n");
        if (!control_image.empty())
            scratch_.write("data/global/qz_control", control_image);
        return dir;
    }

    /* Runs the program as the current user (the directories are the test's own). */
    ProgramResult reset(const std::vector<std::string> &args)
    {
        return run("qz_resetwal", args, {}, false);
    }

    std::string data(const std::string &name) const { return scratch_.read("data/" + name); }
    bool has(const std::string &name) const { return scratch_.exists("data/" + name); }
    void touch(const std::string &name) const { scratch_.write("data/" + name, ""); }

    ScratchDir scratch_;
};

TEST_F(ResetWalProgramTest, OptionsAreCheckedBeforeAnythingElse)
{
    struct Case
    {
        std::vector<std::string> args;
        const char *message;
        bool with_hint;
    };
    const Case cases[] = {
        {{"-c", "2,0", "d"}, "transaction ID (-c) must be either 0 or greater than or equal to 3",
         false},
        {{"-c", "5", "d"}, "invalid argument for option -c", true},
        {{"-c", "3,4x", "d"}, "invalid argument for option -c", true},
        {{"-e", "-1", "d"}, "transaction ID epoch (-e) must not be -1", false},
        {{"-e", "0xFFFFFFFF", "d"}, "transaction ID epoch (-e) must not be -1", false},
        {{"-e", "12a", "d"}, "invalid argument for option -e", true},
        {{"-e", "", "d"}, "invalid argument for option -e", true},
        {{"-e", "4294967296", "d"}, "invalid argument for option -e", true},
        {{"-m", "5,0", "d"}, "oldest multitransaction ID (-m) must not be 0", false},
        {{"-o", "0", "d"}, "OID (-o) must not be 0", false},
        {{"-O", "-1", "d"}, "multitransaction offset (-O) must be between 0 and 4294967295",
         false},
        {{"-O", "4294967296", "d"}, "multitransaction offset (-O) must be between 0 and "
                                    "4294967295",
         false},
        {{"-O", "x", "d"}, "invalid argument for option -O", true},
        {{"-u", "2", "d"}, "oldest transaction ID (-u) must be greater than or equal to 3", false},
        {{"-x", "0x2", "d"}, "transaction ID (-x) must be greater than or equal to 3", false},
        {{"--wal-segsize=3", "d"}, "argument of --wal-segsize must be a power of two between 1 "
                                   "and 1024",
         false},
        {{"--wal-segsize=2048", "d"}, "--wal-segsize must be in range 1..1024", false},
        {{"--char-signedness=maybe", "d"}, "invalid argument for option --char-signedness",
         true},
        {{"-l", "0000000100000000000000", "d"}, "invalid argument for option -l", true},
        {{"-l", "0000000100000000000000000", "d"}, "invalid argument for option -l", true},
        {{}, "no data directory specified", true},
        {{"a", "b"}, "too many command-line arguments (first is \"b\")", true},
        {{"--no-such-option", "d"}, "illegal option", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        ProgramResult result = reset(c.args);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(resetwal_contains(result.err, c.message)) << result.err;
        EXPECT_EQ(resetwal_contains(result.err,
                                    "hint: Try \"qz_resetwal --help\" for more information."),
                  c.with_hint)
            << result.err;
    }

    ProgramResult version = reset({"-V"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "qz_resetwal (NorvexDB) 18.3\n");
    ProgramResult help = reset({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(resetwal_contains(help.out, "qz_resetwal resets the NorvexDB write-ahead log.\n"));
    EXPECT_TRUE(resetwal_contains(help.out, "      --wal-segsize=SIZE           size of WAL "
                                            "segments, in megabytes\n"));
}

TEST_F(ResetWalProgramTest, DryRunShowsValuesAndTouchesNothing)
{
    std::string image = resetwal_control_image(resetwal_sound_record());
    std::string dir = make_data_dir(image);
    touch("qz_wal/000000010000000000000003");
    touch("qz_wal/archive_status/000000010000000000000003.ready");

    ProgramResult result = reset({"-n", "-o", "50000", dir});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(resetwal_contains(result.out, "Current qz_control values:\n\n"));
    EXPECT_TRUE(resetwal_contains(result.out,
                                  "Database system identifier:           7000000000000000001\n"));
    EXPECT_TRUE(resetwal_contains(result.out, "Latest checkpoint's NextXID:          2:1234\n"));
    EXPECT_TRUE(resetwal_contains(result.out, "Latest checkpoint's NextOID:          24680\n"));
    EXPECT_TRUE(resetwal_contains(result.out, "Default char data signedness:         signed\n"));
    EXPECT_TRUE(resetwal_contains(result.out, "\n\nValues to be changed:\n\n"
                                              "First log segment after reset:        "
                                              "000000010000000000000004\n"
                                              "NextOID:                              50000\n"));
    EXPECT_EQ(data("global/qz_control"), image);
    EXPECT_TRUE(has("qz_wal/000000010000000000000003"));
    EXPECT_TRUE(has("qz_wal/archive_status/000000010000000000000003.ready"));
    EXPECT_FALSE(has("qz_wal/000000010000000000000004"));
}

TEST_F(ResetWalProgramTest, ResetRemovesTheOldLogAndWritesTheNewStart)
{
    /* The old log has 1 MB segments, the new one gets 4 MB. */
    const uint64 old_segment_size = 1024 * 1024;
    const uint64 segment_size = 4 * old_segment_size;
    ControlFile sound = resetwal_sound_record();
    sound.wal_segment_size = (uint32) old_segment_size;
    sound.checkpoint_copy.redo = 3 * old_segment_size + 0x1000;
    std::string dir = make_data_dir(resetwal_control_image(sound));
    const char *removed[] = {
        "qz_wal/000000010000000000000003",
        "qz_wal/000000010000000000000010",
        "qz_wal/00000001000000000000000F.partial",
        "qz_wal/archive_status/000000010000000000000003.ready",
        "qz_wal/archive_status/000000010000000000000003.done",
        "qz_wal/archive_status/00000001000000000000000F.partial.done",
        "qz_wal/archive_status/00000001000000000000000F.partial.ready",
        "qz_wal/summaries/0000000100000000030000000000000004000000.summary",
    };
    const char *kept[] = {
        "qz_wal/00000002.history",
        "qz_wal/000000010000000000000003.00000028.backup",
        "qz_wal/0000000100000000000000ff",
        "qz_wal/000000010000000000000020.part",
        "qz_wal/archive_status/000000010000000000000003.tmp",
        "qz_wal/archive_status/0000000100000000000000030.ready",
        "qz_wal/archive_status/000000010000000000000003.partial",
        "qz_wal/summaries/0000000100000000030000000000000004000000.tmp",
        "qz_wal/summaries/00000001000000000300000000000000040000001.summary",
    };
    for (const char *name : removed)
        touch(name);
    for (const char *name : kept)
        touch(name);

    /* Segments up to 0x10 of 1 MB end inside segment 4 of 4 MB: the new log starts at 5. */
    ProgramResult result = reset({"--wal-segsize=4", dir});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "Write-ahead log reset\n");

    for (const char *name : removed)
        EXPECT_FALSE(has(name)) << name;
    for (const char *name : kept)
        EXPECT_TRUE(has(name)) << name;

    /* The control record points at the start of the new segment, its CRC right. */
    std::string image = data("global/qz_control");
    ASSERT_EQ(image.size(), (size_t) QZ_CONTROL_FILE_SIZE);
    ControlFile record = resetwal_record_of(image);
    EXPECT_EQ(record.crc, resetwal_crc(&record, offsetof(ControlFile, crc)));
    EXPECT_EQ(record.checkpoint_copy.redo, 5 * segment_size + SizeOfXLogLongPHD);
    EXPECT_EQ(record.checkpoint_location, record.checkpoint_copy.redo);
    EXPECT_EQ(record.wal_segment_size, segment_size);
    EXPECT_EQ(record.state, DB_SHUTDOWNED);
    EXPECT_EQ(record.min_recovery_point, 0u);
    EXPECT_FALSE(record.backup_end_required);
    EXPECT_EQ(record.wal_level, 0);
    EXPECT_EQ(record.max_connections, 100);
    EXPECT_EQ(record.system_identifier, sound.system_identifier);
    EXPECT_EQ(record.checkpoint_copy.next_oid, sound.checkpoint_copy.next_oid);

    /* The new segment: a long page header and one shutdown checkpoint record, then zeros. */
    std::string segment = data("qz_wal/000000010000000000000005");
    ASSERT_EQ(segment.size(), segment_size);
    XLogLongPageHeaderData header;
    memcpy(&header, segment.data(), sizeof(header));
    EXPECT_EQ(header.std.magic, XLOG_PAGE_MAGIC);
    EXPECT_EQ(header.std.info, PAGEHDR_LONG_HEADER);
    EXPECT_EQ(header.std.timeline, 1u);
    EXPECT_EQ(header.std.pageaddr, 5 * segment_size);
    EXPECT_EQ(header.system_identifier, sound.system_identifier);
    EXPECT_EQ(header.seg_size, segment_size);
    EXPECT_EQ(header.blcksz, (uint32) XLOG_BLCKSZ);
    XLogRecord header_of_record;
    memcpy(&header_of_record, segment.data() + SizeOfXLogLongPHD, sizeof(header_of_record));
    EXPECT_EQ(header_of_record.total_length, 114u);
    EXPECT_EQ(header_of_record.info, XLOG_CHECKPOINT_SHUTDOWN);
    EXPECT_EQ(header_of_record.rmid, 0);
    EXPECT_EQ((uint8) segment[64], BLOCK_ID_DATA_SHORT);
    EXPECT_EQ((uint8) segment[65], sizeof(CheckPoint));
    EXPECT_EQ(memcmp(segment.data() + 66, &record.checkpoint_copy, sizeof(CheckPoint)), 0);
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, segment.data() + 64, 90);
    COMP_CRC32C(crc, segment.data() + SizeOfXLogLongPHD, offsetof(XLogRecord, crc));
    FIN_CRC32C(crc);
    EXPECT_EQ(header_of_record.crc, crc);
    EXPECT_EQ(segment.find_first_not_of('\0', 154), std::string::npos);

    struct stat status;
    ASSERT_EQ(stat((dir + "/qz_wal/000000010000000000000005").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ResetWalProgramTest, OverridesChangeTheirValues)
{
    std::string dir = make_data_dir(resetwal_control_image(resetwal_sound_record()));
    /* Numbers take any base: "0x10" is 16 and "010" is 8. */
    std::vector<std::string> args = {"-e", "7",     "-x", "5000", "-u", "600", "-c", "0,0x10",
                                     "-o", "010",   "-m", "20,19", "-O", "77",
                                     "-l", "00000005000000000000000C.partial",
                                     "--char-signedness=UNSIGNED", dir};

    std::vector<std::string> dry_args = args;
    dry_args.insert(dry_args.begin(), "-n");
    ProgramResult dry = reset(dry_args);
    ASSERT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_TRUE(resetwal_contains(dry.out,
                                  "First log segment after reset:        "
                                  "00000005000000000000000C\n"
                                  "NextMultiXactId:                      20\n"
                                  "OldestMultiXid:                       19\n"
                                  "OldestMulti's DB:                     0\n"
                                  "NextMultiOffset:                      77\n"
                                  "NextOID:                              8\n"
                                  "NextXID:                              5000\n"
                                  "OldestXID:                            600\n"
                                  "OldestXID's DB:                       0\n"
                                  "NextXID epoch:                        7\n"
                                  "newestCommitTsXid:                    16\n"))
        << dry.out;
    EXPECT_FALSE(resetwal_contains(dry.out, "oldestCommitTsXid:    "));

    ProgramResult result = reset(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    ControlFile record = resetwal_record_of(data("global/qz_control"));
    const CheckPoint &checkpoint = record.checkpoint_copy;
    EXPECT_EQ(EpochFromFullTransactionId(checkpoint.next_xid), 7u);
    EXPECT_EQ(XidFromFullTransactionId(checkpoint.next_xid), 5000u);
    EXPECT_EQ(checkpoint.oldest_xid, 600u);
    EXPECT_EQ(checkpoint.oldest_xid_db, 0u);
    EXPECT_EQ(checkpoint.oldest_commit_ts_xid, 0u);
    EXPECT_EQ(checkpoint.newest_commit_ts_xid, 16u);
    EXPECT_EQ(checkpoint.next_oid, 8u);
    EXPECT_EQ(checkpoint.next_multi, 20u);
    EXPECT_EQ(checkpoint.oldest_multi, 19u);
    EXPECT_EQ(checkpoint.oldest_multi_db, 0u);
    EXPECT_EQ(checkpoint.next_multi_offset, 77u);
    EXPECT_EQ(checkpoint.timeline, 5u);
    EXPECT_EQ(checkpoint.prev_timeline, 5u);
    EXPECT_FALSE(record.default_char_signedness);
    EXPECT_EQ(checkpoint.redo, 12 * (uint64) kResetWalSegment + SizeOfXLogLongPHD);
    EXPECT_TRUE(has("qz_wal/00000005000000000000000C"));

    /* A first-file name below the end of the log does not move the new log back. */
    touch("qz_wal/000000050000000000000020");
    ProgramResult lower = reset({"-n", "-l", "000000010000000000000002", dir});
    ASSERT_EQ(lower.exit_status, 0) << lower.err;
    EXPECT_TRUE(resetwal_contains(lower.out, "First log segment after reset:        "
                                             "000000050000000000000021\n"))
        << lower.out;
}

TEST_F(ResetWalProgramTest, DamagedOrUnreadableControlFilesNeedForce)
{
    ControlFile sound = resetwal_sound_record();
    std::string bad_crc = resetwal_control_image(sound);
    bad_crc[100] ^= 1;
    ControlFile odd_size = sound;
    odd_size.wal_segment_size = 3000000;
    ControlFile other_version = sound;
    other_version.control_version = 1700;
    struct Case
    {
        const char *what;
        std::string image;
        const char *warning;
        bool keeps_values;
    };
    const Case cases[] = {
        {"a bad CRC", bad_crc, "warning: qz_control exists but has invalid CRC; proceed with "
                               "caution",
         true},
        {"a short file", resetwal_control_image(sound).substr(0, 200),
         "warning: qz_control exists but is broken or wrong version; ignoring it", false},
        {"an empty file", std::string(), "warning: qz_control exists but is broken or wrong "
                                         "version; ignoring it",
         false},
        {"another version", resetwal_control_image(other_version),
         "warning: qz_control exists but is broken or wrong version; ignoring it", false},
        {"an invalid segment size", resetwal_control_image(odd_size),
         "warning: qz_control specifies invalid WAL segment size (3000000 bytes); proceed with "
         "caution",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(scratch_.file("data"));
        std::string dir = make_data_dir("x");
        scratch_.write("data/global/qz_control", c.image);

        ProgramResult refused = reset({dir});
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_TRUE(resetwal_contains(refused.err, c.warning)) << refused.err;
        EXPECT_TRUE(resetwal_contains(refused.err, "error: not proceeding because control file "
                                                   "values were guessed\n"
                                                   "qz_resetwal: hint: If these values seem "
                                                   "acceptable, use -f to force reset.\n"))
            << refused.err;
        EXPECT_TRUE(resetwal_contains(refused.out, "Guessed qz_control values:\n\n"));
        EXPECT_TRUE(resetwal_contains(refused.out, "Values to be changed:"));
        EXPECT_EQ(resetwal_contains(refused.out, "Database system identifier:           "
                                                 "7000000000000000001\n"),
                  c.keeps_values)
            << refused.out;
        EXPECT_EQ(data("global/qz_control"), c.image);

        ProgramResult forced = reset({"-f", dir});
        EXPECT_EQ(forced.exit_status, 0) << forced.err;
        ControlFile record = resetwal_record_of(data("global/qz_control"));
        EXPECT_EQ(record.crc, resetwal_crc(&record, offsetof(ControlFile, crc)));
        EXPECT_EQ(record.checkpoint_copy.next_oid, c.keeps_values ? 24680u : 10000u);
        EXPECT_EQ(record.wal_segment_size, kResetWalSegment);
        EXPECT_EQ(record.system_identifier == sound.system_identifier, c.keeps_values);
    }
}

TEST_F(ResetWalProgramTest, RefusalsBeforeAnyChange)
{
    ControlFile running = resetwal_sound_record();
    running.state = DB_IN_PRODUCTION;
    std::string dir = make_data_dir(resetwal_control_image(running));

    ProgramResult unclean = reset({dir});
    EXPECT_EQ(unclean.exit_status, 1);
    EXPECT_EQ(unclean.out, "");
    EXPECT_TRUE(resetwal_contains(
        unclean.err, "error: database server was not shut down cleanly\n"
                     "qz_resetwal: detail: Resetting the write-ahead log might cause data to be "
                     "lost.\n"
                     "qz_resetwal: hint: If you want to proceed anyway, use -f to force reset.\n"))
        << unclean.err;
    EXPECT_EQ(data("global/qz_control"), resetwal_control_image(running));

    /* A lock file stops the program before it reads the control file. */
    std::filesystem::remove(dir + "/global/qz_control");
    touch("overhold.pid");
    ProgramResult locked = reset({"-f", dir});
    EXPECT_EQ(locked.exit_status, 1);
    EXPECT_TRUE(resetwal_contains(locked.err,
                                  "error: lock file \"overhold.pid\" exists\n"
                                  "qz_resetwal: hint: Is a server running?  If not, delete the "
                                  "lock file and try again.\n"))
        << locked.err;
    std::filesystem::remove(dir + "/overhold.pid");

    ProgramResult missing = reset({"-f", dir});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_TRUE(resetwal_contains(missing.err,
                                  "error: could not open file \"global/qz_control\" for "
                                  "reading: No such file or directory\n"
                                  "qz_resetwal: hint: If you are sure the data directory path "
                                  "is correct, execute\n  touch global/qz_control\nand try "
                                  "again.\n"))
        << missing.err;

    struct VersionCase
    {
        const char *contents;
        const char *message;
    };
    const VersionCase versions[] = {
        {"17\n", "error: data directory is of wrong version\nqz_resetwal: detail: File "
                 "\"QZ_VERSION\" contains \"17\", which is not compatible with this program's "
                 "version \"18\"."},
        {"18 \r\n", "contains \"18 \""},
        {"", "error: unexpected empty file \"QZ_VERSION\""},
    };
    for (const VersionCase &c : versions) {
        SCOPED_TRACE(c.contents);
        scratch_.write("data/QZ_VERSION", c.contents);
        ProgramResult wrong = reset({"-f", dir});
        EXPECT_EQ(wrong.exit_status, 1);
        EXPECT_TRUE(resetwal_contains(wrong.err, c.message)) << wrong.err;
    }
    scratch_.write("data/QZ_VERSION", "18\r\n");
    scratch_.write("data/global/qz_control", resetwal_control_image(running));
    ProgramResult forced = reset({"-f", dir});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;

    ProgramResult no_dir = reset({scratch_.file("none")});
    EXPECT_EQ(no_dir.exit_status, 1);
    EXPECT_TRUE(resetwal_contains(no_dir.err, "could not read permissions of directory"));
}

TEST_F(ResetWalProgramTest, FailuresAfterTheControlFileLeaveWhatWasDone)
{
    std::string dir = make_data_dir(resetwal_control_image(resetwal_sound_record()));
    touch("qz_wal/000000010000000000000003");
    touch("qz_wal/archive_status/000000010000000000000003.ready");
    std::filesystem::remove(dir + "/qz_wal/summaries");

    ProgramResult result = reset({dir});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(resetwal_contains(result.err, "error: could not open directory "
                                              "\"qz_wal/summaries\": No such file or directory"))
        << result.err;
    ControlFile record = resetwal_record_of(data("global/qz_control"));
    EXPECT_EQ(record.checkpoint_copy.redo, 4 * (uint64) kResetWalSegment + SizeOfXLogLongPHD);
    EXPECT_FALSE(has("qz_wal/000000010000000000000003"));
    EXPECT_FALSE(has("qz_wal/archive_status/000000010000000000000003.ready"));
    EXPECT_FALSE(has("qz_wal/000000010000000000000004"));
}

TEST_F(ResetWalProgramTest, DiskFullWhileWritingTheSegment)
{
    std::string dir = make_data_dir(resetwal_control_image(resetwal_sound_record()));
    /*
     * A file-size limit of three pages and a half: the fourth page is written short,
     * without an error number, as on a disk that fills up.
     */
    ProgramOptions options;
    ProgramResult result =
        run_program("/bin/sh",
                    {"-c", "ulimit -f 56 && exec \"$0\" \"$@\"", program("qz_resetwal"), dir},
                    options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(resetwal_contains(result.err,
                                  "error: could not write file "
                                  "\"qz_wal/000000010000000000000004\": No space left on device"))
        << result.err;
}

/* Reset a real cluster that was shut down cleanly, then start the server on it. */
TEST_F(ResetWalProgramTest, ResetClusterStartsAgain)
{
    ScratchDir scratch;
    std::string data = make_cluster_dir(scratch, "data");
    const TestAccount &account = test_account();
    for (const char *sub : {"/qz_wal/archive_status", "/qz_wal/summaries"}) {
        mkdir((data + sub).c_str(), 0700);
        (void) chown((data + sub).c_str(), account.uid, account.gid);
    }
    ControlFile before = resetwal_record_of(scratch.read("data/global/qz_control"));
    ASSERT_EQ(before.state, DB_SHUTDOWNED);

    ProgramResult result = run("qz_resetwal", {"-D", data});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    ControlFile after = resetwal_record_of(scratch.read("data/global/qz_control"));
    EXPECT_GT(after.checkpoint_copy.redo, before.checkpoint_copy.redo);
    EXPECT_EQ(after.system_identifier, before.system_identifier);

    std::string sockets = scratch.file("sockets");
    mkdir(sockets.c_str(), 0777);
    chmod(sockets.c_str(), 0777);
    scratch.write("data/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n"
                                        "unix_socket_directories = '" +
                                            sockets + "'\n");
    pid_t pid = start_server_process(program("norvex"), {"-D", data}, scratch.file("server.log"));
    ASSERT_GT(pid, 0);
    bool ready = false;
    for (int waited = 0; waited < 1500 && !ready; waited++) {
        ready = resetwal_contains(scratch.read("server.log"),
                                  "database system is ready to accept connections");
        if (!ready)
            usleep(20000);
    }
    /* A fast shutdown, bounded: a server that does not stop in time is killed. */
    kill(pid, SIGINT);
    int status = 0;
    bool stopped = false;
    for (int waited = 0; waited < 1500 && !stopped; waited++) {
        stopped = waitpid(pid, &status, WNOHANG) == pid;
        if (!stopped)
            usleep(20000);
    }
    if (!stopped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ready) << scratch.read("server.log");
    EXPECT_TRUE(stopped);
}

/*
 * relmapper_test.cpp
 *    The relation map: the map file's bytes and its checks, the update sets across commands,
 *    commit and abort, a commit that keeps mappings another process committed meanwhile,
 *    the 64-mapping limit, replay of the logged map (also after a crash between the record
 *    and the rename) and the refusal of malformed records.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlogreader.h"
#include "miscadmin.h"
#include "port/qz_crc32c.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "utils/relmapper.h"
#include "../../access/xact_test_support.h"
#include "../../access/transam/wal_test_support.h"
#include "../../support/error_capture.h"

namespace {

constexpr Oid kMapDatabase = 5;
constexpr Oid kMappedA = 1259;
constexpr Oid kMappedB = 1249;
constexpr Oid kSharedMapped = 1262;

std::string
relmap_read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void
relmap_write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize) bytes.size());
}

/* A well-formed map file image, as another process would have committed it. */
std::string
relmap_image(const std::vector<std::pair<Oid, RelFileNumber>> &mappings)
{
    RelMapFile map = {};
    map.magic = RELMAPPER_FILEMAGIC;
    map.num_mappings = (int32) mappings.size();
    for (size_t i = 0; i < mappings.size(); i++)
        map.mappings[i] = {mappings[i].first, mappings[i].second};
    uint32 crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, &map, offsetof(RelMapFile, crc));
    FIN_CRC32C(crc);
    map.crc = crc;
    return std::string((const char *) &map, sizeof(map));
}

class RelationMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        mkdir("global", 0700);
        mkdir("base", 0700);
        mkdir("base/5", 0700);
        saved_database_ = MyDatabaseId;
        saved_tablespace_ = MyDatabaseTableSpace;
        saved_path_ = DatabasePath;
        MyDatabaseId = kMapDatabase;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        DatabasePath = (char *) "base/5";

        /* The maps bootstrap leaves: each catalog's file number equals its OID. */
        ProcessingMode saved = Mode;
        SetProcessingMode(BootstrapProcessing);
        RelationMapInitialize();
        RelationMapUpdateMap(kMappedA, kMappedA, false, true);
        RelationMapUpdateMap(kMappedB, kMappedB, false, true);
        RelationMapUpdateMap(kSharedMapped, kSharedMapped, true, true);
        RelationMapFinishBootstrap();
        SetProcessingMode(saved);
        RelationMapInitialize();
        RelationMapInitializePhase2();
        RelationMapInitializePhase3();
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        AbortOutOfAnyTransaction();
        RelationMapInitialize();
        MyDatabaseId = saved_database_;
        MyDatabaseTableSpace = saved_tablespace_;
        DatabasePath = saved_path_;
        session_.reset();
    }

    /* Commits one transaction that gives the relation a new file number. */
    void commit_new_number(Oid relation, RelFileNumber number, bool shared = false)
    {
        StartTransactionCommand();
        GetTopTransactionId();
        RelationMapUpdateMap(relation, number, shared, false);
        CommitTransactionCommand();
    }

    /* The map records in the log from start on, replayed in order. */
    int replay_map_records(XLogRecPtr start)
    {
        XLogRecPtr end = GetXLogInsertRecPtr();
        std::vector<ReadRecord> records;
        SegmentReader reader;
        EXPECT_EQ(reader.read_all(start, end, &records), "");
        int replayed = 0;
        for (const ReadRecord &raw : records) {
            DecodedTestRecord decoded(raw);
            EXPECT_TRUE(decoded.valid()) << decoded.error();
            if (XLogRecGetRmid(decoded.reader()) != RM_RELMAP_ID)
                continue;
            relmap_redo(decoded.reader());
            replayed++;
        }
        return replayed;
    }

    std::unique_ptr<TransactionSession> session_;
    Oid saved_database_ = InvalidOid;
    Oid saved_tablespace_ = InvalidOid;
    char *saved_path_ = nullptr;
};

TEST_F(RelationMapTest, FileIsFixedSizeWithMagicAndChecksum)
{
    for (const char *path : {"global/qz_filenode.map", "base/5/qz_filenode.map"}) {
        std::string bytes = relmap_read_bytes(path);
        ASSERT_EQ(bytes.size(), 524u) << path;
        EXPECT_EQ((uint8) bytes[0], 0x17);
        EXPECT_EQ((uint8) bytes[1], 0x27);
        EXPECT_EQ((uint8) bytes[2], 0x59);
        EXPECT_EQ((uint8) bytes[3], 0x00);
        uint32 crc;
        INIT_CRC32C(crc);
        COMP_CRC32C(crc, bytes.data(), 520);
        FIN_CRC32C(crc);
        uint32 stored;
        memcpy(&stored, bytes.data() + 520, sizeof(stored));
        EXPECT_EQ(stored, crc) << path;
    }
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedA, false), kMappedA);
    EXPECT_EQ(RelationMapOidToFilenumber(kSharedMapped, true), kSharedMapped);
    EXPECT_EQ(RelationMapOidToFilenumber(kSharedMapped, false), InvalidRelFileNumber);
    EXPECT_EQ(RelationMapFilenumberToOid(kMappedB, false), kMappedB);
    EXPECT_FALSE(qz_file_exists("base/5/qz_filenode.map.tmp"));
}

/* Each damaged file is refused with its own message, at ERROR for another database's map. */
TEST_F(RelationMapTest, DamagedFilesAreRefused)
{
    std::string good = relmap_read_bytes("base/5/qz_filenode.map");
    struct Case
    {
        const char *what;
        std::function<std::string(std::string)> damage;
        const char *message;
    };
    const Case cases[] = {
        {"flipped byte", [](std::string b) { b[12] ^= 0x01; return b; },
         "relation mapping file \"base/5/qz_filenode.map\" contains incorrect checksum"},
        {"short file", [](std::string b) { return b.substr(0, 523); },
         "could not read file \"base/5/qz_filenode.map\": read 523 of 524"},
        {"wrong magic", [](std::string b) { b[0] = 0x18; return b; },
         "relation mapping file \"base/5/qz_filenode.map\" contains invalid data"},
        {"count 65", [](std::string b) { int32 n = 65; memcpy(&b[4], &n, 4); return b; },
         "relation mapping file \"base/5/qz_filenode.map\" contains invalid data"},
        {"negative count", [](std::string b) { int32 n = -1; memcpy(&b[4], &n, 4); return b; },
         "relation mapping file \"base/5/qz_filenode.map\" contains invalid data"},
    };
    for (const Case &c : cases) {
        relmap_write_bytes("base/5/qz_filenode.map", c.damage(good));
        ErrorData *error = capture_error(
            [] { RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }

    /* Bytes past the first 524 are not read. */
    relmap_write_bytes("base/5/qz_filenode.map", good + "trailing");
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), kMappedA);

    /* Loading the process's own map is FATAL. */
    std::string flipped = good;
    flipped[100] ^= 0x40;
    relmap_write_bytes("base/5/qz_filenode.map", flipped);
    EXPECT_EXIT(
        {
            /* Only the error's exit: the parent keeps the process entry. */
            MyProcPid = getpid();
            on_exit_reset();
            RelationMapInvalidate(false);
            _exit(0);
        },
        testing::ExitedWithCode(1),
        "relation mapping file \"base/5/qz_filenode.map\" contains incorrect checksum");
}

TEST_F(RelationMapTest, ChangesBecomeVisibleAtCommandEndAndDurableAtCommit)
{
    StartTransactionCommand();
    GetTopTransactionId();
    RelationMapUpdateMap(kMappedA, 40000, false, false);
    /* Not before the next command. */
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedA, false), kMappedA);
    GetCurrentCommandId(true);
    CommandCounterIncrement();
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedA, false), 40000u);
    EXPECT_EQ(RelationMapFilenumberToOid(40000, false), kMappedA);
    /* Nothing reaches the file before commit. */
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), kMappedA);
    CommitTransactionCommand();

    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), 40000u);
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedA, false), 40000u);

    /* An immediate change is visible at once; the shared map goes to its own file. */
    StartTransactionCommand();
    GetTopTransactionId();
    RelationMapUpdateMap(kSharedMapped, 40001, true, true);
    EXPECT_EQ(RelationMapOidToFilenumber(kSharedMapped, true), 40001u);
    CommitTransactionCommand();
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "global", kSharedMapped), 40001u);
}

TEST_F(RelationMapTest, AbortLeavesTheFileAndTheMapUnchanged)
{
    std::string before = relmap_read_bytes("base/5/qz_filenode.map");
    StartTransactionCommand();
    GetTopTransactionId();
    RelationMapUpdateMap(kMappedA, 40100, false, true);
    RelationMapUpdateMap(kMappedB, 40101, false, false);
    GetCurrentCommandId(true);
    CommandCounterIncrement();
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedB, false), 40101u);
    AbortCurrentTransaction();

    EXPECT_EQ(relmap_read_bytes("base/5/qz_filenode.map"), before);
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedA, false), kMappedA);
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedB, false), kMappedB);

    /* The next transaction starts with empty update sets. */
    commit_new_number(kMappedB, 40102);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), kMappedA);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedB), 40102u);
}

/* A commit re-reads the file, so another process's committed change to B survives ours to A. */
TEST_F(RelationMapTest, ConcurrentCommitsToDifferentMappingsBothSurvive)
{
    StartTransactionCommand();
    GetTopTransactionId();
    RelationMapUpdateMap(kMappedA, 40200, false, true);
    /* Meanwhile another process committed a new number for B. */
    relmap_write_bytes("base/5/qz_filenode.map",
                       relmap_image({{kMappedA, kMappedA}, {kMappedB, 40201}}));
    CommitTransactionCommand();

    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), 40200u);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedB), 40201u);
    EXPECT_EQ(RelationMapOidToFilenumber(kMappedB, false), 40201u);
}

TEST_F(RelationMapTest, RefusedChanges)
{
    /* A new OID reaches the file only when system table changes are allowed. */
    StartTransactionCommand();
    GetTopTransactionId();
    RelationMapUpdateMap(50000, 50000, false, true);
    ErrorData *error = capture_error([] { CommitTransactionCommand(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "attempt to apply a mapping to unmapped relation 50000");
    AbortOutOfAnyTransaction();
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", 50000), 0u);

    /* A transaction that changed a mapping cannot be prepared. */
    StartTransactionCommand();
    RelationMapUpdateMap(kMappedA, 50002, false, false);
    error = capture_error([] { AtPrepare_RelationMap(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot PREPARE a transaction that modified relation mapping");
    AbortCurrentTransaction();

    /* Removing a mapping that was never made. */
    error = capture_error([] { RelationMapRemoveMapping(kMappedA); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not find temporary mapping for relation 1259");
}

TEST_F(RelationMapTest, SixtyFifthMappingIsAnError)
{
    ProcessingMode saved = Mode;
    SetProcessingMode(BootstrapProcessing);
    RelationMapInitialize();
    for (Oid oid = 1; oid <= MAX_MAPPINGS; oid++)
        RelationMapUpdateMap(60000 + oid, 60000 + oid, false, true);
    ErrorData *error = capture_error([] { RelationMapUpdateMap(61000, 61000, false, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "ran out of space in relation map");
    /* A full map still writes and reads back whole. */
    RelationMapFinishBootstrap();
    SetProcessingMode(saved);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", 60064), 60064u);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", 61000), 0u);
}

TEST_F(RelationMapTest, ReplayRewritesTheFileFromTheRecord)
{
    XLogRecPtr start = GetXLogInsertRecPtr();
    commit_new_number(kMappedA, 40300);
    commit_new_number(kSharedMapped, 40301, true);
    std::string local = relmap_read_bytes("base/5/qz_filenode.map");
    std::string shared = relmap_read_bytes("global/qz_filenode.map");
    ASSERT_EQ(unlink("base/5/qz_filenode.map"), 0);
    ASSERT_EQ(unlink("global/qz_filenode.map"), 0);

    EXPECT_EQ(replay_map_records(start), 2);
    EXPECT_EQ(relmap_read_bytes("base/5/qz_filenode.map"), local);
    EXPECT_EQ(relmap_read_bytes("global/qz_filenode.map"), shared);
}

/* Killed after the record was flushed, before the rename: replay installs the new map. */
TEST_F(RelationMapTest, CrashBeforeTheRenameRecoversTheNewMapping)
{
    XLogRecPtr start = GetXLogInsertRecPtr();
    std::string before = relmap_read_bytes("base/5/qz_filenode.map");
    EXPECT_EXIT(
        {
            file_system_calls.rename = [](const char *from, const char *to) -> int {
                if (strstr(to, "qz_filenode.map") != nullptr) {
                    /* A crash restarts with fresh shared memory: no lock stays held. */
                    LWLockReleaseAll();
                    _exit(9);
                }
                return default_file_system_calls.rename(from, to);
            };
            commit_new_number(kMappedB, 40400);
            _exit(0);
        },
        testing::ExitedWithCode(9), "");
    /* The file is still the old one; the log holds the new map. */
    EXPECT_EQ(relmap_read_bytes("base/5/qz_filenode.map"), before);
    EXPECT_EQ(replay_map_records(start), 1);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedB), 40400u);
    EXPECT_EQ(RelationMapOidToFilenumberForDatabase((char *) "base/5", kMappedA), kMappedA);
}

TEST_F(RelationMapTest, MalformedRecordsPanic)
{
    struct Case
    {
        uint8 info;
        int32 nbytes;
        const char *message;
    };
    const Case cases[] = {
        {0x10, 524, "relmap_redo: unknown op code 16"},
        {0x00, 500, "relmap_redo: wrong size 500 in relmap update record"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        std::string payload(MinSizeOfRelmapUpdate + 524, '\0');
        xl_relmap_update header = {kMapDatabase, DEFAULTTABLESPACE_OID, c.nbytes};
        memcpy(payload.data(), &header, MinSizeOfRelmapUpdate);
        HandDecodedRecord record;
        record.record()->header.info = c.info;
        record.record()->header.rmid = RM_RELMAP_ID;
        record.record()->main_data = payload.data();
        record.record()->main_data_len = (uint32) payload.size();
        EXPECT_DEATH(relmap_redo(record.reader()), c.message);
    }
}

} // namespace

/*
 * controldata_test.cpp
 *    The control file: rewrite and read back, detection of damaged and torn records by the
 *    CRC, short files, foreign byte order, and failures of the rewrite.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/controldata_utils.h"
#include "common/dirutils.h"
#include "port/qz_crc32c.h"
#include "utils/wait_event.h"
#include "error_capture.h"
#include "scratch_root.h"

class ControlFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_control_", data_directory, sizeof(data_directory));
        ASSERT_EQ(mkdir((std::string(data_directory) + "/global").c_str(), 0700), 0);
        control_path = std::string(data_directory) + "/" XLOG_CONTROL_FILE;
    }
    void TearDown() override { rmtree(data_directory, true); }

    /* A record as a new cluster would have it. */
    static ControlFile sample_record()
    {
        ControlFile record;
        memset(&record, 0, sizeof(record));
        record.system_identifier = UINT64CONST(7351234567890123456);
        record.control_version = QZ_CONTROL_VERSION;
        record.catalog_version = 202506291;
        record.state = DB_SHUTDOWNED;
        record.checkpoint_copy.redo = UINT64CONST(0x1000028);
        record.checkpoint_copy.timeline = 1;
        record.unlogged_lsn = 1000;
        record.max_align = 8;
        record.float_format = 1234567.0;
        record.block_size = 8192;
        record.relseg_size = 131072;
        record.wal_block_size = 8192;
        record.wal_segment_size = 16 * 1024 * 1024;
        record.name_data_len = 64;
        record.index_max_keys = 32;
        record.toast_max_chunk_size = 1996;
        record.large_object_chunk_size = 2048;
        record.float8_by_value = true;
        record.default_char_signedness = true;
        memset(record.mock_authentication_nonce, 0xA5, MOCK_AUTH_NONCE_LEN);
        return record;
    }

    void create_file(size_t size = QZ_CONTROL_FILE_SIZE)
    {
        std::ofstream out(control_path, std::ios::binary);
        out << std::string(size, '\0');
    }

    std::vector<unsigned char> file_bytes() const
    {
        std::ifstream in(control_path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    void write_bytes(const std::vector<unsigned char> &bytes) const
    {
        std::ofstream out(control_path, std::ios::binary | std::ios::trunc);
        out.write((const char *) bytes.data(), (std::streamsize) bytes.size());
    }

    /* The message of the ERROR that reading raises, or "" when it raises none. */
    std::string read_error(int *sqlstate = nullptr)
    {
        ErrorData *edata = capture_error([this] {
            bool crc_ok;
            pfree(get_controlfile(data_directory, &crc_ok));
        });
        if (edata == nullptr)
            return "";
        if (sqlstate != nullptr)
            *sqlstate = edata->sqlstate;
        return edata->message;
    }

    char data_directory[64];
    std::string control_path;
};

TEST_F(ControlFileTest, RewriteThenRead)
{
    create_file(QZ_CONTROL_FILE_SIZE + 100); /* an overlong file keeps its length */
    std::vector<unsigned char> garbage(QZ_CONTROL_FILE_SIZE, 0x5A);
    write_bytes(garbage);

    ControlFile record = sample_record();
    int64 before = (int64) time(nullptr);
    update_controlfile(data_directory, &record, true);
    EXPECT_GE(record.time, before);
    EXPECT_LE(record.time, (int64) time(nullptr));
    EXPECT_EQ(*my_wait_event_info, 0u);

    /* 8,192 bytes: the record, then zeros where the old contents were. */
    std::vector<unsigned char> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), (size_t) QZ_CONTROL_FILE_SIZE);
    EXPECT_EQ(memcmp(bytes.data(), &record, sizeof(record)), 0);
    for (size_t i = sizeof(ControlFile); i < bytes.size(); i++)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    bool crc_ok = false;
    ControlFile *read_back = get_controlfile(data_directory, &crc_ok);
    EXPECT_TRUE(crc_ok);
    EXPECT_EQ(memcmp(read_back, &record, sizeof(record)), 0);
    pfree(read_back);

    /* The CRC is the CRC-32C of the 292 bytes before it. */
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, bytes.data(), 292);
    FIN_CRC32C(crc);
    EXPECT_EQ(crc, record.crc);
}

/* One changed byte anywhere in the record is caught, and only reported through the flag. */
TEST_F(ControlFileTest, CorruptedByteIsDetected)
{
    create_file();
    ControlFile record = sample_record();
    update_controlfile(data_directory, &record, false);
    std::vector<unsigned char> good = file_bytes();

    static const struct
    {
        size_t offset;
        unsigned char mask;
        bool crc_ok;
    } cases[] = {
        {0, 0x01, false},   /* system identifier */
        {9, 0x01, false},   /* version, still in this byte order */
        {24, 0x80, false},  /* time */
        {100, 0x10, false}, /* inside the checkpoint copy */
        {208, 0x01, false}, /* float format */
        {291, 0x40, false}, /* last byte covered */
        {292, 0x01, false}, /* the stored CRC itself */
        {295, 0x80, false},
        {296, 0xFF, true},  /* beyond the record: not read */
        {8191, 0xFF, true},
    };

    for (const auto &c : cases) {
        std::vector<unsigned char> damaged = good;
        damaged[c.offset] ^= c.mask;
        write_bytes(damaged);

        bool crc_ok = !c.crc_ok;
        ControlFile *read_back = get_controlfile(data_directory, &crc_ok);
        EXPECT_EQ(crc_ok, c.crc_ok) << "offset " << c.offset;
        /* The record is returned as read, damage included. */
        EXPECT_EQ(memcmp(read_back, damaged.data(), sizeof(ControlFile)), 0);
        pfree(read_back);
    }
}

/* A write torn between the old and the new record fails the CRC. */
TEST_F(ControlFileTest, TornWriteIsDetected)
{
    create_file();
    ControlFile old_record = sample_record();
    update_controlfile(data_directory, &old_record, false);
    std::vector<unsigned char> old_bytes = file_bytes();

    ControlFile new_record = old_record;
    new_record.state = DB_IN_PRODUCTION;
    new_record.checkpoint_location = UINT64CONST(0x2000060);
    new_record.checkpoint_copy.redo = UINT64CONST(0x2000028);
    update_controlfile(data_directory, &new_record, false);
    std::vector<unsigned char> new_bytes = file_bytes();

    for (size_t torn_at : {17, 40, 150, 292}) {
        std::vector<unsigned char> torn = new_bytes;
        memcpy(torn.data() + torn_at, old_bytes.data() + torn_at, sizeof(ControlFile) - torn_at);
        write_bytes(torn);

        bool crc_ok = true;
        pfree(get_controlfile(data_directory, &crc_ok));
        EXPECT_FALSE(crc_ok) << "torn at " << torn_at;
    }
}

TEST_F(ControlFileTest, ReadFailures)
{
    int sqlstate = 0;
    EXPECT_EQ(read_error(), "could not open file \"" + control_path +
                                "\" for reading: No such file or directory");

    create_file(100);
    EXPECT_EQ(read_error(&sqlstate),
              "could not read file \"" + control_path + "\": read 100 of 296");
    EXPECT_EQ(sqlstate, MAKE_SQLSTATE('X', 'X', '0', '0', '1'));

    create_file(0);
    EXPECT_EQ(read_error(), "could not read file \"" + control_path + "\": read 0 of 296");

    /* A directory where the file should be cannot be read. */
    unlink(control_path.c_str());
    ASSERT_EQ(mkdir(control_path.c_str(), 0700), 0);
    EXPECT_EQ(read_error(),
              "could not read file \"" + control_path + "\": Is a directory");
}

/* Version 1800 written by a machine of the other byte order. */
TEST_F(ControlFileTest, ForeignByteOrderIsRefused)
{
    create_file();
    ControlFile record = sample_record();
    update_controlfile(data_directory, &record, false);
    std::vector<unsigned char> bytes = file_bytes();
    uint32 swapped = __builtin_bswap32((uint32) QZ_CONTROL_VERSION);
    memcpy(bytes.data() + 8, &swapped, sizeof(swapped));
    write_bytes(bytes);

    EXPECT_EQ(swapped, 0x08070000u);
    EXPECT_EQ(read_error(), "byte ordering mismatch");
}

TEST_F(ControlFileTest, ExactPath)
{
    create_file();
    ControlFile record = sample_record();
    update_controlfile(data_directory, &record, false);

    bool crc_ok = false;
    ControlFile *read_back = get_controlfile_by_exact_path(control_path.c_str(), &crc_ok);
    EXPECT_TRUE(crc_ok);
    EXPECT_EQ(read_back->system_identifier, record.system_identifier);
    EXPECT_EQ(read_back->state, DB_SHUTDOWNED);
    pfree(read_back);
}

/* The rewrite never creates the file: a missing file is a PANIC. */
TEST_F(ControlFileTest, RewriteOfAMissingFileIsPanic)
{
    ControlFile record = sample_record();
    EXPECT_DEATH(update_controlfile(data_directory, &record, true), "could not open file");
    EXPECT_EQ(access(control_path.c_str(), F_OK), -1);
}

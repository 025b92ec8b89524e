/*
 * controldata_fe_test.cpp
 *    The client build of the control-file routines: failures end the program through the
 *    logging routine, a CRC mismatch is read again, and a foreign byte order only warns.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/controldata_utils.h"
#include "common/logging.h"
#include "scratch_root.h"

class ClientControlFile : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_fe_control_", data_directory, sizeof(data_directory));
        ASSERT_EQ(mkdir((std::string(data_directory) + "/global").c_str(), 0700), 0);
        control_path = std::string(data_directory) + "/" XLOG_CONTROL_FILE;
        fe_logging_init("qz_controldata");
    }
    void TearDown() override
    {
        std::string remove = std::string("rm -rf ") + data_directory;
        (void) system(remove.c_str());
    }

    void write_bytes(const std::vector<unsigned char> &bytes) const
    {
        std::ofstream out(control_path, std::ios::binary | std::ios::trunc);
        out.write((const char *) bytes.data(), (std::streamsize) bytes.size());
    }

    /* A valid file written by the client rewrite. */
    ControlFile write_valid_file()
    {
        write_bytes(std::vector<unsigned char>(QZ_CONTROL_FILE_SIZE, 0));
        ControlFile record;
        memset(&record, 0, sizeof(record));
        record.system_identifier = 42;
        record.control_version = QZ_CONTROL_VERSION;
        record.state = DB_IN_PRODUCTION;
        update_controlfile(data_directory, &record, true);
        return record;
    }

    char data_directory[64];
    std::string control_path;
};

TEST_F(ClientControlFile, RewriteAndRead)
{
    ControlFile record = write_valid_file();
    bool crc_ok = false;
    ControlFile *read_back = get_controlfile(data_directory, &crc_ok);
    EXPECT_TRUE(crc_ok);
    EXPECT_EQ(memcmp(read_back, &record, sizeof(record)), 0);
    free(read_back);
}

/*
 * Stable damage is read twice (the second read computes the same CRC) and then returned
 * with the flag false, without waiting for all ten retries.
 */
TEST_F(ClientControlFile, StableDamageStopsRetrying)
{
    write_valid_file();
    std::ifstream in(control_path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    bytes[50] ^= 0x20;
    write_bytes(bytes);

    /*
     * One retry sleeps 10 ms; all ten would take at least 100 ms. The fastest of a few
     * runs keeps a busy machine from blurring the two.
     */
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; run++) {
        auto start = std::chrono::steady_clock::now();
        bool crc_ok = true;
        ControlFile *read_back = get_controlfile(data_directory, &crc_ok);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(crc_ok);
        free(read_back);
        EXPECT_GE(elapsed, std::chrono::milliseconds(10));
        fastest = std::min(fastest, elapsed);
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(95));
}

TEST_F(ClientControlFile, ForeignByteOrderOnlyWarns)
{
    write_valid_file();
    std::ifstream in(control_path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    uint32 swapped = __builtin_bswap32((uint32) QZ_CONTROL_VERSION);
    memcpy(bytes.data() + 8, &swapped, sizeof(swapped));
    write_bytes(bytes);

    testing::internal::CaptureStderr();
    bool crc_ok = true;
    ControlFile *read_back = get_controlfile(data_directory, &crc_ok);
    std::string output = testing::internal::GetCapturedStderr();
    ASSERT_NE(read_back, nullptr);
    EXPECT_EQ(read_back->control_version, swapped);
    EXPECT_FALSE(crc_ok);
    free(read_back);
    EXPECT_EQ(output.rfind("qz_controldata: warning: possible byte ordering mismatch\n"
                           "The byte ordering used to store the qz_control file might not "
                           "match the one\n",
                           0),
              0u);
}

TEST_F(ClientControlFile, FailuresEndTheProgram)
{
    EXPECT_EXIT(
        {
            bool crc_ok;
            (void) get_controlfile(data_directory, &crc_ok);
        },
        testing::ExitedWithCode(1),
        "qz_controldata: error: could not open file \".*/global/qz_control\" for reading: "
        "No such file or directory");

    write_bytes(std::vector<unsigned char>(200, 0));
    EXPECT_EXIT(
        {
            bool crc_ok;
            (void) get_controlfile(data_directory, &crc_ok);
        },
        testing::ExitedWithCode(1),
        "qz_controldata: error: could not read file \".*/global/qz_control\": read 200 of 296");

    unlink(control_path.c_str());
    ControlFile record;
    memset(&record, 0, sizeof(record));
    EXPECT_EXIT(update_controlfile(data_directory, &record, false), testing::ExitedWithCode(1),
                "qz_controldata: error: could not open file \".*/global/qz_control\"");
}

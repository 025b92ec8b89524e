/*
 * qz_controldata_test.cpp
 *    What the control-data functions read: the control file under its lock, refused when
 *    its checksum does not match, and the name of the log file that holds a position.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fstream>
#include <string>

#include "common/controldata_utils.h"
#include "common/dirutils.h"
#include "error_capture.h"
#include "test_shmem.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "utils/qz_controldata.h"
#include "scratch_root.h"

namespace {

class ControlDataFunctionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_controlfn_", data_directory, sizeof(data_directory));
        ASSERT_EQ(mkdir((std::string(data_directory) + "/global").c_str(), 0700), 0);
        saved_data_dir = DataDir;
        DataDir = data_directory;

        ControlFile record;
        memset(&record, 0, sizeof(record));
        record.system_identifier = UINT64CONST(7351234567890123456);
        record.control_version = QZ_CONTROL_VERSION;
        record.checkpoint_copy.redo = UINT64CONST(0x1000028);
        record.checkpoint_copy.timeline = 1;
        record.wal_segment_size = 16 * 1024 * 1024;
        std::ofstream(std::string(data_directory) + "/" XLOG_CONTROL_FILE, std::ios::binary)
            << std::string(QZ_CONTROL_FILE_SIZE, '\0');
        update_controlfile(data_directory, &record, false);
    }

    void TearDown() override
    {
        DataDir = saved_data_dir;
        rmtree(data_directory, true);
    }

    char data_directory[64];
    char *saved_data_dir;
    /* The control file's lock lives in the main segment. */
    TestSharedMemory shmem;
};

TEST_F(ControlDataFunctionsTest, ReadsTheFileAndReleasesTheLock)
{
    ControlFile *control = qz_control_read_checked();
    EXPECT_EQ(control->system_identifier, UINT64CONST(7351234567890123456));
    EXPECT_EQ(control->checkpoint_copy.redo, UINT64CONST(0x1000028));
    EXPECT_FALSE(LWLockHeldByMe(ControlFileLock));
    pfree(control);
}

TEST_F(ControlDataFunctionsTest, DamagedFileIsRefused)
{
    {
        std::fstream file(std::string(data_directory) + "/global/qz_control",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.put('\x5A');
    }
    ErrorData *error = capture_error([] { qz_control_read_checked(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "calculated CRC checksum does not match value stored in file");
    FreeErrorData(error);
    EXPECT_FALSE(LWLockHeldByMe(ControlFileLock));
}

TEST(ControlDataWalFileNameTest, SegmentNumberSplitsAtFourGigabytes)
{
    struct Case
    {
        TimeLineID timeline;
        XLogRecPtr location;
        uint32 segment_size;
        const char *name;
    };
    const Case cases[] = {
        {1, UINT64CONST(0x1000028), 16 * 1024 * 1024, "000000010000000000000001"},
        {1, UINT64CONST(0xFFFFFFFF), 16 * 1024 * 1024, "0000000100000000000000FF"},
        {3, UINT64CONST(0x100000000), 16 * 1024 * 1024, "000000030000000100000000"},
        {0x1A, UINT64CONST(0x2A5000000), 64 * 1024 * 1024, "0000001A0000000200000029"},
        {2, UINT64CONST(0x123456789AB), 1024 * 1024, "000000020000012300000456"},
    };
    for (const Case &c : cases) {
        char name[QZ_WAL_FILE_NAME_SIZE];
        qz_control_wal_file_name(name, c.timeline, c.location, c.segment_size);
        EXPECT_STREQ(name, c.name);
    }
}

} // namespace

/*
 * xlogsegment_test.cpp
 *    Segment files: creation (zero-filled under a temporary name, then installed), a full
 *    disk while creating one, recycling up to the recycle limit and removal of the rest,
 *    installation switched off, copying, the oldest segment, and the wal_buffers setting.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "error_capture.h"
#include "utils/guc_hooks.h"
#include "wal_test_support.h"

namespace {

/* The names in qz_wal, sorted. */
std::vector<std::string>
log_directory()
{
    std::vector<std::string> names;
    DIR *dir = opendir(XLOGDIR);
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string
segment_name(XLogSegNo segno, TimeLineID tli = kTestTimeline)
{
    char name[MAXFNAMELEN];
    XLogFileName(name, tli, segno, wal_segment_size);
    return name;
}

/* Creates a segment through XLogFileInit and closes it again. */
void
create_segment(XLogSegNo segno, TimeLineID tli = kTestTimeline)
{
    int fd = XLogFileInit(segno, tli);
    ASSERT_GE(fd, 0);
    close(fd);
}

off_t
file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class SegmentFiles : public WalTest
{
};

} // namespace

/* A new segment is S zero bytes under its own name; nothing temporary stays behind. */
TEST_F(SegmentFiles, CreatedZeroFilledAndInstalled)
{
    for (bool init_zero : {true, false}) {
        wal_init_zero = init_zero;
        XLogSegNo segno = init_zero ? 7 : 8;
        create_segment(segno);
        std::string path = segment_path(segno);
        EXPECT_EQ(file_size(path), kTestSegmentSize) << "zero-filled: " << init_zero;
        std::ifstream file(path, std::ios::binary);
        std::string contents((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
        EXPECT_EQ(contents, std::string(kTestSegmentSize, '\0'));

        /* Opening it again finds the file and does not rebuild it. */
        create_segment(segno);
    }
    EXPECT_EQ(log_directory(), (std::vector<std::string>{segment_name(7), segment_name(8)}));
}

/* A full disk while filling a new segment: the error, and no partial file under any name. */
TEST_F(SegmentFiles, FullDiskLeavesNoPartialSegment)
{
    struct Case
    {
        const char *what;
        ssize_t (*pwritev_call)(int, const struct iovec *, int, off_t);
    };
    const Case cases[] = {
        {"no space at all",
         [](int, const struct iovec *, int, off_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         }},
        {"space for half a block",
         [](int fd, const struct iovec *iov, int, off_t offset) -> ssize_t {
             errno = 0;
             return offset == 0 ? pwrite(fd, iov[0].iov_base, XLOG_BLCKSZ / 2, offset) : 0;
         }},
        {"space runs out after some blocks",
         [](int fd, const struct iovec *iov, int iovcnt, off_t offset) -> ssize_t {
             if (offset >= 64 * 1024) {
                 errno = ENOSPC;
                 return -1;
             }
             return pwritev(fd, iov, iovcnt > 8 ? 8 : iovcnt, offset);
         }},
    };
    const std::string expected =
        "could not write to file \"qz_wal/xlogtemp." + std::to_string(getpid()) +
        "\": No space left on device";

    for (const Case &c : cases) {
        file_system_calls.pwritev = c.pwritev_call;
        ErrorData *error = capture_error([] { XLogFileInit(3, kTestTimeline); });
        file_system_calls = default_file_system_calls;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(std::string(error->message), expected) << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_DISK_FULL) << c.what;
        EXPECT_EQ(log_directory(), std::vector<std::string>()) << c.what;
    }

    /* Space again: the segment is created as usual. */
    create_segment(3);
    EXPECT_EQ(log_directory(), std::vector<std::string>{segment_name(3)});
}

/*
 * Old segments are recycled as future ones up to the recycle limit, the rest removed;
 * names that are not segments (lower case) are left alone.
 */
TEST_F(SegmentFiles, RecyclingStopsAtTheLimitAndTheRestIsRemoved)
{
    min_wal_size_mb = 2;
    max_wal_size_mb = 3;
    wal_recycle = true;
    for (XLogSegNo segno = 1; segno <= 8; segno++)
        create_segment(segno);
    std::ofstream(XLOGDIR "/00000001000000000000000a") << "not a segment";
    std::ofstream(XLOGDIR "/000000010000000000000002.00000028.backup") << "history";

    /* Redo in segment 8: the limit is segment 9 (minimum 8 + 2 - 1); recycling starts at 8. */
    XLogRecPtr redo = 8 * (XLogRecPtr) kTestSegmentSize + 100;
    CheckpointStats = {};
    RemoveOldXlogFiles(6, redo, redo + 100, kTestTimeline);

    EXPECT_EQ(log_directory(),
              (std::vector<std::string>{"000000010000000000000002.00000028.backup",
                                        segment_name(7), segment_name(8), segment_name(9),
                                        "00000001000000000000000a"}));
    EXPECT_EQ(CheckpointStats.ckpt_segs_recycled, 1);
    EXPECT_EQ(CheckpointStats.ckpt_segs_removed, 5);
    EXPECT_EQ(XLogGetLastRemovedSegno(), 6u);
    EXPECT_EQ(file_size(segment_path(9)), kTestSegmentSize);

    /* A reader of a removed segment is told so. */
    ErrorData *error = capture_error([] { CheckXLogRemoved(5, kTestTimeline); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "requested WAL segment " + segment_name(5) + " has already been removed");
    EXPECT_EQ(capture_error([] { CheckXLogRemoved(7, kTestTimeline); }), nullptr);
}

/* With installation off (archive recovery), nothing is recycled or installed. */
TEST_F(SegmentFiles, InactiveInstallationRemovesAndRefuses)
{
    for (XLogSegNo segno = 1; segno <= 3; segno++)
        create_segment(segno);
    ResetInstallXLogFileSegmentActive();
    EXPECT_FALSE(IsInstallXLogFileSegmentActive());

    RemoveOldXlogFiles(2, 3 * (XLogRecPtr) kTestSegmentSize, 3 * (XLogRecPtr) kTestSegmentSize,
                       kTestTimeline);
    EXPECT_EQ(log_directory(), std::vector<std::string>{segment_name(3)});

    ErrorData *error = capture_error([] { XLogFileInit(4, kTestTimeline); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, ("could not open file \"" + segment_path(4) +
                                  "\": No such file or directory")
                                     .c_str());
    EXPECT_EQ(log_directory(), std::vector<std::string>{segment_name(3)});
    SetInstallXLogFileSegmentActive();
}

/* A copy holds the first bytes of its source and zeros after them. */
TEST_F(SegmentFiles, CopyTakesTheFirstBytes)
{
    create_segment(1);
    std::string pattern(kTestSegmentSize, '\0');
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (char) (i % 251 + 1);
    overwrite_log_bytes(kTestSegmentSize, pattern);

    for (int upto : {0, 10000, kTestSegmentSize}) {
        XLogFileCopy(2, 1, kTestTimeline, 1, upto);
        std::ifstream file(segment_path(1, 2), std::ios::binary);
        std::string copy((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(copy, pattern.substr(0, upto) + std::string(kTestSegmentSize - upto, '\0'))
            << "copy of " << upto << " bytes";
    }
    EXPECT_EQ(log_directory(), (std::vector<std::string>{segment_name(1), segment_name(1, 2)}));
}

/* The oldest segment of a timeline; partial segments and other timelines do not count. */
TEST_F(SegmentFiles, OldestSegmentOfATimeline)
{
    EXPECT_EQ(XLogGetOldestSegno(kTestTimeline), 0u);
    std::ofstream(XLOGDIR "/" + segment_name(2) + ".partial") << "";
    std::ofstream(XLOGDIR "/" + segment_name(3, 2)) << "";
    std::ofstream(XLOGDIR "/" + segment_name(9)) << "";
    std::ofstream(XLOGDIR "/" + segment_name(5)) << "";
    EXPECT_EQ(XLogGetOldestSegno(kTestTimeline), 5u);
    EXPECT_EQ(XLogGetOldestSegno(2), 3u);
}

/* Start-up removes temporary files left by a crash, and only those. */
TEST_F(SegmentFiles, TemporaryFilesAreRemoved)
{
    std::ofstream(XLOGDIR "/xlogtemp.123") << "partial";
    std::ofstream(XLOGDIR "/xlogtemp.4567") << "partial";
    create_segment(1);
    RemoveTempXlogFiles();
    EXPECT_EQ(log_directory(), std::vector<std::string>{segment_name(1)});
}

/* Writing crosses into new segments, creating them; each finished one is complete. */
TEST_F(SegmentFiles, WritingCreatesSegmentsAsTheLogGrows)
{
    std::string payload(60000, 'g');
    XLogRecPtr end = 0;
    for (int i = 0; i < 40; i++) {
        XLogBeginInsert();
        XLogRegisterData(payload.data(), (uint32) payload.size());
        end = XLogInsert(20, 0x10);
    }
    XLogFlush(end);
    EXPECT_GE(XLByteToSeg(end, kTestSegmentSize), 3u);
    for (XLogSegNo segno = 1; segno <= XLByteToSeg(end, kTestSegmentSize); segno++)
        EXPECT_EQ(file_size(segment_path(segno)), kTestSegmentSize) << segno;

    SegmentReader reader;
    std::vector<ReadRecord> records;
    EXPECT_EQ(reader.read_all(kFirstRecord, end, &records), "");
    EXPECT_EQ(records.size(), 40u);
}

/* wal_buffers: small values raised to 4; -1 chosen from shared_buffers and the segment size. */
TEST(WalBuffersSetting, AutomaticAndMinimumValues)
{
    if (GetConfigOption("huge_pages_status", true, false) == nullptr)
        InitializeGUCOptions();
    SavedLogSettings saved;
    int saved_nbuffers = NBuffers;

    XLOGbuffers = 64;
    for (int requested : {0, 1, 3, 4, 100}) {
        int value = requested;
        void *extra = nullptr;
        EXPECT_TRUE(check_wal_buffers(&value, &extra, QZC_S_FILE));
        EXPECT_EQ(value, std::max(requested, 4)) << requested;
    }

    struct Case
    {
        int shared_buffers;
        int segment_size;
        int expected;
    };
    const Case cases[] = {
        {16384, 16 << 20, 512},
        {128, 16 << 20, 8},
        {16384, 1 << 20, 128},
        {1 << 20, 16 << 20, 2048},
    };
    for (const Case &c : cases) {
        NBuffers = c.shared_buffers;
        wal_segment_size = c.segment_size;
        XLOGbuffers = -1;
        (void) XLOGShmemSize();
        EXPECT_EQ(XLOGbuffers, c.expected) << c.shared_buffers << " shared buffers";
    }
    NBuffers = saved_nbuffers;
}

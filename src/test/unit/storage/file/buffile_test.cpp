/*
 * buffile_test.cpp
 *    Buffered temporary files and temporary files: files spanning several 1 GB segments
 *    (written sparsely, so a segment costs no disk), seeks and tells across segments, the
 *    dirty buffer, exact reads, read-only opens of file-set members, truncation, append,
 *    temp_file_limit refusals and what they leave behind, release by the resource owner, the
 *    tablespace list of file sets, shared file sets, and the start-up removal of leftovers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "error_capture.h"
#include "file_test_support.h"
#include "miscadmin.h"
#include "storage/buffile.h"
#include "storage/dsm.h"
#include "storage/fd.h"
#include "storage/fileset.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace {

/*
 * Writes of nothing but zeros only extend the file, which the file system then keeps
 * sparse: a test can fill a 1 GB segment without writing 1 GB.
 */
ssize_t
buffile_sparse_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    size_t total = 0;
    bool all_zero = true;
    for (int i = 0; i < iovcnt && all_zero; i++) {
        const char *bytes = (const char *) iov[i].iov_base;
        total += iov[i].iov_len;
        for (size_t j = 0; j < iov[i].iov_len; j++) {
            if (bytes[j] != 0) {
                all_zero = false;
                break;
            }
        }
    }
    if (!all_zero)
        return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);

    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    if (status.st_size < offset + (off_t) total && ftruncate(fd, offset + (off_t) total) != 0)
        return -1;
    return (ssize_t) total;
}

/* Writes count zero bytes in pieces of a block, as a producer of rows would. */
void
buffile_write_zeros(BufFile *file, off_t count)
{
    static const char zeros[BLCKSZ] = {0};
    while (count > 0) {
        size_t piece = (size_t) std::min(count, (off_t) sizeof(zeros));
        BufFileWrite(file, zeros, piece);
        count -= (off_t) piece;
    }
}

/* Regular files below base/qzsql_tmp by base name, with their sizes. */
std::map<std::string, off_t>
buffile_temp_files()
{
    std::map<std::string, off_t> files;
    std::error_code error;
    for (auto iterator = std::filesystem::recursive_directory_iterator("base/qzsql_tmp", error);
         !error && iterator != std::filesystem::recursive_directory_iterator();
         iterator.increment(error)) {
        if (iterator->is_regular_file())
            files[iterator->path().filename().string()] = (off_t) iterator->file_size();
    }
    return files;
}

/* Where a file-set member of that base name lies below base/qzsql_tmp. */
std::string
buffile_member_path(const std::string &name)
{
    for (const auto &entry : std::filesystem::recursive_directory_iterator("base/qzsql_tmp"))
        if (entry.path().filename() == name)
            return entry.path().string();
    return "";
}

std::string
buffile_read_string(BufFile *file, size_t length)
{
    std::string text(length, '\0');
    size_t got = BufFileRead(file, text.data(), length);
    text.resize(got);
    return text;
}

class BufFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        init_storage_access_once();
        std::filesystem::create_directories("base");
        saved_owner_ = CurrentResourceOwner;
        owner_ = ResourceOwnerCreate(nullptr, "buffile test");
        CurrentResourceOwner = owner_;
        saved_temp_file_limit_ = temp_file_limit;
        saved_log_temp_files_ = log_temp_files;
        context_ = AllocSetContextCreate(CurrentMemoryContext, "buffile test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        release_owner();
        CurrentResourceOwner = saved_owner_;
        AtEOXact_Files(false);
        temp_file_limit = saved_temp_file_limit_;
        log_temp_files = saved_log_temp_files_;
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    void release_owner()
    {
        if (owner_ == nullptr)
            return;
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = saved_owner_;
        ResourceOwnerDelete(owner_);
        owner_ = nullptr;
    }

    /*
     * A file-set member of exactly one full segment whose last two bytes are "AB", then
     * the byte "X" that starts the second segment.
     */
    BufFile *two_segment_member(FileSet *fileset, const char *name)
    {
        file_system_calls.pwritev = buffile_sparse_pwritev;
        BufFile *file = BufFileCreateFileSet(fileset, name);
        buffile_write_zeros(file, BUFFILE_SEG_SIZE - 2);
        BufFileWrite(file, "AB", 2);
        BufFileWrite(file, "X", 1);
        return file;
    }

    ScratchWorkDir scratch_;
    ResourceOwner saved_owner_ = nullptr;
    ResourceOwner owner_ = nullptr;
    int saved_temp_file_limit_ = -1;
    int saved_log_temp_files_ = -1;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
};

TEST_F(BufFileTest, SegmentsSplitAtOneGigabyteAndPositionsCrossThem)
{
    FileSet fileset;
    FileSetInit(&fileset);
    file_system_calls.pwritev = buffile_sparse_pwritev;
    BufFile *file = BufFileCreateFileSet(&fileset, "big");
    buffile_write_zeros(file, BUFFILE_SEG_SIZE - 2);
    BufFileWrite(file, "AB", 2);

    /* Exactly one full segment, written back: still one segment. */
    BufFileExportFileSet(file);
    std::map<std::string, off_t> files = buffile_temp_files();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["big.0"], BUFFILE_SEG_SIZE);
    EXPECT_EQ(BufFileSeek(file, 1, 0, SEEK_SET), 0) << "the end of the last full segment";
    EXPECT_EQ(BufFileSeek(file, 1, 1, SEEK_SET), EOF);
    BufFileClose(file);

    /* Reopened for writing, one more byte lands at offset 0 of a new segment. */
    file = BufFileOpenFileSet(&fileset, "big", O_RDWR, false);
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_END), 0);
    BufFileWrite(file, "X", 1);
    BufFileExportFileSet(file);
    files = buffile_temp_files();
    EXPECT_EQ(files["big.1"], 1);
    EXPECT_EQ(read_file(buffile_member_path("big.1")), "X");
    EXPECT_EQ(BufFileSize(file), (int64) BUFFILE_SEG_SIZE + 1);

    /* Reads and relative seeks across the boundary. */
    ASSERT_EQ(BufFileSeek(file, 0, BUFFILE_SEG_SIZE - 2, SEEK_SET), 0);
    EXPECT_EQ(buffile_read_string(file, 10), "ABX");
    int segment;
    off_t offset;
    BufFileTell(file, &segment, &offset);
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(offset, 1);
    ASSERT_EQ(BufFileSeek(file, 0, -2, SEEK_CUR), 0);
    BufFileTell(file, &segment, &offset);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(offset, BUFFILE_SEG_SIZE - 1);
    EXPECT_EQ(buffile_read_string(file, 2), "BX");
    EXPECT_EQ(BufFileSeek(file, 0, -(BUFFILE_SEG_SIZE + 2), SEEK_CUR), EOF)
        << "before the start";
    ASSERT_EQ(BufFileSeekBlock(file, BUFFILE_BLOCKS_PER_SEGMENT), 0);
    EXPECT_EQ(buffile_read_string(file, 1), "X");
    ASSERT_EQ(BufFileSeekBlock(file, BUFFILE_BLOCKS_PER_SEGMENT + 1), 0)
        << "inside the last segment's range, though past its data";
    EXPECT_EQ(buffile_read_string(file, 1), "");
    BufFileClose(file);
    BufFileDeleteFileSet(&fileset, "big", false);
    EXPECT_TRUE(buffile_temp_files().empty());
}

TEST_F(BufFileTest, ReadOnlyOpenOfAnExportedMemberSeesEverySegment)
{
    FileSet fileset;
    FileSetInit(&fileset);
    BufFile *writer = two_segment_member(&fileset, "shared");
    BufFileExportFileSet(writer);

    BufFile *reader = BufFileOpenFileSet(&fileset, "shared", O_RDONLY, false);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(BufFileSize(reader), (int64) BUFFILE_SEG_SIZE + 1);
    ASSERT_EQ(BufFileSeek(reader, 0, 0, SEEK_END), 0);
    ASSERT_EQ(BufFileSeek(reader, 0, -3, SEEK_CUR), 0);
    EXPECT_EQ(buffile_read_string(reader, 8), "ABX");
    BufFileClose(reader);
    BufFileClose(writer);

    /* Closing members deletes nothing; deleting by name does. */
    EXPECT_EQ(buffile_temp_files().size(), 2u);
    BufFileDeleteFileSet(&fileset, "shared", false);
    EXPECT_TRUE(buffile_temp_files().empty());
    EXPECT_EQ(BufFileOpenFileSet(&fileset, "shared", O_RDONLY, true), nullptr);

    ErrorData *error =
        capture_error([&] { BufFileOpenFileSet(&fileset, "shared", O_RDONLY, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not open temporary file \"shared.0\" from BufFile \"shared\": No such "
                 "file or directory");
    error = capture_error([&] { BufFileDeleteFileSet(&fileset, "shared", false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not delete unknown BufFile \"shared\"");
    BufFileDeleteFileSet(&fileset, "shared", true);
    FileSetDeleteAll(&fileset);
}

TEST_F(BufFileTest, TruncationDropsLaterSegmentsAndKeepsThePositionInside)
{
    FileSet fileset;
    FileSetInit(&fileset);
    BufFile *file = two_segment_member(&fileset, "cut");

    /* Cut at the start of segment 1: segment 1 goes, segment 0 stays whole. */
    BufFileExportFileSet(file);
    BufFileClose(file);
    file = BufFileOpenFileSet(&fileset, "cut", O_RDWR, false);
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_END), 0);
    BufFileTruncateFileSet(file, 1, 0);
    std::map<std::string, off_t> files = buffile_temp_files();
    EXPECT_EQ(files.count("cut.1"), 0u);
    EXPECT_EQ(files["cut.0"], BUFFILE_SEG_SIZE);
    int segment;
    off_t offset;
    BufFileTell(file, &segment, &offset);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(offset, BUFFILE_SEG_SIZE) << "the end of what is left";

    /* (0, 0) empties segment 0 and the file reads as empty. */
    BufFileTruncateFileSet(file, 0, 0);
    files = buffile_temp_files();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["cut.0"], 0);
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
    EXPECT_EQ(buffile_read_string(file, 4), "");
    BufFileClose(file);
    FileSetDeleteAll(&fileset);
    EXPECT_FALSE(std::filesystem::exists("base/qzsql_tmp") &&
                 !std::filesystem::is_empty("base/qzsql_tmp"));
}

TEST_F(BufFileTest, TheDirtyBufferServesReadsUntilItMustBeWrittenBack)
{
    FileSet fileset;
    FileSetInit(&fileset);
    BufFile *file = BufFileCreateFileSet(&fileset, "small");
    BufFileWrite(file, "hello world", 11);

    /* A seek back inside the dirty buffer costs no I/O, and reading returns its bytes. */
    ASSERT_EQ(BufFileSeek(file, 0, 6, SEEK_SET), 0);
    EXPECT_EQ(buffile_temp_files()["small.0"], 0) << "nothing written yet";
    EXPECT_EQ(buffile_read_string(file, 5), "world");
    EXPECT_EQ(buffile_temp_files()["small.0"], 11) << "the read wrote the buffer back first";

    /* Overwriting in the middle keeps the rest. */
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
    BufFileWrite(file, "J", 1);
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
    EXPECT_EQ(buffile_read_string(file, 100), "Jello world");

    /* Exact reads: 0 at the end when allowed, a short read is an error. */
    char bytes[8];
    EXPECT_EQ(BufFileReadMaybeEOF(file, bytes, 8, true), 0u);
    ASSERT_EQ(BufFileSeek(file, 0, 8, SEEK_SET), 0);
    ErrorData *error = capture_error([&] { BufFileReadMaybeEOF(file, bytes, 8, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not read from file set \"small\": read only 3 of 8 bytes");
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_END), 0);
    error = capture_error([&] { BufFileReadExact(file, bytes, 1); });
    ASSERT_NE(error, nullptr) << "no end-of-file allowance";

    error = capture_error([&] { BufFileSeek(file, 0, 0, 7); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid whence: 7");
    BufFileClose(file);
    FileSetDeleteAll(&fileset);
}

TEST_F(BufFileTest, AnonymousFilesReadBackAndVanishWhenClosed)
{
    BufFile *file = BufFileCreateTemp(false);
    std::string data;
    for (int i = 0; i < 5000; i++)
        data += "row " + std::to_string(i) + ";";
    BufFileWrite(file, data.data(), data.size());
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
    EXPECT_EQ(buffile_read_string(file, data.size() + 10), data);

    char bytes[8];
    ASSERT_EQ(BufFileSeek(file, 0, (off_t) data.size() - 3, SEEK_SET), 0);
    ErrorData *error = capture_error([&] { BufFileReadExact(file, bytes, 8); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not read from temporary file: read only 3 of 8 bytes");

    std::map<std::string, off_t> files = buffile_temp_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first.rfind("qzsql_tmp" + std::to_string(MyProcPid) + ".", 0), 0u);
    EXPECT_EQ(files.begin()->second, (off_t) data.size());

    log_temp_files = 0;
    ReportCapture capture;
    BufFileClose(file);
    EXPECT_TRUE(buffile_temp_files().empty());
    ASSERT_EQ(capture.at_least(LOG).size(), 1u);
    EXPECT_NE(capture.at_least(LOG)[0].find(", size " + std::to_string(data.size())),
              std::string::npos);
}

TEST_F(BufFileTest, TheTemporaryFileLimitRefusesTheWriteThatPassesIt)
{
    temp_file_limit = 16; /* kB: two blocks */
    BufFile *file = BufFileCreateTemp(false);
    buffile_write_zeros(file, 2 * BLCKSZ);
    BufFileWrite(file, "x", 1); /* writes the second block back */

    ErrorData *error = capture_error([&] { BufFileSeek(file, 0, 0, SEEK_SET); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message, "temporary file size exceeds \"temp_file_limit\" (16kB)");
    EXPECT_EQ(buffile_temp_files().begin()->second, 2 * BLCKSZ) << "nothing of it written";

    /* The refused file still closes, and gives its space back to the next file. */
    BufFileClose(file);
    file = BufFileCreateTemp(false);
    buffile_write_zeros(file, 2 * BLCKSZ);
    ASSERT_EQ(BufFileSeek(file, 0, 0, SEEK_SET), 0);
    BufFileClose(file);
}

TEST_F(BufFileTest, TheResourceOwnerClosesAndDeletesItsFiles)
{
    BufFile *transient = BufFileCreateTemp(false);
    BufFileWrite(transient, "gone", 4);
    ASSERT_EQ(BufFileSeek(transient, 0, 0, SEEK_SET), 0);

    /* A file made under another owner keeps that owner for every segment. */
    ResourceOwner other = ResourceOwnerCreate(nullptr, "other");
    CurrentResourceOwner = other;
    BufFile *lasting = BufFileCreateTemp(true);
    BufFileWrite(lasting, "kept", 4);
    ASSERT_EQ(BufFileSeek(lasting, 0, 0, SEEK_SET), 0);
    CurrentResourceOwner = owner_;
    EXPECT_EQ(buffile_temp_files().size(), 2u);

    release_owner();
    EXPECT_EQ(buffile_temp_files().size(), 1u) << "the transaction's file went with its owner";
    ResourceOwnerDelete(other);
    EXPECT_EQ(buffile_read_string(lasting, 10), "kept");
    BufFileClose(lasting);
    EXPECT_TRUE(buffile_temp_files().empty());
    pfree(transient); /* its memory is the caller's context's; the file is already gone */
}

TEST_F(BufFileTest, AppendTakesTheSegmentsOfAMemberOfTheSameOwner)
{
    FileSet fileset;
    FileSetInit(&fileset);
    BufFile *first = BufFileCreateFileSet(&fileset, "first");
    BufFileWrite(first, "one", 3);
    BufFileExportFileSet(first);
    BufFile *second = BufFileCreateFileSet(&fileset, "second");
    BufFileWrite(second, "two", 3);
    BufFileExportFileSet(second);

    BufFile *target = BufFileOpenFileSet(&fileset, "first", O_RDONLY, false);
    BufFile *source = BufFileOpenFileSet(&fileset, "second", O_RDONLY, false);
    EXPECT_EQ(BufFileAppend(target, source), BUFFILE_BLOCKS_PER_SEGMENT);
    ASSERT_EQ(BufFileSeekBlock(target, BUFFILE_BLOCKS_PER_SEGMENT), 0);
    EXPECT_EQ(buffile_read_string(target, 10), "two");

    ResourceOwner other = ResourceOwnerCreate(nullptr, "other");
    CurrentResourceOwner = other;
    BufFile *foreign = BufFileOpenFileSet(&fileset, "second", O_RDONLY, false);
    CurrentResourceOwner = owner_;
    ErrorData *error = capture_error([&] { BufFileAppend(target, foreign); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not append BufFile with non-matching resource owner");
    BufFileClose(foreign);
    ResourceOwnerDelete(other);

    BufFileClose(target); /* closes the appended segments too */
    BufFileClose(first);
    BufFileClose(second);
    FileSetDeleteAll(&fileset);
    EXPECT_TRUE(buffile_temp_files().empty());
}

TEST_F(BufFileTest, FileSetsSpellOutTheDefaultTablespace)
{
    Oid tablespaces[] = {InvalidOid};
    SetTempTablespaces(tablespaces, 1);
    FileSet fileset;
    FileSetInit(&fileset);
    EXPECT_EQ(fileset.ntablespaces, 1);
    Oid expected = OidIsValid(MyDatabaseTableSpace) ? MyDatabaseTableSpace : 1663;
    EXPECT_EQ(fileset.tablespaces[0], expected);
    EXPECT_EQ(fileset.creator_pid, MyProcPid);

    FileSet next;
    FileSetInit(&next);
    EXPECT_EQ(next.number, fileset.number + 1);

    char path[MAXQZPATH];
    TempTablespacePath(path, 1663);
    EXPECT_STREQ(path, "base/qzsql_tmp");
    TempTablespacePath(path, 16400);
    EXPECT_EQ(std::string(path).rfind("qz_tblspc/16400/QZ_", 0), 0u);
    EXPECT_EQ(std::string(path).substr(std::string(path).size() - 10), "/qzsql_tmp");

}

TEST_F(BufFileTest, TheLastDetachDeletesASharedSetAndLaterAttachesAreRefused)
{
    dsm_segment *segment = dsm_create(sizeof(SharedFileSet), 0);
    SharedFileSet *shared = (SharedFileSet *) dsm_segment_address(segment);
    SharedFileSetInit(shared, segment);
    SharedFileSetAttach(shared, segment); /* as a second process would */
    EXPECT_EQ(shared->refcnt, 2);
    BufFile *member = BufFileCreateFileSet(&shared->fs, "member");
    BufFileWrite(member, "data", 4);
    BufFileClose(member);
    EXPECT_EQ(buffile_temp_files().size(), 1u);

    /* Both detach callbacks run: the first leaves the files, the second deletes them. */
    SharedFileSet copy;
    memcpy(&copy, shared, sizeof(copy));
    dsm_detach(segment);
    EXPECT_TRUE(buffile_temp_files().empty());

    /* What a late process finds in the shared memory after the last detach. */
    copy.refcnt = 0;
    ErrorData *error = capture_error([&] { SharedFileSetAttach(&copy, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    EXPECT_STREQ(error->message, "could not attach to a SharedFileSet that is already destroyed");
}

TEST(TempFileNames, TemporaryRelationNames)
{
    const struct
    {
        const char *name;
        bool is_temp;
    } cases[] = {
        {"t3_16384", true},      {"t3_16384_fsm", true},  {"t3_16384.1", true},
        {"t3_16384_vm.12", true}, {"16384", false},       {"t_16384", false},
        {"t3_", false},          {"t3_16384_foo", false}, {"t3_16384.", false},
        {"t3_16384.1x", false},  {"tx_1", false},         {"t3_16384_init", true},
    };
    for (const auto &test_case : cases)
        EXPECT_EQ(looks_like_temp_rel_name(test_case.name), test_case.is_temp) << test_case.name;
}

TEST_F(BufFileTest, StartUpRemovesLeftoversAndOnlyThem)
{
    namespace fs = std::filesystem;
    fs::create_directories("base/qzsql_tmp/qzsql_tmp9.0.fileset");
    fs::create_directories("base/5");
    for (const char *name : {"base/qzsql_tmp/qzsql_tmp123.4", "base/qzsql_tmp/foo",
                             "base/qzsql_tmp/qzsql_tmp9.0.fileset/member.0", "base/5/t3_16384",
                             "base/5/t3_16384_fsm", "base/5/t3_16384.1", "base/5/16384",
                             "base/5/t_16384"})
        write_file(name, "x");

    ReportCapture capture;
    RemoveQzTempFiles();
    EXPECT_FALSE(fs::exists("base/qzsql_tmp/qzsql_tmp123.4"));
    EXPECT_FALSE(fs::exists("base/qzsql_tmp/qzsql_tmp9.0.fileset"));
    EXPECT_TRUE(fs::exists("base/qzsql_tmp/foo"));
    EXPECT_TRUE(capture.has(
        LOG, "unexpected file found in temporary-files directory: \"base/qzsql_tmp/foo\""));
    EXPECT_FALSE(fs::exists("base/5/t3_16384"));
    EXPECT_FALSE(fs::exists("base/5/t3_16384_fsm"));
    EXPECT_FALSE(fs::exists("base/5/t3_16384.1"));
    EXPECT_TRUE(fs::exists("base/5/16384"));
    EXPECT_TRUE(fs::exists("base/5/t_16384"));

    /* A missing temporary directory is no error. */
    RemoveQzTempFilesInDir("base/none", true, false);
}

} // namespace

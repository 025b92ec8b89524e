/*
 * fd_test.cpp
 *    The virtual file layer: more virtual files than the budget allows stay usable and are
 *    reopened in least-recently-used order; a file whose reopen fails stays valid and works
 *    again later; temp_file_limit refuses the write that would pass it before writing and is
 *    kept exact by truncation and close; tracked descriptors are closed with the
 *    (sub)transaction that opened them and refused past their array's limit; external
 *    descriptors; resource owners closing files; the start-up measure of the budget; and the
 *    debug_io_direct setting's check.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "norvex.h"

#include "access/xact.h"

#include "../storage_test_support.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/resowner.h"

namespace {

/* Paths opened through the file layer, in order. */
std::vector<std::string> opened_paths;

int
recording_open(const char *path, int flags, mode_t mode)
{
    opened_paths.push_back(path);
    return default_file_system_calls.open(path, flags, mode);
}

int
open_descriptor_count()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            count++;
    closedir(dir);
    return count - 1; /* the directory stream itself */
}

bool
descriptor_is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

class FileLayer : public testing::Test
{
protected:
    static void SetUpTestSuite() { init_storage_access_once(); }

    void SetUp() override
    {
        saved_max_safe_fds_ = max_safe_fds;
        saved_temp_file_limit_ = temp_file_limit;
        opened_paths.clear();
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        AtEOXact_Files(false);
        max_safe_fds = saved_max_safe_fds_;
        temp_file_limit = saved_temp_file_limit_;
    }

    File create(const std::string &name, const std::string &contents = "")
    {
        File file = PathNameOpenFile(name.c_str(), O_RDWR | O_CREAT | O_TRUNC);
        EXPECT_GT(file, 0) << name << ": " << strerror(errno);
        if (!contents.empty()) {
            EXPECT_EQ(FileWrite(file, contents.data(), contents.size(), 0, 0),
                      (ssize_t) contents.size());
        }
        return file;
    }

    std::string read_all(File file, size_t length)
    {
        std::string buffer(length, '\0');
        ssize_t got = FileRead(file, buffer.data(), length, 0, 0);
        EXPECT_EQ(got, (ssize_t) length) << strerror(errno);
        return buffer;
    }

    ScratchWorkDir scratch_;
    int saved_max_safe_fds_;
    int saved_temp_file_limit_;
};

TEST_F(FileLayer, MoreFilesThanTheBudgetReopenInLeastRecentlyUsedOrder)
{
    max_safe_fds = 10;
    int before = open_descriptor_count();
    std::vector<File> files;
    for (int i = 0; i < 50; i++)
        files.push_back(create("f" + std::to_string(i), "contents of " + std::to_string(i)));
    EXPECT_LE(open_descriptor_count() - before, 10) << "the budget holds";

    /* Every file is usable, and the open ones are the ten most recently used. */
    file_system_calls.open = recording_open;
    opened_paths.clear();
    for (int i = 40; i < 50; i++)
        EXPECT_EQ(read_all(files[i], 14), "contents of " + std::to_string(i));
    EXPECT_TRUE(opened_paths.empty()) << "f40..f49 were still open";

    /* f0 reopens and pushes out the least recently used, f40; using f40 then reopens it. */
    EXPECT_EQ(read_all(files[0], 13), "contents of 0");
    EXPECT_EQ(read_all(files[40], 14), "contents of 40");
    EXPECT_EQ(read_all(files[42], 14), "contents of 42") << "f41 went out for f40, not f42";
    EXPECT_EQ(read_all(files[41], 14), "contents of 41");
    EXPECT_EQ(opened_paths, (std::vector<std::string>{"f0", "f40", "f41"}));
    EXPECT_LE(open_descriptor_count() - before, 10);

    /* Closing every descriptor keeps the files usable. */
    closeAllVfds();
    EXPECT_EQ(open_descriptor_count(), before);
    EXPECT_EQ(read_all(files[7], 13), "contents of 7");
    EXPECT_STREQ(FilePathName(files[7]), "f7");

    for (File file : files)
        FileClose(file);
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(FileLayer, FailedReopenLeavesTheFileValid)
{
    max_safe_fds = 10;
    File file = create("vanishing", "abc");
    closeAllVfds();
    ASSERT_EQ(rename("vanishing", "aside"), 0);

    char buffer[3];
    errno = 0;
    EXPECT_EQ(FileRead(file, buffer, 3, 0, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileSize(file), -1);

    /* The next call tries again; the stored flags do not create the file anew. */
    ASSERT_EQ(rename("aside", "vanishing"), 0);
    EXPECT_EQ(read_all(file, 3), "abc");
    EXPECT_EQ(FileSize(file), 3);
    EXPECT_EQ(FileGetRawFlags(file) & (O_CREAT | O_TRUNC | O_EXCL), 0);
    EXPECT_NE(FileGetRawFlags(file) & O_CLOEXEC, 0);
    EXPECT_EQ(FileGetRawMode(file), (mode_t) 0600);
    FileClose(file);

    struct stat status;
    ASSERT_EQ(stat("vanishing", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "data files are created with mode 0600";
}

TEST_F(FileLayer, TempFileLimitRefusesBeforeWriting)
{
    temp_file_limit = 2; /* kB: 2048 bytes for all temp-limited files together */
    File first = create("temp1");
    File second = create("temp2");
    FileSetStateFlags(first, FILE_STATE_TEMP_LIMITED);
    FileSetStateFlags(second, FILE_STATE_TEMP_LIMITED);

    std::string kilobyte(1024, 'k');
    ASSERT_EQ(FileWrite(first, kilobyte.data(), 1024, 0, 0), 1024);
    ASSERT_EQ(FileWrite(second, kilobyte.data(), 1023, 0, 0), 1023);

    struct Case
    {
        const char *what;
        File file;
        off_t offset;
        size_t length;
        bool refused;
    };
    const Case cases[] = {
        {"one byte past the limit", second, 1023, 2, true},
        {"exactly up to the limit", second, 1023, 1, false},
        {"rewriting counted bytes", first, 0, 1024, false},
        {"any growth now", first, 1024, 1, true},
        {"a hole counts as written", second, 2000, 1, true},
    };
    for (const Case &c : cases) {
        off_t size_before = FileSize(c.file);
        ErrorData *error =
            capture_error([&] { FileWrite(c.file, kilobyte.data(), c.length, c.offset, 0); });
        if (!c.refused) {
            EXPECT_EQ(error, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, "temporary file size exceeds \"temp_file_limit\" (2kB)")
            << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);
        EXPECT_EQ(FileSize(c.file), size_before) << c.what << ": nothing was written";
    }

    /* Truncation gives back exactly what it removes. */
    ASSERT_EQ(FileTruncate(first, 1000, 0), 0);
    EXPECT_EQ(FileWrite(first, kilobyte.data(), 24, 1000, 0), 24);
    EXPECT_NE(capture_error([&] { FileWrite(first, kilobyte.data(), 1, 1024, 0); }), nullptr);

    /* Closing gives back the file's whole size. */
    FileClose(second);
    EXPECT_EQ(FileWrite(first, kilobyte.data(), 1024, 1024, 0), 1024);
    FileClose(first);

    /* Files without the bit are not limited. */
    File plain = create("plain");
    std::string big(8192, 'b');
    EXPECT_EQ(FileWrite(plain, big.data(), big.size(), 0, 0), 8192);
    FileClose(plain);
}

TEST_F(FileLayer, ShortWriteSetsNoSpace)
{
    File file = create("short");
    file_system_calls.pwritev = [](int fd, const struct iovec *iov, int iovcnt, off_t offset) {
        errno = 0;
        return pwrite(fd, iov[0].iov_base, iov[0].iov_len / 2, offset);
    };
    errno = 0;
    EXPECT_EQ(FileWrite(file, "abcdefgh", 8, 0, 0), 4);
    EXPECT_EQ(errno, ENOSPC);
    FileClose(file);
}

TEST_F(FileLayer, TrackedDescriptorsEndWithTheirSubtransaction)
{
    int before = open_descriptor_count();
    std::string contents = "x";
    FILE *stream = AllocateFile("stream", "w");
    ASSERT_NE(stream, nullptr);
    int raw = OpenTransientFile("raw", O_RDWR | O_CREAT);
    ASSERT_GE(raw, 0);
    DIR *dir = AllocateDir(".");
    ASSERT_NE(dir, nullptr);

    /* Committing their level into 7 hands them over: aborting that level closes nothing. */
    SubTransactionId level = GetCurrentSubTransactionId();
    AtEOSubXact_Files(true, level, 7);
    AtEOSubXact_Files(false, level, 0);
    EXPECT_TRUE(descriptor_is_open(raw));
    EXPECT_EQ(open_descriptor_count(), before + 3);

    /* Aborting 7 closes all three. */
    AtEOSubXact_Files(false, 7, level);
    EXPECT_FALSE(descriptor_is_open(raw));
    EXPECT_EQ(open_descriptor_count(), before);

    /* A commit that finds descriptors still open warns and closes them. */
    ASSERT_NE(AllocateFile("stream", "r"), nullptr);
    ASSERT_NE(AllocateDir("."), nullptr);
    {
        ReportCapture capture;
        AtEOXact_Files(true);
        EXPECT_EQ(capture.at_least(WARNING),
                  std::vector<std::string>{
                      "2 temporary files and directories not closed at end-of-transaction"});
    }
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(FileLayer, ForeignHandlesAreClosedWithAWarning)
{
    struct Case
    {
        const char *warning;
        std::function<int()> close_foreign;
    };
    const Case cases[] = {
        {"file passed to FreeFile was not obtained from AllocateFile",
         [] { return FreeFile(fopen("foreign", "w")); }},
        {"dir passed to FreeDir was not obtained from AllocateDir",
         [] { return FreeDir(opendir(".")); }},
        {"fd passed to CloseTransientFile was not obtained from OpenTransientFile",
         [] { return CloseTransientFile(open("foreign", O_RDONLY)); }},
        {"file passed to ClosePipeStream was not obtained from OpenPipeStream",
         [] { return ClosePipeStream(popen("true", "r")); }},
    };
    int before = open_descriptor_count();
    for (const Case &c : cases) {
        ReportCapture capture;
        EXPECT_EQ(c.close_foreign(), 0) << c.warning;
        EXPECT_TRUE(capture.has(WARNING, c.warning)) << c.warning;
        EXPECT_EQ(open_descriptor_count(), before) << c.warning << ": still closed";
    }
    EXPECT_EQ(FreeDir(nullptr), 0);
}

TEST_F(FileLayer, PipesAndDirectories)
{
    FILE *pipe = OpenPipeStream("echo piped", "r");
    ASSERT_NE(pipe, nullptr);
    char line[32] = {0};
    ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
    EXPECT_STREQ(line, "piped\n");
    EXPECT_EQ(ClosePipeStream(pipe), 0);
    FILE *failing = OpenPipeStream("exit 3", "r");
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(WEXITSTATUS(ClosePipeStream(failing)), 3);

    DIR *missing = AllocateDir("no-such-directory");
    EXPECT_EQ(missing, nullptr);
    ErrorData *error = capture_error([&] { ReadDir(missing, "no-such-directory"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not open directory \"no-such-directory\": No such file or directory");
    ReportCapture capture;
    EXPECT_EQ(ReadDirExtended(missing, "no-such-directory", LOG), nullptr);
    EXPECT_EQ(capture.at_least(LOG).size(), 1u);
}

TEST_F(FileLayer, TrackedArrayLimit)
{
    /* 16 entries at first; past that the array grows to a third of the budget. */
    max_safe_fds = 48;
    std::vector<int> fds;
    for (int i = 0; i < 16; i++)
        fds.push_back(OpenTransientFile("t", O_RDWR | O_CREAT));
    ErrorData *error = capture_error([] { AllocateDir("."); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "exceeded maxAllocatedDescs (16) while trying to open directory \".\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_RESOURCES);
    error = capture_error([] { OpenPipeStream("true", "r"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "exceeded maxAllocatedDescs (16) while trying to execute command \"true\"");

    /* The failures leaked nothing: closing the sixteen works, and opening works again. */
    for (int fd : fds)
        EXPECT_EQ(CloseTransientFile(fd), 0);
    DIR *dir = AllocateDir(".");
    EXPECT_NE(dir, nullptr);
    FreeDir(dir);

    max_safe_fds = 90;
    for (int i = 0; i < 30; i++)
        EXPECT_GE(OpenTransientFile("t", O_RDWR), 0) << i;
    error = capture_error([] { AllocateFile("t", "r"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "exceeded maxAllocatedDescs (30) while trying to open file \"t\"");
}

TEST_F(FileLayer, TrackedAndExternalDescriptorsShareTheBudget)
{
    max_safe_fds = 12;
    std::vector<File> files;
    for (int i = 0; i < 12; i++)
        files.push_back(create("v" + std::to_string(i), "v"));
    int before_external = open_descriptor_count();

    /* Four external descriptors at most (a third of 12); each pushes out a virtual file. */
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(AcquireExternalFD());
    errno = 0;
    EXPECT_FALSE(AcquireExternalFD());
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(open_descriptor_count(), before_external - 4);

    /* Reserving never refuses. */
    ReserveExternalFD();
    EXPECT_EQ(open_descriptor_count(), before_external - 5);

    /* A tracked descriptor also takes its place from the virtual files. */
    FILE *stream = AllocateFile("v0", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(open_descriptor_count(), before_external - 5 - 1 + 1);
    FreeFile(stream);
    for (int i = 0; i < 5; i++)
        ReleaseExternalFD();
    for (File file : files)
        FileClose(file);
}

TEST_F(FileLayer, ResourceOwnerClosesRegisteredFiles)
{
    ResourceOwner saved_owner = CurrentResourceOwner;
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");
    CurrentResourceOwner = owner;

    File kept = create("kept", "k");
    File registered = create("registered", "r");
    RegisterTransactionFile(registered);
    File closed_early = create("closed_early", "c");
    RegisterTransactionFile(closed_early);
    FileClose(closed_early); /* tells the owner */

    int before = open_descriptor_count();
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    EXPECT_EQ(open_descriptor_count(), before - 1) << "only the registered file was closed";
    CurrentResourceOwner = saved_owner;
    ResourceOwnerDelete(owner);

    /* The closed entry is free again: the next open reuses it. */
    File reused = create("reused");
    EXPECT_TRUE(reused == registered || reused == closed_early);
    EXPECT_EQ(read_all(kept, 1), "k");
    FileClose(kept);
    FileClose(reused);
}

TEST_F(FileLayer, TransactionEndClosesItsFiles)
{
    ResourceOwner saved_owner = CurrentResourceOwner;
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "transaction");
    CurrentResourceOwner = owner;
    File registered = create("registered", "r");
    RegisterTransactionFile(registered);
    File plain = create("plain", "p");

    int before = open_descriptor_count();
    {
        ReportCapture capture;
        AtEOXact_Files(false);
        EXPECT_EQ(capture.at_least(WARNING),
                  std::vector<std::string>{
                      "temporary file registered not closed at end-of-transaction"});
    }
    EXPECT_EQ(open_descriptor_count(), before - 1);
    EXPECT_EQ(read_all(plain, 1), "p") << "files of no transaction stay";
    FileClose(plain);

    /* The owner was told: it holds nothing any more. */
    CurrentResourceOwner = saved_owner;
    ResourceOwnerDelete(owner);
}

TEST_F(FileLayer, DeleteOnCloseRemovesTheFile)
{
    File temp = create("scratchfile", std::string(4096, 't'));
    FileSetStateFlags(temp, FILE_STATE_DELETE_ON_CLOSE | FILE_STATE_TEMP_LIMITED);
    int saved_log_temp_files = log_temp_files;
    log_temp_files = 0;
    ReportCapture capture;
    FileClose(temp);
    log_temp_files = saved_log_temp_files;
    EXPECT_NE(access("scratchfile", F_OK), 0);
    EXPECT_TRUE(capture.has(LOG, "temporary file: path \"scratchfile\", size 4096"));
}

void
probe_budget(int files_per_process)
{
    MyProcPid = getpid();
    max_files_per_process = files_per_process;
    set_max_safe_fds();
    fprintf(stderr, "max_safe_fds=%d\n", max_safe_fds);
    exit(0);
}

void
probe_with_few_descriptors(void)
{
    MyProcPid = getpid();

    /* The smallest limit that leaves exactly 57 free descriptor numbers below it. */
    int limit_value = 57;
    for (;;) {
        int open_below = 0;
        for (int fd = 0; fd < limit_value; fd++)
            if (fcntl(fd, F_GETFD) != -1)
                open_below++;
        if (limit_value - open_below == 57)
            break;
        limit_value++;
    }
    struct rlimit limit = {(rlim_t) limit_value, (rlim_t) limit_value};
    setrlimit(RLIMIT_NOFILE, &limit);
    max_files_per_process = 1000;
    set_max_safe_fds();
    exit(0);
}

TEST(FileBudget, MeasuredAtStart)
{
    EXPECT_EXIT(probe_budget(64), testing::ExitedWithCode(0), "max_safe_fds=54");
    EXPECT_EXIT(probe_with_few_descriptors(), testing::ExitedWithCode(1),
                "FATAL:  insufficient file descriptors available to start server process\n"
                ".*DETAIL:  System allows 57, server needs at least 58, [0-9]+ files are already "
                "open.");
}

TEST(DebugIoDirect, CheckHook)
{
    struct Case
    {
        const char *value;
        bool accepted;
        int flags;
        const char *detail;
    };
    const Case cases[] = {
        {"", true, 0, nullptr},
        {"data", true, DIRECT_IO_DATA, nullptr},
        {"DATA, Wal,wal_init", true, DIRECT_IO_DATA | DIRECT_IO_WAL | DIRECT_IO_WAL_INIT,
         nullptr},
        {"data,bogus", false, 0, "Invalid option \"bogus\"."},
        {"data,,wal", false, 0, "Invalid list syntax in parameter \"debug_io_direct\"."},
    };
    for (const Case &c : cases) {
        char *value = guc_strdup(ERROR, c.value);
        void *extra = nullptr;
        GUC_check_errdetail_string = nullptr;
        EXPECT_EQ(check_debug_io_direct(&value, &extra, QZC_S_TEST), c.accepted) << c.value;
        if (c.accepted) {
            assign_debug_io_direct(value, extra);
            EXPECT_EQ(io_direct_flags, c.flags) << c.value;
            guc_free(extra);
        } else {
            EXPECT_STREQ(GUC_check_errdetail_string, c.detail) << c.value;
        }
        guc_free(value);
    }
    io_direct_flags = 0;
}

} // namespace

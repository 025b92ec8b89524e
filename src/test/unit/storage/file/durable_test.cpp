/*
 * durable_test.cpp
 *    Durable file operations: a process killed after every step of a durable rename leaves
 *    the data complete under the old or the new name, never under neither; what a rename
 *    and an unlink flush (the file, the new name, the directory); directory flushes; failed
 *    flushes reported at the caller's level without leaking a descriptor; the level of a
 *    failed data flush; and the start-up flush of a whole data directory with its links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/guc.h"

#include "file_test_support.h"

namespace {

/* The path a descriptor names, relative to the scratch directory when inside it. */
std::string scratch_prefix;

std::string
path_of(int fd)
{
    char link[64], target[MAXQZPATH];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length < 0)
        return "?";
    std::string path(target, length);
    if (path == scratch_prefix)
        return ".";
    if (path.rfind(scratch_prefix + "/", 0) == 0)
        return path.substr(scratch_prefix.size() + 1);
    return path;
}

/* Every system call of interest, in order, as "call path". */
std::vector<std::string> calls;
/* When set, the process exits right after this many recorded calls. */
int exit_after_calls = -1;

void
record(const std::string &call)
{
    calls.push_back(call);
    if (exit_after_calls >= 0 && (int) calls.size() >= exit_after_calls)
        _exit(42);
}

int
recording_fsync(int fd)
{
    int result = fsync(fd);
    record("fsync " + path_of(fd));
    return result;
}

int
recording_rename(const char *from, const char *to)
{
    int result = rename(from, to);
    record(std::string("rename ") + from + " " + to);
    return result;
}

int
recording_unlink(const char *path)
{
    int result = unlink(path);
    record(std::string("unlink ") + path);
    return result;
}

void
record_calls()
{
    calls.clear();
    file_system_calls.fsync = recording_fsync;
    file_system_calls.rename = recording_rename;
    file_system_calls.unlink = recording_unlink;
}

class DurableFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        scratch_prefix = scratch_.path();
        exit_after_calls = -1;
        calls.clear();
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        AtEOXact_Files(false);
    }

    ScratchWorkDir scratch_;
};

TEST_F(DurableFiles, RenameOntoANewNameFlushesFileAndDirectory)
{
    ASSERT_EQ(mkdir("dir", 0700), 0);
    write_file("dir/state.tmp", "new state");
    record_calls();
    EXPECT_EQ(durable_rename("dir/state.tmp", "dir/state", ERROR), 0);
    EXPECT_EQ(read_file("dir/state"), "new state");
    EXPECT_EQ(read_file("dir/state.tmp"), "<missing>");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "fsync dir/state.tmp",
                         "rename dir/state.tmp dir/state",
                         "fsync dir/state",
                         "fsync dir",
                     }));

    /* Replacing a file flushes the one it replaces first; a bare name's directory is ".". */
    write_file("other.tmp", "other");
    write_file("other", "old");
    record_calls();
    EXPECT_EQ(durable_rename("other.tmp", "other", ERROR), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "fsync other.tmp",
                         "fsync other",
                         "rename other.tmp other",
                         "fsync other",
                         "fsync .",
                     }));
}

/*
 * Runs durable_rename in a child that exits right after its n-th system call; returns
 * whether the child finished the rename before the n-th call came.
 */
bool
rename_killed_after(int n, bool target_exists)
{
    write_file("state.tmp", std::string(100000, 'N'));
    if (target_exists)
        write_file("state", std::string(50000, 'O'));
    else
        unlink("state");

    pid_t child = fork();
    if (child == 0) {
        MyProcPid = getpid();
        record_calls();
        exit_after_calls = n;
        int result = durable_rename("state.tmp", "state", LOG);
        _exit(result == 0 ? 0 : 1);
    }
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 0;
}

TEST_F(DurableFiles, KilledAfterEachStepOfARenameLosesNothing)
{
    for (bool target_exists : {false, true}) {
        bool finished = false;
        for (int n = 1; !finished && n < 20; n++) {
            finished = rename_killed_after(n, target_exists);
            std::string old_name = read_file("state.tmp");
            std::string new_name = read_file("state");
            std::string complete(100000, 'N');
            std::string previous = target_exists ? std::string(50000, 'O') : "<missing>";

            /* Before the rename the old name holds it all; after, the new name does. */
            bool before_rename = old_name == complete && new_name == previous;
            bool after_rename = old_name == "<missing>" && new_name == complete;
            EXPECT_TRUE(before_rename || after_rename)
                << "killed after call " << n << (target_exists ? " (replacing)" : "");
        }
        EXPECT_TRUE(finished);
    }
}

TEST_F(DurableFiles, UnlinkFlushesTheDirectory)
{
    ASSERT_EQ(mkdir("dir", 0700), 0);
    write_file("dir/gone", "x");
    record_calls();
    EXPECT_EQ(durable_unlink("dir/gone", ERROR), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"unlink dir/gone", "fsync dir"}));

    ReportCapture capture;
    EXPECT_EQ(durable_unlink("dir/gone", WARNING), -1);
    EXPECT_EQ(capture.at_least(WARNING),
              std::vector<std::string>{
                  "could not remove file \"dir/gone\": No such file or directory"});
}

TEST_F(DurableFiles, FlushByName)
{
    ASSERT_EQ(mkdir("dir", 0700), 0);
    write_file("dir/file", "x");
    record_calls();
    fsync_fname("dir", true);
    fsync_fname("dir/file", false);
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync dir", "fsync dir/file"}))
        << "a directory flush really syncs the directory";

    struct Case
    {
        const char *what;
        const char *path;
        bool isdir;
        int (*fsync_call)(int);
        int result;
        const char *message;
    };
    auto failing_fsync = [](int) {
        errno = EIO;
        return -1;
    };
    auto unsupported_fsync = [](int) {
        errno = EINVAL;
        return -1;
    };
    const Case cases[] = {
        {"missing file", "dir/none", false, fsync, -1,
         "could not open file \"dir/none\": No such file or directory"},
        {"I/O error on a file", "dir/file", false, failing_fsync, -1,
         "could not fsync file \"dir/file\": Input/output error"},
        {"I/O error on a directory", "dir", true, failing_fsync, -1,
         "could not fsync file \"dir\": Input/output error"},
        {"directory flush not supported", "dir", true, unsupported_fsync, 0, nullptr},
        {"file flush not supported", "dir/file", false, unsupported_fsync, -1,
         "could not fsync file \"dir/file\": Invalid argument"},
    };
    for (const Case &c : cases) {
        file_system_calls.fsync = c.fsync_call;
        ReportCapture capture;
        EXPECT_EQ(fsync_fname_ext(c.path, c.isdir, false, WARNING), c.result) << c.what;
        if (c.message == nullptr)
            EXPECT_TRUE(capture.at_least(WARNING).empty()) << c.what;
        else
            EXPECT_EQ(capture.at_least(WARNING), std::vector<std::string>{c.message}) << c.what;

        /* No tracked descriptor was left behind. */
        ReportCapture end_capture;
        AtEOXact_Files(true);
        EXPECT_TRUE(end_capture.at_least(WARNING).empty()) << c.what;
    }
}

TEST_F(DurableFiles, FailedDataFlushLevel)
{
    bool saved = data_sync_retry;
    data_sync_retry = false;
    EXPECT_EQ(data_sync_elevel(ERROR), PANIC);
    EXPECT_EQ(data_sync_elevel(LOG), PANIC);
    data_sync_retry = true;
    EXPECT_EQ(data_sync_elevel(ERROR), ERROR);

    /* fsync_fname raises at that level. */
    write_file("file", "x");
    file_system_calls.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    ErrorData *error = capture_error([] { fsync_fname("file", false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not fsync file \"file\": Input/output error");
    data_sync_retry = saved;

    /* With fsync off, nothing reaches the disk layer. */
    bool saved_fsync = enableFsync;
    enableFsync = false;
    EXPECT_EQ(qz_fsync(0), 0);
    EXPECT_EQ(qz_fdatasync(0), 0);
    enableFsync = saved_fsync;
    errno = 0;
    EXPECT_EQ(qz_fsync_writethrough(0), -1);
    EXPECT_EQ(errno, ENOSYS);
}

TEST_F(DurableFiles, DataDirectoryFlushFollowsTablespaceAndLogLinks)
{
    std::string outside = scratch_.path() + "/outside";
    ASSERT_EQ(mkdir("outside", 0700), 0);
    ASSERT_EQ(mkdir("outside/wal", 0700), 0);
    ASSERT_EQ(mkdir("outside/space", 0700), 0);
    ASSERT_EQ(mkdir("outside/space/sub", 0700), 0);
    write_file("outside/wal/000000010000000000000001", "w");
    write_file("outside/space/sub/16385", "t");
    ASSERT_EQ(mkdir("data", 0700), 0);
    ASSERT_EQ(chdir("data"), 0);
    ASSERT_EQ(mkdir("base", 0700), 0);
    ASSERT_EQ(mkdir("base/1", 0700), 0);
    ASSERT_EQ(mkdir("qz_tblspc", 0700), 0);
    write_file("base/1/1259", "r");
    write_file("QZ_VERSION", "18");
    ASSERT_EQ(symlink((outside + "/wal").c_str(), "qz_wal"), 0);
    ASSERT_EQ(symlink((outside + "/space").c_str(), "qz_tblspc/16384"), 0);

    scratch_prefix = scratch_.path() + "/data";
    record_calls();
    SyncDataDirectory();
    ASSERT_EQ(chdir(".."), 0);

    std::set<std::string> flushed(calls.begin(), calls.end());
    std::set<std::string> expected = {
        "fsync .",
        "fsync base",
        "fsync base/1",
        "fsync base/1/1259",
        "fsync QZ_VERSION",
        "fsync qz_tblspc",
        "fsync " + outside + "/wal",
        "fsync " + outside + "/wal/000000010000000000000001",
        "fsync " + outside + "/space",
        "fsync " + outside + "/space/sub",
        "fsync " + outside + "/space/sub/16385",
    };
    EXPECT_EQ(flushed, expected);
    /* Only the tablespace directory is flushed twice: by both walks that reach it. */
    EXPECT_EQ(calls.size(), expected.size() + 1);

    /* With fsync off nothing happens at all. */
    bool saved_fsync = enableFsync;
    enableFsync = false;
    calls.clear();
    SyncDataDirectory();
    EXPECT_TRUE(calls.empty());
    enableFsync = saved_fsync;
}

TEST_F(DurableFiles, SmallUtilities)
{
    write_file("file", "0123456789");
    EXPECT_EQ(qz_truncate("file", 4), 0);
    EXPECT_EQ(read_file("file"), "0123");
    errno = 0;
    EXPECT_EQ(qz_truncate("missing", 4), -1);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(MakeQZDirectory("made"), 0);
    struct stat status;
    ASSERT_EQ(stat("made", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(MakeQZDirectory("made"), -1);
    EXPECT_EQ(errno, EEXIST);

    EXPECT_TRUE(qz_file_exists("file"));
    EXPECT_FALSE(qz_file_exists("made")) << "a directory is not a file";
    EXPECT_FALSE(qz_file_exists("missing"));
    EXPECT_FALSE(qz_file_exists("file/below")) << "ENOTDIR";
}

} // namespace

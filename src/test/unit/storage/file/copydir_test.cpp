/*
 * copydir_test.cpp
 *    Copying files and directories, and the reset of unlogged relations at start-up that is
 *    built on it: copies are exact (empty files, files just over one read buffer), refuse an
 *    existing destination, follow subdirectories only when asked and are flushed (files,
 *    then the directory) unless fsync is off; the reset recognises relation file names
 *    exactly, removes every fork but the init fork of unlogged relations, copies init forks
 *    over main forks, and repairs a directory left by a crash between its two steps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "error_capture.h"
#include "forked_child.h"
#include "miscadmin.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/reinit.h"
#include "utils/guc_vars.h"

#include "file_test_support.h"

namespace {

bool
exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* The paths flushed, in order. */
std::vector<std::string> flushed;

int
recording_flush(int fd)
{
    char link[64], target[MAXQZPATH];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    flushed.push_back(length < 0 ? "?" : std::string(target, length));
    return fsync(fd);
}

class FileCopies : public testing::Test
{
protected:
    void SetUp() override
    {
        saved_fsync_ = enableFsync;
        flushed.clear();
        file_system_calls.fsync = recording_flush;
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        enableFsync = saved_fsync_;
        AtEOXact_Files(false);
    }

    /* Whether the flushes include the path (relative to the scratch directory). */
    bool was_flushed(const std::string &path) const
    {
        std::string full = scratch_.path() + "/" + path;
        for (const std::string &entry : flushed)
            if (entry == full)
                return true;
        return false;
    }

    ScratchWorkDir scratch_;
    bool saved_fsync_ = false;
};

TEST_F(FileCopies, FilesAreCopiedExactlyAndNeverOverAnExistingOne)
{
    std::string big(65537, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char) (i * 7 + 3);
    write_file("empty", "");
    write_file("big", big);

    copy_file("empty", "empty.copy");
    copy_file("big", "big.copy");
    EXPECT_EQ(read_file("empty.copy"), "");
    EXPECT_EQ(read_file("big.copy"), big);
    /* copy_file leaves the flush to its caller. */
    EXPECT_TRUE(flushed.empty());

    ErrorData *error = capture_error([] { copy_file("big", "empty.copy"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not create file \"empty.copy\": File exists");
    EXPECT_EQ(read_file("empty.copy"), "");

    error = capture_error([] { copy_file("missing", "other"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open file \"missing\": No such file or directory");
    EXPECT_FALSE(exists("other"));
}

TEST_F(FileCopies, DirectoriesAreCopiedAndFlushedAsAsked)
{
    ASSERT_EQ(mkdir("source", 0700), 0);
    ASSERT_EQ(mkdir("source/sub", 0700), 0);
    write_file("source/a", "alpha");
    write_file("source/sub/b", "beta");
    ASSERT_EQ(symlink("a", "source/link"), 0);

    enableFsync = true;
    copydir("source", "flat", false);
    EXPECT_EQ(read_file("flat/a"), "alpha");
    EXPECT_FALSE(exists("flat/sub"));
    EXPECT_FALSE(exists("flat/link"));
    EXPECT_TRUE(was_flushed("flat/a"));
    EXPECT_TRUE(was_flushed("flat"));
    ASSERT_FALSE(flushed.empty());
    EXPECT_EQ(flushed.back(), scratch_.path() + "/flat") << "the directory is flushed last";

    flushed.clear();
    copydir("source", "deep", true);
    EXPECT_EQ(read_file("deep/sub/b"), "beta");
    EXPECT_TRUE(was_flushed("deep/sub/b"));
    EXPECT_TRUE(was_flushed("deep/sub"));
    EXPECT_TRUE(was_flushed("deep/a"));

    /* An existing destination fails at once, copying nothing. */
    ErrorData *error = capture_error([] { copydir("source", "flat", true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not create directory \"flat\": File exists");
    EXPECT_FALSE(exists("flat/sub"));

    enableFsync = false;
    flushed.clear();
    copydir("source", "unflushed", true);
    EXPECT_EQ(read_file("unflushed/sub/b"), "beta");
    EXPECT_TRUE(flushed.empty());
}

TEST(RelationFileNames, OnlyExactRelationFileNamesParse)
{
    struct Case
    {
        const char *name;
        bool parses;
        RelFileNumber relnumber;
        ForkNumber fork;
        unsigned segno;
    };
    const Case cases[] = {
        {"16384", true, 16384, MAIN_FORKNUM, 0},
        {"16384_fsm", true, 16384, FSM_FORKNUM, 0},
        {"16384_vm", true, 16384, VISIBILITYMAP_FORKNUM, 0},
        {"16384.1", true, 16384, MAIN_FORKNUM, 1},
        {"16384_init.2", true, 16384, INIT_FORKNUM, 2},
        {"4294967295", true, 4294967295u, MAIN_FORKNUM, 0},
        {"016384", false, 0, InvalidForkNumber, 0},
        {"16384_foo", false, 0, InvalidForkNumber, 0},
        {"16384.0", false, 0, InvalidForkNumber, 0},
        {"16384.", false, 0, InvalidForkNumber, 0},
        {"16384x", false, 0, InvalidForkNumber, 0},
        {"4294967296", false, 0, InvalidForkNumber, 0},
        {"16384_init.", false, 0, InvalidForkNumber, 0},
        {"", false, 0, InvalidForkNumber, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RelFileNumber relnumber = 99;
        ForkNumber fork = MAIN_FORKNUM;
        unsigned segno = 99;
        EXPECT_EQ(parse_filename_for_nontemp_relation(c.name, &relnumber, &fork, &segno),
                  c.parses);
        EXPECT_EQ(relnumber, c.relnumber);
        EXPECT_EQ(fork, c.fork);
        EXPECT_EQ(segno, c.segno);
    }
}

class UnloggedReset : public FileCopies
{
protected:
    void SetUp() override
    {
        FileCopies::SetUp();
        ASSERT_EQ(system("mkdir -p base/5 base/6 qz_tblspc"), 0);
        write_file("base/5/16384", "old main");
        write_file("base/5/16384_fsm", "old fsm");
        write_file("base/5/16384_vm", "old vm");
        write_file("base/5/16384.1", "old segment");
        write_file("base/5/16384_init", "empty state");
        write_file("base/5/16384_init.2", "empty state 2");
        write_file("base/5/16390", "logged table");
        write_file("base/5/16390_fsm", "logged map");
        for (const char *name : {"016384", "16384_foo", "16384.0", "16384.", "16384x"})
            write_file(std::string("base/5/") + name, "not a relation");
        /* A database with no unlogged relation at all. */
        write_file("base/6/20000", "untouched");
        write_file("base/6/20000_fsm", "untouched map");
    }

    void expect_reset_result()
    {
        EXPECT_EQ(read_file("base/5/16384"), "empty state");
        EXPECT_EQ(read_file("base/5/16384.2"), "empty state 2");
        EXPECT_FALSE(exists("base/5/16384_fsm"));
        EXPECT_FALSE(exists("base/5/16384_vm"));
        EXPECT_FALSE(exists("base/5/16384.1"));
        EXPECT_EQ(read_file("base/5/16384_init"), "empty state");
        EXPECT_EQ(read_file("base/5/16390"), "logged table");
        EXPECT_EQ(read_file("base/5/16390_fsm"), "logged map");
        for (const char *name : {"016384", "16384_foo", "16384.0", "16384.", "16384x"})
            EXPECT_EQ(read_file(std::string("base/5/") + name), "not a relation") << name;
        EXPECT_EQ(read_file("base/6/20000"), "untouched");
        EXPECT_EQ(read_file("base/6/20000_fsm"), "untouched map");
    }
};

TEST_F(UnloggedReset, CleanupThenInitLeavesOnlyTheEmptyState)
{
    enableFsync = true;
    ResetUnloggedRelations(UNLOGGED_RESET_CLEANUP);
    EXPECT_FALSE(exists("base/5/16384"));
    EXPECT_FALSE(exists("base/5/16384_fsm"));
    EXPECT_TRUE(exists("base/5/16384_init"));
    EXPECT_TRUE(exists("base/5/16390"));

    ResetUnloggedRelations(UNLOGGED_RESET_INIT);
    expect_reset_result();
    EXPECT_TRUE(was_flushed("base/5/16384"));
    EXPECT_TRUE(was_flushed("base/5/16384.2"));
    EXPECT_TRUE(was_flushed("base/5"));
}

TEST_F(UnloggedReset, BothStepsAtOnceAndTablespacesWithoutDirectories)
{
    /* A tablespace whose directory is gone is reported and skipped. */
    std::string version_dir = std::string("qz_tblspc/16500/") + TABLESPACE_VERSION_DIRECTORY;
    ASSERT_EQ(system(("mkdir -p " + version_dir + "/5").c_str()), 0);
    write_file(version_dir + "/5/17000_init", "in a tablespace");
    ASSERT_EQ(symlink("/nonexistent/norvex/tablespace", "qz_tblspc/16600"), 0);

    ReportCapture reports(LOG);
    enableFsync = true;
    ResetUnloggedRelations(UNLOGGED_RESET_CLEANUP | UNLOGGED_RESET_INIT);
    expect_reset_result();
    /* A database without init forks is left alone by both steps. */
    EXPECT_FALSE(was_flushed("base/6"));
    EXPECT_TRUE(was_flushed("base/5"));
    EXPECT_EQ(read_file(version_dir + "/5/17000"), "in a tablespace");
    std::string missing = std::string("qz_tblspc/16600/") + TABLESPACE_VERSION_DIRECTORY;
    EXPECT_TRUE(reports.has(LOG, "could not open directory \"" + missing +
                                     "\": No such file or directory"));
}

TEST_F(UnloggedReset, ACrashBetweenTheStepsIsRepairedByTheNextStart)
{
    /*
     * The first start is killed in the middle of copying the init fork: the main fork's
     * copy exists, half written.
     */
    ForkedChild child([](ForkedChild &) {
        file_system_calls.open = [](const char *path, int flags, mode_t mode) -> int {
            int fd = open(path, flags, mode);
            if ((flags & O_CREAT) && std::string(path) == "base/5/16384") {
                if (write(fd, "emp", 3) != 3)
                    _exit(3);
                _exit(9);
            }
            return fd;
        };
        ResetUnloggedRelations(UNLOGGED_RESET_CLEANUP);
        ResetUnloggedRelations(UNLOGGED_RESET_INIT);
        return 0;
    });
    ASSERT_EQ(child.wait(), 9);
    ASSERT_EQ(read_file("base/5/16384"), "emp");
    EXPECT_FALSE(exists("base/5/16384_fsm"));

    /* The next start runs both steps again, before and after its replay. */
    ResetUnloggedRelations(UNLOGGED_RESET_CLEANUP);
    ResetUnloggedRelations(UNLOGGED_RESET_INIT);
    expect_reset_result();
}

TEST_F(UnloggedReset, InitWithoutCleanupRefusesToOverwriteAMainFork)
{
    ErrorData *error = capture_error([] { ResetUnloggedRelations(UNLOGGED_RESET_INIT); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not create file \"base/5/16384\": File exists");
    EXPECT_EQ(read_file("base/5/16384"), "old main");
}

} // namespace

/*
 * scratch_root_test.cpp
 *    The test programs' own scratch directory: children that leave by _exit or exit keep it
 *    in place for their parent, and the program removes it, with what its children left
 *    there, when it ends.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "scratch_root.h"

namespace {

/* Names in a directory, "." and ".." left out; -1 when it cannot be read. */
int
scratch_root_entry_count(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            count++;
    closedir(dir);
    return count;
}

/* Runs this program with only the case named, its root below parent_root; its exit status. */
int
run_this_program_below(const std::string &parent_root, const char *filter)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NORVEX_SCRATCH_ROOT", parent_root.c_str(), 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        std::string filter_option = std::string("--gtest_filter=") + filter;
        execl("/proc/self/exe", "scratch_root_test", filter_option.c_str(), (char *) nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

/*
 * Scratch files are made as tests make them: by the test, and by forked children that leave
 * by _exit (a death test) or through the exit handlers (a child that ends the process). What
 * is left stays for the root to take.
 */
TEST(ScratchRoot, ForkedChildrenLeaveTheRootInPlace)
{
    const char *tmpdir = getenv("TMPDIR");
    ASSERT_NE(tmpdir, nullptr);
    const std::string root = tmpdir;
    EXPECT_STREQ(getenv("NORVEX_SCRATCH_ROOT"), tmpdir);

    std::string own = make_scratch_dir("scratch_root_own_");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.rfind(root + "/scratch_root_own_", 0), 0u) << own;

    for (bool through_exit_handlers : {false, true}) {
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            int code = make_scratch_dir("scratch_root_child_").empty() ? 1 : 0;
            if (through_exit_handlers)
                exit(code);
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << through_exit_handlers;
        struct stat st;
        EXPECT_EQ(stat(root.c_str(), &st), 0) << "a child removed its parent's root";
    }
    EXPECT_EQ(scratch_root_entry_count(own), 0);
}

TEST(ScratchRoot, TheProgramRemovesItsRootWithWhatItsChildrenLeft)
{
    std::string parent = make_scratch_dir("scratch_root_parent_");
    ASSERT_FALSE(parent.empty());

    EXPECT_EQ(run_this_program_below(parent, "ScratchRoot.ForkedChildrenLeaveTheRootInPlace"), 0);
    EXPECT_EQ(scratch_root_entry_count(parent), 0);
    rmdir(parent.c_str());
}

/*
 * A death test run in a new run of the program makes its root inside its parent's, which the
 * parent removes should the child end without removing its own.
 */
TEST(ScratchRoot, ADeathTestRunAnewNestsItsRootInsideItsParents)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string root = getenv("TMPDIR");
            std::string above = root.substr(0, root.rfind('/'));
            std::string above_name = above.substr(above.rfind('/') + 1);
            _exit(above_name.rfind("norvex-run-", 0) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

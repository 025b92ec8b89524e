/*
 * test_install.h
 *    What the test programs find of the build at run time, and the set-up shared by every
 *    test that runs a program of the system as an unprivileged account.
 *
 *  - The build and source trees are found from the running test program's own location
 *    (the build tree is the nearest directory above it holding CMakeCache.txt), so nothing
 *    that depends on the checkout's path is compiled into a test.
 *  - The server refuses administrator rights, so when the tests run as root, programs run as
 *    the dedicated account that the test set-up creates (see src/test/create_test_account.sh);
 *    otherwise they run as the current user.
 *  - A checkout may sit in a directory that account cannot enter (root's private home), so
 *    the build's programs and share files are staged in a temporary directory it can reach,
 *    laid out as an installation (bin/, share/, lib/); the copy is made on first use in a
 *    process and removed when that process exits.
 *  - ScratchDir gives data directories a place the account can reach as well.
 *
 * ServerProgramTest is the fixture base of such tests: each test fails with one clear message
 * when there is no account to run programs as, or the staging failed.
 */
#ifndef TEST_INSTALL_H
#define TEST_INSTALL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"

/* The build tree of the running test program, and the source tree it was configured from. */
const std::string &test_build_dir();
const std::string &test_source_dir();

/* A file of the source tree or of the build tree, from a path relative to its top. */
std::string source_file(const std::string &relative);
std::string build_file(const std::string &relative);

/* The user and group that programs of the system run as in tests. */
struct TestAccount
{
    int uid = -1;
    int gid = -1;
};

/*
 * The account programs run as: the dedicated account when the tests run as root, the
 * current user otherwise. Null, with the reason in *problem, when there is none.
 */
const TestAccount *find_test_account(std::string *problem);

/*
 * The account, for code that runs after ServerProgramTest's set-up has found it; elsewhere
 * a missing account is reported as a test failure and the ids are left at -1.
 */
const TestAccount &test_account();

/*
 * The root of this process's staged copy of the build (bin/, share/, lib/), made on first
 * call. Empty, with the reason in *problem, when it could not be made.
 */
const std::string &staged_install_dir(std::string *problem);

/* A directory below /tmp that the test account can reach, removed with everything in it. */
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    /* Writes a file below the directory; returns its path. */
    std::string write(const std::string &name, const std::string &contents) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::string path_;
};

/* Fixture base of tests that run programs of the system, from the staged copy. */
class ServerProgramTest : public testing::Test
{
protected:
    void SetUp() override;

    /* The staged copy of a program of the build, by name ("norvex"). */
    std::string program(const std::string &name = "norvex") const;

    /*
     * Runs the staged program as the test account, or as the current user when
     * as_account is false (to see what an administrator gets).
     */
    ProgramResult run(const std::string &name, const std::vector<std::string> &args,
                      const std::vector<std::string> &environment = {},
                      bool as_account = true) const;
};

#endif /* TEST_INSTALL_H */

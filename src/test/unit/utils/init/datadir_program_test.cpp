/*
 * datadir_program_test.cpp
 *    The data-directory checks and the data-directory lock file, exercised through the server
 *    program run as an unprivileged account: what it refuses (with the message, detail and
 *    hint it gives) and what it accepts, and how it treats a lock file left by a live
 *    server, a dead one, or nobody sensible.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <filesystem>

#include "init_test_support.h"

/* The server got past the checks and the lock file: the stop its configuration causes. */
static const char *const kPassedChecks = "FATAL:  no socket created for listening";
static const char *const kShutDown = "LOG:  database system is shut down";

static void
expect_contains(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin: " << text;
}

/* A configuration directory whose file names the data directory to use. */
static std::string
config_dir_for(const ScratchDir &scratch, const std::string &data_dir)
{
    const TestAccount &account = test_account();
    std::string dir = scratch.file("conf");
    mkdir(dir.c_str(), 0755);
    scratch.write("conf/norvexdb.conf", "data_directory = '" + data_dir + "'\n");
    chown(dir.c_str(), account.uid, account.gid);
    chmod(scratch.file("conf/norvexdb.conf").c_str(), 0644);
    return dir;
}

class DataDirectoryChecks : public ServerStartTest
{
};

TEST_F(DataDirectoryChecks, RefusedDirectories)
{
    ScratchDir scratch;
    const TestAccount &account = test_account();

    std::string not_dir = scratch.write("plainfile", "x");
    std::string root_owned = make_data_dir(scratch, "rootowned");
    chown(root_owned.c_str(), 0, 0);
    std::string open_to_others = make_data_dir(scratch, "open");
    chmod(open_to_others.c_str(), 0755);
    std::string group_writable = make_data_dir(scratch, "groupwrite");
    chmod(group_writable.c_str(), 0770);
    std::string hidden_parent = scratch.file("closed");
    mkdir(hidden_parent.c_str(), 0700);
    std::string behind_closed = hidden_parent + "/data";
    std::string no_version = make_data_dir(scratch, "noversion", nullptr);
    std::string empty_version = make_data_dir(scratch, "emptyversion", "");
    std::string blank_version = make_data_dir(scratch, "blankversion", "  \n");
    std::string old_version = make_data_dir(scratch, "oldversion", "17\n");
    std::string letters_version = make_data_dir(scratch, "lettersversion", "eighteen\n");

    struct Case
    {
        std::string data_dir;
        std::vector<std::string> expected; /* parts of standard error */
    } cases[] = {
        {scratch.file("missing"),
         {"FATAL:  data directory \"" + scratch.file("missing") + "\" does not exist"}},
        {not_dir, {"FATAL:  specified data directory \"" + not_dir + "\" is not a directory"}},
        {behind_closed,
         {"FATAL:  could not read permissions of directory \"" + behind_closed +
          "\": Permission denied"}},
        {root_owned,
         {"FATAL:  data directory \"" + root_owned + "\" has wrong ownership",
          "HINT:  The server must be started by the user that owns the data directory."}},
        {open_to_others,
         {"FATAL:  data directory \"" + open_to_others + "\" has invalid permissions",
          "DETAIL:  Permissions should be u=rwx (0700) or u=rwx,g=rx (0750)."}},
        {group_writable, {"FATAL:  data directory \"" + group_writable + "\" has invalid permissions"}},
        {no_version,
         {"FATAL:  \"" + no_version + "\" is not a valid data directory",
          "DETAIL:  File \"" + no_version + "/QZ_VERSION\" is missing."}},
        {empty_version,
         {"FATAL:  \"" + empty_version + "\" is not a valid data directory",
          "DETAIL:  File \"" + empty_version + "/QZ_VERSION\" does not contain valid data.",
          "HINT:  You might need to mkcluster."}},
        {blank_version, {"DETAIL:  File \"" + blank_version + "/QZ_VERSION\" does not contain valid data."}},
        {letters_version,
         {"DETAIL:  File \"" + letters_version + "/QZ_VERSION\" does not contain valid data."}},
        {old_version,
         {"FATAL:  database files are incompatible with server",
          "DETAIL:  The data directory was initialized by NorvexDB version 17, which is not "
          "compatible with this version 18.3."}},
    };

    std::string conf = config_dir_for(scratch, "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data_dir);
        scratch.write("conf/norvexdb.conf", "data_directory = '" + c.data_dir + "'\n");
        ProgramResult result = run_server_unprivileged({"-D", conf});
        EXPECT_EQ(result.exit_status, 1);
        for (const std::string &part : c.expected)
            expect_contains(result.err, part);
        EXPECT_EQ(result.err.find(kPassedChecks), std::string::npos);
        /* Nothing was locked, so nothing is reported as shut down. */
        EXPECT_EQ(result.err.find(kShutDown), std::string::npos);
    }
    (void) account;
}

TEST_F(DataDirectoryChecks, AcceptedDirectories)
{
    ScratchDir scratch;
    struct Case
    {
        const char *name;
        const char *version;
        int mode;
    } cases[] = {
        {"plain", "18\n", 0700},
        {"minor", "18.0\n", 0700},
        {"otherminor", "18.1", 0700},
        {"groupread", "18\n", 0750},
        {"groupsearch", "18\n", 0710},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_data_dir(scratch, c.name, c.version);
        chmod(dir.c_str(), c.mode);
        ProgramResult result = run_server_unprivileged({"-D", dir});
        EXPECT_EQ(result.exit_status, 1);
        expect_contains(result.err, kPassedChecks);
        /* The lock file was made, then removed again by the exit. */
        expect_contains(result.err, kShutDown);
        EXPECT_FALSE(scratch.exists(std::string(c.name) + "/overhold.pid"));
    }
}

/* The lock file another server left, and what the server makes of it. */
class LockFileProgram : public ServerStartTest
{
protected:
    void SetUp() override
    {
        ServerStartTest::SetUp();
        if (HasFatalFailure())
            return;
        data_ = make_data_dir(scratch_, "data");
    }

    void write_lock(const std::string &contents)
    {
        std::string path = scratch_.write("data/overhold.pid", contents);
        const TestAccount &account = test_account();
        chown(path.c_str(), account.uid, account.gid);
        chmod(path.c_str(), 0600);
    }

    std::string lock() const { return scratch_.read("data/overhold.pid"); }

    ProgramResult start(const std::vector<std::string> &environment = {})
    {
        return run_server_unprivileged({"-D", data_}, environment);
    }

    ScratchDir scratch_;
    std::string data_;
};

TEST_F(LockFileProgram, LiveOwnerRefusesSecondServer)
{
    LiveProcess other;
    struct Case
    {
        std::string line1;
        std::string hint;
    } cases[] = {
        {std::to_string(other.pid()),
         "HINT:  Is another overhold (PID " + std::to_string(other.pid()) +
             ") running in data directory \"" + data_ + "\"?"},
        {"-" + std::to_string(other.pid()),
         "HINT:  Is another norvex (PID " + std::to_string(other.pid()) +
             ") running in data directory \"" + data_ + "\"?"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.line1);
        std::string contents = c.line1 + "\n" + data_ + "\n1700000000\n5432\n\n\n\nready   \n";
        write_lock(contents);
        ProgramResult result = start();
        EXPECT_EQ(result.exit_status, 1);
        expect_contains(result.err, "FATAL:  lock file \"overhold.pid\" already exists");
        expect_contains(result.err, c.hint);
        EXPECT_EQ(result.err.find(kPassedChecks), std::string::npos);
        /* The other server's lock is left exactly as it was. */
        EXPECT_EQ(lock(), contents);
    }
}

TEST_F(LockFileProgram, StaleLockIsReplaced)
{
    LiveProcess starter;
    struct Case
    {
        std::string name;
        std::string contents;
        std::vector<std::string> environment;
    } cases[] = {
        {"dead overhold", std::to_string(dead_pid()) + "\n/old\n1\n5432\n\n\n\nready   \n", {}},
        {"dead standalone", "-" + std::to_string(dead_pid()) + "\n/old\n1\n5432\n\n\n", {}},
        {"only a first line", std::to_string(dead_pid()), {}},
        {"bogus shared memory line", std::to_string(dead_pid()) + "\n\n\n\n\n\nnot numbers\n", {}},
        /* The program that started this server is not a rival, though it lives. */
        {"grandparent", std::to_string(starter.pid()) + "\n",
         {"QZ_GRANDPARENT_PID=" + std::to_string(starter.pid())}},
        /* A process of another account cannot be a server of this directory. */
        {"other account", "1\n", {}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_lock(c.contents);
        ProgramResult result = start(c.environment);
        EXPECT_EQ(result.exit_status, 1);
        expect_contains(result.err, kPassedChecks);
        expect_contains(result.err, kShutDown);
        EXPECT_FALSE(scratch_.exists("data/overhold.pid"));
    }
}

TEST_F(LockFileProgram, UnusableLockFiles)
{
    struct Case
    {
        std::string contents;
        std::vector<std::string> expected;
    } cases[] = {
        {"",
         {"FATAL:  lock file \"overhold.pid\" is empty",
          "HINT:  Either another server is starting, or the lock file is the remnant of a "
          "previous server startup crash."}},
        /* The whole file is quoted; the log indents its continuation lines. */
        {"0\n", {"FATAL:  bogus data in lock file \"overhold.pid\": \"0\n\t\""}},
        {"-0\n", {"FATAL:  bogus data in lock file \"overhold.pid\": \"-0\n\t\""}},
        {"abc\n/data\n",
         {"FATAL:  bogus data in lock file \"overhold.pid\": \"abc\n\t/data\n\t\""}},
        {" \n", {"FATAL:  bogus data in lock file \"overhold.pid\": \" \n\t\""}},
        {"-2147483648\n", {"FATAL:  bogus data in lock file \"overhold.pid\""}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.contents);
        write_lock(c.contents);
        ProgramResult result = start();
        EXPECT_EQ(result.exit_status, 1);
        for (const std::string &part : c.expected)
            expect_contains(result.err, part);
        EXPECT_EQ(result.err.find(kPassedChecks), std::string::npos);
        /* Not this server's file: it stays for a human to judge. */
        EXPECT_EQ(lock(), c.contents);
    }
}

TEST_F(LockFileProgram, UnreadableLockFile)
{
    const TestAccount &account = test_account();
    std::string path = scratch_.file("data/overhold.pid");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    chown(path.c_str(), account.uid, account.gid);

    ProgramResult result = start();
    EXPECT_EQ(result.exit_status, 1);
    expect_contains(result.err, "FATAL:  could not read lock file \"overhold.pid\": Is a directory");
    EXPECT_TRUE(scratch_.exists("data/overhold.pid"));
}

/*
 * A server run from a copy of its installation reads the share files beside the copy, not
 * those of the directory it was built for: with an empty share directory beside it, reading
 * the time-zone abbreviations with the configuration fails there.
 */
TEST_F(DataDirectoryChecks, CopiedServerReadsTheShareFilesBesideIt)
{
    ScratchDir scratch;
    ASSERT_EQ(mkdir(scratch.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch.file("share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch.file("lib").c_str(), 0755), 0);
    std::string copy = scratch.file("bin/norvex");
    std::filesystem::copy_file(program(), copy);
    chmod(copy.c_str(), 0755);

    ProgramOptions options;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    if (geteuid() == 0) {
        options.uid = test_account().uid;
        options.gid = test_account().gid;
    }
    std::string config_dir = config_dir_for(scratch, scratch.file("missing"));
    ProgramResult result = run_program(copy, {"-D", config_dir}, options);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    expect_contains(result.err, "could not open directory \"" + scratch.file("share/timezonesets") +
                                    "\"");
}

/*
 * lockfile_test.cpp
 *    Lock files from the inside: the lines a server writes, the line updates and re-checks
 *    of the data-directory lock, socket lock files, a write that fails half way, and the
 *    removal of every lock file at exit, socket locks first.
 *
 * Creating a lock file arranges its removal at process exit, so every creation runs in a
 * child process; the test process itself never holds a lock file.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <utime.h>

#include <functional>

#include "init_test_support.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "utils/guc.h"

/* What a child process ended with and wrote to its standard output and error. */
struct ChildResult
{
    int status = -1;
    std::string output;
};

/*
 * Runs body in a child process in directory dir, with the data directory set to it. The
 * child's standard output and error go through a pipe (no file-size limit applies to it).
 */
static ChildResult
run_in_child(const std::string &dir, const std::function<void()> &body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        MyProcPid = getpid();
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        SetDataDir(dir.c_str());
        if (chdir(dir.c_str()) != 0)
            _exit(98);
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t len;
    while ((len = read(fds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, (size_t) len);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

/* Makes dir the working directory for the life of the object. */
class InDirectory
{
public:
    explicit InDirectory(const std::string &dir)
    {
        char buffer[MAXQZPATH];
        EXPECT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
        saved_ = buffer;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { (void) !chdir(saved_.c_str()); }

private:
    std::string saved_;
};

TEST(LockFileContents, LinesOfOverholdAndStandalone)
{
    ScratchDir scratch;
    const std::string dir = scratch.path();
    int child_pid = 0;

    /* The overhold: five lines; the rest comes later, line by line. */
    ASSERT_EQ(run_in_child(dir, [&] {
                  MyStartTime = (time_t) 4102444800LL; /* past 2038: 64-bit time */
                  CreateDataDirLockFile(true);
              }).status,
              0);
    std::string lock = scratch.read("overhold.pid");
    size_t first_newline = lock.find('\n');
    ASSERT_NE(first_newline, std::string::npos);
    child_pid = std::stoi(lock.substr(0, first_newline));
    EXPECT_GT(child_pid, 0);
    EXPECT_EQ(lock, std::to_string(child_pid) + "\n" + dir + "\n4102444800\n5432\n\n");

    /* The overhold fills in its socket directory, listen address and status. */
    {
        InDirectory in(dir);
        AddToDataDirLockFile(LOCK_FILE_LINE_SOCKET_DIR, "/run/norvex");
        AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "localhost");
        AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STARTING);
        AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_READY);
    }
    EXPECT_EQ(scratch.read("overhold.pid"), std::to_string(child_pid) + "\n" + dir +
                                                "\n4102444800\n5432\n/run/norvex\nlocalhost\n"
                                                "\nready   \n");

    /* A standalone server: its id negated and an empty sixth line from the start. */
    ASSERT_EQ(unlink(scratch.file("overhold.pid").c_str()), 0);
    ASSERT_EQ(run_in_child(dir, [&] {
                  MyStartTime = 1700000000;
                  CreateDataDirLockFile(false);
              }).status,
              0);
    lock = scratch.read("overhold.pid");
    ASSERT_EQ(lock[0], '-');
    child_pid = std::stoi(lock.substr(1, lock.find('\n') - 1));
    EXPECT_EQ(lock, "-" + std::to_string(child_pid) + "\n" + dir + "\n1700000000\n5432\n\n\n");
}

TEST(LockFileContents, SocketLockFile)
{
    ScratchDir scratch;
    const std::string socket = scratch.file(".s.QZSQL.5432");

    ASSERT_EQ(run_in_child(scratch.path(), [&] {
                  MyStartTime = 1700000000;
                  CreateSocketLockFile(socket.c_str(), true, "/run/norvex");
              }).status,
              0);
    std::string lock = scratch.read(".s.QZSQL.5432.lock");
    std::string pid = lock.substr(0, lock.find('\n'));
    EXPECT_EQ(lock, pid + "\n" + scratch.path() + "\n1700000000\n5432\n/run/norvex\n");
}

TEST(LockFileContents, OwnIdIsStale)
{
    ScratchDir scratch;
    ASSERT_EQ(run_in_child(scratch.path(), [&] {
                  std::string own = std::to_string(getpid()) + "\nold\n";
                  FILE *file = fopen("overhold.pid", "w");
                  fputs(own.c_str(), file);
                  fclose(file);
                  CreateDataDirLockFile(true);
              }).status,
              0);
    EXPECT_EQ(scratch.read("overhold.pid").find("old"), std::string::npos);
}

TEST(LockFileContents, LiveSocketOwnerRefuses)
{
    ScratchDir scratch;
    const std::string socket = scratch.file(".s.QZSQL.5432");
    LiveProcess other;

    struct Case
    {
        std::string line1;
        std::string hint;
    } cases[] = {
        {std::to_string(other.pid()), "HINT:  Is another overhold (PID " +
                                          std::to_string(other.pid()) + ") using socket file \"" +
                                          socket + "\"?"},
        {"-" + std::to_string(other.pid()), "HINT:  Is another norvex (PID " +
                                                std::to_string(other.pid()) +
                                                ") using socket file \"" + socket + "\"?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line1);
        scratch.write(".s.QZSQL.5432.lock", c.line1 + "\n");
        ChildResult result = run_in_child(
            scratch.path(), [&] { CreateSocketLockFile(socket.c_str(), true, "/tmp"); });
        EXPECT_EQ(result.status, 1);
        const std::string &output = result.output;
        EXPECT_NE(output.find("FATAL:  lock file \"" + socket + ".lock\" already exists"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find(c.hint), std::string::npos) << output;
        EXPECT_EQ(scratch.read(".s.QZSQL.5432.lock"), c.line1 + "\n");
    }
}

/* A lock file that cannot be written whole is removed before the server gives up. */
TEST(LockFileContents, ShortWriteLeavesNoLockFile)
{
    ScratchDir scratch;

    ChildResult result = run_in_child(scratch.path(), [&] {
        /* Room for ten bytes only: the single write comes back short. */
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        CreateDataDirLockFile(true);
    });
    EXPECT_EQ(result.status, 1);
    const std::string &output = result.output;
    EXPECT_NE(output.find("FATAL:  could not write lock file \"overhold.pid\": No space left on "
                          "device"),
              std::string::npos)
        << output;
    EXPECT_FALSE(scratch.exists("overhold.pid"));
}

TEST(LockFileUpdates, AddLine)
{
    ScratchDir scratch;
    InDirectory in(scratch.path());
    struct Case
    {
        const char *before;
        int line;
        const char *text;
        const char *after;
    } cases[] = {
        /* missing lines are added empty, so lines may come in any order */
        {"1\n2\n3\n4\n5\n6\n", 8, "starting", "1\n2\n3\n4\n5\n6\n\nstarting\n"},
        {"1\n2\n3\n4\n\n", 6, "*", "1\n2\n3\n4\n\n*\n"},
        {"1\n2\n3\n4\n\n", 8, "stopping", "1\n2\n3\n4\n\n\n\nstopping\n"},
        /* a replaced line keeps every later line as it was */
        {"1\n2\n3\n4\n\n6\n7\nready   \n", 5, "/tmp", "1\n2\n3\n4\n/tmp\n6\n7\nready   \n"},
        {"1\n2\n3\n4\n5\n6\n7\nstarting\n", 8, "ready   ", "1\n2\n3\n4\n5\n6\n7\nready   \n"},
        {"1\n2\n", 1, "3", "3\n2\n"},
        /* a last line without its newline is completed */
        {"1\n2", 3, "x", "1\n2\nx\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        scratch.write("overhold.pid", c.before);
        AddToDataDirLockFile(c.line, c.text);
        EXPECT_EQ(scratch.read("overhold.pid"), c.after);
    }

    /* Without a lock file there is nothing to update, and none is made. */
    unlink("overhold.pid");
    AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_READY);
    EXPECT_FALSE(scratch.exists("overhold.pid"));
}

TEST(LockFileUpdates, Recheck)
{
    ScratchDir scratch;
    InDirectory in(scratch.path());

    scratch.write("overhold.pid", std::to_string(getpid()) + "\n/data\n");
    EXPECT_TRUE(RecheckDataDirLockFile());

    scratch.write("overhold.pid", std::to_string(getpid() + 1) + "\n/data\n");
    EXPECT_FALSE(RecheckDataDirLockFile());

    /* A standalone server's negated id is not this overhold's. */
    scratch.write("overhold.pid", "-" + std::to_string(getpid()) + "\n");
    EXPECT_FALSE(RecheckDataDirLockFile());

    /* Deleted by hand: the server must stop. */
    unlink("overhold.pid");
    EXPECT_FALSE(RecheckDataDirLockFile());

    /* A file that cannot be opened for another reason is no reason to stop. */
    mkdir("overhold.pid", 0700);
    EXPECT_TRUE(RecheckDataDirLockFile());
    rmdir("overhold.pid");
}

TEST(LockFileUpdates, RecheckAfterPermissionProblem)
{
    ScratchDir scratch;
    const TestAccount &account = test_account();
    std::string path = scratch.write("overhold.pid", "1\n");
    chown(path.c_str(), account.uid, account.gid);
    chmod(path.c_str(), 0);

    /* 7: true, 8: false, as seen by the unprivileged account. */
    ChildResult result = run_in_child(scratch.path(), [&] {
        if (setgid(account.gid) != 0 || setuid(account.uid) != 0)
            _exit(97);
        _exit(RecheckDataDirLockFile() ? 7 : 8);
    });
    EXPECT_EQ(result.status, 7);
}

TEST(LockFileExit, SocketLocksGoFirstAndTouchSkipsDataDirLock)
{
    ScratchDir scratch;
    const std::string socket_a = scratch.file(".s.QZSQL.5432");
    const std::string socket_b = scratch.file(".s.QZSQL.5433");

    int inotify = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(inotify_add_watch(inotify, scratch.path().c_str(), IN_DELETE), 0);

    ChildResult result = run_in_child(scratch.path(), [&] {
        IsOverholdEnvironment = true;
        CreateDataDirLockFile(true);
        CreateSocketLockFile(socket_a.c_str(), true, scratch.path().c_str());
        CreateSocketLockFile(socket_b.c_str(), true, scratch.path().c_str());

        /* Old times on all three; the touch renews the socket locks only. */
        struct utimbuf old_times = {1000000000, 1000000000};
        for (const char *name : {"overhold.pid", ".s.QZSQL.5432.lock", ".s.QZSQL.5433.lock"})
            utime(name, &old_times);
        TouchSocketLockFiles();
        struct stat data_lock;
        struct stat socket_lock;
        stat("overhold.pid", &data_lock);
        stat(".s.QZSQL.5432.lock", &socket_lock);
        if (data_lock.st_mtime != 1000000000 || socket_lock.st_mtime <= 1000000000)
            _exit(3);
        proc_exit(0);
    });
    EXPECT_EQ(result.status, 0);

    std::vector<std::string> deleted;
    char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    ssize_t len;
    while ((len = read(inotify, buffer, sizeof(buffer))) > 0) {
        for (char *p = buffer; p < buffer + len;) {
            struct inotify_event *event = (struct inotify_event *) p;
            if (event->len > 0)
                deleted.push_back(event->name);
            p += sizeof(struct inotify_event) + event->len;
        }
    }
    close(inotify);
    std::vector<std::string> expected = {".s.QZSQL.5433.lock", ".s.QZSQL.5432.lock",
                                         "overhold.pid"};
    EXPECT_EQ(deleted, expected);
    EXPECT_NE(result.output.find("LOG:  database system is shut down"), std::string::npos)
        << result.output;
}

TEST(LockFileExit, StandaloneServerSaysShutDownToItsUser)
{
    ScratchDir scratch;

    ChildResult result = run_in_child(scratch.path(), [&] {
        IsOverholdEnvironment = false;
        log_min_messages = NOTICE; /* the single-user server's log is its terminal */
        CreateDataDirLockFile(false);
        proc_exit(0);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(scratch.exists("overhold.pid"));
    EXPECT_NE(result.output.find("NOTICE:  database system is shut down"), std::string::npos)
        << result.output;
}

/* data_directory_mode follows whether the directory lets its group read it. */
TEST(DataDirectoryMode, FollowsTheDirectory)
{
    for (int mode : {0700, 0750, 0710}) {
        SCOPED_TRACE(mode);
        ScratchDir scratch;
        std::string dir = scratch.file("data");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        chmod(dir.c_str(), mode);
        scratch.write("data/QZ_VERSION", "18\n");
        int expected = (mode & 070) != 0 ? 0750 : 0700;

        ChildResult result = run_in_child(dir, [&] {
            InitializeGUCOptions();
            checkDataDir();
            _exit(data_directory_mode == expected ? 0 : 3);
        });
        EXPECT_EQ(result.status, 0) << result.output;
    }
}

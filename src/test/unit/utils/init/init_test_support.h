/*
 * init_test_support.h
 *    Helpers of the process-initialisation tests: scratch directories, data directories the
 *    unprivileged account owns, a process of that account that stays alive, and runs of the
 *    server program as that account.
 */
#ifndef TEST_INIT_TEST_SUPPORT_H
#define TEST_INIT_TEST_SUPPORT_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/dirutils.h"
#include "program_runner.h"

/* A scratch directory removed with everything in it. */
class ScratchDir
{
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/init_test_XXXXXX";
        char *made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
        /* The unprivileged account must be able to reach what lies below. */
        chmod(path_.c_str(), 0755);
    }
    ~ScratchDir()
    {
        if (!path_.empty())
            rmtree(path_.c_str(), true);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    std::string write(const std::string &name, const std::string &contents) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << contents;
        return file(name);
    }

    std::string read(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string &name) const
    {
        struct stat st;
        return lstat(file(name).c_str(), &st) == 0;
    }

private:
    std::string path_;
};

/* The unprivileged account the server runs as in these tests. */
struct Account
{
    int uid = -1;
    int gid = -1;
};

static inline Account
test_account()
{
    Account account;
    if (!unprivileged_account(&account.uid, &account.gid))
        ADD_FAILURE() << "no unprivileged account to run the server as";
    return account;
}

/*
 * A data directory below a scratch directory: mode 0700, owned by the unprivileged account,
 * with a configuration file and a version file holding version (none when null).
 */
static inline std::string
make_data_dir(const ScratchDir &scratch, const std::string &name, const char *version = "18\n")
{
    Account account = test_account();
    std::string dir = scratch.file(name);
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    scratch.write(name + "/norvexdb.conf", "port = 5439\n");
    if (version != nullptr)
        scratch.write(name + "/QZ_VERSION", version);
    for (const char *file : {"", "/norvexdb.conf", "/QZ_VERSION"})
        (void) chown((dir + file).c_str(), account.uid, account.gid);
    return dir;
}

/* Runs the server program as the unprivileged account, without inherited lock-file hints. */
static inline ProgramResult
run_server_unprivileged(const std::vector<std::string> &args,
                        const std::vector<std::string> &environment = {})
{
    Account account = test_account();
    ProgramOptions options;
    options.uid = account.uid;
    options.gid = account.gid;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return run_program(NORVEX_SERVER_PROGRAM, args, options);
}

/* A process of the unprivileged account that lives until the object goes. */
class LiveProcess
{
public:
    LiveProcess()
    {
        Account account = test_account();
        pid_ = fork();
        if (pid_ == 0) {
            if (setgid(account.gid) != 0 || setuid(account.uid) != 0)
                _exit(1);
            for (;;)
                pause();
        }
        EXPECT_GT(pid_, 0);
    }
    ~LiveProcess() { stop(); }

    /* Ends the process and reaps it, so that its id names no process any more. */
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

/* A process id that names no process: a child that has ended and been reaped. */
static inline int
dead_pid()
{
    int pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

#endif /* TEST_INIT_TEST_SUPPORT_H */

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

#include "test_install.h"

/*
 * An empty data directory below a scratch directory: mode 0700, owned by the unprivileged
 * account, with a configuration file, an access file that trusts local connections, the
 * directories of the log, the status logs and the first database; no cluster in it yet.
 */
static inline std::string
prepare_data_dir(const ScratchDir &scratch, const std::string &name)
{
    const TestAccount &account = test_account();
    std::string dir = scratch.file(name);
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    static const char *const subdirs[] = {"global",       "qz_wal",          "qz_xact",
                                          "qz_subtrans",  "qz_commit_ts",    "qz_multixact",
                                          "qz_multixact/offsets", "qz_multixact/members",
                                          "base",         "base/1"};
    for (const char *sub : subdirs) {
        std::string path = dir + "/" + sub;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    scratch.write(name + "/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n");
    scratch.write(name + "/qz_hba.conf", "local all all trust\n");
    scratch.write(name + "/QZ_VERSION", "18\n");
    (void) chown(dir.c_str(), account.uid, account.gid);
    for (const char *file : {"/norvexdb.conf", "/QZ_VERSION", "/qz_hba.conf"})
        (void) chown((dir + file).c_str(), account.uid, account.gid);
    for (const char *sub : subdirs)
        (void) chown((dir + "/" + sub).c_str(), account.uid, account.gid);
    return dir;
}

/*
 * A data directory made by prepare_data_dir with a new cluster in it made by bootstrap mode
 * (run as the account with an empty script); then the version file is set to version
 * (removed when null). The configuration listens nowhere, so a start stops after the lock
 * file and shared memory with "no socket created for listening" unless the command line
 * names a socket.
 */
static inline std::string
make_data_dir(const ScratchDir &scratch, const std::string &name, const char *version = "18\n")
{
    const TestAccount &account = test_account();
    std::string dir = prepare_data_dir(scratch, name);

    ProgramOptions options;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    if (geteuid() == 0) {
        options.uid = account.uid;
        options.gid = account.gid;
    }
    ProgramResult boot =
        run_program(staged_install_dir(nullptr) + "/bin/norvex", {"--boot", "-D", dir}, options);
    EXPECT_EQ(boot.exit_status, 0) << boot.err;

    if (version == nullptr)
        (void) unlink((dir + "/QZ_VERSION").c_str());
    else {
        scratch.write(name + "/QZ_VERSION", version);
        (void) chown((dir + "/QZ_VERSION").c_str(), account.uid, account.gid);
    }
    return dir;
}

/* Tests that run the server program as the unprivileged account. */
class ServerStartTest : public ServerProgramTest
{
protected:
    /* Runs the server program as the account, without inherited lock-file hints. */
    ProgramResult run_server_unprivileged(const std::vector<std::string> &args,
                                          const std::vector<std::string> &environment = {}) const
    {
        std::vector<std::string> assignments = {"QZDATA", "QZ_GRANDPARENT_PID"};
        assignments.insert(assignments.end(), environment.begin(), environment.end());
        return run("norvex", args, assignments);
    }
};

/* A process of the unprivileged account that lives until the object goes. */
class LiveProcess
{
public:
    LiveProcess()
    {
        const TestAccount &account = test_account();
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

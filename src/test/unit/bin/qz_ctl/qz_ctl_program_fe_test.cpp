/*
 * qz_ctl_program_fe_test.cpp
 *    The control program run as the unprivileged account against the real server on a new
 *    cluster: start and wait, status with its three exit statuses, reload, stop in each
 *    mode, restart with the saved options, and the refusals: no server, a stale lock file,
 *    a running server, timeouts, a primary asked to promote. Command lines that are refused
 *    before anything runs, and the init command, run without a server.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../utils/init/init_test_support.h"

namespace
{

bool
ctl_contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

#define EXPECT_CONTAINS(text, part) \
    EXPECT_TRUE(ctl_contains((text), (part))) << "expected \"" << (part) << "\" in:\n" << (text)

bool
ctl_file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

/* The first line of a lock file as a number; 0 when there is none. */
int
ctl_lock_file_pid(const std::string &data)
{
    FILE *file = fopen((data + "/overhold.pid").c_str(), "r");
    if (file == nullptr)
        return 0;
    int pid = 0;
    if (fscanf(file, "%d", &pid) != 1)
        pid = 0;
    fclose(file);
    return pid;
}

/*
 * Whether process pid has ended. Servers that the control program starts outlive it and
 * are adopted by the test program (a child subreaper), which reaps them here.
 */
bool
ctl_process_gone(int pid)
{
    (void) waitpid(pid, nullptr, WNOHANG);
    return kill(pid, 0) != 0;
}

/*
 * Waits up to 30 seconds for process pid to end: a stopping server removes its lock file,
 * which ends the control program's wait, just before it exits.
 */
bool
ctl_wait_until_gone(int pid)
{
    for (int i = 0; i < 3000; i++) {
        if (ctl_process_gone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/* Makes a file the account may write, in a directory it owns. */
void
ctl_give_to_account(const std::string &path)
{
    (void) chown(path.c_str(), test_account().uid, test_account().gid);
}

class QzCtlProgram : public ServerProgramTest
{
protected:
    void SetUp() override
    {
        ServerProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        /* The servers started here become this program's children once qz_ctl exits. */
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        /* The server and the stand-ins write their logs here as the account. */
        ctl_give_to_account(scratch_.path());
        data_ = make_data_dir(scratch_, "data");
        socket_dir_ = scratch_.file("sockets");
        ASSERT_EQ(mkdir(socket_dir_.c_str(), 0777), 0);
        chmod(socket_dir_.c_str(), 0777);
        scratch_.write("data/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n"
                                             "unix_socket_directories = '" +
                                                 socket_dir_ + "'\n");
        log_ = scratch_.file("server.log");
    }

    /* Whatever a test left running goes, so that the scratch directory can go too. */
    void TearDown() override
    {
        int pid = data_.empty() ? 0 : ctl_lock_file_pid(data_);
        if (pid > 0 && !ctl_process_gone(pid)) {
            kill(pid, SIGQUIT);
            if (!ctl_wait_until_gone(pid))
                kill(pid, SIGKILL);
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    /* Runs the control program as the account, with QZDATA and the timeout unset. */
    ProgramResult ctl(const std::vector<std::string> &args,
                      const std::vector<std::string> &environment = {}) const
    {
        std::vector<std::string> assignments = {"QZDATA", "QZCTLTIMEOUT", "QZ_GRANDPARENT_PID"};
        assignments.insert(assignments.end(), environment.begin(), environment.end());
        return run("qz_ctl", args, assignments);
    }

    ProgramResult start(const std::vector<std::string> &extra = {}) const
    {
        std::vector<std::string> args = {"start", "-D", data_, "-l", log_, "-t", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return ctl(args);
    }

    std::string log() const { return scratch_.read("server.log"); }

    ScratchDir scratch_;
    std::string data_;
    std::string socket_dir_;
    std::string log_;
};

TEST_F(QzCtlProgram, StartStatusReloadAndStopFollowTheServer)
{
    ProgramResult status = ctl({"status", "-D", data_});
    EXPECT_EQ(status.exit_status, 3) << status.err;
    EXPECT_EQ(status.out, "qz_ctl: no server running\n");

    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    EXPECT_TRUE(started.out.starts_with("waiting for server to start..."));
    EXPECT_TRUE(started.out.ends_with(" done\nserver started\n")) << started.out;
    EXPECT_CONTAINS(log(), "database system is ready to accept connections");
    int pid = ctl_lock_file_pid(data_);
    ASSERT_GT(pid, 0);

    /* The status names the server and repeats how it was started; silence does not hide it. */
    status = ctl({"status", "-s", "-D", data_});
    EXPECT_EQ(status.exit_status, 0) << status.err;
    EXPECT_CONTAINS(status.out, "qz_ctl: server is running (PID: " + std::to_string(pid) + ")\n");
    EXPECT_CONTAINS(status.out, "/norvex \"-D\" \"" + data_ + "\"\n");

    ProgramResult reload = ctl({"reload", "-D", data_});
    EXPECT_EQ(reload.exit_status, 0) << reload.err;
    EXPECT_EQ(reload.out, "server signaled\n");
    EXPECT_TRUE(
        [&] {
            for (int i = 0; i < 500; i++) {
                if (ctl_contains(log(), "received SIGHUP, reloading configuration files"))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }())
        << log();

    ProgramResult stopped = ctl({"stop", "-D", data_});
    EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
    EXPECT_TRUE(stopped.out.starts_with("waiting for server to shut down..."));
    EXPECT_TRUE(stopped.out.ends_with(" done\nserver stopped\n")) << stopped.out;
    EXPECT_FALSE(ctl_file_exists(data_ + "/overhold.pid"));
    EXPECT_TRUE(ctl_wait_until_gone(pid));

    status = ctl({"status", "-D", data_});
    EXPECT_EQ(status.exit_status, 3);
}

/* Each mode sends its own signal, and each ends the server with its lock file removed. */
TEST_F(QzCtlProgram, StopInEachModeWaitsForTheServerToGo)
{
    const struct
    {
        const char *mode;
        const char *log_line;
    } cases[] = {
        {"smart", "received smart shutdown request"},
        {"f", "received fast shutdown request"},
        {"immediate", "received immediate shutdown request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ProgramResult started = start({"-s"});
        ASSERT_EQ(started.exit_status, 0) << started.err << log();
        EXPECT_EQ(started.out, "") << "silent";
        int pid = ctl_lock_file_pid(data_);

        ProgramResult stopped = ctl({"stop", "-m", c.mode, "-D", data_});
        EXPECT_EQ(stopped.exit_status, 0) << stopped.err << log();
        EXPECT_TRUE(stopped.out.ends_with("server stopped\n")) << stopped.out;
        EXPECT_CONTAINS(log(), c.log_line);
        EXPECT_TRUE(ctl_wait_until_gone(pid));
        EXPECT_FALSE(ctl_file_exists(data_ + "/overhold.pid"));
    }
}

TEST_F(QzCtlProgram, StopWithoutWaitingOnlySignals)
{
    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    int pid = ctl_lock_file_pid(data_);

    ProgramResult stopped = ctl({"stop", "-W", "-D", data_});
    EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "server shutting down\n");
    EXPECT_TRUE(ctl_wait_until_gone(pid));
}

/* A restart stops the server and starts it again with the options of its first start. */
TEST_F(QzCtlProgram, RestartReusesTheSavedOptions)
{
    ProgramResult started = start({"-o", "-c work_mem=2MB", "-o", "-c application_name=ctltest"});
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    int first_pid = ctl_lock_file_pid(data_);
    std::string saved = scratch_.read("data/overhold.opts");
    EXPECT_CONTAINS(saved, "\"-c\" \"work_mem=2MB\" \"-c\" \"application_name=ctltest\"\n");

    ProgramResult restarted = ctl({"restart", "-D", data_, "-l", log_});
    EXPECT_EQ(restarted.exit_status, 0) << restarted.err << log();
    EXPECT_TRUE(restarted.out.starts_with("waiting for server to shut down...")) << restarted.out;
    EXPECT_CONTAINS(restarted.out, " done\nserver stopped\nwaiting for server to start...");
    EXPECT_TRUE(restarted.out.ends_with(" done\nserver started\n")) << restarted.out;
    int second_pid = ctl_lock_file_pid(data_);
    EXPECT_GT(second_pid, 0);
    EXPECT_NE(second_pid, first_pid);
    EXPECT_EQ(scratch_.read("data/overhold.opts"), saved);
}

TEST_F(QzCtlProgram, RestartRefusesAnOptionsFileOfTwoLinesOnceTheServerIsDown)
{
    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    int pid = ctl_lock_file_pid(data_);
    std::string saved = scratch_.read("data/overhold.opts");
    scratch_.write("data/overhold.opts", saved + saved);

    ProgramResult restarted = ctl({"restart", "-D", data_, "-l", log_});
    EXPECT_EQ(restarted.exit_status, 1);
    EXPECT_CONTAINS(restarted.out, "server stopped\n");
    EXPECT_EQ(restarted.err, "qz_ctl: option file \"" + data_ +
                                 "/overhold.opts\" must have exactly one line\n");
    EXPECT_TRUE(ctl_wait_until_gone(pid));
    EXPECT_EQ(ctl_lock_file_pid(data_), 0);
}

/* A second start finds the running server's lock file and does not take it for its own. */
TEST_F(QzCtlProgram, StartOnARunningClusterFails)
{
    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    int pid = ctl_lock_file_pid(data_);

    ProgramResult again = start();
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_CONTAINS(again.err,
                    "qz_ctl: another server might be running; trying to start server anyway\n");
    EXPECT_CONTAINS(again.err, "qz_ctl: could not start server\nExamine the log output.\n");
    EXPECT_CONTAINS(again.out, " stopped waiting\n");
    EXPECT_CONTAINS(log(), "lock file \"overhold.pid\" already exists");
    EXPECT_EQ(ctl_lock_file_pid(data_), pid);
    EXPECT_EQ(kill(pid, 0), 0);
}

TEST_F(QzCtlProgram, NoServerAndAStaleLockFile)
{
    ProgramResult stopped = ctl({"stop", "-D", data_});
    EXPECT_EQ(stopped.exit_status, 1);
    EXPECT_EQ(stopped.err, "qz_ctl: PID file \"" + data_ +
                               "/overhold.pid\" does not exist\nIs server running?\n");

    for (const char *command : {"reload", "promote", "logrotate"}) {
        ProgramResult result = ctl({command, "-D", data_});
        EXPECT_EQ(result.exit_status, 1) << command;
        EXPECT_CONTAINS(result.err, "does not exist\nIs server running?\n");
    }

    /* A server that died without removing its lock file. */
    int gone = dead_pid();
    std::string lock = scratch_.write("data/overhold.pid", std::to_string(gone) + "\n" + data_ +
                                                              "\n1\n5439\n\n\n\nready   \n");
    ctl_give_to_account(lock);

    ProgramResult status = ctl({"status", "-D", data_});
    EXPECT_EQ(status.exit_status, 3);
    EXPECT_EQ(status.out, "qz_ctl: no server running\n");

    stopped = ctl({"stop", "-D", data_});
    EXPECT_EQ(stopped.exit_status, 1);
    EXPECT_EQ(stopped.err, "qz_ctl: could not send stop signal (PID: " + std::to_string(gone) +
                               "): No such process\n");

    /* The restart takes the old server as gone and starts a new one over its lock file. */
    ctl_give_to_account(scratch_.write("data/overhold.opts",
                                       program("norvex") + " \"-D\" \"" + data_ + "\"\n"));
    ProgramResult restarted = ctl({"restart", "-D", data_, "-l", log_});
    EXPECT_EQ(restarted.exit_status, 0) << restarted.err << log();
    EXPECT_CONTAINS(restarted.err, "qz_ctl: old server process (PID: " + std::to_string(gone) +
                                       ") seems to be gone\nstarting server anyway\n");
    EXPECT_TRUE(restarted.out.ends_with("server started\n")) << restarted.out;
    EXPECT_NE(ctl_lock_file_pid(data_), gone);
}

TEST_F(QzCtlProgram, LockFilesThatCannotBeRead)
{
    const struct
    {
        const char *contents;
        const char *message;
    } cases[] = {
        {"", "qz_ctl: the PID file \"%s\" is empty\n"},
        {"not a number\n", "qz_ctl: invalid data in PID file \"%s\"\n"},
    };
    for (const auto &c : cases) {
        ctl_give_to_account(scratch_.write("data/overhold.pid", c.contents));
        ProgramResult status = ctl({"status", "-D", data_});
        EXPECT_EQ(status.exit_status, 1);
        char expected[1024];
        snprintf(expected, sizeof(expected), c.message, (data_ + "/overhold.pid").c_str());
        EXPECT_EQ(status.err, expected);
    }

    /* A single-user server's lock file holds its process id negated. */
    LiveProcess single_user;
    ctl_give_to_account(scratch_.write("data/overhold.pid",
                                       "-" + std::to_string(single_user.pid()) + "\n"));
    std::string pid_text = std::to_string(single_user.pid());
    ProgramResult status = ctl({"status", "-D", data_});
    EXPECT_EQ(status.exit_status, 0);
    EXPECT_EQ(status.out, "qz_ctl: single-user server is running (PID: " + pid_text + ")\n");
    const struct
    {
        const char *command;
        const char *message;
    } refusals[] = {
        {"stop", "cannot stop server; single-user server is running"},
        {"reload", "cannot reload server; single-user server is running"},
        {"restart", "cannot restart server; single-user server is running"},
        {"promote", "cannot promote server; single-user server is running"},
        {"logrotate", "cannot rotate log file; single-user server is running"},
    };
    for (const auto &r : refusals) {
        ProgramResult result = ctl({r.command, "-D", data_});
        EXPECT_EQ(result.exit_status, 1) << r.command;
        EXPECT_CONTAINS(result.err, std::string(r.message) + " (PID: " + pid_text + ")\n");
    }
    EXPECT_EQ(kill(single_user.pid(), 0), 0);
}

TEST_F(QzCtlProgram, StatusOfDirectoriesThatHoldNoCluster)
{
    std::string empty = scratch_.file("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ctl_give_to_account(empty);
    std::string missing = scratch_.file("missing");

    const struct
    {
        std::string dir;
        std::string message;
    } cases[] = {
        {empty, "qz_ctl: directory \"" + empty + "\" is not a database cluster directory\n"},
        {missing, "qz_ctl: directory \"" + missing + "\" does not exist\n"},
    };
    for (const auto &c : cases) {
        ProgramResult status = ctl({"status", "-D", c.dir});
        EXPECT_EQ(status.exit_status, 4) << c.dir;
        EXPECT_EQ(status.err, c.message);
        /* Any other command reports the same with the general failure status. */
        ProgramResult stop = ctl({"stop", "-D", c.dir});
        EXPECT_EQ(stop.exit_status, 1) << c.dir;
        EXPECT_EQ(stop.err, c.message);
    }
}

/* A directory of configuration files only: the server program names the data directory. */
TEST_F(QzCtlProgram, ConfigurationOnlyDirectoryLeadsToTheDataDirectory)
{
    std::string config = scratch_.file("config");
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    ctl_give_to_account(config);
    ctl_give_to_account(scratch_.write("config/norvexdb.conf", "data_directory = '" + data_ + "'\n"));

    ProgramResult status = ctl({"status", "-D", config});
    EXPECT_EQ(status.exit_status, 3) << status.err;
    EXPECT_EQ(status.out, "qz_ctl: no server running\n");

    ctl_give_to_account(scratch_.write("config/norvexdb.conf", "data_directory = \n"));
    status = ctl({"status", "-D", config});
    EXPECT_EQ(status.exit_status, 1);
    EXPECT_CONTAINS(status.err, "qz_ctl: could not determine the data directory using command \"");
    EXPECT_CONTAINS(status.err, "/norvex\" -C data_directory -D \"" + config + "\" \"\n");
}

/* A timeout of 0 ends the wait before its first look, whatever the server does. */
TEST_F(QzCtlProgram, TimeoutsEndTheWaits)
{
    ProgramResult started =
        ctl({"start", "-D", data_, "-l", log_}, {"QZCTLTIMEOUT=0"});
    EXPECT_EQ(started.exit_status, 1);
    EXPECT_EQ(started.out, "waiting for server to start... stopped waiting\n");
    EXPECT_EQ(started.err, "qz_ctl: server did not start in time\n");

    /* The server goes on starting; -t overrides the variable. */
    for (int i = 0; i < 3000 && !ctl_contains(log(), "ready to accept connections"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_CONTAINS(log(), "ready to accept connections");

    int pid = ctl_lock_file_pid(data_);
    ProgramResult stopped = ctl({"stop", "-D", data_, "-t", "0"}, {"QZCTLTIMEOUT=60"});
    EXPECT_EQ(stopped.exit_status, 1);
    EXPECT_EQ(stopped.out, "waiting for server to shut down... failed\n");
    EXPECT_EQ(stopped.err, "qz_ctl: server does not shut down\n");

    /*
     * The fast stop goes on without the waiting program; the next check needs a running
     * server again, so wait for this one to go and start another.
     */
    EXPECT_TRUE(ctl_wait_until_gone(pid));
    ProgramResult restarted = start();
    ASSERT_EQ(restarted.exit_status, 0) << restarted.err << log();

    /* A smart stop that times out adds the advice to stop fast. */
    ProgramResult smart = ctl({"stop", "-m", "smart", "-D", data_}, {"QZCTLTIMEOUT=0"});
    EXPECT_EQ(smart.exit_status, 1);
    EXPECT_CONTAINS(smart.err, "HINT: The \"-m fast\" option immediately disconnects sessions "
                               "rather than\nwaiting for session-initiated disconnection.\n");
}

TEST_F(QzCtlProgram, PromoteOfAPrimaryAndLogRotation)
{
    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();

    ProgramResult promote = ctl({"promote", "-D", data_});
    EXPECT_EQ(promote.exit_status, 1);
    EXPECT_EQ(promote.err, "qz_ctl: cannot promote server; server is not in standby mode\n");
    EXPECT_FALSE(ctl_file_exists(data_ + "/promote"));

    ProgramResult rotate = ctl({"logrotate", "-D", data_});
    EXPECT_EQ(rotate.exit_status, 0) << rotate.err;
    EXPECT_EQ(rotate.out, "server signaled to rotate log file\n");

    /* The server is still there after the signal that asks it to look for the files. */
    ProgramResult status = ctl({"status", "-D", data_});
    EXPECT_EQ(status.exit_status, 0) << status.err << log();
}

TEST_F(QzCtlProgram, KillSendsTheNamedSignal)
{
    ProgramResult started = start();
    ASSERT_EQ(started.exit_status, 0) << started.err << log();
    int pid = ctl_lock_file_pid(data_);

    ProgramResult killed = ctl({"kill", "TERM", std::to_string(pid)});
    EXPECT_EQ(killed.exit_status, 0) << killed.err;
    EXPECT_TRUE(ctl_wait_until_gone(pid));
    EXPECT_CONTAINS(log(), "received smart shutdown request");

    int gone = dead_pid();
    ProgramResult failed = ctl({"kill", "HUP", std::to_string(gone)});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "qz_ctl: could not send signal " + std::to_string(SIGHUP) +
                              " (PID: " + std::to_string(gone) + "): No such process\n");

    /* No process id the command takes reaches more than one process. */
    const std::vector<std::string> refused_targets[] = {
        {"kill", "INT", "0"}, {"kill", "INT", "--", "-1"}, {"kill", "INT", "x"}};
    for (const auto &args : refused_targets) {
        ProgramResult refused = ctl(args);
        EXPECT_EQ(refused.exit_status, 1) << args.back();
        EXPECT_CONTAINS(refused.err, "could not send signal " + std::to_string(SIGINT));
    }
}

/* Interrupting the start wait stops the server being started, then ends the program. */
TEST_F(QzCtlProgram, InterruptDuringTheStartWaitStopsTheServer)
{
    /* A stand-in server that never gets ready and notes the signal it gets. */
    std::string marker = scratch_.file("interrupted");
    std::string trapping = scratch_.file("trapping");
    std::string fake = scratch_.write(
        "fake_server", "#!/bin/sh\ntrap 'echo INT > \"" + marker + "\"; exit 0' INT\n"
                       "touch \"" + trapping + "\"\n"
                       "i=0\nwhile [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n");
    chmod(fake.c_str(), 0755);

    std::string log_path = scratch_.file("ctl.out");
    std::string staged = program("qz_ctl");
    pid_t ctl_pid = fork();
    if (ctl_pid == 0) {
        int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("QZDATA", data_.c_str(), 1);
        unsetenv("QZCTLTIMEOUT");
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(test_account().gid) != 0 ||
                               setuid(test_account().uid) != 0))
            _exit(126);
        execl(staged.c_str(), "qz_ctl", "start", "-p", fake.c_str(), "-l", log_.c_str(),
              (char *) nullptr);
        _exit(127);
    }
    ASSERT_GT(ctl_pid, 0);
    /* Once the stand-in catches the signal and the program waits for it. */
    for (int i = 0; i < 3000 && !(ctl_file_exists(trapping) &&
                                  ctl_contains(scratch_.read("ctl.out"), "waiting"));
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(ctl_pid, SIGINT);

    int status = 0;
    ASSERT_EQ(waitpid(ctl_pid, &status, 0), ctl_pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << scratch_.read("ctl.out");
    for (int i = 0; i < 500 && !ctl_file_exists(marker); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(scratch_.read("interrupted"), "INT\n");
}

class QzCtlCommandLine : public ServerProgramTest
{
protected:
    ProgramResult ctl(const std::vector<std::string> &args,
                      const std::vector<std::string> &environment = {"QZDATA"}) const
    {
        return run("qz_ctl", args, environment);
    }
};

TEST_F(QzCtlCommandLine, HelpAndVersionAnswerOnlyAsTheFirstArgument)
{
    for (const char *option : {"--help", "-?"}) {
        ProgramResult help = ctl({option});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_TRUE(help.out.starts_with("qz_ctl is a utility to initialize, start, stop, or "
                                         "control a NorvexDB server.\n\nUsage:\n"));
        EXPECT_CONTAINS(help.out, "\nAllowed signal names for kill:\n"
                                  "  ABRT HUP INT KILL QUIT TERM USR1 USR2\n");
        EXPECT_CONTAINS(help.out, "\nReport bugs to <" QZ_PACKAGE_BUGREPORT ">.\n"
                                  "NorvexDB home page: <" QZ_PACKAGE_URL ">\n");
    }
    for (const char *option : {"--version", "-V"}) {
        ProgramResult version = ctl({option});
        EXPECT_EQ(version.exit_status, 0);
        EXPECT_EQ(version.out, "qz_ctl (NorvexDB) 18.3\n");
    }
    ProgramResult late = ctl({"status", "-V"});
    EXPECT_EQ(late.exit_status, 1);
    EXPECT_CONTAINS(late.err, "Try \"qz_ctl --help\" for more information.\n");
}

TEST_F(QzCtlCommandLine, RefusedCommandLines)
{
    const std::string hint = "Try \"qz_ctl --help\" for more information.\n";
    const struct
    {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "qz_ctl: no operation specified\n" + hint},
        {{"-D", "/nowhere"}, "qz_ctl: no operation specified\n" + hint},
        {{"begin", "-D", "/nowhere"}, "qz_ctl: unrecognized operation mode \"begin\"\n" + hint},
        {{"stop", "-m", "gentle", "-D", "/nowhere"},
         "qz_ctl: unrecognized shutdown mode \"gentle\"\n" + hint},
        {{"register", "-S", "never"}, "qz_ctl: unrecognized start type \"never\"\n" + hint},
        {{"kill", "INT"}, "qz_ctl: missing arguments for kill mode\n" + hint},
        {{"kill", "int", "1"}, "qz_ctl: unrecognized signal name \"int\"\n" + hint},
        {{"kill", "INT", "1", "2"},
         "qz_ctl: too many command-line arguments (first is \"2\")\n" + hint},
        {{"status", "extra", "-D", "/nowhere"},
         "qz_ctl: too many command-line arguments (first is \"extra\")\n" + hint},
        {{"status"},
         "qz_ctl: no database directory specified and environment variable QZDATA unset\n" +
             hint},
        /* There is no service manager to talk to. */
        {{"unregister", "-N", "ours"},
         "qz_ctl: operation mode \"unregister\" is not supported on this platform\n"},
        {{"register", "-D", "/nowhere", "-U", "alice", "-P", "secret", "-S", "demand"},
         "qz_ctl: operation mode \"register\" is not supported on this platform\n"},
        {{"runservice", "-N", "ours", "-D", "/nowhere"},
         "qz_ctl: operation mode \"runservice\" is not supported on this platform\n"},
    };
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &arg : c.args)
            what += arg + " ";
        ProgramResult result = ctl(c.args);
        EXPECT_EQ(result.exit_status, 1) << what;
        EXPECT_EQ(result.err, c.err) << what;
        EXPECT_EQ(result.out, "") << what;
    }
}

/*
 * The init command runs the cluster-initialisation program with the directory and the
 * options; a stand-in given with -p records what it got.
 */
TEST_F(QzCtlCommandLine, InitRunsTheInitialisationProgram)
{
    ScratchDir scratch;
    ctl_give_to_account(scratch.path());
    std::string record = scratch.file("arguments");
    std::string recorder = scratch.write(
        "recorder", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" + record +
                        "\"\necho \"QZDATA=$QZDATA\" >> \"" + record + "\"\necho chatter\n");
    chmod(recorder.c_str(), 0755);
    std::string data = scratch.file("my $data");

    ProgramResult init = ctl({"init", "-D", data, "-o", "-E UTF8 --no-sync", "-p", recorder});
    EXPECT_EQ(init.exit_status, 0) << init.err;
    EXPECT_EQ(init.out, "chatter\n");
    EXPECT_EQ(scratch.read("arguments"), "[-D]\n[" + data + "]\n[-E]\n[UTF8]\n[--no-sync]\n"
                                         "QZDATA=" + data + "\n");

    /* Silent: the program's output goes nowhere. */
    ProgramResult silent = ctl({"mkcluster", "-s", "-D", data, "-p", recorder});
    EXPECT_EQ(silent.exit_status, 0) << silent.err;
    EXPECT_EQ(silent.out, "");

    ProgramResult failed = ctl({"init", "-D", data, "-p", "/bin/false"});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "qz_ctl: database system initialization failed\n");
}

/* Without -p the program must lie beside the control program. */
TEST_F(QzCtlCommandLine, InitWithoutTheInitialisationProgramBesideIt)
{
    ScratchDir scratch;
    std::string bin = scratch.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::string copy = bin + "/qz_ctl";
    std::string command = "cp '" + program("qz_ctl") + "' '" + copy + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    chmod(copy.c_str(), 0755);

    ProgramOptions options;
    options.environment = {"QZDATA"};
    if (geteuid() == 0) {
        options.uid = test_account().uid;
        options.gid = test_account().gid;
    }
    ProgramResult init = run_program(copy, {"init", "-D", scratch.file("data")}, options);
    EXPECT_EQ(init.exit_status, 1);
    EXPECT_EQ(init.err, "program \"mkcluster\" is needed by qz_ctl but was not found in the "
                        "same directory as \"" + copy + "\"\n");

    /* One of another version is refused as well. */
    std::string other = scratch.write("bin/mkcluster", "#!/bin/sh\necho 'mkcluster (NorvexDB) 9.9'\n");
    chmod(other.c_str(), 0755);
    init = run_program(copy, {"init", "-D", scratch.file("data")}, options);
    EXPECT_EQ(init.exit_status, 1);
    EXPECT_EQ(init.err, "program \"mkcluster\" was found by \"" + copy +
                            "\" but was not the same version as qz_ctl\n");
}

} // namespace

/*
 * overhold_program_test.cpp
 *    The server program as a user starts it, run as the unprivileged account: the command
 *    lines it refuses before it locks anything, -C for plain and computed settings, and a
 *    running cluster's life: its bookkeeping files, the refusal of connections it cannot take
 *    (reported by a dead-end child in the protocol), the restart after a child crashes, and
 *    the smart, fast and immediate shutdowns.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../utils/init/init_test_support.h"
#include "catalog/qz_control.h"
#include "cluster_server.h"
#include "fmgr.h"

namespace {

using Clock = std::chrono::steady_clock;

void
expect_contains(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin: " << text;
}

std::string
read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool
file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Line n (from 1) of a file, without its newline; "" when there is none. */
std::string
file_line(const std::string &path, int n)
{
    std::istringstream lines(read_file(path));
    std::string line;
    for (int i = 0; i < n; i++) {
        if (!std::getline(lines, line))
            return "";
    }
    return line;
}

/* Whether condition holds within 10 seconds. */
template <typename Condition>
bool
eventually(Condition condition)
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/* Rewrites a data directory's configuration file, keeping its owner. */
void
write_config(const std::string &data_dir, const std::string &contents)
{
    std::ofstream(data_dir + "/norvexdb.conf", std::ios::trunc) << contents;
}

/* The ids of the live processes whose parent is pid. */
std::vector<int>
children_of(int pid)
{
    std::vector<int> children;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (struct dirent *entry = readdir(proc)) {
        int candidate = atoi(entry->d_name);
        if (candidate <= 0)
            continue;
        std::istringstream status(read_file("/proc/" + std::to_string(candidate) + "/status"));
        std::string line;
        bool zombie = false;
        int parent = 0;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0)
                zombie = line.find('Z') != std::string::npos;
            if (line.rfind("PPid:", 0) == 0)
                parent = atoi(line.c_str() + 5);
        }
        if (parent == pid && !zombie)
            children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

/* The process's command line, arguments separated by blanks. */
std::string
command_line(int pid)
{
    std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : text) {
        if (c == '\0')
            c = ' ';
    }
    return text;
}

/* A server started in the background as the unprivileged account; its log is a file. */
class RunningServer
{
public:
    RunningServer(const std::string &program, const std::string &log_path,
                  const std::vector<std::string> &args)
        : log_path_(log_path), pid_(start_server_process(program, args, log_path))
    {
    }

    ~RunningServer()
    {
        if (pid_ <= 0)
            return;
        std::vector<int> children = children_of(pid_);
        kill(pid_, SIGKILL);
        for (int child : children)
            kill(child, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    int pid() const { return pid_; }
    std::string log() const { return read_file(log_path_); }

    /* Waits until the log holds text for the count-th time; false after timeout seconds. */
    bool wait_for_log(const std::string &text, int count = 1, int timeout = 30) const
    {
        auto deadline = Clock::now() + std::chrono::seconds(timeout);
        while (Clock::now() < deadline) {
            if (occurrences(text) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    int occurrences(const std::string &text) const
    {
        std::string contents = log();
        int found = 0;
        for (size_t at = contents.find(text); at != std::string::npos;
             at = contents.find(text, at + 1))
            found++;
        return found;
    }

    /* The exit status of the overhold, or -1 when it did not end within timeout seconds. */
    int wait_exit(int timeout = 30)
    {
        auto deadline = Clock::now() + std::chrono::seconds(timeout);
        while (Clock::now() < deadline) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    /* A child whose process title names it ("norvex: checkpointer"); 0 when none. */
    int child_of_kind(const std::string &title) const
    {
        for (int child : children_of(pid_)) {
            if (command_line(child).rfind("norvex: " + title + " ", 0) == 0)
                return child;
        }
        return 0;
    }

    /* The same, waiting up to 10 seconds for the child to appear. */
    int wait_for_child(const std::string &title) const
    {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int child;
        while ((child = child_of_kind(title)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return child;
    }

    int child_count() const { return (int) children_of(pid_).size(); }

private:
    std::string log_path_;
    int pid_ = -1;
};

/* A client on the server's local socket. */
class Client
{
public:
    explicit Client(const std::string &socket_path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        if (connect(fd_, (struct sockaddr *) &address, sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    /* Sends a start-up packet of protocol 3.0 for user "tester" and database "db". */
    bool send_startup()
    {
        std::string body;
        body += std::string("\x00\x03\x00\x00", 4);
        body += std::string("user\0tester\0database\0db\0\0", 25);
        uint32_t length = (uint32_t) body.size() + 4;
        std::string packet;
        for (int shift = 24; shift >= 0; shift -= 8)
            packet += (char) (length >> shift);
        packet += body;
        return send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == (ssize_t) packet.size();
    }

    /* Sends a start-up packet of protocol 3.0 and returns everything up to the end of the
     * stream (at most 10 seconds). */
    std::string start_session()
    {
        if (!send_startup())
            return "";
        std::string reply;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            struct pollfd poll_fd = {fd_, POLLIN, 0};
            if (poll(&poll_fd, 1, 100) <= 0)
                continue;
            char buffer[1024];
            ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            reply.append(buffer, (size_t) got);
        }
        return reply;
    }

    /*
     * Sends the start-up packet and returns the first bytes of the reply up to the given
     * count (at most 10 seconds), leaving the connection open.
     */
    std::string first_reply(size_t count)
    {
        std::string reply;
        if (!send_startup())
            return reply;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (reply.size() < count && Clock::now() < deadline) {
            struct pollfd poll_fd = {fd_, POLLIN, 0};
            if (poll(&poll_fd, 1, 100) <= 0)
                continue;
            char buffer[1024];
            ssize_t got = recv(fd_, buffer, std::min(sizeof(buffer), count - reply.size()), 0);
            if (got <= 0)
                break;
            reply.append(buffer, (size_t) got);
        }
        return reply;
    }

private:
    int fd_ = -1;
};

/* The error a refused connection gets, as its code and message fields. */
std::string
error_fields(const std::string &code, const std::string &message)
{
    return std::string("C") + code + '\0' + "M" + message + '\0';
}

class OverholdProgram : public ServerStartTest
{
protected:
    void SetUp() override
    {
        ServerStartTest::SetUp();
        if (HasFatalFailure())
            return;
        data_ = make_data_dir(scratch_, "data");
        socket_dir_ = scratch_.file("sockets");
        ASSERT_EQ(mkdir(socket_dir_.c_str(), 0777), 0);
        chmod(socket_dir_.c_str(), 0777);
    }

    /* A configuration that listens only on a local socket of the scratch directory. */
    void configure(const std::string &extra = "")
    {
        write_config(data_, "port = 5439\nlisten_addresses = ''\nunix_socket_directories = '" +
                                socket_dir_ + "'\n" + extra);
    }

    std::string socket_path(int port) const
    {
        return socket_dir_ + "/.s.QZSQL." + std::to_string(port);
    }

    bool wait_for_file(const std::string &path, int timeout = 30) const
    {
        auto deadline = Clock::now() + std::chrono::seconds(timeout);
        while (Clock::now() < deadline) {
            if (file_exists(path))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::string lock_file() const { return data_ + "/overhold.pid"; }

    ScratchDir scratch_;
    std::string data_;
    std::string socket_dir_;
};

TEST_F(OverholdProgram, CommandLinesRefusedBeforeTheDirectoryIsLocked)
{
    std::string no_control = make_data_dir(scratch_, "nocontrol");
    unlink((no_control + "/global/qz_control").c_str());

    struct Case
    {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> expected;
    } cases[] = {
        {"a stray argument", {"-D", data_, "extra"}, 1,
         {": invalid argument: \"extra\"", "Try \"", " --help\" for more information."}},
        {"an unknown plan kind", {"-f", "z", "-D", data_}, 1,
         {": invalid argument for option -f: \"z\""}},
        {"reserved slots take every connection",
         {"-N", "3", "-c", "superuser_reserved_connections=3", "-c", "reserved_connections=0",
          "-D", data_},
         1,
         {": \"superuser_reserved_connections\" (3) plus \"reserved_connections\" (0) must be "
          "less than \"max_connections\" (3)"}},
        {"no control file", {"-D", no_control}, 2,
         {": could not find the database system\nExpected to find it in the directory \"" +
              no_control + "\",\nbut could not open file \"" + no_control +
              "/global/qz_control\": No such file or directory"}},
        {"a run mode after the first argument", {"-D", data_, "--single"}, 1,
         {"--single must be first argument"}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult result = run_server_unprivileged(c.args);
        EXPECT_EQ(result.exit_status, c.status) << result.err;
        for (const std::string &part : c.expected)
            expect_contains(result.err, part);
        EXPECT_FALSE(file_exists(lock_file()));
        EXPECT_FALSE(file_exists(no_control + "/overhold.pid"));
    }
}

/* A child's entry checks how it was started before it touches anything. */
TEST_F(OverholdProgram, ChildEntryRefusesBadInvocations)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--forkchild=backend"}, "FATAL:  invalid suboverhold invocation"},
        {{"--forkchild=backend", "3", "extra"}, "FATAL:  invalid suboverhold invocation"},
        {{"--forkchild=nosuchkind", "3"}, "unknown child kind nosuchkind"},
        {{"--forkchild=backend", "99"}, "could not map view of backend variables: error code 9"},
        {{"--forkchild=backend", "not a number"}, "could not map view of backend variables"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramResult result = run_server_unprivileged(c.args);
        EXPECT_EQ(result.exit_status, 1) << result.err;
        expect_contains(result.err, c.expected);
    }
}

TEST_F(OverholdProgram, TooFewFileDescriptorsRefuseToStart)
{
    configure();
    ProgramOptions options;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    if (geteuid() == 0) {
        options.uid = test_account().uid;
        options.gid = test_account().gid;
    }
    ProgramResult result =
        run_program("/bin/sh", {"-c", "ulimit -n 40 && exec \"$0\" -D \"$1\"", program(), data_},
                    options);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    expect_contains(result.err, "FATAL:  insufficient file descriptors available to start server "
                                "process");
    expect_contains(result.err, "DETAIL:  System allows ");
    expect_contains(result.err, ", server needs at least 58");
    EXPECT_FALSE(file_exists(lock_file()));
}

TEST_F(OverholdProgram, PrintsPlainAndComputedSettings)
{
    write_config(data_, "");
    struct Case
    {
        std::vector<std::string> args;
        std::string value;
    } cases[] = {
        {{"-C", "port"}, "5432"},
        {{"-C", "port", "-p", "5433"}, "5433"},
        {{"-C", "listen_addresses"}, "localhost"},
        {{"-C", "shared_memory_size_in_huge_pages"}, "-1"},
        {{"-C", "num_os_semaphores", "-N", "20", "-c", "autovacuum_worker_slots=5", "-c",
          "max_worker_processes=4", "-c", "max_wal_senders=3"},
         "72"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.push_back("-D");
        args.push_back(data_);
        ProgramResult result = run_server_unprivileged(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, c.value + "\n");
        /* Nothing of a start is reported: the value alone is the answer. */
        EXPECT_EQ(result.err.find("starting NorvexDB"), std::string::npos) << result.err;
        EXPECT_FALSE(file_exists(lock_file()));
    }
}

/* Read-ahead advice does not exist here: recovery_prefetch refuses "on" at once. */
TEST_F(OverholdProgram, RecoveryPrefetchOnIsRefused)
{
    write_config(data_, "");
    ProgramResult refused = run_server_unprivileged(
        {"-C", "recovery_prefetch", "-c", "recovery_prefetch=on", "-D", data_});
    EXPECT_NE(refused.exit_status, 0);
    expect_contains(refused.err, "invalid value for parameter \"recovery_prefetch\": \"on\"");
    expect_contains(refused.err, "DETAIL:  \"recovery_prefetch\" is not supported on platforms "
                                 "that lack support for issuing read-ahead advice.");
    EXPECT_EQ(refused.out, "");

    ProgramResult accepted = run_server_unprivileged(
        {"-C", "recovery_prefetch", "-c", "recovery_prefetch=off", "-D", data_});
    EXPECT_EQ(accepted.exit_status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "off\n");
}

/*
 * Start, the bookkeeping files, then a smart shutdown that waits for a session and refuses
 * new ones, turned into a fast one that writes the shutdown checkpoint, so that the next
 * start finds the cluster shut down cleanly.
 */
TEST_F(OverholdProgram, LifeOfACluster)
{
    configure();
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_, "-p", "5433"});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    EXPECT_EQ(read_file(data_ + "/overhold.opts"),
              program() + " \"-D\" \"" + data_ + "\" \"-p\" \"5433\"\n");
    EXPECT_EQ(file_line(lock_file(), 1), std::to_string(server.pid()));
    /* The status line follows the log line. */
    EXPECT_TRUE(eventually([&] { return file_line(lock_file(), 8) == "ready   "; }))
        << read_file(lock_file());

    /*
     * A session that has not sent its start-up packet yet keeps the smart stop waiting. The
     * auxiliary processes start around the ready message: the count is taken once they run,
     * so that the new child counted is the session's.
     */
    for (const char *title : {"checkpointer", "background writer", "walwriter"})
        ASSERT_NE(server.wait_for_child(title), 0) << title;
    int children_before = server.child_count();
    Client waiting(socket_path(5433));
    ASSERT_TRUE(waiting.connected());
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server.child_count() == children_before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.child_count(), children_before + 1);

    kill(server.pid(), SIGTERM);
    ASSERT_TRUE(server.wait_for_log("LOG:  received smart shutdown request")) << server.log();
    EXPECT_TRUE(eventually([&] { return file_line(lock_file(), 8) == "stopping"; }))
        << read_file(lock_file());
    Client late(socket_path(5433));
    ASSERT_TRUE(late.connected());
    expect_contains(late.start_session(),
                    error_fields("57P03", "the database system is shutting down"));

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
    expect_contains(server.log(), "LOG:  received fast shutdown request");
    expect_contains(server.log(), "LOG:  checkpoint starting: shutdown immediate");
    EXPECT_FALSE(file_exists(lock_file()));
    EXPECT_FALSE(file_exists(socket_path(5433)));

    RunningServer again(program(), scratch_.file("again.log"), {"-D", data_, "-p", "5433"});
    ASSERT_TRUE(again.wait_for_log("database system is ready to accept connections"))
        << again.log();
    expect_contains(again.log(), "LOG:  database system was shut down at");
    kill(again.pid(), SIGINT);
    EXPECT_EQ(again.wait_exit(), 0) << again.log();
}

/*
 * A child killed by a signal is a crash: everything is stopped and started again. The new
 * startup process finds a cluster that was not shut down cleanly, and without replay of the
 * log it refuses to open it, which ends the server.
 */
TEST_F(OverholdProgram, CrashStopsEverythingAndStartsAgain)
{
    configure();
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_, "-p", "5433"});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    int writer = server.wait_for_child("background writer");
    ASSERT_NE(writer, 0);
    kill(writer, SIGKILL);
    /* The restart recovers from the log and the cluster is ready again. */
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections", 2))
        << server.log();
    std::string log = server.log();
    expect_contains(log, "background writer process (PID " + std::to_string(writer) +
                             ") was terminated by signal 9");
    expect_contains(log, "LOG:  terminating any other active server processes");
    expect_contains(log, "LOG:  all server processes terminated; reinitializing");
    EXPECT_LT(log.find("terminating any other"), log.find("reinitializing"));
    expect_contains(log, "LOG:  database system was interrupted; last known up at");
    expect_contains(log, "LOG:  database system was not properly shut down; automatic recovery "
                         "in progress");
    EXPECT_LT(log.find("reinitializing"), log.find("automatic recovery in progress"));
    EXPECT_EQ(server.occurrences("aborting startup"), 0);

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
    EXPECT_FALSE(file_exists(lock_file()));
}

TEST_F(OverholdProgram, CrashWithoutRestartEndsTheServer)
{
    configure("restart_after_crash = off\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    int checkpointer = server.wait_for_child("checkpointer");
    ASSERT_NE(checkpointer, 0);
    kill(checkpointer, SIGKILL);
    EXPECT_EQ(server.wait_exit(), 1) << server.log();
    expect_contains(server.log(), "LOG:  shutting down because \"restart_after_crash\" is off");
    EXPECT_EQ(server.occurrences("reinitializing"), 0);
    EXPECT_FALSE(file_exists(lock_file()));
}

TEST_F(OverholdProgram, ChildThatIgnoresTheQuitIsKilled)
{
    configure();
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    /* A stopped process handles no signal but SIGKILL. */
    int writer = server.wait_for_child("walwriter");
    ASSERT_NE(writer, 0);
    kill(writer, SIGSTOP);

    auto quit_sent = Clock::now();
    kill(server.pid(), SIGQUIT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
    double seconds = std::chrono::duration<double>(Clock::now() - quit_sent).count();
    /* Five seconds on a clock of whole seconds: more than four. */
    EXPECT_GE(seconds, 3.9);
    EXPECT_LT(seconds, 15);
    expect_contains(server.log(), "LOG:  received immediate shutdown request");
    expect_contains(server.log(), "LOG:  issuing SIGKILL to recalcitrant children");
    EXPECT_FALSE(file_exists(lock_file()));
}

/* Connections the cluster cannot take get a dead-end child that tells them why. */
TEST_F(OverholdProgram, RefusedConnectionsAreToldWhy)
{
    /* Two connection slots: max_connections 1 and no log senders. */
    configure("max_connections = 1\nmax_wal_senders = 0\nsuperuser_reserved_connections = 0\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    Client first(socket_path(5439));
    Client second(socket_path(5439));
    ASSERT_TRUE(first.connected() && second.connected());
    /* Accepted in order, so both hold their slots when the third arrives. */
    Client third(socket_path(5439));
    ASSERT_TRUE(third.connected());
    expect_contains(third.start_session(),
                    error_fields("53300", "sorry, too many clients already"));

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
}

/*
 * Sessions that wait at the server's password request hold their process entries: with three
 * connections and no reserved slots, a fourth session finds none left.
 */
TEST_F(OverholdProgram, SessionsWaitingForPasswordsFillTheConnectionSlots)
{
    data_ = make_cluster_dir(scratch_, "cluster");
    scratch_.write("cluster/qz_hba.conf", "local all all password\n");
    configure("max_connections = 3\nsuperuser_reserved_connections = 0\n"
              "reserved_connections = 0\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();

    /* The cleartext password request: 'R', length 8, code 3. */
    const std::string password_request("R\0\0\0\x08\0\0\0\x03", 9);
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 3; i++) {
        waiting.push_back(std::make_unique<Client>(socket_path(5439)));
        ASSERT_TRUE(waiting.back()->connected());
        EXPECT_EQ(waiting.back()->first_reply(9), password_request) << server.log();
    }
    Client fourth(socket_path(5439));
    ASSERT_TRUE(fourth.connected());
    expect_contains(fourth.start_session(),
                    error_fields("53300", "sorry, too many clients already"));

    /* A slot given back takes the next session again. */
    waiting.pop_back();
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; attempt++) {
        Client next(socket_path(5439));
        admitted = next.first_reply(9) == password_request;
        if (!admitted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(admitted) << server.log();

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
}

/*
 * A connection that arrives while the startup process still runs is refused as starting up.
 * The startup process of an empty cluster ends within milliseconds, so the test holds it
 * still (SIGSTOP) once it appears and lets it go after the reply; an attempt that finds it
 * already gone starts the server again.
 */
TEST_F(OverholdProgram, ConnectionDuringStartupIsToldToWait)
{
    configure();
    bool refused_as_starting = false;
    std::string last_reply;
    for (int attempt = 0; attempt < 10 && !refused_as_starting; attempt++) {
        RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
        int startup = 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while ((startup = server.child_of_kind("startup")) == 0 &&
               server.occurrences("database system is ready to accept connections") == 0 &&
               Clock::now() < deadline)
            std::this_thread::yield();
        if (startup != 0 && kill(startup, SIGSTOP) == 0) {
            ASSERT_TRUE(wait_for_file(socket_path(5439))) << server.log();
            Client early(socket_path(5439));
            ASSERT_TRUE(early.connected());
            std::string reply = early.start_session();
            kill(startup, SIGCONT);
            refused_as_starting =
                reply.find(error_fields("57P03", "the database system is starting up")) !=
                std::string::npos;
            last_reply = reply;
        }
        kill(server.pid(), SIGINT);
        EXPECT_EQ(server.wait_exit(), 0) << server.log();
    }
    EXPECT_TRUE(refused_as_starting) << last_reply;
}

/* The cluster state word of the control file (1: shut down). */
int32_t
control_file_state(const std::string &data_dir)
{
    std::string contents = read_file(data_dir + "/global/qz_control");
    int32_t state = -1;
    if (contents.size() >= 20)
        memcpy(&state, contents.data() + 16, sizeof(state));
    return state;
}

/* A fast stop leaves a shutdown checkpoint behind, which the next start reports. */
TEST_F(OverholdProgram, FastStopWritesTheShutdownCheckpoint)
{
    configure("checkpoint_timeout = 30\nbgwriter_delay = 10\nwal_writer_delay = 10\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();
    EXPECT_NE(server.wait_for_child("checkpointer"), 0);
    EXPECT_NE(server.wait_for_child("background writer"), 0);
    EXPECT_NE(server.wait_for_child("walwriter"), 0);

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
    expect_contains(server.log(), "LOG:  checkpoint starting: shutdown immediate");
    EXPECT_EQ(control_file_state(data_), 1);

    RunningServer again(program(), scratch_.file("again.log"), {"-D", data_});
    ASSERT_TRUE(again.wait_for_log("database system is ready to accept connections"))
        << again.log();
    expect_contains(again.log(), "LOG:  database system was shut down at");
    kill(again.pid(), SIGINT);
    EXPECT_EQ(again.wait_exit(), 0) << again.log();
}

/*
 * An overhold killed outright leaves its children to notice its death and end; the next
 * start finds a cluster that was not shut down and goes into recovery.
 */
TEST_F(OverholdProgram, KilledOverholdLeavesAnInterruptedCluster)
{
    configure();
    auto server = std::make_unique<RunningServer>(program(), scratch_.file("server.log"),
                                                  std::vector<std::string>{"-D", data_});
    ASSERT_TRUE(server->wait_for_log("database system is ready to accept connections"))
        << server->log();
    std::vector<int> children = children_of(server->pid());
    ASSERT_FALSE(children.empty());
    kill(server->pid(), SIGKILL);
    EXPECT_EQ(server->wait_exit(), 100 + SIGKILL);
    for (int child : children)
        EXPECT_TRUE(eventually([&] { return kill(child, 0) != 0; })) << "child " << child;
    server.reset();

    RunningServer again(program(), scratch_.file("again.log"), {"-D", data_});
    ASSERT_TRUE(again.wait_for_log("database system was interrupted; last known up at"))
        << again.log();
    kill(again.pid(), SIGINT);
    again.wait_exit();
}

/* The checkpointer's death is a crash of the whole cluster, followed by a restart. */
TEST_F(OverholdProgram, KilledCheckpointerRestartsTheCluster)
{
    configure();
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();
    int checkpointer = server.wait_for_child("checkpointer");
    ASSERT_NE(checkpointer, 0);
    kill(checkpointer, SIGKILL);
    ASSERT_TRUE(server.wait_for_log("all server processes terminated; reinitializing"))
        << server.log();
    std::string log = server.log();
    expect_contains(log, "checkpointer process (PID " + std::to_string(checkpointer) +
                             ") was terminated by signal 9");
    expect_contains(log, "LOG:  terminating any other active server processes");
    /* The new startup process is told the cluster was not shut down. */
    EXPECT_TRUE(server.wait_for_log("database system was interrupted; last known up at"))
        << server.log();
    /*
     * A fast stop during the restart ends the server: cleanly once recovery was reported
     * started, else (the checkpointer told to quit) as an abnormal shutdown.
     */
    kill(server.pid(), SIGINT);
    int status = server.wait_exit();
    EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << server.log();
    if (status == 1)
        expect_contains(server.log(), "LOG:  abnormal database system shutdown");
}

/* Log lines that must appear in this order; the first one missing or out of place fails. */
void
expect_in_order(const std::string &log, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line
                                            << "\nin: " << log;
        at = found + line.size();
    }
}

/*
 * A cluster stopped without its shutdown checkpoint, by an immediate stop or by the overhold's
 * death, is recovered by the next start's startup process. Without SQL the one record a
 * running server writes on its own is the parameter change it logs when its limits differ
 * from those of the control file: the crashed start uses another max_connections, so there is
 * something to replay. The recovered cluster takes connections (which fail only for want of
 * catalogs), and a fast stop then writes the shutdown checkpoint the start after it reports.
 */
TEST_F(OverholdProgram, UncleanStopIsRecoveredByTheStartupProcess)
{
    struct Case
    {
        const char *what;
        int signal;
        int exit_status;
    } cases[] = {
        {"immediate stop", SIGQUIT, 0},
        {"overhold killed", SIGKILL, 100 + SIGKILL},
    };

    configure();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto server = std::make_unique<RunningServer>(
            program(), scratch_.file("server.log"),
            std::vector<std::string>{"-D", data_, "-N", "50"});
        ASSERT_TRUE(server->wait_for_log("database system is ready to accept connections"))
            << server->log();
        std::vector<int> children = children_of(server->pid());
        kill(server->pid(), c.signal);
        EXPECT_EQ(server->wait_exit(), c.exit_status) << server->log();
        for (int child : children)
            ASSERT_TRUE(eventually([&] { return kill(child, 0) != 0; })) << "child " << child;
        server.reset();
        EXPECT_EQ(control_file_state(data_), DB_IN_PRODUCTION);

        RunningServer recovered(program(), scratch_.file("recovered.log"), {"-D", data_});
        ASSERT_TRUE(recovered.wait_for_log("database system is ready to accept connections"))
            << recovered.log();
        expect_in_order(recovered.log(),
                        {"LOG:  database system was interrupted; last known up at ",
                         "LOG:  database system was not properly shut down; automatic recovery "
                         "in progress",
                         "LOG:  redo starts at ", "LOG:  redo done at ",
                         "LOG:  database system is ready to accept connections"});

        Client client(socket_path(5439));
        ASSERT_TRUE(client.connected());
        std::string reply = client.start_session();
        /*
         * Past the start-up checks: the session fails where it first needs a catalog, whose
         * file this cluster made with an empty bootstrap script has not mapped.
         */
        expect_contains(reply, std::string("SFATAL") + '\0' + "VFATAL" + '\0' +
                                   error_fields("XX000",
                                                "could not find relation mapping for relation "
                                                "\"qz_authid\", OID 1260"));

        kill(recovered.pid(), SIGINT);
        EXPECT_EQ(recovered.wait_exit(), 0) << recovered.log();
        expect_contains(recovered.log(), "LOG:  checkpoint starting: shutdown immediate");
        EXPECT_EQ(control_file_state(data_), DB_SHUTDOWNED);

        RunningServer again(program(), scratch_.file("again.log"), {"-D", data_});
        ASSERT_TRUE(again.wait_for_log("database system is ready to accept connections"))
            << again.log();
        expect_contains(again.log(), "LOG:  database system was shut down at ");
        EXPECT_EQ(again.occurrences("automatic recovery"), 0) << again.log();
        kill(again.pid(), SIGINT);
        EXPECT_EQ(again.wait_exit(), 0) << again.log();
    }
}

/* The latest checkpoint record the control file names. */
uint64_t
control_file_checkpoint(const std::string &data_dir)
{
    std::string contents = read_file(data_dir + "/global/qz_control");
    uint64_t location = 0;
    if (contents.size() >= offsetof(ControlFile, checkpoint_location) + sizeof(location))
        memcpy(&location, contents.data() + offsetof(ControlFile, checkpoint_location),
               sizeof(location));
    return location;
}

/* The rest of each log line that holds text, in order. */
std::vector<std::string>
log_values(const std::string &log, const std::string &text)
{
    std::vector<std::string> values;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        size_t start = at + text.size();
        values.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return values;
}

/*
 * The checkpointer killed in the middle of a checkpoint is a crash: the checkpoint it did not
 * finish is not in the control file, and the following start recovers from the complete one
 * before it. Without SQL no page is dirty, so the checkpoint caught is the end-of-recovery one
 * that a crash restart runs: the checkpointer is stopped while its title says it performs it,
 * and killed once the control file shows the checkpoint has not completed yet.
 */
TEST_F(OverholdProgram, CheckpointerKilledInACheckpointRecoversFromTheLastComplete)
{
    /* The title tells the checkpoint apart; the debug level shows where recovery starts. */
    configure("update_process_title = on\nlog_min_messages = debug1\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();
    uint64_t complete = 0;

    int killed = 0;
    int starts = 1;
    for (int attempt = 0; attempt < 5 && killed == 0; attempt++) {
        int old_checkpointer = server.wait_for_child("checkpointer");
        int writer = server.wait_for_child("background writer");
        ASSERT_NE(writer, 0);
        ASSERT_NE(old_checkpointer, 0);
        complete = control_file_checkpoint(data_);
        kill(writer, SIGKILL);

        int checkpointer = 0;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            int found = server.child_of_kind("checkpointer");
            if (found != 0 && found != old_checkpointer) {
                checkpointer = found;
                break;
            }
        }
        ASSERT_NE(checkpointer, 0) << server.log();
        std::string title_path = "/proc/" + std::to_string(checkpointer) + "/cmdline";
        while (Clock::now() < deadline) {
            std::string title = read_file(title_path);
            if (title.empty())
                break;
            if (title.find("performing end-of-recovery checkpoint") == std::string::npos)
                continue;
            kill(checkpointer, SIGSTOP);
            if (control_file_checkpoint(data_) == complete) {
                kill(checkpointer, SIGKILL);
                killed = checkpointer;
            } else {
                kill(checkpointer, SIGCONT);
            }
            break;
        }
        if (killed == 0) {
            starts++;
            ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections",
                                            starts))
                << server.log();
        }
    }
    ASSERT_NE(killed, 0) << server.log();

    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections", starts + 1))
        << server.log();
    std::string log = server.log();
    std::string killed_tag = "[" + std::to_string(killed) + "] LOG:  ";
    size_t interrupted = log.find(killed_tag + "checkpoint starting: end-of-recovery");
    ASSERT_NE(interrupted, std::string::npos) << log;
    EXPECT_EQ(server.occurrences(killed_tag + "checkpoint complete"), 0) << log;
    expect_in_order(log.substr(interrupted),
                    {"LOG:  checkpointer process (PID " + std::to_string(killed) +
                         ") was terminated by signal 9",
                     "LOG:  terminating any other active server processes",
                     "LOG:  all server processes terminated; reinitializing",
                     "LOG:  database system shutdown was interrupted; last known up at ",
                     "LOG:  database system was not properly shut down; automatic recovery "
                     "in progress",
                     "LOG:  checkpoint starting: end-of-recovery",
                     "LOG:  checkpoint complete: ",
                     "LOG:  database system is ready to accept connections"});
    /* Both recoveries start from the complete checkpoint, which the killed one never replaced. */
    char location[32];
    snprintf(location, sizeof(location), "%X/%X", (uint32_t) (complete >> 32),
             (uint32_t) complete);
    std::vector<std::string> starts_at = log_values(log, "checkpoint record is at ");
    ASSERT_GE(starts_at.size(), 2u) << log;
    EXPECT_EQ(starts_at[starts_at.size() - 2], location);
    EXPECT_EQ(starts_at[starts_at.size() - 1], location);
    EXPECT_NE(control_file_checkpoint(data_), complete);

    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
}

/* The fixture module of background-worker tests, copied where the account can load it. */
std::string
staged_worker_fixture(const ScratchDir &scratch, const std::string &variant)
{
    std::string source = build_file("src/test/bgworker_fixtures/" + variant + DLSUFFIX);
    std::string target = scratch.file(variant + DLSUFFIX);
    std::ofstream(target, std::ios::binary) << read_file(source);
    chmod(target.c_str(), 0755);
    return target;
}

/*
 * Nine static registrations with room for eight: the ninth is refused with the limit in the
 * detail. The eight name an entry point of the server that does not exist: each fails with
 * exit code 1 and, never to be restarted, is forgotten.
 */
TEST_F(OverholdProgram, StaticWorkersBeyondTheLimitAreRefused)
{
    std::string module = staged_worker_fixture(scratch_, "worker_fixture_many");
    configure("max_worker_processes = 8\nshared_preload_libraries = '" + module + "'\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("database system is ready to accept connections"))
        << server.log();
    ASSERT_TRUE(server.wait_for_log("exited with exit code 1", 8)) << server.log();

    std::string log = server.log();
    size_t refused = log.find("LOG:  too many background workers\n");
    ASSERT_NE(refused, std::string::npos) << log;
    std::string next_lines = log.substr(refused, 400);
    expect_contains(next_lines, "DETAIL:  Up to 8 background workers can be registered with "
                                "the current settings.\n");
    expect_contains(next_lines, "HINT:  Consider increasing the configuration parameter "
                                "\"max_worker_processes\".");
    EXPECT_EQ(server.occurrences("ERROR:  internal function \"NoSuchEntry\" not found"), 8);
    for (int i = 1; i <= 8; i++)
        expect_contains(log, "background worker \"fixture worker " + std::to_string(i) +
                                 "\" (PID ");
    EXPECT_EQ(server.occurrences("fixture worker 9"), 0);

    /* Forgotten, not restarted. */
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.occurrences("exited with exit code 1"), 8) << server.log();
    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
}

/* A worker that fails is started again once its restart interval has passed. */
TEST_F(OverholdProgram, FailedWorkerRestartsAfterItsInterval)
{
    std::string module = staged_worker_fixture(scratch_, "worker_fixture_restart");
    configure("shared_preload_libraries = '" + module + "'\n");
    RunningServer server(program(), scratch_.file("server.log"), {"-D", data_});
    ASSERT_TRUE(server.wait_for_log("fixture worker running")) << server.log();
    auto first = Clock::now();
    ASSERT_TRUE(server.wait_for_log("fixture worker running", 2)) << server.log();
    double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    EXPECT_GE(seconds, 0.9) << "restarted before its interval of one second";
    expect_contains(server.log(),
                    "background worker \"restarting fixture\" (PID ");
    kill(server.pid(), SIGINT);
    EXPECT_EQ(server.wait_exit(), 0) << server.log();
}

} // namespace

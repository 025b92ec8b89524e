/*
 * overhold_bench.cpp
 *    The cost of starting a connection's server process: from connect() on the server's
 *    local socket to the first reply of the new process, and to the first ReadyForQuery of
 *    its session.
 *
 * A real server runs on a scratch cluster made by bootstrap mode from the installed template,
 * from a copy of this build's program laid out as an installation. Each item connects and
 * sends a start-up packet (trust login as the cluster's superuser): the overhold accepts,
 * takes a slot, forks and executes the server program, which reads its parameters, maps
 * shared memory, reads the settings snapshot and then the packet. The first figure stops at
 * the first reply (the login's acknowledgement), and is dominated by that fork and exec; the
 * second goes on through the session's start (caches, the database, its settings) to the
 * first ReadyForQuery.
 *
 * The server refuses administrator rights: run as root, the benchmark runs it as the
 * account "norvextest" that the test set-up creates, and skips when there is none.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <thread>
#include "../src/test/unit/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;

struct BenchServer
{
    std::string root;
    std::string socket_path;
    int pid = -1;
    int owner = -1; /* the process that started the server and stops it */
    std::string problem;
};

void
write_file(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::trunc) << contents;
}

/* Owner of everything below path. */
void
chown_tree(const std::string &path, uid_t uid, gid_t gid)
{
    (void) chown(path.c_str(), uid, gid);
    for (const auto &entry : fs::recursive_directory_iterator(path))
        (void) lchown(entry.path().c_str(), uid, gid);
}

int
try_connect(const std::string &socket_path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, (struct sockaddr *) &address, sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/*
 * One connection start: connect, send the start-up packet, and read until the first reply
 * arrives or, with to_ready, until the first ReadyForQuery (or the end of the stream).
 */
bool
start_one_connection(const std::string &socket_path, bool to_ready = false)
{
    static const std::string packet = [] {
        std::string body = std::string("\x00\x03\x00\x00", 4) +
                           std::string("user\0bench\0database\0template1\0\0", 31);
        uint32_t length = (uint32_t) body.size() + 4;
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char) (length >> shift);
        return bytes + body;
    }();

    int fd = try_connect(socket_path);
    if (fd < 0)
        return false;
    bool ok = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == (ssize_t) packet.size();
    std::string reply;
    char buffer[4096];
    while (ok) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) {
            ok = !to_ready && !reply.empty();
            break;
        }
        reply.append(buffer, (size_t) got);
        if (!to_ready)
            break;
        /* ReadyForQuery is the last message of the start and the last bytes received. */
        if (reply.size() >= 6 &&
            reply.compare(reply.size() - 6, 5, std::string("Z\0\0\0\x05", 5)) == 0)
            break;
    }
    close(fd);
    return ok;
}

/*
 * The installed bootstrap template with the cluster's parameters put in as the cluster
 * initialisation does (each token's first occurrence in each line): superuser "bench", UTF8,
 * the C locales.
 */
std::string
bench_bootstrap_script(const fs::path &template_path)
{
    static const std::pair<std::string, std::string> tokens[] = {
        {"NAMEDATALEN", "64"}, {"SIZEOF_POINTER", "8"}, {"ALIGNOF_POINTER", "d"},
        {"FLOAT8PASSBYVAL", "true"}, {"NORVEX", "'bench'"}, {"ENCODING", "6"},
        {"LC_COLLATE", "'C'"}, {"LC_CTYPE", "'C'"}, {"DATLOCALE", "_null_"},
        {"ICU_RULES", "_null_"}, {"LOCALE_PROVIDER", "c"},
    };
    std::ifstream in(template_path);
    std::string script;
    std::string line;
    while (std::getline(in, line)) {
        for (const auto &[token, value] : tokens) {
            size_t at = line.find(token);
            if (at != std::string::npos)
                line.replace(at, token.size(), value);
        }
        script += line + "\n";
    }
    return script;
}

/* Runs bootstrap mode as uid/gid on data with the script file on standard input. */
bool
bench_bootstrap(const std::string &program, const std::string &data, const std::string &script,
                uid_t uid, gid_t gid)
{
    int pid = fork();
    if (pid == 0) {
        int input = open(script.c_str(), O_RDONLY);
        int output = open("/dev/null", O_WRONLY);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        unsetenv("QZDATA");
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        execl(program.c_str(), program.c_str(), "--boot", "-D", data.c_str(), (char *) nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop_server();

BenchServer *
start_server()
{
    static BenchServer server;
    static bool started = false;
    if (started)
        return &server;
    started = true;

    uid_t uid = getuid();
    gid_t gid = getgid();
    if (geteuid() == 0) {
        struct passwd *account = getpwnam("norvextest");
        if (account == nullptr) {
            server.problem = "run as root, but there is no account \"norvextest\" to run the server as";
            return &server;
        }
        uid = account->pw_uid;
        gid = account->pw_gid;
    }

    fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    std::string pattern_text = scratch_parent() + "/norvex-bench-XXXXXX";
    char *pattern = pattern_text.data();
    if (mkdtemp(pattern) == nullptr) {
        server.problem = "could not make a scratch directory";
        return &server;
    }
    server.root = pattern;
    std::error_code error;
    fs::create_directories(server.root + "/bin");
    fs::create_directories(server.root + "/lib");
    fs::copy_file(build / "bin/norvex", server.root + "/bin/norvex", error);
    fs::copy(build / "share", server.root + "/share", fs::copy_options::recursive, error);
    std::string data = server.root + "/data";
    for (const char *sub : {"global", "qz_wal", "qz_xact", "qz_subtrans", "qz_commit_ts",
                            "qz_multixact/offsets", "qz_multixact/members", "qz_tblspc",
                            "base/1"})
        fs::create_directories(data + "/" + sub);
    write_file(data + "/QZ_VERSION", "18\n");
    write_file(data + "/base/1/QZ_VERSION", "18\n");
    write_file(server.root + "/boot.bki", bench_bootstrap_script(build / "share/norvex.bki"));
    write_file(data + "/qz_hba.conf", "local all all trust\n");
    write_file(data + "/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n"
                                        "unix_socket_directories = '" + server.root + "'\n"
                                        "max_connections = 200\n");
    chmod(server.root.c_str(), 0755);
    chmod((server.root + "/bin/norvex").c_str(), 0755);
    chmod(data.c_str(), 0700);
    chown_tree(server.root, uid, gid);
    server.socket_path = server.root + "/.s.QZSQL.5439";
    server.owner = getpid();
    atexit(stop_server);
    if (!bench_bootstrap(server.root + "/bin/norvex", data, server.root + "/boot.bki", uid, gid)) {
        server.problem = "bootstrap mode failed on " + data;
        return &server;
    }

    server.pid = fork();
    if (server.pid == 0) {
        int log = open((server.root + "/server.log").c_str(), O_WRONLY | O_CREAT, 0644);
        dup2(log, 1);
        dup2(log, 2);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        std::string program = server.root + "/bin/norvex";
        execl(program.c_str(), program.c_str(), "-D", data.c_str(), (char *) nullptr);
        _exit(127);
    }

    /* Ready once a connection gets its reply from a process of a running cluster. */
    for (int attempt = 0; attempt < 3000; attempt++) {
        if (access(server.socket_path.c_str(), F_OK) == 0 &&
            start_one_connection(server.socket_path)) {
            std::ifstream log(server.root + "/server.log");
            std::string contents((std::istreambuf_iterator<char>(log)),
                                 std::istreambuf_iterator<char>());
            if (contents.find("ready to accept connections") != std::string::npos)
                return &server;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.problem = "the server did not start; see " + server.root + "/server.log";
    return &server;
}

void
stop_server()
{
    BenchServer *server = start_server();
    if (getpid() != server->owner)
        return;
    if (server->pid > 0) {
        kill(server->pid, SIGINT);
        waitpid(server->pid, nullptr, 0);
        server->pid = -1;
    }
    if (server->problem.empty() && !server->root.empty()) {
        std::error_code error;
        fs::remove_all(server->root, error);
    }
}

void
BM_ConnectionStart(benchmark::State &state)
{
    BenchServer *server = start_server();
    if (!server->problem.empty()) {
        state.SkipWithError(server->problem.c_str());
        return;
    }
    for (auto _ : state) {
        if (!start_one_connection(server->socket_path)) {
            state.SkipWithError("a connection failed");
            break;
        }
    }
}
BENCHMARK(BM_ConnectionStart)->Unit(benchmark::kMicrosecond);

void
BM_ConnectionToReadyForQuery(benchmark::State &state)
{
    BenchServer *server = start_server();
    if (!server->problem.empty()) {
        state.SkipWithError(server->problem.c_str());
        return;
    }
    for (auto _ : state) {
        if (!start_one_connection(server->socket_path, true)) {
            state.SkipWithError("a connection did not reach ReadyForQuery");
            break;
        }
    }
}
BENCHMARK(BM_ConnectionToReadyForQuery)->Unit(benchmark::kMicrosecond);

} // namespace

/*
 * cluster_server.h
 *    A server on a cluster made from the installed bootstrap template, for tests that talk to
 *    real sessions: the cluster is made in a scratch directory, the server is started in the
 *    background as the unprivileged account, listens only on a local socket of the scratch
 *    directory, and is stopped (fast) when the object goes.
 *
 * Every wait is bounded; a server that does not come up leaves started() false with its log
 * at hand. Needs the test account (ServerProgramTest's set-up checks it).
 */
#ifndef TEST_CLUSTER_SERVER_H
#define TEST_CLUSTER_SERVER_H

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../utils/init/init_test_support.h"

/*
 * Starts program with args in the background, as the test account when the tests run as
 * root, its output and errors going to the file at log_path; the child's process id. A
 * child that cannot take the account's identity exits with 126, one that cannot run the
 * program with 127.
 */
static inline pid_t
start_server_process(const std::string &program, const std::vector<std::string> &args,
                     const std::string &log_path)
{
    const TestAccount &account = test_account();
    int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        unsetenv("QZDATA");
        unsetenv("QZ_GRANDPARENT_PID");
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 ||
                               setuid(account.uid) != 0))
            _exit(126);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(log_fd);
    return pid;
}

class ClusterServer
{
public:
    /*
     * Makes the cluster (extra_commands: bootstrap commands such as test roles), writes the
     * access file and the settings, and starts the server on port 5439.
     */
    ClusterServer(const std::string &hba, const std::string &settings = "",
                  const std::string &extra_commands = "")
    {
        data_ = make_cluster_dir(scratch_, "data", "norvex", extra_commands);
        socket_dir_ = scratch_.file("sockets");
        mkdir(socket_dir_.c_str(), 0777);
        chmod(socket_dir_.c_str(), 0777);
        scratch_.write("data/qz_hba.conf", hba);
        scratch_.write("data/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n"
                                             "unix_socket_directories = '" +
                                                 socket_dir_ + "'\n" + settings);
        start();
    }

    ~ClusterServer() { stop(); }
    ClusterServer(const ClusterServer &) = delete;
    ClusterServer &operator=(const ClusterServer &) = delete;

    bool started() const { return started_; }
    int pid() const { return pid_; }
    const std::string &socket_dir() const { return socket_dir_; }
    const std::string &data_dir() const { return data_; }
    std::string log() const { return read("server.log"); }

    /* A connection string for this server with the given further options. */
    std::string conninfo(const std::string &options) const
    {
        return "host=" + socket_dir_ + " port=5439 " + options;
    }

    /* Waits until the log holds text; false after timeout seconds. */
    bool wait_for_log(const std::string &text, int timeout = 30) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    /* Stops the server with a fast shutdown; its exit status (-1: had to be killed). */
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGINT);
        int status = 0;
        for (int waited = 0; waited < 3000; waited++) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

private:
    void start()
    {
        pid_ = start_server_process(staged_install_dir(nullptr) + "/bin/norvex",
                                    {"-D", data_}, scratch_.file("server.log"));
        started_ = pid_ > 0 && wait_for_log("database system is ready to accept connections");
    }

    std::string read(const std::string &name) const
    {
        std::ifstream in(scratch_.file(name), std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

    ScratchDir scratch_;
    std::string data_;
    std::string socket_dir_;
    int pid_ = -1;
    bool started_ = false;
};

#endif /* TEST_CLUSTER_SERVER_H */

/*
 * program_runner.cpp
 *    Child-process runner for tests of whole programs.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

static void
apply_environment(const std::vector<std::string> &environment)
{
    for (const std::string &item : environment) {
        size_t equals = item.find('=');
        if (equals == std::string::npos)
            unsetenv(item.c_str());
        else
            setenv(item.substr(0, equals).c_str(), item.substr(equals + 1).c_str(), 1);
    }
}

ProgramResult
run_program(const std::string &path, const std::vector<std::string> &args,
            const ProgramOptions &options)
{
    ProgramResult result;
    int out_pipe[2], err_pipe[2];

    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;

    pid_t pid = fork();
    if (pid == 0) {
        /* A program reads the given file or an empty standard input, never ctest's. */
        int null_fd = open(options.input_file.empty() ? "/dev/null" : options.input_file.c_str(),
                           O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            close(null_fd);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        apply_environment(options.environment);
        if (options.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0))
            _exit(126);
        if (options.uid >= 0 && setuid(options.uid) != 0)
            _exit(126);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }

    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

/*
 * without_proc.cpp
 *    See without_proc.h. The child makes every mount private before it unmounts /proc, so the
 *    unmount stays inside its own namespace and the rest of the machine keeps /proc.
 */
#include "without_proc.h"

#include <cerrno>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

/* The exit status of a child that could not hide /proc. */
static const int cannot_hide = 77;

/* Reads both pipes to their end, whichever the child fills first. */
static void
read_both(int output_fd, std::string *output, int error_fd, std::string *err)
{
    struct pollfd fds[2] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
    std::string *texts[2] = {output, err};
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
            ssize_t length = read(fds[i].fd, buffer, sizeof(buffer));
            if (length > 0) {
                texts[i]->append(buffer, (size_t) length);
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            open_count--;
        }
    }
    for (struct pollfd &pipe_end : fds) {
        if (pipe_end.fd >= 0)
            close(pipe_end.fd);
    }
}

WithoutProcResult
run_without_proc(const std::function<std::string()> &body)
{
    WithoutProcResult result;
    int output_pipe[2], error_pipe[2];

    if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0)
        return result;
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0)
        return result;
    if (child == 0) {
        close(output_pipe[0]);
        close(error_pipe[0]);
        dup2(error_pipe[1], STDERR_FILENO);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0 || access("/proc/self/exe", F_OK) == 0)
            _exit(cannot_hide);
        std::string text = body();
        ssize_t written = write(output_pipe[1], text.data(), text.size());
        _exit(written == (ssize_t) text.size() ? 0 : 1);
    }
    close(output_pipe[1]);
    close(error_pipe[1]);
    read_both(output_pipe[0], &result.output, error_pipe[0], &result.err);

    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return result;
    result.exit_status = WEXITSTATUS(status);
    result.ran = result.exit_status != cannot_hide;
    return result;
}

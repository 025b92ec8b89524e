/*
 * forked_child.h
 *    A forked child process of a server-side test, with a pipe each way for 64-bit values,
 *    for tests of structures that several processes share through dynamic shared memory.
 *
 * The child drops the segments it inherited and the parent's exit callbacks, so that it
 * maps what it uses afresh (at addresses of its own) and leaves nothing behind when it
 * ends: it runs the shared-memory exit path before it exits. The body's result is its exit
 * status. A body that uses lightweight locks or latches of a test segment takes its own
 * process entry first (test_shmem.h). Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_FORKED_CHILD_H
#define TEST_FORKED_CHILD_H

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/ipc.h"

class ForkedChild
{
public:
    /* Runs body in a forked child; its result is the exit status. */
    explicit ForkedChild(const std::function<int(ForkedChild &)> &body)
    {
        int to_child[2], from_child[2];
        EXPECT_EQ(pipe(to_child), 0);
        EXPECT_EQ(pipe(from_child), 0);
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            MyProcPid = getpid();
            on_exit_reset();
            dsm_detach_all();
            close(to_child[1]);
            close(from_child[0]);
            in_ = to_child[0];
            out_ = from_child[1];
            int status = body(*this);
            /*
             * The exit path of shared memory: whatever the body left mapped is detached, so
             * no segment outlives the test, and a process entry it took goes back.
             */
            shmem_exit(status);
            _exit(status);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = from_child[0];
        out_ = to_child[1];
    }
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    void send(uint64 value)
    {
        EXPECT_EQ(write(out_, &value, sizeof(value)), (ssize_t) sizeof(value));
    }

    /* The next value from the other side; UINT64_MAX when it closed its end. */
    uint64 receive()
    {
        uint64 value = 0;
        if (read(in_, &value, sizeof(value)) != (ssize_t) sizeof(value))
            return UINT64_MAX;
        return value;
    }

    /* Whether a value from the other side arrives within the time given. */
    bool ready_within(int milliseconds)
    {
        struct pollfd waiting = {in_, POLLIN, 0};
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            int result = poll(&waiting, 1, milliseconds);
            if (result >= 0 || errno != EINTR)
                return result == 1;
            /* A signal (a child's exit) cut the wait short: wait for the rest. */
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long elapsed = (now.tv_sec - start.tv_sec) * 1000 +
                           (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= milliseconds)
                return false;
            milliseconds -= (int) elapsed;
            start = now;
        }
    }

    /* The child's exit status (100 + signal number when a signal ended it). */
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        close(in_);
        close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

private:
    pid_t pid_;
    int in_;
    int out_;
};

#endif /* TEST_FORKED_CHILD_H */

/*
 * ipc_wakeup_bench.cpp
 *    The wake-up round trip between two processes, as lock waits and signals between server
 *    processes make it.
 *
 * Patterns (one item is one round trip: this process wakes the other and is woken back):
 *  - SemaphoreRoundTrip: each process waits on its own semaphore (QZSemaphoreLock) and
 *    unlocks the other's.
 *  - SignalRoundTrip: each process sends the other SIGUSR1 (qzkill) and sleeps in qz_usleep
 *    until its own handler has run: catcher, wake-up descriptor, dispatch.
 */
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <string>

#include "norvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"
#include "utils/guc.h"
#include "../src/test/unit/support/scratch_root.h"

namespace {

volatile sig_atomic_t woken = 0;

void
note_wake_up(int signo)
{
    woken = 1;
}

void
wait_for_wake_up()
{
    while (!woken)
        qz_usleep(1000000);
    woken = 0;
}

/* A child that runs body for ever; it is killed at the end. */
template <typename Body>
pid_t
start_partner(Body body)
{
    int ready[2];
    if (pipe(ready) != 0)
        abort();
    pid_t pid = fork();
    if (pid == 0) {
        MyProcPid = getpid();
        close(ready[0]);
        body(ready[1]);
        _exit(0);
    }
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) != 1)
        abort();
    close(ready[0]);
    return pid;
}

void
stop_partner(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void
SemaphoreRoundTrip(benchmark::State &state)
{
    std::string pattern_text = scratch_parent() + "/qz_wakeup_bench_XXXXXX";
    char *pattern = pattern_text.data();
    if (mkdtemp(pattern) == nullptr)
        abort();
    DataDir = pattern;
    InitializeGUCOptions();
    QZShmemHeader *shim;
    QZSharedMemoryCreate(65536, &shim);
    QZReserveSemaphores(2);
    QZSemaphore mine = QZSemaphoreCreate();
    QZSemaphore theirs = QZSemaphoreCreate();
    QZSemaphoreReset(mine);
    QZSemaphoreReset(theirs);

    pid_t partner = start_partner([&](int ready) {
        (void) !write(ready, "r", 1);
        for (;;) {
            QZSemaphoreLock(theirs);
            QZSemaphoreUnlock(mine);
        }
    });

    for (auto _ : state) {
        QZSemaphoreUnlock(theirs);
        QZSemaphoreLock(mine);
    }
    state.SetItemsProcessed(state.iterations());

    stop_partner(partner);
    QZSharedMemoryDetach();
    on_exit_reset();
    std::string lock = std::string(pattern) + "/" QZ_SHMEM_LOCK_FILE;
    unlink(lock.c_str());
    rmdir(pattern);
}
BENCHMARK(SemaphoreRoundTrip);

void
SignalRoundTrip(benchmark::State &state)
{
    qzwin32_signal_initialize();
    zksignal_be(SIGUSR1, note_wake_up);
    pid_t parent = getpid();

    pid_t partner = start_partner([&](int ready) {
        qzwin32_signal_initialize();
        zksignal_be(SIGUSR1, note_wake_up);
        (void) !write(ready, "r", 1);
        for (;;) {
            wait_for_wake_up();
            qzkill(parent, SIGUSR1);
        }
    });

    for (auto _ : state) {
        qzkill(partner, SIGUSR1);
        wait_for_wake_up();
    }
    state.SetItemsProcessed(state.iterations());

    stop_partner(partner);
    qzwin32_signal_initialize();
}
BENCHMARK(SignalRoundTrip);

} // namespace

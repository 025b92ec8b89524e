/*
 * lwlock_bench.cpp
 *    Lightweight locks and latches on their fast paths.
 *
 *  - ExclusiveUncontended / SharedUncontended: acquire and release of a lock nobody else
 *    touches (one compare-and-exchange and one atomic subtraction).
 *  - SharedByEightProcesses: this process acquires and releases a lock in shared mode
 *    while seven other processes do the same on the same lock (the state word's cache line
 *    moves between processors; nobody ever waits).
 *  - SetLatchOwnerNotWaiting: SetLatch and ResetLatch of a latch whose owner is not about
 *    to sleep (no system call); SetLatchAlreadySet: SetLatch of a set latch (a barrier and a
 *    load); SetLatchOwnerMaybeSleeping, for comparison: the setter must write the owner's
 *    wake-up descriptor.
 */
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/wait.h>

#include <vector>

#include "norvex.h"

#include "miscadmin.h"
#include "storage/latch.h"
#include "storage/lwlock.h"

namespace {

void
ExclusiveUncontended(benchmark::State &state)
{
    LWLock lock;
    LWLockInitialize(&lock, LWTRANCHE_BUFFER_CONTENT);
    for (auto _ : state) {
        LWLockAcquire(&lock, LWMODE_EXCLUSIVE);
        LWLockRelease(&lock);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ExclusiveUncontended);

void
SharedUncontended(benchmark::State &state)
{
    LWLock lock;
    LWLockInitialize(&lock, LWTRANCHE_BUFFER_CONTENT);
    for (auto _ : state) {
        LWLockAcquire(&lock, LWMODE_SHARED);
        LWLockRelease(&lock);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SharedUncontended);

struct SharedLock
{
    alignas(128) LWLock lock;
    alignas(128) volatile int stop;
    volatile int ready;
};

void
SharedByEightProcesses(benchmark::State &state)
{
    constexpr int PARTNERS = 7;
    SharedLock *shared = (SharedLock *) mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE,
                                             MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        abort();
    LWLockInitialize(&shared->lock, LWTRANCHE_BUFFER_CONTENT);
    shared->stop = 0;
    shared->ready = 0;

    std::vector<pid_t> partners;
    for (int i = 0; i < PARTNERS; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            MyProcPid = getpid();
            __atomic_fetch_add(&shared->ready, 1, __ATOMIC_SEQ_CST);
            while (!shared->stop) {
                LWLockAcquire(&shared->lock, LWMODE_SHARED);
                LWLockRelease(&shared->lock);
            }
            _exit(0);
        }
        partners.push_back(pid);
    }
    while (shared->ready < PARTNERS)
        ;

    for (auto _ : state) {
        LWLockAcquire(&shared->lock, LWMODE_SHARED);
        LWLockRelease(&shared->lock);
    }
    state.SetItemsProcessed(state.iterations());

    shared->stop = 1;
    for (pid_t pid : partners)
        waitpid(pid, nullptr, 0);
    munmap(shared, sizeof(SharedLock));
}
BENCHMARK(SharedByEightProcesses)->UseRealTime();

void
SetLatchOwnerNotWaiting(benchmark::State &state)
{
    Latch latch;
    InitLatch(&latch);
    for (auto _ : state) {
        SetLatch(&latch);
        ResetLatch(&latch);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SetLatchOwnerNotWaiting);

void
SetLatchAlreadySet(benchmark::State &state)
{
    Latch latch;
    InitLatch(&latch);
    SetLatch(&latch);
    for (auto _ : state)
        SetLatch(&latch);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SetLatchAlreadySet);

void
SetLatchOwnerMaybeSleeping(benchmark::State &state)
{
    qzwin32_signal_initialize();
    Latch latch;
    InitLatch(&latch);
    latch.maybe_sleeping = 1;
    for (auto _ : state) {
        SetLatch(&latch);
        ResetLatch(&latch);
    }
    state.SetItemsProcessed(state.iterations());
    qzwin32_dispatch_queued_signals();
}
BENCHMARK(SetLatchOwnerMaybeSleeping);

} // namespace

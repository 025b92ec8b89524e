/*
 * lock_bench.cpp
 *    Heavyweight locks on their fast paths.
 *
 *  - WeakRelationLockFastPath: AccessShareLock on a relation of the process's database and
 *    its release: the process's own fast-path lightweight lock and a scan of one group of
 *    16 slots; no partition lock, no shared hash table.
 *  - ReGrantOfHeldLock: a second request and release of a lock the process already holds:
 *    the local table only.
 *  - LockThroughSharedTable, for comparison: ExclusiveLock on a catalog object and its
 *    release, which take the partition lock and enter and remove the shared entries.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <memory>

#include "../src/test/unit/support/test_shmem.h"
#include "storage/lock.h"
#include "utils/resowner.h"

namespace {

constexpr Oid BENCH_DATABASE = 5;

/* One segment and one process entry for all benchmarks of the program. */
void
ensure_lock_access(void)
{
    static std::unique_ptr<TestSharedMemory> shmem;
    if (shmem != nullptr)
        return;
    shmem = std::make_unique<TestSharedMemory>();
    shmem->take_process_entry();
    MyDatabaseId = BENCH_DATABASE;
    MyProc->databaseId = BENCH_DATABASE;
    InitLockManagerAccess();
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "lock benchmark");
}

void
WeakRelationLockFastPath(benchmark::State &state)
{
    ensure_lock_access();
    LockTag tag;
    SET_LOCKTAG_RELATION(tag, BENCH_DATABASE, 16384);
    for (auto _ : state) {
        LockAcquire(&tag, AccessShareLock, false, false);
        LockRelease(&tag, AccessShareLock, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WeakRelationLockFastPath);

void
ReGrantOfHeldLock(benchmark::State &state)
{
    ensure_lock_access();
    LockTag tag;
    SET_LOCKTAG_OBJECT(tag, BENCH_DATABASE, 2600, 7, 0);
    LockAcquire(&tag, ExclusiveLock, false, false);
    for (auto _ : state) {
        LockAcquire(&tag, ExclusiveLock, false, false);
        LockRelease(&tag, ExclusiveLock, false);
    }
    LockRelease(&tag, ExclusiveLock, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReGrantOfHeldLock);

void
LockThroughSharedTable(benchmark::State &state)
{
    ensure_lock_access();
    LockTag tag;
    SET_LOCKTAG_OBJECT(tag, BENCH_DATABASE, 2600, 8, 0);
    for (auto _ : state) {
        LockAcquire(&tag, ExclusiveLock, false, false);
        LockRelease(&tag, ExclusiveLock, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockThroughSharedTable);

}  // namespace

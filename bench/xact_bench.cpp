/*
 * xact_bench.cpp
 *    Transactions and snapshots on their hot paths.
 *
 *  - XidInMVCCSnapshot/10 and /1000: the in-progress test against a snapshot with that many
 *    running ids, for ids spread over the snapshot's range (about half of them listed); 10
 *    takes the plain loop, 1000 the 16-wide vector compares.
 *  - EmptyReadOnlyTransaction: StartTransactionCommand and CommitTransactionCommand of a
 *    statement that takes one snapshot and writes nothing (no id, no record).
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
#include "access/transam.h"
#include "access/xact.h"
#include "storage/lock.h"
#include "storage/procarray.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"

namespace {

void
XidInMVCCSnapshotBench(benchmark::State &state)
{
    uint32 count = (uint32) state.range(0);
    std::vector<TransactionId> running(count);
    /* Every other id of the range runs: half the probes are found. */
    for (uint32 i = 0; i < count; i++)
        running[i] = 1000 + 2 * i;
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    snapshot.xmin = 1000;
    snapshot.xmax = 1000 + 2 * count;
    snapshot.xip = running.data();
    snapshot.xcnt = count;

    TransactionId xid = snapshot.xmin;
    int64 found = 0;
    for (auto _ : state) {
        found += XidInMVCCSnapshot(xid, &snapshot);
        if (++xid == snapshot.xmax)
            xid = snapshot.xmin;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XidInMVCCSnapshotBench)->Name("XidInMVCCSnapshot")->Arg(10)->Arg(1000);

void
EmptyReadOnlyTransaction(benchmark::State &state)
{
    auto shmem = std::make_unique<TestSharedMemory>();
    shmem->take_process_entry();
    InitProcessPhase2();
    InitLockManagerAccess();
    EnablePortalManager();
    TransamVariables->nextFullXid = FullTransactionIdFromU64(FirstNormalTransactionId);
    TransamVariables->latestCompletedFullXid =
        FullTransactionIdFromU64(FirstNormalTransactionId - 1);
    MemoryContextSwitchTo(TopMemoryContext);

    for (auto _ : state) {
        StartTransactionCommand();
        benchmark::DoNotOptimize(GetTransactionSnapshot());
        CommitTransactionCommand();
    }
    if (TransactionIdIsValid(MyProc->xid))
        state.SkipWithError("a read-only transaction took an id");
    state.SetItemsProcessed(state.iterations());
    MemoryContextSwitchTo(TopMemoryContext);
    shmem.reset();
}
BENCHMARK(EmptyReadOnlyTransaction);

} /* namespace */

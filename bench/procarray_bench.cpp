/*
 * procarray_bench.cpp
 *    The process array and the invalidation queue on their hot paths.
 *
 *  - SnapshotHundredEntries/rebuilt: GetSnapshotData over 100 entries with an id each
 *    (a transaction end before every call, so the snapshot is built from the mirrors).
 *  - SnapshotHundredEntries/reused: the same with no transaction end in between, so the
 *    previous contents are reused.
 *  - EightProcessesEndingTransactions: eight processes assign an id and end their
 *    transaction in a loop at once (the ProcArray lock is contended, so most ends go
 *    through the group clear); one item is one transaction end.
 *  - InvalQueueNothingNew: reading the invalidation queue when nothing was written (one
 *    unlocked flag test).
 */
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <memory>
#include <vector>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"

namespace {

void
SnapshotHundredEntries(benchmark::State &state)
{
    bool rebuild = state.range(0) != 0;
    TestShmemSettings settings;
    settings.max_prepared_transactions = 100;
    auto shmem = std::make_unique<TestSharedMemory>(settings);
    shmem->take_process_entry();
    InitProcessPhase2();

    TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(10000);
    for (int i = 0; i < 100; i++) {
        QZPROC *proc = &PreparedXactProcs[i];
        proc->xid = 1000 + 10 * i;
        proc->subxidState = {2, false};
        proc->subxids[0] = proc->xid + 1;
        proc->subxids[1] = proc->xid + 2;
        ProcArrayAdd(proc);
    }

    SnapshotData snapshot = {};
    for (auto _ : state) {
        if (rebuild)
            TransamVariables->completionCount++;
        GetSnapshotData(&snapshot);
        MyProc->xmin = InvalidTransactionId;
        benchmark::DoNotOptimize(snapshot.xcnt);
    }
    if (snapshot.xcnt != 100 || snapshot.subxcnt != 200)
        state.SkipWithError("wrong snapshot");
    state.SetItemsProcessed(state.iterations());
    free(snapshot.xip);
    free(snapshot.subxip);
    shmem.reset();
}
BENCHMARK(SnapshotHundredEntries)->ArgName("rebuilt")->Arg(1)->Arg(0);

constexpr int ENDERS = 8;
constexpr int ENDS_PER_ROUND = 2000;

/* Assigns the next id and ends the transaction, as a short write transaction does. */
void
end_transactions(int count)
{
    for (int i = 0; i < count; i++) {
        LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
        TransactionId xid = XidFromFullTransactionId(TransamVariables->nextFullXid);
        FullTransactionIdAdvance(&TransamVariables->nextFullXid);
        MyProc->xid = xid;
        ProcGlobal->xids[MyProc->denseIndex] = xid;
        LWLockRelease(XidGenLock);
        ProcArrayEndTransaction(MyProc, xid);
    }
}

void
EightProcessesEndingTransactions(benchmark::State &state)
{
    TestShmemSettings settings;
    settings.max_connections = ENDERS + 2;
    auto shmem = std::make_unique<TestSharedMemory>(settings);

    /* Each child does one round per byte it reads, and answers with a byte. */
    std::vector<pid_t> children;
    std::vector<int> go, done;
    for (int i = 0; i < ENDERS; i++) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            abort();
        pid_t pid = fork();
        if (pid == 0) {
            /* Earlier children's pipes stay open only in the parent, so that they see EOF. */
            for (int fd : go)
                close(fd);
            for (int fd : done)
                close(fd);
            close(to_child[1]);
            close(from_child[0]);
            become_forked_server_process();
            InitProcessPhase2();
            char byte;
            while (read(to_child[0], &byte, 1) == 1) {
                end_transactions(ENDS_PER_ROUND);
                if (write(from_child[1], &byte, 1) != 1)
                    break;
            }
            shmem_exit(0);
            _exit(0);
        }
        children.push_back(pid);
        go.push_back(to_child[1]);
        done.push_back(from_child[0]);
        close(to_child[0]);
        close(from_child[1]);
    }

    for (auto _ : state) {
        char byte = 1;
        for (int fd : go)
            if (write(fd, &byte, 1) != 1)
                abort();
        for (int fd : done)
            if (read(fd, &byte, 1) != 1)
                abort();
    }
    state.SetItemsProcessed(state.iterations() * ENDERS * ENDS_PER_ROUND);

    for (int fd : go)
        close(fd);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    for (int fd : done)
        close(fd);
    shmem.reset();
}
BENCHMARK(EightProcessesEndingTransactions)->UseRealTime()->Unit(benchmark::kMillisecond);

void
InvalQueueNothingNew(benchmark::State &state)
{
    auto shmem = std::make_unique<TestSharedMemory>();
    shmem->take_process_entry();
    ProcSignalInit(nullptr, 0);
    SharedInvalBackendInit(false);

    SharedInvalMessage buffer[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(SIGetDataEntries(buffer, 32));
    state.SetItemsProcessed(state.iterations());
    shmem.reset();
}
BENCHMARK(InvalQueueNothingNew);

} // namespace

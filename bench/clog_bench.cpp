/*
 * clog_bench.cpp
 *    The commit log's hot paths.
 *
 *  - StatusOnCachedPage: TransactionIdGetStatus of ids on a page that is in the cache (the
 *    bank lock in shared mode, no I/O), cycling over the page so that no lookup cache helps.
 *  - DidCommitSameId: TransactionIdDidCommit of one finished id (the one-entry cache).
 *  - CommitByEightProcesses: this process commits transactions (each with two
 *    subtransactions on its page, published in its process entry so the group update may
 *    apply) while seven other processes do the same on the same page.
 */
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

#include "norvex.h"

#include "access/clog.h"
#include "access/transam.h"
#include "storage/proc.h"
#include "../src/test/unit/support/test_shmem.h"
#include "../src/test/unit/support/scratch_root.h"

namespace {

/* A main segment and a scratch directory holding the commit log. */
class ClogSetup
{
public:
    ClogSetup()
    {
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        std::string pattern_text = scratch_parent() + "/norvex_clog_bench_XXXXXX";
        char *pattern = pattern_text.data();
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || mkdir("qz_xact", 0700) != 0)
            abort();
        directory_ = pattern;
        static bool sync_ready = false;
        if (!sync_ready) {
            InitSync();
            sync_ready = true;
        }
        BootStrapCLOG();
    }
    ~ClogSetup()
    {
        shmem_.reset();
        std::string command = "rm -rf '" + directory_ + "'";
        if (system(command.c_str()) != 0)
            abort();
    }

private:
    std::unique_ptr<TestSharedMemory> shmem_;
    std::string directory_;
};

void
StatusOnCachedPage(benchmark::State &state)
{
    ClogSetup setup;
    for (TransactionId xid = 3; xid < 32768; xid += 2)
        TransactionIdCommitTree(xid, 0, nullptr);
    TransactionId xid = 3;
    XLogRecPtr lsn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TransactionIdGetStatus(xid, &lsn));
        xid = xid == 32767 ? 3 : xid + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StatusOnCachedPage);

void
DidCommitSameId(benchmark::State &state)
{
    ClogSetup setup;
    TransactionIdCommitTree(1000, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(TransactionIdDidCommit(1000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DidCommitSameId);

struct Flags
{
    alignas(128) volatile int stop;
    volatile int ready;
};

/* Commits one transaction with two subtransactions, all three on the id's page. */
inline void
commit_one(TransactionId top)
{
    TransactionId subxids[2] = {top + 1, top + 2};
    MyProc->xid = top;
    MyProc->subxids[0] = subxids[0];
    MyProc->subxids[1] = subxids[1];
    MyProc->subxidState.count = 2;
    TransactionIdCommitTree(top, 2, subxids);
}

void
CommitByEightProcesses(benchmark::State &state)
{
    constexpr int PARTNERS = 7;
    ClogSetup setup;
    Flags *flags = (Flags *) mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE,
                                  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (flags == MAP_FAILED)
        abort();
    flags->stop = 0;
    flags->ready = 0;

    /* Each process has its own range of 4,096 ids on page 0, three ids a transaction. */
    std::vector<pid_t> partners;
    for (int i = 1; i <= PARTNERS; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            become_forked_server_process();
            __atomic_fetch_add(&flags->ready, 1, __ATOMIC_SEQ_CST);
            TransactionId base = (TransactionId) (i * 4096);
            TransactionId top = base;
            while (!flags->stop) {
                commit_one(top);
                top = top + 3 >= base + 4093 ? base : top + 3;
            }
            shmem_exit(0);
            _exit(0);
        }
        partners.push_back(pid);
    }
    while (flags->ready < PARTNERS)
        ;

    TransactionId top = 3;
    for (auto _ : state) {
        commit_one(top);
        top = top + 3 >= 4093 ? 3 : top + 3;
    }
    state.SetItemsProcessed(state.iterations());

    flags->stop = 1;
    for (pid_t pid : partners)
        waitpid(pid, nullptr, 0);
    MyProc->xid = InvalidTransactionId;
    MyProc->subxidState.count = 0;
    munmap(flags, sizeof(Flags));
}
BENCHMARK(CommitByEightProcesses)->UseRealTime();

} // namespace

/*
 * parallel_block_bench.cpp
 *    Block allocation of a parallel table scan: the time for 1 or 8 participants (threads
 *    sharing one descriptor) to take every block of a relation, from a small relation
 *    (chunks of 1: one atomic add per block, all participants contending) to a large one
 *    (chunks of 8192).
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "access/relscan.h"
#include "access/tableam.h"

namespace {

/* Takes blocks until none are left; returns how many. */
uint64
drain(ParallelBlockTableScanDescData *scan)
{
    ParallelBlockScanWorkerData worker;
    uint64 count = 0;

    table_block_parallelscan_startblock_init(nullptr, &worker, scan);
    while (table_block_parallelscan_nextpage(nullptr, &worker, scan) != InvalidBlockNumber)
        count++;
    return count;
}

/*
 * The participants are started once; each round, the main thread resets the descriptor and
 * every participant drains it, so thread start-up is not timed.
 */
void
BM_ParallelBlockAllocation(benchmark::State &state)
{
    const BlockNumber block_count = (BlockNumber) state.range(0);
    const int participants = (int) state.range(1);
    ParallelBlockTableScanDescData scan;
    std::vector<uint64> counts(participants);
    std::barrier round_start(participants + 1);
    std::barrier round_end(participants + 1);
    std::atomic<bool> done = false;

    std::vector<std::thread> threads;
    for (int i = 0; i < participants; i++)
        threads.emplace_back([&, i] {
            for (;;) {
                round_start.arrive_and_wait();
                if (done)
                    return;
                counts[i] = drain(&scan);
                round_end.arrive_and_wait();
            }
        });

    for (auto _ : state) {
        memset(&scan, 0, sizeof(scan));
        scan.block_count = block_count;
        SpinLockInit(&scan.mutex);
        scan.start_block = InvalidBlockNumber;

        round_start.arrive_and_wait();
        round_end.arrive_and_wait();

        uint64 total = 0;
        for (uint64 count : counts)
            total += count;
        if (total != block_count)
            state.SkipWithError("blocks lost or handed out twice");
    }
    done = true;
    round_start.arrive_and_wait();
    for (std::thread &thread : threads)
        thread.join();
    state.SetItemsProcessed((int64_t) state.iterations() * block_count);
}
BENCHMARK(BM_ParallelBlockAllocation)
    ->ArgNames({"blocks", "participants"})
    ->Args({4095, 1})
    ->Args({4095, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Args({20000000, 1})
    ->Args({20000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

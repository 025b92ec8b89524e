/*
 * palloc_bench.cpp
 *    Small-chunk allocation in a memory context against the C library's malloc and free, in
 *    the same program and with the same request sequences, plus the cost of resetting a
 *    context that holds many chunks.
 *
 * Patterns, each run for both allocators:
 *  - AllocFree: allocate a chunk of a mixed small size and free it at once.
 *  - Churn: a ring of live chunks; every step frees the oldest and allocates a new one of a
 *    mixed small size (8 to 512 bytes, mostly small), as a long-lived working set does.
 *  - Batch: allocate N chunks of mixed sizes, then free all N, as a per-row or per-tuple
 *    working set does.
 * Items are single allocations (each paired with its free).
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "norvex.h"

#include "utils/memutils.h"

namespace {

/* A power of two (the index wraps with a mask), small enough to stay out of the way in cache. */
constexpr int kSizeCount = 1024;

/* A fixed mix of small request sizes: three quarters up to 64 bytes, the rest up to 512. */
const std::vector<uint16> &
request_sizes()
{
    static std::vector<uint16> sizes = [] {
        std::vector<uint16> result(kSizeCount);
        uint32 state = 12345;
        for (uint16 &size : result) {
            state = state * 1103515245u + 12345u;
            uint32 draw = state >> 8;
            size = (uint16) ((draw % 4 != 0) ? 8 + draw % 57 : 65 + draw % 448);
        }
        return result;
    }();
    return sizes;
}

struct PallocAllocator
{
    static void *allocate(Size size) { return palloc(size); }
    static void release(void *pointer) { pfree(pointer); }
};

struct MallocAllocator
{
    static void *allocate(Size size) { return malloc(size); }
    static void release(void *pointer) { free(pointer); }
};

/* A context per benchmark, so that earlier runs do not shape the free lists. */
class ScopedBenchContext
{
public:
    ScopedBenchContext()
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "bench", MEMCTX_SIZES_DEFAULT);
        old_ = MemoryContextSwitchTo(context_);
    }
    ~ScopedBenchContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }
    MemoryContext context() const { return context_; }

private:
    MemoryContext context_;
    MemoryContext old_;
};

template <typename Allocator>
void
BM_AllocFree(benchmark::State &state)
{
    ScopedBenchContext scope;
    const std::vector<uint16> &sizes = request_sizes();
    int size_index = 0;

    for (auto _ : state) {
        void *pointer = Allocator::allocate(sizes[size_index++ & (kSizeCount - 1)]);
        benchmark::DoNotOptimize(pointer);
        Allocator::release(pointer);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void
BM_Churn(benchmark::State &state)
{
    ScopedBenchContext scope;
    const std::vector<uint16> &sizes = request_sizes();
    const int ring_size = (int) state.range(0);
    std::vector<void *> ring(ring_size);
    int size_index = 0;

    for (void *&slot : ring)
        slot = Allocator::allocate(sizes[size_index++ & (kSizeCount - 1)]);

    int slot = 0;
    for (auto _ : state) {
        Allocator::release(ring[slot]);
        void *pointer = Allocator::allocate(sizes[size_index++ & (kSizeCount - 1)]);
        benchmark::DoNotOptimize(pointer);
        ring[slot] = pointer;
        if (++slot == ring_size)
            slot = 0;
    }
    for (void *pointer : ring)
        Allocator::release(pointer);
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void
BM_Batch(benchmark::State &state)
{
    ScopedBenchContext scope;
    const std::vector<uint16> &sizes = request_sizes();
    const int batch = (int) state.range(0);
    std::vector<void *> pointers(batch);
    int size_index = 0;

    for (auto _ : state) {
        for (int i = 0; i < batch; i++)
            pointers[i] = Allocator::allocate(sizes[size_index++ & (kSizeCount - 1)]);
        benchmark::DoNotOptimize(pointers.data());
        for (int i = 0; i < batch; i++)
            Allocator::release(pointers[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

/* Allocate N chunks and give them all back at once: a reset against N frees. */
void
BM_BatchThenReset(benchmark::State &state)
{
    ScopedBenchContext scope;
    const std::vector<uint16> &sizes = request_sizes();
    const int batch = (int) state.range(0);
    int size_index = 0;

    for (auto _ : state) {
        for (int i = 0; i < batch; i++)
            benchmark::DoNotOptimize(palloc(sizes[size_index++ & (kSizeCount - 1)]));
        MemoryContextReset(scope.context());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK_TEMPLATE(BM_AllocFree, PallocAllocator)->Name("AllocFree/palloc");
BENCHMARK_TEMPLATE(BM_AllocFree, MallocAllocator)->Name("AllocFree/malloc");
BENCHMARK_TEMPLATE(BM_Churn, PallocAllocator)->Name("Churn/palloc")->Arg(256);
BENCHMARK_TEMPLATE(BM_Churn, MallocAllocator)->Name("Churn/malloc")->Arg(256);
BENCHMARK_TEMPLATE(BM_Batch, PallocAllocator)->Name("Batch/palloc")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_Batch, MallocAllocator)->Name("Batch/malloc")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BatchThenReset)->Name("BatchThenReset/palloc")->Arg(1000)->Arg(10000);

} // namespace

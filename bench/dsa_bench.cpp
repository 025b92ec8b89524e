/*
 * dsa_bench.cpp
 *    Allocation in a dynamic shared area, and the timeouts a session sets on every
 *    statement.
 *
 * Patterns:
 *  - DsaAllocFree: allocate an object of a mixed small size (8 to 2,048 bytes) and free it
 *    at once: one pool lock each, no segment search.
 *  - DsaChurn: a ring of `live` objects; each step frees the oldest and allocates anew.
 *  - DsaLarge: allocate and free a 64 KB object (whole pages from the free-page manager).
 *  - StatementTimeout: enable a statement timeout of one minute and cancel it again, as
 *    every statement does; the timer is set only when the earliest deadline moves earlier.
 * Items are allocate/free pairs or enable/disable pairs.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "norvex.h"

#include "utils/dsa.h"
#include "utils/timeout.h"

namespace {

constexpr int kSizeCount = 1024;

const std::vector<uint16> &
request_sizes()
{
    static std::vector<uint16> sizes = [] {
        std::vector<uint16> result(kSizeCount);
        uint32 state = 12345;
        for (uint16 &size : result) {
            state = state * 1103515245u + 12345u;
            uint32 draw = state >> 8;
            size = (uint16) ((draw % 4 != 0) ? 8 + draw % 120 : 128 + draw % 1921);
        }
        return result;
    }();
    return sizes;
}

void
BM_DsaAllocFree(benchmark::State &state)
{
    dsa_area *area = dsa_create_ext(71, DSA_DEFAULT_INIT_SEGMENT_SIZE, DSA_MAX_SEGMENT_SIZE);
    const std::vector<uint16> &sizes = request_sizes();
    int index = 0;

    for (auto _ : state) {
        dsa_relative_pointer pointer =
            dsa_allocate_extended(area, sizes[index++ & (kSizeCount - 1)], 0);
        benchmark::DoNotOptimize(pointer);
        dsa_free(area, pointer);
    }
    dsa_detach(area);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaAllocFree);

void
BM_DsaChurn(benchmark::State &state)
{
    dsa_area *area = dsa_create_ext(71, DSA_DEFAULT_INIT_SEGMENT_SIZE, DSA_MAX_SEGMENT_SIZE);
    const std::vector<uint16> &sizes = request_sizes();
    const int live = (int) state.range(0);
    std::vector<dsa_relative_pointer> ring(live);
    int index = 0;

    for (dsa_relative_pointer &slot : ring)
        slot = dsa_allocate_extended(area, sizes[index++ & (kSizeCount - 1)], 0);
    int slot = 0;
    for (auto _ : state) {
        dsa_free(area, ring[slot]);
        ring[slot] = dsa_allocate_extended(area, sizes[index++ & (kSizeCount - 1)], 0);
        if (++slot == live)
            slot = 0;
    }
    for (dsa_relative_pointer pointer : ring)
        dsa_free(area, pointer);
    dsa_detach(area);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaChurn)->Arg(1000)->Arg(100000);

void
BM_DsaLarge(benchmark::State &state)
{
    dsa_area *area = dsa_create_ext(71, DSA_DEFAULT_INIT_SEGMENT_SIZE, DSA_MAX_SEGMENT_SIZE);

    for (auto _ : state) {
        dsa_relative_pointer pointer = dsa_allocate_extended(area, 65536, 0);
        benchmark::DoNotOptimize(pointer);
        dsa_free(area, pointer);
    }
    dsa_detach(area);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsaLarge);

void
note_timeout(void)
{
}

void
BM_StatementTimeout(benchmark::State &state)
{
    InitializeTimeouts();
    RegisterTimeout(TIMEOUT_STATEMENT, note_timeout);

    for (auto _ : state) {
        enable_timeout_after(TIMEOUT_STATEMENT, 60000);
        disable_timeout(TIMEOUT_STATEMENT, false);
    }
    disable_all_timeouts(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatementTimeout);

} // namespace

/*
 * resowner_bench.cpp
 *    The hot path of resource owners: remembering a resource and forgetting it again, as
 *    every buffer pin and cache reference does.
 *
 * Patterns:
 *  - PinUnpin: remember one item and forget it at once, with `held` other items already
 *    in the owner (0 keeps everything in the array; larger counts put the older items in
 *    the hash, so the forget searches the array and finds the item there).
 *  - ForgetOld: with `held` items in the owner, forget the oldest one (which lives in the
 *    hash) and remember it again.
 *  - ReleaseAll: remember `held` items and release the owner (sort and release).
 * Items are remember/forget pairs, or items released.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "norvex.h"

#include "utils/resowner.h"

namespace {

void
release_nothing(Datum value)
{
    benchmark::DoNotOptimize(value);
}

const ResourceKindDesc pin_kind = {"buffer pin", RESOURCE_RELEASE_BEFORE_LOCKS,
                                   RELEASE_PRIO_BUFFER_PINS, release_nothing, nullptr};
const ResourceKindDesc file_kind = {"File", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_FILES,
                                    release_nothing, nullptr};

void
fill(ResourceOwner owner, int count)
{
    for (int i = 0; i < count; i++) {
        ResourceOwnerEnlarge(owner);
        ResourceOwnerRemember(owner, (Datum) (1000 + i), i % 2 == 0 ? &pin_kind : &file_kind);
    }
}

void
BM_PinUnpin(benchmark::State &state)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "bench");
    fill(owner, (int) state.range(0));
    Datum value = 1;

    for (auto _ : state) {
        ResourceOwnerEnlarge(owner);
        ResourceOwnerRemember(owner, value, &pin_kind);
        ResourceOwnerForget(owner, value, &pin_kind);
        value++;
    }
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ResourceOwnerDelete(owner);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinUnpin)->Arg(0)->Arg(100)->Arg(10000);

void
BM_ForgetOld(benchmark::State &state)
{
    const int held = (int) state.range(0);
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "bench");
    fill(owner, held);
    int next = 0;

    for (auto _ : state) {
        Datum value = (Datum) (1000 + next);
        const ResourceKindDesc *kind = next % 2 == 0 ? &pin_kind : &file_kind;
        ResourceOwnerForget(owner, value, kind);
        ResourceOwnerEnlarge(owner);
        ResourceOwnerRemember(owner, value, kind);
        if (++next == held)
            next = 0;
    }
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ResourceOwnerDelete(owner);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForgetOld)->Arg(100)->Arg(10000);

void
BM_ReleaseAll(benchmark::State &state)
{
    const int held = (int) state.range(0);

    for (auto _ : state) {
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "bench");
        fill(owner, held);
        ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        ResourceOwnerDelete(owner);
    }
    state.SetItemsProcessed(state.iterations() * held);
}
BENCHMARK(BM_ReleaseAll)->Arg(10)->Arg(1000);

} // namespace

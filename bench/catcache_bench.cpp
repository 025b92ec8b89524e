/*
 * catcache_bench.cpp
 *    Catalog-cache lookups and invalidation, over memory catalogs.
 *
 *  - CacheHitOneKey: a role by OID that the cache holds, and its release: one hash, one
 *    bucket probe, a reference remembered and forgotten by the resource owner; no allocation.
 *  - CacheHitFourKeys: the same through a four-key cache (operator-family members).
 *  - InvalidateOneEntry: executing the catalog-cache message of one held key: the entry is
 *    freed and the cache's callbacks run. Each iteration loads the entry again first, with
 *    the clock stopped.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace {

/* One session, with a role and an operator-family member in the catalogs. */
void
ensure_catalogs(void)
{
    /*
     * Kept to the end of the program: the process-exit path gives back its process entry,
     * and the session's destructor, run after that, would end a transaction without one.
     */
    static CatalogSession *session = nullptr;
    if (session != nullptr)
        return;
    session = new CatalogSession();
    FormData_qz_authid role = {};
    role.oid = 10;
    namestrcpy(&role.rolname, "admin");
    session->catalogs().add_row(AUTHID_LAYOUT, &role, sizeof(role));
    FormData_qz_amop member = {};
    member.oid = 9000;
    member.amopfamily = 1976;
    member.amoplefttype = 23;
    member.amoprighttype = 23;
    member.amopstrategy = 1;
    member.amoppurpose = 's';
    member.amopopr = 97;
    member.amopmethod = 403;
    session->catalogs().add_row(AMOP_LAYOUT, &member, sizeof(member));
}

void
CacheHitOneKey(benchmark::State &state)
{
    ensure_catalogs();
    ReleaseSysCache(SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(10)));
    for (auto _ : state) {
        HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(10));
        benchmark::DoNotOptimize(tuple);
        ReleaseSysCache(tuple);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CacheHitOneKey);

void
CacheHitFourKeys(benchmark::State &state)
{
    ensure_catalogs();
    auto lookup = [] {
        return SearchSysCache4(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(1976),
                               ObjectIdGetDatum(23), ObjectIdGetDatum(23), Int16GetDatum(1));
    };
    ReleaseSysCache(lookup());
    for (auto _ : state) {
        HeapTuple tuple = lookup();
        benchmark::DoNotOptimize(tuple);
        ReleaseSysCache(tuple);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CacheHitFourKeys);

void
InvalidateOneEntry(benchmark::State &state)
{
    ensure_catalogs();
    InvalidationMessage message = {};
    message.catcache.id = CACHE_ROLE_BY_OID;
    message.catcache.database_id = InvalidOid;
    message.catcache.hash_value = GetSysCacheHashValue1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(10));
    for (auto _ : state) {
        state.PauseTiming();
        ReleaseSysCache(SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(10)));
        state.ResumeTiming();
        LocalExecuteInvalidationMessage(&message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InvalidateOneEntry);

} // namespace

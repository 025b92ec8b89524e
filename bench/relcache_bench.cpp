/*
 * relcache_bench.cpp
 *    Relation-cache lookups over memory catalogs.
 *
 *  - CacheHit: the entry of a relation the cache holds, and its release: one hash probe, a
 *    reference counted and remembered and forgotten by the resource owner; no allocation.
 *  - BuildEntry: a miss: the entry is built from qz_class and qz_attribute rows (three
 *    columns) and dropped again by an invalidation, with the clock stopped.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "catalog/qz_attribute.h"
#include "miscadmin.h"
#include "utils/relcache.h"

namespace {

const CatalogLayout BENCH_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID}};

constexpr Oid kBenchRelation = 16384;

/* One session whose catalogs describe a three-column view. */
void
ensure_relcache_catalogs(void)
{
    static std::unique_ptr<CatalogSession> session;
    if (session != nullptr)
        return;
    MyDatabaseId = 5;
    MyDatabaseTableSpace = 1663;
    session = std::make_unique<CatalogSession>();
    RelationCacheInitialize();
    FormData_qz_class row = {};
    row.oid = kBenchRelation;
    namestrcpy(&row.relname, "bench");
    row.relkind = RELKIND_VIEW;
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relnatts = 3;
    session->catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    for (int i = 1; i <= 3; i++) {
        FormData_qz_attribute att = {};
        att.attrelid = kBenchRelation;
        namestrcpy(&att.attname, "c");
        att.atttypid = 23;
        att.attlen = 4;
        att.attnum = (int16) i;
        att.atttypmod = -1;
        att.attbyval = true;
        att.attalign = 'i';
        att.attstorage = 'p';
        session->catalogs().add_row(BENCH_ATTRIBUTE_LAYOUT, &att, sizeof(att), false);
    }
}

void
CacheHit(benchmark::State &state)
{
    ensure_relcache_catalogs();
    RelationClose(RelationIdGetRelation(kBenchRelation));
    for (auto _ : state) {
        Relation relation = RelationIdGetRelation(kBenchRelation);
        benchmark::DoNotOptimize(relation);
        RelationClose(relation);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CacheHit);

void
BuildEntry(benchmark::State &state)
{
    ensure_relcache_catalogs();
    for (auto _ : state) {
        Relation relation = RelationIdGetRelation(kBenchRelation);
        benchmark::DoNotOptimize(relation);
        RelationClose(relation);
        state.PauseTiming();
        RelationCacheInvalidateEntry(kBenchRelation);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BuildEntry);

} // namespace

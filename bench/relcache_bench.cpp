/*
 * relcache_bench.cpp
 *    Relation-cache lookups over memory catalogs.
 *
 *  - CacheHit: the entry of a relation the cache holds, and its release: one hash probe, a
 *    reference counted and remembered and forgotten by the resource owner; no allocation.
 *  - BuildEntry: a miss: the entry is built from qz_class and qz_attribute rows (three
 *    columns) and dropped again by an invalidation, with the clock stopped.
 *  - StartupFromInitFiles: the relation-cache part of a process start with both init files
 *    present: the shared and the database's file loaded (9 catalogs, 13 indexes).
 *  - StartupHardWired: the same start without the files, as far as it goes without reading
 *    catalogs: the 9 hard-wired entries built from their column records (the slow path then
 *    builds the 13 critical indexes from catalog scans, which this does not count).
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "catalog/qz_attribute.h"
#include "miscadmin.h"
#include "utils/hsearch.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "../src/test/unit/utils/cache/relcache_init_test_support.h"
#include "../src/test/unit/support/scratch_root.h"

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
    /* Never destroyed: at exit its destructor would abort a transaction of a gone process. */
    static CatalogSession *session = nullptr;
    if (session != nullptr)
        return;
    MyDatabaseId = 5;
    MyDatabaseTableSpace = 1663;
    session = new CatalogSession();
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

/*
 * A scratch data directory with the relation maps bootstrap leaves for the hard-wired
 * catalogs and the two init files written from hand-made index entries. It runs before the
 * lookup benchmarks (a process that has applied invalidations writes no file), and each
 * start-up benchmark leaves the cache empty for them.
 */
void
ensure_init_files(void)
{
    static bool ready = false;
    if (ready)
        return;
    ensure_relcache_catalogs();
    std::string pattern_text = scratch_parent() + "/norvex_relcache_bench_XXXXXX";
    char *pattern = pattern_text.data();
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        abort();
    for (const char *dir : {"global", "base", "base/5"})
        mkdir(dir, 0700);
    DatabasePath = (char *) "base/5";
    ProcessingMode saved = Mode;
    SetProcessingMode(BootstrapProcessing);
    RelationMapInitialize();
    for (Oid oid : {1260, 1261, 1262, 3592, 6100})
        RelationMapUpdateMap(oid, oid, true, true);
    for (Oid oid : {1247, 1249, 1255, 1259})
        RelationMapUpdateMap(oid, oid, false, true);
    RelationMapFinishBootstrap();
    SetProcessingMode(saved);
    RelationCacheInitialize();
    RelationMapInitializePhase2();
    RelationMapInitializePhase3();
    for (bool shared : {true, false}) {
        form_hardwired_entries(shared);
        if (shared)
            for (const InitTestIndex &index : kSharedIndexes)
                relcache_init_add_index_entry(index, true);
        else
            for (const InitTestIndex &index : kLocalIndexes)
                relcache_init_add_index_entry(index, false);
        write_relcache_init_file(shared);
    }
    ready = true;
}

/* Frees every entry and empties the hash, as a new process starts. */
void
empty_relation_cache(void)
{
    HashScanStatus status;
    hash_seq_init(&status, RelationIdCache);
    while (RelIdCacheEnt *element = (RelIdCacheEnt *) hash_seq_search(&status)) {
        Relation relation = element->reldesc;
        hash_search(RelationIdCache, &element->reloid, HASHACT_REMOVE, nullptr);
        RelationFreeEntry(relation, false);
    }
}

void
StartupFromInitFiles(benchmark::State &state)
{
    ensure_init_files();
    for (auto _ : state) {
        state.PauseTiming();
        empty_relation_cache();
        state.ResumeTiming();
        bool loaded = load_relcache_init_file(true) && load_relcache_init_file(false);
        if (!loaded)
            state.SkipWithError("an init file was rejected");
    }
    empty_relation_cache();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StartupFromInitFiles);

void
StartupHardWired(benchmark::State &state)
{
    ensure_init_files();
    for (auto _ : state) {
        state.PauseTiming();
        empty_relation_cache();
        state.ResumeTiming();
        form_hardwired_entries(true);
        form_hardwired_entries(false);
    }
    empty_relation_cache();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StartupHardWired);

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

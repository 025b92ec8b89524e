/*
 * typcache_bench.cpp
 *    Type-cache hits, over memory catalogs.
 *
 *  - HitBaseType: an integer-like type whose equality, comparison and hash support are
 *    already determined: one hash probe under the type cache's hash, the status bits tested,
 *    the pending-lookup list pushed and popped; no catalog access, no allocation.
 *  - HitCompositeType: the same for a composite type asking for its row descriptor too,
 *    which also keeps the relation-to-row-type map entry current.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "catalog/qz_type.h"
#include "utils/typcache.h"

namespace {

constexpr Oid BENCH_INT = 77001;
constexpr Oid BENCH_ROW = 77002;
constexpr Oid BENCH_ROW_REL = 77102;

void
add_bench_type(CatalogFixture &catalogs, Oid oid, char kind, int16 length, Oid relid)
{
    FormData_qz_type row = {};
    row.oid = oid;
    namestrcpy(&row.typname, psprintf("bench%u", oid));
    row.typlen = length;
    row.typbyval = length == 4;
    row.typtype = kind;
    row.typisdefined = true;
    row.typrelid = relid;
    row.typalign = 'i';
    row.typstorage = 'p';
    row.typtypmod = -1;
    catalogs.add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
}

void
ensure_types(void)
{
    /*
     * Kept to the end of the program: the process-exit path gives back its process entry,
     * and the session's destructor, run after that, would end a transaction without one.
     */
    static CatalogSession *session = nullptr;
    if (session != nullptr)
        return;
    session = new CatalogSession();
    CatalogFixture &catalogs = session->catalogs();
    add_bench_type(catalogs, BENCH_INT, 'b', 4, InvalidOid);
    add_bench_type(catalogs, BENCH_ROW, 'c', -1, BENCH_ROW_REL);
    Relation relation = make_relation(BENCH_ROW_REL, "benchrow", 'c', {KIND_INT4, KIND_INT4});
    relation->rd_att->row_type = BENCH_ROW;
    relation->rd_att->reference_count = 1;
    placeholder_relcache_add(relation);
}

void
HitBaseType(benchmark::State &state)
{
    ensure_types();
    const int flags = TCR_EQ_OPERATOR | TCR_CMP_FUNCTION | TCR_HASH_FUNCTION;
    lookup_type_cache(BENCH_INT, flags);
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup_type_cache(BENCH_INT, flags));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HitBaseType);

void
HitCompositeType(benchmark::State &state)
{
    ensure_types();
    const int flags = TCR_ROW_DESC | TCR_EQ_OPERATOR;
    lookup_type_cache(BENCH_ROW, flags);
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup_type_cache(BENCH_ROW, flags));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HitCompositeType);

} // namespace

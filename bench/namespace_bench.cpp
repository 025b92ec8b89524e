/*
 * namespace_bench.cpp
 *    Name lookup along the search path, over memory catalogs.
 *
 *  - UnqualifiedTableName: RelnameGetRelid of a table in the second schema of an unchanged
 *    path ("app, public"): the path check is one flag test and one role comparison, then
 *    one catalog-cache probe per schema (qz_catalog and app miss through negative entries,
 *    public hits).
 *  - UnqualifiedRangeVarNoLock: the same through RangeVarGetRelidExtended without a lock.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include "../src/test/unit/utils/cache/catalog_test_support.h"
#include "catalog/namespace.h"
#include "catalog/qz_class.h"
#include "catalog/qz_namespace.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"

namespace {

/* One session: a superuser, the schemas qz_catalog, public and app, a table in public. */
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
    role.rolsuper = true;
    session->catalogs().add_row(AUTHID_LAYOUT, &role, sizeof(role));
    for (auto [oid, name] : {std::pair<Oid, const char *>{11, "qz_catalog"}, {2200, "public"},
                             {3000, "app"}}) {
        FormData_qz_namespace schema = {};
        schema.oid = oid;
        namestrcpy(&schema.nspname, name);
        session->catalogs().add_row(NAMESPACE_LAYOUT, &schema, sizeof(schema));
    }
    FormData_qz_class relation = {};
    relation.oid = 40000;
    namestrcpy(&relation.relname, "orders");
    relation.relnamespace = 2200;
    relation.relkind = RELKIND_RELATION;
    relation.relpersistence = 'p';
    session->catalogs().add_row(CLASS_LAYOUT, &relation, sizeof(relation));
    SetUserIdAndSecContext(10, 0);
    namespace_search_path = (char *) "app, public";
    InitializeSearchPath();
    assign_search_path(namespace_search_path, nullptr);
}

void
UnqualifiedTableName(benchmark::State &state)
{
    ensure_catalogs();
    if (RelnameGetRelid("orders") != 40000)
        state.SkipWithError("the table is not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(RelnameGetRelid("orders"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnqualifiedTableName);

void
UnqualifiedRangeVarNoLock(benchmark::State &state)
{
    ensure_catalogs();
    RangeVar *relation = makeRangeVar(nullptr, (char *) "orders", -1);
    if (RangeVarGetRelidExtended(relation, NoLock, 0, nullptr, nullptr) != 40000)
        state.SkipWithError("the table is not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(RangeVarGetRelidExtended(relation, NoLock, 0, nullptr, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnqualifiedRangeVarNoLock);

} // namespace

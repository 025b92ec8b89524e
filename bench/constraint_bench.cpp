/*
 * constraint_bench.cpp
 *    Constraints of a new table over heap catalogs (sequential catalog scans: no system
 *    index is used, so the figures are an upper bound on what indexed catalogs cost).
 *
 *  - NewTableConstraints: a 100-column table gets 100 unnamed CHECK constraints (one per
 *    column, names chosen) and 100 not-null constraints; the table's class and column rows
 *    are written with the clock stopped. Each iteration runs in its own transaction, which
 *    is aborted, so the catalogs the next one scans hold only dead rows of earlier ones.
 */
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../src/test/unit/catalog/catalog_writer_support.h"
#include "catalog/heap.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"

namespace {

constexpr int kBenchColumns = 100;

class ConstraintBenchSession : public CatalogWriterTest
{
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void stop() { TearDown(); }
    void next_transaction() { end_own_transaction(false); }

    Relation new_table(Oid oid, const std::vector<std::string> &names)
    {
        std::vector<const char *> columns;
        for (const std::string &name : names)
            columns.push_back(name.c_str());
        writer_catalog(CONSTRAINT_LAYOUT);
        Relation table = add_table(oid, ("bench" + std::to_string(oid)).c_str(), columns);
        CommandCounterIncrement();
        return table;
    }
};

void
NewTableConstraints(benchmark::State &state)
{
    ConstraintBenchSession session;
    session.start();
    std::vector<std::string> names;
    for (int i = 0; i < kBenchColumns; i++)
        names.push_back("c" + std::to_string(i + 1));
    Oid oid = 60000;

    for (auto _ : state) {
        state.PauseTiming();
        Relation table = session.new_table(oid++, names);
        List *checks = NIL;
        List *not_nulls = NIL;
        for (int i = 0; i < kBenchColumns; i++) {
            Node *expr = (Node *) make_opclause(
                521, BOOLOID, false,
                (Node *) makeVar(1, (AttrNumber) (i + 1), INT4OID, -1, InvalidOid, 0),
                (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(0), false, true),
                InvalidOid, InvalidOid);
            Constraint *check = makeNode(Constraint);
            check->contype = CONSTR_CHECK;
            check->cooked_expr = nodeToString(expr);
            check->is_enforced = true;
            check->initially_valid = true;
            checks = lappend(checks, check);

            Constraint *not_null = makeNode(Constraint);
            not_null->contype = CONSTR_NOTNULL;
            not_null->keys = list_make1(makeString(pstrdup(names[i].c_str())));
            not_null->is_enforced = true;
            not_null->initially_valid = true;
            not_nulls = lappend(not_nulls, not_null);
        }
        state.ResumeTiming();

        AddRelationNotNullConstraints(table, not_nulls, NIL, NIL);
        List *stored = AddRelationNewConstraints(table, NIL, checks, false, true, false, nullptr);
        benchmark::DoNotOptimize(stored);

        state.PauseTiming();
        session.next_transaction();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBenchColumns);
    session.stop();
}
BENCHMARK(NewTableConstraints)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

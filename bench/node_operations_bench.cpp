/*
 * node_operations_bench.cpp
 *    Throughput of the generic operations over node trees on a large analysed query: deep
 *    copy, equality with an identical copy, the expression walker and mutator, and query
 *    jumbling. Each figure is in nodes per second, so the cost per node can be compared
 *    across tree sizes (it must not grow with the tree).
 *
 * The query is "SELECT f(c1 + k1), ... FROM t WHERE c1 = k1 AND ... " with n columns: per
 * column a target entry over a function of an operator over a column and a constant, and one
 * comparison in the qualification. Copies go to a context of the benchmark's own, reset after
 * each one, so the copy figures include the allocator.
 */
#include <benchmark/benchmark.h>

#include "norvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "nodes/queryjumble.h"
#include "utils/memutils.h"

namespace {

constexpr Oid INT4_OID = 23;

struct ScratchContext
{
    MemoryContext context;
    MemoryContext previous;

    ScratchContext()
    {
        context = AllocSetContextCreate(TopMemoryContext, "bench", MEMCTX_SIZES_DEFAULT);
        previous = MemoryContextSwitchTo(context);
    }
    ~ScratchContext()
    {
        MemoryContextSwitchTo(previous);
        MemoryContextDelete(context);
    }
};

Node *column_term(int column)
{
    Var *var = makeVar(1, (int16) column, INT4_OID, -1, InvalidOid, 0);
    var->location = 7 * column;
    Const *constant = makeConst(INT4_OID, -1, InvalidOid, 4, Int32GetDatum(column), false, true);
    constant->location = 7 * column + 3;
    return (Node *) make_opclause(551, INT4_OID, false, (Node *) var, (Node *) constant,
                                  InvalidOid, InvalidOid);
}

Query *large_query(int columns)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = 16384;
    rte->eref = makeAlias("t", NIL);
    query->rtable = list_make1(rte);

    List *quals = NIL;
    for (int column = 1; column <= columns; column++) {
        FuncExpr *func = makeFuncExpr(1000 + column, INT4_OID, list_make1(column_term(column)),
                                      InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
        query->targetList = lappend(query->targetList,
                                    makeTargetEntry((Node *) func, (int16) column, nullptr, false));
        quals = lappend(quals, column_term(column));
    }
    RangeTblRef *ref = makeNode(RangeTblRef);
    ref->rtindex = 1;
    query->jointree = makeFromExpr(list_make1(ref), (Node *) make_andclause(quals));
    return query;
}

bool count_nodes(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    (*(int64 *) context)++;
    if (IsA(node, Query))
        return query_tree_walker_impl((Query *) node, count_nodes, context, 0);
    return expression_tree_walker_impl(node, count_nodes, context);
}

int64 node_count(Query *query)
{
    int64 count = 0;
    count_nodes((Node *) query, &count);
    return count;
}

Node *copy_through(Node *node, void *context)
{
    if (node != nullptr && IsA(node, Query))
        return (Node *) query_tree_mutator_impl((Query *) node, copy_through, context, 0);
    return expression_tree_mutator_impl(node, copy_through, context);
}

void BM_CopyObject(benchmark::State &state)
{
    ScratchContext scratch;
    Query *query = large_query((int) state.range(0));
    MemoryContext copies = AllocSetContextCreate(scratch.context, "copies", MEMCTX_SIZES_DEFAULT);
    for (auto _ : state) {
        MemoryContext previous = MemoryContextSwitchTo(copies);
        benchmark::DoNotOptimize(copyObject(query));
        MemoryContextSwitchTo(previous);
        MemoryContextReset(copies);
    }
    state.SetItemsProcessed(state.iterations() * node_count(query));
}
BENCHMARK(BM_CopyObject)->Arg(10)->Arg(1000)->Arg(20000);

void BM_Equal(benchmark::State &state)
{
    ScratchContext scratch;
    Query *query = large_query((int) state.range(0));
    Query *copy = copyObject(query);
    for (auto _ : state)
        benchmark::DoNotOptimize(equal(query, copy));
    state.SetItemsProcessed(state.iterations() * node_count(query));
}
BENCHMARK(BM_Equal)->Arg(10)->Arg(1000)->Arg(20000);

void BM_ExpressionWalker(benchmark::State &state)
{
    ScratchContext scratch;
    Query *query = large_query((int) state.range(0));
    int64 count = 0;
    for (auto _ : state) {
        count = 0;
        count_nodes((Node *) query, &count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExpressionWalker)->Arg(10)->Arg(1000)->Arg(20000);

void BM_ExpressionMutator(benchmark::State &state)
{
    ScratchContext scratch;
    Query *query = large_query((int) state.range(0));
    MemoryContext copies = AllocSetContextCreate(scratch.context, "copies", MEMCTX_SIZES_DEFAULT);
    for (auto _ : state) {
        MemoryContext previous = MemoryContextSwitchTo(copies);
        benchmark::DoNotOptimize(copy_through((Node *) query, nullptr));
        MemoryContextSwitchTo(previous);
        MemoryContextReset(copies);
    }
    state.SetItemsProcessed(state.iterations() * node_count(query));
}
BENCHMARK(BM_ExpressionMutator)->Arg(10)->Arg(1000)->Arg(20000);

void BM_JumbleQuery(benchmark::State &state)
{
    ScratchContext scratch;
    Query *query = large_query((int) state.range(0));
    MemoryContext states = AllocSetContextCreate(scratch.context, "jumble", MEMCTX_SIZES_DEFAULT);
    for (auto _ : state) {
        MemoryContext previous = MemoryContextSwitchTo(states);
        benchmark::DoNotOptimize(JumbleQuery(query));
        MemoryContextSwitchTo(previous);
        MemoryContextReset(states);
    }
    state.SetItemsProcessed(state.iterations() * node_count(query));
}
BENCHMARK(BM_JumbleQuery)->Arg(10)->Arg(1000)->Arg(20000);

} // namespace

/*
 * parser_bench.cpp
 *    Speed of the raw parser: a long script of multi-row INSERT statements (bytes per
 *    second, the rate of loading a dump), and short statements one call each (statements
 *    per second, the rate of a simple-query workload). Each parse runs in a memory context
 *    reset after it, as the command loop's per-message context is.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "mb/qz_wchar.h"
#include "parser/parser.h"
#include "utils/memutils.h"

namespace {

std::string
insert_script(size_t size)
{
    std::string script;
    for (int statement = 0; script.size() < size; statement++) {
        script += "INSERT INTO public.orders (id, customer, placed_at, total, note) VALUES\n";
        for (int row = 0; row < 100; row++) {
            int id = statement * 100 + row;
            script += "  (" + std::to_string(id) + ", 'customer " + std::to_string(id % 977) +
                      "', '2024-05-01 12:" + std::to_string(10 + row % 50) + ":00', " +
                      std::to_string(id % 1000) + "." + std::to_string(id % 100) +
                      ", E'note\\twith an escape')" + (row < 99 ? ",\n" : ";\n");
        }
    }
    return script;
}

void
BM_ParseInsertScript(benchmark::State &state)
{
    SetDatabaseEncoding(QZ_UTF8);
    std::string script = insert_script(4 * 1024 * 1024);
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "parser bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext saved = MemoryContextSwitchTo(context);

    for (auto _ : state) {
        List *trees = raw_parser(script.c_str(), PARSE_MODE_DEFAULT);
        benchmark::DoNotOptimize(trees);
        MemoryContextReset(context);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) script.size());

    MemoryContextSwitchTo(saved);
    MemoryContextDelete(context);
}
BENCHMARK(BM_ParseInsertScript)->Unit(benchmark::kMillisecond);

void
BM_ParseShortStatements(benchmark::State &state)
{
    SetDatabaseEncoding(QZ_UTF8);
    const std::vector<std::string> statements = {
        "SELECT balance FROM wallets WHERE id = $1",
        "UPDATE wallets SET balance = balance + $1 WHERE id = $2",
        "INSERT INTO movements (wallet, shop, amount, noted_at) VALUES ($1, $2, $3, "
        "CURRENT_TIMESTAMP)",
        "BEGIN",
        "COMMIT",
        "SELECT c.name, count(*) FROM customers c JOIN orders o ON o.customer = c.id "
        "WHERE o.placed_at >= now() - interval '1 day' GROUP BY c.name ORDER BY 2 DESC LIMIT 10",
        "SET search_path = public",
        "SHOW work_mem",
    };
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "parser bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext saved = MemoryContextSwitchTo(context);

    size_t next = 0;
    for (auto _ : state) {
        List *trees = raw_parser(statements[next].c_str(), PARSE_MODE_DEFAULT);
        benchmark::DoNotOptimize(trees);
        MemoryContextReset(context);
        next = (next + 1) % statements.size();
    }
    state.SetItemsProcessed(state.iterations());

    MemoryContextSwitchTo(saved);
    MemoryContextDelete(context);
}
BENCHMARK(BM_ParseShortStatements);

} // namespace

/*
 * robustness_test.cpp
 *    Input the parser must survive: nesting deeper than its stacks, and random and mutated
 *    statements. Every outcome is a tree or an ERROR with a SQLSTATE; a syntax error's
 *    cursor lies within the text; nothing of a failed parse stays on the error-context
 *    stack.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "mb/qz_wchar.h"
#include "parser/parser.h"
#include "utils/memutils.h"

namespace {

struct Outcome
{
    bool ok = false;
    std::string message;
    int sqlstate = 0;
    int position = 0;
};

/* Parses in a context of its own, deleted afterwards; reports are not written. */
Outcome
parse_quietly(const std::string &sql)
{
    Outcome outcome;
    MemoryContext caller = CurrentMemoryContext;
    MemoryContext scratch = AllocSetContextCreate(caller, "robustness", MEMCTX_SIZES_DEFAULT);
    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = [](ErrorData *edata) { edata->to_server_log = false; };

    MemoryContextSwitchTo(scratch);
    QZ_TRY();
    {
        (void) raw_parser(sql.c_str(), PARSE_MODE_DEFAULT);
        outcome.ok = true;
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        outcome.message = edata->message;
        outcome.sqlstate = edata->sqlstate;
        outcome.position = edata->cursor_position;
    }
    QZ_END_TRY();
    emit_log_hook = saved_hook;
    MemoryContextSwitchTo(caller);
    MemoryContextDelete(scratch);
    return outcome;
}

std::string
nested(int depth)
{
    return "select " + std::string(depth, '(') + "1" + std::string(depth, ')');
}

TEST(ParserRobustness, DeepNestingFailsCleanly)
{
    /* The stacks grow from 200 entries; deep nesting within 10,000 entries parses. */
    EXPECT_TRUE(parse_quietly(nested(3000)).ok);

    std::string minuses;
    for (int i = 0; i < 20000; i++)
        minuses += "- ";
    for (const std::string &deep : {nested(20000), "select " + minuses + "1"}) {
        ErrorContextFrame *before = error_context_stack;
        Outcome outcome = parse_quietly(deep);
        ASSERT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.sqlstate, ERRCODE_SYNTAX_ERROR);
        EXPECT_EQ(outcome.message.rfind("memory exhausted at or near", 0), 0u) << outcome.message;
        EXPECT_EQ(error_context_stack, before);
    }
    /* and the parser works afterwards */
    EXPECT_TRUE(parse_quietly("select 1").ok);
}

/* Statements covering the grammar's families, the seeds of the mutations. */
const char *const seeds[] = {
    "select a, b.c, -5, 'x''y', E'\\n', $1, $$d$$ from t as x(a) join u using (k) where a > 1 "
    "group by rollup (a) having count(*) > 0 window w as (partition by a) order by 1 desc "
    "nulls last limit 3 offset 2 for update of t skip locked",
    "with recursive r(n) as (select 1 union all select n + 1 from r) select * from r",
    "select case when a is not null then array[1, 2][1] else (select 1) end, x::int[], "
    "interval '1' day to second(3), cast(y as numeric(10, 2)), f(a => 1, variadic b)",
    "select json_object('a' : 1 returning json), json_array(1, 2 absent on null), "
    "x is json object with unique keys, json_value(j, '$.a' default 1 on empty)",
    "select * from xmltable('/r' passing x columns a int path 'a' default 0 not null), "
    "json_table(j, '$' columns (a int path '$.a', nested path '$.b' columns (c int)))",
    "insert into t (a, b[1]) values (1, default), (2, 3) on conflict (a) where a > 0 do "
    "update set (a, b) = (select 1, 2) where t.a < 0 returning with (old as o) *",
    "update only t u set a = 1 from s where current of c; delete from t using s returning *",
    "merge into t using s on t.a = s.a when matched and t.b then update set b = 1 when not "
    "matched by source then delete when not matched then insert values (1)",
    "begin isolation level serializable; set local a.b = on; show all; commit and chain",
    "copy t (a) from stdin (format csv, force_null *); copy (select 1) to stdout csv header",
    "explain (analyze, format json) select sum(x) over (rows between 1 preceding and "
    "current row exclude ties) from t",
    "vacuum full freeze verbose analyze t (a); cluster verbose i on t; reindex table t",
    "declare c scroll cursor with hold for select 1; fetch absolute -1 from c; close all",
    "comment on function f(in a int, out text) is 'x'; security label on role r is null",
    "select U&'\\0061' uescape '!', U&\"a\\0062\", b'101', x'ff', 1_000, 0x1F, 1.5e-3",
    "prepare p (int) as values ($1); execute p(1); deallocate all; lock t in share mode",
};

/* Random pieces of SQL: keywords, names, literals, punctuation. */
const char *const fragments[] = {
    "select", "from", "where", "(", ")", "[", "]", ",", ";", ".", "::", "..", ":=", "=>",
    "'a'", "E'\\x41'", "$$b$$", "$1", "1", "1.5", "0x1", "*", "+", "-", "~", "/*", "*/",
    "--", "\n", "not", "in", "like", "is", "null", "json", "with", "nulls", "first",
    "format", "without", "time", "zone", "U&'x'", "uescape", "'!'", "\"q\"", "case", "when",
    "then", "end", "over", "partition", "by", "rows", "between", "and", "or", "values",
    "insert", "into", "update", "set", "delete", "merge", "using", "on", "array", "row",
};

TEST(ParserRobustness, RandomAndMutatedStatementsNeverCrash)
{
    int saved_encoding = GetDatabaseEncoding();
    SetDatabaseEncoding(QZ_UTF8);
    std::mt19937 random(20240517);
    ErrorContextFrame *before = error_context_stack;
    int parsed = 0;
    int refused = 0;

    auto check = [&](const std::string &sql) {
        Outcome outcome = parse_quietly(sql);
        ASSERT_EQ(error_context_stack, before) << sql;
        if (outcome.ok) {
            parsed++;
            return;
        }
        refused++;
        EXPECT_NE(outcome.sqlstate, 0) << sql;
        if (outcome.sqlstate == ERRCODE_SYNTAX_ERROR) {
            EXPECT_TRUE(outcome.position >= 1 && outcome.position <= (int) sql.size() + 1)
                << outcome.position << ": " << outcome.message << "\n" << sql;
        }
    };

    for (const char *seed : seeds)
        check(seed);

    for (int round = 0; round < 4000; round++) {
        std::string sql = seeds[random() % lengthof(seeds)];
        int edits = 1 + random() % 4;
        for (int e = 0; e < edits && !sql.empty(); e++) {
            size_t at = random() % sql.size();
            switch (random() % 5) {
            case 0: /* delete a stretch */
                sql.erase(at, 1 + random() % 8);
                break;
            case 1: /* insert a fragment */
                sql.insert(at, std::string(" ") + fragments[random() % lengthof(fragments)] + " ");
                break;
            case 2: /* replace a byte by any byte but NUL */
                sql[at] = (char) (1 + random() % 255);
                break;
            case 3: /* cut the statement short */
                sql.resize(at);
                break;
            default: /* repeat a stretch */
                sql.insert(at, sql.substr(at, 1 + random() % 16));
                break;
            }
        }
        check(sql);
    }

    for (int round = 0; round < 2000; round++) {
        std::string sql;
        int pieces = 1 + random() % 12;
        for (int p = 0; p < pieces; p++) {
            sql += fragments[random() % lengthof(fragments)];
            sql += (random() % 3 == 0) ? "" : " ";
        }
        check(sql);
    }

    for (int round = 0; round < 1000; round++) {
        std::string sql(1 + random() % 40, ' ');
        for (char &ch : sql)
            ch = (char) (1 + random() % 255);
        check(sql);
    }

    SetDatabaseEncoding(saved_encoding);
    /* Both outcomes were reached: the mutations are neither all harmless nor all fatal. */
    EXPECT_GT(parsed, 100);
    EXPECT_GT(refused, 1000);
}

} // namespace

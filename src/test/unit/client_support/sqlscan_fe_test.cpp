/*
 * sqlscan_fe_test.cpp
 *    The statement scanner: where statements end across quotes, comments, dollar quotes,
 *    parentheses and routine bodies; the state carried between lines and the prompt it
 *    implies; variable references in their four forms; unsafe client encodings.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <map>
#include <string>
#include <vector>

#include "client_support/sqlscan.h"
#include "mb/qz_wchar.h"

namespace {

/* Variables of a test, handed to the scanner as its pass-through value. */
using SqlScanVariables = std::map<std::string, std::string>;

std::string
sqlscan_quote(const std::string &value, char quote)
{
    std::string result(1, quote);
    for (char c : value) {
        if (c == quote)
            result += quote;
        result += c;
    }
    return result + quote;
}

char *
sqlscan_lookup(const char *name, VariableQuoteKind quote_kind, void *passthrough)
{
    auto *variables = static_cast<SqlScanVariables *>(passthrough);
    if (variables == nullptr)
        return nullptr;
    auto found = variables->find(name);
    if (found == variables->end())
        return nullptr;
    switch (quote_kind) {
    case VAR_QUOTE_PLAIN:
        return fe_strdup(found->second.c_str());
    case VAR_QUOTE_SQL_LITERAL:
        return fe_strdup(sqlscan_quote(found->second, '\'').c_str());
    case VAR_QUOTE_SQL_IDENTIFIER:
        return fe_strdup(sqlscan_quote(found->second, '"').c_str());
    case VAR_QUOTE_SHELL_ARG:
        return fe_strdup(sqlscan_quote(found->second, '\'').c_str());
    }
    return nullptr;
}

const SqlScanCallbacks sqlscan_callbacks = {sqlscan_lookup};

/* What a terminal-like loop saw: every statement sent and the state after the last line. */
struct SqlScanRun
{
    std::vector<std::string> statements; /* "\\" + buffer for a backslash stop */
    std::string pending;                  /* the buffer left at the end */
    ScanOutcome last_outcome = SCAN_INCOMPLETE;
    PromptKind prompt = PROMPT_READY;
    bool in_quote = false;
};

/* Feeds lines as the terminal does: a newline joins a line to text already buffered. */
SqlScanRun
sqlscan_run(const std::vector<std::string> &lines, SqlScanVariables *variables = nullptr,
            int encoding = QZ_UTF8, bool standard_strings = true)
{
    SqlScanRun run;
    SqlScanState *state = sql_scan_create(&sqlscan_callbacks);
    sql_scan_set_passthrough(state, variables);
    ZkTextBuffer buffer;
    ZKbufferInit(&buffer);

    for (const std::string &line : lines) {
        if (buffer.len > 0)
            ZKbufferAppendChar(&buffer, '\n');
        sql_scan_setup(state, line.data(), (int) line.size(), encoding, standard_strings);
        for (;;) {
            ScanOutcome outcome = sql_scan_next(state, &buffer, &run.prompt);
            run.last_outcome = outcome;
            if (outcome == SCAN_SEMICOLON) {
                run.statements.emplace_back(buffer.data, buffer.len);
                ZKbufferReset(&buffer);
            } else if (outcome == SCAN_BACKSLASH) {
                run.statements.push_back("\\" + std::string(buffer.data, buffer.len));
                ZKbufferReset(&buffer);
            } else {
                break;
            }
        }
        run.in_quote = sql_scan_in_quote(state);
        sql_scan_finish(state);
    }
    run.pending.assign(buffer.data, buffer.len);
    ZKbufferTerm(&buffer);
    sql_scan_destroy(state);
    return run;
}

using SqlScanStatements = std::vector<std::string>;

} // namespace

TEST(ClientSqlScan, StatementsEndOnlyAtSemicolonsOutsideQuotesCommentsAndBodies)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> lines;
        SqlScanStatements statements;
        std::string pending;
    } cases[] = {
        {"a quoted semicolon stays inside its statement",
         {"select ';' ; select 2;"}, {"select ';' ;", "select 2;"}, ""},
        {"leading blanks and line comments are dropped, also after a statement",
         {"   -- note", "  select 1; -- after"}, {"select 1;"}, ""},
        {"a semicolon inside parentheses does not end the statement",
         {"select (1;", ");"}, {"select (1;\n);"}, ""},
        {"double-quoted identifiers hide semicolons and doubled quotes stay inside",
         {"select \"a;\"\"b\" from t; x"}, {"select \"a;\"\"b\" from t;"}, "x"},
        {"nested comments end only at the outermost close",
         {"/* a /* b */ ; */ select 1;"}, {"/* a /* b */ ; */ select 1;"}, ""},
        {"an operator is cut before a comment start",
         {"select 1 +/* ; */ 2;"}, {"select 1 +/* ; */ 2;"}, ""},
        {"dollar quotes hide semicolons and other tags",
         {"select $$a;b$$, $t$ $u$; $t$;"}, {"select $$a;b$$, $t$ $u$; $t$;"}, ""},
        {"dollar signs inside a name open no quote",
         {"select x$$y; select 2;"}, {"select x$$y;", "select 2;"}, ""},
        {"a backslash escapes a quote only in extended strings",
         {"select E'it\\'s;'; select 'a\\'; x"}, {"select E'it\\'s;';", "select 'a\\';"}, "x"},
        {"an escaped semicolon joins two statements into one",
         {"select 1\\; select 2;"}, {"select 1; select 2;"}, ""},
        {"a CREATE FUNCTION body keeps its semicolons",
         {"create function f() returns int begin atomic select 1; end; select 2;"},
         {"create function f() returns int begin atomic select 1; end;", "select 2;"}, ""},
        {"CREATE OR REPLACE PROCEDURE with CASE inside the body",
         {"create or replace procedure p() begin atomic",
          "select case when true then 1 end; end;"},
         {"create or replace procedure p() begin atomic\nselect case when true then 1 end; end;"},
         ""},
        {"BEGIN outside a routine definition is just a word",
         {"create table t (a int); begin; select 1;"},
         {"create table t (a int);", "begin;", "select 1;"}, ""},
        {"BEGIN inside the parameter list counts for nothing",
         {"create function f(begin int) returns int; select 1;"},
         {"create function f(begin int) returns int;", "select 1;"}, ""},
        {"the count of words starts again after each statement",
         {"select 1; create function f() begin atomic select 1; end;"},
         {"select 1;", "create function f() begin atomic select 1; end;"}, ""},
        {"a string continues after white space holding a newline",
         {"select E'a'\n'\\'; still'; select 2;"},
         {"select E'a'\n'\\'; still';", "select 2;"}, ""},
        {"without the newline the next quote starts a new string",
         {"select E'a' '\\'; x"}, {"select E'a' '\\';"}, "x"},
        {"an integer before two dots is scanned on its own",
         {"select a[1..2];"}, {"select a[1..2];"}, ""},
    };

    for (const Case &c : cases) {
        SqlScanRun run = sqlscan_run(c.lines);
        EXPECT_EQ(run.statements, c.statements) << c.what;
        EXPECT_EQ(run.pending, c.pending) << c.what;
    }
}

TEST(ClientSqlScan, OpenConstructsDecideOutcomeAndPrompt)
{
    struct Case
    {
        const char *line;
        bool standard_strings;
        ScanOutcome outcome;
        PromptKind prompt;
        bool in_quote;
    } cases[] = {
        {"", true, SCAN_INCOMPLETE, PROMPT_READY, false},
        {"   -- only a comment", true, SCAN_INCOMPLETE, PROMPT_READY, false},
        {"select 1", true, SCAN_EOL, PROMPT_CONTINUE, false},
        {"select 'a", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select 'a\\'", true, SCAN_EOL, PROMPT_CONTINUE, false},
        {"select 'a\\'", false, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select E'a", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select B'01", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select X'ff", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select U&'a", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select N'a", true, SCAN_INCOMPLETE, PROMPT_SINGLE_QUOTE, true},
        {"select 'a'", true, SCAN_EOL, PROMPT_CONTINUE, false},
        {"select \"a", true, SCAN_INCOMPLETE, PROMPT_DOUBLE_QUOTE, true},
        {"select U&\"a", true, SCAN_INCOMPLETE, PROMPT_DOUBLE_QUOTE, true},
        {"select /* a /* b */", true, SCAN_INCOMPLETE, PROMPT_COMMENT, true},
        {"select $x$ a $y$", true, SCAN_INCOMPLETE, PROMPT_DOLLAR_QUOTE, true},
        {"select (1, (2)", true, SCAN_INCOMPLETE, PROMPT_PAREN, false},
        {"select 1)", true, SCAN_EOL, PROMPT_CONTINUE, false},
        {"create function f() begin atomic select 1;", true, SCAN_INCOMPLETE,
         PROMPT_CONTINUE, false},
    };

    for (const Case &c : cases) {
        SqlScanRun run = sqlscan_run({c.line}, nullptr, QZ_UTF8, c.standard_strings);
        EXPECT_EQ(run.last_outcome, c.outcome) << c.line;
        EXPECT_EQ(run.prompt, c.prompt) << c.line;
        EXPECT_EQ(run.in_quote, c.in_quote) << c.line;
        EXPECT_TRUE(run.statements.empty()) << c.line;
    }
}

TEST(ClientSqlScan, QuotesStayOpenAcrossLinesUntilClosed)
{
    SqlScanState *state = sql_scan_create(&sqlscan_callbacks);
    ZkTextBuffer buffer;
    ZKbufferInit(&buffer);
    PromptKind prompt;
    const std::string first = "select 'one;";
    const std::string second = "two'; select 3";

    sql_scan_setup(state, first.data(), (int) first.size(), QZ_UTF8, true);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_INCOMPLETE);
    EXPECT_EQ(prompt, PROMPT_SINGLE_QUOTE);
    sql_scan_finish(state);
    EXPECT_TRUE(sql_scan_in_quote(state));

    sql_scan_setup(state, second.data(), (int) second.size(), QZ_UTF8, true);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_SEMICOLON);
    EXPECT_STREQ(buffer.data, "select 'one;two';");
    EXPECT_FALSE(sql_scan_in_quote(state));
    ZKbufferReset(&buffer);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_EOL);
    EXPECT_STREQ(buffer.data, "select 3");
    sql_scan_finish(state);

    /* A reset forgets an open quote and the depths; reselecting keeps the depths. */
    const std::string third = "select ('x";
    ZKbufferReset(&buffer);
    sql_scan_setup(state, third.data(), (int) third.size(), QZ_UTF8, true);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_INCOMPLETE);
    sql_scan_finish(state);
    sql_scan_reselect_initial_state(state);
    EXPECT_FALSE(sql_scan_in_quote(state));
    const std::string fourth = "";
    sql_scan_setup(state, fourth.data(), 0, QZ_UTF8, true);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_INCOMPLETE);
    EXPECT_EQ(prompt, PROMPT_PAREN);
    sql_scan_finish(state);
    sql_scan_reset_state(state);
    sql_scan_setup(state, fourth.data(), 0, QZ_UTF8, true);
    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_EOL);
    EXPECT_EQ(prompt, PROMPT_CONTINUE);
    sql_scan_finish(state);

    ZKbufferTerm(&buffer);
    sql_scan_destroy(state);
}

TEST(ClientSqlScan, BackslashStopsBeforeTheCommandName)
{
    SqlScanRun run = sqlscan_run({"select 1 \\g x", "select ':\\';"});
    ASSERT_EQ(run.statements.size(), 2u);
    EXPECT_EQ(run.statements[0], "\\select 1 ");
    /* After the stop the scan goes on from the command name. */
    EXPECT_EQ(run.statements[1], "g x\nselect ':\\';");

    /* Escaped colons refer to nothing. */
    SqlScanVariables variables = {{"x", "VALUE"}};
    EXPECT_EQ(sqlscan_run({"select \\:x;"}, &variables).statements,
              SqlScanStatements({"select :x;"}));
}

TEST(ClientSqlScan, VariableReferencesInTheirFourForms)
{
    SqlScanVariables variables = {
        {"v", "O'Reilly"}, {"q", "select 1; select 2"}, {"inner", "':v'"},
        {"outer", ":inner || :'v'"}, {"int", "WRONG"}, {"n", "Col\"A"}, {"p", "42"},
    };
    struct Case
    {
        const char *line;
        SqlScanStatements statements;
        std::string pending;
    } cases[] = {
        {"select :'v';", {"select 'O''Reilly';"}, ""},
        {"select :\"n\";", {"select \"Col\"\"A\";"}, ""},
        {"select :'w', :\"w\", :w;", {"select :'w', :\"w\", :w;"}, ""},
        {"select :{?v}, :{?w};", {"select TRUE, FALSE;"}, ""},
        {"select :{v}, :{?v;", {"select :{v}, :{?v;"}, ""},
        {"select :'v x', :\"v x\";", {"select :'v x', :\"v x\";"}, ""},
        {"select 1::int, a := :p;", {"select 1::int, a := 42;"}, ""},
        /* A plain value is scanned in place: its quotes, semicolons and references count. */
        {":q;", {"select 1;", "select 2;"}, ""},
        {"select :outer;", {"select ':v' || 'O''Reilly';"}, ""},
        {"select :v';", {"select O'Reilly';"}, ""},
        {"select ':v', \":v\", $$:v$$, /* :v */ 1;",
         {"select ':v', \":v\", $$:v$$, /* :v */ 1;"}, ""},
    };

    for (const Case &c : cases) {
        SqlScanRun run = sqlscan_run({c.line}, &variables);
        EXPECT_EQ(run.statements, c.statements) << c.line;
        EXPECT_EQ(run.pending, c.pending) << c.line;
    }

    /* Without variables nothing is replaced. */
    EXPECT_EQ(sqlscan_run({"select :v, :{?v};"}).statements,
              SqlScanStatements({"select :v, FALSE;"}));
}

TEST(ClientSqlScan, RecursiveExpansionIsRefusedWithAWarning)
{
    SqlScanVariables variables = {{"x", ":x"}, {"a", "1 + :b"}, {"b", ":a"}};

    testing::internal::CaptureStderr();
    SqlScanRun run = sqlscan_run({"select :x;"}, &variables);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.statements, SqlScanStatements({"select :x;"}));
    EXPECT_NE(warnings.find("skipping recursive expansion of variable \"x\""),
              std::string::npos)
        << warnings;

    testing::internal::CaptureStderr();
    run = sqlscan_run({"select :a;"}, &variables);
    warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.statements, SqlScanStatements({"select 1 + :a;"}));
    EXPECT_NE(warnings.find("variable \"a\""), std::string::npos) << warnings;
}

TEST(ClientSqlScan, UnsafeEncodingTrailingBytesNeitherQuoteNorCommand)
{
    /* In SJIS the second byte of this character is the code of a backslash. */
    const std::string character = "\x95\x5c";
    int sjis = ZKencodingFromName("SJIS");
    ASSERT_GE(sjis, 0);
    ASSERT_FALSE(ZKisServerEncoding(sjis));

    std::string extended = "select E'" + character + "'; select 2;";
    SqlScanRun run = sqlscan_run({extended}, nullptr, sjis, false);
    EXPECT_EQ(run.statements,
              SqlScanStatements({"select E'" + character + "';", "select 2;"}));

    std::string bare = "select " + character + " x;";
    run = sqlscan_run({bare}, nullptr, sjis);
    EXPECT_EQ(run.statements, SqlScanStatements({bare}));

    /* The same holds inside a variable's value, which is scanned from its own buffer. */
    SqlScanVariables variables = {{"v", "E'" + character + "'"}, {character, "named"}};
    run = sqlscan_run({"select :v, :" + character + ";"}, &variables, sjis);
    EXPECT_EQ(run.statements,
              SqlScanStatements({"select E'" + character + "', named;"}));

    /* A server encoding is not masked: there the byte is a backslash. */
    run = sqlscan_run({"select E'\\'; x"}, nullptr, QZ_UTF8);
    EXPECT_TRUE(run.statements.empty());
    EXPECT_TRUE(run.in_quote);
}

TEST(ClientSqlScan, LocationCountsLinesOfTheScannedText)
{
    SqlScanState *state = sql_scan_create(nullptr);
    ZkTextBuffer buffer;
    ZKbufferInit(&buffer);
    PromptKind prompt;
    int line = 0;
    int offset = -1;
    const std::string text = "select 1;\nselect\n  2; select 3";

    sql_scan_setup(state, text.data(), (int) text.size(), QZ_UTF8, true);
    sql_scan_get_location(state, &line, &offset);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(offset, 0);

    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_SEMICOLON);
    sql_scan_get_location(state, &line, &offset);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(offset, 9);

    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_SEMICOLON);
    sql_scan_get_location(state, &line, &offset);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(offset, 21);

    EXPECT_EQ(sql_scan_next(state, &buffer, &prompt), SCAN_EOL);
    sql_scan_get_location(state, &line, &offset);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(offset, (int) text.size());

    sql_scan_finish(state);
    ZKbufferTerm(&buffer);
    sql_scan_destroy(state);
}

/*
 * backslash_args_fe_test.cpp
 *    Reading backslash commands: names and the argument kinds, quoting and escapes, the four
 *    variable forms, semicolon stripping, pipes and whole lines, backquoted commands in
 *    active and inactive branches, and the hand-over of the input position between the
 *    statement scanner and the command reader.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "backslash_args.h"
#include "client_support/conditional.h"
#include "client_support/sqlscan.h"
#include "mb/qz_wchar.h"

namespace {

std::map<std::string, std::string> backslash_args_variables;
std::vector<int> backslash_args_statuses;

std::string
backslash_args_quote(const std::string &value, char quote)
{
    std::string result(1, quote);
    for (char c : value) {
        if (c == quote)
            result += quote;
        result += c;
    }
    return result + quote;
}

/* Like the terminal's lookup: nothing is replaced inside a branch that is not taken. */
char *
backslash_args_lookup(const char *name, VariableQuoteKind quote_kind, void *passthrough)
{
    auto *conditions = static_cast<CondStack *>(passthrough);
    if (conditions != nullptr && !cond_stack_is_active(conditions))
        return nullptr;
    auto found = backslash_args_variables.find(name);
    if (found == backslash_args_variables.end())
        return nullptr;
    switch (quote_kind) {
    case VAR_QUOTE_PLAIN:
        return fe_strdup(found->second.c_str());
    case VAR_QUOTE_SQL_LITERAL:
    case VAR_QUOTE_SHELL_ARG:
        return fe_strdup(backslash_args_quote(found->second, '\'').c_str());
    case VAR_QUOTE_SQL_IDENTIFIER:
        return fe_strdup(backslash_args_quote(found->second, '"').c_str());
    }
    return nullptr;
}

const SqlScanCallbacks backslash_args_callbacks = {backslash_args_lookup};

} // namespace

/* A terminal-like session over one line: the statement scanner and a conditional stack. */
class BackslashArgsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        state = sql_scan_create(&backslash_args_callbacks);
        conditions = cond_stack_create();
        sql_scan_set_passthrough(state, conditions);
        ZKbufferInit(&query);
        backslash_args_variables.clear();
        backslash_args_statuses.clear();
        backquote_status_callback = [](int status) { backslash_args_statuses.push_back(status); };
    }

    void TearDown() override
    {
        backquote_status_callback = nullptr;
        sql_scan_finish(state);
        sql_scan_destroy(state);
        cond_stack_destroy(conditions);
        ZKbufferTerm(&query);
    }

    /* Sets up the line and scans to its first backslash command, whose name it returns. */
    std::string start(const std::string &text, int encoding = QZ_UTF8)
    {
        line = text;
        sql_scan_setup(state, line.data(), (int) line.size(), encoding, true);
        return next_command();
    }

    /* Scans on to the next backslash command; its name, or "<none>" when none came. */
    std::string next_command()
    {
        PromptKind prompt;
        ScanOutcome outcome;
        while ((outcome = sql_scan_next(state, &query, &prompt)) == SCAN_SEMICOLON) {
            statements.emplace_back(query.data, query.len);
            ZKbufferReset(&query);
        }
        if (outcome != SCAN_BACKSLASH)
            return "<none>";
        return take(scan_command_name(state));
    }

    std::string argument(ArgumentKind kind = arg_normal, bool strip = false)
    {
        quote_mark = 'X';
        char *text = scan_command_argument(state, kind, &quote_mark, strip);
        if (text == nullptr)
            return "<none>";
        return take(text);
    }

    std::vector<std::string> arguments(ArgumentKind kind = arg_normal, bool strip = false)
    {
        std::vector<std::string> all;
        for (std::string text; (text = argument(kind, strip)) != "<none>";)
            all.push_back(text);
        return all;
    }

    static std::string take(char *text)
    {
        std::string result(text);
        fe_free(text);
        return result;
    }

    SqlScanState *state = nullptr;
    CondStack *conditions = nullptr;
    ZkTextBuffer query;
    std::string line;
    std::vector<std::string> statements;
    char quote_mark = 0;
};

using BackslashArgsList = std::vector<std::string>;

TEST_F(BackslashArgsTest, ArgumentsEndAtABackslashWhichStartsTheNextCommand)
{
    EXPECT_EQ(start("\\echo 'a''b' \"c d\" e\\tf"), "echo");
    EXPECT_EQ(arguments(), BackslashArgsList({"a'b", "\"c d\"", "e"}));
    scan_command_end(state);
    EXPECT_EQ(next_command(), "tf");
    EXPECT_EQ(arguments(), BackslashArgsList());
    scan_command_end(state);
    EXPECT_EQ(next_command(), "<none>");
}

TEST_F(BackslashArgsTest, DoubleBackslashLetsSqlFollowTheCommand)
{
    EXPECT_EQ(start("select 1 \\x on \\\\ select 2; \\q"), "x");
    EXPECT_EQ(query.data, std::string("select 1 "));
    EXPECT_EQ(argument(), "on");
    EXPECT_EQ(argument(), "<none>");
    scan_command_end(state);
    EXPECT_EQ(next_command(), "q");
    EXPECT_EQ(statements, BackslashArgsList({"select 1  select 2;"}));

    /* Only one pair is eaten: each backslash after it starts a command, here unnamed. */
    ZKbufferReset(&query);
    statements.clear();
    sql_scan_finish(state);
    EXPECT_EQ(start("\\x \\\\\\\\"), "x");
    EXPECT_EQ(argument(), "<none>");
    scan_command_end(state);
    EXPECT_EQ(next_command(), "");
    EXPECT_EQ(next_command(), "");
    EXPECT_EQ(query.len, 0u);
    EXPECT_EQ(next_command(), "<none>");
}

TEST_F(BackslashArgsTest, SingleQuotesTakeEscapesAndMustBeClosed)
{
    struct Case
    {
        const char *line;
        const char *argument;
    } cases[] = {
        {"\\echo '\\101'", "A"},
        {"\\echo '\\x41'", "A"},
        {"\\echo '\\q'", "q"},
        {"\\echo 'a\\nb\\tc'", "a\nb\tc"},
        {"\\echo 'x\\\\y'", "x\\y"},
        {"\\echo ''", ""},
        {"\\echo a'b c'd", "ab cd"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(start(c.line), "echo");
        EXPECT_EQ(argument(), c.argument) << c.line;
        EXPECT_EQ(quote_mark, '\'') << c.line;
        scan_command_end(state);
        sql_scan_finish(state);
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(start("\\echo 'never closed"), "echo");
    EXPECT_EQ(argument(), "<none>");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unterminated quoted string"),
              std::string::npos);
    sql_scan_finish(state);

    /* A typed dash and a quoted one differ only in the quote mark. */
    EXPECT_EQ(start("\\echo - '-'"), "echo");
    EXPECT_EQ(argument(), "-");
    EXPECT_EQ(quote_mark, 0);
    EXPECT_EQ(argument(), "-");
    EXPECT_EQ(quote_mark, '\'');
}

TEST_F(BackslashArgsTest, VariableReferencesInArguments)
{
    backslash_args_variables = {{"v", "it's"}, {"semi", "x;"}};

    EXPECT_EQ(start("\\echo :v :'v' :\"v\" :w :{?v} :{?w} :{v} a:v :'w' :'v"), "echo");
    struct Expected
    {
        const char *argument;
        char quote_mark;
    } expected[] = {
        {"it's", ':'}, {"'it''s'", ':'}, {"\"it's\"", ':'}, {":w", ':'}, {"TRUE", 0},
        {"FALSE", 0},  {":{v}", 0},      {"ait's", ':'},      {":'w'", ':'},
    };
    for (const Expected &e : expected) {
        EXPECT_EQ(argument(), e.argument);
        EXPECT_EQ(quote_mark, e.quote_mark) << e.argument;
    }
    /* An unfinished literal reference gives the colon, then the quote opens a string. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(argument(), "<none>");
    testing::internal::GetCapturedStderr();
    sql_scan_finish(state);

    /* Inside an inactive branch nothing is replaced. */
    cond_stack_push(conditions, BRANCH_FALSE);
    EXPECT_EQ(start("\\echo :v :'v'"), "echo");
    EXPECT_EQ(arguments(), BackslashArgsList({":v", ":'v'"}));
}

TEST_F(BackslashArgsTest, IdentifierArgumentsLoseQuotesAndCase)
{
    EXPECT_EQ(start("\\c \"MyDb\" Other \"a\"\"b\""), "c");
    EXPECT_EQ(argument(arg_sql_identifier_keep_case), "MyDb");
    EXPECT_EQ(argument(arg_sql_identifier_keep_case), "Other");
    EXPECT_EQ(argument(arg_sql_identifier_keep_case), "a\"b");
    sql_scan_finish(state);

    EXPECT_EQ(start("\\password \"Joe\"Smith"), "password");
    EXPECT_EQ(argument(arg_sql_identifier), "Joesmith");

    /* Lower-casing steps over whole characters: a trailing byte may look like a capital. */
    int sjis = ZKencodingFromName("SJIS");
    ASSERT_GE(sjis, 0);
    char text[] = "\x83\x41XY\"Q\"";
    dequote_identifier_argument(text, true, sjis);
    EXPECT_STREQ(text, "\x83\x41xyQ");
}

TEST_F(BackslashArgsTest, OnlyTypedSemicolonsAreStripped)
{
    backslash_args_variables = {{"semi", "x;"}};
    struct Case
    {
        const char *line;
        ArgumentKind kind;
        const char *argument;
    } cases[] = {
        {"\\i file.sql;", arg_normal, "file.sql"},
        {"\\i 'file.sql;'", arg_normal, "file.sql;"},
        {"\\i :semi;;", arg_normal, "x;"},
        {"\\i a';';", arg_normal, "a;"},
        {"\\! echo hi ;  ; ", arg_whole_line, "echo hi"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(start(c.line), c.line[1] == 'i' ? "i" : "!");
        EXPECT_EQ(argument(c.kind, true), c.argument) << c.line;
        sql_scan_finish(state);
    }

    /* Without stripping the whole line is kept as typed, less its leading blanks. */
    EXPECT_EQ(start("\\!   echo 'a'  :v ;"), "!");
    EXPECT_EQ(argument(arg_whole_line, false), "echo 'a'  :v ;");
}

TEST_F(BackslashArgsTest, PipesTakeTheRestOfTheLineOnlyForOutputTargets)
{
    EXPECT_EQ(start("\\o | cat > /dev/null \\x"), "o");
    EXPECT_EQ(argument(arg_file_or_pipe), "| cat > /dev/null \\x");
    EXPECT_EQ(argument(arg_file_or_pipe), "<none>");
    sql_scan_finish(state);

    EXPECT_EQ(start("\\echo |abc def"), "echo");
    EXPECT_EQ(arguments(), BackslashArgsList({"|abc", "def"}));
}

TEST_F(BackslashArgsTest, BackquotedCommandsRunOnlyInActiveBranches)
{
    backslash_args_variables = {{"v", "a b"}};

    EXPECT_EQ(start("\\set x `echo 5` pre`printf %s :'v'`post `exit 3`"), "set");
    EXPECT_EQ(argument(), "x");
    EXPECT_EQ(argument(), "5");
    EXPECT_EQ(quote_mark, '`');
    EXPECT_EQ(argument(), "prea bpost");
    EXPECT_EQ(argument(), "");
    ASSERT_EQ(backslash_args_statuses.size(), 3u);
    EXPECT_EQ(backslash_args_statuses[0], 0);
    EXPECT_NE(backslash_args_statuses[2], 0);
    sql_scan_finish(state);

    char directory[] = "/tmp/backslash_args_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string marker = std::string(directory) + "/ran";
    cond_stack_push(conditions, BRANCH_IGNORED);
    EXPECT_EQ(start("\\set x `touch " + marker + "`"), "set");
    EXPECT_EQ(argument(), "x");
    EXPECT_EQ(argument(), "touch " + marker);
    struct stat status;
    EXPECT_NE(stat(marker.c_str(), &status), 0);
    EXPECT_EQ(backslash_args_statuses.size(), 3u);
    rmdir(directory);
}

TEST_F(BackslashArgsTest, CommandsInsideVariableValuesHandBackToTheLine)
{
    backslash_args_variables = {{"cmd", "\\echo hi"}};

    EXPECT_EQ(start(":cmd there\\\\ select 1;"), "echo");
    EXPECT_EQ(arguments(), BackslashArgsList({"hi", "there"}));
    scan_command_end(state);
    EXPECT_EQ(next_command(), "<none>");
    EXPECT_EQ(statements, BackslashArgsList({"select 1;"}));
}

TEST_F(BackslashArgsTest, ParenthesisDepthIsTheStatementScannersOwn)
{
    EXPECT_EQ(start("select (1, \\if true"), "if");
    EXPECT_EQ(scanner_paren_depth(state), 1);
    set_scanner_paren_depth(state, 0);
    EXPECT_EQ(argument(), "true");
    scan_command_end(state);
    EXPECT_EQ(next_command(), "<none>");
    EXPECT_EQ(scanner_paren_depth(state), 0);
}

TEST(BackslashArgsExit, LexerFailuresEndWithStatusTwo)
{
    EXPECT_EXIT(exit_with_message("flex scanner jammed"), testing::ExitedWithCode(2),
                "flex scanner jammed");
}

/*
 * dispatch_fe_test.cpp
 *    Backslash-command dispatch on lines as the input loop hands them over: which names are
 *    commands (case rules, the describe and large-object families), what an unknown or
 *    refused command drops, extra-argument warnings, the "\\" separator that lets SQL
 *    follow, and restricted mode.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <cstring>
#include <string>

#include "client_support/conditional.h"
#include "client_support/sqlscan.h"
#include "dispatch.h"
#include "settings.h"
#include "variables.h"

namespace
{

struct DispatchRun
{
    CommandOutcome outcome;
    std::string out;
    std::string err;
    std::string rest; /* what the statement scanner then finds on the line */
};

/* Scans line up to its first backslash and runs that command. */
DispatchRun
dispatch_test_run(const char *line, bool interactive = false)
{
    terminal_settings.source_is_interactive = interactive;
    SqlScanState *scan = sql_scan_create(&terminal_scan_callbacks);
    CondStack *stack = cond_stack_create();
    sql_scan_set_passthrough(scan, stack);
    sql_scan_setup(scan, line, (int) strlen(line), ZKencodingFromName("UTF8"), true);
    ZkTextBuffer *query = ZKbufferCreate();
    ZkTextBuffer *previous = ZKbufferCreate();
    PromptKind prompt;

    DispatchRun run;
    EXPECT_EQ(sql_scan_next(scan, query, &prompt), SCAN_BACKSLASH) << line;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.outcome = run_backslash_command(scan, stack, query, previous);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    ZKbufferReset(query);
    sql_scan_next(scan, query, &prompt);
    run.rest = query->data;

    ZKbufferDestroy(query);
    ZKbufferDestroy(previous);
    sql_scan_destroy(scan);
    cond_stack_destroy(stack);
    terminal_settings.source_is_interactive = false;
    return run;
}

} // namespace

class TerminalDispatch : public testing::Test
{
protected:
    void SetUp() override
    {
        install_special_variables();
        terminal_settings.query_output = stdout;
        terminal_settings.connection = nullptr;
    }
    void TearDown() override
    {
        fe_free(restricted_key);
        restricted_key = nullptr;
        restricted_mode = false;
    }
};

TEST_F(TerminalDispatch, NamesArgumentsAndWhatIsLeftOnTheLine)
{
    struct
    {
        const char *line;
        CommandOutcome outcome;
        const char *out;
        const char *err; /* a piece of standard error, or "" for none */
        const char *rest;
    } cases[] = {
        {"\\echo a \\\\ select 1;", outcome_skip_line, "a\n", "", "select 1;"},
        {"\\foo bar \\\\ select 1;", outcome_error, "", "invalid command \\foo", ""},
        {"\\CONNECT db", outcome_error, "", "invalid command \\CONNECT", ""},
        {"\\lox", outcome_error, "", "invalid command \\lox", ""},
        {"\\lo_frobnicate 1", outcome_error, "", "invalid command \\lo_frobnicate", ""},
        {"\\COPY t FROM 'f'", outcome_error, "", "\\COPY: command not available in this build",
         ""},
        {"\\Copy t FROM 'f'", outcome_error, "", "\\Copy: command not available in this build",
         ""},
        {"\\lo_listx+", outcome_error, "", "\\lo_listx+: command not available", ""},
        {"\\dt+ foo", outcome_error, "", "\\dt+: command not available", ""},
        {"\\q extra \\\\ select 2;", outcome_terminate, "",
         "\\q: extra argument \"extra\" ignored", "select 2;"},
        {"\\echo `echo from-shell`", outcome_skip_line, "from-shell\n", "", ""},
        /* Left-over arguments are read without running what they name. */
        {"\\q `echo ran > /dev/stderr`", outcome_terminate, "",
         "\\q: extra argument \"echo ran > /dev/stderr\" ignored", ""},
        {"\\set", outcome_skip_line, nullptr, "", ""},
        {"\\unset", outcome_error, "", "\\unset: missing required argument", ""},
        {"\\setenv A=B x", outcome_error, "", "\\setenv: environment variable name must not "
                                             "contain \"=\"",
         ""},
    };
    for (const auto &test : cases) {
        DispatchRun run = dispatch_test_run(test.line);
        EXPECT_EQ(run.outcome, test.outcome) << test.line << "\n" << run.err;
        if (test.out != nullptr) {
            EXPECT_EQ(run.out, test.out) << test.line;
        }
        if (test.err[0] == '\0') {
            EXPECT_EQ(run.err, "") << test.line;
        } else {
            EXPECT_NE(run.err.find(test.err), std::string::npos) << test.line << "\n" << run.err;
        }
        EXPECT_EQ(run.rest, test.rest) << test.line;
        EXPECT_EQ(run.err.find("ran\n"), std::string::npos) << test.line;
    }

    /* The hint to \? only where someone can read it. */
    EXPECT_NE(dispatch_test_run("\\foo", true).err.find("Try \\? for help."), std::string::npos);
    EXPECT_EQ(dispatch_test_run("\\foo", false).err.find("Try \\? for help."), std::string::npos);
}

TEST_F(TerminalDispatch, RestrictedModeAllowsOnlyUnrestrictWithItsKey)
{
    EXPECT_EQ(dispatch_test_run("\\restrict").outcome, outcome_error);
    EXPECT_NE(dispatch_test_run("\\unrestrict k").err.find("not currently in restricted mode"),
              std::string::npos);
    EXPECT_EQ(dispatch_test_run("\\restrict s3cret").outcome, outcome_skip_line);
    EXPECT_TRUE(restricted_mode);

    DispatchRun refused = dispatch_test_run("\\? \\\\ select 1;");
    EXPECT_EQ(refused.outcome, outcome_error);
    EXPECT_NE(refused.err.find("backslash commands are restricted; only \\unrestrict is allowed"),
              std::string::npos);
    EXPECT_EQ(refused.out, "");

    DispatchRun wrong = dispatch_test_run("\\unrestrict other");
    EXPECT_NE(wrong.err.find("\\unrestrict: wrong key"), std::string::npos);
    EXPECT_TRUE(restricted_mode);

    EXPECT_EQ(dispatch_test_run("\\unrestrict s3cret").outcome, outcome_skip_line);
    EXPECT_FALSE(restricted_mode);
    EXPECT_EQ(dispatch_test_run("\\echo free").out, "free\n");
}

TEST_F(TerminalDispatch, SetJoinsItsArgumentsAndRefusalsFail)
{
    EXPECT_EQ(dispatch_test_run("\\set x a b c").outcome, outcome_skip_line);
    EXPECT_STREQ(variable_value(terminal_settings.variables, "x"), "abc");
    EXPECT_EQ(dispatch_test_run("\\set x").outcome, outcome_skip_line);
    EXPECT_STREQ(variable_value(terminal_settings.variables, "x"), "");
    EXPECT_EQ(dispatch_test_run("\\set a-b y").outcome, outcome_error);
    EXPECT_EQ(dispatch_test_run("\\unset a-b").outcome, outcome_skip_line);
    EXPECT_EQ(dispatch_test_run("\\set FETCH_COUNT 10abc").outcome, outcome_error);
    EXPECT_STREQ(variable_value(terminal_settings.variables, "FETCH_COUNT"), "0");

    DispatchRun listed = dispatch_test_run("\\set");
    EXPECT_NE(listed.out.find("x = ''\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("AUTOCOMMIT = 'off'\n"), std::string::npos) << listed.out;
}

/*
 * input_loop_fe_test.cpp
 *    The input loop read as an interactive terminal (standard input taken from a file,
 *    without a connection): the prompts, the end-of-file hints of IGNOREEOF, the "help",
 *    "exit" and "quit" shortcuts, and commands and statements inside a skipped branch.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <string>

#include "../../support/test_install.h"
#include "input_loop.h"
#include "settings.h"

namespace
{

struct InputLoopRun
{
    int status;
    std::string out;
    std::string err;
};

/* Runs the loop on standard input holding text, as an interactive session. */
InputLoopRun
input_loop_test_run(const std::string &text)
{
    ScratchDir scratch;
    std::string path = scratch.write("typed.txt", text);
    int saved = dup(0);
    int file = open(path.c_str(), O_RDONLY);
    dup2(file, 0);
    close(file);
    __fpurge(stdin);
    clearerr(stdin);

    InputLoopRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = run_input_loop(stdin);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();

    dup2(saved, 0);
    close(saved);
    __fpurge(stdin);
    clearerr(stdin);
    return run;
}

} // namespace

class TerminalInputLoop : public testing::Test
{
protected:
    void SetUp() override
    {
        install_special_variables();
        terminal_settings.connection = nullptr;
        terminal_settings.notty = false;
        terminal_settings.query_output = stdout;
        terminal_settings.program_name = "qzterm";
        terminal_settings.encoding = ZKencodingFromName("UTF8");
        assign_variable(terminal_settings.variables, "PROMPT1", "%R> ");
        assign_variable(terminal_settings.variables, "PROMPT2", "%R> ");
    }
    void TearDown() override { terminal_settings.notty = true; }
};

TEST_F(TerminalInputLoop, EndOfFileHintsFollowIgnoreEof)
{
    assign_variable(terminal_settings.variables, "IGNOREEOF", "2");
    InputLoopRun run = input_loop_test_run("");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "!> Use \"\\q\" to leave qzterm.\n!> \\q\n");

    assign_variable(terminal_settings.variables, "IGNOREEOF", "0");
    assign_variable(terminal_settings.variables, "QUIET", "on");
    run = input_loop_test_run("");
    EXPECT_EQ(run.out, "!> \n");
}

TEST_F(TerminalInputLoop, ShortcutsAtTheStartOfALine)
{
    InputLoopRun run = input_loop_test_run("help\n");
    EXPECT_EQ(run.out.find("!> You are using qzterm, the command-line interface to NorvexDB.\n"
                           "Type:  \\copyright for distribution terms\n"),
              0u)
        << run.out;

    /* "quit" typed inside an open string is string text, with a hint. */
    run = input_loop_test_run("select 'abc\nquit\n");
    EXPECT_NE(run.out.find("Use control-C to quit.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("'> "), std::string::npos) << run.out;

    run = input_loop_test_run("select 1\n exit\n");
    EXPECT_EQ(run.out.find("Use \\q to quit."), std::string::npos) << "leading blank: text";
    run = input_loop_test_run("select 1\nexit ;\n");
    EXPECT_NE(run.out.find("Use \\q to quit.\n"), std::string::npos) << run.out;

    /* "exit" with nothing typed ends the loop: the next line is never read. */
    run = input_loop_test_run("exit\n\\echo never\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "!> ");
    run = input_loop_test_run("exit now\n\\q\n");
    EXPECT_EQ(run.out.find("never"), std::string::npos);
}

TEST_F(TerminalInputLoop, SkippedBranchesIgnoreCommandsAndStatements)
{
    InputLoopRun run = input_loop_test_run("\\if false\n"
                                           "\\echo hidden `echo ran > /dev/stderr`\n"
                                           "select 1;\n"
                                           "\\endif\n"
                                           "\\echo shown\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("\\echo command ignored; use \\endif or Ctrl-C to exit current \\if "
                           "block"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("query ignored; use \\endif or Ctrl-C to exit current \\if block"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("ran"), std::string::npos) << "no backquoted command in a skipped branch";
    /* The ignored statement stays in the buffer until \endif, so its line continues. */
    EXPECT_EQ(run.out, "!> @> @> -> !> shown\n!> \\q\n");

    /* A statement without a connection fails, and an interactive session goes on. */
    run = input_loop_test_run("select 1;\n\\echo after\n");
    EXPECT_NE(run.err.find("You are currently not connected to a database."), std::string::npos);
    EXPECT_NE(run.out.find("after\n"), std::string::npos);
}

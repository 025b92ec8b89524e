/*
 * startup_fe_test.cpp
 *    The terminal program run as a whole against a real server: commands and scripts from
 *    the command line, variables and conditional blocks in scripts, the exit statuses of
 *    failures, ON_ERROR_STOP and lost connections, start-up files, restricted mode, and
 *    the help and version answers.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "../../support/cluster_server.h"

class TerminalProgram : public ServerProgramTest
{
protected:
    void SetUp() override
    {
        ServerProgramTest::SetUp();
        server_ = std::make_unique<ClusterServer>("local all all trust\n");
        ASSERT_TRUE(server_->started()) << server_->log();
    }
    void TearDown() override { server_.reset(); }

    /* Runs qzterm connected to the test server, without start-up files unless asked. */
    ProgramResult terminal(std::vector<std::string> args, const std::string &input = "",
                           std::vector<std::string> environment = {})
    {
        std::vector<std::string> full = {"-h", server_->socket_dir(), "-p", "5439",
                                         "-d", "template1",          "-U", "norvex"};
        full.insert(full.end(), args.begin(), args.end());
        ProgramOptions options;
        options.uid = test_account().uid;
        options.gid = test_account().gid;
        options.environment = environment;
        options.environment.push_back("QZ_COLOR=never");
        if (!input.empty())
            options.input_file = scratch_.write("stdin.txt", input);
        return run_program(program("qzterm"), full, options);
    }

    std::string script(const std::string &name, const std::string &text)
    {
        return scratch_.write(name, text);
    }

    ScratchDir scratch_;
    std::unique_ptr<ClusterServer> server_;
};

TEST_F(TerminalProgram, CommandsAndScriptsFromTheCommandLine)
{
    struct
    {
        const char *what;
        std::vector<std::string> args;
        const char *input;
        int status;
        const char *out;
        const char *err; /* a piece of standard error, or "" for none at all */
    } cases[] = {
        {"a backslash command", {"-X", "-c", "\\echo hi"}, "", 0, "hi\n", ""},
        {"-n drops the newline, a quoted -n does not",
         {"-X", "-c", "\\echo -n a", "-c", "\\echo '-n' b"}, "", 0, "a-n b\n", ""},
        {"\\warn writes to standard error", {"-X", "-c", "\\warn careful"}, "", 0, "",
         "careful\n"},
        {"a statement's command tag", {"-X", "-c", "RESET ALL"}, "", 0, "RESET\n", ""},
        {"a failing action, then the next one", {"-X", "-c", "select 1", "-c", "\\echo next"},
         "", 0, "next\n", "cannot be planned"},
        {"ON_ERROR_STOP stops after the failing action",
         {"-X", "-v", "ON_ERROR_STOP=1", "-c", "select 1", "-c", "\\echo next"}, "", 1, "",
         "cannot be planned"},
        {"an unknown command", {"-X", "-c", "\\foo bar \\\\ \\echo x"}, "", 1, "",
         "invalid command \\foo"},
        {"extra arguments", {"-X", "-c", "\\q extra"}, "", 0, "",
         "\\q: extra argument \"extra\" ignored"},
        {"piped standard input is a script", {"-X"}, "\\set v 42\n\\echo :v\nRESET ALL;\n", 0,
         "42\nRESET\n", ""},
        {"a last statement without semicolon still runs", {"-X"}, "RESET ALL", 0, "RESET\n", ""},
        {"a custom-format dump", {"-X"}, "QZDMP\x01\x02", 1,
         "The input is a NorvexDB custom-format dump.\nUse the qz_restore command-line client "
         "to restore this dump to a database.\n\n",
         ""},
        {"-1 wraps piped input in one transaction", {"-X", "-1", "-v", "ON_ERROR_STOP=1"},
         "\\echo inside\n", 0, "inside\n", ""},
        {"-1 with a failing action rolls back", {"-X", "-1", "-v", "ON_ERROR_STOP=1", "-c",
                                                 "select 1"},
         "", 1, "", "cannot be planned"},
        {"ECHO all prints each script line", {"-X", "-a"}, "\\echo x\n", 0, "\\echo x\nx\n", ""},
    };
    for (const auto &test : cases) {
        ProgramResult result = terminal(test.args, test.input);
        EXPECT_EQ(result.exit_status, test.status) << test.what << "\n" << result.err;
        EXPECT_EQ(result.out, test.out) << test.what;
        if (test.err[0] == '\0') {
            EXPECT_EQ(result.err, "") << test.what;
        } else {
            EXPECT_NE(result.err.find(test.err), std::string::npos) << test.what << "\n"
                                                                      << result.err;
        }
    }
}

TEST_F(TerminalProgram, ScriptsWithConditionalsVariablesAndErrors)
{
    std::string main_script = script("main.sql", "\\set greeting hello ' ' world\n"
                                                 "\\echo :greeting\n"
                                                 "\\if false\n"
                                                 "  \\echo skipped `echo never-run`\n"
                                                 "  select 'typed in a skipped branch'\n"
                                                 "\\elif yes\n"
                                                 "  \\echo taken\n"
                                                 "\\else\n"
                                                 "  \\echo not this\n"
                                                 "\\endif\n"
                                                 "\\if maybe\n"
                                                 "\\echo not shown\n"
                                                 "\\endif\n"
                                                 "\\ir sub.sql\n"
                                                 "\\echo :'greeting' :\"greeting\" back\n");
    script("sub.sql", "\\echo in sub\n");
    ProgramResult result = terminal({"-X", "-f", main_script});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "hello world\ntaken\nin sub\n'hello world' \"hello world\" back\n");
    EXPECT_NE(result.err.find("unrecognized value \"maybe\" for \"\\if expression\": Boolean "
                              "expected"),
              std::string::npos)
        << result.err;

    struct
    {
        const char *what;
        const char *text;
        std::vector<std::string> extra;
        int status;
        const char *out;
        const char *err;
    } cases[] = {
        {"ON_ERROR_STOP ends the script at the failure", "\\echo before\nselect 1;\n\\echo after\n",
         {"-v", "ON_ERROR_STOP=1"}, 3, "before\n", "main2.sql:2: "},
        {"without ON_ERROR_STOP the script goes on", "select 1;\n\\echo after\n", {}, 0,
         "after\n", "cannot be planned"},
        {"an unclosed \\if", "\\if true\n\\echo in\n", {"-v", "ON_ERROR_STOP=1"}, 3, "in\n",
         "reached EOF without finding closing \\endif(s)"},
        {"\\elif after \\else", "\\if false\n\\else\n\\elif true\n\\endif\n", {}, 0, "",
         "\\elif: cannot occur after \\else"},
        {"\\endif without \\if", "\\endif\n", {}, 0, "", "\\endif: no matching \\if"},
        {"a byte-order mark at the start", "\xef\xbb\xbf\\echo bom\n", {}, 0, "bom\n", ""},
        {"restricted mode refuses commands until the right key",
         "\\restrict k1\n\\echo refused\n\\unrestrict k2\n\\unrestrict k1\n\\echo allowed\n",
         {}, 0, "allowed\n", "\\unrestrict: wrong key"},
        {"a missing script", "\\i nothere.sql\n\\echo goes on\n", {}, 0, "goes on\n",
         "nothere.sql: "},
        {"\\q ends the script", "\\echo one\n\\q\n\\echo two\n", {}, 0, "one\n", ""},
        {"\\! sets the shell result variables", "\\! exit 3\n\\echo :SHELL_EXIT_CODE :SHELL_ERROR\n",
         {}, 0, "3 true\n", ""},
        {"a refused variable value", "\\set ECHO loud\n\\echo :ECHO\n", {}, 0, "none\n",
         "Available values are: none, errors, queries, all."},
    };
    for (const auto &test : cases) {
        std::string path = script("main2.sql", test.text);
        std::vector<std::string> args = {"-X", "-f", path};
        args.insert(args.end(), test.extra.begin(), test.extra.end());
        ProgramResult run = terminal(args);
        EXPECT_EQ(run.exit_status, test.status) << test.what << "\n" << run.err;
        EXPECT_EQ(run.out, test.out) << test.what;
        if (test.err[0] == '\0') {
            EXPECT_EQ(run.err, "") << test.what;
        } else {
            EXPECT_NE(run.err.find(test.err), std::string::npos) << test.what << "\n" << run.err;
        }
    }
}

TEST_F(TerminalProgram, StartupFilesHelpVersionAndConnectionFailures)
{
    /* Of the versioned and plain start-up file names only the first readable one runs. */
    std::string rc = scratch_.file("rc");
    script("rc-18", "\\echo major-version file\n");
    script("rc", "\\echo plain file\n");
    ProgramResult result = terminal({"-c", "\\echo action"}, "", {"QZTERMRC=" + rc});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "major-version file\naction\n");
    result = terminal({"-X", "-c", "\\echo action"}, "", {"QZTERMRC=" + rc});
    EXPECT_EQ(result.out, "action\n");

    ProgramResult version = run("qzterm", {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "qzterm (NorvexDB) 18.3\n");

    ProgramResult bad_topic = run("qzterm", {"--help=foo"});
    EXPECT_EQ(bad_topic.exit_status, 1);
    EXPECT_NE(bad_topic.err.find("Try \"qzterm --help\" for more information."),
              std::string::npos)
        << bad_topic.err;
    ProgramResult variables_help = run("qzterm", {"--help=variables"});
    EXPECT_EQ(variables_help.exit_status, 0) << variables_help.err;
    EXPECT_NE(variables_help.out.find("AUTOCOMMIT"), std::string::npos);

    ProgramResult commands_help = terminal({"-X", "-c", "\\? commands", "-c", "\\copyright"});
    EXPECT_EQ(commands_help.exit_status, 0) << commands_help.err;
    EXPECT_NE(commands_help.out.find("\\q"), std::string::npos);
    EXPECT_NE(commands_help.out.find("NorvexDB"), std::string::npos);

    /* A command of a later stage is recognised, refused, and counted as a failure. */
    ProgramResult unavailable = terminal({"-X", "-c", "\\pset border 2"});
    EXPECT_EQ(unavailable.exit_status, 1);
    EXPECT_NE(unavailable.err.find("\\pset: command not available in this build"),
              std::string::npos)
        << unavailable.err;

    ProgramResult extra = terminal({"-X", "-c", "\\echo x", "template1", "norvex", "third"});
    EXPECT_NE(extra.err.find("extra command-line argument \"third\" ignored"), std::string::npos)
        << extra.err;

    ProgramResult bad_pset = terminal({"-X", "-P", "border=2", "-c", "\\echo x"});
    EXPECT_EQ(bad_pset.exit_status, 1);
    EXPECT_NE(bad_pset.err.find("could not set printing parameter \"border\""),
              std::string::npos);

    /* No server on that port: status 2 with the library's reason. */
    ProgramResult refused = run("qzterm", {"-X", "-h", server_->socket_dir(), "-p", "5999",
                                           "-U", "norvex", "-c", "\\echo never"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("5999"), std::string::npos) << refused.err;
}

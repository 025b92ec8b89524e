/*
 * main_test.cpp
 *    The server program's entry: standard options, the administrator refusal and the choice
 *    of run mode by the first argument.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fstream>
#include <sstream>

#include "main/main.h"
#include "test_install.h"

static const char *const administrator_text =
    "Execution of NorvexDB by a user with administrative permissions is not\n"
    "permitted.\n"
    "The server must be started under an unprivileged user ID to prevent\n"
    "possible system security compromises.  See the documentation for\n"
    "more information on how to properly start the server.\n";

static std::string
expected_help(void)
{
    std::ifstream file(source_file("src/test/unit/main/expected_help.txt"));
    std::stringstream contents;
    contents << file.rdbuf();
    std::string text = contents.str();
    auto replace_all = [&text](const std::string &from, const std::string &to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to);
    };
    replace_all("@PROGNAME@", "norvex");
    replace_all("@BUGREPORT@", QZ_PACKAGE_BUGREPORT);
    replace_all("@HOMEPAGE@", QZ_PACKAGE_URL);
    return text;
}

/* Runs the server program as the test account, or as whoever runs the test. */
class ServerProgram : public ServerProgramTest
{
protected:
    ProgramResult run_server(const std::vector<std::string> &args,
                             const std::vector<std::string> &environment = {},
                             bool as_account = true) const
    {
        return run("norvex", args, environment, as_account);
    }
};

TEST_F(ServerProgram, VersionAndHelpAnsweredFirst)
{
    struct Case
    {
        std::vector<std::string> args;
        bool is_help;
    } cases[] = {
        {{"--version"}, false},
        {{"-V"}, false},
        {{"--help"}, true},
        {{"-?"}, true},
        /* Only the first argument counts; the rest is never looked at. */
        {{"--version", "--boot", "-D", "/nonexistent"}, false},
    };
    const std::string help = expected_help();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        /* Answered whoever runs the program, administrators included. */
        for (bool unprivileged : {false, true}) {
            ProgramResult result = run_server(c.args, {}, unprivileged);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.is_help ? help : "norvex (NorvexDB) " QZ_VERSION "\n");
        }
    }
}

TEST_F(ServerProgram, AdministratorRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs administrator rights to see the refusal";

    struct Case
    {
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {{}, true},
        {{"--boot"}, true},
        {{"--single"}, true},
        {{"-C"}, true},                              /* a lone -C names no setting */
        {{"-D", "/tmp", "-C", "work_mem"}, true},    /* -C counts only as the first argument */
        {{"-C", "work_mem"}, false},                 /* printing a setting is harmless */
        {{"-C", "work_mem", "-D", "/tmp"}, false},
        {{"--describe-config"}, false},
    };

    for (const Case &c : cases) {
        std::string trace;
        for (const std::string &arg : c.args)
            trace += arg + " ";
        SCOPED_TRACE(trace);
        ProgramResult result = run_server(c.args, {}, false);
        if (c.refused) {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.err, administrator_text);
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_EQ(result.err.find("administrative permissions"), std::string::npos);
        }
    }
}

TEST_F(ServerProgram, UnusableLocaleFallsBackToC)
{
    ProgramResult result = run_server(
        {"--version"}, {"LC_ALL", "LC_COLLATE=xx_XX.nonexistent", "LC_CTYPE=yy_YY.nonexistent",
                        "LC_MESSAGES=zz_ZZ.nonexistent"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "norvex (NorvexDB) " QZ_VERSION "\n");
}

TEST(RunModes, FirstArgumentChoosesTheMode)
{
    struct Case
    {
        const char *name; /* the argument after its two dashes */
        DispatchOption expected;
    } cases[] = {
        {"check", DISPATCH_CHECK},
        {"boot", DISPATCH_BOOT},
        {"forkchild", DISPATCH_FORKCHILD},
        {"forkchild=\"backend\"", DISPATCH_FORKCHILD},
        {"forkchildren", DISPATCH_FORKCHILD}, /* only the first nine characters count */
        {"forkchil", DISPATCH_OVERHOLD},      /* one letter short */
        {"describe-config", DISPATCH_DESCRIBE_CONFIG},
        {"single", DISPATCH_SINGLE},
        {"bootx", DISPATCH_OVERHOLD},         /* extends a name */
        {"BOOT", DISPATCH_OVERHOLD},          /* case matters */
        {"singl", DISPATCH_OVERHOLD},
        {"", DISPATCH_OVERHOLD},
        {"shared_buffers=16MB", DISPATCH_OVERHOLD},
    };

    for (const Case &c : cases)
        EXPECT_EQ(parse_dispatch_option(c.name), c.expected) << c.name;
}

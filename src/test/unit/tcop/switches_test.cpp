/*
 * switches_test.cpp
 *    The server's one-letter switches: from the server's own command line (secure) and from
 *    a start-up packet's options, with the faults each is refused for.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "error_capture.h"
#include "miscadmin.h"
#include "port/qz_getopt.h"
#include "storage/ipc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"

namespace {

class SwitchesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static bool settings_ready = false;
        if (!settings_ready) {
            InitializeGUCOptions();
            settings_ready = true;
        }
        EchoQuery = false;
        UseSemiNewlineNewline = false;
        userDoption = nullptr;
    }

    /* Runs the switches of words (the program name first) in ctx. */
    void run(std::vector<std::string> words, GucContext ctx, const char **dbname = nullptr)
    {
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        process_norvex_switches((int) words.size(), argv.data(), ctx, dbname);
    }

    std::string setting(const char *name) { return GetConfigOption(name, false, false); }
};

TEST_F(SwitchesTest, SecureCallSetsSettingsAndSingleUserValues)
{
    const char *dbname = nullptr;
    run({"norvex", "--single", "-D", "/data", "-E", "-j", "-f", "s", "-t", "parser", "-c",
         "work_mem=2MB", "--datestyle=ISO, YMD", "mydb"},
        QZC_OVERHOLD, &dbname);
    ASSERT_NE(dbname, nullptr);
    EXPECT_STREQ(dbname, "mydb");
    ASSERT_NE(userDoption, nullptr);
    EXPECT_STREQ(userDoption, "/data");
    EXPECT_TRUE(EchoQuery);
    EXPECT_TRUE(UseSemiNewlineNewline);
    EXPECT_EQ(setting("enable_seqscan"), "off");
    EXPECT_EQ(setting("log_parser_stats"), "on");
    EXPECT_EQ(setting("work_mem"), "2048");
    EXPECT_EQ(setting("datestyle"), "ISO, YMD");
    EXPECT_EQ(qz_optind, 1) << "the parser is ready for another call";
}

TEST_F(SwitchesTest, StartupPacketIgnoresServerOnlySwitches)
{
    SetConfigOption("log_connections", "", QZC_OVERHOLD, QZC_S_ARGV);
    run({"norvex", "-E", "-D", "/elsewhere", "-j", "-d", "2"}, QZC_SU_BACKEND);
    EXPECT_FALSE(EchoQuery);
    EXPECT_FALSE(UseSemiNewlineNewline);
    EXPECT_EQ(userDoption, nullptr);
    EXPECT_EQ(setting("log_min_messages"), "debug2");
    EXPECT_EQ(setting("log_statement"), "all");
    EXPECT_EQ(setting("log_connections"), "") << "only the server's own -d turns it on";
}

TEST_F(SwitchesTest, SwitchesWithoutValuesAreErrors)
{
    struct Case
    {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"norvex", "-c", "work_mem"}, "-c work_mem requires a value"},
        {{"norvex", "--work_mem"}, "--work_mem requires a value"},
        {{"norvex", "-B", "16", "--single"}, "--single must be first argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ErrorData *error = capture_error([&]() { run(c.words, QZC_OVERHOLD); });
        qz_optind = 1;
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);
        EXPECT_STREQ(unpack_sql_state(error->sqlstate), "42601");
    }
}

using SwitchesDeathTest = SwitchesTest;

TEST_F(SwitchesDeathTest, BadSwitchesEndTheProcessNamingTheArgument)
{
    struct Case
    {
        std::vector<std::string> words;
        const char *pattern;
    } cases[] = {
        {{"norvex", "-fz"}, "norvex: invalid command-line argument: -fz"},
        {{"norvex", "-t", "x"}, "norvex: invalid command-line argument: x"},
        {{"norvex", "-Q"}, "norvex: invalid command-line argument: -Q"},
        {{"norvex", "db", "extra"}, "norvex: invalid command-line argument: extra"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EXIT(
            {
                MyProcPid = getpid();
                on_exit_reset();
                const char *dbname = nullptr;
                run(c.words, QZC_OVERHOLD, &dbname);
                _exit(0);
            },
            ::testing::ExitedWithCode(1), c.pattern);
    }
}

} // namespace

/*
 * files_fe_test.cpp
 *    What the control program makes of the files a server leaves in its data directory:
 *    the lines of a file, whether a lock file names the started server as ready, the split
 *    of the saved options line; and the names of the kill command's signals and the quoting
 *    of paths for the shell.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "qz_ctl.h"

namespace
{

std::string
ctl_files_write(const std::string &name, const std::string &contents)
{
    FILE *file = fopen(name.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    fwrite(contents.data(), 1, contents.size(), file);
    fclose(file);
    return name;
}

} // namespace

TEST(QzCtlFiles, WholeFileLinesDropLineEndsAndAnUnfinishedLastLine)
{
    const struct
    {
        const char *contents;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one\n", {"one"}},
        {"one\r\ntwo\n", {"one", "two"}},
        /* Only one carriage return goes; one inside a line stays. */
        {"a\r\r\nb\rc\n", {"a\r", "b\rc"}},
        /* A line still being written is not a line yet. */
        {"one\ntw", {"one"}},
        {"\n\n", {"", ""}},
    };
    for (const auto &c : cases) {
        std::string path = ctl_files_write("lines.txt", c.contents);
        auto lines = read_whole_file_lines(path.c_str());
        ASSERT_TRUE(lines.has_value()) << c.contents;
        EXPECT_EQ(*lines, c.lines) << c.contents;
    }
    EXPECT_FALSE(read_whole_file_lines("no-such-file").has_value());
}

TEST(QzCtlFiles, LockFileCountsOnlyWhenCompleteRecentAndOfTheStartedServer)
{
    const time_t now = 1700000000;
    const pid_t started = 4242;
    auto lock = [](const std::string &pid, time_t start, const std::string &status) {
        return std::vector<std::string>{pid, "/data", std::to_string((long long) start),
                                        "5432", "/tmp", "*", "1 2", status};
    };
    std::vector<std::string> seven_lines = lock("4242", now, "ready   ");
    seven_lines.pop_back();
    const struct
    {
        const char *what;
        std::vector<std::string> lines;
        bool ready;
    } cases[] = {
        {"ready", lock("4242", now, "ready   "), true},
        {"standby", lock("4242", now, "standby "), true},
        {"two seconds early still counts", lock("4242", now - 2, "ready   "), true},
        {"older server's file", lock("4242", now - 3, "ready   "), false},
        {"still starting", lock("4242", now, "starting"), false},
        {"stopping", lock("4242", now, "stopping"), false},
        {"status without its padding", lock("4242", now, "ready"), false},
        {"another running server", lock("4343", now, "ready   "), false},
        {"single-user holder", lock("-4242", now, "ready   "), false},
        {"seven lines", seven_lines, false},
        {"empty", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lock_file_says_ready(c.lines, now, started), c.ready) << c.what;
}

TEST(QzCtlFiles, SavedOptionsLineSplitsAtTheFirstQuotedArgument)
{
    const struct
    {
        const char *line;
        const char *program;
        const char *options;
    } cases[] = {
        {"/opt/bin/norvex \"-D\" \"/data\"", "/opt/bin/norvex", "\"-D\" \"/data\""},
        /* A blank inside the program's path is not the split. */
        {"/opt/my dir/norvex \"-p\" \"5433\"", "/opt/my dir/norvex", "\"-p\" \"5433\""},
        {"/opt/bin/norvex", "/opt/bin/norvex", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        std::string program = "stale", options = "stale";
        split_saved_options_line(c.line, &program, &options);
        EXPECT_EQ(program, c.program) << c.line;
        EXPECT_EQ(options, c.options) << c.line;
    }
}

TEST(QzCtlFiles, SignalNamesAreTheUpperCaseNamesOnly)
{
    const struct
    {
        const char *name;
        int number;
    } cases[] = {
        {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
        {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
        {"int", -1},       {"SIGINT", -1},    {"", -1},          {"STOP", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(signal_number_from_name(c.name), c.number) << c.name;
}

TEST(QzCtlFiles, ShellQuotingKeepsEveryCharacterLiteralInsideDoubleQuotes)
{
    const struct
    {
        const char *path;
        const char *quoted;
    } cases[] = {
        {"/data/main", "/data/main"},
        {"/my data/x'y", "/my data/x'y"},
        {"/d$HOME/`id`", "/d\\$HOME/\\`id\\`"},
        {"/a\"b\\c", "/a\\\"b\\\\c"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char *quoted = shell_double_quoted_text(c.path);
        EXPECT_STREQ(quoted, c.quoted);

        /* What the shell makes of it is the path itself. */
        std::string command = "printf '%s' \"" + std::string(quoted) + "\"";
        FILE *output = popen(command.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char buffer[256] = {};
        size_t got = fread(buffer, 1, sizeof(buffer) - 1, output);
        pclose(output);
        EXPECT_EQ(std::string(buffer, got), c.path);
        fe_free(quoted);
    }
}

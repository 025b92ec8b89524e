/*
 * win32_crashdump_test.cpp
 *    Crash reports: a fault writes one report into "crashdumps" when that directory exists
 *    and nothing otherwise, and the process still ends by the fault's signal.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "regex_match.h"
#include "scratch_root.h"

namespace {

std::vector<std::string>
files_in(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    for (struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

/* The null store is the point: a checking build must let it reach the fault handler. */
__attribute__((no_sanitize("undefined"))) void
segmentation_fault()
{
    *(volatile int *) nullptr = 1;
}

/* Recurses until the stack runs out (depth never gets back to -1). */
void
stack_overflow(int depth)
{
    if (depth == -1)
        return;
    volatile char frame[4096];
    frame[0] = (char) depth;
    stack_overflow(depth + frame[0] + 1);
    frame[1] = 0;
}

struct CrashCase
{
    const char *shows;
    void (*crash)(void);
    int signo;
    bool with_directory;
};

TEST(CrashDumpDeathTest, OneReportPerCrashWhenTheDirectoryExists)
{
    const CrashCase cases[] = {
        {"a segmentation fault", segmentation_fault, SIGSEGV, true},
        {"an abort", [] { abort(); }, SIGABRT, true},
        {"a stack overflow", [] { stack_overflow(0); }, SIGSEGV, true},
        {"no directory, no report", segmentation_fault, SIGSEGV, false},
    };
    for (const CrashCase &c : cases) {
        SCOPED_TRACE(c.shows);
        char pattern[256];
        make_scratch_dir_into("qz_crashdump_test_", pattern, sizeof(pattern));
        std::string directory = pattern;
        std::string dumps = directory + "/crashdumps";
        if (c.with_directory) {
            ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
        }

        const char *expected_output =
            c.with_directory ? "wrote crash dump to file \"crashdumps/norvex-pid[0-9]+-[-0-9]+\\.mdmp\""
                             : "^$";
        EXPECT_EXIT(
            {
                if (chdir(directory.c_str()) != 0)
                    _exit(3);
                qzwin32_install_crashdump_handler();
                c.crash();
                _exit(4);
            },
            testing::KilledBySignal(c.signo), expected_output);

        std::vector<std::string> names = files_in(dumps);
        if (c.with_directory) {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(regex_full_match(names[0], "norvex-pid[0-9]+-[-0-9]+\\.mdmp"))
                << names[0];
            std::string path = dumps + "/" + names[0];
            std::ifstream file(path);
            std::stringstream report;
            report << file.rdbuf();
            std::string expected_signal = "signal: " + std::to_string(c.signo) + " (SIG";
            EXPECT_NE(report.str().find(expected_signal), std::string::npos) << report.str();
            EXPECT_NE(report.str().find("call stack:\n"), std::string::npos);
            EXPECT_NE(report.str().find("memory map:\n"), std::string::npos);
            unlink(path.c_str());
            rmdir(dumps.c_str());
        } else {
            EXPECT_TRUE(files_in(directory).empty());
        }
        rmdir(directory.c_str());
    }
}

} // namespace

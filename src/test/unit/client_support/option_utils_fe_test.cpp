/*
 * option_utils_fe_test.cpp
 *    The command-line helpers: --help and --version, ranged integers, the sync method and
 *    compression options.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "client_support/option_utils.h"
#include "common/logging.h"

static void
options_usage(const char *progname)
{
    qz_printf("usage of %s\n", progname);
}

static void
options_handle(std::vector<const char *> args)
{
    handle_help_and_version_options((int) args.size(), (char **) args.data(), "fixedname",
                                    options_usage);
}

TEST(ClientOptions, HelpAndVersionLookOnlyAtTheFirstArgument)
{
    EXPECT_EXIT(options_handle({"/opt/bin/tool", "--help"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(options_handle({"/opt/bin/tool", "-?", "x"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(options_handle({"tool", "-V"}), testing::ExitedWithCode(0), "");

    /* Anything else, and the options further on, leave the caller to go on. */
    options_handle({"tool"});
    options_handle({"tool", "-d", "-V"});
    options_handle({"tool", "--helpx"});
}

TEST(ClientOptions, HelpAndVersionTexts)
{
    std::string output;
    for (const char *option : {"--version", "--help"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[1], 1);
            options_handle({"/opt/bin/tool.exe", option});
            _exit(9);
        }
        close(fds[1]);
        char buffer[256];
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        close(fds[0]);
        int status;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        output += std::string(buffer, n > 0 ? (size_t) n : 0);
    }
    EXPECT_EQ(output, "fixedname (NorvexDB) " QZ_VERSION "\nusage of tool\n");
}

TEST(ClientOptions, IntegerInRange)
{
    fe_logging_init("optiontest");
    struct
    {
        const char *text;
        bool ok;
        int value;
        const char *message;
    } cases[] = {
        {"5 ", true, 5, nullptr},
        {" 7", true, 7, nullptr},
        {"10", true, 10, nullptr},
        {"", false, 0, "--jobs must be in range 1..10"},
        {"5x", false, 0, "invalid value \"5x\" for option --jobs"},
        {"11", false, 0, "--jobs must be in range 1..10"},
        {"0", false, 0, "--jobs must be in range 1..10"},
        {"99999999999", false, 0, "--jobs must be in range 1..10"},
        {"-99999999999999999999", false, 0, "--jobs must be in range 1..10"},
    };
    for (const auto &c : cases) {
        int value = -1;
        testing::internal::CaptureStderr();
        bool ok = parse_int_option_in_range(c.text, "--jobs", 1, 10, &value);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(err, "") << c.text;
        } else {
            EXPECT_EQ(value, -1) << c.text;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.text << ": " << err;
        }
    }
    /* An empty text is 0, accepted where 0 is in range; the result pointer may be null. */
    int zero = -1;
    EXPECT_TRUE(parse_int_option_in_range("", "-Z", 0, 9, &zero));
    EXPECT_EQ(zero, 0);
    EXPECT_TRUE(parse_int_option_in_range("3", "-Z", 0, 9, nullptr));
}

TEST(ClientOptions, SyncMethodAndCompression)
{
    fe_logging_init("optiontest");
    DataDirSyncMethod method = DATA_DIR_SYNC_METHOD_SYNCFS;
    EXPECT_TRUE(parse_data_sync_method("fsync", &method));
    EXPECT_EQ(method, DATA_DIR_SYNC_METHOD_FSYNC);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_data_sync_method("syncfs", &method));
    EXPECT_FALSE(parse_data_sync_method("FSYNC", &method));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("this build does not support sync method \"syncfs\""), std::string::npos);
    EXPECT_NE(err.find("unrecognized sync method: FSYNC"), std::string::npos);

    struct
    {
        const char *option;
        const char *algorithm;
        const char *detail;
    } cases[] = {
        {"0", "none", nullptr},       {"5", "gzip", "5"},
        {"", "none", nullptr},        {"zstd:level=3", "zstd", "level=3"},
        {"lz4", "lz4", nullptr},      {"gzip:", "gzip", ""},
        {"5x", "5x", nullptr},        {"a:b:c", "a", "b:c"},
    };
    for (const auto &c : cases) {
        char *algorithm = nullptr;
        char *detail = nullptr;
        parse_compress_option_string(c.option, &algorithm, &detail);
        EXPECT_STREQ(algorithm, c.algorithm) << c.option;
        EXPECT_STREQ(detail, c.detail) << c.option;
        fe_free(algorithm);
        fe_free(detail);
    }
}

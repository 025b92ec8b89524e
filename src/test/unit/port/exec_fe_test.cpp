/*
 * exec_fe_test.cpp
 *    The client build of the port layer: where the server reports or raises, client
 *    programs get the message on standard error and a failure result.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "scratch_root.h"

TEST(ClientPaths, AbsolutePathFailureIsANullResult)
{
    char saved_cwd[MAXQZPATH];
    ASSERT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
    char base[256];
    make_scratch_dir_into("qz_fe_gone_", base, sizeof(base));
    ASSERT_EQ(chdir(base), 0);
    ASSERT_EQ(rmdir(base), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(make_absolute_path("x"), nullptr);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "could not get current working directory: No such file or directory\n");

    ASSERT_EQ(chdir(saved_cwd), 0);

    char *absolute = make_absolute_path("/a/../b");
    EXPECT_STREQ(absolute, "/b");
    free(absolute);
}

TEST(ClientExec, FailuresGoToStandardError)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(pipe_read_line("true"), nullptr);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "no data was returned by command \"true\"\n");

    testing::internal::CaptureStderr();
    FILE *stream = popen("exit 4", "r");
    EXPECT_EQ(pclose_check(stream), 4 << 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "child process exited with exit code 4\n");

    /* The line itself comes from the C heap. */
    char *line = pipe_read_line("echo client");
    EXPECT_STREQ(line, "client\n");
    free(line);
}

TEST(ClientLocale, UnknownCodesetMessage)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_get_encoding_from_locale("xx.NOSUCHSET", true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not determine encoding for locale \"xx.NOSUCHSET\": codeset is "
              "\"NOSUCHSET\"\n");
}

/*
 * getopt_fe_test.cpp
 *    The client programs link the client build of the option parsers; these checks make sure
 *    that build is the one that answers (the C library has routines of the same names that
 *    accept abbreviations and word their messages differently).
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include "port/qz_getopt.h"

TEST(GetoptClientBuild, OwnRoutinesAnswer)
{
    static const struct option options[] = {
        {"verbose", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    char program[] = "prog", abbreviated[] = "--verb", operand[] = "file", letter[] = "-z";
    char *argv[] = {program, operand, abbreviated, letter, nullptr};

    qz_optind = 1;
    qz_opterr = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_getopt_long(4, argv, "v", options, nullptr), '?');
    EXPECT_EQ(qz_getopt_long(4, argv, "v", options, nullptr), '?');
    EXPECT_EQ(qz_getopt_long(4, argv, "v", options, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: illegal option -- verb\nprog: illegal option -- z\n");
    EXPECT_EQ(qz_optind, 3);
    EXPECT_STREQ(argv[3], "file");

    char *short_argv[] = {program, letter, nullptr};
    qz_optind = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_getopt(2, short_argv, "v"), '?');
    EXPECT_EQ(qz_getopt(2, short_argv, "v"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "illegal option -- z\n");
}

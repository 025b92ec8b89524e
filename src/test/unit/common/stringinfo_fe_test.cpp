/*
 * stringinfo_fe_test.cpp
 *    The client build of the string buffers and psprintf: where the server raises ERROR,
 *    a client program prints the same text to standard error and exits with status 1.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "lib/stringinfo.h"

#pragma GCC diagnostic ignored "-Wformat"

TEST(StringInfoFrontendTest, AppendsAsInTheServer)
{
    StringInfoData buf;
    std::string long_text(3000, 'c');

    initStringInfo(&buf);
    errno = ENOENT;
    appendStringInfo(&buf, "%s|%m", long_text.c_str());
    EXPECT_EQ(std::string(buf.data), long_text + "|" + strerror(ENOENT));
    EXPECT_EQ(buf.capacity, 4096);
    pfree(buf.data);

    char *text = psprintf("%2$s-%1$d", 7, "seven");
    EXPECT_STREQ(text, "seven-7");
    pfree(text);
}

TEST(StringInfoFrontendDeathTest, FailuresPrintAndExit)
{
    StringInfoData buf;

    initStringInfo(&buf);
    EXPECT_EXIT(enlargeStringInfo(&buf, -5), testing::ExitedWithCode(1),
                "^invalid string enlargement request size: -5\n$");
    EXPECT_EXIT(enlargeStringInfo(&buf, 0x3FFFFFFF), testing::ExitedWithCode(1),
                "^string buffer exceeds maximum allowed length \\(1073741823 bytes\\)\n\n"
                "Cannot enlarge string buffer containing 0 bytes by 1073741823 more bytes\\.\n$");
    EXPECT_EXIT(psprintf("%1073741823d", 1), testing::ExitedWithCode(1), "^out of memory\n$");
    EXPECT_EXIT(appendStringInfo(&buf, "%#x", 1), testing::ExitedWithCode(1),
                "^vsnprintf failed: Invalid argument with format string \"%#x\"\n$");
    pfree(buf.data);
}

/*
 * restricted_token_fe_test.cpp
 *    The restricted start-up step records the marker from the environment, leaves the
 *    environment as it found it and lets the tool go on in this process.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "client_support/restricted_token.h"

TEST(ClientRestrictedToken, RecordsTheMarkerAndGoesOn)
{
    const char *previous = getenv("QZ_RESTRICT_EXEC");
    std::string saved = previous != nullptr ? previous : "";

    for (const char *value : {"1", "0", "11", ""}) {
        setenv("QZ_RESTRICT_EXEC", value, 1);
        reexec_with_restricted_token();  /* returns: no second run of the test program */
        ASSERT_NE(restricted_exec_marker, nullptr) << value;
        EXPECT_STREQ(restricted_exec_marker, value);
        EXPECT_STREQ(getenv("QZ_RESTRICT_EXEC"), value);
    }

    unsetenv("QZ_RESTRICT_EXEC");
    reexec_with_restricted_token();
    EXPECT_EQ(restricted_exec_marker, nullptr);
    EXPECT_EQ(getenv("QZ_RESTRICT_EXEC"), nullptr);

    if (previous != nullptr)
        setenv("QZ_RESTRICT_EXEC", saved.c_str(), 1);
}

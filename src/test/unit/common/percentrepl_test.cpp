/*
 * percentrepl_test.cpp
 *    Placeholder replacement in command templates and the restore command.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "common/archive.h"
#include "common/percentrepl.h"
#include "error_capture.h"

TEST(PercentPlaceholders, Replacements)
{
    static const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"cp %p /archive/%f", "cp pg_wal/000000010000000000000001 /archive/000000010000000000000001"},
        {"100%% sure", "100% sure"},
        {"%%f is not %f", "%f is not 000000010000000000000001"},
        {"", ""},
        {"no placeholders", "no placeholders"},
        {"%f%f", "000000010000000000000001000000010000000000000001"},
    };

    for (const auto &c : cases) {
        char *result = replace_percent_placeholders(c.input, "archive_command", "fp",
                                                    "000000010000000000000001",
                                                    "pg_wal/000000010000000000000001");
        EXPECT_STREQ(result, c.expected) << c.input;
        pfree(result);
    }
}

static std::string
template_error(const char *input, const char *letters, const char *first, const char *second,
               std::string *detail)
{
    ErrorData *edata = capture_error([&] {
        (void) replace_percent_placeholders(input, "restore_command", letters, first, second);
    });
    if (edata == nullptr)
        return "";
    *detail = edata->detail != nullptr ? edata->detail : "";
    EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    return edata->message;
}

TEST(PercentPlaceholders, Errors)
{
    std::string detail;

    EXPECT_EQ(template_error("cp %x", "fr", "a", "b", &detail),
              "invalid value for parameter \"restore_command\": \"cp %x\"");
    EXPECT_EQ(detail, "String contains unexpected placeholder \"%x\".");

    EXPECT_EQ(template_error("cp %f %", "fr", "a", "b", &detail),
              "invalid value for parameter \"restore_command\": \"cp %f %\"");
    EXPECT_EQ(detail, "String ends unexpectedly after escape character \"%\".");

    /* A letter that is known but has no text is as unexpected as an unknown one. */
    EXPECT_EQ(template_error("cp %r", "fr", "a", nullptr, &detail),
              "invalid value for parameter \"restore_command\": \"cp %r\"");
    EXPECT_EQ(detail, "String contains unexpected placeholder \"%r\".");
}

TEST(RestoreCommand, Letters)
{
    char *command = BuildRestoreCommand("cp /arch/%f \"%p\" # %r", "qz_wal/RECOVERYXLOG",
                                        "000000010000000000000002", "000000010000000000000001");
    EXPECT_STREQ(command, "cp /arch/000000010000000000000002 \"qz_wal/RECOVERYXLOG\" # "
                          "000000010000000000000001");
    pfree(command);

    /* Without a log path, %p is refused. */
    ErrorData *edata = capture_error([] { (void) BuildRestoreCommand("cp %f %p", nullptr, "f", "r"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid value for parameter \"restore_command\": \"cp %f %p\"");
}

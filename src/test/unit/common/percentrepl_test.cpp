/*
 * percentrepl_test.cpp
 *    Placeholder replacement in command templates and the restore command.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "common/archive.h"
#include "common/percentrepl.h"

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
    std::string message;
    QZ_TRY();
    {
        (void) replace_percent_placeholders(input, "restore_command", letters, first, second);
    }
    QZ_CATCH();
    {
        ErrorData *edata = CopyErrorData();
        message = edata->message;
        *detail = edata->detail != nullptr ? edata->detail : "";
        EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        FlushErrorState();
    }
    QZ_END_TRY();
    return message;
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
    std::string message;
    QZ_TRY();
    {
        (void) BuildRestoreCommand("cp %f %p", nullptr, "f", "r");
    }
    QZ_CATCH();
    {
        message = CopyErrorData()->message;
        FlushErrorState();
    }
    QZ_END_TRY();
    EXPECT_EQ(message, "invalid value for parameter \"restore_command\": \"cp %f %p\"");
}

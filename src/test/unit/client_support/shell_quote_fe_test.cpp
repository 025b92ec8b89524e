/*
 * shell_quote_fe_test.cpp
 *    Shell quoting: plain arguments stay bare, and every other argument reaches a program
 *    run by /bin/sh as one word, byte for byte, whatever the shell would otherwise make of
 *    it; line breaks are refused.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "client_support/shell_quote.h"

/* What /bin/sh passes as the one argument of a command line built with the quoting. */
static std::string
shell_quote_round_trip(const std::string &argument)
{
    ZkTextBuffer command;
    ZKbufferInit(&command);
    ZKbufferAppendText(&command, "printf '%s|' ");
    EXPECT_TRUE(append_shell_quoted_noerror(&command, argument.c_str()));
    std::string output;
    FILE *pipe = popen(command.data, "r");
    char chunk[256];
    size_t count;
    while ((count = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, count);
    EXPECT_EQ(pclose(pipe), 0);
    ZKbufferTerm(&command);
    return output;
}

TEST(ClientShellQuote, ArgumentsReachTheProgramUnchanged)
{
    const char *arguments[] = {
        "", "a b", "it's", "''", "$HOME", "`id`", "$(id)", "\\", "a\\'b", "\"", "*", "?",
        "a;b", "a|b", "a&b", "x > y", "-n", "~", "#c", "{a,b}", "\t", "\xc3\xa9t\xc3\xa9",
        "C:\\Program Files\\x",
    };
    for (const char *argument : arguments) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(shell_quote_round_trip(argument), std::string(argument) + "|");
    }
}

TEST(ClientShellQuote, PlainArgumentsStayBareAndOthersAreSingleQuoted)
{
    struct Case
    {
        const char *argument;
        const char *expected;
    };
    const Case cases[] = {
        {"/usr/local/bin/norvex", "/usr/local/bin/norvex"},
        {"host:5432_x-y.z", "host:5432_x-y.z"},
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", "'it'\"'\"'s'"},
    };
    for (const Case &c : cases) {
        ZkTextBuffer buffer;
        ZKbufferInit(&buffer);
        EXPECT_TRUE(append_shell_quoted_noerror(&buffer, c.argument));
        EXPECT_STREQ(buffer.data, c.expected);
        ZKbufferTerm(&buffer);
    }
}

TEST(ClientShellQuote, LineBreaksAreRefused)
{
    ZkTextBuffer buffer;
    ZKbufferInit(&buffer);
    EXPECT_FALSE(append_shell_quoted_noerror(&buffer, "a\nb\rc"));
    /* The break is left out, so even an unchecked command line is not split. */
    EXPECT_STREQ(buffer.data, "'abc'");
    ZKbufferTerm(&buffer);

    EXPECT_EXIT(
        {
            ZkTextBuffer exiting;
            ZKbufferInit(&exiting);
            append_shell_quoted(&exiting, "x\ny");
        },
        testing::ExitedWithCode(1),
        "shell command argument contains a newline or carriage return: \"x.y\"");
}

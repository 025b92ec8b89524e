/*
 * input_fe_test.cpp
 *    Line input and prompts: lines of any length come back whole, a last line without
 *    newline is kept, read errors are reported; prompt escapes expand as documented, are
 *    cut at the prompt's size limit, and reflect a real session's transaction state.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "../../support/cluster_server.h"
#include "input.h"
#include "sending.h"
#include "settings.h"

namespace
{

std::string
input_test_prompt(const char *prompt1, PromptKind kind = PROMPT_READY,
                  const CondStack *stack = nullptr)
{
    assign_variable(terminal_settings.variables, "PROMPT1", prompt1);
    assign_variable(terminal_settings.variables, "PROMPT2", prompt1);
    assign_variable(terminal_settings.variables, "PROMPT3", prompt1);
    return build_prompt(kind, stack);
}

} // namespace

class TerminalPrompts : public ServerProgramTest
{
protected:
    void SetUp() override
    {
        ServerProgramTest::SetUp();
        install_special_variables();
        terminal_settings.connection = nullptr;
        terminal_settings.encoding = ZKencodingFromName("UTF8");
    }
};

TEST(TerminalLineInput, ReadsLinesOfAnyLengthAndKeepsAnUnterminatedLastLine)
{
    ScratchDir scratch;
    std::string long_line(3000, 'x');
    long_line += "end";
    std::string path = scratch.write("lines.sql", "first\n\n" + long_line + "\nlast, no newline");
    FILE *stream = fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);

    std::vector<std::string> lines;
    char *line;
    while ((line = read_source_line(stream)) != nullptr) {
        lines.push_back(line);
        fe_free(line);
    }
    fclose(stream);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "", long_line, "last, no newline"}));
    EXPECT_EQ(line_input_interruptible, 0);

    /* Reading a directory fails: reported, and the source ends. */
    FILE *directory = fopen(scratch.path().c_str(), "r");
    ASSERT_NE(directory, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_source_line(directory), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not read from input file: "),
              std::string::npos);
    fclose(directory);

    /* The reader is usable again after the failure. */
    FILE *again = fopen(path.c_str(), "r");
    line = read_source_line(again);
    EXPECT_STREQ(line, "first");
    fe_free(line);
    fclose(again);
}

TEST_F(TerminalPrompts, EscapesWithoutAConnection)
{
    assign_variable(terminal_settings.variables, "foo", "bar");
    terminal_settings.statement_line_number = 42;
    struct
    {
        const char *prompt;
        const char *expected;
    } cases[] = {
        {"%/%R%x%# ", "!?> "},
        {"plain", "plain"},
        {"%033[1m", "\033[1m"},
        {"%101%102", "AB"},
        {"<%:foo:>", "<bar>"},
        {"<%:nothere:>", "<>"},
        {"<%:foo", "<"},
        {"%`echo from shell; echo second`!", "from shell!"},
        {"%`true`|", "|"},
        {"<%`echo never", "<"},
        {"%l:%%:%?%[%]%q", "42:%:q"},
        {"%M%m%>%n%p%P%w|", "|"},
        {"ends with %", "ends with "},
    };
    for (const auto &test : cases)
        EXPECT_EQ(input_test_prompt(test.prompt), test.expected) << test.prompt;

    /* Each prompt kind picks its variable and its %R mark. */
    assign_variable(terminal_settings.variables, "PROMPT1", "1%R");
    assign_variable(terminal_settings.variables, "PROMPT2", "2%R");
    assign_variable(terminal_settings.variables, "PROMPT3", "3%R");
    struct
    {
        PromptKind kind;
        const char *expected;
    } kinds[] = {{PROMPT_READY, "1!"},       {PROMPT_CONTINUE, "2-"},  {PROMPT_COMMENT, "2*"},
                 {PROMPT_SINGLE_QUOTE, "2'"}, {PROMPT_DOUBLE_QUOTE, "2\""},
                 {PROMPT_DOLLAR_QUOTE, "2$"}, {PROMPT_PAREN, "2("},     {PROMPT_COPY, "3"},
                 {(PromptKind) 99, "? "}};
    for (const auto &test : kinds)
        EXPECT_STREQ(build_prompt(test.kind, nullptr), test.expected) << (int) test.kind;

    CondStack *stack = cond_stack_create();
    cond_stack_push(stack, BRANCH_FALSE);
    EXPECT_STREQ(build_prompt(PROMPT_READY, stack), "1@");
    cond_stack_destroy(stack);

    assign_variable(terminal_settings.variables, "SINGLELINE", "on");
    assign_variable(terminal_settings.variables, "PROMPT1", "%R");
    EXPECT_STREQ(build_prompt(PROMPT_READY, nullptr), "!");
}

TEST_F(TerminalPrompts, LongExpansionsAreCutAtTheLimit)
{
    std::string value(300, 'v');
    assign_variable(terminal_settings.variables, "big", value.c_str());
    EXPECT_EQ(input_test_prompt("ab%:big:cd"), "ab" + std::string(254, 'v'));
    EXPECT_EQ(input_test_prompt(std::string(400, 'p').c_str()), std::string(256, 'p'));
    std::string command = "%`printf '%0300d' 0`";
    EXPECT_EQ(input_test_prompt(command.c_str()), std::string(256, '0'));
}

TEST_F(TerminalPrompts, DefaultPromptsFollowTheSession)
{
    ClusterServer server("local all all trust\n");
    ASSERT_TRUE(server.started()) << server.log();
    ZkConn *connection = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(connection), ZK_CONNECTION_OK) << ZKconnErrorText(connection);
    terminal_settings.connection = connection;
    const char *prompt = "%/%R%x%# ";

    EXPECT_EQ(input_test_prompt(prompt), "template1=# ");
    EXPECT_EQ(input_test_prompt(prompt, PROMPT_PAREN), "template1(# ");
    EXPECT_EQ(input_test_prompt(prompt, PROMPT_SINGLE_QUOTE), "template1'# ");
    EXPECT_EQ(input_test_prompt("%M|%m|%>|%n|%~"),
              "[local:" + server.socket_dir() + "]|[local]|5439|norvex|template1");
    EXPECT_EQ(input_test_prompt("%p"), std::to_string(ZKserverProcessId(connection)));
    EXPECT_EQ(input_test_prompt("%P"), "off");

    ZKfreeResult(ZKrunQuery(connection, "BEGIN"));
    EXPECT_EQ(input_test_prompt(prompt), "template1=*# ");
    ZKfreeResult(ZKrunQuery(connection, "select 1"));
    EXPECT_EQ(input_test_prompt(prompt), "template1=!# ");
    ZKfreeResult(ZKrunQuery(connection, "ROLLBACK"));
    EXPECT_EQ(input_test_prompt(prompt), "template1=# ");

    /* %w pads as wide as the last PROMPT1; wide characters count twice. */
    assign_variable(terminal_settings.variables, "PROMPT1", "line\n\xe6\x97\xa5x> ");
    build_prompt(PROMPT_READY, nullptr);
    assign_variable(terminal_settings.variables, "PROMPT2", "%w");
    EXPECT_STREQ(build_prompt(PROMPT_CONTINUE, nullptr), "     ");

    ZKcloseConnection(connection);
    terminal_settings.connection = nullptr;
}

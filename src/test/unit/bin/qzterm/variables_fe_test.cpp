/*
 * variables_fe_test.cpp
 *    The terminal's variable table and its special variables: sorted storage and removal,
 *    name rules, the value parsers' accepted forms and messages, and that every refused
 *    value leaves both the variable and the settings record as they were.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "client_support/conditional.h"
#include "settings.h"
#include "variables.h"

namespace
{

void
variables_test_free_table(VariableTable table)
{
    while (table != nullptr) {
        TerminalVariable *next = table->next;
        fe_free(table->name);
        fe_free(table->value);
        fe_free(table);
        table = next;
    }
}

std::vector<std::string>
variables_test_names(VariableTable table)
{
    std::vector<std::string> names;
    for (const TerminalVariable *entry = table->next; entry != nullptr; entry = entry->next)
        names.push_back(entry->name);
    return names;
}

std::string
variables_test_value(const char *name)
{
    const char *value = variable_value(terminal_settings.variables, name);
    return value != nullptr ? value : "(unset)";
}

/* Runs an assignment and returns what it wrote on standard error. */
std::string
variables_test_assign(const char *name, const char *value, bool *accepted)
{
    testing::internal::CaptureStderr();
    *accepted = assign_variable(terminal_settings.variables, name, value);
    return testing::internal::GetCapturedStderr();
}

} // namespace

class TerminalSpecialVariables : public testing::Test
{
protected:
    void SetUp() override { install_special_variables(); }
    void TearDown() override
    {
        variables_test_free_table(terminal_settings.variables);
        terminal_settings.variables = nullptr;
    }
};

TEST(TerminalVariableTable, KeepsNamesSortedAndRemovesUnsetPlainVariables)
{
    VariableTable table = create_variable_table();
    for (const char *name : {"m", "b", "z", "a", "1x", "\xc3\xa9t\xc3\xa9"})
        EXPECT_TRUE(assign_variable(table, name, "v")) << name;
    EXPECT_EQ(variables_test_names(table),
              (std::vector<std::string>{"1x", "a", "b", "m", "z", "\xc3\xa9t\xc3\xa9"}));

    EXPECT_TRUE(assign_variable(table, "b", "second"));
    EXPECT_STREQ(variable_value(table, "b"), "second");
    EXPECT_EQ(variable_value(table, "c"), nullptr);

    EXPECT_TRUE(drop_variable(table, "b"));
    EXPECT_TRUE(drop_variable(table, "never-set-but-unset-anyway"));
    EXPECT_TRUE(drop_variable(table, "nothere"));
    EXPECT_EQ(variables_test_names(table),
              (std::vector<std::string>{"1x", "a", "m", "z", "\xc3\xa9t\xc3\xa9"}));

    EXPECT_TRUE(assign_variable_on(table, "a"));
    EXPECT_STREQ(variable_value(table, "a"), "on");
    EXPECT_FALSE(variable_is_hooked(table, "a"));
    EXPECT_FALSE(assign_variable(nullptr, "a", "x"));
    EXPECT_FALSE(assign_variable(table, nullptr, "x"));

    testing::internal::CaptureStdout();
    list_variables(table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1x = 'v'\na = 'on'\nm = 'v'\nz = 'v'\n\xc3\xa9t\xc3\xa9 = 'v'\n");
    variables_test_free_table(table);
}

TEST(TerminalVariableTable, RefusesBadNamesOnlyWhenSetting)
{
    VariableTable table = create_variable_table();
    struct
    {
        const char *name;
        bool valid;
    } cases[] = {{"abc_1", true}, {"1x", true}, {"\x80", true}, {"a-b", false},
                 {"", false},     {"a b", false}, {"a:b", false}};
    for (const auto &test : cases) {
        EXPECT_EQ(variable_name_ok(test.name), test.valid) << test.name;
        testing::internal::CaptureStderr();
        bool set = assign_variable(table, test.name, "y");
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(set, test.valid) << test.name;
        if (!test.valid) {
            EXPECT_NE(errors.find(std::string("invalid variable name: \"") + test.name + "\""),
                      std::string::npos)
                << errors;
            EXPECT_TRUE(drop_variable(table, test.name)) << "unsetting is silent";
        }
    }
    variables_test_free_table(table);
}

TEST(TerminalVariableParsers, BooleanAcceptsPrefixesButNotALoneO)
{
    struct
    {
        const char *value;
        bool ok;
        bool result;
    } cases[] = {{"t", true, true},       {"TRUE", true, true},  {"y", true, true},
                 {"yes", true, true},     {"f", true, false},    {"FaLsE", true, false},
                 {"n", true, false},      {"on", true, true},    {"ON", true, true},
                 {"of", true, false},     {"off", true, false},  {"1", true, true},
                 {"0", true, false},      {"o", false, false},   {"", false, false},
                 {"truex", false, false}, {"offf", false, false}, {"2", false, false}};
    for (const auto &test : cases) {
        bool result = !test.result;
        EXPECT_EQ(parse_boolean(test.value, nullptr, &result), test.ok) << test.value;
        if (test.ok) {
            EXPECT_EQ(result, test.result) << test.value;
        }
    }

    bool result = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_boolean("maybe", "X", &result));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "unrecognized value \"maybe\" for \"X\": Boolean expected"),
              std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_boolean("maybe", nullptr, &result));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TerminalVariableParsers, IntegerTakesItsBaseFromThePrefixAndRefusesOverflow)
{
    struct
    {
        const char *value;
        bool ok;
        int result;
    } cases[] = {{"16", true, 16},      {"0x10", true, 16},        {"010", true, 8},
                 {"-5", true, -5},      {"2147483647", true, INT32_MAX},
                 {"2147483648", false}, {"99999999999999999999", false},
                 {"10abc", false},      {"", false},                {nullptr, false},
                 {"08", false}};
    for (const auto &test : cases) {
        int result = -1;
        EXPECT_EQ(parse_integer(test.value, nullptr, &result), test.ok)
            << (test.value ? test.value : "(null)");
        if (test.ok) {
            EXPECT_EQ(result, test.result);
        }
    }
    int result = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_integer("10abc", "FETCH_COUNT", &result));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "invalid value \"10abc\" for \"FETCH_COUNT\": integer expected"),
              std::string::npos);
}

TEST(TerminalVariableParsers, DoubleChecksSyntaxRangeAndBounds)
{
    struct
    {
        const char *value;
        const char *message; /* null: accepted */
    } cases[] = {
        {"1.5", nullptr},
        {"0", nullptr},
        {"1000000", nullptr},
        {"", "invalid input syntax for variable \"W\""},
        {"abc", "invalid value \"abc\" for variable \"W\""},
        {"1e999", "value \"1e999\" is out of range for variable \"W\""},
        {"-1", "invalid value \"-1\" for variable \"W\": must be greater than 0.00"},
        {"2000000", "invalid value \"2000000\" for variable \"W\": must be less than 1000000.00"},
    };
    for (const auto &test : cases) {
        double result = -7;
        testing::internal::CaptureStderr();
        bool ok = parse_double(test.value, "W", &result, 0, 1000000);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, test.message == nullptr) << test.value;
        if (test.message != nullptr) {
            EXPECT_NE(errors.find(test.message), std::string::npos) << errors;
        } else {
            EXPECT_EQ(result, strtod(test.value, nullptr));
        }
    }
}

TEST_F(TerminalSpecialVariables, StartFromTheirDefaultsAndStayAfterUnset)
{
    struct
    {
        const char *name;
        const char *value;
    } defaults[] = {{"AUTOCOMMIT", "off"},         {"ON_ERROR_STOP", "off"},
                    {"FETCH_COUNT", "0"},          {"HISTSIZE", "500"},
                    {"IGNOREEOF", "0"},            {"ECHO", "none"},
                    {"ECHO_HIDDEN", "off"},        {"ON_ERROR_ROLLBACK", "off"},
                    {"COMP_KEYWORD_CASE", "preserve-upper"},
                    {"HISTCONTROL", "none"},       {"VERBOSITY", "default"},
                    {"SHOW_CONTEXT", "errors"},    {"WATCH_INTERVAL", "2"},
                    {"PROMPT1", "(unset)"}};
    for (const auto &test : defaults) {
        EXPECT_EQ(variables_test_value(test.name), test.value) << test.name;
        EXPECT_TRUE(variable_is_hooked(terminal_settings.variables, test.name)) << test.name;
    }
    EXPECT_FALSE(variable_is_hooked(terminal_settings.variables, "HISTFILE"));
    EXPECT_STREQ(terminal_settings.prompt1, "");
    EXPECT_EQ(terminal_settings.verbosity, ZK_ERRORS_DEFAULT);
    EXPECT_EQ(terminal_settings.watch_interval, 2.0);

    bool accepted;
    variables_test_assign("AUTOCOMMIT", "", &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(variables_test_value("AUTOCOMMIT"), "on");
    EXPECT_TRUE(terminal_settings.autocommit);
    variables_test_assign("AUTOCOMMIT", nullptr, &accepted);
    EXPECT_EQ(variables_test_value("AUTOCOMMIT"), "off");
    EXPECT_FALSE(terminal_settings.autocommit);

    variables_test_assign("PROMPT1", "%/%R%# ", &accepted);
    EXPECT_STREQ(terminal_settings.prompt1, "%/%R%# ");
    variables_test_assign("PROMPT1", nullptr, &accepted);
    EXPECT_STREQ(terminal_settings.prompt1, "");
    EXPECT_TRUE(variable_is_hooked(terminal_settings.variables, "PROMPT1"));
}

TEST_F(TerminalSpecialVariables, NormaliseAcceptedValuesIntoTheSettings)
{
    struct
    {
        const char *name;
        const char *value;
        const char *stored;
        int field;
    } cases[] = {
        {"ECHO", "All", "All", ECHO_ALL},
        {"ECHO", "errors", "errors", ECHO_ERRORS},
        {"ECHO_HIDDEN", "NoExec", "NoExec", ECHO_HIDDEN_NOEXEC},
        {"ECHO_HIDDEN", "", "on", ECHO_HIDDEN_ON},
        {"ON_ERROR_ROLLBACK", "interactive", "interactive", ON_ERROR_ROLLBACK_INTERACTIVE},
        {"ON_ERROR_ROLLBACK", "yes", "yes", ON_ERROR_ROLLBACK_ON},
        {"ON_ERROR_ROLLBACK", nullptr, "off", ON_ERROR_ROLLBACK_OFF},
        {"FETCH_COUNT", "0x10", "0x10", 16},
        {"IGNOREEOF", "", "10", 10},
        {"IGNOREEOF", "many", "10", 10},
        {"IGNOREEOF", nullptr, "0", 0},
        {"COMP_KEYWORD_CASE", "LOWER", "LOWER", KEYWORD_CASE_LOWER},
        {"HISTCONTROL", "ignoreboth", "ignoreboth", HISTORY_CONTROL_IGNORE_BOTH},
        {"VERBOSITY", "sqlstate", "sqlstate", ZK_ERRORS_SQLSTATE},
        {"SHOW_CONTEXT", "always", "always", ZK_SHOW_CONTEXT_ALWAYS},
    };
    for (const auto &test : cases) {
        bool accepted;
        std::string errors = variables_test_assign(test.name, test.value, &accepted);
        EXPECT_TRUE(accepted) << test.name << " " << errors;
        EXPECT_EQ(variables_test_value(test.name), test.stored) << test.name;
        int field = -1;
        std::string name = test.name;
        if (name == "ECHO")
            field = terminal_settings.echo;
        else if (name == "ECHO_HIDDEN")
            field = terminal_settings.echo_hidden;
        else if (name == "ON_ERROR_ROLLBACK")
            field = terminal_settings.on_error_rollback;
        else if (name == "FETCH_COUNT")
            field = terminal_settings.fetch_count;
        else if (name == "IGNOREEOF")
            field = terminal_settings.ignore_eof;
        else if (name == "COMP_KEYWORD_CASE")
            field = terminal_settings.keyword_case;
        else if (name == "HISTCONTROL")
            field = terminal_settings.history_control;
        else if (name == "VERBOSITY")
            field = terminal_settings.verbosity;
        else if (name == "SHOW_CONTEXT")
            field = terminal_settings.show_context;
        EXPECT_EQ(field, test.field) << test.name << "=" << (test.value ? test.value : "(null)");
    }

    bool accepted;
    variables_test_assign("WATCH_INTERVAL", "1000000", &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(terminal_settings.watch_interval, 1000000.0);
}

TEST_F(TerminalSpecialVariables, RefusedValuesChangeNeitherVariableNorSetting)
{
    bool accepted;
    variables_test_assign("ECHO", "queries", &accepted);
    variables_test_assign("FETCH_COUNT", "5", &accepted);
    variables_test_assign("WATCH_INTERVAL", "3", &accepted);
    variables_test_assign("QUIET", "on", &accepted);

    struct
    {
        const char *name;
        const char *value;
        const char *message;
    } cases[] = {
        {"ECHO", "loud",
         "unrecognized value \"loud\" for \"ECHO\"\nAvailable values are: none, errors, "
         "queries, all."},
        {"ECHO_HIDDEN", "maybe", "Available values are: on, off, noexec."},
        {"ON_ERROR_ROLLBACK", "sometimes", "Available values are: on, off, interactive."},
        {"COMP_KEYWORD_CASE", "mixed",
         "Available values are: lower, upper, preserve-lower, preserve-upper."},
        {"HISTCONTROL", "x", "Available values are: none, ignorespace, ignoredups, ignoreboth."},
        {"VERBOSITY", "loud", "Available values are: default, verbose, terse, sqlstate."},
        {"SHOW_CONTEXT", "x", "Available values are: never, errors, always."},
        {"FETCH_COUNT", "10abc", "invalid value \"10abc\" for \"FETCH_COUNT\": integer expected"},
        {"WATCH_INTERVAL", "-1",
         "invalid value \"-1\" for variable \"WATCH_INTERVAL\": must be greater than 0.00"},
        {"WATCH_INTERVAL", "2000000", "must be less than 1000000.00"},
        {"QUIET", "o", "unrecognized value \"o\" for \"QUIET\": Boolean expected"},
    };
    for (const auto &test : cases) {
        std::string before = variables_test_value(test.name);
        std::string errors = variables_test_assign(test.name, test.value, &accepted);
        EXPECT_FALSE(accepted) << test.name;
        EXPECT_NE(errors.find(test.message), std::string::npos) << errors;
        EXPECT_EQ(variables_test_value(test.name), before) << test.name;
    }
    EXPECT_EQ(terminal_settings.echo, ECHO_QUERIES);
    EXPECT_EQ(terminal_settings.echo_hidden, ECHO_HIDDEN_OFF);
    EXPECT_EQ(terminal_settings.fetch_count, 5);
    EXPECT_EQ(terminal_settings.watch_interval, 3.0);
    EXPECT_TRUE(terminal_settings.quiet);
}

TEST_F(TerminalSpecialVariables, LookupQuotesAsAskedAndNotInSkippedBranches)
{
    VariableTable table = terminal_settings.variables;
    assign_variable(table, "v", "it's here");
    assign_variable(table, "nl", "two\nlines");
    terminal_settings.connection = nullptr;

    char *value = terminal_variable_lookup("v", VAR_QUOTE_PLAIN, nullptr);
    EXPECT_STREQ(value, "it's here");
    fe_free(value);
    EXPECT_EQ(terminal_variable_lookup("unset_one", VAR_QUOTE_PLAIN, nullptr), nullptr);

    value = terminal_variable_lookup("v", VAR_QUOTE_SHELL_ARG, nullptr);
    ASSERT_NE(value, nullptr);
    std::string command = std::string("printf %s ") + value;
    fe_free(value);
    FILE *shell = popen(command.c_str(), "r");
    char echoed[64] = "";
    ASSERT_NE(fgets(echoed, sizeof(echoed), shell), nullptr);
    pclose(shell);
    EXPECT_STREQ(echoed, "it's here") << "the shell gets the value back as one word";

    struct
    {
        const char *name;
        VariableQuoteKind kind;
        const char *message;
    } refused[] = {
        {"nl", VAR_QUOTE_SHELL_ARG,
         "shell command argument contains a newline or carriage return: \"two\nlines\""},
        {"v", VAR_QUOTE_SQL_LITERAL, "cannot escape without active connection"},
        {"v", VAR_QUOTE_SQL_IDENTIFIER, "cannot escape without active connection"},
    };
    for (const auto &test : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(terminal_variable_lookup(test.name, test.kind, nullptr), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(test.message), std::string::npos)
            << test.message;
    }

    /* Inside a branch not taken nothing is replaced, and nothing is reported either. */
    CondStack *stack = cond_stack_create();
    value = terminal_variable_lookup("v", VAR_QUOTE_PLAIN, stack);
    EXPECT_STREQ(value, "it's here");
    fe_free(value);
    cond_stack_push(stack, BRANCH_FALSE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(terminal_variable_lookup("v", VAR_QUOTE_PLAIN, stack), nullptr);
    EXPECT_EQ(terminal_variable_lookup("nl", VAR_QUOTE_SHELL_ARG, stack), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cond_stack_destroy(stack);
}

/*
 * sending_fe_test.cpp
 *    Statement sending: which statements skip the implicit transaction, the elapsed-time
 *    format, output targets and their shell status, and, against a real server, that a
 *    failed statement is reported through the result variables and that every path
 *    clears the one-shot settings the \g family leaves.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../../support/cluster_server.h"
#include "results.h"
#include "sending.h"
#include "settings.h"

namespace
{

std::string
sending_test_variable(const char *name)
{
    const char *value = variable_value(terminal_settings.variables, name);
    return value != nullptr ? value : "(unset)";
}

/* Leaves one-shot settings behind as the \g family would. */
void
sending_test_leave_one_shot_settings(void)
{
    terminal_settings.g_output_target = fe_strdup("/nonexistent/never-opened");
    terminal_settings.gset_prefix = fe_strdup("p_");
    terminal_settings.gexec_flag = true;
    terminal_settings.crosstab_flag = true;
    terminal_settings.crosstab_args[2] = fe_strdup("c");
    terminal_settings.statement_name = fe_strdup("s1");
    terminal_settings.bind_param_count = 1;
    terminal_settings.bind_params = (char **) fe_malloc(sizeof(char *));
    terminal_settings.bind_params[0] = fe_strdup("1");
    terminal_settings.send_mode = send_bind_named;
}

void
sending_test_expect_one_shot_settings_cleared(void)
{
    EXPECT_EQ(terminal_settings.g_output_target, nullptr);
    EXPECT_EQ(terminal_settings.gset_prefix, nullptr);
    EXPECT_FALSE(terminal_settings.gexec_flag);
    EXPECT_FALSE(terminal_settings.crosstab_flag);
    EXPECT_EQ(terminal_settings.crosstab_args[2], nullptr);
    EXPECT_EQ(terminal_settings.statement_name, nullptr);
    EXPECT_EQ(terminal_settings.bind_params, nullptr);
    EXPECT_EQ(terminal_settings.bind_param_count, 0);
    EXPECT_EQ(terminal_settings.send_mode, send_plain);
}

} // namespace

class TerminalSending : public ServerProgramTest
{
protected:
    void SetUp() override
    {
        ServerProgramTest::SetUp();
        install_special_variables();
        terminal_settings.query_output = stdout;
        terminal_settings.connection = nullptr;
        terminal_settings.source_is_interactive = false;
    }
};

TEST(TerminalSendingRules, StatementsThatNeedNoImplicitBegin)
{
    struct
    {
        const char *query;
        bool no_begin;
    } cases[] = {
        {"select 1", false},
        {"vacuum", true},
        {"VACUUM full t", true},
        {"  -- note\n /* a /* nested */ comment */ commit", true},
        {"end", true},
        {"ending", false},
        {"prepare transaction 'x'", true},
        {"prepare p as select 1", false},
        {"alter system set x = 1", true},
        {"alter table t add c int", false},
        {"cluster", true},
        {"cluster t", false},
        {"discard all", true},
        {"discard plans", false},
        {"create database d", true},
        {"create tablespace s location '/x'", true},
        {"create index concurrently x on t(c)", true},
        {"create unique index concurrently x on t(c)", true},
        {"create index x on t(c)", false},
        {"drop database d", true},
        {"drop index concurrently x", true},
        {"drop table t", false},
        {"reindex system d", true},
        {"reindex table concurrently t", true},
        {"reindex index t", false},
        {"1; vacuum", false},
        {"", false},
    };
    for (const auto &test : cases)
        EXPECT_EQ(needs_no_implicit_begin(test.query), test.no_begin) << test.query;

    EXPECT_STREQ(skip_blanks_and_comments(" /* a /* b */ still */ -- x\n\tword"), "word");
    EXPECT_STREQ(skip_blanks_and_comments("/* open"), "");
}

TEST(TerminalSendingRules, ElapsedTimeGrowsUnitsAsItGrows)
{
    struct
    {
        double msec;
        const char *text;
    } cases[] = {
        {0.25, "Time: 0.250 ms\n"},
        {999.9994, "Time: 999.999 ms\n"},
        {61500, "Time: 61500.000 ms (01:01.500)\n"},
        {3723004, "Time: 3723004.000 ms (01:02:03.004)\n"},
        {90061001, "Time: 90061001.000 ms (1 d 01:01:01.001)\n"},
    };
    for (const auto &test : cases) {
        testing::internal::CaptureStdout();
        show_elapsed_time(test.msec);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.text);
    }

    for (const char *text : {"norvexdb://h/d", "norvex://", "dbname=x", "host = a"})
        EXPECT_TRUE(is_connection_string(text)) << text;
    for (const char *text : {"mydb", "norvexdb:/x", ""})
        EXPECT_FALSE(is_connection_string(text)) << text;
}

TEST_F(TerminalSending, OutputTargetsReportTheShellStatusOfPipes)
{
    ScratchDir scratch;
    std::string file = scratch.file("out.txt");

    ASSERT_TRUE(set_query_output(file.c_str()));
    EXPECT_FALSE(terminal_settings.query_output_is_pipe);
    qz_fprintf(terminal_settings.query_output, "to the file\n");
    ASSERT_TRUE(set_query_output(nullptr));
    EXPECT_EQ(terminal_settings.query_output, stdout);
    EXPECT_EQ(scratch.read("out.txt"), "to the file\n");

    FILE *stream;
    bool is_pipe;
    std::string command = "|cat > " + scratch.file("piped.txt");
    ASSERT_TRUE(open_output_target(command.c_str(), &stream, &is_pipe));
    EXPECT_TRUE(is_pipe);
    fputs("through the pipe\n", stream);
    close_output_target(stream, is_pipe);
    EXPECT_EQ(scratch.read("piped.txt"), "through the pipe\n");
    EXPECT_EQ(sending_test_variable("SHELL_ERROR"), "false");
    EXPECT_EQ(sending_test_variable("SHELL_EXIT_CODE"), "0");

    ASSERT_TRUE(open_output_target("|exit 3", &stream, &is_pipe));
    close_output_target(stream, is_pipe);
    EXPECT_EQ(sending_test_variable("SHELL_ERROR"), "true");
    EXPECT_EQ(sending_test_variable("SHELL_EXIT_CODE"), "3");

    /* A target that cannot be opened leaves the query output as it was. */
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set_query_output("/nonexistent/dir/x"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/dir/x: "),
              std::string::npos);
    EXPECT_EQ(terminal_settings.query_output, stdout);
}

TEST_F(TerminalSending, WithoutConnectionFailsAndStillClearsOneShotSettings)
{
    sending_test_leave_one_shot_settings();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(send_statement("select 1"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "You are currently not connected to a database."),
              std::string::npos);
    sending_test_expect_one_shot_settings_cleared();

    testing::internal::CaptureStderr();
    EXPECT_EQ(run_internal_query("select 1"), nullptr);
    EXPECT_EQ(run_watch_iteration("select 1", nullptr, nullptr, 0), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(TerminalSending, FailedStatementsSetTheErrorVariablesOnARealServer)
{
    ClusterServer server("local all all trust\n");
    ASSERT_TRUE(server.started()) << server.log();
    ZkConn *connection = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(connection), ZK_CONNECTION_OK) << ZKconnErrorText(connection);
    terminal_settings.connection = connection;
    assign_variable(terminal_settings.variables, "AUTOCOMMIT", "on");
    assign_variable(terminal_settings.variables, "LAST_ERROR_MESSAGE", "");

    EXPECT_TRUE(server_uses_standard_strings());
    EXPECT_TRUE(superuser_session());
    EXPECT_STREQ(effective_session_user(), "norvex");
    char *database = connection_option_value("dbname");
    ASSERT_NE(database, nullptr);
    EXPECT_STREQ(database, "template1");
    fe_free(database);
    EXPECT_EQ(connection_option_value("no such option"), nullptr);

    /* Variables quoted by the connection for SQL. */
    assign_variable(terminal_settings.variables, "v", "O'Reilly");
    char *quoted = terminal_variable_lookup("v", VAR_QUOTE_SQL_LITERAL, nullptr);
    EXPECT_STREQ(quoted, "'O''Reilly'");
    fe_free(quoted);
    quoted = terminal_variable_lookup("v", VAR_QUOTE_SQL_IDENTIFIER, nullptr);
    EXPECT_STREQ(quoted, "\"O'Reilly\"");
    fe_free(quoted);

    /* Statements cannot run yet on this server: the failure is the path under test. */
    sending_test_leave_one_shot_settings();
    terminal_settings.send_mode = send_plain;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(send_statement("select 1"));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("statements cannot be planned in this build yet"), std::string::npos)
        << errors;
    sending_test_expect_one_shot_settings_cleared();
    EXPECT_EQ(sending_test_variable("ERROR"), "true");
    EXPECT_NE(sending_test_variable("SQLSTATE"), "00000");
    EXPECT_EQ(sending_test_variable("SQLSTATE"), sending_test_variable("LAST_ERROR_SQLSTATE"));
    EXPECT_NE(sending_test_variable("LAST_ERROR_MESSAGE").find("cannot be planned"),
              std::string::npos);
    EXPECT_EQ(sending_test_variable("ROW_COUNT"), "0");
    EXPECT_NE(terminal_settings.last_error_result, nullptr);

    /* ECHO errors repeats the failed statement. */
    assign_variable(terminal_settings.variables, "ECHO", "errors");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(send_statement("select 2"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("STATEMENT:  select 2"),
              std::string::npos);
    assign_variable(terminal_settings.variables, "ECHO", "none");

    /* An internal query's failure is reported and gives no result. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_internal_query("select 3"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be planned"),
              std::string::npos);

    /* ECHO_HIDDEN noexec shows the internal query and does not send it. */
    assign_variable(terminal_settings.variables, "ECHO_HIDDEN", "noexec");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_internal_query("select 4"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "/******** QUERY *********/\nselect 4\n/************************/\n\n");
    assign_variable(terminal_settings.variables, "ECHO_HIDDEN", "off");

    /* The session still serves statements after all these failures. */
    EXPECT_EQ(ZKtransactionState(connection), ZK_TRANS_IDLE);
    EXPECT_EQ(ZKconnStatus(connection), ZK_CONNECTION_OK);

    ZKcloseConnection(connection);
    terminal_settings.connection = nullptr;
    ZKfreeResult(terminal_settings.last_error_result);
    terminal_settings.last_error_result = nullptr;
}

/*
 * AUTOCOMMIT off opens a transaction before a statement unless the statement must not run
 * in one; ON_ERROR_ROLLBACK asks for a protective savepoint, in "interactive" mode only
 * for an interactive source.
 */
TEST_F(TerminalSending, ImplicitTransactionsAndProtectiveSavepoints)
{
    ClusterServer server("local all all trust\n");
    ASSERT_TRUE(server.started()) << server.log();
    ZkConn *connection = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(connection), ZK_CONNECTION_OK) << ZKconnErrorText(connection);
    terminal_settings.connection = connection;
    VariableTable variables = terminal_settings.variables;
    assign_variable(variables, "AUTOCOMMIT", "off");

    struct
    {
        const char *on_error_rollback;
        bool interactive;
        const char *statement;
        ZkTransactionStatusType after;
    } steps[] = {
        /* Not protected: the failure aborts the implicit transaction. */
        {"off", false, "select 1", ZK_TRANS_INERROR},
        {"off", false, "rollback", ZK_TRANS_IDLE},
        /* Must not run in a transaction block: no BEGIN goes first. */
        {"off", false, "vacuum", ZK_TRANS_IDLE},
        {"off", false, "/* c */ -- d\n drop database d", ZK_TRANS_IDLE},
        /* "interactive" protects only statements typed at the terminal. */
        {"interactive", false, "select 1", ZK_TRANS_INERROR},
        {"off", false, "rollback", ZK_TRANS_IDLE},
        /*
         * This server does not make savepoints yet: the refused SAVEPOINT is reported and
         * the statement is not sent, so the transaction is aborted by the SAVEPOINT alone.
         */
        {"interactive", true, "select 1", ZK_TRANS_INERROR},
        {"on", false, "rollback", ZK_TRANS_IDLE},
        {"on", false, "commit", ZK_TRANS_IDLE},
    };
    for (const auto &step : steps) {
        assign_variable(variables, "ON_ERROR_ROLLBACK", step.on_error_rollback);
        terminal_settings.source_is_interactive = step.interactive;
        testing::internal::CaptureStderr();
        send_statement(step.statement);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ZKtransactionState(connection), step.after)
            << step.statement << " with ON_ERROR_ROLLBACK " << step.on_error_rollback << ": "
            << errors;
        EXPECT_EQ(errors.find("unexpected transaction status"), std::string::npos) << errors;
        if (step.interactive) {
            EXPECT_NE(errors.find("SAVEPOINT"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("cannot be planned"), std::string::npos) << errors;
        }
    }

    ZKcloseConnection(connection);
    terminal_settings.connection = nullptr;
    ZKfreeResult(terminal_settings.last_error_result);
    terminal_settings.last_error_result = nullptr;
    terminal_settings.source_is_interactive = false;
}

/*
 * results_fe_test.cpp
 *    Result processing against a real server: every result of a multi-statement query or
 *    only the last, the result variables of success and failure, the kept error result,
 *    the extended send modes, a cancelled statement that leaves the session usable, and a
 *    lost connection (reset when interactive, exit status 2 from a script).
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "../../support/cluster_server.h"
#include "results.h"
#include "sending.h"
#include "settings.h"

namespace
{

std::string
results_test_variable(const char *name)
{
    const char *value = variable_value(terminal_settings.variables, name);
    return value != nullptr ? value : "(unset)";
}

/* Runs one statement through result processing; its standard output and error. */
int
results_test_execute(const char *query, std::string *output, std::string *errors)
{
    double elapsed = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = execute_and_show_results(query, &elapsed, nullptr, false, 0, nullptr, nullptr);
    *errors = testing::internal::GetCapturedStderr();
    *output = testing::internal::GetCapturedStdout();
    return result;
}

} // namespace

class TerminalResults : public ServerProgramTest
{
protected:
    void SetUp() override
    {
        ServerProgramTest::SetUp();
        install_special_variables();
        terminal_settings.query_output = stdout;
        terminal_settings.source_is_interactive = false;
        server_ = std::make_unique<ClusterServer>("local all all trust\n");
        ASSERT_TRUE(server_->started()) << server_->log();
        connect();
    }

    void TearDown() override
    {
        ZKcloseConnection(terminal_settings.connection);
        terminal_settings.connection = nullptr;
        ZKcloseConnection(terminal_settings.dead_connection);
        terminal_settings.dead_connection = nullptr;
        ZKfreeResult(terminal_settings.last_error_result);
        terminal_settings.last_error_result = nullptr;
        cancel_pressed = 0;
        server_.reset();
    }

    void connect()
    {
        ZkConn *connection = ZKconnect(server_->conninfo("dbname=template1 user=norvex").c_str());
        ASSERT_EQ(ZKconnStatus(connection), ZK_CONNECTION_OK) << ZKconnErrorText(connection);
        terminal_settings.connection = connection;
    }

    std::unique_ptr<ClusterServer> server_;
};

TEST_F(TerminalResults, ShowsEveryResultOrOnlyTheLast)
{
    std::string output, errors;
    assign_variable(terminal_settings.variables, "SHOW_ALL_RESULTS", "on");
    EXPECT_EQ(results_test_execute("SET search_path = x; RESET ALL", &output, &errors), 1);
    EXPECT_EQ(output, "SET\nRESET\n");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(results_test_variable("ERROR"), "false");
    EXPECT_EQ(results_test_variable("SQLSTATE"), "00000");
    EXPECT_EQ(results_test_variable("ROW_COUNT"), "0");
    EXPECT_EQ(results_test_variable("LASTOID"), "0");

    assign_variable(terminal_settings.variables, "SHOW_ALL_RESULTS", "off");
    EXPECT_EQ(results_test_execute("SET search_path = x; RESET ALL", &output, &errors), 1);
    EXPECT_EQ(output, "RESET\n");

    assign_variable(terminal_settings.variables, "QUIET", "on");
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1);
    EXPECT_EQ(output, "");
    assign_variable(terminal_settings.variables, "QUIET", "off");

    EXPECT_EQ(results_test_execute("", &output, &errors), 1);
    EXPECT_EQ(output, "");

    /* The log file receives the tags too. */
    ScratchDir scratch;
    terminal_settings.log_file = fopen(scratch.file("log").c_str(), "w");
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1);
    fclose(terminal_settings.log_file);
    terminal_settings.log_file = nullptr;
    EXPECT_EQ(scratch.read("log"), "RESET\n");
}

TEST_F(TerminalResults, FailuresSetTheErrorVariablesAndKeepTheErrorResult)
{
    std::string output, errors;
    assign_variable(terminal_settings.variables, "SHOW_ALL_RESULTS", "on");
    EXPECT_EQ(results_test_execute("RESET ALL; SET no_such_setting = 1; RESET ALL", &output,
                                   &errors),
              -1);
    EXPECT_EQ(output, "RESET\n");
    EXPECT_NE(errors.find("unrecognized configuration parameter"), std::string::npos) << errors;
    EXPECT_EQ(results_test_variable("ERROR"), "true");
    std::string code = results_test_variable("SQLSTATE");
    EXPECT_EQ(code.size(), 5u);
    EXPECT_NE(code, "00000");
    EXPECT_EQ(results_test_variable("LAST_ERROR_SQLSTATE"), code);
    std::string message = results_test_variable("LAST_ERROR_MESSAGE");
    EXPECT_NE(message.find("unrecognized configuration parameter"), std::string::npos);
    ASSERT_NE(terminal_settings.last_error_result, nullptr);
    EXPECT_EQ(ZKresultStatus(terminal_settings.last_error_result), ZKRES_FATAL_ERROR);

    /* A later success clears ERROR but leaves the last error's message. */
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1);
    EXPECT_EQ(results_test_variable("ERROR"), "false");
    EXPECT_EQ(results_test_variable("LAST_ERROR_MESSAGE"), message);

    /* FETCH_COUNT asks for chunks, which this client library cannot give. */
    assign_variable(terminal_settings.variables, "FETCH_COUNT", "100");
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1);
    EXPECT_NE(errors.find("fetching results in chunked mode failed"), std::string::npos);
    EXPECT_EQ(output, "RESET\n");
}

TEST_F(TerminalResults, ExtendedSendModes)
{
    std::string output, errors;
    terminal_settings.send_mode = send_parse;
    terminal_settings.statement_name = fe_strdup("s1");
    EXPECT_EQ(results_test_execute("SET search_path = y", &output, &errors), 1) << errors;

    terminal_settings.send_mode = send_bind_named;
    EXPECT_EQ(results_test_execute("", &output, &errors), 1) << errors;
    EXPECT_EQ(output, "SET\n");

    terminal_settings.send_mode = send_close_prepared;
    EXPECT_EQ(results_test_execute("", &output, &errors), 1) << errors;
    clear_extended_query_state();
    EXPECT_EQ(terminal_settings.statement_name, nullptr);

    terminal_settings.send_mode = send_bind_params;
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1) << errors;
    EXPECT_EQ(output, "RESET\n");

    /* No pipeline mode in this client library: the request fails and nothing is sent. */
    terminal_settings.send_mode = send_start_pipeline;
    EXPECT_EQ(results_test_execute("", &output, &errors), -1);
    EXPECT_NE(errors.find("pipeline mode is not supported"), std::string::npos) << errors;
    EXPECT_EQ(results_test_variable("PIPELINE_COMMAND_COUNT"), "0");
    clear_extended_query_state();
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1) << errors;
}

/* A cancel pressed while results arrive drops the rest; the session stays usable. */
TEST_F(TerminalResults, CancelDrainsPendingResults)
{
    std::string output, errors;
    assign_variable(terminal_settings.variables, "SHOW_ALL_RESULTS", "on");
    cancel_pressed = 1;
    EXPECT_EQ(results_test_execute("SET search_path = x; RESET ALL; RESET ALL", &output,
                                   &errors),
              0);
    EXPECT_EQ(output, "SET\n");
    cancel_pressed = 0;
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), 1) << errors;
    EXPECT_EQ(output, "RESET\n");
}

TEST_F(TerminalResults, LostConnectionIsResetInteractively)
{
    std::string output, errors;
    /* The server is gone: an interactive session tries a reset, fails, keeps the dead one. */
    server_->stop();
    terminal_settings.source_is_interactive = true;
    assign_variable(terminal_settings.variables, "DBNAME", "template1");
    ZkConn *lost = terminal_settings.connection;
    EXPECT_EQ(results_test_execute("RESET ALL", &output, &errors), -1);
    EXPECT_NE(errors.find("The connection to the server was lost. Attempting reset: Failed.\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(terminal_settings.connection, nullptr);
    EXPECT_EQ(terminal_settings.dead_connection, lost);
    EXPECT_EQ(results_test_variable("DBNAME"), "(unset)");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(send_statement("RESET ALL"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not connected"), std::string::npos);
}

TEST_F(TerminalResults, LostConnectionEndsAScriptWithStatusTwo)
{
    server_->stop();
    terminal_settings.source_is_interactive = false;
    double elapsed = 0;
    EXPECT_EXIT(execute_and_show_results("RESET ALL", &elapsed, nullptr, false, 0, nullptr,
                                         nullptr),
                testing::ExitedWithCode(2), "connection to server was lost");
}

/*
 * statement_log_test.cpp
 *    The logging decisions of the query paths: duration thresholds and sampling, the
 *    session-time format of the disconnection line, usage statistics, log_statement, and
 *    the hooks that keep the statistics settings apart.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "error_capture.h"
#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "tcop/statement_log.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"

namespace {

std::vector<std::string> captured;

void
capture_line(ErrorData *edata)
{
    std::string line = edata->message ? edata->message : "";
    if (edata->detail)
        line += std::string(" | ") + edata->detail;
    captured.push_back(line);
    edata->to_server_log = false;
}

class StatementLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static bool settings_ready = false;
        if (!settings_ready) {
            InitializeGUCOptions();
            settings_ready = true;
        }
        saved_hook = emit_log_hook;
        emit_log_hook = capture_line;
        captured.clear();
    }
    void TearDown() override
    {
        emit_log_hook = saved_hook;
        log_duration = false;
        log_min_duration_statement = -1;
        log_min_duration_sample = -1;
        log_statement_sample_rate = 1.0;
        log_statement = 0;
    }
    emit_log_hook_type saved_hook = nullptr;
};

TEST_F(StatementLogTest, DurationThresholdsAndSampling)
{
    struct Case
    {
        const char *what;
        bool duration;
        int statement_ms;
        int sample_ms;
        double rate;
        long secs;
        int usecs;
        bool was_logged;
        int result;
        const char *text;
    } cases[] = {
        {"everything off", false, -1, -1, 1.0, 5, 0, false, 0, ""},
        {"threshold 0 logs every statement with its text", false, 0, -1, 1.0, 0, 1500, false, 2,
         "1.500"},
        {"threshold 0, already logged: the short form", false, 0, -1, 1.0, 0, 1500, true, 1,
         "1.500"},
        {"log_duration alone: the short form", true, -1, -1, 1.0, 0, 42, false, 1, "0.042"},
        {"just below 250 ms", false, 250, -1, 1.0, 0, 249999, false, 0, ""},
        {"at 250 ms", false, 250, -1, 1.0, 0, 250000, false, 2, "250.000"},
        {"whole seconds past the threshold", false, 1000, -1, 1.0, 2, 7, false, 2, "2000.007"},
        {"sample rate 0 logs nothing", false, -1, 0, 0.0, 3, 0, false, 0, ""},
        {"sample rate 1 logs every statement over the threshold", false, -1, 100, 1.0, 0, 200000,
         false, 2, "200.000"},
        {"under the sample threshold", false, -1, 100, 1.0, 0, 50000, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log_duration = c.duration;
        log_min_duration_statement = c.statement_ms;
        log_min_duration_sample = c.sample_ms;
        log_statement_sample_rate = c.rate;
        char text[32] = "";
        EXPECT_EQ(check_log_duration_of(c.secs, c.usecs, text, c.was_logged), c.result);
        EXPECT_STREQ(c.result ? text : "", c.text);
    }
}

TEST_F(StatementLogTest, SessionTimeAndDisconnectionLine)
{
    char buf[32];
    const TimestampTz start = 1000000000;
    format_session_time(start, start + (3600 + 2 * 60 + 3) * USECS_PER_SEC + 500000, buf,
                        sizeof(buf));
    EXPECT_STREQ(buf, "1:02:03.500");
    format_session_time(start, start + 999, buf, sizeof(buf));
    EXPECT_STREQ(buf, "0:00:00.000");
    format_session_time(start, start + 30LL * 3600 * USECS_PER_SEC, buf, sizeof(buf));
    EXPECT_STREQ(buf, "30:00:00.000");

    Port port;
    memset(&port, 0, sizeof(port));
    port.user_name = (char *) "u";
    port.database_name = (char *) "d";
    port.remote_host_text = (char *) "127.0.0.1";
    port.remote_port_text = (char *) "5432";
    Port *saved_port = MyProcPort;
    int64 saved_start = MyStartTimestamp;
    MyProcPort = &port;
    MyStartTimestamp = GetCurrentTimestamp() - (3723LL * USECS_PER_SEC + 500000);
    log_disconnections(0, 0);
    port.remote_port_text = (char *) "";
    log_disconnections(0, 0);
    MyProcPort = saved_port;
    MyStartTimestamp = saved_start;

    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].substr(0, 39), "disconnection: session time: 1:02:03.50");
    EXPECT_NE(captured[0].find(" user=u database=d host=127.0.0.1 port=5432"), std::string::npos)
        << captured[0];
    EXPECT_EQ(captured[1].substr(captured[1].size() - 15), " host=127.0.0.1") << captured[1];
}

TEST_F(StatementLogTest, UsageStatisticsAreOneLogLine)
{
    ResetUsage();
    ShowUsage("QUERY STATISTICS");
    ASSERT_EQ(captured.size(), 1u);
    const std::string &line = captured[0];
    EXPECT_EQ(line.rfind("QUERY STATISTICS | ! system usage stats:\n!\t", 0), 0u) << line;
    EXPECT_NE(line.find(" s elapsed\n!\t["), std::string::npos) << line;
    EXPECT_EQ(line.back(), ']') << "no final newline";
}

TEST_F(StatementLogTest, LogStatementWithoutStatementKinds)
{
    log_statement = 0;
    EXPECT_FALSE(statement_log_wanted(NIL));
    log_statement = 3;
    EXPECT_TRUE(statement_log_wanted(NIL));
}

TEST_F(StatementLogTest, StatisticsSettingsExcludeEachOther)
{
    struct Case
    {
        const char *first;
        const char *second;
        const char *detail;
    } cases[] = {
        {"log_planner_stats", "log_statement_stats",
         "Cannot enable \"log_statement_stats\" when \"log_parser_stats\", "
         "\"log_planner_stats\", or \"log_executor_stats\" is true."},
        {"log_statement_stats", "log_executor_stats",
         "Cannot enable parameter when \"log_statement_stats\" is true."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        SetConfigOption(c.first, "on", QZC_SUSET, QZC_S_SESSION);
        ErrorData *error = capture_error(
            [&]() { SetConfigOption(c.second, "on", QZC_SUSET, QZC_S_SESSION); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->detail, c.detail);
        SetConfigOption(c.first, "off", QZC_SUSET, QZC_S_SESSION);
        SetConfigOption(c.second, "on", QZC_SUSET, QZC_S_SESSION);
        SetConfigOption(c.second, "off", QZC_SUSET, QZC_S_SESSION);
    }
}

} // namespace

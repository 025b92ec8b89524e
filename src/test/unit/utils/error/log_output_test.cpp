/*
 * log_output_test.cpp
 *    Server log output: the log_line_prefix escapes (padding, truncation), the plain text
 *    entry at each verbosity, the CSV and JSON records, the pipe chunks, the destinations
 *    and their fallback, the log_destination hook, write_stderr and the debug output file.
 */
#include <gtest/gtest.h>

#include "elog_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <map>
#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "overhold/bgworker.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "regex_match.h"
#include "scratch_root.h"

namespace {

class LogOutputTest : public testing::Test
{
protected:
    ElogStateGuard guard;

    /* A session's connection record: user, database, remote and local addresses. */
    Port port = {};
    char host[64] = "192.0.2.7";
    char port_text[16] = "5433";
    char user[16] = "alice";
    char database[16] = "sales";

    void connect_session()
    {
        port.remote_host_text = host;
        port.remote_port_text = port_text;
        port.user_name = user;
        port.database_name = database;
        struct sockaddr_in *local = (struct sockaddr_in *) &port.local_address.address;
        local->sin_family = AF_INET;
        local->sin_port = htons(5432);
        inet_pton(AF_INET, "127.0.0.1", &local->sin_addr);
        port.local_address.length = sizeof(struct sockaddr_in);
        MyProcPort = &port;
    }
};

/* Expands a prefix format for a report with the given SQLSTATE. */
std::string
expand_prefix(const char *format, int sqlstate = ERRCODE_DIVISION_BY_ZERO)
{
    ErrorData edata = {};
    StringInfoData buf;

    edata.sqlstate = sqlstate;
    initStringInfo(&buf);
    log_status_format(&buf, format, &edata);
    std::string text(buf.data, buf.length);
    pfree(buf.data);
    return text;
}

/* The one CSV record of the pipe output, split into its columns (quotes resolved). */
std::vector<std::string>
split_csv_record(const std::string &record)
{
    std::vector<std::string> columns(1);
    bool quoted = false;

    EXPECT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n');
    for (size_t i = 0; i + 1 < record.size(); i++) {
        char ch = record[i];
        if (quoted) {
            if (ch == '"' && i + 1 < record.size() && record[i + 1] == '"') {
                columns.back() += '"';
                i++;
            } else if (ch == '"') {
                quoted = false;
            } else {
                columns.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            columns.emplace_back();
        } else {
            columns.back() += ch;
        }
    }
    EXPECT_FALSE(quoted) << record;
    return columns;
}

/* ----------------------------------------------------------------
 * log_line_prefix
 * ----------------------------------------------------------------
 */

TEST_F(LogOutputTest, PrefixEscapesWithoutSession)
{
    MyProcPid = 4242;
    MyStartTime = 0x65000000;
    MyBackendType = B_CHECKPOINTER;

    struct Case
    {
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        {"[%p]", "[4242]"},
        {"[%8p]", "[    4242]"},
        {"[%-8p]", "[4242    ]"},
        {"[%a|%u|%d|%h|%r|%i]", "[|||||]"},
        {"[%5a]", "[     ]"},
        {"[%-3u]", "[   ]"},
        {"[%L]", "[[none]]"},
        {"[%7L]", "[ [none]]"},
        {"%b", "checkpointer"},
        {"%c", "65000000.1092"},
        {"%s", "2023-09-12 06:06:56 GMT"},
        {"%e", "22012"},
        {"%x %Q", "0 0"},
        {"[%v][%P][%3v]", "[][][   ]"},
        {"100%%", "100%"},
        {"[%y%Z]", "[]"},
        {"before%qafter", "before"},
        {"ends with %", "ends with "},
        {"ends with %-", "ends with "},
        {"ends with %12", "ends with "},
        {"ends with %-12", "ends with "},
    };

    for (const Case &c : cases)
        EXPECT_EQ(expand_prefix(c.format), c.expected) << c.format;
}

TEST_F(LogOutputTest, PaddingBeyondTheLimitIsCutWhenWriting)
{
    /*
     * The setting's check refuses these, but whatever format reaches the writer, a line is
     * written: the padding is cut to the limit, neither running out of memory nor wrapping.
     */
    MyProcPid = 4242;
    const char *formats[] = {"%2000000000p", "%4294967301p", "%-99999999999999999999999p"};
    for (const char *format : formats) {
        std::string line = expand_prefix(format);
        EXPECT_EQ(line.size(), 1000u) << format;
        EXPECT_NE(line.find("4242"), std::string::npos) << format;
    }
}

TEST_F(LogOutputTest, PrefixEscapesOfASession)
{
    connect_session();
    application_name = (char *) "";
    MyProcPid = 77;
    QZPROC leader = {};
    leader.pid = 55;
    leader.vxid = {INVALID_PROC_NUMBER, 0};
    leader.groupLeader = &leader;
    QZPROC me = {};
    me.pid = 77;
    me.vxid = {3, 19};
    me.groupLeader = &leader;
    MyProc = &me;

    struct Case
    {
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        {"%u@%d", "alice@sales"},
        {"[%a]", "[[unknown]]"},
        {"%h", "192.0.2.7"},
        {"%r", "192.0.2.7(5433)"},
        {"[%-18r]", "[192.0.2.7(5433)   ]"},
        {"%L", "127.0.0.1"},
        {"before%qafter", "beforeafter"},
        {"%v", "3/19"},
        {"%P", "55"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand_prefix(c.format), c.expected) << c.format;

    application_name = (char *) "report tool";
    port_text[0] = '\0';
    EXPECT_EQ(expand_prefix("%a %r"), "report tool 192.0.2.7");

    /* The leader of its own group has no other leader to show. */
    MyProc = &leader;
    MyProcPid = 55;
    EXPECT_EQ(expand_prefix("[%P]"), "[]");
}

TEST_F(LogOutputTest, PrefixProcessTypes)
{
    BackgroundWorker worker = {};
    strcpy(worker.worker_type, "replication sweeper");

    MyBackendType = B_BG_WORKER;
    MyBgworkerEntry = &worker;
    EXPECT_EQ(expand_prefix("%b"), "replication sweeper");
    MyBgworkerEntry = nullptr;

    MyBackendType = B_BACKEND;
    EXPECT_EQ(expand_prefix("%b"), "client backend");

    int saved_overhold = OverholdPid;
    OverholdPid = MyProcPid;
    EXPECT_EQ(expand_prefix("%b"), "overhold");
    OverholdPid = saved_overhold;
}

TEST_F(LogOutputTest, PrefixLineNumbersAndTimes)
{
    MyProcPid = 9001;
    EXPECT_EQ(expand_prefix("%l"), "1");
    EXPECT_EQ(expand_prefix("%l"), "2");
    /* A null format still counts a line. */
    expand_prefix(nullptr);
    EXPECT_EQ(expand_prefix("%3l"), "  4");
    /* A new process id (a forked child) starts again at 1. */
    MyProcPid = 9002;
    EXPECT_EQ(expand_prefix("%l"), "1");

    std::string stamp = expand_prefix("%m");
    EXPECT_TRUE(regex_full_match(
        stamp, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} GMT"))
        << stamp;
    EXPECT_EQ(expand_prefix("%m"), stamp);
    EXPECT_TRUE(regex_full_match(expand_prefix("%n"), "[0-9]+\\.[0-9]{3}"));
    EXPECT_TRUE(regex_full_match(expand_prefix("%t"),
                                 "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
}

/* ----------------------------------------------------------------
 * The plain text entry
 * ----------------------------------------------------------------
 */

static void
add_context(void *arg)
{
    errcontext("while testing");
}

/* Reports a WARNING with every section and returns what reached standard error. */
std::string
log_full_warning(bool hide_context = false)
{
    ErrorContextFrame frame = {error_context_stack, add_context, nullptr};
    error_context_stack = &frame;
    StderrCapture capture;
    ereport(WARNING, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("first\nsecond"),
            errdetail("client detail"), errdetail_log("log\ndetail"), errhint("a hint"),
            internalerrquery("SELECT 1/0"), internalerrposition(9), errhidecontext(hide_context));
    error_context_stack = frame.previous;
    return capture.finish();
}

TEST_F(LogOutputTest, PlainEntryAtEachVerbosity)
{
    Log_line_prefix = (char *) "<%l> ";
    debug_query_string = "SELECT 1/0 FROM t";
    log_min_error_statement = WARNING;
    MyProcPid = 31337;

    Log_error_verbosity = QZERROR_DEFAULT;
    EXPECT_EQ(log_full_warning(),
              "<1> WARNING:  first\n\tsecond at character 9\n"
              "<2> DETAIL:  log\n\tdetail\n"
              "<3> HINT:  a hint\n"
              "<4> QUERY:  SELECT 1/0\n"
              "<5> CONTEXT:  while testing\n"
              "<6> STATEMENT:  SELECT 1/0 FROM t\n");

    Log_error_verbosity = QZERROR_TERSE;
    EXPECT_EQ(log_full_warning(),
              "<7> WARNING:  first\n\tsecond at character 9\n"
              "<8> STATEMENT:  SELECT 1/0 FROM t\n");

    Log_error_verbosity = QZERROR_VERBOSE;
    log_min_error_statement = ERROR;
    std::string verbose = log_full_warning(true);
    EXPECT_TRUE(regex_full_match(verbose, "<9> WARNING:  22012: first\n\tsecond at character 9\n"
                                          "<10> DETAIL:  log\n\tdetail\n"
                                          "<11> HINT:  a hint\n"
                                          "<12> QUERY:  SELECT 1/0\n"
                                          "<13> LOCATION:  log_full_warning, "
                                          "log_output_test.cpp:[0-9]+\n"))
        << verbose;
}

TEST_F(LogOutputTest, CursorPositionWinsOverInternalPosition)
{
    StderrCapture capture;
    ereport(WARNING, errmsg("m"), errposition(4), internalerrposition(9));
    ereport(WARNING, errmsg_internal("%s", ""), errmsg_internal("x"));
    EXPECT_EQ(capture.finish(), "WARNING:  m at character 4\nWARNING:  x\n");
}

TEST_F(LogOutputTest, DestinationsAndFallback)
{
    /* Without the collector a CSV destination falls back to text on standard error. */
    Log_destination = LOG_DESTINATION_CSVLOG;
    StderrCapture fallback;
    ereport(WARNING, errmsg("csv wanted"));
    EXPECT_EQ(fallback.finish(), "WARNING:  csv wanted\n");

    /* No text destination and no fallback: nothing on standard error. */
    Log_destination = 0;
    StderrCapture nothing;
    ereport(WARNING, errmsg("nowhere"));
    EXPECT_EQ(nothing.finish(), "");

    /* Single-user mode always shows its reports on standard error. */
    whereToSendOutput = dest_debug;
    StderrCapture single_user;
    ereport(WARNING, errmsg("debug console"));
    EXPECT_EQ(single_user.finish(), "WARNING:  debug console\n");
    whereToSendOutput = dest_none;

    /* Once standard error feeds the collector, text travels in chunks flagged as text. */
    Log_destination = LOG_DESTINATION_STDERR;
    redirection_done = true;
    MyProcPid = 1234;
    StderrCapture piped;
    ereport(WARNING, errmsg("through the pipe"));
    std::vector<PipeChunk> chunks = parse_pipe_chunks(piped.finish());
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].pid, 1234);
    EXPECT_EQ(chunks[0].flags, QZ_PIPE_PROTO_DEST_STDERR | QZ_PIPE_PROTO_IS_LAST);
    EXPECT_EQ(chunks[0].payload, "WARNING:  through the pipe\n");
}

/* ----------------------------------------------------------------
 * Pipe chunks
 * ----------------------------------------------------------------
 */

TEST_F(LogOutputTest, PipeChunkBoundaries)
{
    MyProcPid = 0x01020304;

    struct Case
    {
        int length;
        int destination;
        std::vector<int> chunk_lengths;
        uint8 flag;
    };
    const Case cases[] = {
        {1, LOG_DESTINATION_STDERR, {1}, QZ_PIPE_PROTO_DEST_STDERR},
        {503, LOG_DESTINATION_STDERR, {503}, QZ_PIPE_PROTO_DEST_STDERR},
        {504, LOG_DESTINATION_CSVLOG, {503, 1}, QZ_PIPE_PROTO_DEST_CSVLOG},
        {1006, LOG_DESTINATION_JSONLOG, {503, 503}, QZ_PIPE_PROTO_DEST_JSONLOG},
        {1200, LOG_DESTINATION_STDERR, {503, 503, 194}, QZ_PIPE_PROTO_DEST_STDERR},
    };

    for (const Case &c : cases) {
        std::string data;
        for (int i = 0; i < c.length; i++)
            data += (char) ('a' + i % 26);

        StderrCapture capture;
        write_pipe_chunks(data.data(), c.length, c.destination);
        std::string raw = capture.finish();

        std::vector<PipeChunk> chunks = parse_pipe_chunks(raw);
        ASSERT_EQ(chunks.size(), c.chunk_lengths.size()) << c.length;
        size_t expected_bytes = 0;
        for (size_t i = 0; i < chunks.size(); i++) {
            bool last = (i + 1 == chunks.size());
            EXPECT_EQ(chunks[i].length, c.chunk_lengths[i]);
            EXPECT_EQ(chunks[i].pid, 0x01020304);
            EXPECT_EQ(chunks[i].flags, c.flag | (last ? QZ_PIPE_PROTO_IS_LAST : 0));
            expected_bytes += QZ_PIPE_HEADER_SIZE + c.chunk_lengths[i];
        }
        /* A full chunk is exactly 512 bytes. */
        EXPECT_EQ(raw.size(), expected_bytes);
        EXPECT_EQ(join_pipe_payloads(chunks), data);
    }
}

/* ----------------------------------------------------------------
 * CSV and JSON
 * ----------------------------------------------------------------
 */

TEST_F(LogOutputTest, CsvRecord)
{
    connect_session();
    strcpy(host, "evil\",\"host");
    application_name = (char *) "app \"one\"";
    MyProcPid = 4242;
    MyStartTime = 0x65000000;
    MyBackendType = B_BACKEND;
    debug_query_string = "SELECT \"x\"";
    log_min_error_statement = WARNING;
    Log_error_verbosity = QZERROR_VERBOSE;
    Log_destination = LOG_DESTINATION_CSVLOG;
    redirection_done = true;

    StderrCapture capture;
    ereport(WARNING, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("say \"hi\",\nthen go"),
            errdetail("d"), errhint("h"), internalerrquery("Q"), internalerrposition(2),
            errposition(6), errcontext_msg("ctx"));
    std::vector<PipeChunk> chunks = parse_pipe_chunks(capture.finish());
    ASSERT_FALSE(chunks.empty());
    for (const PipeChunk &chunk : chunks)
        EXPECT_EQ(chunk.flags & ~QZ_PIPE_PROTO_IS_LAST, QZ_PIPE_PROTO_DEST_CSVLOG);
    std::string record = join_pipe_payloads(chunks);

    /* The host column's quotes are doubled: the crafted host stays one column. */
    EXPECT_NE(record.find(",\"evil\"\",\"\"host:5433\","), std::string::npos) << record;

    std::vector<std::string> columns = split_csv_record(record);
    ASSERT_EQ(columns.size(), 26u) << record;
    EXPECT_TRUE(regex_full_match(columns[0], "[0-9-]{10} [0-9:]{8}\\.[0-9]{3} GMT"));
    EXPECT_EQ(columns[1], "alice");
    EXPECT_EQ(columns[2], "sales");
    EXPECT_EQ(columns[3], "4242");
    EXPECT_EQ(columns[4], "evil\",\"host:5433");
    EXPECT_EQ(columns[5], "65000000.1092");
    EXPECT_TRUE(regex_full_match(columns[6], "[0-9]+"));
    EXPECT_EQ(columns[7], "");
    EXPECT_EQ(columns[8], "2023-09-12 06:06:56 GMT");
    EXPECT_EQ(columns[9], "");
    EXPECT_EQ(columns[10], "0");
    EXPECT_EQ(columns[11], "WARNING");
    EXPECT_EQ(columns[12], "22012");
    EXPECT_EQ(columns[13], "say \"hi\",\nthen go");
    EXPECT_EQ(columns[14], "d");
    EXPECT_EQ(columns[15], "h");
    EXPECT_EQ(columns[16], "Q");
    EXPECT_EQ(columns[17], "2");
    EXPECT_EQ(columns[18], "ctx");
    EXPECT_EQ(columns[19], "SELECT \"x\"");
    EXPECT_EQ(columns[20], "6");
    EXPECT_TRUE(regex_full_match(columns[21], "TestBody, log_output_test.cpp:[0-9]+"))
        << columns[21];
    EXPECT_EQ(columns[22], "app \"one\"");
    EXPECT_EQ(columns[23], "client backend");
    EXPECT_EQ(columns[24], "");
    EXPECT_EQ(columns[25], "0");
}

TEST_F(LogOutputTest, CsvRecordOutsideASession)
{
    Log_destination = LOG_DESTINATION_CSVLOG;
    redirection_done = true;
    log_min_messages = LOG;

    StderrCapture capture;
    ereport(LOG, errmsg("checkpoint starting"), errcontext_msg("hidden"), errhidecontext(true));
    std::string record = join_pipe_payloads(parse_pipe_chunks(capture.finish()));
    std::vector<std::string> columns = split_csv_record(record);
    ASSERT_EQ(columns.size(), 26u) << record;
    /* No session: no user, database, host or activity; no statement; LOG has 00000. */
    EXPECT_EQ(columns[1], "");
    EXPECT_EQ(columns[2], "");
    EXPECT_EQ(columns[4], "");
    EXPECT_EQ(columns[7], "");
    EXPECT_EQ(columns[11], "LOG");
    EXPECT_EQ(columns[12], "00000");
    EXPECT_EQ(columns[18], "");
    EXPECT_EQ(columns[19], "");
    EXPECT_EQ(columns[21], "");
}

TEST_F(LogOutputTest, JsonObject)
{
    connect_session();
    strcpy(host, "h\"1");
    application_name = (char *) "";
    MyProcPid = 4242;
    MyStartTime = 0x65000000;
    MyBackendType = B_BACKEND;
    log_min_messages = LOG;
    Log_destination = LOG_DESTINATION_JSONLOG;
    redirection_done = true;
    debug_query_string = "SELECT 2";
    log_min_error_statement = LOG;

    StderrCapture capture;
    ereport(LOG, errmsg("tab\there \"quoted\"\nline"), errhint("h"), errposition(3));
    std::vector<PipeChunk> chunks = parse_pipe_chunks(capture.finish());
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back().flags, QZ_PIPE_PROTO_DEST_JSONLOG | QZ_PIPE_PROTO_IS_LAST);
    std::string object = join_pipe_payloads(chunks);

    /* The time stamp and line number vary; the rest is fixed. */
    std::string expected =
        "\\{\"timestamp\":\"[0-9-]{10} [0-9:]{8}\\.[0-9]{3} GMT\","
        "\"user\":\"alice\",\"dbname\":\"sales\",\"pid\":4242,"
        "\"remote_host\":\"h\\\\\"1\",\"remote_port\":5433,"
        "\"session_id\":\"65000000\\.1092\",\"line_num\":[0-9]+,\"ps\":\"\","
        "\"session_start\":\"2023-09-12 06:06:56 GMT\",\"txid\":0,"
        "\"error_severity\":\"LOG\","
        "\"message\":\"tab\\\\there \\\\\"quoted\\\\\"\\\\nline\",\"hint\":\"h\","
        "\"statement\":\"SELECT 2\",\"cursor_position\":3,"
        "\"backend_type\":\"client backend\",\"query_id\":0\\}\n";
    EXPECT_TRUE(regex_full_match(object, expected)) << object;
}

TEST_F(LogOutputTest, EachFormatCountsItsOwnLinesPerProcess)
{
    Log_destination = LOG_DESTINATION_STDERR | LOG_DESTINATION_CSVLOG | LOG_DESTINATION_JSONLOG;
    Log_line_prefix = (char *) "<%l>";
    redirection_done = true;
    log_min_messages = LOG;

    /* The line numbers of each format, for reports logged by one process id. */
    auto log_reports = [](int pid, int reports) {
        MyProcPid = pid;
        StderrCapture capture;
        for (int i = 0; i < reports; i++)
            ereport(LOG, errmsg("counted"), errdetail("a second text line"));
        std::vector<PipeChunk> chunks = parse_pipe_chunks(capture.finish());
        std::map<int, std::vector<std::string>> numbers;
        std::string text;
        for (const PipeChunk &chunk : chunks) {
            int dest = chunk.flags & ~QZ_PIPE_PROTO_IS_LAST;
            if (dest == QZ_PIPE_PROTO_DEST_CSVLOG)
                numbers[dest].push_back(split_csv_record(chunk.payload)[6]);
            else if (dest == QZ_PIPE_PROTO_DEST_JSONLOG) {
                for (const std::string &number :
                     regex_find_all(chunk.payload, "\"line_num\":([0-9]+)"))
                    numbers[dest].push_back(number);
            } else
                text += chunk.payload;
        }
        for (const std::string &number : regex_find_all(text, "<([0-9]+)>"))
            numbers[QZ_PIPE_PROTO_DEST_STDERR].push_back(number);
        return numbers;
    };

    log_reports(5001, 1);
    auto numbers = log_reports(5002, 2);
    /* Two text lines per report (message and detail), one record per report. */
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_STDERR],
              (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_CSVLOG], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_JSONLOG], (std::vector<std::string>{"1", "2"}));
    numbers = log_reports(5002, 1);
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_STDERR], (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_CSVLOG], (std::vector<std::string>{"3"}));
    EXPECT_EQ(numbers[QZ_PIPE_PROTO_DEST_JSONLOG], (std::vector<std::string>{"3"}));
}

TEST_F(LogOutputTest, JsonVerboseKeysAndSqlstate)
{
    Log_destination = LOG_DESTINATION_JSONLOG;
    Log_error_verbosity = QZERROR_VERBOSE;
    redirection_done = true;
    application_name = (char *) "tool";

    StderrCapture capture;
    ereport(WARNING, errcode(ERRCODE_DISK_FULL), errmsg("w"), internalerrquery("iq"),
            internalerrposition(1));
    std::string object = join_pipe_payloads(parse_pipe_chunks(capture.finish()));
    EXPECT_NE(object.find(",\"error_severity\":\"WARNING\",\"state_code\":\"53100\","
                          "\"message\":\"w\",\"internal_query\":\"iq\",\"internal_position\":1,"
                          "\"func_name\":\"TestBody\",\"file_name\":\"log_output_test.cpp\","
                          "\"file_line_num\":"),
              std::string::npos)
        << object;
    EXPECT_NE(object.find(",\"application_name\":\"tool\",\"backend_type\":"), std::string::npos)
        << object;
    EXPECT_EQ(object.find("\"user\""), std::string::npos);
}

/* ----------------------------------------------------------------
 * Hooks, write_stderr, the debug output file
 * ----------------------------------------------------------------
 */

TEST_F(LogOutputTest, LogDestinationHook)
{
    struct Case
    {
        const char *value;
        bool accepted;
        int destinations;
        const char *detail;
    };
    const Case cases[] = {
        {"stderr", true, LOG_DESTINATION_STDERR, nullptr},
        {"csvlog, jsonlog", true, LOG_DESTINATION_CSVLOG | LOG_DESTINATION_JSONLOG, nullptr},
        {"EventLog,Stderr", true, LOG_DESTINATION_EVENTLOG | LOG_DESTINATION_STDERR, nullptr},
        {"\"JSONLOG\"", true, LOG_DESTINATION_JSONLOG, nullptr},
        {"syslog", false, 0, "Unrecognized key word: \"syslog\"."},
        {"stderr,,csvlog", false, 0, "List syntax is invalid."},
        {"\"stderr", false, 0, "List syntax is invalid."},
    };

    int saved = Log_destination;
    for (const Case &c : cases) {
        char *value = (char *) c.value;
        void *extra = nullptr;
        GUC_check_errdetail_string = nullptr;
        EXPECT_EQ(check_log_destination(&value, &extra, QZC_S_FILE), c.accepted) << c.value;
        if (c.accepted) {
            assign_log_destination(value, extra);
            EXPECT_EQ(Log_destination, c.destinations) << c.value;
        } else {
            ASSERT_NE(GUC_check_errdetail_string, nullptr);
            EXPECT_STREQ(GUC_check_errdetail_string, c.detail);
        }
    }
    Log_destination = saved;
}

TEST_F(LogOutputTest, WriteStderrCutsLongOutput)
{
    std::string long_text(3000, 'y');
    StderrCapture capture;
    write_stderr("%s|", long_text.c_str());
    write_stderr("short %d\n", 5);
    std::string text = capture.finish();
    EXPECT_EQ(text, std::string(2047, 'y') + "short 5\n");
}

/* In a death-test child: standard error goes to the debug file, then a line is written. */
static void
write_to_debug_file(const char *path)
{
    become_test_child();
    strcpy(OutputFileName, path);
    DebugFileOpen();
    write_stderr("into the debug file\n");
    _exit(0);
}

TEST_F(LogOutputTest, DebugOutputFile)
{
    std::string name = scratch_parent() + "/norvex_debug_fileXXXXXX";
    char *path = name.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    EXPECT_EXIT(write_to_debug_file(path), testing::ExitedWithCode(0), "");

    FILE *file = fopen(path, "r");
    ASSERT_NE(file, nullptr);
    char line[128] = "";
    EXPECT_NE(fgets(line, sizeof(line), file), nullptr);
    fclose(file);
    unlink(path);
    EXPECT_STREQ(line, "into the debug file\n");

    EXPECT_EXIT(write_to_debug_file("/nonexistent-directory/debug.log"),
                testing::ExitedWithCode(1),
        "FATAL:  could not open file \"/nonexistent-directory/debug.log\": No such file");
}

} // namespace

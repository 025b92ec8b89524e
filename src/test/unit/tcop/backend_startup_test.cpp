/*
 * backend_startup_test.cpp
 *    The start-up of a connection's server process, driven by a byte-level client that can
 *    send anything: packet length limits, truncated packets, TLS and GSSAPI requests and
 *    what may follow them, protocol-version negotiation, old protocol versions, the packet's
 *    keys, cancel requests, admission states and what is logged. And the hooks of
 *    log_connections.
 *
 * Each case runs the server side in a forked child (raw_client.h). When the start-up lets
 * the connection go on, the child reports what the connection record holds in a message of
 * type 'T', after anything the start-up queued for the client.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>
#include <vector>

#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "raw_client.h"
#include "replication/walsender.h"
#include "tcop/backend_startup.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "test_shmem.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Pairs;

std::string
startup_packet(uint32 version, const Pairs &pairs, bool terminated = true)
{
    std::string body = be32(version);
    for (const auto &pair : pairs) {
        body += pair.first + std::string(1, '\0');
        body += pair.second + std::string(1, '\0');
    }
    if (terminated)
        body += std::string(1, '\0');
    return be32((uint32) body.size() + 4) + body;
}

std::string
request_packet(uint32 code, const std::string &rest = "")
{
    std::string body = be32(code) + rest;
    return be32((uint32) body.size() + 4) + body;
}

const std::string ssl_request = request_packet(NEGOTIATE_SSL_CODE);
const std::string gss_request = request_packet(NEGOTIATE_GSS_CODE);

std::string
shorten(const std::string &value)
{
    if (value.size() <= 24)
        return value;
    return "<" + std::to_string(value.size()) + " bytes>";
}

/* The server side: start-up, then the 'T' report of the connection record. */
int
start_connection(ClientSocket *client, ConnectionAdmission admission,
                 const std::function<void()> &setup)
{
    if (setup)
        setup();
    BackendInitialize(client, admission);

    Port *port = MyProcPort;
    std::string report = "user=" + std::string(port->user_name) +
                         " database=" + port->database_name +
                         " protocol=" + std::to_string(port->protocol_version) +
                         " frontend=" + std::to_string(FrontendProtocol) +
                         " kind=" + GetBackendTypeDesc(MyBackendType) + " options=" +
                         (port->command_line_options ? port->command_line_options : "-") +
                         " settings=";
    ListCell *cell;
    bool is_name = true;
    foreach (cell, port->setting_options) {
        report += shorten((const char *) lfirst(cell)) + (is_name ? "=" : ",");
        is_name = !is_name;
    }
    report += std::string(" app=") + (port->application_name ? port->application_name : "-");

    StringInfoData message;
    zk_beginmessage(&message, 'T');
    zk_sendbytes(&message, report.data(), (int) report.size());
    zk_endmessage(&message);
    (void) ZkCommMethods->flush();
    return 0;
}

struct StartupCase
{
    const char *what;
    std::vector<ClientStep> steps;
    std::vector<std::string> step_replies; /* expected per step, when given */
    std::vector<std::string> messages;     /* what the client reads at the end */
    std::vector<std::string> logged;       /* each in the server log */
    std::vector<std::string> not_logged;   /* none of these in the server log */
    int exit_status;
    ConnectionAdmission admission = admit_ok;
    std::function<void()> setup = nullptr;
};

void
run_case(const StartupCase &c)
{
    SCOPED_TRACE(c.what);
    ServerRun run = run_server(
        [&](ClientSocket *client) { return start_connection(client, c.admission, c.setup); },
        c.steps);

    for (size_t i = 0; i < c.step_replies.size() && i < run.step_replies.size(); i++)
        EXPECT_EQ(run.step_replies[i], c.step_replies[i]) << "reply to step " << i;
    EXPECT_EQ(describe_messages(run.final_reply), c.messages);
    for (const std::string &text : c.logged)
        EXPECT_NE(run.log.find(text), std::string::npos) << "not logged: " << text << "\n"
                                                         << run.log;
    for (const std::string &text : c.not_logged)
        EXPECT_EQ(run.log.find(text), std::string::npos) << "logged: " << text << "\n"
                                                         << run.log;
    EXPECT_EQ(run.exit_status, c.exit_status) << run.log;
}

const std::string plain_report =
    "T user=u database=u protocol=196608 frontend=196608 kind=client backend options=- "
    "settings= app=-";

TEST(StartupPacket, LengthsAndTruncation)
{
    const int largest_value = 10000 - 15; /* code, "user" pair, "x" and its terminators */
    std::string largest = startup_packet(QZ_PROTOCOL(3, 0),
                                         {{"user", "u"}, {"x", std::string(largest_value, 'a')}});
    std::string too_large = startup_packet(
        QZ_PROTOCOL(3, 0), {{"user", "u"}, {"x", std::string(largest_value + 1, 'a')}});
    ASSERT_EQ(largest.size(), 10004u);

    StartupCase cases[] = {
        {"a body of 10,000 bytes is accepted",
         {{largest}},
         {},
         {"T user=u database=u protocol=196608 frontend=196608 kind=client backend options=- "
          "settings=x=<9985 bytes>, app=-"},
         {},
         {},
         0},
        {"a body of 10,001 bytes is refused",
         {{too_large}},
         {},
         {},
         {"invalid length of startup packet"},
         {},
         0},
        {"a body of 3 bytes is refused",
         {{be32(7) + "abc"}},
         {},
         {},
         {"invalid length of startup packet"},
         {},
         0},
        {"a client that says nothing and hangs up leaves no log line", {}, {}, {}, {}, {"LOG"}, 0},
        {"a 3-byte length word is an incomplete packet",
         {{std::string(3, '\0')}},
         {},
         {},
         {"incomplete startup packet"},
         {},
         0},
        {"a packet cut short in its body is an incomplete packet",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}}).substr(0, 12)}},
         {},
         {},
         {"incomplete startup packet"},
         {},
         0},
        {"a 3-byte length word after a TLS refusal is not reported",
         {{ssl_request, 1}, {std::string(3, '\0')}},
         {"N"},
         {},
         {},
         {"incomplete startup packet"},
         0},
        {"a 3-byte length word after a GSSAPI refusal is not reported",
         {{gss_request, 1}, {std::string(3, '\0')}},
         {"N"},
         {},
         {},
         {"incomplete startup packet"},
         0},
    };
    for (const StartupCase &c : cases)
        run_case(c);
}

TEST(StartupPacket, ProtocolVersions)
{
    StartupCase cases[] = {
        {"3.0 with only a user uses it as the database name",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}})}},
         {},
         {plain_report},
         {},
         {},
         0},
        {"3.5 is taken as 3.2 and told so before anything else",
         {{startup_packet(QZ_PROTOCOL(3, 5), {{"user", "u"}})}},
         {},
         {"v 196610 0",
          "T user=u database=u protocol=196613 frontend=196610 kind=client backend options=- "
          "settings= app=-"},
         {},
         {},
         0},
        {"3.0 with an unknown protocol option names it in the reply",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}, {"_zk_.compression", "on"}})}},
         {},
         {"v 196608 1 _zk_.compression", plain_report},
         {},
         {},
         0},
        {"2.0 is refused in the old form",
         {{startup_packet(QZ_PROTOCOL(2, 0), {{"user", "u"}})}},
         {},
         {std::string("raw EFATAL:  unsupported frontend protocol 2.0: server supports 3.0 to "
                      "3.2\n") +
          std::string(1, '\0')},
         {"unsupported frontend protocol 2.0"},
         {},
         1},
        {"4.0 is refused in the current form",
         {{startup_packet(QZ_PROTOCOL(4, 0), {{"user", "u"}})}},
         {},
         {"E FATAL 0A000 unsupported frontend protocol 4.0: server supports 3.0 to 3.2"},
         {},
         {},
         1},
    };
    for (const StartupCase &c : cases)
        run_case(c);
}

TEST(StartupPacket, Keys)
{
    std::string long_user(70, 'a');
    for (int i = 0; i < 70; i++)
        long_user[i] = (char) ('a' + i % 26);
    std::string cut = long_user.substr(0, 63);

    StartupCase cases[] = {
        {"a packet without a user is refused",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"database", "d"}})}},
         {},
         {"E FATAL 28000 no NorvexDB user name specified in startup packet"},
         {},
         {},
         1},
        {"an empty user is no user",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", ""}})}},
         {},
         {"E FATAL 28000 no NorvexDB user name specified in startup packet"},
         {},
         {},
         1},
        {"a 70-byte user name is cut to 63 bytes, and so is the database name taken from it",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", long_user}})}},
         {},
         {"T user=" + cut + " database=" + cut +
          " protocol=196608 frontend=196608 kind=client backend options=- settings= app=-"},
         {},
         {},
         0},
        {"options, settings and the printable application name",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"},
                                              {"database", "d"},
                                              {"options", "-c work_mem=1MB"},
                                              {"application_name", "app\xc3\xa9"},
                                              {"search_path", "s"}})}},
         {},
         {"T user=u database=d protocol=196608 frontend=196608 kind=client backend "
          "options=-c work_mem=1MB settings=application_name=app\xc3\xa9,search_path=s, "
          "app=app\\xc3\\xa9"},
         {},
         {},
         0},
        {"replication=yes makes a log sender without a database",
         {{startup_packet(QZ_PROTOCOL(3, 0),
                          {{"user", "u"}, {"database", "d"}, {"replication", "yes"}})}},
         {},
         {"T user=u database= protocol=196608 frontend=196608 kind=walsender options=- "
          "settings= app=-"},
         {},
         {},
         0},
        {"replication=database makes a log sender of that database",
         {{startup_packet(QZ_PROTOCOL(3, 0),
                          {{"user", "u"}, {"database", "d"}, {"replication", "database"}})}},
         {},
         {"T user=u database=d protocol=196608 frontend=196608 kind=walsender options=- "
          "settings= app=-"},
         {},
         {},
         0},
        {"replication=maybe is refused with the valid values",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}, {"replication", "maybe"}})}},
         {},
         {"E FATAL 22023 invalid value for parameter \"replication\": \"maybe\" | H Valid "
          "values are: \"false\", 0, \"true\", 1, \"database\"."},
         {},
         {},
         1},
        {"a packet without its terminator is refused",
         {{startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}}, false)}},
         {},
         {"E FATAL 08P01 invalid startup packet layout: expected terminator as last byte"},
         {},
         {},
         1},
        {"a name without a value is refused",
         {{request_packet(QZ_PROTOCOL(3, 0), std::string("user\0u\0database", 15))}},
         {},
         {"E FATAL 08P01 invalid startup packet layout: expected terminator as last byte"},
         {},
         {},
         1},
    };
    for (StartupCase &c : cases) {
        /* Each child starts from an ordinary connection. */
        c.setup = [] {
            am_walsender = false;
            am_db_walsender = false;
        };
        run_case(c);
    }
}

TEST(StartupPacket, CancelRequests)
{
    /* Cancel requests are matched against the process-signal slots of a segment. */
    TestSharedMemory shmem;
    StartupCase cases[] = {
        {"a request without a process id",
         {{request_packet(CANCEL_REQUEST_CODE)}},
         {},
         {},
         {"invalid length of cancel request packet"},
         {},
         0},
        {"a key of 0 bytes",
         {{request_packet(CANCEL_REQUEST_CODE, be32(4242))}},
         {},
         {},
         {"invalid length of cancel key in cancel request packet"},
         {},
         0},
        {"a key of 4 bytes is passed on",
         {{request_packet(CANCEL_REQUEST_CODE, be32(4242) + "abcd")}},
         {},
         {},
         {"PID 4242 in cancel request did not match any process"},
         {"invalid length"},
         0},
        {"a key of 256 bytes is passed on",
         {{request_packet(CANCEL_REQUEST_CODE, be32(4242) + std::string(256, 'k'))}},
         {},
         {},
         {"PID 4242 in cancel request did not match any process"},
         {"invalid length"},
         0},
        {"a key of 257 bytes",
         {{request_packet(CANCEL_REQUEST_CODE, be32(4242) + std::string(257, 'k'))}},
         {},
         {},
         {"invalid length of cancel key in cancel request packet"},
         {"did not match"},
         0},
    };
    for (const StartupCase &c : cases)
        run_case(c);
}

TEST(StartupPacket, Negotiation)
{
    std::string packet = startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}});
    auto trace = [] { Trace_connection_negotiation = true; };

    StartupCase cases[] = {
        {"a TLS request is refused and the start-up goes on",
         {{ssl_request, 1}, {packet}},
         {"N"},
         {plain_report},
         {"SSLRequest rejected"},
         {},
         0,
         admit_ok,
         trace},
        {"a GSSAPI request, then a TLS request: each refused once, as clients try them",
         {{gss_request, 1}, {ssl_request, 1}, {packet}},
         {"N", "N"},
         {plain_report},
         {"GSSENCRequest rejected", "SSLRequest rejected"},
         {},
         0,
         admit_ok,
         trace},
        {"bytes sent right after a TLS request end the connection",
         {{ssl_request + packet, 1}},
         {"N"},
         {"E FATAL 08P01 received unencrypted data after SSL request | D This could be either "
          "a client-software bug or evidence of an attempted man-in-the-middle attack."},
         {},
         {},
         1},
        {"bytes sent right after a GSSAPI request end the connection",
         {{gss_request + packet, 1}},
         {"N"},
         {"E FATAL 08P01 received unencrypted data after GSSAPI encryption request | D This "
          "could be either a client-software bug or evidence of an attempted man-in-the-middle "
          "attack."},
         {},
         {},
         1},
        {"a second TLS request after a GSSAPI refusal is no version",
         {{ssl_request, 1}, {gss_request, 1}, {ssl_request}},
         {"N", "N"},
         {"E FATAL 0A000 unsupported frontend protocol 1234.5679: server supports 3.0 to 3.2"},
         {},
         {},
         1},
        {"a second GSSAPI request is no version",
         {{gss_request, 1}, {gss_request}},
         {"N"},
         {"E FATAL 0A000 unsupported frontend protocol 1234.5680: server supports 3.0 to 3.2"},
         {},
         {},
         1},
        {"a direct TLS handshake is refused without TLS",
         {{std::string("\x16\x03\x01\x00\x05hello", 10)}},
         {},
         {},
         {"direct SSL connection rejected"},
         {},
         0,
         admit_ok,
         trace},
    };
    for (const StartupCase &c : cases)
        run_case(c);
}

TEST(StartupPacket, AdmissionAndConnectionLog)
{
    std::string packet = startup_packet(QZ_PROTOCOL(3, 0), {{"user", "u"}});

    StartupCase cases[] = {
        {"too many clients",
         {{packet}},
         {},
         {"E FATAL 53300 sorry, too many clients already"},
         {},
         {},
         1,
         admit_too_many},
        {"starting up",
         {{packet}},
         {},
         {"E FATAL 57P03 the database system is starting up"},
         {},
         {},
         1,
         admit_starting},
        {"not a hot standby",
         {{packet}},
         {},
         {"E FATAL 57P03 the database system is not accepting connections | D Hot standby "
          "mode is disabled."},
         {},
         {},
         1,
         admit_not_hot_standby,
         [] { EnableHotStandby = false; }},
        {"a hot standby before consistency",
         {{packet}},
         {},
         {"E FATAL 57P03 the database system is not yet accepting connections | D Consistent "
          "recovery state has not been yet reached."},
         {},
         {},
         1,
         admit_not_hot_standby,
         [] { EnableHotStandby = true; }},
        {"a bad packet is reported before the admission state",
         {{std::string(3, '\0')}},
         {},
         {},
         {"incomplete startup packet"},
         {"too many clients"},
         0,
         admit_too_many},
        {"the receipt of a connection is logged when asked",
         {{packet}},
         {},
         {plain_report},
         {"connection received: host=[local]"},
         {},
         0,
         admit_ok,
         [] { log_connections = LOG_CONNECTION_RECEIPT; }},
    };
    for (const StartupCase &c : cases)
        run_case(c);
}

/* ----------------------------------------------------------------
 * log_connections
 * ----------------------------------------------------------------
 */

TEST(LogConnections, CheckHook)
{
    struct Case
    {
        const char *value;
        bool accepted;
        uint32 flags;
        const char *detail;
    } cases[] = {
        {"", true, 0, nullptr},
        {"on", true, 7, nullptr},
        {"TRUE", true, 7, nullptr},
        {"1", true, 7, nullptr},
        {"off", true, 0, nullptr},
        {"no", true, 0, nullptr},
        {"receipt", true, 1, nullptr},
        {"RECEIPT", true, 1, nullptr},
        {"receipt, authorization", true, 5, nullptr},
        {"receipt,all", true, 15, nullptr},
        {"setup_durations", true, 8, nullptr},
        {"on, receipt", false, 0,
         "Cannot specify log_connections option \"on\" in a list with other options."},
        {"receipt, on", false, 0, "Invalid option \"on\"."},
        {"receipt, sometimes", false, 0, "Invalid option \"sometimes\"."},
        {"receipt,,all", false, 0, "Invalid list syntax in parameter \"log_connections\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        char *value = pstrdup(c.value);
        void *extra = nullptr;
        GUC_check_errdetail_string = nullptr;
        bool accepted = check_log_connections(&value, &extra, QZC_S_SESSION);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            ASSERT_NE(extra, nullptr);
            assign_log_connections(value, extra);
            EXPECT_EQ(log_connections, c.flags);
            guc_free(extra);
        } else {
            ASSERT_NE(GUC_check_errdetail_string, nullptr);
            EXPECT_STREQ(GUC_check_errdetail_string, c.detail);
        }
        pfree(value);
    }
    log_connections = 0;
}

} // namespace

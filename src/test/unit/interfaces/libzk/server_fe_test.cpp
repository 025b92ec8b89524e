/*
 * server_fe_test.cpp
 *    The library against the real server, run as the unprivileged test account on a cluster
 *    made from the installed bootstrap template: logins by each method, refused ones with the
 *    server's own text and never the password in it; the settings a session reports; the
 *    cancel key of each protocol version, and a cancel request that reaches the session.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cluster_server.h"
#include "common/base64.h"
#include "common/md5.h"
#include "common/scram-common.h"
#include "libzk-fe.h"

namespace
{

std::string
server_test_base64(const uint8 *bytes, int length)
{
    std::string text((size_t) qz_b64_enc_len(length), '\0');
    int written = qz_b64_encode(bytes, length, text.data(), (int) text.size());
    text.resize((size_t) (written < 0 ? 0 : written));
    return text;
}

/* The stored SCRAM-SHA-256 secret of a password, with a fixed salt. */
std::string
server_test_scram_secret(const std::string &password)
{
    const uint8 salt[16] = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2};
    uint8 salted[SCRAM_SHA_256_KEY_LEN];
    uint8 client_key[SCRAM_SHA_256_KEY_LEN];
    uint8 stored_key[SCRAM_SHA_256_KEY_LEN];
    uint8 server_key[SCRAM_SHA_256_KEY_LEN];
    const char *error = nullptr;
    EXPECT_EQ(scram_SaltedPassword(password.c_str(), QZ_SHA256, SCRAM_SHA_256_KEY_LEN, salt,
                                   (int) sizeof(salt), 4096, salted, &error),
              0);
    EXPECT_EQ(scram_ClientKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, client_key, &error), 0);
    EXPECT_EQ(scram_H(client_key, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, stored_key, &error), 0);
    EXPECT_EQ(scram_ServerKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, server_key, &error), 0);
    return "SCRAM-SHA-256$4096:" + server_test_base64(salt, sizeof(salt)) + "$" +
           server_test_base64(stored_key, SCRAM_SHA_256_KEY_LEN) + ":" +
           server_test_base64(server_key, SCRAM_SHA_256_KEY_LEN);
}

/* The stored MD5 secret of a role's password. */
std::string
server_test_md5_secret(const std::string &role, const std::string &password)
{
    char secret[36];
    const char *error = nullptr;
    EXPECT_TRUE(qz_md5_encrypt(password.c_str(), role.c_str(), role.size(), secret, &error));
    return secret;
}

/*
 * Roles "alice" and "carol" (SCRAM secrets) and "bob" (an MD5 secret), all with password
 * "Sekr1t-pw". The database named in the start-up packet picks the method, except in
 * template1, where the role does.
 */
const char *const server_test_hba = "local pwdb all password\n"
                                    "local md5db all md5\n"
                                    "local scramdb all scram-sha-256\n"
                                    "local template1 carol password\n"
                                    "local template1 bob md5\n"
                                    "local template1 alice scram-sha-256\n"
                                    "local all all trust\n";

std::string
server_test_roles()
{
    return bootstrap_role_row(16384, "alice", server_test_scram_secret("Sekr1t-pw")) +
           bootstrap_role_row(16385, "bob", server_test_md5_secret("bob", "Sekr1t-pw")) +
           bootstrap_role_row(16386, "carol", server_test_scram_secret("Sekr1t-pw"));
}

class LibzkServer : public ServerProgramTest
{
};

/*
 * A wrong password and an unknown role fail alike under every password method, with the
 * server's FATAL 28P01 text; the password the client sent never shows in the error.
 */
TEST_F(LibzkServer, RefusedLoginsReportTheServersText)
{
    ClusterServer server(server_test_hba, "", server_test_roles());
    ASSERT_TRUE(server.started()) << server.log();

    struct Case
    {
        const char *database;
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"pwdb", "alice", "Wr0ng-pw"},   {"pwdb", "nobody", "Wr0ng-pw"},
        {"md5db", "alice", "Wr0ng-pw"},  {"md5db", "bob", "Wr0ng-pw"},
        {"md5db", "nobody", "Wr0ng-pw"}, {"scramdb", "alice", "Wr0ng-pw"},
        {"scramdb", "bob", "Wr0ng-pw"},  {"scramdb", "nobody", "Wr0ng-pw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + c.user);
        ZkConn *conn = ZKconnect(server
                                     .conninfo(std::string("dbname=") + c.database +
                                               " user=" + c.user + " password=" + c.password)
                                     .c_str());
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
        std::string error = ZKconnErrorText(conn);
        EXPECT_NE(error.find(std::string("FATAL:  password authentication failed for user \"") +
                             c.user + "\""),
                  std::string::npos)
            << error;
        EXPECT_EQ(error.find(c.password), std::string::npos) << error;
        ZKcloseConnection(conn);
    }
    EXPECT_EQ(server.log().find("Wr0ng-pw"), std::string::npos) << server.log();
}

/* Every method lets the right password in, and the session reaches ReadyForQuery. */
TEST_F(LibzkServer, LoginsSucceedWithEveryMethod)
{
    ClusterServer server(server_test_hba, "", server_test_roles());
    ASSERT_TRUE(server.started()) << server.log();

    struct Case
    {
        const char *method;
        const char *options;
        bool used_password;
    };
    const Case cases[] = {
        {"trust", "user=norvex", false},
        {"password", "user=carol password=Sekr1t-pw", true},
        {"md5", "user=bob password=Sekr1t-pw", true},
        {"scram-sha-256", "user=alice password=Sekr1t-pw", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        ZkConn *conn =
            ZKconnect(server.conninfo(std::string("dbname=template1 ") + c.options).c_str());
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK)
            << ZKconnErrorText(conn) << server.log();
        EXPECT_EQ(ZKtransactionState(conn), ZK_TRANS_IDLE);
        EXPECT_EQ(ZKconnUsedPassword(conn), c.used_password ? 1 : 0);
        ZKcloseConnection(conn);
    }
}

/*
 * The length of the cancel key in the BackendKeyData of a session started with a raw
 * start-up packet of this protocol version (trust login as norvex to template1); -1 when
 * none arrived within 10 seconds.
 */
int
server_test_cancel_key_length(const std::string &socket_path, uint32_t version)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, (struct sockaddr *) &address, sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    std::string body;
    for (int shift = 24; shift >= 0; shift -= 8)
        body += (char) (version >> shift);
    body += std::string("user\0norvex\0database\0template1\0\0", 32);
    std::string packet;
    uint32_t length = (uint32_t) body.size() + 4;
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += (char) (length >> shift);
    packet += body;
    if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != (ssize_t) packet.size()) {
        close(fd);
        return -1;
    }

    std::string reply;
    int key_length = -1;
    for (int waited = 0; waited < 100 && key_length < 0; waited++) {
        struct pollfd poll_fd = {fd, POLLIN, 0};
        if (poll(&poll_fd, 1, 100) > 0) {
            char buffer[4096];
            ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            reply.append(buffer, (size_t) got);
        }
        /* Walk the whole messages received so far: type byte, then a length that counts
         * itself. */
        size_t at = 0;
        while (at + 5 <= reply.size()) {
            uint32_t message_length = 0;
            for (int i = 1; i <= 4; i++)
                message_length = (message_length << 8) | (unsigned char) reply[at + i];
            if (at + 1 + message_length > reply.size())
                break;
            if (reply[at] == 'K')
                key_length = (int) message_length - 8;
            at += 1 + message_length;
        }
    }
    close(fd);
    return key_length;
}

/* The settings marked for reporting reach the client at the start of a session. */
TEST_F(LibzkServer, SessionsReportTheirSettings)
{
    ClusterServer server(server_test_hba);
    ASSERT_TRUE(server.started()) << server.log();

    ZkConn *conn = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn) << server.log();
    struct Expected
    {
        const char *name;
        const char *value;
    };
    const Expected expected[] = {
        {"server_version", "18.3"},
        {"server_encoding", "UTF8"},
        {"client_encoding", "UTF8"},
        {"DateStyle", "ISO, MDY"},
        {"TimeZone", "GMT"},
        {"IntervalStyle", "norvex"},
        {"integer_datetimes", "on"},
        {"standard_conforming_strings", "on"},
        {"is_superuser", "on"},
        {"session_authorization", "norvex"},
        {"default_transaction_read_only", "off"},
        {"in_hot_standby", "off"},
        {"application_name", ""},
        {"scram_iterations", "4096"},
        {"search_path", "\"$user\", public"},
    };
    for (const Expected &e : expected) {
        const char *value = ZKserverParameter(conn, e.name);
        ASSERT_NE(value, nullptr) << e.name;
        EXPECT_STREQ(value, e.value) << e.name;
    }
    EXPECT_EQ(ZKserverVersionNumber(conn), 180003);
    ZKcloseConnection(conn);
}

/*
 * The cancel key has 32 bytes under protocol 3.2 and 4 under 3.0; a cancel request with the
 * key reaches the session, which, being idle, forgets it and goes on serving.
 */
TEST_F(LibzkServer, CancelKeysAndRequests)
{
    ClusterServer server(server_test_hba, "log_min_messages = debug2\n");
    ASSERT_TRUE(server.started()) << server.log();
    std::string socket_path = server.socket_dir() + "/.s.QZSQL.5439";
    EXPECT_EQ(server_test_cancel_key_length(socket_path, 0x00030002), 32);
    EXPECT_EQ(server_test_cancel_key_length(socket_path, 0x00030000), 4);

    ZkConn *conn = ZKconnect(server.conninfo("dbname=template1 user=norvex").c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn) << server.log();
    EXPECT_EQ(ZKfullProtocolVersion(conn), 30002);
    ZkCancelHandle *cancel = ZKcancelHandleCreate(conn);
    ASSERT_NE(cancel, nullptr);
    char error[256] = "";
    EXPECT_EQ(ZKcancelSend(cancel, error, sizeof(error)), 1) << error;
    ZKcancelHandleFree(cancel);
    EXPECT_TRUE(server.wait_for_log("processing cancel request: sending SIGINT to process " +
                                    std::to_string(ZKserverProcessId(conn))))
        << server.log();

    /* Still serving: an empty statement gets its empty reply. */
    ZkResult *result = ZKrunQuery(conn, "");
    EXPECT_EQ(ZKresultStatus(result), ZKRES_EMPTY_QUERY) << ZKresultErrorText(result);
    ZKfreeResult(result);
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK);
    ZKcloseConnection(conn);

    std::string log = server.log();
    for (const char *bad : {"wrong key in cancel request", "did not match any process",
                            "invalid length of cancel", "ERROR:", "FATAL:", "PANIC:"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
}

} // namespace

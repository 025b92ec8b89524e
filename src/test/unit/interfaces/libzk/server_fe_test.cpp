/*
 * server_fe_test.cpp
 *    The library against the real server, run as the unprivileged test account on a cluster
 *    made from the installed bootstrap template: logins refused by each password method, with
 *    the server's own text and never the password in it.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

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

} // namespace

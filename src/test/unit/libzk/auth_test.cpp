/*
 * auth_test.cpp
 *    Client authentication as a client sees it: the access rule's method runs over a real
 *    connection (a socket pair, the server side in a forked child) against a client written
 *    here, which answers each request as the case says. Checked: what the client reads,
 *    what the server logged and how the process ended.
 *
 * The role catalog holds a few roles with stored secrets of each kind (add_auth_test_roles);
 * the role "u" is not among them, so the password methods must still run their whole
 * exchange for it and fail with the same message as a wrong password.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "access/xlogctl.h"
#include "catalog/qz_control.h"
#include "libzk/auth.h"
#include "common/base64.h"
#include "common/hmac.h"
#include "common/md5.h"
#include "common/scram-common.h"
#include "libzk/hba.h"
#include "libzk/sasl.h"
#include "libzk/scram.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "raw_client.h"
#include "../utils/cache/catalog_test_support.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "scratch_root.h"

namespace {

/* The password every role with a secret was given. */
const char *const auth_role_password = "tiger lily";

/* "md5" and the hex MD5 of the text followed by the salt, as client and server compute it. */
std::string
md5_text(const std::string &text, const std::string &salt)
{
    char out[MD5_PASSWD_LEN + 1];
    const char *errstr = nullptr;
    EXPECT_TRUE(qz_md5_encrypt(text.c_str(), salt.data(), salt.size(), out, &errstr));
    return out;
}

/*
 * The roles of the catalog: one per kind of stored secret (SCRAM, still valid for an hour;
 * MD5; plain text), one without secret, and one whose SCRAM secret expired an hour ago.
 */
void
add_auth_test_roles(CatalogFixture &catalogs)
{
    TimestampTz hour = INT64CONST(3600) * USECS_PER_SEC;
    struct Role
    {
        const char *name;
        std::string secret; /* "" for none */
        TimestampTz valid_until; /* 0 for none */
    } roles[] = {
        {"scram_role", qz_be_scram_build_secret(auth_role_password), GetCurrentTimestamp() + hour},
        {"md5_role", md5_text(auth_role_password, "md5_role"), 0},
        {"plain_role", auth_role_password, 0},
        {"nopass_role", "", 0},
        {"expired_role", qz_be_scram_build_secret(auth_role_password),
         GetCurrentTimestamp() - hour},
    };
    Oid oid = 16384;
    for (const Role &role : roles) {
        FormData_qz_authid row = {};
        row.oid = oid++;
        namestrcpy(&row.rolname, role.name);
        row.rolcanlogin = true;
        row.rolconnlimit = -1;
        std::map<int, const char *> texts;
        std::map<int, Datum> datums;
        if (!role.secret.empty())
            texts[Anum_qz_authid_rolpassword] = role.secret.c_str();
        if (role.valid_until != 0)
            datums[Anum_qz_authid_rolvaliduntil] = TimestampTzGetDatum(role.valid_until);
        catalogs.add_partial_row(AUTHID_LAYOUT, &row, sizeof(row), 10, texts, datums);
    }
}

/* The client's end: reads whole messages and sends new ones. */
class Client
{
  public:
    explicit Client(int fd) : fd(fd) {}

    /* The next message as "<type> <body>", or "" at end of stream or after 10 s. */
    std::string read_message()
    {
        std::string header = read_exactly(5);
        if (header.size() < 5)
            return "";
        uint32 length = ((uint32) (uint8) header[1] << 24) | ((uint32) (uint8) header[2] << 16) |
                        ((uint32) (uint8) header[3] << 8) | (uint8) header[4];
        std::string body = read_exactly(length - 4);
        return std::string(1, header[0]) + " " + body;
    }

    void send(char type, const std::string &body)
    {
        std::string message = std::string(1, type) + be32((uint32) body.size() + 4) + body;
        (void) ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }

    /* Everything until the server closes the connection, one line per message. */
    std::vector<std::string> rest()
    {
        std::string stream;
        for (;;) {
            std::string more = read_exactly(4096, true);
            if (more.empty())
                break;
            stream += more;
        }
        return describe_messages(stream);
    }

    int fd;

  private:
    std::string read_exactly(size_t want, bool partial = false)
    {
        std::string data;
        char block[4096];
        while (data.size() < want) {
            struct pollfd waiting = {fd, POLLIN, 0};
            if (poll(&waiting, 1, 10000) != 1)
                break;
            ssize_t count = recv(fd, block, Min(sizeof(block), want - data.size()), 0);
            if (count <= 0)
                break;
            data.append(block, (size_t) count);
            if (partial)
                break;
        }
        return data;
    }
};

std::string
request(uint32 code, const std::string &payload = "")
{
    return "R " + be32(code) + payload;
}

struct AuthRun
{
    std::vector<std::string> after; /* the messages after the client's part */
    std::string log;
    int exit_status = -1;
};

struct AuthSetup
{
    std::string hba;                 /* the access file */
    const char *user = "u";
    bool tcp = false;                /* the client seems to come from 127.0.0.1 */
    const char *password_encryption = nullptr;
    const char *log_connections = nullptr;
    ClientAuthentication_hook_type hook = nullptr;
    const char *sasl_password = nullptr; /* run the SCRAM exchange alone against its secret */
};

/*
 * Runs ClientAuthentication in a child under the rules of setup; client plays its part,
 * then the rest of what the server sends is collected. A child that passes sends 'T'.
 */
AuthRun
run_auth(const AuthSetup &setup, const std::function<void(Client &)> &client_part)
{
    char pattern[256];
    make_scratch_dir_into("auth_test_", pattern, sizeof(pattern));
    std::string directory = pattern;
    std::string hba_path = directory + "/qz_hba.conf";
    std::ofstream(hba_path) << setup.hba;
    std::ofstream(directory + "/qz_ident.conf") << "";

    AuthRun run;
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    FILE *log_file = tmpfile();

    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        dup2(fileno(log_file), STDERR_FILENO);
        MyProcPid = getpid();
        on_exit_reset();
        qzwin32_signal_initialize();
        InitProcessLocalLatch();
        (void) qz_set_noblock(ends[0]);

        static ControlFile control;
        for (int i = 0; i < MOCK_AUTH_NONCE_LEN; i++)
            control.mock_authentication_nonce[i] = (char) i;
        SharedControlFile = &control;

        ClientSocket client;
        memset(&client, 0, sizeof(client));
        client.socket = ends[0];
        client.remote_address.address.ss_family = AF_UNIX;
        client.remote_address.length = sizeof(sa_family_t);
        Port *port = zk_init(&client);
        MyProcPort = port;
        if (setup.tcp) {
            /* Only the rules see the address: the socket stays the local pair. */
            memset(&port->remote_address, 0, sizeof(port->remote_address));
            struct sockaddr_in *address = (struct sockaddr_in *) &port->remote_address.address;
            address->sin_family = AF_INET;
            address->sin_port = htons(40000);
            address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            port->remote_address.length = sizeof(*address);
        }
        port->user_name = pstrdup(setup.user);
        port->database_name = pstrdup("d");
        FrontendProtocol = QZ_PROTOCOL(3, 0);
        whereToSendOutput = dest_remote;

        InitializeGUCOptions();
        /*
         * Role lookups read the catalogs inside a transaction, as the server authenticates;
         * the session lives until the child exits.
         */
        add_auth_test_roles((new CatalogSession())->catalogs());
        if (setup.password_encryption)
            SetConfigOption("password_encryption", setup.password_encryption, QZC_SIGHUP,
                            QZC_S_FILE);
        if (setup.log_connections)
            SetConfigOption("log_connections", setup.log_connections, QZC_SIGHUP, QZC_S_FILE);
        HbaFileName = pstrdup(hba_path.c_str());
        IdentFileName = psprintf("%s/qz_ident.conf", directory.c_str());
        OverholdContext = AllocSetContextCreate(TopMemoryContext, "Overhold", MEMCTX_SIZES_DEFAULT);
        if (!load_hba())
            _exit(3);
        (void) load_ident();

        ClientAuthentication_hook = setup.hook;
        ClientAuthInProgress = true;
        if (setup.sasl_password != nullptr) {
            const char *detail = nullptr;
            char *secret = qz_be_scram_build_secret(setup.sasl_password);
            if (CheckSASLAuth(&qz_be_scram_mech, port, secret, &detail) != STATUS_OK)
                _exit(4);
        } else {
            ClientAuthentication(port);
        }
        ClientAuthInProgress = false;

        zk_puttextmessage('T', "in");
        (void) ZkCommMethods->flush();
        fflush(stderr);
        _exit(0);
    }
    close(ends[0]);

    Client client(ends[1]);
    client_part(client);
    shutdown(ends[1], SHUT_WR);
    run.after = client.rest();
    close(ends[1]);

    run.exit_status = wait_for_child(pid);
    run.log = drain_file(log_file);
    std::string command = "rm -rf '" + directory + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    return run;
}

std::string
password_message(const std::string &password)
{
    return password + std::string(1, '\0');
}

/* A SASLInitialResponse body: mechanism, length, data (-1 length when data is absent). */
std::string
sasl_initial(const std::string &mechanism, const std::string *data)
{
    std::string body = mechanism + std::string(1, '\0');
    if (data == nullptr)
        return body + be32(0xFFFFFFFF);
    return body + be32((uint32) data->size()) + *data;
}

/* What the child sends once ClientAuthentication returned. */
const std::string passed = std::string("T in\0", 5);

const std::string failed_u = "E FATAL 28P01 password authentication failed for user \"u\"";

void
expect_logged(const AuthRun &run, const std::string &text)
{
    EXPECT_NE(run.log.find(text), std::string::npos) << "not logged: " << text << "\n" << run.log;
}

TEST(ClientAuthentication, RulesThatDecideWithoutExchange)
{
    struct Case
    {
        const char *what;
        AuthSetup setup;
        std::vector<std::string> messages;
        int exit_status;
        const char *logged;
    } cases[] = {
        {"trust lets the client in with request 0",
         {"local all all trust\n"},
         {request(0), passed},
         0,
         nullptr},
        {"trust logs the user line when asked",
         {"local all all trust\n", "u", false, nullptr, "authentication"},
         {request(0), passed},
         0,
         "connection authenticated: user=\"u\" method=trust"},
        {"a reject rule names host, user, database and encryption",
         {"host all all 127.0.0.1/32 reject\n", "u", true},
         {"E FATAL 28000 qz_hba.conf rejects connection for host \"127.0.0.1\", user \"u\", "
          "database \"d\", no encryption"},
         1,
         nullptr},
        {"no matching rule",
         {"host all all 10.0.0.0/8 trust\n", "u", true},
         {"E FATAL 28000 no qz_hba.conf entry for host \"127.0.0.1\", user \"u\", database "
          "\"d\", no encryption"},
         1,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AuthRun run = run_auth(c.setup, [](Client &) {});
        EXPECT_EQ(run.after, c.messages) << run.log;
        EXPECT_EQ(run.exit_status, c.exit_status);
        if (c.logged)
            expect_logged(run, c.logged);
    }
}

TEST(ClientAuthentication, ClearTextPassword)
{
    AuthSetup setup = {"local all all password\n"};
    struct Case
    {
        const char *what;
        std::string body; /* of the client's 'p' message */
        char type;
        std::vector<std::string> messages;
        const char *logged;
    } cases[] = {
        {"unknown role fails like a wrong password", password_message("pw"), 'p', {failed_u},
         "Role \"u\" does not exist."},
        {"empty password", password_message(""), 'p',
         {"E FATAL 28P01 empty password returned by client"}, nullptr},
        {"bytes after the password", password_message("pw") + "x", 'p',
         {"E FATAL 08P01 invalid password packet size"}, nullptr},
        {"another message type", password_message("select 1"), 'Q',
         {"E FATAL 08P01 expected password response, got message type 81"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AuthRun run = run_auth(setup, [&](Client &client) {
            EXPECT_EQ(client.read_message(), request(3));
            client.send(c.type, c.body);
        });
        EXPECT_EQ(run.after, c.messages) << run.log;
        EXPECT_EQ(run.exit_status, 1);
        if (c.logged) {
            expect_logged(run, c.logged);
            expect_logged(run, "Connection matched file");
            expect_logged(run, "line 1: \"local all all password\"");
        }
    }
}

TEST(ClientAuthentication, ClientThatLeavesDuringTheExchangeEndsSilently)
{
    for (const char *method : {"password", "scram-sha-256", "md5"}) {
        SCOPED_TRACE(method);
        AuthSetup setup = {std::string("local all all ") + method + "\n"};
        AuthRun run = run_auth(setup, [](Client &client) {
            EXPECT_NE(client.read_message(), "");
            shutdown(client.fd, SHUT_WR);
        });
        EXPECT_EQ(run.after, std::vector<std::string>{});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.log.find("FATAL"), std::string::npos) << run.log;
    }
}

TEST(ClientAuthentication, ScramForARoleWithoutSecretRunsToTheEnd)
{
    AuthSetup setup = {"local all all scram-sha-256\n"};
    std::string salts[2];
    for (int attempt = 0; attempt < 2; attempt++) {
        AuthRun run = run_auth(setup, [&](Client &client) {
            EXPECT_EQ(client.read_message(), request(10, std::string("SCRAM-SHA-256\0\0", 15)));
            std::string first = "n,,n=,r=clientnonce";
            client.send('p', sasl_initial("SCRAM-SHA-256", &first));
            std::string challenge = client.read_message();
            ASSERT_EQ(challenge.substr(0, 6), request(11));
            std::string server_first = challenge.substr(6);
            EXPECT_NE(server_first.find(",i=4096"), std::string::npos) << server_first;
            size_t salt_at = server_first.find(",s=") + 3;
            salts[attempt] = server_first.substr(salt_at, server_first.find(',', salt_at) - salt_at);
            std::string nonce = server_first.substr(2, server_first.find(',') - 2);
            client.send('p', "c=biws,r=" + nonce + ",p=" + std::string(43, 'A') + "=");
        });
        EXPECT_EQ(run.after, std::vector<std::string>{failed_u}) << run.log;
        expect_logged(run, "Role \"u\" does not exist.");
    }
    EXPECT_EQ(salts[0], salts[1]) << "an unknown role gets the same salt on every attempt";
}

TEST(ClientAuthentication, SaslProtocolFaults)
{
    AuthSetup setup = {"local all all scram-sha-256\n"};
    std::string first = "n,,n=,r=x";
    std::string oversized = "n,,n=,r=" + std::string(1100, 'x');
    struct Case
    {
        const char *what;
        std::string body;
        std::vector<std::string> messages;
        const char *logged;
    } cases[] = {
        {"-PLUS without TLS", sasl_initial("SCRAM-SHA-256-PLUS", &first),
         {"E FATAL 08P01 client selected an invalid SASL authentication mechanism"}, nullptr},
        {"a SASL message over 1,024 bytes", sasl_initial("SCRAM-SHA-256", &oversized),
         {failed_u}, "invalid message length"},
        {"no initial response gets an empty challenge, then the end of input",
         sasl_initial("SCRAM-SHA-256", nullptr), {request(11)}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AuthRun run = run_auth(setup, [&](Client &client) {
            EXPECT_NE(client.read_message(), "");
            client.send('p', c.body);
        });
        EXPECT_EQ(run.after, c.messages) << run.log;
        if (c.logged)
            expect_logged(run, c.logged);
    }
}

TEST(ClientAuthentication, Md5RuleChallengesOnlyWhenTheSecretKindIsMd5)
{
    /* No secret: its kind is taken from password_encryption. */
    AuthSetup md5_setup = {"local all all md5\n", "u", false, "md5"};
    AuthRun run = run_auth(md5_setup, [](Client &client) {
        std::string challenge = client.read_message();
        EXPECT_EQ(challenge.size(), 2u + 4u + 4u);
        EXPECT_EQ(challenge.substr(0, 6), request(5));
        client.send('p', password_message("md5" + std::string(32, '0')));
    });
    EXPECT_EQ(run.after, std::vector<std::string>{failed_u}) << run.log;

    AuthSetup scram_setup = {"local all all md5\n"};
    run = run_auth(scram_setup, [](Client &client) {
        EXPECT_EQ(client.read_message(), request(10, std::string("SCRAM-SHA-256\0\0", 15)));
    });
    EXPECT_EQ(run.exit_status, 0) << "the client left during the exchange";
}

TEST(ClientAuthentication, PeerChecksTheLocalAccount)
{
    struct passwd *me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    std::string own_name = me->pw_name;

    AuthSetup same = {"local all all peer\n", own_name.c_str(), false, nullptr, "authentication"};
    AuthRun run = run_auth(same, [](Client &) {});
    EXPECT_EQ(run.after, (std::vector<std::string>{request(0), passed})) << run.log;
    expect_logged(run, "connection authenticated: identity=\"" + own_name + "\" method=peer");

    AuthSetup other = {"local all all peer\n", "nobody_here"};
    run = run_auth(other, [](Client &) {});
    EXPECT_EQ(run.after, std::vector<std::string>{
                             "E FATAL 28000 Peer authentication failed for user \"nobody_here\""})
        << run.log;
}

std::string
scram_attribute(const std::string &message, char name)
{
    size_t at = message.find(std::string(1, name) + "=");
    while (at != 0 && at != std::string::npos && message[at - 1] != ',')
        at = message.find(std::string(1, name) + "=", at + 1);
    if (at == std::string::npos)
        return "";
    size_t end = message.find(',', at);
    return message.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

std::vector<uint8>
hmac_sha256(const uint8 *key, const std::string &text)
{
    std::vector<uint8> out(SCRAM_SHA_256_KEY_LEN);
    HmacContext *ctx = qz_hmac_create(QZ_SHA256);
    EXPECT_GE(qz_hmac_init(ctx, key, SCRAM_SHA_256_KEY_LEN), 0);
    EXPECT_GE(qz_hmac_update(ctx, (const uint8 *) text.data(), text.size()), 0);
    EXPECT_GE(qz_hmac_final(ctx, out.data(), out.size()), 0);
    qz_hmac_free(ctx);
    return out;
}

std::string
base64(const uint8 *data, int length)
{
    std::string out(qz_b64_enc_len(length), '\0');
    out.resize(qz_b64_encode(data, length, out.data(), (int) out.size()));
    return out;
}

/*
 * The client's side of a whole SCRAM exchange with password; the server-final message
 * the client expects for it goes to expected_final.
 */
void
scram_client_after_request(Client &client, const std::string &password,
                           std::string *expected_final)
{
    std::string bare = "n=,r=fixedclientnonce";
    std::string first = "n,," + bare;
    client.send('p', sasl_initial("SCRAM-SHA-256", &first));
    std::string challenge = client.read_message();
    ASSERT_EQ(challenge.substr(0, 6), request(11));
    std::string server_first = challenge.substr(6);

    std::string salt_text = scram_attribute(server_first, 's');
    std::vector<uint8> salt(qz_b64_dec_len((int) salt_text.size()));
    salt.resize(qz_b64_decode(salt_text.data(), (int) salt_text.size(), salt.data(),
                              (int) salt.size()));
    int iterations = atoi(scram_attribute(server_first, 'i').c_str());
    uint8 salted[SCRAM_SHA_256_KEY_LEN], client_key[SCRAM_SHA_256_KEY_LEN],
        stored_key[SCRAM_SHA_256_KEY_LEN], server_key[SCRAM_SHA_256_KEY_LEN];
    const char *errstr;
    ASSERT_EQ(scram_SaltedPassword(password.c_str(), QZ_SHA256, SCRAM_SHA_256_KEY_LEN, salt.data(),
                                   (int) salt.size(), iterations, salted, &errstr),
              0);
    ASSERT_EQ(scram_ClientKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, client_key, &errstr), 0);
    ASSERT_EQ(scram_ServerKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, server_key, &errstr), 0);
    ASSERT_EQ(scram_H(client_key, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, stored_key, &errstr), 0);

    std::string without_proof = "c=biws,r=" + scram_attribute(server_first, 'r');
    std::string auth_message = bare + "," + server_first + "," + without_proof;
    std::vector<uint8> signature = hmac_sha256(stored_key, auth_message);
    uint8 proof[SCRAM_SHA_256_KEY_LEN];
    for (int i = 0; i < SCRAM_SHA_256_KEY_LEN; i++)
        proof[i] = client_key[i] ^ signature[i];
    client.send('p', without_proof + ",p=" + base64(proof, SCRAM_SHA_256_KEY_LEN));

    std::vector<uint8> server_signature = hmac_sha256(server_key, auth_message);
    *expected_final = "v=" + base64(server_signature.data(), SCRAM_SHA_256_KEY_LEN);
}

void
scram_client(Client &client, const std::string &password, std::string *expected_final)
{
    EXPECT_EQ(client.read_message(), request(10, std::string("SCRAM-SHA-256\0\0", 15)));
    scram_client_after_request(client, password, expected_final);
}

TEST(SaslExchange, ScramOverTheConnection)
{
    struct Case
    {
        const char *what;
        const char *client_password;
        bool succeeds;
    } cases[] = {
        {"the right password ends with the server's proof", "open sesame", true},
        {"a wrong password gets no final message", "open barley", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AuthSetup setup = {"local all all trust\n"};
        setup.sasl_password = "open sesame";
        std::string expected_final;
        AuthRun run = run_auth(
            setup, [&](Client &client) { scram_client(client, c.client_password, &expected_final); });
        if (c.succeeds) {
            EXPECT_EQ(run.after, (std::vector<std::string>{request(12, expected_final), passed}))
                << run.log;
            EXPECT_EQ(run.exit_status, 0);
        } else {
            EXPECT_EQ(run.after, std::vector<std::string>{}) << run.log;
            EXPECT_EQ(run.exit_status, 4);
        }
    }
}

/*
 * Each method against each kind of stored secret, the client answering whatever the server
 * asks for with the case's password: clear text, the MD5 response to the salt, or a whole
 * SCRAM exchange.
 */
TEST(ClientAuthentication, PasswordMethodsAgainstStoredSecrets)
{
    const std::string right = auth_role_password;
    const std::string wrong = "tiger lilies";
    const uint32 clear = 3, md5 = 5, sasl = 10;
    struct Case
    {
        const char *what;
        const char *method;
        const char *user;
        std::string password;
        uint32 asked;       /* the request the server opens with */
        bool succeeds;
        const char *logged; /* the failure's log detail, if it has one */
    } cases[] = {
        {"password, SCRAM secret, right", "password", "scram_role", right, clear, true, nullptr},
        {"password, SCRAM secret, wrong", "password", "scram_role", wrong, clear, false,
         "Password does not match for user \"scram_role\"."},
        {"password, MD5 secret, right", "password", "md5_role", right, clear, true, nullptr},
        {"password, MD5 secret, wrong", "password", "md5_role", wrong, clear, false,
         "Password does not match for user \"md5_role\"."},
        {"password, plain-text secret is never accepted", "password", "plain_role", right, clear,
         false, "Password of user \"plain_role\" is in unrecognized format."},
        {"password, no secret", "password", "nopass_role", right, clear, false,
         "User \"nopass_role\" has no password assigned."},
        {"password, expired", "password", "expired_role", right, clear, false,
         "User \"expired_role\" has an expired password."},
        {"md5 rule with a SCRAM secret runs SCRAM", "md5", "scram_role", right, sasl, true,
         nullptr},
        /* A wrong proof has no reason of its own to log beyond the rule. */
        {"md5 rule with a SCRAM secret, wrong", "md5", "scram_role", wrong, sasl, false,
         nullptr},
        {"md5 rule with an MD5 secret challenges", "md5", "md5_role", right, md5, true, nullptr},
        {"md5 rule with an MD5 secret, wrong", "md5", "md5_role", wrong, md5, false,
         "Password does not match for user \"md5_role\"."},
        {"scram-sha-256 with a SCRAM secret", "scram-sha-256", "scram_role", right, sasl, true,
         nullptr},
        {"scram-sha-256 with an MD5 secret fails after the exchange", "scram-sha-256", "md5_role",
         right, sasl, false, "User \"md5_role\" does not have a valid SCRAM secret."},
        {"scram-sha-256, expired", "scram-sha-256", "expired_role", right, sasl, false,
         "User \"expired_role\" has an expired password."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AuthSetup setup = {std::string("local all all ") + c.method + "\n", c.user};
        std::string expected_final;
        AuthRun run = run_auth(setup, [&](Client &client) {
            std::string opening = client.read_message();
            ASSERT_GE(opening.size(), 6u);
            ASSERT_EQ(opening.substr(0, 6), request(c.asked)) << opening;
            if (c.asked == clear) {
                client.send('p', password_message(c.password));
            } else if (c.asked == md5) {
                std::string salt = opening.substr(6);
                ASSERT_EQ(salt.size(), 4u);
                std::string inner = md5_text(c.password, c.user).substr(3);
                client.send('p', password_message(md5_text(inner, salt)));
            } else {
                EXPECT_EQ(opening, request(sasl, std::string("SCRAM-SHA-256\0\0", 15)));
                scram_client_after_request(client, c.password, &expected_final);
            }
        });
        if (c.succeeds) {
            std::vector<std::string> expected = {request(0), passed};
            if (c.asked == sasl)
                expected.insert(expected.begin(), request(12, expected_final));
            EXPECT_EQ(run.after, expected) << run.log;
            EXPECT_EQ(run.exit_status, 0);
        } else {
            EXPECT_EQ(run.after, std::vector<std::string>{
                                     std::string("E FATAL 28P01 password authentication failed "
                                                 "for user \"") +
                                     c.user + "\""})
                << run.log;
            EXPECT_EQ(run.exit_status, 1);
            if (c.logged)
                expect_logged(run, c.logged);
            expect_logged(run, std::string("line 1: \"local all all ") + c.method + "\"");
        }
    }
}

void
logging_hook(Port *port, int status)
{
    elog(LOG, "hook saw status %d for %s", status, port->user_name);
}

void
failing_hook(Port *port, int status)
{
    elog(ERROR, "the hook refuses %s", port->user_name);
}

TEST(ClientAuthentication, HookSeesEveryOutcomeAndMayRefuse)
{
    AuthSetup trust = {"local all all trust\n"};
    trust.hook = logging_hook;
    AuthRun run = run_auth(trust, [](Client &) {});
    EXPECT_EQ(run.after, (std::vector<std::string>{request(0), passed}));
    expect_logged(run, "hook saw status 0 for u");

    AuthSetup password = {"local all all password\n"};
    password.hook = logging_hook;
    run = run_auth(password, [](Client &client) {
        EXPECT_EQ(client.read_message(), request(3));
        client.send('p', password_message("pw"));
    });
    EXPECT_EQ(run.after, std::vector<std::string>{failed_u});
    expect_logged(run, "hook saw status -1 for u");

    /* No error handler exists yet: the hook's ERROR ends the connection as FATAL. */
    trust.hook = failing_hook;
    run = run_auth(trust, [](Client &) {});
    EXPECT_EQ(run.after, std::vector<std::string>{"E FATAL XX000 the hook refuses u"}) << run.log;
    EXPECT_EQ(run.exit_status, 1);

    /* A reject rule decides before any method runs: the hook is not called. */
    AuthSetup reject = {"local all all reject\n"};
    reject.hook = logging_hook;
    run = run_auth(reject, [](Client &) {});
    EXPECT_EQ(run.log.find("hook saw"), std::string::npos) << run.log;
}

} // namespace

/*
 * scram_test.cpp
 *    The server side of SCRAM-SHA-256, driven in-process by a client written here from the
 *    exchange's definition: a complete exchange, a wrong password, the mock exchange of a
 *    role without a usable secret, malformed messages, and the stored password secrets.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "access/xlogctl.h"
#include "catalog/qz_control.h"
#include "common/base64.h"
#include "common/hmac.h"
#include "common/md5.h"
#include "common/scram-common.h"
#include "error_capture.h"
#include "libzk/crypt.h"
#include "libzk/scram.h"
#include "utils/guc_vars.h"

namespace {

std::string
b64(const uint8 *data, int length)
{
    std::string out(qz_b64_enc_len(length), '\0');
    int written = qz_b64_encode(data, length, out.data(), (int) out.size());
    out.resize(written);
    return out;
}

std::vector<uint8>
unb64(const std::string &text)
{
    std::vector<uint8> out(qz_b64_dec_len((int) text.size()) + 1);
    int written = qz_b64_decode(text.data(), (int) text.size(), out.data(), (int) out.size());
    out.resize(written < 0 ? 0 : written);
    return out;
}

/* The value of attribute `name` in a comma-separated SCRAM message. */
std::string
attribute(const std::string &message, char name)
{
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find(',', at);
        if (end == std::string::npos)
            end = message.size();
        if (message[at] == name && message[at + 1] == '=')
            return message.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    return "";
}

std::vector<uint8>
hmac(const uint8 *key, int key_length, const std::string &text)
{
    std::vector<uint8> out(SCRAM_SHA_256_KEY_LEN);
    HmacContext *ctx = qz_hmac_create(QZ_SHA256);
    EXPECT_GE(qz_hmac_init(ctx, key, key_length), 0);
    EXPECT_GE(qz_hmac_update(ctx, (const uint8 *) text.data(), text.size()), 0);
    EXPECT_GE(qz_hmac_final(ctx, out.data(), out.size()), 0);
    qz_hmac_free(ctx);
    return out;
}

class ScramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_control = SharedControlFile;
        memset(&control, 0, sizeof(control));
        for (int i = 0; i < MOCK_AUTH_NONCE_LEN; i++)
            control.mock_authentication_nonce[i] = (char) (i * 7 + 1);
        SharedControlFile = &control;
    }

    void TearDown() override { SharedControlFile = saved_control; }

    Port *make_port(const char *user, bool tls = false)
    {
        Port *port = (Port *) palloc0(sizeof(Port));
        port->user_name = pstrdup(user);
        port->tls_in_use = tls;
        return port;
    }

    /* One exchange step; the output as a string, or "<none>". */
    std::string step(void *state, const std::string &input, int *result,
                     const char **logdetail = nullptr)
    {
        char *output = nullptr;
        int output_length = 0;
        const char *detail = nullptr;
        *result = qz_be_scram_mech.exchange(state, input.c_str(), (int) input.size(), &output,
                                            &output_length, &detail);
        if (logdetail)
            *logdetail = detail;
        if (output == nullptr)
            return "<none>";
        EXPECT_EQ((size_t) output_length, strlen(output));
        return std::string(output, output_length);
    }

    /* The client-final message proving knowledge of password. */
    std::string client_final(const std::string &password, const std::string &client_first_bare,
                             const std::string &server_first, const std::string &cbind = "biws",
                             std::vector<uint8> *server_key_out = nullptr)
    {
        std::vector<uint8> salt = unb64(attribute(server_first, 's'));
        int iterations = atoi(attribute(server_first, 'i').c_str());
        uint8 salted[SCRAM_SHA_256_KEY_LEN], client_key[SCRAM_SHA_256_KEY_LEN],
            stored_key[SCRAM_SHA_256_KEY_LEN], server_key[SCRAM_SHA_256_KEY_LEN];
        const char *errstr;
        EXPECT_EQ(scram_SaltedPassword(password.c_str(), QZ_SHA256, SCRAM_SHA_256_KEY_LEN,
                                       salt.data(), (int) salt.size(), iterations, salted,
                                       &errstr),
                  0);
        EXPECT_EQ(scram_ClientKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, client_key, &errstr), 0);
        EXPECT_EQ(scram_ServerKey(salted, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, server_key, &errstr), 0);
        EXPECT_EQ(scram_H(client_key, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, stored_key, &errstr), 0);

        std::string without_proof = "c=" + cbind + ",r=" + attribute(server_first, 'r');
        std::string auth_message = client_first_bare + "," + server_first + "," + without_proof;
        std::vector<uint8> signature = hmac(stored_key, SCRAM_SHA_256_KEY_LEN, auth_message);
        uint8 proof[SCRAM_SHA_256_KEY_LEN];
        for (int i = 0; i < SCRAM_SHA_256_KEY_LEN; i++)
            proof[i] = client_key[i] ^ signature[i];
        if (server_key_out) {
            std::vector<uint8> expected = hmac(server_key, SCRAM_SHA_256_KEY_LEN, auth_message);
            *server_key_out = expected;
        }
        return without_proof + ",p=" + b64(proof, SCRAM_SHA_256_KEY_LEN);
    }

    ControlFile control;
    ControlFile *saved_control = nullptr;
};

TEST_F(ScramTest, CompleteExchangeProvesBothSides)
{
    char *secret = qz_be_scram_build_secret("correct horse");
    ASSERT_EQ(get_password_type(secret), PASSWORD_TYPE_SCRAM_SHA_256);

    struct Case
    {
        const char *what;
        const char *password;
        const char *first_header; /* the channel-binding header of client-first */
        const char *cbind;        /* its Base64 in client-final */
        int expected;
    } cases[] = {
        {"right password", "correct horse", "n,,", "biws", ZK_SASL_EXCHANGE_SUCCESS},
        {"flag y without TLS is accepted", "correct horse", "y,,", "eSws",
         ZK_SASL_EXCHANGE_SUCCESS},
        {"wrong password", "battery staple", "n,,", "biws", ZK_SASL_EXCHANGE_FAILURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Port *port = make_port("alice");
        void *state = qz_be_scram_mech.init(port, SCRAM_SHA_256_NAME, secret);
        std::string bare = "n=,r=clientnonce123";
        int result;
        std::string server_first = step(state, c.first_header + bare, &result);
        ASSERT_EQ(result, ZK_SASL_EXCHANGE_CONTINUE);
        EXPECT_EQ(attribute(server_first, 'i'), "4096");
        EXPECT_EQ(attribute(server_first, 'r').rfind("clientnonce123", 0), 0u);

        std::vector<uint8> expected_signature;
        std::string final_message =
            client_final(c.password, bare, server_first, c.cbind, &expected_signature);
        std::string server_final = step(state, final_message, &result);
        EXPECT_EQ(result, c.expected);
        if (c.expected == ZK_SASL_EXCHANGE_SUCCESS) {
            EXPECT_EQ(server_final,
                      "v=" + b64(expected_signature.data(), (int) expected_signature.size()));
            EXPECT_TRUE(port->scram_keys_valid);
        } else {
            EXPECT_EQ(server_final, "<none>");
            EXPECT_FALSE(port->scram_keys_valid);
        }
    }
}

TEST_F(ScramTest, MockExchangeLooksRealAndAlwaysFails)
{
    auto server_first_for = [&](const char *role, const char *secret, const char **detail) {
        Port *port = make_port(role);
        void *state = qz_be_scram_mech.init(port, SCRAM_SHA_256_NAME, secret);
        int result;
        std::string first = step(state, "n,,n=,r=abc", &result);
        EXPECT_EQ(result, ZK_SASL_EXCHANGE_CONTINUE);
        /* Even the proof of an empty password over the mock keys is refused. */
        std::string final_message = client_final("", "n=,r=abc", first);
        EXPECT_EQ(step(state, final_message, &result, detail), "<none>");
        EXPECT_EQ(result, ZK_SASL_EXCHANGE_FAILURE);
        return first;
    };

    const char *detail = nullptr;
    std::string first = server_first_for("ghost", nullptr, &detail);
    std::string again = server_first_for("ghost", nullptr, &detail);
    std::string other = server_first_for("phantom", nullptr, &detail);
    EXPECT_EQ(attribute(first, 'i'), "4096");
    EXPECT_EQ(attribute(first, 's'), attribute(again, 's')) << "same role, same salt";
    EXPECT_NE(attribute(first, 's'), attribute(other, 's')) << "another role, another salt";
    EXPECT_NE(attribute(first, 'r'), attribute(again, 'r')) << "the server nonce is fresh";
    EXPECT_EQ(unb64(attribute(first, 's')).size(), (size_t) SCRAM_DEFAULT_SALT_LEN);

    /* A role whose secret is MD5 runs the whole exchange and is told why only in the log. */
    std::string md5_secret = "md5" + std::string(32, 'a');
    (void) server_first_for("bob", md5_secret.c_str(), &detail);
    ASSERT_NE(detail, nullptr);
    EXPECT_STREQ(detail, "User \"bob\" does not have a valid SCRAM secret.");
}

TEST_F(ScramTest, MalformedMessagesAreRefused)
{
    char *secret = qz_be_scram_build_secret("pw");

    struct Case
    {
        const char *what;
        std::string first;  /* client-first */
        std::string final_; /* client-final, when the first passes; "" when not sent */
        const char *sqlstate;
        const char *message;
        const char *detail;
    } cases[] = {
        {"authorisation identity", "n,a=bob,n=,r=x", "", "0A000",
         "client uses authorization identity, but it is not supported", nullptr},
        {"extension attribute m", "n,,m=ext,n=,r=x", "", "0A000",
         "client requires an unsupported SCRAM extension", nullptr},
        {"unknown channel-binding flag", "q,,n=,r=x", "", "08P01", "malformed SCRAM message",
         "Unexpected channel-binding flag \"'q'\"."},
        {"channel binding data without -PLUS", "p=tls-server-end-point,,n=,r=x", "", "08P01",
         "malformed SCRAM message",
         "The client selected SCRAM-SHA-256 without channel binding, but the SCRAM message "
         "includes channel binding data."},
        {"no comma after the flag", "nx,n=,r=x", "", "08P01", "malformed SCRAM message",
         "Comma expected, but found character \"'x'\"."},
        {"user attribute missing", "n,,r=x", "", "08P01", "malformed SCRAM message",
         "Expected attribute \"n\" but found \"'r'\"."},
        {"non-printable nonce", std::string("n,,n=,r=a\x01" "b"), "", "08P01",
         "non-printable characters in SCRAM nonce", nullptr},
        {"embedded NUL", std::string("n,,n=,r=a\0b", 11), "", "08P01", "malformed SCRAM message",
         "Message length does not match input length."},
        {"empty message", "", "", "08P01", "malformed SCRAM message", "The message is empty."},
        {"nonce of another exchange", "n,,n=,r=abc",
         "c=biws,r=abcWRONG,p=" + std::string(43, 'A') + "=", "08P01",
         "invalid SCRAM response", "Nonce does not match."},
        {"channel binding of flag y under flag n", "n,,n=,r=abc", "c=eSws,r=%r,p=AAAA", "08P01",
         "unexpected SCRAM channel-binding attribute in client-final-message", nullptr},
        {"short proof", "n,,n=,r=abc", "c=biws,r=%r,p=AAAA", "08P01", "malformed SCRAM message",
         "Malformed proof in client-final-message."},
        {"garbage after the proof", "n,,n=,r=abc",
         "c=biws,r=%r,p=" + std::string(43, 'A') + "=,x=1", "08P01", "malformed SCRAM message",
         "Garbage found at the end of client-final-message."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Port *port = make_port("alice");
        void *state = qz_be_scram_mech.init(port, SCRAM_SHA_256_NAME, secret);
        int result = -1;
        std::string server_first;
        ErrorData *error = capture_error([&]() {
            char *output;
            int output_length;
            const char *detail;
            result = qz_be_scram_mech.exchange(state, c.first.data(), (int) c.first.size(),
                                               &output, &output_length, &detail);
            server_first = output;
            if (c.final_.empty())
                return;
            std::string final_message = c.final_;
            size_t at = final_message.find("%r");
            if (at != std::string::npos)
                final_message.replace(at, 2, attribute(server_first, 'r'));
            result = qz_be_scram_mech.exchange(state, final_message.c_str(),
                                               (int) final_message.size(), &output,
                                               &output_length, &detail);
        });
        ASSERT_NE(error, nullptr) << "accepted with result " << result;
        EXPECT_STREQ(unpack_sql_state(error->sqlstate), c.sqlstate);
        EXPECT_STREQ(error->message, c.message);
        if (c.detail)
            EXPECT_STREQ(error->detail, c.detail);
    }
}

TEST_F(ScramTest, MechanismSelection)
{
    Port *plain = make_port("alice");
    StringInfoData offered;
    initStringInfo(&offered);
    qz_be_scram_mech.list_mechanisms(plain, &offered);
    EXPECT_EQ(std::string(offered.data, offered.length), std::string("SCRAM-SHA-256\0", 14));

    Port *tls = make_port("alice", true);
    resetStringInfo(&offered);
    qz_be_scram_mech.list_mechanisms(tls, &offered);
    EXPECT_EQ(std::string(offered.data, offered.length),
              std::string("SCRAM-SHA-256-PLUS\0SCRAM-SHA-256\0", 33));

    for (const char *mechanism : {"SCRAM-SHA-256-PLUS", "SCRAM-SHA-1", ""}) {
        SCOPED_TRACE(mechanism);
        ErrorData *error = capture_error([&]() { qz_be_scram_mech.init(plain, mechanism, nullptr); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(unpack_sql_state(error->sqlstate), "08P01");
        EXPECT_STREQ(error->message, "client selected an invalid SASL authentication mechanism");
    }

    /* Flag y tells a TLS server that the client believes it cannot bind. */
    void *state = qz_be_scram_mech.init(tls, SCRAM_SHA_256_NAME, nullptr);
    ErrorData *error = capture_error([&]() {
        int result;
        (void) step(state, "y,,n=,r=x", &result);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "SCRAM channel binding negotiation error");
    EXPECT_STREQ(unpack_sql_state(error->sqlstate), "28000");
}

TEST_F(ScramTest, SecretsAreMadeParsedAndChecked)
{
    const char *role = "carol";

    char *scram = encrypt_password(PASSWORD_TYPE_SCRAM_SHA_256, role, "s3cret");
    EXPECT_EQ(strncmp(scram, "SCRAM-SHA-256$4096:", 19), 0) << scram;
    char *md5 = encrypt_password(PASSWORD_TYPE_MD5, role, "s3cret");
    EXPECT_EQ(strlen(md5), 35u);
    EXPECT_EQ(get_password_type(md5), PASSWORD_TYPE_MD5);

    /* A password that already is a secret is kept as it is, whatever kind is asked for. */
    EXPECT_STREQ(encrypt_password(PASSWORD_TYPE_MD5, role, scram), scram);
    EXPECT_STREQ(encrypt_password(PASSWORD_TYPE_SCRAM_SHA_256, role, md5), md5);

    struct Case
    {
        const char *what;
        const char *secret;
        const char *password;
        int status;
        const char *detail;
    } cases[] = {
        {"SCRAM, right", scram, "s3cret", STATUS_OK, nullptr},
        {"SCRAM, wrong", scram, "S3cret", STATUS_ERROR, "Password does not match for user \"carol\"."},
        {"MD5, right", md5, "s3cret", STATUS_OK, nullptr},
        {"MD5, wrong", md5, "secret", STATUS_ERROR, "Password does not match for user \"carol\"."},
        {"plain text", "s3cret", "s3cret", STATUS_ERROR,
         "Password of user \"carol\" is in unrecognized format."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *detail = nullptr;
        EXPECT_EQ(plain_crypt_verify(role, c.secret, c.password, &detail), c.status);
        if (c.detail)
            EXPECT_STREQ(detail, c.detail);
    }

    /* A password SASLprep refuses (a control character) is hashed as it stands, both ways. */
    char *odd = qz_be_scram_build_secret("a\x07z");
    EXPECT_TRUE(scram_verify_plain_password(role, "a\x07z", odd));
    EXPECT_FALSE(scram_verify_plain_password(role, "az", odd));

    /* MD5 challenge: the client hashes the stored digits with the salt. */
    const uint8 salt[4] = {1, 2, 3, 4};
    char response[36];
    const char *errstr;
    ASSERT_TRUE(qz_md5_encrypt(md5 + 3, (const char *) salt, 4, response, &errstr));
    const char *detail = nullptr;
    EXPECT_EQ(md5_crypt_verify(role, md5, response, salt, 4, &detail), STATUS_OK);
    const uint8 other_salt[4] = {4, 3, 2, 1};
    EXPECT_EQ(md5_crypt_verify(role, md5, response, other_salt, 4, &detail), STATUS_ERROR);
    EXPECT_EQ(md5_crypt_verify(role, scram, response, salt, 4, &detail), STATUS_ERROR);
    EXPECT_STREQ(detail,
                 "User \"carol\" has a password that cannot be used with MD5 authentication.");
}

TEST_F(ScramTest, SecretFormatAndLimits)
{
    std::string key(43, 'A');
    key += "=";
    struct Case
    {
        std::string secret;
        bool valid;
    } cases[] = {
        {"SCRAM-SHA-256$4096:c2FsdA==$" + key + ":" + key, true},
        {"SCRAM-SHA-256$4096x:c2FsdA==$" + key + ":" + key, false}, /* iterations */
        {"SCRAM-SHA-256$:c2FsdA==$" + key + ":" + key, false},
        {"SCRAM-SHA-1$4096:c2FsdA==$" + key + ":" + key, false},    /* method */
        {"SCRAM-SHA-256$4096:c2F!$" + key + ":" + key, false},      /* salt */
        {"SCRAM-SHA-256$4096:c2FsdA==$AAAA:" + key, false},         /* key length */
        {"SCRAM-SHA-256$4096:c2FsdA==$" + key, false},              /* part missing */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secret);
        EXPECT_EQ(get_password_type(c.secret.c_str()),
                  c.valid ? PASSWORD_TYPE_SCRAM_SHA_256 : PASSWORD_TYPE_PLAINTEXT);
    }

    /* A 600-byte pre-hashed secret is refused before it is stored. */
    std::string long_salt(488, 'A');
    std::string too_long = "SCRAM-SHA-256$4096000:" + long_salt + "$" + key + ":" + key;
    ASSERT_EQ(too_long.size(), 600u);
    ASSERT_EQ(get_password_type(too_long.c_str()), PASSWORD_TYPE_SCRAM_SHA_256);
    ErrorData *error =
        capture_error([&]() { encrypt_password(PASSWORD_TYPE_SCRAM_SHA_256, "r", too_long.c_str()); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "encrypted password is too long");
    EXPECT_STREQ(unpack_sql_state(error->sqlstate), "54000");

    error = capture_error([&]() { encrypt_password(PASSWORD_TYPE_PLAINTEXT, "r", "pw"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot encrypt password with 'plaintext'");
}

} // namespace

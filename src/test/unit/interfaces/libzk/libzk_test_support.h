/*
 * libzk_test_support.h
 *    Helpers shared by the tests of the client library: the expected start-up packet, a
 *    connection to a scripted server that logs in without a password, the server side of
 *    a SCRAM-SHA-256 exchange computed independently of the library (with OpenSSL's
 *    PBKDF2 and HMAC), and a scoped environment variable.
 */
#ifndef LIBZK_TEST_SUPPORT_H
#define LIBZK_TEST_SUPPORT_H

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "libzk-fe.h"
#include "script_server.h"
#include "scoped_environment.h"

/* The body of a start-up packet of protocol 3.2 with these parameters. */
inline std::string
startup_body(const std::vector<std::pair<std::string, std::string>> &parameters)
{
    std::string body = be32(0x00030002);
    for (const auto &[name, value] : parameters)
        body += cstr(name) + cstr(value);
    return body + std::string(1, '\0');
}

/* Milliseconds of a steady clock. */
inline int64_t
zk_test_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* A script step: read the start-up packet and log in without a password. */
inline void
login(ScriptPeer &peer, int32_t pid = 4711, const std::string &key = "KEY4")
{
    peer.read_startup();
    peer.accept_login(pid, key);
}

inline std::string
base64(const std::string &bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock((unsigned char *) text.data(),
                                 (const unsigned char *) bytes.data(), (int) bytes.size());
    text.resize((size_t) length);
    return text;
}

inline std::string
unbase64(const std::string &text)
{
    std::string bytes(text.size(), '\0');
    int length = EVP_DecodeBlock((unsigned char *) bytes.data(),
                                 (const unsigned char *) text.data(), (int) text.size());
    if (length < 0)
        return "";
    /* EVP_DecodeBlock counts the padding as zero bytes. */
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=')
        padding++;
    bytes.resize((size_t) length - padding);
    return bytes;
}

inline std::string
hmac_sha256(const std::string &key, const std::string &data)
{
    unsigned char out[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), (int) key.size(), (const unsigned char *) data.data(),
         data.size(), out, &length);
    return std::string((const char *) out, length);
}

inline std::string
sha256(const std::string &data)
{
    unsigned char out[32];
    SHA256((const unsigned char *) data.data(), data.size(), out);
    return std::string((const char *) out, sizeof(out));
}

/* What the scripted server does wrong in a SCRAM exchange. */
enum class ScramFault
{
    none,
    foreign_nonce,     /* its nonce does not extend the client's */
    wrong_signature,   /* its final signature does not prove the password */
    error_attribute,   /* it ends with "e=" instead of a signature */
    skip_final,        /* it reports success without the final message */
};

/*
 * The server side of SCRAM-SHA-256 after an authentication request 10: checks the
 * client's messages, verifies its proof against the password, and answers (or misbehaves).
 * Returns after sending the last message of the exchange.
 */
inline void
scram_server_exchange(ScriptPeer &peer, const std::string &password, ScramFault fault)
{
    std::string initial = peer.expect_message('p');
    const std::string mechanism = cstr("SCRAM-SHA-256");
    if (initial.compare(0, mechanism.size(), mechanism) != 0)
        peer.fail("the client did not choose SCRAM-SHA-256");
    std::string rest = initial.substr(mechanism.size());
    if (rest.size() < 4)
        peer.fail("SASLInitialResponse without its length");
    std::string client_first = rest.substr(4);
    if (be32((int32_t) client_first.size()) != rest.substr(0, 4))
        peer.fail("SASLInitialResponse length does not match");
    if (client_first.compare(0, 8, "n,,n=,r=") != 0)
        peer.fail("unexpected client-first-message: " + client_first);
    std::string client_nonce = client_first.substr(8);
    if (client_nonce.size() < 18)
        peer.fail("client nonce too short");
    std::string client_first_bare = client_first.substr(3);

    std::string salt = "0123456789abcdef";
    std::string nonce = fault == ScramFault::foreign_nonce ? "XXXX" + client_nonce.substr(4)
                                                           : client_nonce;
    nonce += "ServerNonce+/=";
    std::string server_first = "r=" + nonce + ",s=" + base64(salt) + ",i=4096";
    peer.send(auth_request(11, server_first));
    if (fault == ScramFault::foreign_nonce) {
        peer.expect_end();
        return;
    }

    std::string client_final = peer.expect_message('p');
    size_t proof_at = client_final.find(",p=");
    if (proof_at == std::string::npos)
        peer.fail("client-final-message without a proof");
    std::string without_proof = client_final.substr(0, proof_at);
    if (without_proof != "c=biws,r=" + nonce)
        peer.fail("unexpected client-final-message: " + without_proof);
    std::string proof = unbase64(client_final.substr(proof_at + 3));

    unsigned char salted[32];
    PKCS5_PBKDF2_HMAC(password.data(), (int) password.size(), (const unsigned char *) salt.data(),
                      (int) salt.size(), 4096, EVP_sha256(), sizeof(salted), salted);
    std::string salted_password((const char *) salted, sizeof(salted));
    std::string stored_key = sha256(hmac_sha256(salted_password, "Client Key"));
    std::string server_key = hmac_sha256(salted_password, "Server Key");
    std::string auth_message = client_first_bare + "," + server_first + "," + without_proof;
    std::string signature = hmac_sha256(stored_key, auth_message);
    if (proof.size() != 32)
        peer.fail("client proof of the wrong length");
    std::string client_key = proof;
    for (size_t i = 0; i < 32; i++)
        client_key[i] = (char) (client_key[i] ^ signature[i]);
    if (sha256(client_key) != stored_key)
        peer.fail("the client's proof does not match the password");

    std::string server_signature = hmac_sha256(server_key, auth_message);
    switch (fault) {
        case ScramFault::wrong_signature:
            server_signature[0] = (char) (server_signature[0] ^ 1);
            peer.send(auth_request(12, "v=" + base64(server_signature)));
            return;
        case ScramFault::error_attribute:
            peer.send(auth_request(12, "e=invalid-proof"));
            return;
        case ScramFault::skip_final:
            peer.send(auth_request(0));
            return;
        default:
            peer.send(auth_request(12, "v=" + base64(server_signature)));
            return;
    }
}

#endif

/*
 * zk_auth.cpp
 *    The client side of authentication: clear-text and MD5 passwords, and SASL with the
 *    SCRAM-SHA-256 mechanism (without channel binding: this build speaks no TLS).
 *
 * Relies on the shared digest, HMAC, Base64, SASLprep and SCRAM key routines of the
 * common code (client build) and the strong random source.
 *
 * Invariants:
 *  - a SCRAM exchange proves the server's knowledge of the password too: the server's
 *    nonce must extend ours, and its final signature must match, or the login fails; a
 *    server that reports success before the exchange is complete is refused;
 *  - the password and every key derived from it are wiped from memory once used;
 *  - no error text contains the password.
 */
#include "zk-int.h"

#include "common/base64.h"
#include "common/hmac.h"
#include "common/md5.h"
#include "common/saslprep.h"
#include "common/scram-common.h"

#define SCRAM_NONCE_BYTES 18
#define SCRAM_MECHANISM "SCRAM-SHA-256"

typedef enum ScramPhase
{
    SCRAM_NONCE_SENT,
    SCRAM_PROOF_SENT,
    SCRAM_FINISHED,
} ScramPhase;

/* One SCRAM-SHA-256 exchange; every text allocated, freed (wiped) with the state. */
struct ZkScramState
{
    ScramPhase phase;
    char *password; /* after SASLprep, or as given when that fails */
    char *client_nonce;
    char *client_first_bare;
    char *server_first;
    uint8 server_signature[SCRAM_SHA_256_KEY_LEN];
};

static void
free_secret(char *text)
{
    if (text == nullptr)
        return;
    explicit_bzero(text, strlen(text));
    free(text);
}

void
zk_release_auth_state(ZkConn *conn)
{
    ZkScramState *state = conn->scram;

    if (state == nullptr)
        return;
    free_secret(state->password);
    free(state->client_nonce);
    free(state->client_first_bare);
    free(state->server_first);
    explicit_bzero(state, sizeof(ZkScramState));
    free(state);
    conn->scram = nullptr;
}

/* The password to send, or null (with the error recorded) when none was given. */
static const char *
required_password(ZkConn *conn)
{
    const char *password = conn->options[ZK_OPT_PASSWORD];

    conn->password_needed = true;
    if (password == nullptr || password[0] == '\0') {
        zk_append_error(conn, "%s", libzk_gettext("password is required but none was given\n"));
        return nullptr;
    }
    return password;
}

static bool
send_password_message(ZkConn *conn, const char *text)
{
    zk_begin_message(conn, ZkMsg_PasswordMessage);
    zk_put_string(conn, text);
    conn->password_used = true;
    bool sent = zk_end_message(conn) == 0 && zk_flush(conn) == 0;
    /* The password does not stay behind in the output buffer. */
    if (conn->out_buffer != nullptr)
        explicit_bzero(conn->out_buffer, conn->out_size);
    return sent;
}

/* "md5" + md5(md5(password + user) + salt), both digests as lower-case hexadecimal. */
static bool
send_md5_password(ZkConn *conn, const char *password, const uint8 *salt)
{
    char inner[MD5_PASSWD_LEN + 1];
    char outer[MD5_PASSWD_LEN + 1];
    const char *user = conn->options[ZK_OPT_USER] != nullptr ? conn->options[ZK_OPT_USER] : "";
    const char *errstr = nullptr;

    bool ok = qz_md5_encrypt(password, user, strlen(user), inner, &errstr) &&
              qz_md5_encrypt(inner + 3, (const char *) salt, 4, outer, &errstr);
    explicit_bzero(inner, sizeof(inner));
    if (!ok) {
        zk_append_error(conn, libzk_gettext("could not encrypt password: %s\n"),
                        errstr != nullptr ? errstr : "");
        return false;
    }
    ok = send_password_message(conn, outer);
    explicit_bzero(outer, sizeof(outer));
    return ok;
}

static char *
join_texts(const char *first, const char *second, const char *third)
{
    size_t length = strlen(first) + strlen(second) + strlen(third);
    char *text = (char *) malloc(length + 1);

    if (text != nullptr)
        qz_snprintf(text, length + 1, "%s%s%s", first, second, third);
    return text;
}

/* Base64 of bytes in a new allocation; null when out of memory. */
static char *
encode_base64(const uint8 *bytes, int length)
{
    int encoded_length = qz_b64_enc_len(length);
    char *text = (char *) malloc((size_t) encoded_length + 1);

    if (text == nullptr)
        return nullptr;
    int written = qz_b64_encode(bytes, length, text, encoded_length);
    if (written < 0) {
        free(text);
        return nullptr;
    }
    text[written] = '\0';
    return text;
}

/* Chooses SCRAM-SHA-256 among the offered mechanisms and sends the client-first-message. */
static bool
start_sasl(ZkConn *conn, ZkMessageReader *body)
{
    bool offered = false;

    for (;;) {
        const char *mechanism = zk_read_string(body);
        if (body->failed || mechanism[0] == '\0')
            break;
        if (strcmp(mechanism, SCRAM_MECHANISM) == 0)
            offered = true;
    }
    if (!zk_reader_done(conn, ZkMsg_AuthenticationRequest, body))
        return false;
    if (conn->scram != nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("duplicate SASL authentication request\n"));
        return false;
    }
    if (!offered) {
        zk_append_error(conn, "%s",
                        libzk_gettext("none of the server's SASL authentication mechanisms are "
                                      "supported\n"));
        return false;
    }
    const char *password = required_password(conn);
    if (password == nullptr)
        return false;

    ZkScramState *state = (ZkScramState *) calloc(1, sizeof(ZkScramState));
    if (state == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return false;
    }
    conn->scram = state;
    char *prepared = nullptr;
    if (qz_saslprep(password, &prepared) == SASLPREP_SUCCESS) {
        state->password = strdup(prepared);
        free_secret(prepared);
    } else
        state->password = strdup(password);

    uint8 nonce[SCRAM_NONCE_BYTES];
    if (!qz_strong_random(nonce, sizeof(nonce))) {
        zk_append_error(conn, "%s", libzk_gettext("could not generate nonce\n"));
        return false;
    }
    state->client_nonce = encode_base64(nonce, sizeof(nonce));
    if (state->client_nonce != nullptr)
        state->client_first_bare = join_texts("n=,r=", state->client_nonce, "");
    if (state->password == nullptr || state->client_first_bare == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return false;
    }

    /* "n,," : no channel binding, no authorisation identity. */
    size_t bare_length = strlen(state->client_first_bare);
    zk_begin_message(conn, ZkMsg_SASLInitialResponse);
    zk_put_string(conn, SCRAM_MECHANISM);
    zk_put_int32(conn, (int32) (bare_length + 3));
    zk_put_bytes(conn, "n,,", 3);
    zk_put_bytes(conn, state->client_first_bare, bare_length);
    state->phase = SCRAM_NONCE_SENT;
    conn->password_used = true;
    return zk_end_message(conn) == 0 && zk_flush(conn) == 0;
}

/*
 * Reads "<letter>=<value>" at *input up to the next comma (or the end) and moves past it;
 * null when the attribute is not there.
 */
static char *
read_attribute(char **input, char letter)
{
    char *p = *input;

    if (p[0] != letter || p[1] != '=')
        return nullptr;
    char *value = p + 2;
    char *end = strchr(value, ',');
    if (end != nullptr) {
        *end = '\0';
        *input = end + 1;
    } else
        *input = value + strlen(value);
    return value;
}

static bool
scram_error(ZkConn *conn, const char *detail)
{
    zk_append_error(conn, libzk_gettext("malformed SCRAM message (%s)\n"), detail);
    return false;
}

/* XOR of two keys into the first. */
static void
xor_key(uint8 *target, const uint8 *other)
{
    for (int i = 0; i < SCRAM_SHA_256_KEY_LEN; i++)
        target[i] ^= other[i];
}

static bool
hmac_of(const uint8 *key, const char *first, const char *second, const char *third, uint8 *out,
        const char **errstr)
{
    HmacContext *ctx = qz_hmac_create(QZ_SHA256);
    bool ok = qz_hmac_init(ctx, key, SCRAM_SHA_256_KEY_LEN) == 0 &&
              qz_hmac_update(ctx, (const uint8 *) first, strlen(first)) == 0 &&
              qz_hmac_update(ctx, (const uint8 *) ",", 1) == 0 &&
              qz_hmac_update(ctx, (const uint8 *) second, strlen(second)) == 0 &&
              qz_hmac_update(ctx, (const uint8 *) ",", 1) == 0 &&
              qz_hmac_update(ctx, (const uint8 *) third, strlen(third)) == 0 &&
              qz_hmac_final(ctx, out, SCRAM_SHA_256_KEY_LEN) == 0;
    if (!ok)
        *errstr = qz_hmac_error(ctx);
    qz_hmac_free(ctx);
    return ok;
}

/*
 * server-first-message "r=<nonce>,s=<salt>,i=<iterations>": checks it, derives the keys,
 * sends the client-final-message with the proof and keeps the signature the server must
 * answer with.
 */
static bool
continue_scram(ZkConn *conn, const char *data, size_t length)
{
    ZkScramState *state = conn->scram;

    if (state == nullptr || state->phase != SCRAM_NONCE_SENT) {
        zk_append_error(conn, "%s", libzk_gettext("invalid SCRAM exchange state\n"));
        return false;
    }
    if (memchr(data, '\0', length) != nullptr)
        return scram_error(conn, libzk_gettext("message contains a zero byte"));
    state->server_first = (char *) malloc(length + 1);
    char *work = (char *) malloc(length + 1);
    if (state->server_first == nullptr || work == nullptr) {
        free(work);
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return false;
    }
    memcpy(state->server_first, data, length);
    state->server_first[length] = '\0';
    memcpy(work, data, length);
    work[length] = '\0';

    char *input = work;
    char *nonce = read_attribute(&input, 'r');
    char *salt_text = nonce != nullptr ? read_attribute(&input, 's') : nullptr;
    char *iterations_text = salt_text != nullptr ? read_attribute(&input, 'i') : nullptr;
    bool ok = false;
    uint8 salt[256];
    int salt_length = -1;
    long iterations = 0;
    if (iterations_text == nullptr)
        scram_error(conn, libzk_gettext("missing attribute in server-first-message"));
    else if (*input != '\0')
        scram_error(conn, libzk_gettext("garbage at end of server-first-message"));
    else if (strlen(nonce) <= strlen(state->client_nonce) ||
             strncmp(nonce, state->client_nonce, strlen(state->client_nonce)) != 0)
        zk_append_error(conn, "%s", libzk_gettext("invalid SCRAM response (nonce mismatch)\n"));
    else if ((int) strlen(salt_text) > qz_b64_enc_len((int) sizeof(salt)) ||
             (salt_length = qz_b64_decode(salt_text, (int) strlen(salt_text), salt,
                                          (int) sizeof(salt))) <= 0)
        scram_error(conn, libzk_gettext("invalid salt"));
    else {
        char *end;
        errno = 0;
        iterations = strtol(iterations_text, &end, 10);
        if (*iterations_text == '\0' || *end != '\0' || errno != 0 || iterations < 1 ||
            iterations > INT_MAX)
            scram_error(conn, libzk_gettext("invalid iteration count"));
        else
            ok = true;
    }

    char *final_without_proof = ok ? join_texts("c=biws,r=", nonce, "") : nullptr;
    if (ok && final_without_proof == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        ok = false;
    }

    uint8 salted_password[SCRAM_SHA_256_KEY_LEN];
    uint8 client_key[SCRAM_SHA_256_KEY_LEN];
    uint8 stored_key[SCRAM_SHA_256_KEY_LEN];
    uint8 server_key[SCRAM_SHA_256_KEY_LEN];
    uint8 proof[SCRAM_SHA_256_KEY_LEN];
    const char *errstr = nullptr;
    if (ok) {
        /* AuthMessage = client-first-bare "," server-first "," client-final-without-proof */
        ok = scram_SaltedPassword(state->password, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, salt,
                                  salt_length, (int) iterations, salted_password, &errstr) == 0 &&
             scram_ClientKey(salted_password, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, client_key,
                             &errstr) == 0 &&
             scram_H(client_key, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, stored_key, &errstr) == 0 &&
             scram_ServerKey(salted_password, QZ_SHA256, SCRAM_SHA_256_KEY_LEN, server_key,
                             &errstr) == 0 &&
             hmac_of(stored_key, state->client_first_bare, state->server_first,
                     final_without_proof, proof, &errstr) &&
             hmac_of(server_key, state->client_first_bare, state->server_first,
                     final_without_proof, state->server_signature, &errstr);
        if (!ok)
            zk_append_error(conn, libzk_gettext("could not calculate client proof: %s\n"),
                            errstr != nullptr ? errstr : "");
    }
    char *proof_text = nullptr;
    if (ok) {
        xor_key(proof, client_key); /* ClientProof = ClientKey XOR ClientSignature */
        proof_text = encode_base64(proof, SCRAM_SHA_256_KEY_LEN);
        if (proof_text == nullptr) {
            zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
            ok = false;
        }
    }
    if (ok) {
        zk_begin_message(conn, ZkMsg_SASLResponse);
        zk_put_bytes(conn, final_without_proof, strlen(final_without_proof));
        zk_put_bytes(conn, ",p=", 3);
        zk_put_bytes(conn, proof_text, strlen(proof_text));
        ok = zk_end_message(conn) == 0 && zk_flush(conn) == 0;
        state->phase = SCRAM_PROOF_SENT;
    }
    explicit_bzero(salted_password, sizeof(salted_password));
    explicit_bzero(client_key, sizeof(client_key));
    explicit_bzero(stored_key, sizeof(stored_key));
    explicit_bzero(server_key, sizeof(server_key));
    explicit_bzero(proof, sizeof(proof));
    free(proof_text);
    free(final_without_proof);
    free(work);
    return ok;
}

/* server-final-message: "v=<signature>", or "e=<error>". */
static bool
finish_scram(ZkConn *conn, const char *data, size_t length)
{
    ZkScramState *state = conn->scram;

    if (state == nullptr || state->phase != SCRAM_PROOF_SENT) {
        zk_append_error(conn, "%s", libzk_gettext("invalid SCRAM exchange state\n"));
        return false;
    }
    if (memchr(data, '\0', length) != nullptr)
        return scram_error(conn, libzk_gettext("message contains a zero byte"));
    char *work = (char *) malloc(length + 1);
    if (work == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return false;
    }
    memcpy(work, data, length);
    work[length] = '\0';

    char *input = work;
    bool ok = false;
    char *error = read_attribute(&input, 'e');
    char *signature_text = error == nullptr ? read_attribute(&input, 'v') : nullptr;
    uint8 signature[SCRAM_SHA_256_KEY_LEN + 4];
    if (error != nullptr)
        zk_append_error(conn, libzk_gettext("error received from server in SCRAM exchange: %s\n"),
                        error);
    else if (signature_text == nullptr)
        scram_error(conn, libzk_gettext("missing server signature"));
    else if (*input != '\0')
        scram_error(conn, libzk_gettext("garbage at end of server-final-message"));
    else if ((int) strlen(signature_text) > qz_b64_enc_len((int) sizeof(signature)) ||
             qz_b64_decode(signature_text, (int) strlen(signature_text), signature,
                           (int) sizeof(signature)) != SCRAM_SHA_256_KEY_LEN)
        scram_error(conn, libzk_gettext("malformed server signature"));
    else if (timingsafe_bcmp(signature, state->server_signature, SCRAM_SHA_256_KEY_LEN) != 0)
        zk_append_error(conn, "%s", libzk_gettext("incorrect server signature\n"));
    else {
        state->phase = SCRAM_FINISHED;
        ok = true;
    }
    free(work);
    return ok;
}

/*
 * Handles one authentication request 'R'. Sets *authenticated when the server accepted
 * the login. False on failure, with the reason in the connection's error text.
 */
bool
zk_authenticate(ZkConn *conn, ZkMessageReader *body, bool *authenticated)
{
    int32 code = zk_read_int32(body);

    switch (code) {
        case AUTH_REQ_OK:
            if (!zk_reader_done(conn, ZkMsg_AuthenticationRequest, body))
                return false;
            if (conn->scram != nullptr && conn->scram->phase != SCRAM_FINISHED) {
                zk_append_error(conn, "%s",
                                libzk_gettext("server accepted the login before completing the "
                                              "SCRAM exchange\n"));
                return false;
            }
            zk_release_auth_state(conn);
            *authenticated = true;
            return true;
        case AUTH_REQ_PASSWORD: {
            if (!zk_reader_done(conn, ZkMsg_AuthenticationRequest, body))
                return false;
            const char *password = required_password(conn);
            return password != nullptr && send_password_message(conn, password);
        }
        case AUTH_REQ_MD5: {
            const uint8 *salt = (const uint8 *) zk_read_bytes(body, 4);
            uint8 salt_copy[4];
            if (!zk_reader_done(conn, ZkMsg_AuthenticationRequest, body))
                return false;
            memcpy(salt_copy, salt, sizeof(salt_copy));
            const char *password = required_password(conn);
            return password != nullptr && send_md5_password(conn, password, salt_copy);
        }
        case AUTH_REQ_SASL:
            return start_sasl(conn, body);
        case AUTH_REQ_SASL_CONT:
        case AUTH_REQ_SASL_FIN: {
            size_t length = body->length - Min(body->position, body->length);
            const char *data = zk_read_bytes(body, length);
            if (!zk_reader_done(conn, ZkMsg_AuthenticationRequest, body))
                return false;
            return code == AUTH_REQ_SASL_CONT ? continue_scram(conn, data, length)
                                              : finish_scram(conn, data, length);
        }
        case AUTH_REQ_SSPI:
        case AUTH_REQ_GSS_CONT:
            zk_append_error(conn, "%s", libzk_gettext("SSPI authentication not supported\n"));
            return false;
        default:
            if (body->failed) {
                zk_reader_done(conn, ZkMsg_AuthenticationRequest, body);
                return false;
            }
            zk_append_error(conn, libzk_gettext("authentication method %d not supported\n"),
                            (int) code);
            return false;
    }
}

/*
 * auth_scram.cpp
 *    The server side of SCRAM-SHA-256 (with the tls-server-end-point channel binding of
 *    SCRAM-SHA-256-PLUS) and its stored secrets.
 *
 * Relies on: the SCRAM, HMAC, hash, Base64 and SASLprep routines of the common code; the
 * strong random source; the cluster's mock-authentication nonce; the TLS layer for the
 * server certificate's hash.
 *
 * Invariants:
 * - An exchange that must fail (no such role, no password, an expired or unusable secret)
 *   runs to the end with a mock secret and fails only at the proof, so a client cannot tell
 *   a missing role from a wrong password, nor by timing: the proof is always computed.
 * - The mock salt of a role name is the same on every attempt.
 * - The parsing routines only ever move forward inside the message being read and stop at
 *   its terminating NUL.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "catalog/qz_control.h"
#include "common/base64.h"
#include "common/hmac.h"
#include "common/saslprep.h"
#include "common/scram-common.h"
#include "libzk/crypt.h"
#include "libzk/scram.h"
#include "port/process.h"
#include "utils/builtins.h"
#include "utils/guc_vars.h"

typedef enum ScramPhase
{
    SCRAM_AUTH_INIT = 0,
    SCRAM_AUTH_SALT_SENT = 1,
    SCRAM_AUTH_FINISHED = 2,
} ScramPhase;

typedef struct ScramExchangeState
{
    ScramPhase phase;
    Port *port;
    bool channel_binding_in_use;

    CryptoHashType hash_type;
    int key_length;

    int iterations;
    char *salt; /* Base64 */
    uint8 ClientKey[SCRAM_MAX_KEY_LEN];
    uint8 StoredKey[SCRAM_MAX_KEY_LEN];
    uint8 ServerKey[SCRAM_MAX_KEY_LEN];

    char cbind_flag;
    char *client_first_message_bare;
    char *client_username;
    char *client_nonce;

    char *client_final_message_without_proof;
    char *client_final_nonce;
    uint8 ClientProof[SCRAM_MAX_KEY_LEN];

    char *server_first_message;
    char *server_nonce;

    bool doomed;
    char *logdetail;
} ScramExchangeState;

static void scram_get_mechanisms(Port *port, StringInfo buf);
static void *scram_init(Port *port, const char *selected_mech, const char *shadow_pass);
static int scram_exchange(void *opaq, const char *input, int inputlen, char **output,
                          int *outputlen, const char **logdetail);

const SaslMechanism qz_be_scram_mech = {
    scram_get_mechanisms,
    scram_init,
    scram_exchange,
    1024,
};

static void
scram_get_mechanisms(Port *port, StringInfo buf)
{
    /* Channel binding needs TLS; without it the -PLUS variant is not offered. */
    if (port->tls_in_use) {
        appendStringInfoString(buf, SCRAM_SHA_256_PLUS_NAME);
        appendStringInfoChar(buf, '\0');
    }
    appendStringInfoString(buf, SCRAM_SHA_256_NAME);
    appendStringInfoChar(buf, '\0');
}

/*
 * The secret of an exchange that must fail: no key can match, and the salt, derived from
 * the role name and the cluster's nonce, is stable across attempts.
 */
static void
mock_scram_secret(const char *username, int *iterations, char **salt, uint8 *stored_key,
                  uint8 *server_key)
{
    uint8 digest[QZ_SHA256_DIGEST_LENGTH];
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA256);
    bool hashed = ctx != nullptr && qz_cryptohash_init(ctx) >= 0 &&
                  qz_cryptohash_update(ctx, (const uint8 *) username, strlen(username)) >= 0 &&
                  qz_cryptohash_update(ctx, (const uint8 *) GetMockAuthenticationNonce(),
                                       MOCK_AUTH_NONCE_LEN) >= 0 &&
                  qz_cryptohash_final(ctx, digest, sizeof(digest)) >= 0;
    qz_cryptohash_free(ctx);
    if (!hashed)
        elog(ERROR, "could not encode salt");

    int encoded_len = qz_b64_enc_len(SCRAM_DEFAULT_SALT_LEN);
    char *encoded = (char *) palloc(encoded_len + 1);
    encoded_len = qz_b64_encode(digest, SCRAM_DEFAULT_SALT_LEN, encoded, encoded_len);
    if (encoded_len < 0)
        elog(ERROR, "could not encode salt");
    encoded[encoded_len] = '\0';

    *salt = encoded;
    *iterations = SCRAM_SHA_256_DEFAULT_ITERATIONS;
    memset(stored_key, 0, SCRAM_MAX_KEY_LEN);
    memset(server_key, 0, SCRAM_MAX_KEY_LEN);
}

static void *
scram_init(Port *port, const char *selected_mech, const char *shadow_pass)
{
    ScramExchangeState *state = (ScramExchangeState *) palloc0(sizeof(ScramExchangeState));
    state->port = port;
    state->phase = SCRAM_AUTH_INIT;
    state->hash_type = QZ_SHA256;
    state->key_length = SCRAM_SHA_256_KEY_LEN;

    if (strcmp(selected_mech, SCRAM_SHA_256_PLUS_NAME) == 0 && port->tls_in_use)
        state->channel_binding_in_use = true;
    else if (strcmp(selected_mech, SCRAM_SHA_256_NAME) == 0)
        state->channel_binding_in_use = false;
    else
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("client selected an invalid SASL authentication mechanism"));

    bool got_secret = false;
    if (shadow_pass != nullptr) {
        if (get_password_type(shadow_pass) == PASSWORD_TYPE_SCRAM_SHA_256) {
            got_secret = parse_scram_secret(shadow_pass, &state->iterations, &state->hash_type,
                                            &state->key_length, &state->salt,
                                            state->StoredKey, state->ServerKey);
            if (!got_secret)
                ereport(LOG, errmsg("invalid SCRAM secret for user \"%s\"", port->user_name));
        } else {
            state->logdetail = psprintf(_("User \"%s\" does not have a valid SCRAM secret."),
                                        port->user_name);
        }
    }

    if (!got_secret) {
        mock_scram_secret(port->user_name, &state->iterations, &state->salt, state->StoredKey,
                          state->ServerKey);
        state->doomed = true;
    }
    return state;
}

/* ---- Reading attributes -------------------------------------------------------------- */

/* A character as shown in an error detail. */
static char *
printable_char_text(char c)
{
    static char buf[5];

    if (c >= '!' && c <= '~')
        qz_snprintf(buf, sizeof(buf), "'%c'", c);
    else
        qz_snprintf(buf, sizeof(buf), "0x%02x", (unsigned char) c);
    return buf;
}

/* At most the first 30 characters of a text, anything unprintable shown as '?'. */
static char *
printable_prefix_text(const char *text)
{
    size_t length = Min(strlen(text), (size_t) 30);
    char *result = (char *) palloc(length + 1);
    for (size_t i = 0; i < length; i++)
        result[i] = (text[i] >= '!' && text[i] <= '~') ? text[i] : '?';
    result[length] = '\0';
    return result;
}

/* Raises "malformed SCRAM message" with the detail, already formatted. */
qz_noreturn static void
malformed(const char *detail)
{
    ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("malformed SCRAM message"),
            errdetail_internal("%s", detail));
    qz_unreachable();
}

/* The value of attribute `attr` at *input; the ',' after it is cut and passed. */
static char *
read_attr_value(char **input, char attr)
{
    char *begin = *input;

    if (*begin != attr)
        malformed(psprintf(_("Expected attribute \"%c\" but found \"%s\"."), attr,
                           printable_char_text(*begin)));
    begin++;
    if (*begin != '=')
        malformed(psprintf(_("Expected character \"=\" for attribute \"%c\"."), attr));
    begin++;

    char *end = begin;
    while (*end && *end != ',')
        end++;
    if (*end) {
        *end = '\0';
        *input = end + 1;
    } else {
        *input = end;
    }
    return begin;
}

/* Any attribute: its letter through *attr_p and its value. */
static char *
read_any_attr(char **input, char *attr_p)
{
    char *begin = *input;
    char attr = *begin;

    if (attr == '\0')
        malformed(_("Attribute expected, but found end of string."));
    if (!((attr >= 'A' && attr <= 'Z') || (attr >= 'a' && attr <= 'z')))
        malformed(psprintf(_("Attribute expected, but found invalid character \"%s\"."),
                           printable_char_text(attr)));
    if (attr_p)
        *attr_p = attr;
    begin++;
    if (*begin != '=')
        malformed(psprintf(_("Expected character \"=\" for attribute \"%c\"."), attr));
    begin++;

    char *end = begin;
    while (*end && *end != ',')
        end++;
    if (*end) {
        *end = '\0';
        *input = end + 1;
    } else {
        *input = end;
    }
    return begin;
}

/* Checks the ',' that must follow a one-letter channel-binding flag. */
static void
expect_comma(char **input)
{
    if (**input != ',')
        malformed(psprintf(_("Comma expected, but found character \"%s\"."),
                           printable_char_text(**input)));
    (*input)++;
}

static void
read_client_first_message(ScramExchangeState *state, const char *input)
{
    char *cursor = pstrdup(input);

    state->cbind_flag = *cursor;
    switch (*cursor) {
        case 'n':
            if (state->channel_binding_in_use)
                malformed(_("The client selected SCRAM-SHA-256-PLUS, but the SCRAM message "
                            "does not include channel binding data."));
            cursor++;
            expect_comma(&cursor);
            break;
        case 'y':
            if (state->channel_binding_in_use)
                malformed(_("The client selected SCRAM-SHA-256-PLUS, but the SCRAM message "
                            "does not include channel binding data."));
            if (state->port->tls_in_use)
                ereport(ERROR, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("SCRAM channel binding negotiation error"),
                        errdetail("The client supports SCRAM channel binding but thinks the "
                                  "server does not.  However, this server does support "
                                  "channel binding."));
            cursor++;
            expect_comma(&cursor);
            break;
        case 'p': {
            if (!state->channel_binding_in_use)
                malformed(_("The client selected SCRAM-SHA-256 without channel binding, but the "
                            "SCRAM message includes channel binding data."));
            char *type = read_attr_value(&cursor, 'p');
            if (strcmp(type, "tls-server-end-point") != 0)
                ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("unsupported SCRAM channel-binding type \"%s\"",
                               printable_prefix_text(type)));
            break;
        }
        default:
            malformed(psprintf(_("Unexpected channel-binding flag \"%s\"."),
                               printable_char_text(*cursor)));
    }

    if (*cursor == 'a')
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("client uses authorization identity, but it is not supported"));
    if (*cursor != ',')
        malformed(psprintf(_("Unexpected attribute \"%s\" in client-first-message."),
                           printable_char_text(*cursor)));
    cursor++;

    state->client_first_message_bare = pstrdup(cursor);

    if (*cursor == 'm')
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("client requires an unsupported SCRAM extension"));

    /* The role name comes from the start-up packet; the one given here is ignored. */
    state->client_username = read_attr_value(&cursor, 'n');
    state->client_nonce = read_attr_value(&cursor, 'r');
    for (const char *p = state->client_nonce; *p; p++)
        if (*p < '!' || *p > '~' || *p == ',')
            ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("non-printable characters in SCRAM nonce"));

    while (*cursor != '\0')
        (void) read_any_attr(&cursor, nullptr);
}

static char *
build_server_first_message(ScramExchangeState *state)
{
    uint8 raw_nonce[SCRAM_RAW_NONCE_LEN];
    if (!qz_strong_random(raw_nonce, SCRAM_RAW_NONCE_LEN))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random nonce"));

    int encoded_len = qz_b64_enc_len(SCRAM_RAW_NONCE_LEN);
    state->server_nonce = (char *) palloc(encoded_len + 1);
    encoded_len = qz_b64_encode(raw_nonce, SCRAM_RAW_NONCE_LEN, state->server_nonce, encoded_len);
    if (encoded_len < 0)
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not encode random nonce"));
    state->server_nonce[encoded_len] = '\0';

    state->server_first_message = psprintf("r=%s%s,s=%s,i=%d", state->client_nonce,
                                           state->server_nonce, state->salt, state->iterations);
    return pstrdup(state->server_first_message);
}

static void
check_channel_binding(ScramExchangeState *state, const char *channel_binding)
{
    if (state->channel_binding_in_use) {
        size_t hash_len = 0;
        char *hash = be_tls_get_certificate_hash(state->port, &hash_len);
        if (hash == nullptr || hash_len == 0)
            elog(ERROR, "could not get server certificate hash");

        const char *header = "p=tls-server-end-point,,";
        size_t header_len = strlen(header);
        size_t raw_len = header_len + hash_len;
        uint8 *raw = (uint8 *) palloc(raw_len);
        memcpy(raw, header, header_len);
        memcpy(raw + header_len, hash, hash_len);

        int encoded_len = qz_b64_enc_len((int) raw_len);
        char *encoded = (char *) palloc(encoded_len + 1);
        encoded_len = qz_b64_encode(raw, (int) raw_len, encoded, encoded_len);
        if (encoded_len < 0)
            elog(ERROR, "could not encode channel binding data");
        encoded[encoded_len] = '\0';

        if (strcmp(channel_binding, encoded) != 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("SCRAM channel binding check failed"));
        return;
    }

    /* Base64 of "n,," and of "y,,", the header the client sent first. */
    bool matches = (strcmp(channel_binding, "biws") == 0 && state->cbind_flag == 'n') ||
                   (strcmp(channel_binding, "eSws") == 0 && state->cbind_flag == 'y');
    if (!matches)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("unexpected SCRAM channel-binding attribute in client-final-message"));
}

static void
read_client_final_message(ScramExchangeState *state, const char *input)
{
    char *begin = pstrdup(input);
    char *cursor = begin;

    char *channel_binding = read_attr_value(&cursor, 'c');
    check_channel_binding(state, channel_binding);

    state->client_final_nonce = read_attr_value(&cursor, 'r');

    /* Extensions before the proof are skipped. */
    char *proof;
    char *proof_start;
    char attr;
    do {
        proof_start = cursor - 1;
        proof = read_any_attr(&cursor, &attr);
    } while (attr != 'p');

    int decoded_max = qz_b64_dec_len((int) strlen(proof));
    uint8 *decoded = (uint8 *) palloc(decoded_max);
    if (qz_b64_decode(proof, (int) strlen(proof), decoded, decoded_max) != state->key_length)
        malformed(_("Malformed proof in client-final-message."));
    memcpy(state->ClientProof, decoded, state->key_length);
    pfree(decoded);

    if (*cursor != '\0')
        malformed(_("Garbage found at the end of client-final-message."));

    /* The message without ",p=...": the bytes before the ',' that preceded the proof. */
    size_t without_proof_len = (size_t) (proof_start - begin);
    state->client_final_message_without_proof = (char *) palloc(without_proof_len + 1);
    memcpy(state->client_final_message_without_proof, input, without_proof_len);
    state->client_final_message_without_proof[without_proof_len] = '\0';
}

static bool
verify_final_nonce(ScramExchangeState *state)
{
    size_t client_len = strlen(state->client_nonce);
    size_t server_len = strlen(state->server_nonce);
    size_t final_len = strlen(state->client_final_nonce);

    return final_len == client_len + server_len &&
           memcmp(state->client_final_nonce, state->client_nonce, client_len) == 0 &&
           memcmp(state->client_final_nonce + client_len, state->server_nonce, server_len) == 0;
}

/* HMAC(key, AuthMessage) into result; false with *errstr on failure. */
static bool
auth_message_hmac(ScramExchangeState *state, const uint8 *key, uint8 *result,
                  const char **errstr)
{
    HmacContext *ctx = qz_hmac_create(state->hash_type);
    if (ctx == nullptr) {
        *errstr = qz_hmac_error(nullptr);
        return false;
    }
    bool done =
        qz_hmac_init(ctx, key, state->key_length) >= 0 &&
        qz_hmac_update(ctx, (const uint8 *) state->client_first_message_bare,
                       strlen(state->client_first_message_bare)) >= 0 &&
        qz_hmac_update(ctx, (const uint8 *) ",", 1) >= 0 &&
        qz_hmac_update(ctx, (const uint8 *) state->server_first_message,
                       strlen(state->server_first_message)) >= 0 &&
        qz_hmac_update(ctx, (const uint8 *) ",", 1) >= 0 &&
        qz_hmac_update(ctx, (const uint8 *) state->client_final_message_without_proof,
                       strlen(state->client_final_message_without_proof)) >= 0 &&
        qz_hmac_final(ctx, result, state->key_length) >= 0;
    if (!done)
        *errstr = qz_hmac_error(ctx);
    qz_hmac_free(ctx);
    return done;
}

static bool
verify_client_proof(ScramExchangeState *state)
{
    uint8 client_signature[SCRAM_MAX_KEY_LEN];
    const char *errstr = nullptr;
    if (!auth_message_hmac(state, state->StoredKey, client_signature, &errstr))
        elog(ERROR, "could not calculate client signature: %s", errstr);

    for (int i = 0; i < state->key_length; i++)
        state->ClientKey[i] = state->ClientProof[i] ^ client_signature[i];

    uint8 client_stored_key[SCRAM_MAX_KEY_LEN];
    if (scram_H(state->ClientKey, state->hash_type, state->key_length, client_stored_key,
                &errstr) < 0)
        elog(ERROR, "could not hash stored key: %s", errstr);

    return memcmp(client_stored_key, state->StoredKey, state->key_length) == 0;
}

static char *
build_server_final_message(ScramExchangeState *state)
{
    uint8 server_signature[SCRAM_MAX_KEY_LEN];
    const char *errstr = nullptr;
    if (!auth_message_hmac(state, state->ServerKey, server_signature, &errstr))
        elog(ERROR, "could not calculate server signature: %s", errstr);

    int encoded_len = qz_b64_enc_len(state->key_length);
    char *encoded = (char *) palloc(encoded_len + 1);
    encoded_len = qz_b64_encode(server_signature, state->key_length, encoded, encoded_len);
    if (encoded_len < 0)
        elog(ERROR, "could not encode server signature");
    encoded[encoded_len] = '\0';
    return psprintf("v=%s", encoded);
}

static int
scram_exchange(void *opaq, const char *input, int inputlen, char **output, int *outputlen,
               const char **logdetail)
{
    ScramExchangeState *state = (ScramExchangeState *) opaq;
    int result;

    *output = nullptr;

    /* No initial response: ask for it with an empty challenge. */
    if (input == nullptr) {
        *output = pstrdup("");
        *outputlen = 0;
        return ZK_SASL_EXCHANGE_CONTINUE;
    }

    if (inputlen == 0)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("malformed SCRAM message"),
                errdetail("The message is empty."));
    if ((size_t) inputlen != strlen(input))
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("malformed SCRAM message"),
                errdetail("Message length does not match input length."));

    switch (state->phase) {
        case SCRAM_AUTH_INIT:
            read_client_first_message(state, input);
            *output = build_server_first_message(state);
            state->phase = SCRAM_AUTH_SALT_SENT;
            result = ZK_SASL_EXCHANGE_CONTINUE;
            break;

        case SCRAM_AUTH_SALT_SENT:
            read_client_final_message(state, input);
            if (!verify_final_nonce(state))
                ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid SCRAM response"), errdetail("Nonce does not match."));

            /* The proof is checked before doomed, so a mock exchange costs the same. */
            if (!verify_client_proof(state) || state->doomed) {
                result = ZK_SASL_EXCHANGE_FAILURE;
                break;
            }
            *output = build_server_final_message(state);
            result = ZK_SASL_EXCHANGE_SUCCESS;
            state->phase = SCRAM_AUTH_FINISHED;
            break;

        default:
            elog(ERROR, "invalid SCRAM exchange state");
            result = ZK_SASL_EXCHANGE_FAILURE;
    }

    if (result == ZK_SASL_EXCHANGE_FAILURE && state->logdetail && logdetail)
        *logdetail = state->logdetail;
    if (*output)
        *outputlen = (int) strlen(*output);

    if (result == ZK_SASL_EXCHANGE_SUCCESS && state->phase == SCRAM_AUTH_FINISHED) {
        memcpy(state->port->scram_client_key, state->ClientKey, state->key_length);
        memcpy(state->port->scram_server_key, state->ServerKey, state->key_length);
        state->port->scram_keys_valid = true;
    }
    return result;
}

/* ---- Stored secrets ------------------------------------------------------------------ */

/* Decodes Base64 text into exactly `expected` bytes; false otherwise. */
static bool
decode_exact(const char *text, uint8 *out, int expected)
{
    int max = qz_b64_dec_len((int) strlen(text));
    uint8 *decoded = (uint8 *) palloc(max + 1);
    int length = qz_b64_decode(text, (int) strlen(text), decoded, max);
    bool ok = length == expected;
    if (ok)
        memcpy(out, decoded, expected);
    pfree(decoded);
    return ok;
}

bool
parse_scram_secret(const char *secret, int *iterations, CryptoHashType *hash_type,
                   int *key_length, char **salt, uint8 *stored_key, uint8 *server_key)
{
    *salt = nullptr;

    /* SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey> */
    char *copy = pstrdup(secret);
    char *method = copy;
    char *iterations_text = strchr(method, '$');
    char *salt_text = iterations_text ? strchr(iterations_text + 1, ':') : nullptr;
    char *stored_text = salt_text ? strchr(salt_text + 1, '$') : nullptr;
    char *server_text = stored_text ? strchr(stored_text + 1, ':') : nullptr;
    if (server_text == nullptr)
        goto invalid;
    *iterations_text++ = '\0';
    *salt_text++ = '\0';
    *stored_text++ = '\0';
    *server_text++ = '\0';

    if (strcmp(method, SCRAM_SHA_256_NAME) != 0)
        goto invalid;
    *hash_type = QZ_SHA256;
    *key_length = SCRAM_SHA_256_KEY_LEN;

    {
        char *end;
        errno = 0;
        long value = strtol(iterations_text, &end, 10);
        if (*iterations_text == '\0' || *end != '\0')
            goto invalid;
        *iterations = (int) value;
    }

    {
        int max = qz_b64_dec_len((int) strlen(salt_text));
        uint8 *decoded_salt = (uint8 *) palloc(max + 1);
        int salt_len = qz_b64_decode(salt_text, (int) strlen(salt_text), decoded_salt, max);
        pfree(decoded_salt);
        if (salt_len < 0)
            goto invalid;
    }

    if (!decode_exact(stored_text, stored_key, *key_length) ||
        !decode_exact(server_text, server_key, *key_length))
        goto invalid;

    *salt = pstrdup(salt_text);
    pfree(copy);
    return true;

invalid:
    pfree(copy);
    *salt = nullptr;
    return false;
}

/* The SASLprep form of a password, or the password itself when it has none. */
static const char *
prepared_password(const char *password, char **to_free)
{
    char *prepared = nullptr;
    *to_free = nullptr;
    if (qz_saslprep(password, &prepared) == SASLPREP_SUCCESS) {
        *to_free = prepared;
        return prepared;
    }
    return password;
}

char *
qz_be_scram_build_secret(const char *password)
{
    char *to_free;
    const char *prepared = prepared_password(password, &to_free);

    uint8 salt[SCRAM_DEFAULT_SALT_LEN];
    if (!qz_strong_random(salt, SCRAM_DEFAULT_SALT_LEN))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random salt"));

    const char *errstr = nullptr;
    char *secret = scram_build_secret(QZ_SHA256, SCRAM_SHA_256_KEY_LEN, salt,
                                      SCRAM_DEFAULT_SALT_LEN, scram_sha_256_iterations, prepared,
                                      &errstr);
    if (to_free)
        pfree(to_free);
    if (secret == nullptr)
        elog(ERROR, "could not build SCRAM secret: %s", errstr);
    return secret;
}

bool
scram_verify_plain_password(const char *username, const char *password, const char *secret)
{
    int iterations;
    CryptoHashType hash_type;
    int key_length;
    char *encoded_salt;
    uint8 stored_key[SCRAM_MAX_KEY_LEN];
    uint8 server_key[SCRAM_MAX_KEY_LEN];

    if (!parse_scram_secret(secret, &iterations, &hash_type, &key_length, &encoded_salt,
                            stored_key, server_key)) {
        ereport(LOG, errmsg("invalid SCRAM secret for user \"%s\"", username));
        return false;
    }

    int max = qz_b64_dec_len((int) strlen(encoded_salt));
    uint8 *salt = (uint8 *) palloc(max + 1);
    int salt_len = qz_b64_decode(encoded_salt, (int) strlen(encoded_salt), salt, max);
    if (salt_len < 0) {
        ereport(LOG, errmsg("invalid SCRAM secret for user \"%s\"", username));
        return false;
    }

    char *to_free;
    const char *prepared = prepared_password(password, &to_free);

    uint8 salted_password[SCRAM_MAX_KEY_LEN];
    uint8 computed_key[SCRAM_MAX_KEY_LEN];
    const char *errstr = nullptr;
    if (scram_SaltedPassword(prepared, hash_type, key_length, salt, salt_len, iterations,
                             salted_password, &errstr) < 0 ||
        scram_ServerKey(salted_password, hash_type, key_length, computed_key, &errstr) < 0)
        elog(ERROR, "could not compute server key: %s", errstr);

    if (to_free)
        pfree(to_free);
    pfree(salt);
    return memcmp(computed_key, server_key, key_length) == 0;
}

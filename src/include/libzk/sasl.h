/*
 * libzk/sasl.h
 *    The generic SASL exchange of authentication and the table a mechanism fills in.
 */
#ifndef LIBZK_SASL_H
#define LIBZK_SASL_H

#include "lib/stringinfo.h"
#include "libzk/zk_be.h"

/* Results of a mechanism's exchange step. */
#define ZK_SASL_EXCHANGE_CONTINUE 0
#define ZK_SASL_EXCHANGE_SUCCESS 1
#define ZK_SASL_EXCHANGE_FAILURE 2

typedef struct SaslMechanism
{
    /* Appends the names the server offers, each followed by a NUL byte. */
    void (*list_mechanisms)(Port *port, StringInfo buf);
    /* Starts an exchange for the selected name; the secret may be null. */
    void *(*init)(Port *port, const char *mechanism, const char *shadow_pass);
    /*
     * One step: input is null when the client sent no initial response. Output, when
     * produced, is returned through output and outputlen; logdetail may receive the server
     * log's reason for a failure.
     */
    int (*exchange)(void *state, const char *input, int inputlen, char **output,
                    int *outputlen, const char **logdetail);
    /* Longest body of one client SASL message. */
    int max_message_length;
} SaslMechanism;

/* Runs the exchange; STATUS_OK, STATUS_ERROR or STATUS_EOF. */
int CheckSASLAuth(const SaslMechanism *mech, Port *port, const char *shadow_pass,
                  const char **logdetail);

#endif /* LIBZK_SASL_H */

/*
 * tcop/backend_startup.h
 *    Start-up of a connection's server process: the start data the overhold hands over, the
 *    start-up packet, and what log_connections asks to be logged.
 */
#ifndef TCOP_BACKEND_STARTUP_H
#define TCOP_BACKEND_STARTUP_H

#include "libzk/zk_be.h"
#include "utils/timestamp.h"

/* Aspects of connection set-up that log_connections may ask for, as bits. */
#define LOG_CONNECTION_RECEIPT 0x0001
#define LOG_CONNECTION_AUTHENTICATION 0x0002
#define LOG_CONNECTION_AUTHORIZATION 0x0004
#define LOG_CONNECTION_SETUP_DURATIONS 0x0008
#define LOG_CONNECTION_ON                                                        \
    (LOG_CONNECTION_RECEIPT | LOG_CONNECTION_AUTHENTICATION | LOG_CONNECTION_AUTHORIZATION)
#define LOG_CONNECTION_ALL (LOG_CONNECTION_ON | LOG_CONNECTION_SETUP_DURATIONS)

extern QZ_EXPORT uint32 log_connections;

/* When each step of connection set-up happened, for the duration log line. */
typedef struct ConnectionTiming
{
    TimestampTz socket_create;
    TimestampTz ready_for_use; /* minus infinity until the first ReadyForQuery */
    TimestampTz fork_start;
    TimestampTz fork_end;
    TimestampTz auth_start;
    TimestampTz auth_end;
} ConnectionTiming;

extern QZ_EXPORT ConnectionTiming conn_timing;

/* Whether the cluster can take the connection now, as the overhold saw it. */
typedef enum ConnectionAdmission
{
    admit_ok = 0,
    admit_starting = 1,
    admit_shutting_down = 2,
    admit_recovery = 3,
    admit_not_hot_standby = 4,
    admit_too_many = 5,
} ConnectionAdmission;

/* The start data of a connection's server process (24 bytes). */
typedef struct ConnectionStartData
{
    int32 admission; /* a ConnectionAdmission */
    TimestampTz accepted_at;
    TimestampTz launch_started_at;
} ConnectionStartData;

/* Entry of a client connection's server process. */
qz_noreturn void BackendMain(const void *startup_data, size_t startup_data_len);

/*
 * Sets up the transport, reads the start-up packet under the start-up timeout and applies
 * the admission state; returns only when the connection may go on to authentication,
 * otherwise the process exits.
 */
void BackendInitialize(ClientSocket *client_sock, ConnectionAdmission admission);

/* A TLS handshake sent at once instead of a start-up packet. */
int ProcessSSLStartup(Port *port);
/* Reads and applies one start-up packet (after TLS or GSSAPI negotiation, another). */
int ProcessStartupPacket(Port *port, bool ssl_done, bool gss_done);
void ProcessCancelRequestPacket(Port *port, const char *packet, int packet_length);

#endif /* TCOP_BACKEND_STARTUP_H */

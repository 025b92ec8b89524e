/*
 * tcop/backend_startup.h
 *    Start-up of a connection's server process: its timing record and what log_connections
 *    asks to be logged.
 *
 * PLACEHOLDER until connection handling exists (see backend_startup.cpp).
 */
#ifndef TCOP_BACKEND_STARTUP_H
#define TCOP_BACKEND_STARTUP_H

#include "utils/timestamp.h"

/* Aspects of connection set-up that log_connections may ask for, as bits. */
#define LOG_CONNECTION_RECEIPT 0x0001
#define LOG_CONNECTION_AUTHENTICATION 0x0002
#define LOG_CONNECTION_AUTHORIZATION 0x0004
#define LOG_CONNECTION_SETUP_DURATIONS 0x0008

extern QZ_EXPORT uint32 log_connections;

/* When each step of connection set-up happened, for the duration log line. */
typedef struct ConnectionTiming
{
    TimestampTz socket_create;
    TimestampTz fork_start;
    TimestampTz fork_end;
    TimestampTz auth_start;
    TimestampTz auth_end;
} ConnectionTiming;

extern QZ_EXPORT ConnectionTiming conn_timing;

#endif /* TCOP_BACKEND_STARTUP_H */

/*
 * libzk/zkcomm.h
 *    The protocol transport of a server process and the listen sockets of the overhold.
 *
 * Every regular message, in both directions, is a type byte, a 4-byte big-endian length
 * that counts itself and the body (so at least 4), then the body. A start-up packet has no
 * type byte. Before protocol 3 an error or notice is a type byte and a body, no length.
 *
 * Transport routines return 0 or EOF instead of raising errors; failures that concern the
 * connection itself are written to the server log only (COMMERROR).
 */
#ifndef LIBZK_ZKCOMM_H
#define LIBZK_ZKCOMM_H

#include "lib/stringinfo.h"
#include "libzk/protocol.h"
#include "libzk/zk_be.h"

/* Operations of the active transport; the slot order is fixed. */
typedef struct ZkCommMethodTable
{
    void (*reset)(void);
    int (*flush)(void);             /* 0 or EOF */
    int (*flush_if_writable)(void); /* 0 or EOF */
    bool (*is_send_pending)(void);
    int (*put_message)(char msgtype, const char *body, size_t length); /* 0 or EOF */
    void (*put_message_noblock)(char msgtype, const char *body, size_t length);
} ZkCommMethodTable;

/* The active transport: the socket transport unless a process replaced it. */
extern QZ_EXPORT const ZkCommMethodTable *ZkCommMethods;

/* The negotiated protocol version, major version in the upper 16 bits; 0 before. */
extern QZ_EXPORT uint32 FrontendProtocol;

/* Size of the send and receive buffers. */
#define ZK_BUFFER_SIZE 8192

/*
 * The connection's wait set: the socket (first registered for writability), the process
 * latch and the overhold's death, in that order. Null in processes without a client.
 */
struct WaitEventSet;
extern QZ_EXPORT struct WaitEventSet *FeBeWaitSet;
#define FeBeWaitSetSocketPos 0
#define FeBeWaitSetLatchPos 1
#define FeBeWaitSetNEvents 3

/* Listen sockets of the overhold. MAXLISTEN is the size of its socket array. */
#define MAXLISTEN 64
int ListenServerPort(int family, const char *hostName, unsigned short portNumber,
                     const char *unixSocketDir, int listenSockets[], int *numListenSockets,
                     int maxListen);
int AcceptConnection(int serverFd, ClientSocket *client_sock);
void TouchSocketFiles(void);
void RemoveSocketFiles(void);

/* Sets up the transport for an accepted connection; the new Port becomes MyProcPort. */
Port *zk_init(ClientSocket *client_sock);

/* Sends a type byte and a body without a length word (protocol versions before 3). */
int zk_putmessage_v2(char msgtype, const char *body, size_t length);

/*
 * Receiving. Every read of one message is bracketed by zk_startmsgread and zk_endmsgread
 * (zk_getmessage ends the bracket itself); a new bracket while one is open means the stream
 * lost its framing, which ends the connection.
 */
void zk_startmsgread(void);
void zk_endmsgread(void);
bool zk_is_reading_msg(void);
int zk_getbyte(void);
int zk_peekbyte(void);
/* 1 and the byte when one is available without waiting, 0 when none is, EOF. */
int zk_getbyte_if_available(unsigned char *c);
int zk_getbytes(char *s, size_t len);
/* The length word and body of a message whose type byte was read; 0 or EOF. */
int zk_getmessage(StringInfo s, int maxlen);
/* Bytes received and not consumed yet. */
ssize_t zk_buffer_remaining_data(void);
/* False when the client has closed the connection. */
bool zk_check_connection(void);

/* Whether reads and writes wait (ERROR when the process has no client connection). */
void socket_set_nonblocking(bool nonblocking);

/* TCP keep-alive and user-timeout options of a connection (0 on a local socket). */
int zk_getkeepalivesidle(Port *port);
int zk_getkeepalivesinterval(Port *port);
int zk_getkeepalivescount(Port *port);
int zk_gettcpusertimeout(Port *port);
int zk_setkeepalivesidle(int idle, Port *port);
int zk_setkeepalivesinterval(int interval, Port *port);
int zk_setkeepalivescount(int count, Port *port);
int zk_settcpusertimeout(int timeout, Port *port);

#endif /* LIBZK_ZKCOMM_H */

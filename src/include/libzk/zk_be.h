/*
 * libzk/zk_be.h
 *    The connection record of a server process.
 *
 * PLACEHOLDER until connection handling exists: only the fields of the record that the
 * runtime core reads. No process has a client connection yet, so MyProcPort stays null.
 */
#ifndef LIBZK_ZK_BE_H
#define LIBZK_ZK_BE_H

#include <sys/socket.h>

/* A socket address of any family and the number of its bytes in use. */
typedef struct SocketAddress
{
    struct sockaddr_storage address;
    socklen_t length;
} SocketAddress;

typedef struct Port
{
    int socket;                  /* the connection */
    SocketAddress local_address; /* the server side of the connection */
    SocketAddress remote_address;
    char *remote_host_text;      /* client host as text; empty until known */
    char *remote_port_text;      /* client port as text; empty until known */
    char local_host_text[64];    /* local address text, filled by the log-line prefix */
    char *database_name;         /* from the start-up packet */
    char *user_name;             /* from the start-up packet */
    char *cmdline_options;       /* the packet's "options" string, or null */
    struct List *guc_options;    /* the packet's settings: name, value, name, value ... */
    char *application_name;      /* from the start-up packet, or null */
    bool ssl_in_use;             /* the connection runs under TLS */
} Port;

/* The TLS protocol version, cipher name and cipher bits of a TLS connection. */
const char *be_tls_get_version(Port *port);
const char *be_tls_get_cipher(Port *port);
int be_tls_get_cipher_bits(Port *port);

/* The connection record of this process, null in processes without a client. */
extern QZ_EXPORT Port *MyProcPort;

#endif /* LIBZK_ZK_BE_H */

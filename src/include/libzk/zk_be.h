/*
 * libzk/zk_be.h
 *    The connection record of a server process (Port), the accepted socket the overhold
 *    hands to a new server process (ClientSocket), and the secure layer that every byte of a
 *    connection passes through.
 *
 * MyProcPort is null in processes without a client (single-user mode, auxiliary processes).
 * A Port lives in TopMemoryContext as long as its process.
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

/* An accepted connection and its client's address. */
typedef struct ClientSocket
{
    int socket;
    SocketAddress remote_address;
} ClientSocket;

/* The accepted connection this process serves; null in processes without a client. */
extern QZ_EXPORT ClientSocket *MyClientSocket;

struct HbaLine;
struct List;

#define SCRAM_MAX_KEY_LEN 32

typedef struct Port
{
    int socket;                     /* the connection; -1 once the process is exiting */
    bool nonblocking;               /* the next read or write must not wait */
    uint32 protocol_version;        /* first word of the start-up packet */
    SocketAddress local_address;    /* the server side of the connection */
    SocketAddress remote_address;   /* the client side */
    char *remote_host_text;         /* client host as text; empty until known */
    char *remote_host_name;         /* resolved host name proper, or null */
    int remote_host_name_state;     /* +1 verified, 0 not looked up, -1 mismatch, -2 failed */
    int remote_host_name_error;     /* resolver error when the state is -2 */
    char *remote_port_text;         /* client port as text; empty until known */
    char local_host_text[64];       /* local address text, filled by the log-line prefix */
    char *database_name;            /* from the start-up packet */
    char *user_name;                /* from the start-up packet */
    char *command_line_options;     /* the packet's "options" string, or null */
    struct List *setting_options;   /* the packet's settings: name, value, name, value ... */
    char *application_name;         /* printable form for the connection log line, or null */
    struct HbaLine *access_rule;    /* the matched rule of the host-based access file */

    /*
     * TCP keep-alive and user timeout: the system defaults (0 not yet fetched or a local
     * socket, -1 unavailable) and the values in force (0 means the default).
     */
    int default_keepalive_idle;
    int default_keepalive_interval;
    int default_keepalive_count;
    int default_user_timeout;
    int keepalive_idle;
    int keepalive_interval;
    int keepalive_count;
    int user_timeout;

    uint8 scram_client_key[SCRAM_MAX_KEY_LEN]; /* keys of a completed SCRAM exchange */
    uint8 scram_server_key[SCRAM_MAX_KEY_LEN];
    bool scram_keys_valid;

    void *gss_state;                /* the last SSPI output token, or null */

    /* TLS state. */
    bool tls_in_use;
    char *peer_common_name;
    char *peer_distinguished_name;
    bool peer_certificate_valid;
    bool alpn_negotiated;
    bool last_read_eof;
    void *tls_session;
    void *peer_certificate;

    /* Bytes read before a TLS handshake that the TLS layer must consume first. */
    char *pushback_data;
    ssize_t pushback_consumed;
    ssize_t pushback_remaining;
} Port;

/* The connection record of this process, null in processes without a client. */
extern QZ_EXPORT Port *MyProcPort;

/* Whether a connection runs over a local (Unix-domain) socket. */
static inline bool
port_is_local(const Port *port)
{
    return port->remote_address.address.ss_family == AF_UNIX;
}

/*
 * The secure layer below the transport: plain bytes, or TLS once negotiated. Reads and
 * writes return the bytes transferred, 0 at end of file, or -1 with errno set; they honour
 * port->nonblocking (EWOULDBLOCK instead of waiting).
 */
extern QZ_EXPORT bool LoadedSSL;
int secure_initialize(bool isServerStart);
int secure_open_server(Port *port);
void secure_close(Port *port);
ssize_t secure_read(Port *port, void *ptr, size_t len);
ssize_t secure_write(Port *port, const void *ptr, size_t len);

/* The TLS protocol version, cipher name and cipher bits of a TLS connection. */
const char *be_tls_get_version(Port *port);
const char *be_tls_get_cipher(Port *port);
int be_tls_get_cipher_bits(Port *port);

/* Whether a root-certificate store was loaded, so client certificates can be checked. */
bool secure_loaded_verify_locations(void);
/* The hash of the server certificate for channel binding (*len bytes), or null. */
char *be_tls_get_certificate_hash(Port *port, size_t *len);

#endif /* LIBZK_ZK_BE_H */

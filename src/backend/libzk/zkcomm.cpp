/*
 * zkcomm.cpp
 *    The protocol transport of a server process and the listen sockets of the overhold.
 *
 * A server process sends through the operation table ZkCommMethods; the socket table here
 * is its initial value. Output is queued in an 8 KB send buffer and written when the buffer
 * fills, on flush, or when the socket can take it (flush_if_writable); a message at least
 * as large as the buffer goes straight from the caller's memory when the buffer is empty.
 * Input is read in chunks of up to 8 KB into a fixed receive buffer and handed out from it.
 * Every byte passes through the secure layer (secure_read, secure_write).
 *
 * Relies on: the secure layer, the error reporter (COMMERROR reports reach the server log
 * only, so they never send), the wait-event sets for zk_check_connection.
 *
 * Invariants:
 *  - send_start <= send_pointer <= send_buffer_size; the bytes between the first two are
 *    queued and not yet handed to the socket.
 *  - recv_pointer <= recv_length <= ZK_BUFFER_SIZE.
 *  - comm_busy is set only while a send operation fills or flushes the buffer: a message
 *    raised meanwhile (an error report from inside the send) is dropped, never interleaved
 *    with the half-queued one.
 *  - reading_msg is set from zk_startmsgread until the message was read whole; a read
 *    abandoned in mid-message leaves it set and the next zk_startmsgread ends the session,
 *    since the stream's framing can no longer be trusted.
 *  - Send failures never raise: they are logged once per distinct error, the pending output
 *    is dropped and the connection is marked lost for the next interrupt check.
 */
#include "norvex.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <utime.h>

#include "common/ip.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "port/net.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

Port *MyProcPort = nullptr;
ClientSocket *MyClientSocket = nullptr;
uint32 FrontendProtocol = 0;
WaitEventSet *FeBeWaitSet = nullptr;

/* Paths of the local socket files this overhold created; removed at its exit. */
static List *socket_file_paths = NIL;

static char *send_buffer = nullptr;
static size_t send_buffer_size = 0;
static size_t send_start = 0;
static size_t send_pointer = 0;

static char recv_buffer[ZK_BUFFER_SIZE];
static int recv_pointer = 0;
static int recv_length = 0;

static bool comm_busy = false;
static bool reading_msg = false;

/* The error of the last "could not send" report; 0 after any successful send. */
static int last_reported_send_errno = 0;

/* ----------------------------------------------------------------
 * Listen sockets (overhold)
 * ----------------------------------------------------------------
 */

/* Longest local socket path: the address holds 108 bytes with the terminator. */
#define UNIXSOCK_PATH_MAX 107

static bool
is_abstract_socket_path(const char *path)
{
    return path[0] == '@';
}

/* Takes the socket's lock file and clears a stale socket file left by a dead overhold. */
static void
lock_socket_file(const char *directory, const char *path)
{
    if (is_abstract_socket_path(path))
        return;
    CreateSocketLockFile(path, true, directory);
    (void) unlink(path);

    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    socket_file_paths = lappend(socket_file_paths, pstrdup(path));
    MemoryContextSwitchTo(old_context);
}

/* Sets the socket file's mode; STATUS_ERROR when that fails. */
static int
set_socket_file_mode(const char *path)
{
    if (Unix_socket_group[0] != '\0')
        ereport(WARNING,
                errmsg("configuration item \"%s\" is not supported on this platform",
                       "unix_socket_group"));
    if (chmod(path, Unix_socket_permissions) == -1) {
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not set permissions of file \"%s\": %m", path));
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

static const char *
address_family_label(int family, char *buffer, size_t size)
{
    switch (family) {
        case AF_INET:
            return _("IPv4");
        case AF_INET6:
            return _("IPv6");
        case AF_UNIX:
            return _("Unix");
        default:
            qz_snprintf(buffer, size, _("unrecognized address family %d"), family);
            return buffer;
    }
}

int
ListenServerPort(int family, const char *hostName, unsigned short portNumber,
                 const char *unixSocketDir, int listenSockets[], int *numListenSockets,
                 int maxListen)
{
    char port_text[32];
    char socket_path[MAXQZPATH];
    const char *service;

    if (family == AF_UNIX) {
        qz_snprintf(socket_path, sizeof(socket_path), "%s/.s.QZSQL.%d", unixSocketDir,
                    (int) portNumber);
        if (strlen(socket_path) > UNIXSOCK_PATH_MAX) {
            ereport(LOG, errmsg("Unix-domain socket path \"%s\" is too long (maximum %d bytes)",
                                socket_path, UNIXSOCK_PATH_MAX));
            return STATUS_ERROR;
        }
        lock_socket_file(unixSocketDir, socket_path);
        service = socket_path;
    } else {
        qz_snprintf(port_text, sizeof(port_text), "%d", (int) portNumber);
        service = port_text;
    }

    struct addrinfo hint;
    memset(&hint, 0, sizeof(hint));
    hint.ai_family = family;
    hint.ai_flags = AI_PASSIVE;
    hint.ai_socktype = SOCK_STREAM;

    struct addrinfo *addresses = nullptr;
    int ret = qz_getaddrinfo_all(hostName, service, &hint, &addresses);
    if (ret != 0 || addresses == nullptr) {
        if (hostName != nullptr)
            ereport(LOG,
                    errmsg("could not translate host name \"%s\", service \"%s\" to address: %s",
                           hostName, service, gai_strerror(ret)));
        else
            ereport(LOG, errmsg("could not translate service \"%s\" to address: %s", service,
                                gai_strerror(ret)));
        if (addresses != nullptr)
            qz_freeaddrinfo_all(hint.ai_family, addresses);
        return STATUS_ERROR;
    }

    int added = 0;
    for (struct addrinfo *address = addresses; address != nullptr; address = address->ai_next) {
        if (family != AF_UNIX && address->ai_family == AF_UNIX)
            continue;
        if (*numListenSockets == maxListen) {
            ereport(LOG, errmsg("could not bind to all requested addresses: MAXLISTEN (%d) "
                                "exceeded",
                                maxListen));
            break;
        }

        char family_buffer[64];
        const char *family_label =
            address_family_label(address->ai_family, family_buffer, sizeof(family_buffer));
        char address_buffer[NI_MAXHOST];
        const char *address_text;
        if (address->ai_family == AF_UNIX) {
            address_text = socket_path;
        } else {
            qz_getnameinfo_all((const struct sockaddr_storage *) address->ai_addr,
                               (int) address->ai_addrlen, address_buffer,
                               sizeof(address_buffer), nullptr, 0, NI_NUMERICHOST);
            address_text = address_buffer;
        }

        int fd = qzwin32_socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ereport(LOG, errcode_for_socket_access(),
                    errmsg("could not create %s socket for address \"%s\": %m", family_label,
                           address_text));
            continue;
        }

        /*
         * On this platform a TCP port whose old connections linger in TIME_WAIT cannot be
         * bound again without SO_REUSEADDR; unlike on other systems it does not let two
         * listeners share the port.
         */
        int one = 1;
        if (address->ai_family != AF_UNIX &&
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == -1) {
            ereport(LOG, errcode_for_socket_access(),
                    errmsg("%s(%s) failed for %s address \"%s\": %m", "setsockopt",
                           "SO_REUSEADDR", family_label, address_text));
            close(fd);
            continue;
        }
        if (address->ai_family == AF_INET6 &&
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) == -1) {
            ereport(LOG, errcode_for_socket_access(),
                    errmsg("%s(%s) failed for %s address \"%s\": %m", "setsockopt",
                           "IPV6_V6ONLY", family_label, address_text));
            close(fd);
            continue;
        }

        if (qzwin32_bind(fd, address->ai_addr, address->ai_addrlen) < 0) {
            int saved_errno = errno;
            ereport(LOG, errcode_for_socket_access(),
                    errmsg("could not bind %s address \"%s\": %m", family_label, address_text),
                    saved_errno == EADDRINUSE
                        ? (address->ai_family == AF_UNIX
                               ? errhint("Is another overhold already running on port %d?",
                                         (int) portNumber)
                               : errhint("Is another overhold already running on port %d? "
                                         "If not, wait a few seconds and retry.",
                                         (int) portNumber))
                        : 0);
            close(fd);
            continue;
        }

        if (address->ai_family == AF_UNIX && !is_abstract_socket_path(service) &&
            set_socket_file_mode(service) != STATUS_OK) {
            close(fd);
            break;
        }

        if (qzwin32_listen(fd, 2 * MaxConnections) < 0) {
            ereport(LOG, errcode_for_socket_access(),
                    errmsg("could not listen on %s address \"%s\": %m", family_label,
                           address_text));
            close(fd);
            continue;
        }

        if (address->ai_family == AF_UNIX)
            ereport(LOG, errmsg("listening on Unix socket \"%s\"", address_text));
        else
            ereport(LOG, errmsg("listening on %s address \"%s\", port %d", family_label,
                                address_text, (int) portNumber));

        listenSockets[*numListenSockets] = fd;
        (*numListenSockets)++;
        added++;
    }

    qz_freeaddrinfo_all(hint.ai_family, addresses);
    return added > 0 ? STATUS_OK : STATUS_ERROR;
}

int
AcceptConnection(int serverFd, ClientSocket *client_sock)
{
    client_sock->remote_address.length = sizeof(client_sock->remote_address.address);
    client_sock->socket =
        qzwin32_accept(serverFd, (struct sockaddr *) &client_sock->remote_address.address,
                       &client_sock->remote_address.length);
    if (client_sock->socket < 0) {
        ereport(LOG, errcode_for_socket_access(), errmsg("could not accept new connection: %m"));
        /* Do not spin when the failure persists (out of descriptors, for instance). */
        qz_usleep(100000L);
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

void
TouchSocketFiles(void)
{
    ListCell *cell;

    foreach (cell, socket_file_paths)
        (void) utime((const char *) lfirst(cell), nullptr);
}

void
RemoveSocketFiles(void)
{
    ListCell *cell;

    foreach (cell, socket_file_paths)
        (void) unlink((const char *) lfirst(cell));
    list_free_deep(socket_file_paths);
    socket_file_paths = NIL;
}

/* ----------------------------------------------------------------
 * Connection set-up
 * ----------------------------------------------------------------
 */

/* At exit: end TLS; the socket itself closes with the process. */
static void
socket_close(int code, Datum arg)
{
    if (MyProcPort == nullptr)
        return;
    secure_close(MyProcPort);
    MyProcPort->socket = QZINVALID_SOCKET;
}

static void
set_socket_option_or_die(int fd, int level, int option, const char *option_name, int value)
{
    if (setsockopt(fd, level, option, &value, sizeof(value)) < 0)
        ereport(FATAL, errmsg("%s(%s) failed: %m", "setsockopt", option_name));
}

Port *
zk_init(ClientSocket *client_sock)
{
    Port *port = (Port *) MemoryContextAllocZero(TopMemoryContext, sizeof(Port));

    port->socket = client_sock->socket;
    memcpy(&port->remote_address, &client_sock->remote_address, sizeof(SocketAddress));

    port->local_address.length = sizeof(port->local_address.address);
    if (getsockname(port->socket, (struct sockaddr *) &port->local_address.address,
                    &port->local_address.length) < 0)
        ereport(FATAL, errmsg("%s() failed: %m", "getsockname"));

    if (!port_is_local(port)) {
        /* The protocol batches its own output: no delay for small packets. */
        set_socket_option_or_die(port->socket, IPPROTO_TCP, TCP_NODELAY, "TCP_NODELAY", 1);
        set_socket_option_or_die(port->socket, SOL_SOCKET, SO_KEEPALIVE, "SO_KEEPALIVE", 1);

        /*
         * The system buffer must take a full send buffer in one call; raise it only when
         * smaller, so the system's own tuning stays in charge otherwise.
         */
        int send_size;
        socklen_t option_length = sizeof(send_size);
        if (getsockopt(port->socket, SOL_SOCKET, SO_SNDBUF, &send_size, &option_length) < 0)
            ereport(FATAL, errmsg("%s(%s) failed: %m", "getsockopt", "SO_SNDBUF"));
        if (send_size < ZK_BUFFER_SIZE * 4)
            set_socket_option_or_die(port->socket, SOL_SOCKET, SO_SNDBUF, "SO_SNDBUF",
                                     ZK_BUFFER_SIZE * 4);

        (void) zk_setkeepalivesidle(tcp_keepalives_idle, port);
        (void) zk_setkeepalivesinterval(tcp_keepalives_interval, port);
        (void) zk_setkeepalivescount(tcp_keepalives_count, port);
        (void) zk_settcpusertimeout(tcp_user_timeout, port);
    }

    if (send_buffer == nullptr)
        send_buffer = (char *) MemoryContextAlloc(TopMemoryContext, ZK_BUFFER_SIZE);
    send_buffer_size = ZK_BUFFER_SIZE;
    send_start = send_pointer = 0;
    recv_pointer = recv_length = 0;
    comm_busy = false;
    reading_msg = false;
    last_reported_send_errno = 0;

    on_proc_exit(socket_close, 0);

    FeBeWaitSet = CreateWaitEventSet(nullptr, FeBeWaitSetNEvents);
    int socket_pos =
        AddWaitEventToSet(FeBeWaitSet, WAKE_SOCKET_WRITEABLE, port->socket, nullptr, nullptr);
    int latch_pos =
        AddWaitEventToSet(FeBeWaitSet, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch, nullptr);
    AddWaitEventToSet(FeBeWaitSet, WAKE_OVERHOLD_DEATH, QZINVALID_SOCKET, nullptr, nullptr);
    Assert(socket_pos == FeBeWaitSetSocketPos);
    Assert(latch_pos == FeBeWaitSetLatchPos);
    (void) socket_pos;
    (void) latch_pos;

    return port;
}

void
socket_set_nonblocking(bool nonblocking)
{
    if (MyProcPort == nullptr)
        ereport(ERROR, errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST),
                errmsg("there is no client connection"));
    MyProcPort->nonblocking = nonblocking;
}

/* ----------------------------------------------------------------
 * Receiving
 * ----------------------------------------------------------------
 */

/* Reads more bytes into the receive buffer, waiting for them; 0 or EOF. */
static int
zk_recvbuf(void)
{
    if (recv_pointer > 0) {
        if (recv_length > recv_pointer) {
            memmove(recv_buffer, recv_buffer + recv_pointer, recv_length - recv_pointer);
            recv_length -= recv_pointer;
        } else {
            recv_length = 0;
        }
        recv_pointer = 0;
    }

    socket_set_nonblocking(false);
    for (;;) {
        errno = 0;
        ssize_t count =
            secure_read(MyProcPort, recv_buffer + recv_length, ZK_BUFFER_SIZE - recv_length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            /* Without an error code the caller knows best what to say. */
            if (errno != 0)
                ereport(COMMERROR, errcode_for_socket_access(),
                        errmsg("could not receive data from client: %m"));
            return EOF;
        }
        if (count == 0)
            return EOF; /* end of stream; the caller logs it if it matters */
        recv_length += (int) count;
        return 0;
    }
}

void
zk_startmsgread(void)
{
    if (reading_msg)
        ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("terminating connection because protocol synchronization was lost"));
    reading_msg = true;
}

void
zk_endmsgread(void)
{
    Assert(reading_msg);
    reading_msg = false;
}

bool
zk_is_reading_msg(void)
{
    return reading_msg;
}

int
zk_getbyte(void)
{
    Assert(reading_msg);
    while (recv_pointer >= recv_length) {
        if (zk_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char) recv_buffer[recv_pointer++];
}

int
zk_peekbyte(void)
{
    Assert(reading_msg);
    while (recv_pointer >= recv_length) {
        if (zk_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char) recv_buffer[recv_pointer];
}

int
zk_getbyte_if_available(unsigned char *c)
{
    Assert(reading_msg);
    if (recv_pointer < recv_length) {
        *c = (unsigned char) recv_buffer[recv_pointer++];
        return 1;
    }

    socket_set_nonblocking(true);
    errno = 0;
    ssize_t count = secure_read(MyProcPort, c, 1);
    if (count > 0)
        return 1;
    if (count == 0)
        return EOF;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    if (errno != 0)
        ereport(COMMERROR, errcode_for_socket_access(),
                errmsg("could not receive data from client: %m"));
    return EOF;
}

int
zk_getbytes(char *s, size_t len)
{
    Assert(reading_msg);
    while (len > 0) {
        while (recv_pointer >= recv_length) {
            if (zk_recvbuf() != 0)
                return EOF;
        }
        size_t amount = Min((size_t) (recv_length - recv_pointer), len);
        memcpy(s, recv_buffer + recv_pointer, amount);
        recv_pointer += (int) amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

/* Skips len bytes of input; 0 or EOF. */
static int
zk_discard_bytes(size_t len)
{
    Assert(reading_msg);
    while (len > 0) {
        while (recv_pointer >= recv_length) {
            if (zk_recvbuf() != 0)
                return EOF;
        }
        size_t amount = Min((size_t) (recv_length - recv_pointer), len);
        recv_pointer += (int) amount;
        len -= amount;
    }
    return 0;
}

ssize_t
zk_buffer_remaining_data(void)
{
    Assert(recv_length >= recv_pointer);
    return recv_length - recv_pointer;
}

int
zk_getmessage(StringInfo s, int maxlen)
{
    Assert(reading_msg);
    resetStringInfo(s);

    uint8 length_word[4];
    if (zk_getbytes((char *) length_word, sizeof(length_word)) == EOF) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("unexpected EOF within message length word"));
        return EOF;
    }

    uint32 length = ((uint32) length_word[0] << 24) | ((uint32) length_word[1] << 16) |
                    ((uint32) length_word[2] << 8) | length_word[3];
    /* The reading flag stays set: the caller treats EOF as the end of the connection. */
    if (length < 4 || length > (uint32) maxlen) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message length"));
        return EOF;
    }

    length -= 4;
    if (length > 0) {
        /*
         * A body too large for memory is skipped whole, so that the stream stays in step
         * and the error can be reported to the client.
         */
        QZ_TRY();
        {
            enlargeStringInfo(s, (int) length);
        }
        QZ_CATCH();
        {
            if (zk_discard_bytes(length) == EOF)
                ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("incomplete message from client"));
            reading_msg = false;
            qz_re_throw();
        }
        QZ_END_TRY();

        if (zk_getbytes(s->data, length) == EOF) {
            ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("incomplete message from client"));
            return EOF;
        }
        s->length = (int) length;
        s->data[length] = '\0';
    }

    reading_msg = false;
    return 0;
}

bool
zk_check_connection(void)
{
    WaitEvent events[FeBeWaitSetNEvents];

    /* The socket entry keeps watching for the closed event afterwards. */
    ModifyWaitEvent(FeBeWaitSet, FeBeWaitSetSocketPos, WAKE_SOCKET_CLOSED, nullptr);
    for (;;) {
        bool latch_was_set = false;
        int count = WaitEventSetWait(FeBeWaitSet, 0, events, lengthof(events), 0);

        for (int i = 0; i < count; i++) {
            if (events[i].events & WAKE_SOCKET_CLOSED)
                return false;
            if (events[i].events & WAKE_LATCH_SET)
                latch_was_set = true;
        }
        if (!latch_was_set)
            return true;
        /* A set latch may hide the socket's event: reset it and look again. */
        ResetLatch(MyLatch);
    }
}

/* ----------------------------------------------------------------
 * Sending
 * ----------------------------------------------------------------
 */

/*
 * Writes buffer[*start .. *end) to the socket. 0 when all is written or, in nonblocking
 * mode, when the socket would block (the rest stays pending); EOF on failure, when the
 * pending bytes are dropped and the connection is marked lost.
 */
static int
internal_flush_buffer(const char *buffer, size_t *start, size_t *end)
{
    while (*start < *end) {
        errno = 0;
        ssize_t count = secure_write(MyProcPort, buffer + *start, *end - *start);

        if (count <= 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;

            /* One report per kind of failure: a dead client would fill the log. */
            if (errno != last_reported_send_errno) {
                last_reported_send_errno = errno;
                ereport(COMMERROR, errcode_for_socket_access(),
                        errmsg("could not send data to client: %m"));
            }
            *start = *end = 0;
            ClientConnectionLost = 1;
            InterruptPending = 1;
            return EOF;
        }

        last_reported_send_errno = 0;
        *start += (size_t) count;
    }

    *start = *end = 0;
    return 0;
}

static int
internal_flush(void)
{
    return internal_flush_buffer(send_buffer, &send_start, &send_pointer);
}

/* Queues bytes, flushing the buffer whenever it fills; 0 or EOF. */
static int
internal_put_bytes(const char *s, size_t len)
{
    while (len > 0) {
        if (send_pointer >= send_buffer_size) {
            socket_set_nonblocking(false);
            if (internal_flush() != 0)
                return EOF;
        }

        /* Large data goes out from the caller's memory, without a copy. */
        if (len >= send_buffer_size && send_start == send_pointer) {
            size_t start = 0;
            size_t end = len;

            socket_set_nonblocking(false);
            if (internal_flush_buffer(s, &start, &end) != 0)
                return EOF;
            return 0;
        }

        size_t amount = Min(send_buffer_size - send_pointer, len);
        memcpy(send_buffer + send_pointer, s, amount);
        send_pointer += amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

static void
socket_reset_busy(void)
{
    /* Queued output stays: error recovery only makes sending possible again. */
    comm_busy = false;
}

static int
socket_flush(void)
{
    if (comm_busy)
        return 0;
    comm_busy = true;
    socket_set_nonblocking(false);
    int result = internal_flush();
    comm_busy = false;
    return result;
}

static int
socket_flush_if_writable(void)
{
    if (send_start == send_pointer || comm_busy)
        return 0;
    socket_set_nonblocking(true);
    comm_busy = true;
    int result = internal_flush();
    comm_busy = false;
    return result;
}

static bool
socket_send_pending(void)
{
    return send_start < send_pointer;
}

static int
socket_put_frame(char msgtype, const char *body, size_t length, bool with_length_word)
{
    if (comm_busy)
        return 0;
    comm_busy = true;

    int result = internal_put_bytes(&msgtype, 1);
    if (result == 0 && with_length_word) {
        uint32 frame_length = (uint32) length + 4;
        char length_word[4] = {(char) (frame_length >> 24), (char) (frame_length >> 16),
                               (char) (frame_length >> 8), (char) frame_length};
        result = internal_put_bytes(length_word, sizeof(length_word));
    }
    if (result == 0)
        result = internal_put_bytes(body, length);

    comm_busy = false;
    return result;
}

static int
socket_put_message(char msgtype, const char *body, size_t length)
{
    Assert(msgtype != 0);
    return socket_put_frame(msgtype, body, length, true);
}

static void
socket_put_message_noblock(char msgtype, const char *body, size_t length)
{
    /* Room for the whole frame first, so that queueing it never has to write. */
    size_t required = send_pointer + 1 + 4 + length;
    if (required > send_buffer_size) {
        send_buffer = (char *) repalloc_huge(send_buffer, required);
        send_buffer_size = required;
    }
    int result = ZkCommMethods->put_message(msgtype, body, length);
    Assert(result == 0);
    (void) result;
}

static const ZkCommMethodTable socket_methods = {
    socket_reset_busy,
    socket_flush,
    socket_flush_if_writable,
    socket_send_pending,
    socket_put_message,
    socket_put_message_noblock,
};

const ZkCommMethodTable *ZkCommMethods = &socket_methods;

int
zk_putmessage_v2(char msgtype, const char *body, size_t length)
{
    return socket_put_frame(msgtype, body, length, false);
}

/* ----------------------------------------------------------------
 * TCP keep-alive and user timeout
 * ----------------------------------------------------------------
 */

/* One TCP option: its number and the name the log uses. */
typedef struct TcpOption
{
    int option;
    const char *name;
} TcpOption;

static const TcpOption keepalive_idle_option = {TCP_KEEPIDLE, "TCP_KEEPIDLE"};
static const TcpOption keepalive_interval_option = {TCP_KEEPINTVL, "TCP_KEEPINTVL"};
static const TcpOption keepalive_count_option = {TCP_KEEPCNT, "TCP_KEEPCNT"};
static const TcpOption user_timeout_option = {TCP_USER_TIMEOUT, "TCP_USER_TIMEOUT"};

/*
 * The value in force, else the system default, fetched on first use (-1 when the system
 * cannot tell). 0 on a local socket or without a connection.
 */
static int
get_tcp_option(Port *port, const TcpOption *option, int in_force, int *default_value)
{
    if (port == nullptr || port_is_local(port))
        return 0;
    if (in_force != 0)
        return in_force;

    if (*default_value == 0) {
        int value = 0;
        socklen_t size = sizeof(value);
        if (getsockopt(port->socket, IPPROTO_TCP, option->option, &value, &size) < 0) {
            ereport(LOG, errmsg("%s(%s) failed: %m", "getsockopt", option->name));
            *default_value = -1;
        } else {
            *default_value = value;
        }
    }
    return *default_value;
}

/* Sets the option; 0 restores the system default. STATUS_OK or STATUS_ERROR (logged). */
static int
set_tcp_option(Port *port, const TcpOption *option, int value, int *in_force, int *default_value)
{
    if (port == nullptr || port_is_local(port))
        return STATUS_OK;
    if (value == *in_force)
        return STATUS_OK;

    /* The default must be known before the first change, to be able to restore it. */
    if (*default_value <= 0 && get_tcp_option(port, option, *in_force, default_value) < 0)
        return value == 0 ? STATUS_OK : STATUS_ERROR;

    if (value == 0)
        value = *default_value;
    if (setsockopt(port->socket, IPPROTO_TCP, option->option, &value, sizeof(value)) < 0) {
        ereport(LOG, errmsg("%s(%s) failed: %m", "setsockopt", option->name));
        return STATUS_ERROR;
    }
    *in_force = value;
    return STATUS_OK;
}

int
zk_getkeepalivesidle(Port *port)
{
    if (port == nullptr)
        return 0;
    return get_tcp_option(port, &keepalive_idle_option, port->keepalive_idle,
                          &port->default_keepalive_idle);
}

int
zk_getkeepalivesinterval(Port *port)
{
    if (port == nullptr)
        return 0;
    return get_tcp_option(port, &keepalive_interval_option, port->keepalive_interval,
                          &port->default_keepalive_interval);
}

int
zk_getkeepalivescount(Port *port)
{
    if (port == nullptr)
        return 0;
    return get_tcp_option(port, &keepalive_count_option, port->keepalive_count,
                          &port->default_keepalive_count);
}

int
zk_gettcpusertimeout(Port *port)
{
    if (port == nullptr)
        return 0;
    return get_tcp_option(port, &user_timeout_option, port->user_timeout,
                          &port->default_user_timeout);
}

int
zk_setkeepalivesidle(int idle, Port *port)
{
    if (port == nullptr)
        return STATUS_OK;
    return set_tcp_option(port, &keepalive_idle_option, idle, &port->keepalive_idle,
                          &port->default_keepalive_idle);
}

int
zk_setkeepalivesinterval(int interval, Port *port)
{
    if (port == nullptr)
        return STATUS_OK;
    return set_tcp_option(port, &keepalive_interval_option, interval, &port->keepalive_interval,
                          &port->default_keepalive_interval);
}

int
zk_setkeepalivescount(int count, Port *port)
{
    if (port == nullptr)
        return STATUS_OK;
    return set_tcp_option(port, &keepalive_count_option, count, &port->keepalive_count,
                          &port->default_keepalive_count);
}

int
zk_settcpusertimeout(int timeout, Port *port)
{
    if (port == nullptr)
        return STATUS_OK;
    return set_tcp_option(port, &user_timeout_option, timeout, &port->user_timeout,
                          &port->default_user_timeout);
}

/* The settings apply to this process's connection; a failure is only logged. */
void
assign_tcp_keepalives_idle(int newval, void *extra)
{
    (void) zk_setkeepalivesidle(newval, MyProcPort);
}

void
assign_tcp_keepalives_interval(int newval, void *extra)
{
    (void) zk_setkeepalivesinterval(newval, MyProcPort);
}

void
assign_tcp_keepalives_count(int newval, void *extra)
{
    (void) zk_setkeepalivescount(newval, MyProcPort);
}

void
assign_tcp_user_timeout(int newval, void *extra)
{
    (void) zk_settcpusertimeout(newval, MyProcPort);
}

/* The show hooks report what is really in force on the connection. */
const char *
show_tcp_keepalives_idle(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", zk_getkeepalivesidle(MyProcPort));
    return buf;
}

const char *
show_tcp_keepalives_interval(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", zk_getkeepalivesinterval(MyProcPort));
    return buf;
}

const char *
show_tcp_keepalives_count(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", zk_getkeepalivescount(MyProcPort));
    return buf;
}

const char *
show_tcp_user_timeout(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", zk_gettcpusertimeout(MyProcPort));
    return buf;
}

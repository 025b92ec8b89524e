/*
 * zk_io.cpp
 *    The byte level of a connection: waiting on the socket, filling the input buffer,
 *    building outgoing messages in the output buffer and sending them, and the error text
 *    of the connection.
 *
 * Relies on a nonblocking socket and poll(); every wait retries after a signal.
 *
 * Invariants: the output buffer holds whole messages from its start up to out_count; a
 * message is built beyond that and counted only when finished, so a failure while
 * building one (out of memory) drops that message alone. A send never raises SIGPIPE
 * (MSG_NOSIGNAL). While output cannot be sent, input is read, so that a server blocked
 * on sending to us cannot deadlock a large send.
 */
#include "zk-int.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#define ZK_INITIAL_BUFFER_SIZE 16384
/* Free space a read asks for; the input buffer starts at twice this. */
#define ZK_READ_SIZE 32768
/* Output is sent once this much is queued, so COPY data streams out in large writes. */
#define ZK_OUTPUT_FLUSH_THRESHOLD 65536

int64
zk_now_microseconds(void)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64) now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void
zk_append_error(ZkConn *conn, const char *format, ...)
{
    va_list args;
    char text[1024];

    va_start(args, format);
    qz_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ZKbufferAppendText(&conn->error_message, text);
}

/*
 * Closes the socket; the connection is bad from now on. What was received and not yet
 * read stays: the server's last messages (an error saying why it ended the session) are
 * still handed out.
 */
void
zk_drop_connection(ZkConn *conn)
{
    if (conn->sock >= 0)
        close(conn->sock);
    conn->sock = -1;
    conn->status = ZK_CONNECTION_BAD;
    conn->out_count = conn->out_message_start = 0;
}

/* Forgets what was received but not read: after a protocol violation it cannot be trusted. */
void
zk_discard_input(ZkConn *conn)
{
    conn->in_start = conn->in_end = 0;
}

void
zk_connection_lost(ZkConn *conn)
{
    zk_append_error(conn, "%s",
                    libzk_gettext("server closed the connection unexpectedly\n"
                                  "\tThis probably means the server terminated abnormally\n"
                                  "\tbefore or while processing the request.\n"));
    zk_drop_connection(conn);
}

/*
 * Waits until the socket is readable or writable as asked, or until the deadline (a value
 * of zk_now_microseconds; -1 waits without limit). 1 ready, 0 timed out, -1 failure.
 */
int
zk_wait_socket(ZkConn *conn, bool for_read, bool for_write, int64 deadline)
{
    if (conn->sock < 0) {
        zk_append_error(conn, "%s", libzk_gettext("connection not open\n"));
        return -1;
    }
    for (;;) {
        struct pollfd descriptor;
        int timeout = -1;

        descriptor.fd = conn->sock;
        descriptor.events = (short) ((for_read ? POLLIN : 0) | (for_write ? POLLOUT : 0));
        descriptor.revents = 0;
        if (deadline >= 0) {
            int64 remaining = deadline - zk_now_microseconds();
            if (remaining <= 0)
                return 0;
            timeout = (int) Min(remaining / 1000 + 1, (int64) INT_MAX);
        }
        int rc = poll(&descriptor, 1, timeout);
        if (rc > 0)
            return 1;
        if (rc == 0) {
            if (deadline >= 0 && zk_now_microseconds() >= deadline)
                return 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        char reason[256];
        zk_append_error(conn, libzk_gettext("%s() failed: %s\n"), "poll",
                        qz_strerror_r(errno, reason, sizeof(reason)));
        return -1;
    }
}

/* Room for at least bytes more unread bytes in the input buffer. */
bool
zk_reserve_input(ZkConn *conn, size_t bytes)
{
    size_t unread = conn->in_end - conn->in_start;

    /* Move what is unread to the front when the tail is too short (or nothing is unread). */
    if (conn->in_start > 0 && (conn->in_size - conn->in_end < bytes || unread == 0)) {
        if (unread > 0)
            memmove(conn->in_buffer, conn->in_buffer + conn->in_start, unread);
        conn->in_start = 0;
        conn->in_end = unread;
    }
    if (conn->in_size - conn->in_end >= bytes)
        return true;

    size_t size = conn->in_size > 0 ? conn->in_size : 2 * ZK_READ_SIZE;
    while (size - conn->in_end < bytes) {
        if (size > SIZE_MAX / 2) {
            zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
            return false;
        }
        size *= 2;
    }
    char *buffer = (char *) realloc(conn->in_buffer, size);
    if (buffer == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory for incoming message\n"));
        return false;
    }
    conn->in_buffer = buffer;
    conn->in_size = size;
    return true;
}

/*
 * Reads what the socket has without waiting: 1 when bytes arrived, 0 when none were
 * there, -1 when the connection failed or ended (the connection is then bad and its error
 * text says why).
 */
int
zk_read_data(ZkConn *conn)
{
    if (conn->sock < 0) {
        zk_append_error(conn, "%s", libzk_gettext("connection not open\n"));
        return -1;
    }
    /*
     * One read into the free part of the buffer. The buffer does not grow for reading: the
     * caller consumes the whole messages first, and only a message larger than the buffer
     * makes it grow (zk_message_available), so what is moved to the front is never more
     * than a part of one message.
     */
    if (!zk_reserve_input(conn, ZK_READ_SIZE)) {
        zk_drop_connection(conn);
        return -1;
    }
    for (;;) {
        ssize_t count = recv(conn->sock, conn->in_buffer + conn->in_end,
                             conn->in_size - conn->in_end, 0);
        if (count > 0) {
            conn->in_end += (size_t) count;
            return 1;
        }
        if (count == 0) {
            zk_connection_lost(conn);
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno == ECONNRESET) {
            zk_connection_lost(conn);
            return -1;
        }
        char reason[256];
        zk_append_error(conn, libzk_gettext("could not receive data from server: %s\n"),
                        qz_strerror_r(errno, reason, sizeof(reason)));
        zk_drop_connection(conn);
        return -1;
    }
}

/* Sends everything queued, waiting as needed; 0, or -1 with the connection dropped. */
int
zk_flush(ZkConn *conn)
{
    size_t sent = 0;

    while (sent < conn->out_count) {
        if (conn->sock < 0) {
            zk_append_error(conn, "%s", libzk_gettext("connection not open\n"));
            return -1;
        }
        ssize_t count = send(conn->sock, conn->out_buffer + sent, conn->out_count - sent,
                             MSG_NOSIGNAL);
        if (count > 0) {
            sent += (size_t) count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            /* Drain input meanwhile: the server may be waiting for us to read. */
            if (zk_wait_socket(conn, true, true, -1) < 0 || zk_read_data(conn) < 0) {
                zk_drop_connection(conn);
                return -1;
            }
            continue;
        }
        char reason[256];
        if (count < 0 && (errno == EPIPE || errno == ECONNRESET))
            zk_connection_lost(conn);
        else {
            zk_append_error(conn, libzk_gettext("could not send data to server: %s\n"),
                            qz_strerror_r(errno, reason, sizeof(reason)));
            zk_drop_connection(conn);
        }
        return -1;
    }
    conn->out_count = 0;
    conn->out_message_start = 0;
    return 0;
}

static bool
reserve_output(ZkConn *conn, size_t bytes)
{
    if (conn->out_failed)
        return false;
    if (conn->out_size - conn->out_message_start >= bytes)
        return true;
    size_t size = conn->out_size > 0 ? conn->out_size : ZK_INITIAL_BUFFER_SIZE;
    while (size - conn->out_message_start < bytes) {
        if (size > SIZE_MAX / 2) {
            conn->out_failed = true;
            return false;
        }
        size *= 2;
    }
    char *buffer = (char *) realloc(conn->out_buffer, size);
    if (buffer == nullptr) {
        conn->out_failed = true;
        return false;
    }
    conn->out_buffer = buffer;
    conn->out_size = size;
    return true;
}

/*
 * Message building: zk_begin_message, the put routines, zk_end_message. out_message_start
 * runs ahead of out_count while a message is built; it marks where the next byte goes.
 */
void
zk_begin_message(ZkConn *conn, char type)
{
    conn->out_failed = false;
    conn->out_startup = false;
    conn->out_message_start = conn->out_count;
    unsigned char header[5] = {(unsigned char) type, 0, 0, 0, 0};
    zk_put_bytes(conn, header, sizeof(header));
}

/* A start-up packet has no type byte: only the length word. */
void
zk_begin_startup_packet(ZkConn *conn)
{
    conn->out_failed = false;
    conn->out_startup = true;
    conn->out_message_start = conn->out_count;
    unsigned char header[4] = {0, 0, 0, 0};
    zk_put_bytes(conn, header, sizeof(header));
}

void
zk_put_bytes(ZkConn *conn, const void *data, size_t length)
{
    if (!reserve_output(conn, length))
        return;
    memcpy(conn->out_buffer + conn->out_message_start, data, length);
    conn->out_message_start += length;
}

void
zk_put_int32(ZkConn *conn, int32 value)
{
    uint32 word = (uint32) value;
    unsigned char bytes[4] = {(unsigned char) (word >> 24), (unsigned char) (word >> 16),
                              (unsigned char) (word >> 8), (unsigned char) word};
    zk_put_bytes(conn, bytes, sizeof(bytes));
}

void
zk_put_int16(ZkConn *conn, int value)
{
    unsigned char bytes[2] = {(unsigned char) (value >> 8), (unsigned char) value};
    zk_put_bytes(conn, bytes, sizeof(bytes));
}

void
zk_put_string(ZkConn *conn, const char *text)
{
    zk_put_bytes(conn, text, strlen(text) + 1);
}

/*
 * Finishes the message: fills in its length word and counts it as queued. Nothing is sent
 * here, so a group of messages that fails halfway can be dropped whole. 0, or -1 (out of
 * memory, or too long).
 */
int
zk_end_message(ZkConn *conn)
{
    if (conn->out_failed) {
        conn->out_failed = false;
        conn->out_message_start = conn->out_count;
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return -1;
    }
    size_t start = conn->out_count;
    size_t length_offset = conn->out_startup ? 0 : 1;
    size_t length = conn->out_message_start - start - length_offset;
    if (length > (size_t) ZK_LARGE_MESSAGE_LIMIT) {
        conn->out_message_start = conn->out_count;
        zk_append_error(conn, "%s", libzk_gettext("message too long to send\n"));
        return -1;
    }
    unsigned char *word = (unsigned char *) conn->out_buffer + start + length_offset;
    word[0] = (unsigned char) (length >> 24);
    word[1] = (unsigned char) (length >> 16);
    word[2] = (unsigned char) (length >> 8);
    word[3] = (unsigned char) length;
    conn->out_count = conn->out_message_start;
    return 0;
}

/* Sends the queue once it has grown large (COPY data); 0, or -1 on failure. */
int
zk_flush_if_full(ZkConn *conn)
{
    return conn->out_count >= ZK_OUTPUT_FLUSH_THRESHOLD ? zk_flush(conn) : 0;
}

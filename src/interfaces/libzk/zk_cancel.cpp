/*
 * zk_cancel.cpp
 *    Cancelling the command a connection runs: a cancel request is a start-up packet of
 *    its own (code, server process id, cancel key) sent over a new connection to the
 *    same server, which closes it once the request is handled.
 *
 * Relies only on system calls.
 *
 * Invariants: ZKcancelSend is async-signal-safe: it allocates nothing, calls no stdio and
 * no formatting routine, keeps errno as it found it, and builds its error text by copying
 * constant texts. A cancel handle is a copy of what it needs (address, process id, key),
 * so it stays usable while the connection itself is busy in another thread.
 */
#include "zk-int.h"

#include <poll.h>

struct ZkCancelHandle
{
    struct sockaddr_storage address;
    socklen_t address_length;
    int32 pid;
    int key_length;
    unsigned char key[ZK_MAX_CANCEL_KEY_LENGTH];
};

struct ZkCancelConn
{
    ZkCancelHandle target;
    int connect_timeout; /* seconds, 0 for none */
    char error[256];
};

/* Appends text to the error buffer, always terminating; safe in a signal handler. */
static void
append_error_text(char *buffer, int size, int *used, const char *text)
{
    while (*text != '\0' && *used < size - 1)
        buffer[(*used)++] = *text++;
    if (size > 0)
        buffer[*used < size ? *used : size - 1] = '\0';
}

static void
fail_with(char *buffer, int size, int *used, const char *step, int error)
{
    append_error_text(buffer, size, used, step);
    append_error_text(buffer, size, used, " failed: ");
    /* The description table is constant: no translation, no allocation. */
    const char *description = error != 0 ? strerrordesc_np(error) : "timeout expired";
    append_error_text(buffer, size, used, description != nullptr ? description : "unknown error");
    append_error_text(buffer, size, used, "\n");
}

/* Waits for the socket within the deadline (-1: none); 1 ready, 0 timed out, -1 error. */
static int
wait_for(int sock, short events, int64 deadline)
{
    for (;;) {
        struct pollfd descriptor = {sock, events, 0};
        int timeout = -1;
        if (deadline >= 0) {
            int64 remaining = deadline - zk_now_microseconds();
            if (remaining <= 0)
                return 0;
            timeout = (int) Min(remaining / 1000 + 1, (int64) INT_MAX);
        }
        int rc = poll(&descriptor, 1, timeout);
        if (rc > 0)
            return 1;
        if (rc == 0)
            continue; /* the deadline check above decides */
        if (errno != EINTR)
            return -1;
    }
}

static bool
send_cancel_request(const ZkCancelHandle *target, int64 deadline, char *error_buffer,
                    int error_size)
{
    int used = 0;
    unsigned char packet[12 + ZK_MAX_CANCEL_KEY_LENGTH];
    int packet_length = 12 + target->key_length;
    uint32 words[3] = {(uint32) packet_length, (uint32) CANCEL_REQUEST_CODE, (uint32) target->pid};

    if (error_size > 0)
        error_buffer[0] = '\0';
    for (int i = 0; i < 3; i++) {
        packet[i * 4] = (unsigned char) (words[i] >> 24);
        packet[i * 4 + 1] = (unsigned char) (words[i] >> 16);
        packet[i * 4 + 2] = (unsigned char) (words[i] >> 8);
        packet[i * 4 + 3] = (unsigned char) words[i];
    }
    memcpy(packet + 12, target->key, (size_t) target->key_length);

    int sock = socket(target->address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        fail_with(error_buffer, error_size, &used, "socket()", errno);
        return false;
    }
    if (connect(sock, (const struct sockaddr *) &target->address, target->address_length) < 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            fail_with(error_buffer, error_size, &used, "connect()", errno);
            close(sock);
            return false;
        }
        int ready = wait_for(sock, POLLOUT, deadline);
        int error = ready < 0 ? errno : 0;
        socklen_t length = sizeof(error);
        if (ready > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (ready <= 0 || error != 0) {
            fail_with(error_buffer, error_size, &used, "connect()", error);
            close(sock);
            return false;
        }
    }

    int sent = 0;
    while (sent < packet_length) {
        ssize_t count = send(sock, packet + sent, (size_t) (packet_length - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += (int) count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for(sock, POLLOUT, deadline) > 0)
            continue;
        fail_with(error_buffer, error_size, &used, "send()", count < 0 ? errno : 0);
        close(sock);
        return false;
    }

    /* The server closes the connection once it has acted on the request. */
    for (;;) {
        char ignored[16];
        ssize_t count = recv(sock, ignored, sizeof(ignored), 0);
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for(sock, POLLIN, deadline) > 0)
            continue;
        break;
    }
    close(sock);
    return true;
}

static bool
fill_target(const ZkConn *conn, ZkCancelHandle *target)
{
    if (conn == nullptr || conn->status != ZK_CONNECTION_OK || conn->cancel_key_length <= 0)
        return false;
    memcpy(&target->address, &conn->remote_address, sizeof(target->address));
    target->address_length = conn->remote_address_length;
    target->pid = conn->backend_pid;
    target->key_length = conn->cancel_key_length;
    memcpy(target->key, conn->cancel_key, (size_t) conn->cancel_key_length);
    return true;
}

ZkCancelHandle *
ZKcancelHandleCreate(const ZkConn *conn)
{
    ZkCancelHandle *handle = (ZkCancelHandle *) calloc(1, sizeof(ZkCancelHandle));

    if (handle == nullptr)
        return nullptr;
    if (!fill_target(conn, handle)) {
        free(handle);
        return nullptr;
    }
    return handle;
}

void
ZKcancelHandleFree(ZkCancelHandle *handle)
{
    if (handle == nullptr)
        return;
    explicit_bzero(handle, sizeof(ZkCancelHandle));
    free(handle);
}

int
ZKcancelSend(ZkCancelHandle *handle, char *error_buffer, int error_buffer_size)
{
    int saved_errno = errno;
    int used = 0;

    if (handle == nullptr) {
        if (error_buffer != nullptr && error_buffer_size > 0) {
            error_buffer[0] = '\0';
            append_error_text(error_buffer, error_buffer_size, &used, "no cancel handle\n");
        }
        errno = saved_errno;
        return 0;
    }
    char ignored[1];
    bool sent = send_cancel_request(handle, -1, error_buffer != nullptr ? error_buffer : ignored,
                                    error_buffer != nullptr ? error_buffer_size : 1);
    errno = saved_errno;
    return sent ? 1 : 0;
}

ZkCancelConn *
ZKcancelConnCreate(const ZkConn *conn)
{
    ZkCancelConn *cancel_conn = (ZkCancelConn *) calloc(1, sizeof(ZkCancelConn));

    if (cancel_conn == nullptr)
        return nullptr;
    if (!fill_target(conn, &cancel_conn->target)) {
        int used = 0;
        append_error_text(cancel_conn->error, sizeof(cancel_conn->error), &used,
                          libzk_gettext("connection has no cancel key\n"));
        cancel_conn->target.key_length = 0;
    }
    cancel_conn->connect_timeout = conn != nullptr ? conn->connect_timeout : 0;
    return cancel_conn;
}

int
ZKcancelConnRun(ZkCancelConn *cancel_conn)
{
    if (cancel_conn == nullptr || cancel_conn->target.key_length == 0)
        return 0;
    int64 deadline = cancel_conn->connect_timeout > 0
                         ? zk_now_microseconds() + (int64) cancel_conn->connect_timeout * 1000000
                         : -1;
    return send_cancel_request(&cancel_conn->target, deadline, cancel_conn->error,
                               (int) sizeof(cancel_conn->error))
               ? 1
               : 0;
}

const char *
ZKcancelConnErrorText(const ZkCancelConn *cancel_conn)
{
    return cancel_conn != nullptr ? cancel_conn->error : "";
}

void
ZKcancelConnFree(ZkCancelConn *cancel_conn)
{
    if (cancel_conn == nullptr)
        return;
    explicit_bzero(cancel_conn, sizeof(ZkCancelConn));
    free(cancel_conn);
}

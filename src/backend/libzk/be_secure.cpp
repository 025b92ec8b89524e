/*
 * be_secure.cpp
 *    The secure layer below the protocol transport: every byte of a client connection
 *    passes through secure_read and secure_write.
 *
 * PLACEHOLDER until the TLS transport exists: TLS cannot be loaded (LoadedSSL stays false,
 * secure_initialize fails, secure_open_server refuses), so every connection carries plain
 * bytes, no root-certificate store is ever loaded and there is no server certificate to
 * hash.
 *
 * A read or write never blocks in the socket itself: when the socket is not ready, a
 * blocking connection waits on its wait set (socket, latch, overhold death), so signals,
 * interrupts and the overhold's death are seen while it waits; a nonblocking one fails
 * with EWOULDBLOCK instead.
 */
#include "norvex.h"

#include "libzk/zk_be.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "port/net.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/wait_event.h"

bool LoadedSSL = false;

int
secure_initialize(bool isServerStart)
{
    ereport(isServerStart ? FATAL : LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("SSL is not supported by this build"));
    return -1;
}

int
secure_open_server(Port *port)
{
    ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
            errmsg("could not initialize SSL connection: SSL context not set up"));
    return -1;
}

void
secure_close(Port *port)
{
}

/*
 * One attempt at the socket, never waiting: the wrappers' no-blocking switch is set for the
 * call. A result, or -1 with errno (EWOULDBLOCK when the socket is not ready).
 */
static ssize_t
raw_read(Port *port, void *ptr, size_t len)
{
    qzwin32_noblock = 1;
    ssize_t count = qzwin32_recv(port->socket, ptr, len, 0);
    int saved_errno = errno;
    qzwin32_noblock = 0;
    errno = saved_errno;
    return count;
}

static ssize_t
raw_write(Port *port, const void *ptr, size_t len)
{
    qzwin32_noblock = 1;
    ssize_t count = qzwin32_send(port->socket, ptr, len, 0);
    int saved_errno = errno;
    qzwin32_noblock = 0;
    errno = saved_errno;
    return count;
}

static bool
would_block(ssize_t count)
{
    return count < 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
}

/*
 * Waits on the connection's wait set until the socket is ready for what is wanted. The
 * overhold's death ends the process; a set latch is reset and the interrupt routine runs
 * in blocked mode (which may end the process too).
 */
static void
wait_for_socket(uint32 wanted, uint32 wait_event, void (*interrupt)(bool blocked))
{
    WaitEvent event;
    ModifyWaitEvent(FeBeWaitSet, FeBeWaitSetSocketPos, wanted, nullptr);
    WaitEventSetWait(FeBeWaitSet, -1, &event, 1, wait_event);

    if (event.events & WAKE_OVERHOLD_DEATH)
        ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
                errmsg("terminating connection due to unexpected overhold exit"));
    if (event.events & WAKE_LATCH_SET) {
        ResetLatch(MyLatch);
        interrupt(true);
    }
}

ssize_t
secure_read(Port *port, void *ptr, size_t len)
{
    ProcessClientReadInterrupt(false);

    ssize_t count;
    for (;;) {
        count = raw_read(port, ptr, len);
        /* Without the connection's wait set (not set up yet) the socket layer waits. */
        if (would_block(count) && !port->nonblocking && FeBeWaitSet == nullptr) {
            count = qzwin32_recv(port->socket, ptr, len, 0);
            break;
        }
        if (!would_block(count) || port->nonblocking)
            break;
        wait_for_socket(WAKE_SOCKET_READABLE, WAIT_EVENT_CLIENT_READ,
                        ProcessClientReadInterrupt);
    }

    ProcessClientReadInterrupt(false);
    return count;
}

ssize_t
secure_write(Port *port, const void *ptr, size_t len)
{
    ProcessClientWriteInterrupt(false);

    ssize_t count;
    for (;;) {
        count = raw_write(port, ptr, len);
        if (would_block(count) && !port->nonblocking && FeBeWaitSet == nullptr) {
            count = qzwin32_send(port->socket, ptr, len, 0);
            break;
        }
        if (!would_block(count) || port->nonblocking)
            break;
        wait_for_socket(WAKE_SOCKET_WRITEABLE, WAIT_EVENT_CLIENT_WRITE,
                        ProcessClientWriteInterrupt);
    }

    ProcessClientWriteInterrupt(false);
    return count;
}

const char *
be_tls_get_version(Port *port)
{
    return nullptr;
}

const char *
be_tls_get_cipher(Port *port)
{
    return nullptr;
}

int
be_tls_get_cipher_bits(Port *port)
{
    return 0;
}

bool
secure_loaded_verify_locations(void)
{
    return false;
}

char *
be_tls_get_certificate_hash(Port *port, size_t *len)
{
    *len = 0;
    return nullptr;
}

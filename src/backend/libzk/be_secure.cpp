/*
 * be_secure.cpp
 *    The secure layer below the protocol transport: every byte of a client connection
 *    passes through secure_read and secure_write.
 *
 * PLACEHOLDER until the TLS transport exists: TLS cannot be loaded (LoadedSSL stays false,
 * secure_initialize fails, secure_open_server refuses), so every connection carries plain
 * bytes. A read or write of a blocking connection waits in the socket wrappers, which a
 * signal interrupts (EINTR, after its handler ran); a nonblocking one fails with
 * EWOULDBLOCK instead of waiting.
 */
#include "norvex.h"

#include "libzk/zk_be.h"
#include "port/net.h"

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

ssize_t
secure_read(Port *port, void *ptr, size_t len)
{
    qzwin32_noblock = port->nonblocking ? 1 : 0;
    ssize_t count = qzwin32_recv(port->socket, ptr, len, 0);
    int saved_errno = errno;
    qzwin32_noblock = 0;
    errno = saved_errno;
    return count;
}

ssize_t
secure_write(Port *port, const void *ptr, size_t len)
{
    qzwin32_noblock = port->nonblocking ? 1 : 0;
    ssize_t count = qzwin32_send(port->socket, ptr, len, 0);
    int saved_errno = errno;
    qzwin32_noblock = 0;
    errno = saved_errno;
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

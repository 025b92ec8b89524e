/*
 * zkcomm.cpp
 *    The protocol transport of a server process.
 *
 * PLACEHOLDER until connection handling exists. The socket transport queues framed
 * messages (type byte, 4-byte big-endian length counting itself, body; the old-style frame
 * without the length word) in a send buffer in TopMemoryContext. No process has a client
 * yet, so a flush sends nothing: it discards what was queued; no connection runs under TLS.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "libzk/zk_be.h"
#include "libzk/zkcomm.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"

Port *MyProcPort = nullptr;
uint32 FrontendProtocol = 0;
WaitEventSet *FeBeWaitSet = nullptr;

static StringInfoData send_buffer;

static void
queue_bytes(const void *data, size_t length)
{
    if (send_buffer.data == nullptr) {
        MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
        initStringInfoExt(&send_buffer, 8192);
        MemoryContextSwitchTo(old_context);
    }
    appendBinaryStringInfo(&send_buffer, data, (int) length);
}

static void
socket_reset(void)
{
}

static int
socket_flush(void)
{
    /* Nothing can be sent without a client connection. */
    if (send_buffer.data != nullptr)
        resetStringInfo(&send_buffer);
    return 0;
}

static bool
socket_is_send_pending(void)
{
    return send_buffer.data != nullptr && send_buffer.length > 0;
}

static int
socket_put_message(char msgtype, const char *body, size_t length)
{
    uint32 frame_length = (uint32) length + 4;
    unsigned char length_word[4] = {
        (unsigned char) (frame_length >> 24), (unsigned char) (frame_length >> 16),
        (unsigned char) (frame_length >> 8), (unsigned char) frame_length};

    queue_bytes(&msgtype, 1);
    queue_bytes(length_word, 4);
    queue_bytes(body, length);
    return 0;
}

static void
socket_put_message_noblock(char msgtype, const char *body, size_t length)
{
    (void) socket_put_message(msgtype, body, length);
}

static const ZkCommMethodTable socket_methods = {
    socket_reset,
    socket_flush,
    socket_flush,
    socket_is_send_pending,
    socket_put_message,
    socket_put_message_noblock,
};

const ZkCommMethodTable *ZkCommMethods = &socket_methods;

int
zk_putmessage_v2(char msgtype, const char *body, size_t length)
{
    queue_bytes(&msgtype, 1);
    queue_bytes(body, length);
    return 0;
}

const char *
zk_placeholder_pending_output(size_t *length)
{
    *length = send_buffer.data != nullptr ? (size_t) send_buffer.length : 0;
    return send_buffer.data;
}

void
zk_placeholder_discard_output(void)
{
    if (send_buffer.data != nullptr)
        resetStringInfo(&send_buffer);
}

/* Hooks of the TCP settings; with no sockets yet the show hooks print the settings. */
void
assign_tcp_keepalives_idle(int newval, void *extra)
{
}

void
assign_tcp_keepalives_interval(int newval, void *extra)
{
}

void
assign_tcp_keepalives_count(int newval, void *extra)
{
}

void
assign_tcp_user_timeout(int newval, void *extra)
{
}

const char *
show_tcp_keepalives_idle(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", tcp_keepalives_idle);
    return buf;
}

const char *
show_tcp_keepalives_interval(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", tcp_keepalives_interval);
    return buf;
}

const char *
show_tcp_keepalives_count(void)
{
    static char buf[16];

    qz_snprintf(buf, sizeof(buf), "%d", tcp_keepalives_count);
    return buf;
}

const char *
show_tcp_user_timeout(void)
{
    return "0";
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

/*
 * zk_textbuffer.cpp
 *    ZkTextBuffer, the growable text of the client library and the client programs.
 *
 * Relies on the C heap and the system's own formatting routines.
 *
 * Invariants: data always holds a terminated text of len bytes and maxlen > len, except
 * in the broken state, where data points at a shared constant empty text and maxlen is 0.
 * A failed allocation (or growth past the largest text) turns a buffer broken; a broken
 * buffer ignores appends, and only a reset (which allocates again) or a new
 * initialisation makes it usable.
 */
#include "zk-int.h"

/* Largest text a buffer holds: what fits a message of the protocol. */
#define ZK_BUFFER_MAX_LENGTH ((size_t) ZK_LARGE_MESSAGE_LIMIT)
#define ZK_BUFFER_INITIAL_SIZE 256

static const char broken_text[1] = "";

static void
mark_broken(ZkTextBuffer *buffer)
{
    if (buffer->data != broken_text)
        free(buffer->data);
    buffer->data = (char *) broken_text;
    buffer->len = 0;
    buffer->maxlen = 0;
}

ZkTextBuffer *
ZKbufferCreate(void)
{
    ZkTextBuffer *buffer = (ZkTextBuffer *) malloc(sizeof(ZkTextBuffer));

    if (buffer != nullptr)
        ZKbufferInit(buffer);
    return buffer;
}

void
ZKbufferInit(ZkTextBuffer *buffer)
{
    if (buffer == nullptr)
        return;
    buffer->data = (char *) malloc(ZK_BUFFER_INITIAL_SIZE);
    if (buffer->data == nullptr) {
        buffer->data = (char *) broken_text;
        buffer->len = 0;
        buffer->maxlen = 0;
        return;
    }
    buffer->maxlen = ZK_BUFFER_INITIAL_SIZE;
    buffer->len = 0;
    buffer->data[0] = '\0';
}

void
ZKbufferDestroy(ZkTextBuffer *buffer)
{
    if (buffer == nullptr)
        return;
    ZKbufferTerm(buffer);
    free(buffer);
}

void
ZKbufferTerm(ZkTextBuffer *buffer)
{
    if (buffer != nullptr)
        mark_broken(buffer);
}

void
ZKbufferReset(ZkTextBuffer *buffer)
{
    if (buffer == nullptr)
        return;
    if (ZKbufferBroken(buffer)) {
        ZKbufferInit(buffer);
        return;
    }
    buffer->len = 0;
    buffer->data[0] = '\0';
}

int
ZKbufferEnsure(ZkTextBuffer *buffer, size_t needed)
{
    if (ZKbufferBroken(buffer))
        return 0;
    /* The text, the new bytes and the terminator, without overflowing size_t. */
    if (needed >= ZK_BUFFER_MAX_LENGTH - buffer->len) {
        mark_broken(buffer);
        return 0;
    }
    size_t wanted = buffer->len + needed + 1;
    if (wanted <= buffer->maxlen)
        return 1;

    size_t size = buffer->maxlen;
    while (size < wanted)
        size *= 2;
    if (size > ZK_BUFFER_MAX_LENGTH + 1)
        size = ZK_BUFFER_MAX_LENGTH + 1;
    char *data = (char *) realloc(buffer->data, size);
    if (data == nullptr) {
        mark_broken(buffer);
        return 0;
    }
    buffer->data = data;
    buffer->maxlen = size;
    return 1;
}

/* Appends formatted text; false when the buffer must grow first (needed says how much). */
static bool
append_formatted(ZkTextBuffer *buffer, const char *format, va_list args, size_t *needed)
{
    size_t available = buffer->maxlen - buffer->len;
    int written = qz_vsnprintf(buffer->data + buffer->len, available, format, args);

    if (written < 0) {
        /* A bad format: nothing of it is kept. */
        buffer->data[buffer->len] = '\0';
        *needed = 0;
        return true;
    }
    if ((size_t) written < available) {
        buffer->len += (size_t) written;
        return true;
    }
    buffer->data[buffer->len] = '\0';
    *needed = (size_t) written;
    return false;
}

static void
append_vprintf(ZkTextBuffer *buffer, const char *format, va_list args)
{
    for (;;) {
        size_t needed = 0;
        va_list copy;

        if (ZKbufferBroken(buffer))
            return;
        va_copy(copy, args);
        bool done = append_formatted(buffer, format, copy, &needed);
        va_end(copy);
        if (done || !ZKbufferEnsure(buffer, needed))
            return;
    }
}

void
ZKbufferPrintf(ZkTextBuffer *buffer, const char *format, ...)
{
    va_list args;

    ZKbufferReset(buffer);
    va_start(args, format);
    append_vprintf(buffer, format, args);
    va_end(args);
}

void
ZKbufferAppendPrintf(ZkTextBuffer *buffer, const char *format, ...)
{
    va_list args;

    va_start(args, format);
    append_vprintf(buffer, format, args);
    va_end(args);
}

void
ZKbufferAppendBytes(ZkTextBuffer *buffer, const void *data, size_t length)
{
    if (!ZKbufferEnsure(buffer, length))
        return;
    memcpy(buffer->data + buffer->len, data, length);
    buffer->len += length;
    buffer->data[buffer->len] = '\0';
}

void
ZKbufferAppendText(ZkTextBuffer *buffer, const char *text)
{
    if (text != nullptr)
        ZKbufferAppendBytes(buffer, text, strlen(text));
}

void
ZKbufferAppendChar(ZkTextBuffer *buffer, char ch)
{
    ZKbufferAppendBytes(buffer, &ch, 1);
}

/*
 * zkformat.cpp
 *    Building the bodies of outgoing protocol messages.
 *
 * PLACEHOLDER until connection handling exists: the builders that error reporting uses, and
 * the 64-bit integer routines of the binary send and receive forms of values. Strings are
 * converted to the client encoding on the way out.
 */
#include "norvex.h"

#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"

void
zk_beginmessage(StringInfo buf, char msgtype)
{
    initStringInfo(buf);
    /* While a message is built, the cursor holds its type byte. */
    buf->cursor = (unsigned char) msgtype;
}

void
zk_sendbyte(StringInfo buf, uint8 byte)
{
    appendStringInfoChar(buf, (char) byte);
}

void
zk_sendstring(StringInfo buf, const char *str)
{
    int length = (int) strlen(str);
    char *converted = qz_server_to_client(str, length);

    if (converted == str) {
        appendBinaryStringInfo(buf, str, length + 1);
        return;
    }
    appendBinaryStringInfo(buf, converted, (int) strlen(converted) + 1);
    pfree(converted);
}

void
zk_send_ascii_string(StringInfo buf, const char *str)
{
    for (const char *p = str; *p != '\0'; p++) {
        char ch = *p;

        if ((unsigned char) ch >= 0x80)
            ch = '?';
        appendStringInfoChar(buf, ch);
    }
    appendStringInfoChar(buf, '\0');
}

void
zk_endmessage(StringInfo buf)
{
    (void) ZkCommMethods->put_message((char) buf->cursor, buf->data, (size_t) buf->length);
    pfree(buf->data);
    buf->data = nullptr;
}

/* ----------------------------------------------------------------
 * Binary forms of values
 * ----------------------------------------------------------------
 */

void
zk_sendint64(StringInfo buf, uint64 value)
{
    unsigned char bytes[8];

    for (int i = 7; i >= 0; i--) {
        bytes[i] = (unsigned char) value;
        value >>= 8;
    }
    appendBinaryStringInfo(buf, bytes, sizeof(bytes));
}

void
zk_begintypsend(StringInfo buf)
{
    initStringInfo(buf);
    /* Room for the length header, filled in by zk_endtypsend. */
    appendStringInfoSpaces(buf, VARHDRSZ);
}

bytea *
zk_endtypsend(StringInfo buf)
{
    bytea *result = (bytea *) buf->data;

    Assert(buf->length >= VARHDRSZ);
    SET_VARSIZE(result, buf->length);
    return result;
}

int64
zk_getmsgint64(StringInfo msg)
{
    if (msg->cursor < 0 || 8 > msg->length - msg->cursor)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("insufficient data left in message"));

    const unsigned char *bytes = (const unsigned char *) msg->data + msg->cursor;
    uint64 value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | bytes[i];
    msg->cursor += 8;
    return (int64) value;
}

/*
 * zkformat.cpp
 *    Building the bodies of outgoing protocol messages.
 *
 * PLACEHOLDER until connection handling exists: the builders that error reporting uses.
 * The client encoding is taken to be the server encoding, so strings are sent unconverted.
 */
#include "norvex.h"

#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"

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
    appendBinaryStringInfo(buf, str, (int) strlen(str) + 1);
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

/*
 * zkformat.cpp
 *    Building the bodies of outgoing protocol messages.
 *
 * PLACEHOLDER until connection handling exists: the builders that error reporting uses.
 * Strings are converted to the client encoding on the way out.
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

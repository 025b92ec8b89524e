/*
 * zkformat.cpp
 *    Building the bodies of outgoing protocol messages and reading incoming ones; the binary
 *    send and receive forms of SQL values use the same routines.
 *
 * Strings are converted to the client encoding on the way out and from it on the way in;
 * when no conversion is needed the caller's bytes are used as they are. Every reader
 * checks the bytes left before it reads, so no message (nor a view into one, which has no
 * terminator) is read past its length.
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
zk_beginmessage_reuse(StringInfo buf, char msgtype)
{
    resetStringInfo(buf);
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

/* The transport's result is not looked at: it handles send failures itself. */
void
zk_endmessage(StringInfo buf)
{
    (void) ZkCommMethods->put_message((char) buf->cursor, buf->data, (size_t) buf->length);
    pfree(buf->data);
    buf->data = nullptr;
}

void
zk_endmessage_reuse(StringInfo buf)
{
    (void) ZkCommMethods->put_message((char) buf->cursor, buf->data, (size_t) buf->length);
}

void
zk_putemptymessage(char msgtype)
{
    (void) ZkCommMethods->put_message(msgtype, nullptr, 0);
}

void
zk_puttextmessage(char msgtype, const char *str)
{
    int length = (int) strlen(str);
    char *converted = qz_server_to_client(str, length);

    if (converted != str) {
        (void) ZkCommMethods->put_message(msgtype, converted, strlen(converted) + 1);
        pfree(converted);
        return;
    }
    (void) ZkCommMethods->put_message(msgtype, str, (size_t) length + 1);
}

/* ----------------------------------------------------------------
 * Appending numbers, bytes and text
 * ----------------------------------------------------------------
 */

/* Stores width big-endian bytes of value at the end of buf, which has room for them. */
static inline void
append_big_endian(StringInfo buf, uint64 value, int width)
{
    enlargeStringInfo(buf, width);
    unsigned char *end = (unsigned char *) buf->data + buf->length + width;

    for (int i = 0; i < width; i++) {
        *--end = (unsigned char) value;
        value >>= 8;
    }
    buf->length += width;
    buf->data[buf->length] = '\0';
}

void
zk_sendint8(StringInfo buf, uint8 value)
{
    append_big_endian(buf, value, 1);
}

void
zk_sendint16(StringInfo buf, uint16 value)
{
    append_big_endian(buf, value, 2);
}

void
zk_sendint32(StringInfo buf, uint32 value)
{
    append_big_endian(buf, value, 4);
}

void
zk_sendint64(StringInfo buf, uint64 value)
{
    append_big_endian(buf, value, 8);
}

/* Stores a big-endian integer at the end of buf, which the caller enlarged for it. */
static inline void
write_big_endian(StringInfo buf, uint64 value, int width)
{
    Assert(buf->length + width <= buf->capacity);
    unsigned char *end = (unsigned char *) buf->data + buf->length + width;

    for (int i = 0; i < width; i++) {
        *--end = (unsigned char) value;
        value >>= 8;
    }
    buf->length += width;
}

void
zk_writeint32(StringInfo buf, uint32 value)
{
    write_big_endian(buf, value, 4);
}

void
zk_writeint64(StringInfo buf, uint64 value)
{
    write_big_endian(buf, value, 8);
}

void
zk_sendint(StringInfo buf, int value, int size)
{
    switch (size) {
        case 1:
            zk_sendint8(buf, (uint8) value);
            break;
        case 2:
            zk_sendint16(buf, (uint16) value);
            break;
        case 4:
            zk_sendint32(buf, (uint32) value);
            break;
        default:
            elog(ERROR, "unsupported integer size %d", size);
    }
}

/* Floats cross as their bit patterns, so NaN payloads and signed zeros survive. */
void
zk_sendfloat4(StringInfo buf, float4 value)
{
    uint32 bits;

    memcpy(&bits, &value, sizeof(bits));
    zk_sendint32(buf, bits);
}

void
zk_sendfloat8(StringInfo buf, float8 value)
{
    uint64 bits;

    memcpy(&bits, &value, sizeof(bits));
    zk_sendint64(buf, bits);
}

void
zk_sendbytes(StringInfo buf, const void *data, int datalen)
{
    appendBinaryStringInfo(buf, data, datalen);
}

void
zk_sendcountedtext(StringInfo buf, const char *str, int slen)
{
    char *converted = qz_server_to_client(str, slen);

    if (converted == str) {
        zk_sendint32(buf, (uint32) slen);
        appendBinaryStringInfoNT(buf, str, slen);
        return;
    }
    /* The length word counts what is sent, after conversion. */
    int converted_length = (int) strlen(converted);
    zk_sendint32(buf, (uint32) converted_length);
    appendBinaryStringInfoNT(buf, converted, converted_length);
    pfree(converted);
}

void
zk_sendtext(StringInfo buf, const char *str, int slen)
{
    char *converted = qz_server_to_client(str, slen);

    if (converted == str) {
        appendBinaryStringInfo(buf, str, slen);
        return;
    }
    appendBinaryStringInfo(buf, converted, (int) strlen(converted));
    pfree(converted);
}

void
zk_begintypsend(StringInfo buf)
{
    initStringInfo(buf);
    /* Room for the length header, filled in by zk_endtypsend. */
    appendStringInfoSpaces(buf, VARHDRSZ);
    memset(buf->data, 0, VARHDRSZ);
}

bytea *
zk_endtypsend(StringInfo buf)
{
    bytea *result = (bytea *) buf->data;

    Assert(buf->length >= VARHDRSZ);
    SET_VARSIZE(result, buf->length);
    return result;
}

/* ----------------------------------------------------------------
 * Reading
 * ----------------------------------------------------------------
 */

qz_noreturn static void
insufficient_data(void)
{
    ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
            errmsg("insufficient data left in message"));
    qz_unreachable();
}

/* The next width bytes as a big-endian unsigned number. */
static inline uint64
read_big_endian(StringInfo msg, int width)
{
    if (msg->cursor < 0 || width > msg->length - msg->cursor)
        insufficient_data();

    const unsigned char *bytes = (const unsigned char *) msg->data + msg->cursor;
    uint64 value = 0;

    for (int i = 0; i < width; i++)
        value = (value << 8) | bytes[i];
    msg->cursor += width;
    return value;
}

int
zk_getmsgbyte(StringInfo msg)
{
    if (msg->cursor < 0 || msg->cursor >= msg->length)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("no data left in message"));
    return (unsigned char) msg->data[msg->cursor++];
}

unsigned int
zk_getmsgint(StringInfo msg, int size)
{
    if (size != 1 && size != 2 && size != 4)
        elog(ERROR, "unsupported integer size %d", size);
    return (unsigned int) read_big_endian(msg, size);
}

int64
zk_getmsgint64(StringInfo msg)
{
    return (int64) read_big_endian(msg, 8);
}

float4
zk_getmsgfloat4(StringInfo msg)
{
    uint32 bits = (uint32) read_big_endian(msg, 4);
    float4 value;

    memcpy(&value, &bits, sizeof(value));
    return value;
}

float8
zk_getmsgfloat8(StringInfo msg)
{
    uint64 bits = read_big_endian(msg, 8);
    float8 value;

    memcpy(&value, &bits, sizeof(value));
    return value;
}

const char *
zk_getmsgbytes(StringInfo msg, int datalen)
{
    if (datalen < 0 || msg->cursor < 0 || datalen > msg->length - msg->cursor)
        insufficient_data();

    const char *result = msg->data + msg->cursor;
    msg->cursor += datalen;
    return result;
}

void
zk_copymsgbytes(StringInfo msg, void *buf, int datalen)
{
    memcpy(buf, zk_getmsgbytes(msg, datalen), datalen);
}

char *
zk_getmsgtext(StringInfo msg, int rawbytes, int *nbytes)
{
    const char *raw = zk_getmsgbytes(msg, rawbytes);
    char *converted = qz_client_to_server(raw, rawbytes);

    if (converted == raw) {
        /* The result never points into the message, and is always terminated. */
        converted = (char *) palloc(rawbytes + 1);
        memcpy(converted, raw, rawbytes);
        converted[rawbytes] = '\0';
        *nbytes = rawbytes;
        return converted;
    }
    *nbytes = (int) strlen(converted);
    return converted;
}

const char *
zk_getmsgrawstring(StringInfo msg)
{
    if (msg->cursor < 0 || msg->cursor >= msg->length)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message"));

    const char *str = msg->data + msg->cursor;
    int length = (int) strnlen(str, (size_t) (msg->length - msg->cursor));

    if (msg->cursor + length >= msg->length)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message"));
    msg->cursor += length + 1;
    return str;
}

const char *
zk_getmsgstring(StringInfo msg)
{
    const char *str = zk_getmsgrawstring(msg);

    return qz_client_to_server(str, (int) strlen(str));
}

void
zk_getmsgend(StringInfo msg)
{
    if (msg->cursor != msg->length)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message format"));
}

/*
 * libzk/zkformat.h
 *    Building the bodies of outgoing protocol messages and taking incoming ones apart; the
 *    same routines build the binary send form of SQL values and read their receive form.
 *
 * A message is built in a StringInfo whose cursor holds the message type byte while the
 * message is under construction; zk_endmessage hands it to the active transport. While a
 * message is parsed the cursor is the offset of the next unread byte. Numbers travel in
 * network byte order; floats as the bit pattern of their IEEE value.
 */
#ifndef LIBZK_ZKFORMAT_H
#define LIBZK_ZKFORMAT_H

#include "lib/stringinfo.h"
#include "varatt.h"

/* A fresh buffer in the current memory context, or an existing one emptied. */
void zk_beginmessage(StringInfo buf, char msgtype);
void zk_beginmessage_reuse(StringInfo buf, char msgtype);
/* Hands the message to the transport; the first also frees the buffer's data. */
void zk_endmessage(StringInfo buf);
/* The same for a buffer kept for the next message: reset it, and send without freeing. */
void zk_beginmessage_reuse(StringInfo buf, char msgtype);
void zk_endmessage_reuse(StringInfo buf);
void zk_endmessage_reuse(StringInfo buf);
/* Whole messages: an empty body, or a text in the client encoding with its zero byte. */
void zk_putemptymessage(char msgtype);
void zk_puttextmessage(char msgtype, const char *str);

void zk_sendbyte(StringInfo buf, uint8 byte);
/* Text in the client encoding and a zero byte. */
void zk_sendstring(StringInfo buf, const char *str);
/* Bytes with the high bit set become '?'; no conversion (for reports in trouble). */
void zk_send_ascii_string(StringInfo buf, const char *str);

/* Appending to a message or binary value under construction. */
void zk_sendint8(StringInfo buf, uint8 value);
void zk_sendint16(StringInfo buf, uint16 value);
void zk_sendint32(StringInfo buf, uint32 value);
void zk_sendint64(StringInfo buf, uint64 value);
/* Like zk_sendint32 and zk_sendint64, into room the caller made with enlargeStringInfo. */
void zk_writeint32(StringInfo buf, uint32 value);
void zk_writeint64(StringInfo buf, uint64 value);
/* size 1, 2 or 4; any other size is an ERROR. */
void zk_sendint(StringInfo buf, int value, int size);
void zk_sendfloat4(StringInfo buf, float4 value);
void zk_sendfloat8(StringInfo buf, float8 value);
void zk_sendbytes(StringInfo buf, const void *data, int datalen);
/* Text converted to the client encoding: with its 4-byte converted length, or bare. */
void zk_sendcountedtext(StringInfo buf, const char *str, int slen);
void zk_sendtext(StringInfo buf, const char *str, int slen);

/* The binary send form of a value: 4 reserved header bytes, then the payload. */
void zk_begintypsend(StringInfo buf);
bytea *zk_endtypsend(StringInfo buf);

/* Reading; running past the end is a protocol-violation ERROR. */
int zk_getmsgbyte(StringInfo msg);
/* size 1, 2 or 4: the unsigned big-endian value (zero-extended). */
unsigned int zk_getmsgint(StringInfo msg, int size);
int64 zk_getmsgint64(StringInfo msg);
float4 zk_getmsgfloat4(StringInfo msg);
float8 zk_getmsgfloat8(StringInfo msg);
/* A pointer to the next datalen bytes of the message, not copied. */
const char *zk_getmsgbytes(StringInfo msg, int datalen);
void zk_copymsgbytes(StringInfo msg, void *buf, int datalen);
/* The next rawbytes bytes converted from the client encoding, always a new string. */
char *zk_getmsgtext(StringInfo msg, int rawbytes, int *nbytes);
const char *zk_getmsgstring(StringInfo msg);
const char *zk_getmsgrawstring(StringInfo msg);
/* ERROR unless the whole message was read. */
void zk_getmsgend(StringInfo msg);

#endif /* LIBZK_ZKFORMAT_H */

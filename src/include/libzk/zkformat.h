/*
 * libzk/zkformat.h
 *    Building the bodies of outgoing protocol messages.
 *
 * A message is built in a StringInfo whose cursor holds the message type byte while the
 * message is under construction; zk_endmessage hands it to the active transport.
 *
 * PLACEHOLDER until connection handling exists: the builders that error reporting uses, and
 * the 64-bit integer routines of the binary forms of values.
 */
#ifndef LIBZK_ZKFORMAT_H
#define LIBZK_ZKFORMAT_H

#include "lib/stringinfo.h"
#include "varatt.h"

void zk_beginmessage(StringInfo buf, char msgtype);
void zk_sendbyte(StringInfo buf, uint8 byte);
void zk_sendstring(StringInfo buf, const char *str);
void zk_send_ascii_string(StringInfo buf, const char *str);
void zk_endmessage(StringInfo buf);

/* The binary form of a value: a bytea built in buf, integers in network byte order. */
void zk_begintypsend(StringInfo buf);
void zk_sendint64(StringInfo buf, uint64 value);
bytea *zk_endtypsend(StringInfo buf);
/* The next 8 bytes as a big-endian integer; "insufficient data left in message" if short. */
int64 zk_getmsgint64(StringInfo msg);

#endif /* LIBZK_ZKFORMAT_H */

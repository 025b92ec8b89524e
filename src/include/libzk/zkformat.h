/*
 * libzk/zkformat.h
 *    Building the bodies of outgoing protocol messages.
 *
 * A message is built in a StringInfo whose cursor holds the message type byte while the
 * message is under construction; zk_endmessage hands it to the active transport.
 *
 * PLACEHOLDER until connection handling exists: the builders that error reporting uses.
 */
#ifndef LIBZK_ZKFORMAT_H
#define LIBZK_ZKFORMAT_H

#include "lib/stringinfo.h"

void zk_beginmessage(StringInfo buf, char msgtype);
void zk_sendbyte(StringInfo buf, uint8 byte);
void zk_sendstring(StringInfo buf, const char *str);
void zk_send_ascii_string(StringInfo buf, const char *str);
void zk_endmessage(StringInfo buf);

#endif /* LIBZK_ZKFORMAT_H */

/*
 * libzk/zkcomm.h
 *    The protocol transport of a server process: the operation table through which every
 *    outgoing message goes, and the protocol version in force.
 *
 * PLACEHOLDER until connection handling exists (see zkcomm.cpp).
 */
#ifndef LIBZK_ZKCOMM_H
#define LIBZK_ZKCOMM_H

#include "libzk/protocol.h"

/* Operations of the active transport; the slot order is fixed. */
typedef struct ZkCommMethodTable
{
    void (*reset)(void);
    int (*flush)(void);             /* 0 or EOF */
    int (*flush_if_writable)(void); /* 0 or EOF */
    bool (*is_send_pending)(void);
    int (*put_message)(char msgtype, const char *body, size_t length); /* 0 or EOF */
    void (*put_message_noblock)(char msgtype, const char *body, size_t length);
} ZkCommMethodTable;

/* The active transport. */
extern QZ_EXPORT const ZkCommMethodTable *ZkCommMethods;

/* The negotiated protocol version, major version in the upper 16 bits; 0 before. */
extern QZ_EXPORT uint32 FrontendProtocol;

/* QZ_PROTOCOL and the other protocol constants come from the header both ends share. */

/*
 * The client connection's wait set (null in processes without a client); its entry at
 * FeBeWaitSetLatchPos holds the process's current latch.
 */
struct WaitEventSet;
extern QZ_EXPORT struct WaitEventSet *FeBeWaitSet;
#define FeBeWaitSetLatchPos 1

/* Sends a type byte and a body without a length word (protocol versions before 3). */
int zk_putmessage_v2(char msgtype, const char *body, size_t length);

/*
 * PLACEHOLDER ONLY, removed with it: the bytes queued for the client and not yet flushed.
 * Tests read the framing of sent messages through it.
 */
const char *zk_placeholder_pending_output(size_t *length);
void zk_placeholder_discard_output(void);

#endif /* LIBZK_ZKCOMM_H */

/*
 * access/printtup.h
 *    Receivers that send rows to the client, and the debug receiver of single-user mode.
 *
 * PLACEHOLDER until the protocol's row output exists: the entries the destination factory
 * refers to.
 */
#ifndef ACCESS_PRINTTUP_H
#define ACCESS_PRINTTUP_H

#include "tcop/dest.h"

/* A client row sender for dest_remote or dest_remote_execute. */
DestReceiver *printtup_create_DR(CommandDestKind kind);

/* The operations of the debug receiver, which prints rows on the console. */
bool debugtup(struct TupleTableSlot *slot, DestReceiver *self);
void debugStartup(DestReceiver *self, int operation, struct TupleDescData *typeinfo);

#endif /* ACCESS_PRINTTUP_H */

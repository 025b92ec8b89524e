/*
 * access/printtup.h
 *    Receivers that write result rows as protocol messages (RowDescription 'T' and DataRow
 *    'D'), and the one that prints rows on standard output in single-user and bootstrap mode.
 */
#ifndef ACCESS_PRINTTUP_H
#define ACCESS_PRINTTUP_H

#include "access/tupdesc.h"
#include "lib/stringinfo.h"
#include "tcop/dest.h"

struct List;
struct PortalData;
struct TupleTableSlot;

/*
 * A new client receiver of the kind (dest_remote also sends the row description at start-up);
 * it applies the format codes of the portal given by SetRemoteDestReceiverParams.
 */
DestReceiver *printtup_create_DR(CommandDestKind kind);
void SetRemoteDestReceiverParams(DestReceiver *self, struct PortalData *portal);

/*
 * Builds and sends the RowDescription message of the descriptor in buf (kept for reuse):
 * origins from the non-junk entries of targets (or 0), format codes from formats (or 0).
 */
void SendRowDescriptionMessage(StringInfo buf, TupleDesc typeinfo, struct List *targets,
                               int16 *formats);

/* The simple client receiver of built-in commands: int8, int4, oid and text columns. */
void printsimple_startup(DestReceiver *self, int operation, TupleDesc tupdesc);
bool printsimple(struct TupleTableSlot *slot, DestReceiver *self);

/* The debug receiver: rows printed on standard output. */
void debugStartup(DestReceiver *self, int operation, TupleDesc typeinfo);
bool debugtup(struct TupleTableSlot *slot, DestReceiver *self);

#endif /* ACCESS_PRINTTUP_H */

/*
 * access/printsimple.h
 *    The simple client receiver: rows of text sent without a portal.
 *
 * PLACEHOLDER until the protocol's row output exists: the operations the destination factory
 * refers to.
 */
#ifndef ACCESS_PRINTSIMPLE_H
#define ACCESS_PRINTSIMPLE_H

#include "tcop/dest.h"

bool printsimple(struct TupleTableSlot *slot, DestReceiver *self);
void printsimple_startup(DestReceiver *self, int operation, struct TupleDescData *tupdesc);

#endif /* ACCESS_PRINTSIMPLE_H */

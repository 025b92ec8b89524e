/*
 * printsimple.cpp
 *    The simple client receiver: rows of text sent without a portal.
 *
 * PLACEHOLDER until the protocol's row output exists: no row can be sent yet.
 */
#include "norvex.h"

#include "access/printsimple.h"

bool
printsimple(struct TupleTableSlot *slot, DestReceiver *self)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("sending rows to the client is not available in this build yet"));
    return false;
}

void
printsimple_startup(DestReceiver *self, int operation, struct TupleDescData *tupdesc)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("sending rows to the client is not available in this build yet"));
}

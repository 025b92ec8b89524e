/*
 * printtup.cpp
 *    Receivers that send rows to the client, and the debug receiver of single-user mode.
 *
 * PLACEHOLDER until the protocol's row output exists: no receiver can send or print a row
 * yet, so asking for one is an error.
 */
#include "norvex.h"

#include "access/printtup.h"

DestReceiver *
printtup_create_DR(CommandDestKind kind)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("sending rows to the client is not available in this build yet"));
    return nullptr;
}

bool
debugtup(struct TupleTableSlot *slot, DestReceiver *self)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("printing rows on the console is not available in this build yet"));
    return false;
}

void
debugStartup(DestReceiver *self, int operation, struct TupleDescData *typeinfo)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("printing rows on the console is not available in this build yet"));
}

/*
 * tstoreReceiver.cpp
 *    The receiver that appends rows to a tuple store.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "executor/tstoreReceiver.h"

DestReceiver *
CreateTuplestoreDestReceiver(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("storing rows in a tuple store is not available in this build yet"));
    return nullptr;
}

void
SetTuplestoreDestReceiverParams(DestReceiver *self, struct Tuplestorestate *store,
                                MemoryContext context, bool detoast)
{
}

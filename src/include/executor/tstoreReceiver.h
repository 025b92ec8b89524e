/*
 * executor/tstoreReceiver.h
 *    The receiver that appends rows to a tuple store.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls, and its parameters.
 */
#ifndef EXECUTOR_TSTORERECEIVER_H
#define EXECUTOR_TSTORERECEIVER_H

#include "tcop/dest.h"

DestReceiver *CreateTuplestoreDestReceiver(void);
struct Tuplestorestate;
/* Where the receiver puts its rows: the store, in its context, detoasted or not. */
void SetTuplestoreDestReceiverParams(DestReceiver *self, struct Tuplestorestate *store,
                                     MemoryContext context, bool detoast);

#endif /* EXECUTOR_TSTORERECEIVER_H */

/*
 * executor/tstoreReceiver.h
 *    The receiver that appends rows to a tuple store.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef EXECUTOR_TSTORERECEIVER_H
#define EXECUTOR_TSTORERECEIVER_H

#include "tcop/dest.h"

DestReceiver *CreateTuplestoreDestReceiver(void);

#endif /* EXECUTOR_TSTORERECEIVER_H */

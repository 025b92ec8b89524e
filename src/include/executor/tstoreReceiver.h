/*
 * executor/tstoreReceiver.h
 *    The receiver that appends every row it is given to a tuple store, optionally fetching
 *    out-of-line values first or converting the rows to another row type.
 */
#ifndef EXECUTOR_TSTORERECEIVER_H
#define EXECUTOR_TSTORERECEIVER_H

#include "access/tupdesc.h"
#include "tcop/dest.h"

struct Tuplestorestate;

/* A receiver of kind dest_tuplestore with no parameters yet. */
DestReceiver *CreateTuplestoreDestReceiver(void);

/*
 * Where the receiver puts its rows: the store, appended to in context. With detoast, values
 * kept out of line are fetched first so the rows outlive what they point to. With
 * target_tupdesc, rows are converted to it by column position, and a mismatch is an error
 * with map_failure_msg as its text.
 */
void SetTuplestoreDestReceiverParams(DestReceiver *self, struct Tuplestorestate *tStore,
                                     MemoryContext tContext, bool detoast,
                                     TupleDesc target_tupdesc, const char *map_failure_msg);

#endif /* EXECUTOR_TSTORERECEIVER_H */

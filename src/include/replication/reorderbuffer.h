/*
 * replication/reorderbuffer.h
 *    The reorder buffer of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: the start-up clean-up and the command ids of
 * catalog rows (see reorderbuffer.cpp).
 */
#ifndef REPLICATION_REORDERBUFFER_H
#define REPLICATION_REORDERBUFFER_H

/* At start-up: removes files that spilled transactions left behind. */
void StartupReorderBuffer(void);
#include "access/htup.h"
#include "storage/buf.h"
#include "utils/snapshot.h"

struct DynamicHashTable;

/*
 * The real command ids of a catalog row version changed by the decoded transaction, looked
 * up in the map of its new-command-id records; false when not (yet) known.
 */
bool ResolveCminCmaxDuringDecoding(struct DynamicHashTable *tuplecid_data, Snapshot snapshot,
                                   HeapTuple htup, Buffer buffer, CommandId *cmin,
                                   CommandId *cmax);

#endif /* REPLICATION_REORDERBUFFER_H */

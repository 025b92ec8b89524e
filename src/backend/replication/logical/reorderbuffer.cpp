/*
 * reorderbuffer.cpp
 *    The reorder buffer of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: no transaction is ever spilled to disk, so
 * start-up has no files to remove; no transaction is decoded, so no command ids of catalog
 * rows are known.
 */
#include "norvex.h"

#include "replication/reorderbuffer.h"

void
StartupReorderBuffer(void)
{
}

bool
ResolveCminCmaxDuringDecoding(struct DynamicHashTable *tuplecid_data, Snapshot snapshot, HeapTuple htup,
                              Buffer buffer, CommandId *cmin, CommandId *cmax)
{
    return false;
}

/*
 * reorderbuffer.cpp
 *    The reorder buffer of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: no transaction is ever spilled to disk, so
 * start-up has no files to remove.
 */
#include "norvex.h"

#include "replication/reorderbuffer.h"

void
StartupReorderBuffer(void)
{
}

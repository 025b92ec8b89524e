/*
 * xloginsert.cpp
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: no record is ever assembled, so no buffers
 * are needed.
 */
#include "norvex.h"

#include "access/xloginsert.h"

void
InitXLogInsert(void)
{
}

/*
 * xloginsert.cpp
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: no buffers are needed, and a record that
 * callers assemble is dropped: there is no log to insert it into, and its position is the
 * invalid position 0.
 */
#include "norvex.h"

#include "access/xloginsert.h"

void
InitXLogInsert(void)
{
}

void
XLogBeginInsert(void)
{
}

void
XLogRegisterData(const void *data, uint32 len)
{
}

XLogRecPtr
XLogInsert(RmgrId rmid, uint8 info)
{
    return InvalidXLogRecPtr;
}

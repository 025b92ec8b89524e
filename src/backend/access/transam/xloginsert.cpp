/*
 * xloginsert.cpp
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: no buffers are needed, and a record that
 * callers assemble is dropped: there is no log to insert it into, and its position is the
 * invalid position 0. No page image for a hint-bit change is ever needed (there is no redo
 * position for a page to fall behind).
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

XLogRecPtr
XLogSaveBufferForHint(int buffer, bool buffer_std)
{
    return InvalidXLogRecPtr;
}

/*
 * xloginsert.cpp
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: no record is ever assembled, so no buffers
 * are needed, and no page image for a hint-bit change is ever needed (there is no redo
 * position for a page to fall behind).
 */
#include "norvex.h"

#include "access/xloginsert.h"

void
InitXLogInsert(void)
{
}

XLogRecPtr
XLogSaveBufferForHint(int buffer, bool buffer_std)
{
    return InvalidXLogRecPtr;
}

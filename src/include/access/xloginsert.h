/*
 * access/xloginsert.h
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: the per-process set-up, the assembly of
 * a record from its data pieces, and the image of a page for a hint-bit change, which is
 * never needed without a log.
 */
#ifndef ACCESS_XLOGINSERT_H
#define ACCESS_XLOGINSERT_H

#include "access/xlogdefs.h"

/* The resource manager a record belongs to. */
typedef uint8 RmgrId;

/* Allocates the process's buffers for assembling log records. */
void InitXLogInsert(void);

/* Starts a record; registers a piece of its main data; inserts it and gives its end. */
void XLogBeginInsert(void);
void XLogRegisterData(const void *data, uint32 len);
XLogRecPtr XLogInsert(RmgrId rmid, uint8 info);

/*
 * Logs a full-page image of the buffer for a hint-bit change; the record's position, or 0
 * when no image is needed. The caller has set its delay-checkpoint-start flag.
 */
XLogRecPtr XLogSaveBufferForHint(int buffer, bool buffer_std);

#endif /* ACCESS_XLOGINSERT_H */

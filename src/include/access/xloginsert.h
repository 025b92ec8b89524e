/*
 * access/xloginsert.h
 *    Assembly of write-ahead log records.
 *
 * PLACEHOLDER until the write-ahead log exists: only the per-process set-up.
 */
#ifndef ACCESS_XLOGINSERT_H
#define ACCESS_XLOGINSERT_H

/* Allocates the process's buffers for assembling log records. */
void InitXLogInsert(void);

#endif /* ACCESS_XLOGINSERT_H */

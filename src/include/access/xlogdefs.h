/*
 * access/xlogdefs.h
 *    Positions in the write-ahead log, segment numbers, timeline identifiers and the other
 *    small types that every user of the log names.
 */
#ifndef ACCESS_XLOGDEFS_H
#define ACCESS_XLOGDEFS_H

/* A byte position in the log stream; 0 is invalid. */
typedef uint64 XLogRecPtr;
#define InvalidXLogRecPtr 0
#define XLogRecPtrIsInvalid(r) ((r) == InvalidXLogRecPtr)

/* The two halves of a position for its "%X/%X" text form. */
#define LSN_FORMAT_ARGS(lsn) ((uint32) ((lsn) >> 32)), ((uint32) (lsn))

/* A segment number: a position divided by the segment size. */
typedef uint64 XLogSegNo;

/* A timeline: the history a log position belongs to. */
typedef uint32 TimeLineID;

/* The resource manager that replays a record. */
typedef uint8 RmgrId;

/* A replication origin; 0 is none. */
typedef uint16 RepOriginId;
#define InvalidRepOriginId 0

#endif /* ACCESS_XLOGDEFS_H */

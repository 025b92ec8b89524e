/*
 * access/xlogdefs.h
 *    Positions in the write-ahead log and timeline identifiers.
 */
#ifndef ACCESS_XLOGDEFS_H
#define ACCESS_XLOGDEFS_H

/* A byte position in the log stream; 0 is invalid. */
typedef uint64 XLogRecPtr;
#define InvalidXLogRecPtr 0

/* A timeline: the history a log position belongs to. */
typedef uint32 TimeLineID;

#endif /* ACCESS_XLOGDEFS_H */

/*
 * access/xlogarchive.h
 *    Archive status of log segments: queuing finished segments for the archiver and asking
 *    whether a segment may be removed.
 *
 * PLACEHOLDER until archiving exists: see xlogarchive.cpp.
 */
#ifndef ACCESS_XLOGARCHIVE_H
#define ACCESS_XLOGARCHIVE_H

#include "access/xlogdefs.h"

/* Marks a finished segment ready for the archiver. */
void XLogArchiveNotifySeg(XLogSegNo segno, TimeLineID tli);
/* Whether the segment file (a name in the log directory) may be removed or recycled. */
bool XLogArchiveCheckDone(const char *xlog);
/* Whether the segment still waits for the archiver. */
bool XLogArchiveIsReady(const char *xlog);
/* Removes the archive status files of a segment that is gone. */
void XLogArchiveCleanup(const char *xlog);

#endif /* ACCESS_XLOGARCHIVE_H */

/*
 * access/xlogarchive.h
 *    Archive status of log segments: queuing finished segments for the archiver and asking
 *    whether a segment may be removed.
 *
 * PLACEHOLDER until archiving exists: see xlogarchive.cpp.
 */
#ifndef ACCESS_XLOGARCHIVE_H
#define ACCESS_XLOGARCHIVE_H

#include <sys/types.h>

#include "access/xlogdefs.h"

/* Marks a finished segment ready for the archiver. */
void XLogArchiveNotifySeg(XLogSegNo segno, TimeLineID tli);
/* Whether the segment file (a name in the log directory) may be removed or recycled. */
bool XLogArchiveCheckDone(const char *xlog);
/* Whether the segment still waits for the archiver. */
bool XLogArchiveIsReady(const char *xlog);
/* Removes the archive status files of a segment that is gone. */
void XLogArchiveCleanup(const char *xlog);

/* Fetches an archived file through restore_command into path; false when it is not there. */
bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
                         off_t expectedSize, bool cleanupEnabled);
/* Moves a restored file into qz_wal under its own name. */
void KeepFileRestoredFromArchive(const char *path, const char *xlogfname);

#endif /* ACCESS_XLOGARCHIVE_H */

/*
 * xlogarchive.cpp
 *    Archive status of log segments.
 *
 * PLACEHOLDER until archiving exists: no segment is queued for the archiver and none
 * waits for it, so every segment counts as archived (what holds while archive_mode is
 * off) and there are no status files to remove.
 */
#include "norvex.h"

#include "access/xlogarchive.h"

void
XLogArchiveNotifySeg(XLogSegNo segno, TimeLineID tli)
{
}

bool
XLogArchiveCheckDone(const char *xlog)
{
    return true;
}

bool
XLogArchiveIsReady(const char *xlog)
{
    return false;
}

void
XLogArchiveCleanup(const char *xlog)
{
}

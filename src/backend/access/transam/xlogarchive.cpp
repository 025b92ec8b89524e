/*
 * xlogarchive.cpp
 *    Archive status of log segments.
 *
 * PLACEHOLDER until archiving exists: no segment is queued for the archiver and none
 * waits for it, so every segment counts as archived (what holds while archive_mode is
 * off) and there are no status files to remove. Restoring from the archive finds nothing,
 * so recovery reads qz_wal only.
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

bool
RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
                    off_t expectedSize, bool cleanupEnabled)
{
    path[0] = '\0';
    return false;
}

void
KeepFileRestoredFromArchive(const char *path, const char *xlogfname)
{
}

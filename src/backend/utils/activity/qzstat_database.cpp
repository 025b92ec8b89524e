/*
 * qzstat_database.cpp
 *    Per-database cumulative statistics.
 *
 * PLACEHOLDER until the statistics subsystem exists: only the recorded session end cause,
 * which error reporting sets when a session ends with FATAL; deadlocks, recovery conflicts,
 * temporary files and checksum failures are not counted.
 */
#include "norvex.h"

#include "qzstat.h"

SessionEndType qzStatSessionEndCause = DISCONNECT_NORMAL;

void
qzstat_report_deadlock(void)
{
}

void
qzstat_report_recovery_conflict(int reason)
{
}

void
qzstat_report_tempfile(size_t filesize)
{
}

void
qzstat_report_checksum_failures_in_db(Oid dboid, int failurecount)
{
}

/*
 * qzstat_database.cpp
 *    Per-database cumulative statistics.
 *
 * PLACEHOLDER until the statistics subsystem exists: only the recorded session end cause
 * (deadlocks are not counted yet),
 * which error reporting sets when a session ends with FATAL.
 */
#include "norvex.h"

#include "qzstat.h"

SessionEndType qzStatSessionEndCause = DISCONNECT_NORMAL;

void
qzstat_report_deadlock(void)
{
}

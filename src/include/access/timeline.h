/*
 * access/timeline.h
 *    Timeline histories: for a timeline, the timelines it descends from and where each of
 *    them was left (newest first).
 */
#ifndef ACCESS_TIMELINE_H
#define ACCESS_TIMELINE_H

#include "access/xlogdefs.h"
#include "nodes/qz_list.h"

/* One timeline of a history: it holds the log from begin up to (not including) end. */
typedef struct TimeLineHistoryEntry
{
    TimeLineID tli;
    XLogRecPtr begin; /* 0 = from the start of the log */
    XLogRecPtr end;   /* 0 = still current */
} TimeLineHistoryEntry;

/* The history of a timeline, newest first. */
List *readTimeLineHistory(TimeLineID targetTLI);
bool existsTimeLineHistory(TimeLineID probeTLI);
TimeLineID findNewestTimeLine(TimeLineID startTLI);
void restoreTimeLineHistoryFiles(TimeLineID begin, TimeLineID end);

/* Lookups in a history list. */
bool tliInHistory(TimeLineID tli, List *expectedTLEs);
TimeLineID tliOfPointInHistory(XLogRecPtr ptr, List *history);
XLogRecPtr tliSwitchPoint(TimeLineID tli, List *history, TimeLineID *nextTLI);

#endif /* ACCESS_TIMELINE_H */

/*
 * timeline.cpp
 *    Timeline histories and lookups in them.
 *
 * PLACEHOLDER until timeline history files exist: every timeline's history is the timeline
 * alone, holding the whole log; no history file exists, the newest timeline is the one
 * asked about and there is nothing to restore. The lookups in a history list are real.
 */
#include "norvex.h"

#include "access/timeline.h"

List *
readTimeLineHistory(TimeLineID targetTLI)
{
    TimeLineHistoryEntry *entry = (TimeLineHistoryEntry *) palloc(sizeof(TimeLineHistoryEntry));
    entry->tli = targetTLI;
    entry->begin = InvalidXLogRecPtr;
    entry->end = InvalidXLogRecPtr;
    return list_make1(entry);
}

bool
existsTimeLineHistory(TimeLineID probeTLI)
{
    return false;
}

TimeLineID
findNewestTimeLine(TimeLineID startTLI)
{
    return startTLI;
}

void
restoreTimeLineHistoryFiles(TimeLineID begin, TimeLineID end)
{
}

bool
tliInHistory(TimeLineID tli, List *expectedTLEs)
{
    ListCell *cell;
    foreach(cell, expectedTLEs) {
        if (((TimeLineHistoryEntry *) lfirst(cell))->tli == tli)
            return true;
    }
    return false;
}

TimeLineID
tliOfPointInHistory(XLogRecPtr ptr, List *history)
{
    ListCell *cell;
    foreach(cell, history) {
        TimeLineHistoryEntry *entry = (TimeLineHistoryEntry *) lfirst(cell);
        if ((entry->begin == InvalidXLogRecPtr || ptr >= entry->begin) &&
            (entry->end == InvalidXLogRecPtr || ptr < entry->end))
            return entry->tli;
    }
    elog(ERROR, "timeline history was not contiguous");
}

XLogRecPtr
tliSwitchPoint(TimeLineID tli, List *history, TimeLineID *nextTLI)
{
    ListCell *cell;
    if (nextTLI != nullptr)
        *nextTLI = 0;
    foreach(cell, history) {
        TimeLineHistoryEntry *entry = (TimeLineHistoryEntry *) lfirst(cell);
        if (entry->tli == tli)
            return entry->end;
        if (nextTLI != nullptr)
            *nextTLI = entry->tli;
    }
    ereport(ERROR, errmsg("requested timeline %u is not in this server's history", tli));
}

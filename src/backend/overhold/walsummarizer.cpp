/*
 * walsummarizer.cpp
 *    The log-summary writer process.
 *
 * PLACEHOLDER until this area is built: the log-summary writer's state takes no room in the
 * main segment and holds nothing yet; no writer runs, so none is woken and nothing waits to
 * be summarised.
 */
#include "norvex.h"

#include "overhold/walsummarizer.h"

Size
WalSummarizerShmemSize(void)
{
    return 0;
}

void
WalSummarizerShmemInit(void)
{
}

void
WakeupWalSummarizer(void)
{
}

XLogRecPtr
GetOldestUnsummarizedLSN(TimeLineID *tli, bool *lsn_is_exact)
{
    return InvalidXLogRecPtr;
}

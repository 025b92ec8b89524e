/*
 * walsummarizer.cpp
 *    The log-summary writer process.
 *
 * PLACEHOLDER until this area is built: the log-summary writer's state takes no room in the
 * main segment and holds nothing yet.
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

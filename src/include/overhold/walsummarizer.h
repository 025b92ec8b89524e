/*
 * overhold/walsummarizer.h
 *    The log-summary writer process.
 */
#ifndef OVERHOLD_WALSUMMARIZER_H
#define OVERHOLD_WALSUMMARIZER_H

#include "access/xlogdefs.h"

/* Size and create-or-attach of the log-summary writer's state in the main segment. */
Size WalSummarizerShmemSize(void);
void WalSummarizerShmemInit(void);

/* Wakes the log-summary writer after a checkpoint. */
void WakeupWalSummarizer(void);
/* The oldest position not yet summarised (0 when summarising is off), with its timeline. */
XLogRecPtr GetOldestUnsummarizedLSN(TimeLineID *tli, bool *lsn_is_exact);

#endif /* OVERHOLD_WALSUMMARIZER_H */

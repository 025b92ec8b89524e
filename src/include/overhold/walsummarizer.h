/*
 * overhold/walsummarizer.h
 *    The log-summary writer process.
 */
#ifndef OVERHOLD_WALSUMMARIZER_H
#define OVERHOLD_WALSUMMARIZER_H

/* Size and create-or-attach of the log-summary writer's state in the main segment. */
Size WalSummarizerShmemSize(void);
void WalSummarizerShmemInit(void);

#endif /* OVERHOLD_WALSUMMARIZER_H */

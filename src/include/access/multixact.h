/*
 * access/multixact.h
 *    Multixacts: sets of transactions locking one row.
 */
#ifndef ACCESS_MULTIXACT_H
#define ACCESS_MULTIXACT_H

/* Size and create-or-attach of the multixact buffers and state in the main segment. */
Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);

#endif /* ACCESS_MULTIXACT_H */

/*
 * access/twophase.h
 *    Prepared transactions (two-phase commit).
 */
#ifndef ACCESS_TWOPHASE_H
#define ACCESS_TWOPHASE_H

/* Size and create-or-attach of the prepared-transaction state in the main segment. */
Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

#endif /* ACCESS_TWOPHASE_H */

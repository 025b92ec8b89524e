/*
 * overhold/qzarch.h
 *    The log archiver process.
 */
#ifndef OVERHOLD_QZARCH_H
#define OVERHOLD_QZARCH_H

/* Size and create-or-attach of the archiver's state in the main segment. */
Size QzArchShmemSize(void);
void QzArchShmemInit(void);

#endif /* OVERHOLD_QZARCH_H */

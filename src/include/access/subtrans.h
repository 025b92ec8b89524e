/*
 * access/subtrans.h
 *    The subtransaction parent log.
 */
#ifndef ACCESS_SUBTRANS_H
#define ACCESS_SUBTRANS_H

/* Size and create-or-attach of the subtransaction map's buffers in the main segment. */
Size SUBTRANSShmemSize(void);
void SUBTRANSShmemInit(void);

#endif /* ACCESS_SUBTRANS_H */

/*
 * access/xlogrecovery.h
 *    Recovery and its targets.
 */
#ifndef ACCESS_XLOGRECOVERY_H
#define ACCESS_XLOGRECOVERY_H

/* Size and create-or-attach of the recovery state in the main segment. */
Size XLogRecoveryShmemSize(void);
void XLogRecoveryShmemInit(void);

#endif /* ACCESS_XLOGRECOVERY_H */

/*
 * access/xlogrecovery.h
 *    Recovery and its targets.
 *
 * PLACEHOLDER until recovery exists: whether recovery has reached a consistent state.
 */
#ifndef ACCESS_XLOGRECOVERY_H
#define ACCESS_XLOGRECOVERY_H

extern QZ_EXPORT bool reachedConsistency;

/* Size and create-or-attach of the recovery state in the main segment. */
Size XLogRecoveryShmemSize(void);
void XLogRecoveryShmemInit(void);

#endif /* ACCESS_XLOGRECOVERY_H */

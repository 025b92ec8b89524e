/*
 * access/xlogutils.h
 *    What log replay tells other code: whether this process replays the log, and the
 *    forgetting of a dropped relation's remembered invalid pages.
 *
 * PLACEHOLDER until log replay exists: no process ever replays the log.
 */
#ifndef ACCESS_XLOGUTILS_H
#define ACCESS_XLOGUTILS_H

#include "storage/relfilelocator.h"

/* True in the process that replays the log. */
extern QZ_EXPORT bool InRecovery;

/* During replay, forgets the invalid pages remembered for a fork that is being dropped. */
void XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum);

/* How far standby support of replay has come. */
typedef enum HotStandbyState
{
    STANDBY_DISABLED = 0,
    STANDBY_INITIALIZED = 1,
    STANDBY_SNAPSHOT_PENDING = 2,
    STANDBY_SNAPSHOT_READY = 3,
} HotStandbyState;

extern QZ_EXPORT int standbyState;

#endif /* ACCESS_XLOGUTILS_H */

/*
 * lock.cpp
 *    The heavyweight lock manager.
 *
 * PLACEHOLDER until the locking subsystem builds the lock manager: no process takes a
 * heavyweight lock yet, so a resource owner never has locks to hand over or release, a
 * process has no lock tables to set up, and releasing all locks has nothing to do.
 * Its area of the main segment (the heavyweight lock tables) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "storage/lock.h"

void
LockReassignCurrentOwner(LOCALLOCK **locks, int count)
{
    Assert(count == 0 || locks != nullptr);
}

void
LockReleaseCurrentOwner(LOCALLOCK **locks, int count)
{
    Assert(count == 0 || locks != nullptr);
}

void
InitLockManagerAccess(void)
{
}

void
LockReleaseAll(LOCKMETHODID lockmethodid, bool allLocks)
{
    Assert(lockmethodid == DEFAULT_LOCKMETHOD || lockmethodid == USER_LOCKMETHOD);
}

Size
LockManagerShmemSize(void)
{
    return 0;
}

void
LockManagerShmemInit(void)
{
}

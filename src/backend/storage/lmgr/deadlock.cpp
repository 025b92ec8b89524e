/*
 * deadlock.cpp
 *    Deadlock detection among heavyweight-lock waiters.
 *
 * PLACEHOLDER until the lock manager exists: no process waits for a heavyweight lock, so
 * the detector needs no work space.
 */
#include "norvex.h"

#include "storage/lock.h"

void
InitDeadLockChecking(void)
{
}

/*
 * storage/lmgr.h
 *    Heavyweight locks on relations and other objects.
 *
 * PLACEHOLDER until the lock manager exists: only the lock on shared objects that session
 * start-up takes on its database.
 */
#ifndef STORAGE_LMGR_H
#define STORAGE_LMGR_H

#include "storage/lockdefs.h"

/* Locks a cluster-wide object until transaction end, waiting for conflicting holders. */
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);

#endif /* STORAGE_LMGR_H */

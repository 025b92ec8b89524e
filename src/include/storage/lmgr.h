/*
 * storage/lmgr.h
 *    Heavyweight locks on relations and other objects.
 *
 * PLACEHOLDER until the lock manager exists: the lock on shared objects that session
 * start-up takes on its database, and relation locks kept in a table of this process only
 * (see lmgr.cpp).
 */
#ifndef STORAGE_LMGR_H
#define STORAGE_LMGR_H

#include "storage/lockdefs.h"

/* Locks a cluster-wide object until transaction end, waiting for conflicting holders. */
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);

/* Locks the relation in the mode, waiting for conflicting holders. */
void LockRelationOid(Oid relid, LOCKMODE lockmode);
/* Releases one hold of that lock, by relation identifier or by lock identity. */
void UnlockRelationOid(Oid relid, LOCKMODE lockmode);
void UnlockRelationId(const LockRelId *relid, LOCKMODE lockmode);
/* Whether this process holds the lock in the mode (or, with orstronger, a stronger one). */
bool CheckRelationOidLockedByMe(Oid relid, LOCKMODE lockmode, bool orstronger);

#endif /* STORAGE_LMGR_H */

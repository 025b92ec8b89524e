/*
 * lmgr.cpp
 *    Heavyweight locks on relations and other objects.
 *
 * PLACEHOLDER until the lock manager exists: locks cannot be taken, and taking one on an
 * object is an internal error, since no catalog object can be found to lock yet.
 */
#include "norvex.h"

#include "storage/lmgr.h"

void
LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    elog(ERROR, "heavyweight locks cannot be taken yet (object %u of catalog %u)", objid,
         classid);
}

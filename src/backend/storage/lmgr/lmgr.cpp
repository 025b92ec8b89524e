/*
 * lmgr.cpp
 *    Heavyweight locks on relations and other objects.
 *
 * PLACEHOLDER until the lock manager exists. Locks on shared objects cannot be taken, and
 * taking one is an internal error, since no catalog object can be found to lock yet.
 * Relation locks are counted in a table of this process only, never waited for nor seen by
 * other processes: no relation can be opened outside tests until the relation cache exists,
 * so no two processes can conflict yet. The table forgets nothing at transaction end; every
 * caller releases what it took.
 */
#include "norvex.h"

#include "storage/lmgr.h"
#include "utils/memutils.h"

void
LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    elog(ERROR, "heavyweight locks cannot be taken yet (object %u of catalog %u)", objid,
         classid);
}

/* One relation lock held by this process: how often in each mode. */
struct HeldRelationLock
{
    Oid relid;
    int counts[AccessExclusiveLock + 1];
};

static HeldRelationLock *held_locks = nullptr;
static int held_lock_count = 0;
static int held_lock_capacity = 0;

static HeldRelationLock *
find_held_lock(Oid relid)
{
    for (int i = 0; i < held_lock_count; i++)
        if (held_locks[i].relid == relid)
            return &held_locks[i];
    return nullptr;
}

void
LockRelationOid(Oid relid, LOCKMODE lockmode)
{
    Assert(lockmode > NoLock && lockmode <= AccessExclusiveLock);
    HeldRelationLock *held = find_held_lock(relid);
    if (held == nullptr) {
        if (held_lock_count == held_lock_capacity) {
            int capacity = held_lock_capacity == 0 ? 16 : held_lock_capacity * 2;
            held_locks = held_locks == nullptr
                             ? (HeldRelationLock *) MemoryContextAlloc(
                                   TopMemoryContext, capacity * sizeof(HeldRelationLock))
                             : (HeldRelationLock *) repalloc(held_locks,
                                                             capacity * sizeof(HeldRelationLock));
            held_lock_capacity = capacity;
        }
        held = &held_locks[held_lock_count++];
        memset(held, 0, sizeof(*held));
        held->relid = relid;
    }
    held->counts[lockmode]++;
}

void
UnlockRelationOid(Oid relid, LOCKMODE lockmode)
{
    HeldRelationLock *held = find_held_lock(relid);
    if (held == nullptr || held->counts[lockmode] == 0) {
        elog(WARNING, "you don't own a lock of type %d", lockmode);
        return;
    }
    held->counts[lockmode]--;
}

void
UnlockRelationId(const LockRelId *relid, LOCKMODE lockmode)
{
    UnlockRelationOid(relid->relId, lockmode);
}

bool
CheckRelationOidLockedByMe(Oid relid, LOCKMODE lockmode, bool orstronger)
{
    const HeldRelationLock *held = find_held_lock(relid);
    if (held == nullptr)
        return false;
    if (held->counts[lockmode] > 0)
        return true;
    if (orstronger)
        for (int mode = lockmode + 1; mode <= AccessExclusiveLock; mode++)
            if (held->counts[mode] > 0)
                return true;
    return false;
}

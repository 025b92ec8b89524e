/*
 * lock.cpp
 *    The heavyweight lock manager: acquisition and release of named locks in ten modes, the
 *    per-owner hold counts of the local table, the fast path for weak relation locks with the
 *    strong-lock counts, virtual-transaction locks, and the shared bookkeeping that the wait
 *    protocol (proc.cpp) and the deadlock detector (deadlock.cpp) build on.
 *
 * Shared state: "LOCK hash" (one LOCK per locked object) and "PROCLOCK hash" (one PROCLOCK
 * per process and object), both split into 16 partitions by the tag's hash code; a PROCLOCK's
 * hash is derived from its LOCK's, so both land in one partition and one lightweight lock
 * covers them. Weak relation locks of the process's own database (modes 1 to 3) are recorded
 * in the fast-path slots of the process's own QZPROC instead; a strong relation lock (modes
 * 5 to 10) first raises the strong count of its partition of 1024 and then moves every
 * fast-path hold of its relation into the shared tables.
 *
 * Process-local state: "LOCALLOCK hash" (one entry per tag and mode asked for) counts holds
 * per resource owner, so a re-request or any release but the last touches nothing shared.
 *
 * Invariants:
 *  - LOCK.grantedModes bit n is set exactly while grantCount[n] > 0; waitedModes bit n
 *    exactly while requestCount[n] > grantCount[n]; a LOCK exists exactly while
 *    totalRequests > 0. All of it changes only under the partition lock, exclusively.
 *  - A PROCLOCK exists while its process holds a mode or has a request pending on the lock.
 *  - A LOCALLOCK's holdCount is the sum of its owner counts.
 *  - Lock order: a process's own fastPathLock before a partition lock, never after; several
 *    partition locks only in increasing order.
 *  - A strong count taken by an acquisition is either handed to the entry it granted
 *    (holdsStrongCount) or given back by AbortStrongLockAcquire on every failure path.
 */
#include "norvex.h"

#include "access/twophase.h"
#include "access/xlog.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"

/* ----------------------------------------------------------------
 * Lock methods
 * ----------------------------------------------------------------
 */

static const LOCKMASK LockConflicts[] = {
    0,
    /* AccessShareLock */
    LOCKBIT_ON(AccessExclusiveLock),
    /* RowShareLock */
    LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* RowExclusiveLock */
    LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareUpdateExclusiveLock */
    LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareRowExclusiveLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ExclusiveLock */
    LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
        LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* AccessExclusiveLock */
    LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
        LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* The application modes conflict only among themselves. */
    /* ApplicationShareLock */
    LOCKBIT_ON(ApplicationExclusiveLock),
    /* ApplicationExclusiveLock */
    LOCKBIT_ON(ApplicationShareLock) | LOCKBIT_ON(ApplicationExclusiveLock),
};

static const char *const lock_mode_names[] = {
    "INVALID",
    "AccessShareLock",
    "RowShareLock",
    "RowExclusiveLock",
    "ShareUpdateExclusiveLock",
    "ShareLock",
    "ShareRowExclusiveLock",
    "ExclusiveLock",
    "AccessExclusiveLock",
    "ApplicationShareLock",
    "ApplicationExclusiveLock",
};

StaticAssertDecl(lengthof(LockConflicts) == ApplicationExclusiveLock + 1, "one mask per mode");
StaticAssertDecl(lengthof(lock_mode_names) == ApplicationExclusiveLock + 1, "one name per mode");

static const bool lock_trace_off = false;

const LockMethodData default_lockmethod = {
    ApplicationExclusiveLock, LockConflicts, lock_mode_names, &lock_trace_off};

static const LockMethodData user_lockmethod = {
    ApplicationExclusiveLock, LockConflicts, lock_mode_names, &lock_trace_off};

static const LockMethod LockMethods[] = {nullptr, &default_lockmethod, &user_lockmethod};

const char *const LockTagTypeNames[] = {
    "relation",  "extend",      "frozenid", "page",     "tuple",    "transactionid",
    "virtualxid", "spectoken",  "object",   "userlock", "advisory", "applytransaction",
};

StaticAssertDecl(lengthof(LockTagTypeNames) == LOCKTAG_LAST_TYPE + 1, "one name per tag type");

/* ----------------------------------------------------------------
 * State
 * ----------------------------------------------------------------
 */

static DynamicHashTable *LockMethodLockHash;
static DynamicHashTable *LockMethodProcLockHash;
static DynamicHashTable *LockMethodLocalHash;

/* "Fast Path Strong Relation Lock Data": 4 + 4,096 bytes. */
typedef struct FastPathStrongRelationLockData
{
    slock_t mutex;
    uint32 count[STRONG_LOCK_PARTITIONS];
} FastPathStrongRelationLockData;

static FastPathStrongRelationLockData *FastPathStrongRelationLocks;

/* The entry whose strong count the current acquisition took and has not handed over. */
static LOCALLOCK *strongAcquireInProgress;

/* The lock this process sleeps for, and the owner to count it for. */
static LOCALLOCK *awaitedLock;
static ResourceOwner awaitedOwner;

/* Slots in use per fast-path group, as this process last counted them. */
static int FastPathGroupUseCounts[FP_LOCK_GROUPS_PER_BACKEND_MAX];

/* ----------------------------------------------------------------
 * Fast-path helpers
 * ----------------------------------------------------------------
 */

#define FAST_PATH_BITS_PER_SLOT 3
#define FAST_PATH_LOCKNUMBER_OFFSET 1
#define FAST_PATH_MASK ((1 << FAST_PATH_BITS_PER_SLOT) - 1)

static inline uint32
fast_path_group(Oid relid)
{
    return (uint32) (((uint64) relid * 49157) % (uint64) FastPathLockGroupsPerBackend);
}

static inline uint64
fast_path_slot_bits(QZPROC *proc, uint32 group, int index)
{
    return (proc->fastPathModes[group] >> (FAST_PATH_BITS_PER_SLOT * index)) & FAST_PATH_MASK;
}

static inline uint64
fast_path_mode_bit(int index, LOCKMODE mode)
{
    return (uint64) 1 << (FAST_PATH_BITS_PER_SLOT * index + mode - FAST_PATH_LOCKNUMBER_OFFSET);
}

static inline Oid *
fast_path_relation(QZPROC *proc, uint32 group, int index)
{
    return &proc->fastPathRelations[group * FAST_PATH_SLOTS_PER_GROUP + index];
}

/* Weak relation lock of this process's own database. */
static inline bool
eligible_for_fast_path(const LockTag *tag, LOCKMODE mode)
{
    return tag->method == DEFAULT_LOCKMETHOD && tag->type == LOCKTAG_RELATION &&
           tag->id1 == MyDatabaseId && MyDatabaseId != InvalidOid && mode >= AccessShareLock &&
           mode <= RowExclusiveLock;
}

/* Strong relation lock: must see every fast-path hold of its relation. */
static inline bool
conflicts_with_fast_path(const LockTag *tag, LOCKMODE mode)
{
    return tag->method == DEFAULT_LOCKMETHOD && tag->type == LOCKTAG_RELATION &&
           tag->id1 != InvalidOid && mode >= ShareLock;
}

static inline uint32
strong_partition(uint32 hashcode)
{
    return hashcode % STRONG_LOCK_PARTITIONS;
}

/* ----------------------------------------------------------------
 * Hashing and look-ups
 * ----------------------------------------------------------------
 */

uint32
LockTagHashCode(const LockTag *tag)
{
    return get_hash_value(LockMethodLockHash, tag);
}

static inline uint32
proclock_hash_code(const LOCK *lock, const QZPROC *proc, uint32 lock_hash)
{
    return lock_hash ^ ((uint32) (uintptr_t) proc << 4);
}

/* The PROCLOCK table's own hash: derived from the LOCK's, so both share a partition. */
static uint32
proclock_hash(const void *key, Size keysize)
{
    const PROCLOCK *proclock = (const PROCLOCK *) key;

    Assert(keysize == 2 * sizeof(void *));
    return proclock_hash_code(proclock->lock, proclock->proc,
                              LockTagHashCode(&proclock->lock->tag));
}

static PROCLOCK *
find_proclock(LOCK *lock, QZPROC *proc, uint32 lock_hash, HashAction action, bool *found)
{
    PROCLOCK key;

    key.lock = lock;
    key.proc = proc;
    return (PROCLOCK *) hash_search_with_hash_value(LockMethodProcLockHash, &key,
                                                    proclock_hash_code(lock, proc, lock_hash),
                                                    action, found);
}

static LockMethod
method_of(LOCKMETHODID methodid)
{
    if (methodid <= 0 || methodid >= lengthof(LockMethods))
        elog(ERROR, "unrecognized lock method: %d", methodid);
    return LockMethods[methodid];
}

static void
check_mode(LockMethod method, LOCKMODE mode)
{
    if (mode <= 0 || mode > method->numLockModes)
        elog(ERROR, "unrecognized lock mode: %d", mode);
}

LockMethod
GetLocksMethodTable(const LOCK *lock)
{
    LOCKMETHODID methodid = lock->tag.method;

    Assert(methodid > 0 && methodid < lengthof(LockMethods));
    return LockMethods[methodid];
}

LockMethod
GetLockTagsMethodTable(const LockTag *tag)
{
    LOCKMETHODID methodid = tag->method;

    Assert(methodid > 0 && methodid < lengthof(LockMethods));
    return LockMethods[methodid];
}

bool
DoLockModesConflict(LOCKMODE mode1, LOCKMODE mode2)
{
    return (default_lockmethod.conflictTab[mode1] & LOCKBIT_ON(mode2)) != 0;
}

const char *
GetLockmodeName(LOCKMETHODID methodid, LOCKMODE mode)
{
    Assert(methodid > 0 && methodid < lengthof(LockMethods));
    Assert(mode > 0 && mode <= LockMethods[methodid]->numLockModes);
    return LockMethods[methodid]->lockModeNames[mode];
}

static LOCALLOCK *
find_local_lock(const LockTag *tag, LOCKMODE mode)
{
    LocalLockTag key;

    memset(&key, 0, sizeof(key));
    key.lock = *tag;
    key.mode = mode;
    return (LOCALLOCK *) hash_search(LockMethodLocalHash, &key, HASHACT_FIND, nullptr);
}

[[noreturn]] static void
report_out_of_shared_memory(void)
{
    ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
            errhint("You might need to increase \"%s\".", "max_locks_per_transaction"));
}

/* ----------------------------------------------------------------
 * Shared memory and process set-up
 * ----------------------------------------------------------------
 */

/*
 * The lock table's capacity N. Computed with the overflow-checked size arithmetic and
 * refused when it does not fit the 32-bit count the tables are sized with, so that a
 * huge setting stops the start instead of wrapping to a small table.
 */
static int64
lock_table_capacity(void)
{
    Size processes = add_size((Size) MaxBackends, (Size) max_prepared_xacts);
    Size capacity = mul_size((Size) max_locks_per_transaction, processes);

    if (capacity > (Size) INT32_MAX)
        ereport(ERROR, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                errmsg("too many heavyweight locks configured"),
                errdetail("\"max_locks_per_transaction\" (%d) times the number of server "
                          "processes and prepared transactions (%zu) must not exceed %d.",
                          max_locks_per_transaction, processes, INT32_MAX));
    return (int64) capacity;
}

Size
LockManagerShmemSize(void)
{
    int64 capacity = lock_table_capacity();
    Size size = hash_estimate_size(capacity, sizeof(LOCK));

    size = add_size(size, hash_estimate_size(capacity * 2, sizeof(PROCLOCK)));
    /* Room for the tables to borrow beyond their estimate. */
    size = add_size(size, size / 10);
    return size;
}

void
LockManagerShmemInit(void)
{
    int64 capacity = lock_table_capacity();
    HashControl info;

    memset(&info, 0, sizeof(info));
    info.key_size = sizeof(LockTag);
    info.entry_size = sizeof(LOCK);
    info.num_partitions = LOCK_PARTITIONS;
    LockMethodLockHash = ShmemInitHash("LOCK hash", capacity / 2, capacity, &info,
                                       HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_PARTITION);

    memset(&info, 0, sizeof(info));
    info.key_size = 2 * sizeof(void *);
    info.entry_size = sizeof(PROCLOCK);
    info.hash = proclock_hash;
    info.num_partitions = LOCK_PARTITIONS;
    LockMethodProcLockHash =
        ShmemInitHash("PROCLOCK hash", 2 * (capacity / 2), 2 * capacity, &info,
                      HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_PARTITION);

    bool found;
    FastPathStrongRelationLocks = (FastPathStrongRelationLockData *) ShmemInitStruct(
        "Fast Path Strong Relation Lock Data", sizeof(FastPathStrongRelationLockData), &found);
    if (!found) {
        memset(FastPathStrongRelationLocks, 0, sizeof(FastPathStrongRelationLockData));
        SpinLockInit(&FastPathStrongRelationLocks->mutex);
    }
}

void
InitLockManagerAccess(void)
{
    HashControl info;

    /* A process that starts over (a test, a reinitialised server) forgets its old entries. */
    if (LockMethodLocalHash != nullptr)
        hash_destroy(LockMethodLocalHash);
    memset(&info, 0, sizeof(info));
    info.key_size = sizeof(LocalLockTag);
    info.entry_size = sizeof(LOCALLOCK);
    LockMethodLocalHash = hash_create("LOCALLOCK hash", 16, &info, HASHFLAG_ELEM | HASHFLAG_BLOBS);
    memset(FastPathGroupUseCounts, 0, sizeof(FastPathGroupUseCounts));
    strongAcquireInProgress = nullptr;
    awaitedLock = nullptr;
    awaitedOwner = nullptr;
}

/* ----------------------------------------------------------------
 * Shared bookkeeping
 * ----------------------------------------------------------------
 */

/*
 * Finds or creates the LOCK and this process's PROCLOCK and counts the request. Null when a
 * table is full; nothing is left behind then. Partition lock held exclusively.
 */
static PROCLOCK *
SetupLockInTable(LockMethod method, QZPROC *proc, const LockTag *tag, uint32 hashcode,
                 LOCKMODE mode)
{
    bool found;
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, hashcode,
                                                      HASHACT_ENTER_NULL, &found);
    if (lock == nullptr)
        return nullptr;
    if (!found) {
        lock->grantedModes = 0;
        lock->waitedModes = 0;
        dring_init(&lock->holders);
        dring_counted_init(&lock->waitQueue);
        lock->totalRequests = 0;
        lock->totalGranted = 0;
        memset(lock->requestCount, 0, sizeof(lock->requestCount));
        memset(lock->grantCount, 0, sizeof(lock->grantCount));
    }

    PROCLOCK *proclock = find_proclock(lock, proc, hashcode, HASHACT_ENTER_NULL, &found);
    if (proclock == nullptr) {
        if (lock->totalRequests == 0) {
            if (hash_search_with_hash_value(LockMethodLockHash, &lock->tag, hashcode,
                                            HASHACT_REMOVE, nullptr) == nullptr)
                elog(PANIC, "lock table corrupted");
        }
        return nullptr;
    }
    if (!found) {
        QZPROC *leader = proc->groupLeader != nullptr ? proc->groupLeader : proc;

        proclock->leader = leader;
        proclock->heldModes = 0;
        proclock->releaseModes = 0;
        dring_insert_last(&lock->holders, &proclock->holderLink);
        dring_insert_last(&proc->lockLists[LockHashPartition(hashcode)], &proclock->ownerLink);
    }

    /* Checked before the request is counted, so that the error leaves the counts right. */
    if (proclock->heldModes & LOCKBIT_ON(mode))
        elog(ERROR, "lock %s on object %u/%u/%u is already held", method->lockModeNames[mode],
             tag->id1, tag->id2, tag->id3);

    lock->totalRequests++;
    lock->requestCount[mode]++;
    Assert(lock->totalRequests > 0 && lock->requestCount[mode] > 0);
    return proclock;
}

/* Deletes a PROCLOCK that holds nothing. Partition lock held exclusively. */
static void
delete_proclock(PROCLOCK *proclock, uint32 hashcode)
{
    dring_unlink(&proclock->holderLink);
    dring_unlink(&proclock->ownerLink);
    if (hash_search_with_hash_value(
            LockMethodProcLockHash, proclock,
            proclock_hash_code(proclock->lock, proclock->proc, hashcode), HASHACT_REMOVE,
            nullptr) == nullptr)
        elog(PANIC, "proclock table corrupted");
}

void
GrantLock(LOCK *lock, PROCLOCK *proclock, LOCKMODE mode)
{
    lock->totalGranted++;
    lock->grantCount[mode]++;
    lock->grantedModes |= LOCKBIT_ON(mode);
    if (lock->grantCount[mode] == lock->requestCount[mode])
        lock->waitedModes &= LOCKBIT_OFF(mode);
    proclock->heldModes |= LOCKBIT_ON(mode);
    Assert(lock->totalGranted > 0 && lock->grantCount[mode] > 0);
    Assert(lock->totalGranted <= lock->totalRequests);
}

/* Takes one granted mode back; true when a waiter may now be granted. */
static bool
UngrantLockMode(LOCK *lock, LOCKMODE mode, PROCLOCK *proclock, LockMethod method)
{
    Assert(lock->grantCount[mode] > 0 && lock->totalGranted > 0);
    lock->totalRequests--;
    lock->requestCount[mode]--;
    lock->totalGranted--;
    lock->grantCount[mode]--;
    if (lock->grantCount[mode] == 0)
        lock->grantedModes &= LOCKBIT_OFF(mode);
    proclock->heldModes &= LOCKBIT_OFF(mode);
    return (method->conflictTab[mode] & lock->waitedModes) != 0;
}

/* Removes what is left empty and wakes waiters. Partition lock held exclusively. */
static void
CleanUpLock(LOCK *lock, PROCLOCK *proclock, LockMethod method, uint32 hashcode,
            bool wakeupNeeded)
{
    if (proclock->heldModes == 0)
        delete_proclock(proclock, hashcode);

    if (lock->totalRequests == 0) {
        Assert(dring_is_empty(&lock->holders));
        if (hash_search_with_hash_value(LockMethodLockHash, &lock->tag, hashcode, HASHACT_REMOVE,
                                        nullptr) == nullptr)
            elog(PANIC, "lock table corrupted");
    } else if (wakeupNeeded) {
        ProcLockWakeup(method, lock);
    }
}

bool
LockCheckConflicts(LockMethod method, LOCKMODE mode, LOCK *lock, PROCLOCK *proclock)
{
    LOCKMASK conflicts = method->conflictTab[mode];

    if ((conflicts & lock->grantedModes) == 0)
        return false;

    /* The holds that conflict, less this process's own. */
    int remaining[MAX_LOCK_MODES];
    int total = 0;
    for (int i = 1; i <= method->numLockModes; i++) {
        remaining[i] = 0;
        if ((conflicts & LOCKBIT_ON(i)) == 0)
            continue;
        remaining[i] = lock->grantCount[i];
        if (proclock->heldModes & LOCKBIT_ON(i))
            remaining[i]--;
        total += remaining[i];
    }
    if (total == 0)
        return false;

    if (proclock->leader == MyProc && MyProc->groupLeader == nullptr)
        return true;
    /* Relation extension conflicts within a lock group too. */
    if (lock->tag.type == LOCKTAG_RELATION_EXTEND)
        return true;

    /* Holds of other members of this process's lock group do not conflict. */
    dring_iter iter;
    dring_foreach(iter, &lock->holders)
    {
        PROCLOCK *other = dring_container(PROCLOCK, holderLink, iter.cur);

        if (other == proclock || other->leader != proclock->leader)
            continue;
        LOCKMASK overlap = other->heldModes & conflicts;
        if (overlap == 0)
            continue;
        for (int i = 1; i <= method->numLockModes; i++) {
            if ((overlap & LOCKBIT_ON(i)) == 0)
                continue;
            if (remaining[i] <= 0)
                elog(PANIC, "proclocks held do not match lock");
            remaining[i]--;
            total--;
        }
        if (total == 0)
            return false;
    }
    return true;
}

/* ----------------------------------------------------------------
 * Local entries
 * ----------------------------------------------------------------
 */

static void
CountLocalGrant(LOCALLOCK *local, ResourceOwner owner)
{
    local->holdCount++;
    for (int i = 0; i < local->ownerCount; i++) {
        if (local->owners[i].owner == owner) {
            local->owners[i].count++;
            return;
        }
    }
    Assert(local->ownerCount < local->ownerCapacity);
    local->owners[local->ownerCount].owner = owner;
    local->owners[local->ownerCount].count = 1;
    local->ownerCount++;
    if (owner != nullptr)
        ResourceOwnerRememberLock(owner, local);
}

static void
RemoveLocalLock(LOCALLOCK *local)
{
    for (int i = local->ownerCount - 1; i >= 0; i--) {
        if (local->owners[i].owner != nullptr)
            ResourceOwnerForgetLock(local->owners[i].owner, local);
    }
    local->ownerCount = 0;
    if (local->owners != nullptr)
        pfree(local->owners);
    local->owners = nullptr;

    if (local->holdsStrongCount) {
        uint32 partition = strong_partition(local->tagHash);

        SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
        Assert(FastPathStrongRelationLocks->count[partition] > 0);
        FastPathStrongRelationLocks->count[partition]--;
        SpinLockRelease(&FastPathStrongRelationLocks->mutex);
        local->holdsStrongCount = false;
    }

    if (hash_search(LockMethodLocalHash, &local->tag, HASHACT_REMOVE, nullptr) == nullptr)
        elog(WARNING, "locallock table corrupted");
}

/*
 * Finds or creates the local entry of (tag, mode), with room for one more owner. An entry
 * left without an owner array by a failed allocation is repaired on the next request.
 */
static LOCALLOCK *
enter_local_lock(const LockTag *tag, LOCKMODE mode)
{
    LocalLockTag key;
    bool found;

    memset(&key, 0, sizeof(key));
    key.lock = *tag;
    key.mode = mode;
    LOCALLOCK *local = (LOCALLOCK *) hash_search(LockMethodLocalHash, &key, HASHACT_ENTER, &found);
    if (!found) {
        local->lock = nullptr;
        local->proclock = nullptr;
        local->tagHash = LockTagHashCode(tag);
        local->holdCount = 0;
        local->ownerCount = 0;
        local->ownerCapacity = 0;
        local->owners = nullptr;
        local->holdsStrongCount = false;
        local->cleared = false;
    }
    if (local->owners == nullptr) {
        local->owners =
            (LocalLockOwner *) MemoryContextAlloc(TopMemoryContext, 8 * sizeof(LocalLockOwner));
        local->ownerCapacity = 8;
    } else if (local->ownerCount >= local->ownerCapacity) {
        int32 capacity = local->ownerCapacity * 2;

        local->owners =
            (LocalLockOwner *) repalloc(local->owners, capacity * sizeof(LocalLockOwner));
        local->ownerCapacity = capacity;
    }
    return local;
}

void
MarkLockClear(LOCALLOCK *local)
{
    Assert(local->holdCount > 0);
    local->cleared = true;
}

LOCALLOCK *
GetAwaitedLock(void)
{
    return awaitedLock;
}

void
ResetAwaitedLock(void)
{
    awaitedLock = nullptr;
}

void
GrantAwaitedLock(void)
{
    CountLocalGrant(awaitedLock, awaitedOwner);
}

/* ----------------------------------------------------------------
 * Fast path and strong-lock counts
 * ----------------------------------------------------------------
 */

/* Records mode on relid in a slot of this process. Own fastPathLock held exclusively. */
static bool
FastPathGrant(Oid relid, LOCKMODE mode)
{
    uint32 group = fast_path_group(relid);
    int free_slot = -1;

    for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
        if (fast_path_slot_bits(MyProc, group, i) == 0) {
            free_slot = i;
        } else if (*fast_path_relation(MyProc, group, i) == relid) {
            Assert((MyProc->fastPathModes[group] & fast_path_mode_bit(i, mode)) == 0);
            MyProc->fastPathModes[group] |= fast_path_mode_bit(i, mode);
            return true;
        }
    }
    if (free_slot < 0)
        return false;
    *fast_path_relation(MyProc, group, free_slot) = relid;
    MyProc->fastPathModes[group] |= fast_path_mode_bit(free_slot, mode);
    FastPathGroupUseCounts[group]++;
    return true;
}

/* Clears mode on relid from this process's slots and recounts the group. */
static bool
FastPathUngrant(Oid relid, LOCKMODE mode)
{
    uint32 group = fast_path_group(relid);
    bool found = false;

    FastPathGroupUseCounts[group] = 0;
    for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
        if (*fast_path_relation(MyProc, group, i) == relid &&
            (MyProc->fastPathModes[group] & fast_path_mode_bit(i, mode)) != 0) {
            MyProc->fastPathModes[group] &= ~fast_path_mode_bit(i, mode);
            found = true;
        }
        if (fast_path_slot_bits(MyProc, group, i) != 0)
            FastPathGroupUseCounts[group]++;
    }
    return found;
}

static void
BeginStrongLockAcquire(LOCALLOCK *local, uint32 hashcode)
{
    Assert(strongAcquireInProgress == nullptr);
    Assert(!local->holdsStrongCount);

    SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
    FastPathStrongRelationLocks->count[strong_partition(hashcode)]++;
    local->holdsStrongCount = true;
    strongAcquireInProgress = local;
    SpinLockRelease(&FastPathStrongRelationLocks->mutex);
}

/* The strong count now belongs to the entry that was granted. */
static void
FinishStrongLockAcquire(void)
{
    strongAcquireInProgress = nullptr;
}

void
AbortStrongLockAcquire(void)
{
    LOCALLOCK *local = strongAcquireInProgress;

    if (local == nullptr)
        return;
    uint32 partition = strong_partition(local->tagHash);

    Assert(local->holdsStrongCount);
    SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
    Assert(FastPathStrongRelationLocks->count[partition] > 0);
    FastPathStrongRelationLocks->count[partition]--;
    local->holdsStrongCount = false;
    strongAcquireInProgress = nullptr;
    SpinLockRelease(&FastPathStrongRelationLocks->mutex);
}

/*
 * Moves every fast-path hold of the tag's relation, in any process, into the shared tables.
 * False when they are full; holds moved so far stay moved, which their owners cannot tell.
 */
static bool
FastPathTransfer(LockMethod method, const LockTag *tag, uint32 hashcode)
{
    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    Oid relid = tag->id2;
    uint32 group = fast_path_group(relid);

    for (uint32 n = 0; n < ProcGlobal->allProcCount; n++) {
        QZPROC *proc = &ProcGlobal->allProcs[n];

        LWLockAcquire(&proc->fastPathLock, LWMODE_EXCLUSIVE);
        /* databaseId is stable while its fastPathLock is held. */
        if (proc->databaseId != tag->id1 || proc->fastPathModes[group] == 0) {
            LWLockRelease(&proc->fastPathLock);
            continue;
        }
        for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
            if (*fast_path_relation(proc, group, i) != relid ||
                fast_path_slot_bits(proc, group, i) == 0)
                continue;

            LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
            for (LOCKMODE mode = AccessShareLock; mode <= RowExclusiveLock; mode++) {
                if ((proc->fastPathModes[group] & fast_path_mode_bit(i, mode)) == 0)
                    continue;
                PROCLOCK *proclock = SetupLockInTable(method, proc, tag, hashcode, mode);
                if (proclock == nullptr) {
                    LWLockRelease(partition_lock);
                    LWLockRelease(&proc->fastPathLock);
                    return false;
                }
                GrantLock(proclock->lock, proclock, mode);
                proc->fastPathModes[group] &= ~fast_path_mode_bit(i, mode);
            }
            LWLockRelease(partition_lock);
            /* A relation has at most one slot in a process. */
            break;
        }
        LWLockRelease(&proc->fastPathLock);
    }
    return true;
}

/* Moves this process's own fast-path hold of the entry into the shared tables (PREPARE). */
static PROCLOCK *
FastPathGetRelationLockEntry(LOCALLOCK *local)
{
    LockMethod method = &default_lockmethod;
    const LockTag *tag = &local->tag.lock;
    LOCKMODE mode = local->tag.mode;
    uint32 hashcode = local->tagHash;
    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    Oid relid = tag->id2;
    uint32 group = fast_path_group(relid);
    PROCLOCK *proclock = nullptr;

    LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
    for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
        if (*fast_path_relation(MyProc, group, i) != relid ||
            fast_path_slot_bits(MyProc, group, i) == 0)
            continue;
        if (MyProc->fastPathModes[group] & fast_path_mode_bit(i, mode)) {
            LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
            proclock = SetupLockInTable(method, MyProc, tag, hashcode, mode);
            if (proclock == nullptr) {
                LWLockRelease(partition_lock);
                LWLockRelease(&MyProc->fastPathLock);
                report_out_of_shared_memory();
            }
            GrantLock(proclock->lock, proclock, mode);
            MyProc->fastPathModes[group] &= ~fast_path_mode_bit(i, mode);
            LWLockRelease(partition_lock);
        }
        break;
    }
    LWLockRelease(&MyProc->fastPathLock);

    if (proclock != nullptr)
        return proclock;

    /* Another process moved the hold already. */
    LWLockAcquire(partition_lock, LWMODE_SHARED);
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, hashcode,
                                                      HASHACT_FIND, nullptr);
    if (lock == nullptr) {
        LWLockRelease(partition_lock);
        elog(ERROR, "failed to re-find shared lock object");
    }
    proclock = find_proclock(lock, MyProc, hashcode, HASHACT_FIND, nullptr);
    if (proclock == nullptr) {
        LWLockRelease(partition_lock);
        elog(ERROR, "failed to re-find shared proclock object");
    }
    LWLockRelease(partition_lock);
    return proclock;
}

/* ----------------------------------------------------------------
 * Acquisition
 * ----------------------------------------------------------------
 */

/*
 * Sleeps for the queued request. An error leaves the awaited lock set, for
 * LockErrorCleanup to take the process out of the queue or count a grant that came first.
 */
static void
WaitForGrant(LOCALLOCK *local, ResourceOwner owner)
{
    WaitStatus status = WAIT_WAITING;

    awaitedLock = local;
    awaitedOwner = owner;
    set_ps_display_suffix("waiting");

    QZ_TRY();
    {
        status = ProcSleep(local);
    }
    QZ_CATCH();
    {
        set_ps_display_remove_suffix();
        qz_re_throw();
    }
    QZ_END_TRY();

    awaitedLock = nullptr;
    set_ps_display_remove_suffix();

    /* This process was chosen to break a deadlock; it is already out of the queue. */
    if (status == WAIT_ERROR)
        DeadLockReport();
}

/* Forgets a request that was not granted: local entry, out pointer. */
static void
forget_failed_request(LOCALLOCK *local, LOCALLOCK **out)
{
    if (local->holdCount == 0)
        RemoveLocalLock(local);
    if (out != nullptr)
        *out = nullptr;
}

LockAcquireResult
LockAcquire(const LockTag *tag, LOCKMODE mode, bool sessionLock, bool dontWait)
{
    return LockAcquireExtended(tag, mode, sessionLock, dontWait, true, nullptr, false);
}

LockAcquireResult
LockAcquireExtended(const LockTag *tag, LOCKMODE mode, bool sessionLock, bool dontWait,
                    bool reportMemoryError, LOCALLOCK **out, bool logLockFailure)
{
    LockMethod method = method_of(tag->method);
    check_mode(method, mode);

    if ((tag->type == LOCKTAG_RELATION || tag->type == LOCKTAG_OBJECT) &&
        mode > RowExclusiveLock && MyBackendType != B_STARTUP && RecoveryInProgress())
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("cannot acquire lock mode %s on database objects while recovery is in "
                       "progress",
                       method->lockModeNames[mode]),
                errhint("Only RowExclusiveLock or less can be acquired on database objects "
                        "during recovery."));

    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;

    LOCALLOCK *local = enter_local_lock(tag, mode);
    if (out != nullptr)
        *out = local;

    /* Already held: only the local count grows. */
    if (local->holdCount > 0) {
        CountLocalGrant(local, owner);
        return local->cleared ? LOCK_ALREADY_CLEAR : LOCK_ALREADY_HELD;
    }

    uint32 hashcode = local->tagHash;

    bool log_standby_lock = false;
    if (mode >= AccessExclusiveLock && tag->type == LOCKTAG_RELATION && wal_level > 0 &&
        !RecoveryInProgress()) {
        LogAccessExclusiveLockPrepare();
        log_standby_lock = true;
    }

    if (eligible_for_fast_path(tag, mode) &&
        FastPathGroupUseCounts[fast_path_group(tag->id2)] < FAST_PATH_SLOTS_PER_GROUP) {
        bool granted = false;

        LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
        /* Read under our own fastPathLock: a strong acquirer either sees our slot or we it. */
        uint32 strong = __atomic_load_n(
            &FastPathStrongRelationLocks->count[strong_partition(hashcode)], __ATOMIC_SEQ_CST);
        if (strong == 0)
            granted = FastPathGrant(tag->id2, mode);
        LWLockRelease(&MyProc->fastPathLock);
        if (granted) {
            local->lock = nullptr;
            local->proclock = nullptr;
            CountLocalGrant(local, owner);
            return LOCK_ACQUIRED;
        }
    }

    if (conflicts_with_fast_path(tag, mode)) {
        BeginStrongLockAcquire(local, hashcode);
        if (!FastPathTransfer(method, tag, hashcode)) {
            AbortStrongLockAcquire();
            forget_failed_request(local, out);
            if (reportMemoryError)
                report_out_of_shared_memory();
            return LOCK_NOT_AVAILABLE;
        }
    }

    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);

    PROCLOCK *proclock = SetupLockInTable(method, MyProc, tag, hashcode, mode);
    if (proclock == nullptr) {
        AbortStrongLockAcquire();
        LWLockRelease(partition_lock);
        forget_failed_request(local, out);
        if (reportMemoryError)
            report_out_of_shared_memory();
        return LOCK_NOT_AVAILABLE;
    }
    LOCK *lock = proclock->lock;
    local->proclock = proclock;
    local->lock = lock;

    WaitStatus status;
    if ((method->conflictTab[mode] & lock->waitedModes) == 0 &&
        !LockCheckConflicts(method, mode, lock, proclock)) {
        GrantLock(lock, proclock, mode);
        status = WAIT_OK;
    } else {
        status = JoinWaitQueue(local, method, dontWait);
    }

    if (status == WAIT_ERROR) {
        AbortStrongLockAcquire();
        if (proclock->heldModes == 0)
            delete_proclock(proclock, hashcode);
        lock->totalRequests--;
        lock->requestCount[mode]--;
        /* Someone else holds or awaits a conflicting mode, so the lock stays. */
        Assert(lock->totalRequests > 0);

        StringInfoData description, holders, waiters;
        int holder_count = 0;
        bool log_failure = dontWait && logLockFailure;
        if (log_failure) {
            initStringInfo(&description);
            initStringInfo(&holders);
            initStringInfo(&waiters);
            DescribeLockTag(&description, tag);
            GetLockHoldersAndWaiters(local, &holders, &waiters, &holder_count);
        }
        LWLockRelease(partition_lock);
        forget_failed_request(local, out);

        if (!dontWait)
            DeadLockReport();
        if (log_failure) {
            ereport(LOG,
                    errmsg("process %d could not obtain %s on %s", MyProcPid,
                           method->lockModeNames[mode], description.data),
                    errdetail_log_plural("Process holding the lock: %s, Wait queue: %s.",
                                         "Processes holding the lock: %s, Wait queue: %s.",
                                         holder_count, holders.data, waiters.data));
            pfree(description.data);
            pfree(holders.data);
            pfree(waiters.data);
        }
        return LOCK_NOT_AVAILABLE;
    }

    LWLockRelease(partition_lock);
    if (status == WAIT_WAITING)
        WaitForGrant(local, owner);

    CountLocalGrant(local, owner);
    FinishStrongLockAcquire();
    if (log_standby_lock)
        LogAccessExclusiveLock(tag->id1, tag->id2);
    return LOCK_ACQUIRED;
}

/* ----------------------------------------------------------------
 * Questions about locks
 * ----------------------------------------------------------------
 */

bool
LockHeldByMe(const LockTag *tag, LOCKMODE mode, bool orStronger)
{
    LOCALLOCK *local = find_local_lock(tag, mode);

    if (local != nullptr && local->holdCount > 0)
        return true;
    if (!orStronger)
        return false;
    /* The application modes are not stronger than the regular ones, only different. */
    for (LOCKMODE stronger = mode + 1; stronger <= AccessExclusiveLock; stronger++) {
        local = find_local_lock(tag, stronger);
        if (local != nullptr && local->holdCount > 0)
            return true;
    }
    return false;
}

bool
LockHasWaiters(const LockTag *tag, LOCKMODE mode, bool sessionLock)
{
    LockMethod method = method_of(tag->method);
    check_mode(method, mode);

    LOCALLOCK *local = find_local_lock(tag, mode);
    if (local == nullptr || local->holdCount <= 0) {
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        return false;
    }
    /* A fast-path hold has no shared entry; weak modes wait for nobody that could queue. */
    if (local->proclock == nullptr)
        return false;

    LWLock *partition_lock = LockHashPartitionLock(local->tagHash);
    LWLockAcquire(partition_lock, LWMODE_SHARED);
    if ((local->proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
        LWLockRelease(partition_lock);
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        RemoveLocalLock(local);
        return false;
    }
    bool has_waiters = (method->conflictTab[mode] & local->lock->waitedModes) != 0;
    LWLockRelease(partition_lock);
    return has_waiters;
}

int
LockWaiterCount(const LockTag *tag)
{
    (void) method_of(tag->method);
    uint32 hashcode = LockTagHashCode(tag);
    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    int count = 0;

    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, hashcode,
                                                      HASHACT_FIND, nullptr);
    if (lock != nullptr)
        count = lock->totalRequests;
    LWLockRelease(partition_lock);
    return count;
}

/* ----------------------------------------------------------------
 * Release
 * ----------------------------------------------------------------
 */

/* Drops one hold of owner from the entry's array; false when owner has none. */
static bool
drop_owner_hold(LOCALLOCK *local, ResourceOwner owner)
{
    for (int i = local->ownerCount - 1; i >= 0; i--) {
        if (local->owners[i].owner != owner)
            continue;
        Assert(local->owners[i].count > 0);
        if (--local->owners[i].count == 0) {
            if (owner != nullptr)
                ResourceOwnerForgetLock(owner, local);
            local->owners[i] = local->owners[--local->ownerCount];
        }
        return true;
    }
    return false;
}

bool
LockRelease(const LockTag *tag, LOCKMODE mode, bool sessionLock)
{
    LockMethod method = method_of(tag->method);
    check_mode(method, mode);

    LOCALLOCK *local = find_local_lock(tag, mode);
    if (local == nullptr || local->holdCount <= 0) {
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        return false;
    }

    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;
    if (!drop_owner_hold(local, owner)) {
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        return false;
    }

    local->holdCount--;
    if (local->holdCount > 0)
        return true;
    local->cleared = false;

    if (eligible_for_fast_path(tag, mode) &&
        FastPathGroupUseCounts[fast_path_group(tag->id2)] > 0) {
        LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
        bool released = FastPathUngrant(tag->id2, mode);
        LWLockRelease(&MyProc->fastPathLock);
        if (released) {
            RemoveLocalLock(local);
            return true;
        }
    }

    LWLock *partition_lock = LockHashPartitionLock(local->tagHash);
    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);

    /* A fast-path hold moved into the shared tables by another process's strong request. */
    if (local->lock == nullptr) {
        LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, local->tagHash,
                                                          HASHACT_FIND, nullptr);
        if (lock == nullptr) {
            LWLockRelease(partition_lock);
            elog(ERROR, "failed to re-find shared lock object");
        }
        PROCLOCK *proclock = find_proclock(lock, MyProc, local->tagHash, HASHACT_FIND, nullptr);
        if (proclock == nullptr) {
            LWLockRelease(partition_lock);
            elog(ERROR, "failed to re-find shared proclock object");
        }
        local->lock = lock;
        local->proclock = proclock;
    }

    LOCK *lock = local->lock;
    PROCLOCK *proclock = local->proclock;
    if ((proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
        LWLockRelease(partition_lock);
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        RemoveLocalLock(local);
        return false;
    }

    bool wakeup = UngrantLockMode(lock, mode, proclock, method);
    CleanUpLock(lock, proclock, method, local->tagHash, wakeup);
    LWLockRelease(partition_lock);
    RemoveLocalLock(local);
    return true;
}

/*
 * Releases one mode held by proc, found from the tag alone: a fast-path hold moved into the
 * shared tables, or a prepared transaction's lock.
 */
static void
LockRefindAndRelease(LockMethod method, QZPROC *proc, const LockTag *tag, LOCKMODE mode,
                     bool decrementStrongCount)
{
    uint32 hashcode = LockTagHashCode(tag);
    LWLock *partition_lock = LockHashPartitionLock(hashcode);

    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, hashcode,
                                                      HASHACT_FIND, nullptr);
    if (lock == nullptr)
        elog(PANIC, "failed to re-find shared lock object");
    PROCLOCK *proclock = find_proclock(lock, proc, hashcode, HASHACT_FIND, nullptr);
    if (proclock == nullptr)
        elog(PANIC, "failed to re-find shared proclock object");

    if ((proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
        LWLockRelease(partition_lock);
        elog(WARNING, "you don't own a lock of type %s", method->lockModeNames[mode]);
        return;
    }
    bool wakeup = UngrantLockMode(lock, mode, proclock, method);
    CleanUpLock(lock, proclock, method, hashcode, wakeup);
    LWLockRelease(partition_lock);

    if (decrementStrongCount && conflicts_with_fast_path(tag, mode)) {
        uint32 partition = strong_partition(hashcode);

        SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
        Assert(FastPathStrongRelationLocks->count[partition] > 0);
        FastPathStrongRelationLocks->count[partition]--;
        SpinLockRelease(&FastPathStrongRelationLocks->mutex);
    }
}

/*
 * Keeps only the session holds of an entry at transaction end; true when some remain and
 * the entry stays.
 */
static bool
keep_session_holds(LOCALLOCK *local)
{
    LocalLockOwner *owners = local->owners;
    int session = -1;

    for (int i = local->ownerCount - 1; i >= 0; i--) {
        if (owners[i].owner == nullptr) {
            session = i;
        } else {
            ResourceOwnerForgetLock(owners[i].owner, local);
        }
    }
    if (session >= 0 && owners[session].count > 0) {
        owners[0] = owners[session];
        local->ownerCount = 1;
        local->holdCount = owners[0].count;
        return true;
    }
    local->ownerCount = 0;
    return false;
}

void
LockReleaseAll(LOCKMETHODID methodid, bool allLocks)
{
    LockMethod method = method_of(methodid);
    bool own_fast_path_lock = false;

    /* A process that never set up lock access holds nothing. */
    if (LockMethodLocalHash == nullptr)
        return;

    if (methodid == DEFAULT_LOCKMETHOD)
        VirtualXactLockTableCleanup();

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr) {
        /* Left by a request that failed or was interrupted. */
        if (local->holdCount == 0) {
            RemoveLocalLock(local);
            continue;
        }
        if (local->tag.lock.method != methodid)
            continue;
        if (!allLocks && keep_session_holds(local))
            continue;

        if (local->proclock == nullptr || local->lock == nullptr) {
            const LockTag *tag = &local->tag.lock;
            LOCKMODE mode = local->tag.mode;

            if (!eligible_for_fast_path(tag, mode))
                elog(PANIC, "locallock table corrupted");
            if (!own_fast_path_lock) {
                LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
                own_fast_path_lock = true;
            }
            if (FastPathUngrant(tag->id2, mode)) {
                RemoveLocalLock(local);
                continue;
            }
            /* Moved to the shared tables by another process. */
            LWLockRelease(&MyProc->fastPathLock);
            own_fast_path_lock = false;
            LockRefindAndRelease(method, MyProc, tag, mode, false);
            RemoveLocalLock(local);
            continue;
        }

        if (local->holdCount > 0)
            local->proclock->releaseModes |= LOCKBIT_ON(local->tag.mode);
        RemoveLocalLock(local);
    }
    if (own_fast_path_lock)
        LWLockRelease(&MyProc->fastPathLock);

    for (int partition = 0; partition < LOCK_PARTITIONS; partition++) {
        dring_head *list = &MyProc->lockLists[partition];

        /* Others only ever add fast-path holds of ours that the scan above chose to keep. */
        if (dring_is_empty(list))
            continue;

        LWLock *partition_lock = LockHashPartitionLockByIndex(partition);
        LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
        dring_mutable_iter iter;
        dring_foreach_modify(iter, list)
        {
            PROCLOCK *proclock = dring_container(PROCLOCK, ownerLink, iter.cur);
            LOCK *lock = proclock->lock;

            if (lock->tag.method != methodid)
                continue;
            if (allLocks)
                proclock->releaseModes = proclock->heldModes;
            if (proclock->releaseModes == 0 && proclock->heldModes != 0)
                continue;

            bool wakeup = false;
            for (LOCKMODE mode = 1; mode <= method->numLockModes; mode++) {
                if (proclock->releaseModes & LOCKBIT_ON(mode))
                    wakeup |= UngrantLockMode(lock, mode, proclock, method);
            }
            proclock->releaseModes = 0;
            CleanUpLock(lock, proclock, method, LockTagHashCode(&lock->tag), wakeup);
        }
        LWLockRelease(partition_lock);
    }
}

/* Ends the holds of owner (null: the session) on the entry, whatever their count. */
static void
ReleaseLockIfHeld(LOCALLOCK *local, bool sessionLock)
{
    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;

    for (int i = local->ownerCount - 1; i >= 0; i--) {
        if (local->owners[i].owner != owner)
            continue;
        if (local->owners[i].count < local->holdCount) {
            local->holdCount -= local->owners[i].count;
            local->owners[i] = local->owners[--local->ownerCount];
            if (owner != nullptr)
                ResourceOwnerForgetLock(owner, local);
        } else {
            Assert(local->owners[i].count == local->holdCount);
            local->owners[i].count = 1;
            local->holdCount = 1;
            if (!LockRelease(&local->tag.lock, local->tag.mode, sessionLock))
                elog(WARNING, "ReleaseLockIfHeld: failed??");
        }
        return;
    }
}

void
LockReleaseSession(LOCKMETHODID methodid)
{
    (void) method_of(methodid);

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr) {
        if (local->tag.lock.method == methodid)
            ReleaseLockIfHeld(local, true);
    }
}

void
LockReleaseCurrentOwner(LOCALLOCK **locks, int count)
{
    if (LockMethodLocalHash == nullptr)
        return;
    if (locks != nullptr) {
        for (int i = count - 1; i >= 0; i--)
            ReleaseLockIfHeld(locks[i], false);
        return;
    }
    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr)
        ReleaseLockIfHeld(local, false);
}

/* Gives the current owner's holds of the entry to parent. */
static void
ReassignLocalLockOwner(LOCALLOCK *local, ResourceOwner parent)
{
    int current_slot = -1;
    int parent_slot = -1;
    ResourceOwner current = CurrentResourceOwner;

    for (int i = local->ownerCount - 1; i >= 0; i--) {
        if (local->owners[i].owner == current)
            current_slot = i;
        else if (local->owners[i].owner == parent)
            parent_slot = i;
    }
    if (current_slot < 0)
        return;

    if (parent_slot < 0) {
        local->owners[current_slot].owner = parent;
        if (parent != nullptr)
            ResourceOwnerRememberLock(parent, local);
    } else {
        local->owners[parent_slot].count += local->owners[current_slot].count;
        local->owners[current_slot] = local->owners[--local->ownerCount];
    }
    ResourceOwnerForgetLock(current, local);
}

void
LockReassignCurrentOwner(LOCALLOCK **locks, int count)
{
    if (LockMethodLocalHash == nullptr)
        return;

    ResourceOwner parent = ResourceOwnerGetParent(CurrentResourceOwner);
    Assert(parent != nullptr);
    if (locks != nullptr) {
        for (int i = count - 1; i >= 0; i--)
            ReassignLocalLockOwner(locks[i], parent);
        return;
    }
    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr)
        ReassignLocalLockOwner(local, parent);
}

/* ----------------------------------------------------------------
 * Virtual-transaction locks
 * ----------------------------------------------------------------
 */

void
VirtualXactLockTableInsert(VirtualXactId vxid)
{
    Assert(vxid.localXid != 0);

    LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
    Assert(MyProc->vxid.procNumber == vxid.procNumber);
    Assert(!MyProc->fastPathVxidHeld);
    MyProc->fastPathVxidHeld = true;
    MyProc->fastPathVxidLocalId = vxid.localXid;
    LWLockRelease(&MyProc->fastPathLock);
}

void
VirtualXactLockTableCleanup(void)
{
    if (MyProc == nullptr)
        return;

    LWLockAcquire(&MyProc->fastPathLock, LWMODE_EXCLUSIVE);
    bool held_fast = MyProc->fastPathVxidHeld;
    uint32 local_id = MyProc->fastPathVxidLocalId;
    MyProc->fastPathVxidHeld = false;
    MyProc->fastPathVxidLocalId = 0;
    LWLockRelease(&MyProc->fastPathLock);

    /* A waiter moved it into the shared tables. */
    if (!held_fast && local_id != 0) {
        VirtualXactId vxid = {MyProcNumber, local_id};
        LockTag tag;

        SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid);
        LockRefindAndRelease(&default_lockmethod, MyProc, &tag, ExclusiveLock, false);
    }
}

/* Waits for the prepared transactions that took over vxid (or for xid). */
static bool
XactLockForVxid(VirtualXactId vxid, TransactionId xid, bool wait)
{
    if (max_prepared_xacts == 0)
        return true;

    for (;;) {
        bool more = false;

        if (xid == InvalidTransactionId) {
            xid = TwoPhaseGetXidByVirtualXID(vxid, &more);
            if (xid == InvalidTransactionId)
                return true;
        }

        LockTag tag;
        SET_LOCKTAG_TRANSACTION(tag, xid);
        if (LockAcquireExtended(&tag, ShareLock, false, !wait, true, nullptr, false) ==
            LOCK_NOT_AVAILABLE)
            return false;
        LockRelease(&tag, ShareLock, false);
        if (!more)
            return true;
        xid = InvalidTransactionId;
    }
}

bool
VirtualXactLock(VirtualXactId vxid, bool wait)
{
    Assert(vxid.localXid != 0);

    /* A prepared transaction restored at start-up: its local id is its transaction id. */
    if (vxid.procNumber == INVALID_PROC_NUMBER)
        return XactLockForVxid(vxid, vxid.localXid, wait);

    QZPROC *proc = ProcNumberGetProc(vxid.procNumber);
    if (proc == nullptr)
        return XactLockForVxid(vxid, InvalidTransactionId, wait);

    LWLockAcquire(&proc->fastPathLock, LWMODE_EXCLUSIVE);
    if (proc->vxid.procNumber != vxid.procNumber || proc->fastPathVxidLocalId != vxid.localXid) {
        LWLockRelease(&proc->fastPathLock);
        return XactLockForVxid(vxid, InvalidTransactionId, wait);
    }
    if (!wait) {
        LWLockRelease(&proc->fastPathLock);
        return false;
    }

    LockTag tag;
    SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid);
    if (proc->fastPathVxidHeld) {
        uint32 hashcode = LockTagHashCode(&tag);
        LWLock *partition_lock = LockHashPartitionLock(hashcode);

        LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
        PROCLOCK *proclock =
            SetupLockInTable(&default_lockmethod, proc, &tag, hashcode, ExclusiveLock);
        if (proclock == nullptr) {
            LWLockRelease(partition_lock);
            LWLockRelease(&proc->fastPathLock);
            report_out_of_shared_memory();
        }
        GrantLock(proclock->lock, proclock, ExclusiveLock);
        LWLockRelease(partition_lock);
        proc->fastPathVxidHeld = false;
    }
    TransactionId xid = proc->xid;
    LWLockRelease(&proc->fastPathLock);

    /* Sleeps until the holder's transaction ends. */
    (void) LockAcquire(&tag, ShareLock, false, false);
    LockRelease(&tag, ShareLock, false);

    return XactLockForVxid(vxid, xid, wait);
}

/* ----------------------------------------------------------------
 * Lock status and conflict lists
 * ----------------------------------------------------------------
 */

static void
take_all_partition_locks(LWLockMode mode)
{
    for (int i = 0; i < LOCK_PARTITIONS; i++)
        LWLockAcquire(LockHashPartitionLockByIndex(i), mode);
}

static void
release_all_partition_locks(void)
{
    for (int i = LOCK_PARTITIONS - 1; i >= 0; i--)
        LWLockRelease(LockHashPartitionLockByIndex(i));
}

/* The instance of one PROCLOCK; waitStart only when asked for. */
static void
fill_shared_instance(LockInstance *instance, const PROCLOCK *proclock, bool with_wait_start)
{
    const QZPROC *proc = proclock->proc;
    const LOCK *lock = proclock->lock;

    instance->tag = lock->tag;
    instance->heldModes = proclock->heldModes;
    instance->waitMode = proc->waitLock == lock ? proc->waitMode : NoLock;
    instance->vxid = proc->vxid;
    instance->waitStart =
        with_wait_start ? (int64) __atomic_load_n(&proc->waitStart, __ATOMIC_RELAXED) : 0;
    instance->pid = proc->pid;
    instance->leaderPid = proclock->leader->pid;
    instance->fastpath = false;
}

LockStatusSnapshot *
GetLockStatusData(void)
{
    LockStatusSnapshot *snapshot = palloc_object(LockStatusSnapshot);
    int capacity = MaxBackends;
    int count = 0;
    LockInstance *locks = palloc_array(LockInstance, capacity);

    for (uint32 n = 0; n < ProcGlobal->allProcCount; n++) {
        QZPROC *proc = &ProcGlobal->allProcs[n];

        if (proc->pid == 0)
            continue;
        LWLockAcquire(&proc->fastPathLock, LWMODE_SHARED);
        for (uint32 group = 0; group < (uint32) FastPathLockGroupsPerBackend; group++) {
            if (proc->fastPathModes[group] == 0)
                continue;
            for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
                uint64 bits = fast_path_slot_bits(proc, group, i);
                if (bits == 0)
                    continue;
                if (count >= capacity) {
                    capacity += MaxBackends;
                    locks = repalloc_array(locks, LockInstance, capacity);
                }
                LockInstance *instance = &locks[count++];
                SET_LOCKTAG_RELATION(instance->tag, proc->databaseId,
                                     *fast_path_relation(proc, group, i));
                instance->heldModes = (LOCKMASK) (bits << FAST_PATH_LOCKNUMBER_OFFSET);
                instance->waitMode = NoLock;
                instance->vxid = proc->vxid;
                instance->waitStart = 0;
                instance->pid = proc->pid;
                instance->leaderPid = proc->pid;
                instance->fastpath = true;
            }
        }
        if (proc->fastPathVxidHeld) {
            if (count >= capacity) {
                capacity += MaxBackends;
                locks = repalloc_array(locks, LockInstance, capacity);
            }
            LockInstance *instance = &locks[count++];
            VirtualXactId vxid = {proc->vxid.procNumber, proc->fastPathVxidLocalId};
            SET_LOCKTAG_VIRTUALTRANSACTION(instance->tag, vxid);
            instance->heldModes = LOCKBIT_ON(ExclusiveLock);
            instance->waitMode = NoLock;
            instance->vxid = proc->vxid;
            instance->waitStart = 0;
            instance->pid = proc->pid;
            instance->leaderPid = proc->pid;
            instance->fastpath = true;
        }
        LWLockRelease(&proc->fastPathLock);
    }

    take_all_partition_locks(LWMODE_SHARED);
    int total = count + (int) hash_get_num_entries(LockMethodProcLockHash);
    if (total > capacity) {
        capacity = total;
        locks = repalloc_array(locks, LockInstance, capacity);
    }
    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodProcLockHash);
    PROCLOCK *proclock;
    while ((proclock = (PROCLOCK *) hash_seq_search(&scan)) != nullptr)
        fill_shared_instance(&locks[count++], proclock, true);
    release_all_partition_locks();

    snapshot->count = count;
    snapshot->locks = locks;
    return snapshot;
}

/* Appends the lock proc waits for, its holders and the processes queued ahead of proc. */
static void
collect_blocker_data(BlockerStatusSnapshot *data, QZPROC *proc)
{
    LOCK *lock = proc->waitLock;
    if (lock == nullptr)
        return;

    if (data->procCount >= data->procCapacity) {
        data->procCapacity += MaxBackends;
        data->procs = repalloc_array(data->procs, BlockedProcEntry, data->procCapacity);
    }
    BlockedProcEntry *entry = &data->procs[data->procCount++];
    entry->pid = proc->pid;
    entry->firstLock = data->lockCount;
    entry->firstWaiter = data->waiterCount;

    dring_iter iter;
    dring_foreach(iter, &lock->holders)
    {
        PROCLOCK *proclock = dring_container(PROCLOCK, holderLink, iter.cur);

        if (data->lockCount >= data->lockCapacity) {
            data->lockCapacity += MaxBackends;
            data->locks = repalloc_array(data->locks, LockInstance, data->lockCapacity);
        }
        fill_shared_instance(&data->locks[data->lockCount++], proclock, false);
    }

    int queue_length = (int) dring_counted_count(&lock->waitQueue);
    if (data->waiterCount + queue_length > data->waiterCapacity) {
        data->waiterCapacity = Max(data->waiterCount + queue_length,
                                   data->waiterCapacity + MaxBackends);
        data->waiterPids = repalloc_array(data->waiterPids, int32, data->waiterCapacity);
    }
    dring_counted_foreach(iter, &lock->waitQueue)
    {
        QZPROC *waiter = dring_container(QZPROC, listLink, iter.cur);
        if (waiter == proc)
            break;
        data->waiterPids[data->waiterCount++] = waiter->pid;
    }

    entry->lockCount = data->lockCount - entry->firstLock;
    entry->waiterCount = data->waiterCount - entry->firstWaiter;
}

BlockerStatusSnapshot *
GetBlockerStatusData(int pid)
{
    BlockerStatusSnapshot *data = palloc0_object(BlockerStatusSnapshot);

    data->procCapacity = data->lockCapacity = data->waiterCapacity = MaxBackends;
    data->procs = palloc_array(BlockedProcEntry, MaxBackends);
    data->locks = palloc_array(LockInstance, MaxBackends);
    data->waiterPids = palloc_array(int32, MaxBackends);

    /* The process-array lock keeps the target's lock group from changing meanwhile. */
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    QZPROC *proc = BackendPidGetProcWithLock(pid);
    if (proc != nullptr) {
        take_all_partition_locks(LWMODE_SHARED);
        QZPROC *leader = proc->groupLeader;
        if (leader == nullptr) {
            collect_blocker_data(data, proc);
        } else {
            dring_iter iter;
            dring_foreach(iter, &leader->groupMembers)
            {
                collect_blocker_data(data, dring_container(QZPROC, groupLink, iter.cur));
            }
        }
        release_all_partition_locks();
    }
    LWLockRelease(ProcArrayLock);
    return data;
}

static VirtualXactId *hot_standby_conflicts;

VirtualXactId *
GetLockConflicts(const LockTag *tag, LOCKMODE mode, int *countp)
{
    LockMethod method = method_of(tag->method);
    check_mode(method, mode);

    int capacity = MaxBackends + max_prepared_xacts + 1;
    VirtualXactId *result;
    if (MyBackendType == B_STARTUP && RecoveryInProgress()) {
        /* The startup process resolves conflicts one after another: one array suffices. */
        if (hot_standby_conflicts == nullptr)
            hot_standby_conflicts = (VirtualXactId *) MemoryContextAllocZero(
                TopMemoryContext, sizeof(VirtualXactId) * capacity);
        result = hot_standby_conflicts;
    } else {
        result = palloc0_array(VirtualXactId, capacity);
    }

    int count = 0;
    int fast_path_count = 0;
    uint32 hashcode = LockTagHashCode(tag);
    LOCKMASK conflicts = method->conflictTab[mode];

    if (conflicts_with_fast_path(tag, mode)) {
        Oid relid = tag->id2;
        uint32 group = fast_path_group(relid);

        for (uint32 n = 0; n < ProcGlobal->allProcCount; n++) {
            QZPROC *proc = &ProcGlobal->allProcs[n];

            if (proc == MyProc)
                continue;
            LWLockAcquire(&proc->fastPathLock, LWMODE_SHARED);
            if (proc->databaseId != tag->id1 || proc->fastPathModes[group] == 0) {
                LWLockRelease(&proc->fastPathLock);
                continue;
            }
            for (int i = 0; i < FAST_PATH_SLOTS_PER_GROUP; i++) {
                uint64 bits = fast_path_slot_bits(proc, group, i);
                if (bits == 0 || *fast_path_relation(proc, group, i) != relid)
                    continue;
                if (((LOCKMASK) bits << FAST_PATH_LOCKNUMBER_OFFSET) & conflicts) {
                    VirtualXactId vxid = proc->vxid;
                    if (vxid.localXid != 0)
                        result[count++] = vxid;
                }
                break;
            }
            LWLockRelease(&proc->fastPathLock);
        }
    }
    fast_path_count = count;

    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    LWLockAcquire(partition_lock, LWMODE_SHARED);
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, tag, hashcode,
                                                      HASHACT_FIND, nullptr);
    if (lock != nullptr) {
        dring_iter iter;
        dring_foreach(iter, &lock->holders)
        {
            PROCLOCK *proclock = dring_container(PROCLOCK, holderLink, iter.cur);

            if ((proclock->heldModes & conflicts) == 0 || proclock->proc == MyProc)
                continue;
            VirtualXactId vxid = proclock->proc->vxid;
            if (vxid.localXid == 0)
                continue;
            bool seen = false;
            for (int i = 0; i < fast_path_count; i++) {
                if (result[i].procNumber == vxid.procNumber &&
                    result[i].localXid == vxid.localXid) {
                    seen = true;
                    break;
                }
            }
            if (!seen) {
                if (count >= capacity - 1) {
                    LWLockRelease(partition_lock);
                    elog(PANIC, "too many conflicting locks found");
                }
                result[count++] = vxid;
            }
        }
    }
    LWLockRelease(partition_lock);

    if (count > MaxBackends + max_prepared_xacts)
        elog(PANIC, "too many conflicting locks found");
    result[count].procNumber = INVALID_PROC_NUMBER;
    result[count].localXid = 0;
    if (countp != nullptr)
        *countp = count;
    return result;
}

xl_standby_lock *
GetRunningTransactionLocks(int *nlocks)
{
    take_all_partition_locks(LWMODE_SHARED);
    int64 entries = hash_get_num_entries(LockMethodProcLockHash);
    xl_standby_lock *result = palloc_array(xl_standby_lock, Max(entries, 1));
    int count = 0;

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodProcLockHash);
    PROCLOCK *proclock;
    while ((proclock = (PROCLOCK *) hash_seq_search(&scan)) != nullptr) {
        const LOCK *lock = proclock->lock;
        TransactionId xid = proclock->proc->xid;

        if ((proclock->heldModes & LOCKBIT_ON(AccessExclusiveLock)) == 0 ||
            lock->tag.type != LOCKTAG_RELATION || xid == InvalidTransactionId)
            continue;
        result[count].xid = xid;
        result[count].dbOid = lock->tag.id1;
        result[count].relOid = lock->tag.id2;
        count++;
    }
    release_all_partition_locks();

    *nlocks = count;
    return result;
}

/* ----------------------------------------------------------------
 * Two-phase commit
 * ----------------------------------------------------------------
 */

/* Which kinds of holds the entry's owners have. */
static void
classify_holds(const LOCALLOCK *local, bool *session, bool *transaction)
{
    *session = *transaction = false;
    for (int i = 0; i < local->ownerCount; i++) {
        if (local->owners[i].owner == nullptr)
            *session = true;
        else
            *transaction = true;
    }
}

[[noreturn]] static void
report_mixed_prepare(int level)
{
    ereport(level, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot PREPARE while holding both session-level and transaction-level "
                   "locks on the same object"));
    qz_unreachable();
}

typedef struct SessionAndXactLockEntry
{
    LockTag tag;
    bool session;
    bool transaction;
} SessionAndXactLockEntry;

/* Refuses a transaction that holds one object both for the session and the transaction. */
static void
CheckForSessionAndXactLocks(void)
{
    HashControl info;
    memset(&info, 0, sizeof(info));
    info.key_size = sizeof(LockTag);
    info.entry_size = sizeof(SessionAndXactLockEntry);
    info.context = CurrentMemoryContext;
    DynamicHashTable *table = hash_create("CheckForSessionAndXactLocks table", 256, &info,
                                          HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr) {
        if (local->tag.lock.type == LOCKTAG_VIRTUALTRANSACTION || local->holdCount <= 0)
            continue;
        bool found;
        SessionAndXactLockEntry *entry = (SessionAndXactLockEntry *) hash_search(
            table, &local->tag.lock, HASHACT_ENTER, &found);
        if (!found)
            entry->session = entry->transaction = false;
        bool session, transaction;
        classify_holds(local, &session, &transaction);
        entry->session |= session;
        entry->transaction |= transaction;
        if (entry->session && entry->transaction) {
            hash_seq_term(&scan);
            hash_destroy(table);
            report_mixed_prepare(ERROR);
        }
    }
    hash_destroy(table);
}

void
AtPrepare_Locks(void)
{
    CheckForSessionAndXactLocks();

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr) {
        if (local->tag.lock.type == LOCKTAG_VIRTUALTRANSACTION || local->holdCount <= 0)
            continue;
        bool session, transaction;
        classify_holds(local, &session, &transaction);
        if (!transaction)
            continue;
        if (session) {
            hash_seq_term(&scan);
            report_mixed_prepare(ERROR);
        }
        if (local->proclock == nullptr) {
            local->proclock = FastPathGetRelationLockEntry(local);
            local->lock = local->proclock->lock;
        }
        /* The strong count passes to the prepared transaction. */
        local->holdsStrongCount = false;

        TwoPhaseLockRecord record;
        record.tag = local->tag.lock;
        record.mode = local->tag.mode;
        RegisterTwoPhaseRecord(TWOPHASE_RM_LOCK_ID, 0, &record, sizeof(record));
    }
}

void
PostPrepare_Locks(TransactionId xid)
{
    QZPROC *dummy = TwoPhaseGetDummyProc(xid, false);

    START_CRIT_SECTION();

    HashScanStatus scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    LOCALLOCK *local;
    while ((local = (LOCALLOCK *) hash_seq_search(&scan)) != nullptr) {
        if (local->proclock == nullptr || local->lock == nullptr) {
            /* Fast-path holds were moved by AtPrepare_Locks; this is a failed request. */
            Assert(local->holdCount == 0);
            RemoveLocalLock(local);
            continue;
        }
        if (local->tag.lock.type == LOCKTAG_VIRTUALTRANSACTION)
            continue;
        bool session, transaction;
        classify_holds(local, &session, &transaction);
        if (!transaction)
            continue;
        if (session)
            report_mixed_prepare(PANIC);
        if (local->holdCount > 0)
            local->proclock->releaseModes |= LOCKBIT_ON(local->tag.mode);
        RemoveLocalLock(local);
    }

    for (int partition = 0; partition < LOCK_PARTITIONS; partition++) {
        dring_head *list = &MyProc->lockLists[partition];
        if (dring_is_empty(list))
            continue;

        LWLock *partition_lock = LockHashPartitionLockByIndex(partition);
        LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
        dring_mutable_iter iter;
        dring_foreach_modify(iter, list)
        {
            PROCLOCK *proclock = dring_container(PROCLOCK, ownerLink, iter.cur);
            LOCK *lock = proclock->lock;

            if (lock->tag.type == LOCKTAG_VIRTUALTRANSACTION)
                continue;
            if (proclock->releaseModes == 0)
                continue;
            if (proclock->releaseModes != proclock->heldModes)
                elog(PANIC, "we seem to have dropped a bit somewhere");

            dring_unlink(&proclock->ownerLink);
            proclock->leader = dummy;
            PROCLOCK new_key;
            new_key.lock = lock;
            new_key.proc = dummy;
            /* The new key hashes into the same partition: only the process part changes. */
            if (!hash_update_hash_key(LockMethodProcLockHash, proclock, &new_key))
                elog(PANIC, "duplicate entry found while reassigning a prepared transaction's "
                            "locks");
            dring_insert_last(&dummy->lockLists[partition], &proclock->ownerLink);
        }
        LWLockRelease(partition_lock);
    }

    END_CRIT_SECTION();
}

void
lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    const TwoPhaseLockRecord *record = (const TwoPhaseLockRecord *) recdata;
    QZPROC *dummy = TwoPhaseGetDummyProc(xid, false);
    const LockTag *tag = &record->tag;
    LOCKMODE mode = record->mode;

    Assert(len == sizeof(TwoPhaseLockRecord));
    LockMethod method = method_of(tag->method);

    uint32 hashcode = LockTagHashCode(tag);
    LWLock *partition_lock = LockHashPartitionLock(hashcode);
    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);

    /* No other process can hold a conflicting lock yet: granted without a check. */
    PROCLOCK *proclock = SetupLockInTable(method, dummy, tag, hashcode, mode);
    if (proclock == nullptr) {
        LWLockRelease(partition_lock);
        report_out_of_shared_memory();
    }
    proclock->leader = dummy;
    GrantLock(proclock->lock, proclock, mode);

    if (conflicts_with_fast_path(tag, mode)) {
        SpinLockAcquire(&FastPathStrongRelationLocks->mutex);
        FastPathStrongRelationLocks->count[strong_partition(hashcode)]++;
        SpinLockRelease(&FastPathStrongRelationLocks->mutex);
    }
    LWLockRelease(partition_lock);
}

void
lock_twophase_standby_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    const TwoPhaseLockRecord *record = (const TwoPhaseLockRecord *) recdata;

    Assert(len == sizeof(TwoPhaseLockRecord));
    (void) method_of(record->tag.method);
    if (record->mode == AccessExclusiveLock && record->tag.type == LOCKTAG_RELATION)
        StandbyAcquireAccessExclusiveLock(xid, record->tag.id1, record->tag.id2);
}

void
lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    const TwoPhaseLockRecord *record = (const TwoPhaseLockRecord *) recdata;
    QZPROC *dummy = TwoPhaseGetDummyProc(xid, true);

    Assert(len == sizeof(TwoPhaseLockRecord));
    LockMethod method = method_of(record->tag.method);
    LockRefindAndRelease(method, dummy, &record->tag, record->mode, true);
}

void
lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    lock_twophase_postcommit(xid, info, recdata, len);
}

/* ----------------------------------------------------------------
 * For the wait protocol
 * ----------------------------------------------------------------
 */

void
RemoveFromWaitQueue(QZPROC *proc, uint32 hashcode)
{
    LOCK *lock = proc->waitLock;
    PROCLOCK *proclock = proc->waitProcLock;
    LOCKMODE mode = proc->waitMode;
    LockMethod method = GetLocksMethodTable(lock);

    Assert(proc->waitStatus == WAIT_WAITING);
    Assert(!dring_node_is_detached(&proc->listLink));

    dring_counted_unlink_and_clear(&lock->waitQueue, &proc->listLink);
    lock->totalRequests--;
    lock->requestCount[mode]--;
    if (lock->requestCount[mode] == lock->grantCount[mode])
        lock->waitedModes &= LOCKBIT_OFF(mode);

    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;
    proc->waitStatus = WAIT_ERROR;

    CleanUpLock(lock, proclock, method, hashcode, true);
}

void
GetLockHoldersAndWaiters(LOCALLOCK *local, StringInfo holders, StringInfo waiters, int *count)
{
    bool first_holder = true;
    bool first_waiter = true;

    *count = 0;
    LOCK *lock = (LOCK *) hash_search_with_hash_value(LockMethodLockHash, &local->tag.lock,
                                                      local->tagHash, HASHACT_FIND, nullptr);
    if (lock == nullptr)
        return;

    dring_iter iter;
    dring_foreach(iter, &lock->holders)
    {
        PROCLOCK *proclock = dring_container(PROCLOCK, holderLink, iter.cur);
        QZPROC *proc = proclock->proc;

        if (proc->waitProcLock == proclock) {
            appendStringInfo(waiters, first_waiter ? "%d" : ", %d", proc->pid);
            first_waiter = false;
        } else {
            appendStringInfo(holders, first_holder ? "%d" : ", %d", proc->pid);
            first_holder = false;
            (*count)++;
        }
    }
}

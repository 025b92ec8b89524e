/*
 * relation.cpp
 *    Opening and closing relations of any kind.
 *
 * These routines take the heavyweight lock before they read the relation-cache entry, so an
 * entry never reflects a catalog state older than the lock; the by-name forms process
 * pending invalidations before the lookup for the same reason. The table and index wrappers
 * add their relation-kind checks on top.
 *
 * Opening a temporary relation marks the transaction as having touched a temporary object.
 * While the executor initialises a parallel plan that may read temporary tables, the leader
 * also writes the relation's process-local buffers (and those of its indexes and toast
 * table) to its files, so that workers, which cannot see those buffers, read current data.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/parallel.h"
#include "access/relation.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

static void flush_temporary_relation(Relation relation);

/*
 * The steps after locking: read the entry, note a temporary relation, prepare statistics.
 */
static Relation
open_locked_relation(Oid relation_id)
{
    Relation relation = RelationIdGetRelation(relation_id);
    if (relation == nullptr)
        elog(ERROR, "could not open relation with OID %u", relation_id);

    if (relation->class_row->relpersistence == RELPERSISTENCE_TEMP) {
        MyXactFlags |= XACT_FLAGS_ACCESSEDTEMPNAMESPACE;
        if (InsideGatherInitPhase)
            flush_temporary_relation(relation);
    }

    qzstat_init_relation(relation);
    return relation;
}

Relation
relation_open(Oid relation_id, LOCKMODE lock_mode)
{
    if (lock_mode != NoLock)
        LockRelationOid(relation_id, lock_mode);
    return open_locked_relation(relation_id);
}

Relation
try_relation_open(Oid relation_id, LOCKMODE lock_mode)
{
    if (lock_mode != NoLock)
        LockRelationOid(relation_id, lock_mode);

    /* Dropped before we got the lock (or never there): leave no lock behind. */
    if (!SearchSysCacheExists1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relation_id))) {
        if (lock_mode != NoLock)
            UnlockRelationOid(relation_id, lock_mode);
        return nullptr;
    }
    return open_locked_relation(relation_id);
}

Relation
relation_openrv(const RangeVar *relation, LOCKMODE lock_mode)
{
    return relation_openrv_extended(relation, lock_mode, false);
}

Relation
relation_openrv_extended(const RangeVar *relation, LOCKMODE lock_mode, bool missing_ok)
{
    /* A concurrent rename or drop must be seen before the name is looked up. */
    if (lock_mode != NoLock)
        AcceptInvalidationMessages();

    Oid relation_id = RangeVarGetRelidExtended(relation, lock_mode,
                                               missing_ok ? RVR_MISSING_OK : 0, nullptr,
                                               nullptr);
    if (!OidIsValid(relation_id))
        return nullptr;
    /* The lookup took the lock. */
    return open_locked_relation(relation_id);
}

void
relation_close(Relation relation, LOCKMODE lock_mode)
{
    RelLockId lock_identity = relation->lock_identity;

    RelationClose(relation);
    if (lock_mode != NoLock)
        UnlockRelationId(&lock_identity, lock_mode);
}

/*
 * Opens the toast table briefly, so that opening it flushes it (and, through its index
 * list, its index); the lock is released again at once.
 */
static void
flush_toast_table(Oid toast_relation_id)
{
    Relation toast = relation_open(toast_relation_id, AccessShareLock);

    RelationClose(toast);
    UnlockRelationOid(toast_relation_id, AccessShareLock);
}

static void
flush_temporary_relation(Relation relation)
{
    /* Workers have no local buffers of the leader to write. */
    if (ParallelWorkerNumber >= 0 || !RELKIND_HAS_STORAGE(relation->class_row->relkind))
        return;

    FlushRelationBuffers(relation);

    /* Opening the indexes and toast tables recurses through relation_open. */
    check_stack_depth();

    List *indexes = RelationGetIndexList(relation);
    ListCell *cell;
    foreach (cell, indexes) {
        Relation index = index_open(lfirst_oid(cell), AccessShareLock);
        index_close(index, AccessShareLock);
    }
    list_free(indexes);

    Oid toast_relation_id = relation->class_row->reltoastrelid;
    if (OidIsValid(toast_relation_id))
        flush_toast_table(toast_relation_id);
    if (OidIsValid(relation->toast_override) && relation->toast_override != toast_relation_id)
        flush_toast_table(relation->toast_override);
}

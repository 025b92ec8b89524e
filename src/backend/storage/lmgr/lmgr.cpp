/*
 * lmgr.cpp
 *    Heavyweight locks by object kind: each wrapper builds the tag of one kind of object,
 *    chooses session or transaction scope, and adds what the kind needs.
 *
 * Relation and catalog-object locks absorb invalidation messages after the grant, so a
 * caller that reads the catalog after locking sees every change committed by the processes
 * it waited for; a hold already marked clear skips that until its last release. Waiting for
 * a transaction is taking and dropping a share lock on its id, repeated on its top-level
 * parent while it is still running. Relies on the lock manager (lock.cpp) for everything
 * shared; the speculative-insertion token is process-local.
 */
#include "norvex.h"

#include "access/subtrans.h"
#include "catalog/catalog.h"
#include "catalog/qz_class.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "port/process.h"
#include "storage/lmgr.h"
#include "storage/procarray.h"
#include "utils/backend_status.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"

/* Progress counters of WaitForLockers. */
#define PROGRESS_WAITFOR_TOTAL 3
#define PROGRESS_WAITFOR_DONE 4
#define PROGRESS_WAITFOR_CURRENT_PID 5

/* The last speculative-insertion token handed out; 0 before the first. */
static uint32 speculative_insertion_token = 0;

/* ----------------------------------------------------------------
 * Relations
 * ----------------------------------------------------------------
 */

void
RelationInitLockInfo(Relation relation)
{
    relation->lock_identity.relId = relation->rd_id;
    relation->lock_identity.dbId =
        relation->class_row != nullptr && relation->class_row->relisshared ? InvalidOid
                                                                           : MyDatabaseId;
}

static inline void
relation_tag_of_oid(LockTag *tag, Oid relid)
{
    Oid database = IsSharedRelation(relid) ? InvalidOid : MyDatabaseId;

    SET_LOCKTAG_RELATION(*tag, database, relid);
}

/* After a grant: absorb invalidation messages unless this hold is already clear. */
static void
absorb_after_grant(LockAcquireResult result, LOCALLOCK *local)
{
    if (result == LOCK_ALREADY_CLEAR)
        return;
    AcceptInvalidationMessages();
    MarkLockClear(local);
}

static void
lock_relation_tag(const LockTag *tag, LOCKMODE lockmode)
{
    LOCALLOCK *local;
    LockAcquireResult result =
        LockAcquireExtended(tag, lockmode, false, false, true, &local, false);

    absorb_after_grant(result, local);
}

static bool
conditional_lock_relation_tag(const LockTag *tag, LOCKMODE lockmode)
{
    LOCALLOCK *local;
    LockAcquireResult result = LockAcquireExtended(tag, lockmode, false, true, true, &local, false);

    if (result == LOCK_NOT_AVAILABLE)
        return false;
    absorb_after_grant(result, local);
    return true;
}

void
LockRelationOid(Oid relid, LOCKMODE lockmode)
{
    LockTag tag;

    relation_tag_of_oid(&tag, relid);
    lock_relation_tag(&tag, lockmode);
}

bool
ConditionalLockRelationOid(Oid relid, LOCKMODE lockmode)
{
    LockTag tag;

    relation_tag_of_oid(&tag, relid);
    return conditional_lock_relation_tag(&tag, lockmode);
}

void
UnlockRelationOid(Oid relid, LOCKMODE lockmode)
{
    LockTag tag;

    relation_tag_of_oid(&tag, relid);
    LockRelease(&tag, lockmode, false);
}

void
LockRelation(Relation relation, LOCKMODE lockmode)
{
    LockRelationId(&relation->lock_identity, lockmode);
}

bool
ConditionalLockRelation(Relation relation, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    return conditional_lock_relation_tag(&tag, lockmode);
}

void
UnlockRelation(Relation relation, LOCKMODE lockmode)
{
    UnlockRelationId(&relation->lock_identity, lockmode);
}

void
LockRelationId(RelLockId *relid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relid->dbId, relid->relId);
    lock_relation_tag(&tag, lockmode);
}

void
UnlockRelationId(RelLockId *relid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relid->dbId, relid->relId);
    LockRelease(&tag, lockmode, false);
}

void
LockRelationIdForSession(RelLockId *relid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relid->dbId, relid->relId);
    (void) LockAcquire(&tag, lockmode, true, false);
}

void
UnlockRelationIdForSession(RelLockId *relid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relid->dbId, relid->relId);
    LockRelease(&tag, lockmode, true);
}

bool
LockHasWaitersRelation(Relation relation, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    return LockHasWaiters(&tag, lockmode, false);
}

bool
CheckRelationLockedByMe(Relation relation, LOCKMODE lockmode, bool orstronger)
{
    LockTag tag;

    SET_LOCKTAG_RELATION(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    return LockHeldByMe(&tag, lockmode, orstronger);
}

bool
CheckRelationOidLockedByMe(Oid relid, LOCKMODE lockmode, bool orstronger)
{
    LockTag tag;

    relation_tag_of_oid(&tag, relid);
    return LockHeldByMe(&tag, lockmode, orstronger);
}

/* ----------------------------------------------------------------
 * Extension, frozen ids, pages, tuples
 * ----------------------------------------------------------------
 */

void
LockRelationForExtension(Relation relation, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION_EXTEND(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    (void) LockAcquire(&tag, lockmode, false, false);
}

bool
ConditionalLockRelationForExtension(Relation relation, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION_EXTEND(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    return LockAcquire(&tag, lockmode, false, true) != LOCK_NOT_AVAILABLE;
}

void
UnlockRelationForExtension(Relation relation, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_RELATION_EXTEND(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    LockRelease(&tag, lockmode, false);
}

int
RelationExtensionLockWaiterCount(Relation relation)
{
    LockTag tag;

    SET_LOCKTAG_RELATION_EXTEND(tag, relation->lock_identity.dbId, relation->lock_identity.relId);
    return LockWaiterCount(&tag);
}

void
LockDatabaseFrozenIds(LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_DATABASE_FROZEN_IDS(tag, MyDatabaseId);
    (void) LockAcquire(&tag, lockmode, false, false);
}

void
LockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_PAGE(tag, relation->lock_identity.dbId, relation->lock_identity.relId, blkno);
    (void) LockAcquire(&tag, lockmode, false, false);
}

bool
ConditionalLockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_PAGE(tag, relation->lock_identity.dbId, relation->lock_identity.relId, blkno);
    return LockAcquire(&tag, lockmode, false, true) != LOCK_NOT_AVAILABLE;
}

void
UnlockPage(Relation relation, BlockNumber blkno, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_PAGE(tag, relation->lock_identity.dbId, relation->lock_identity.relId, blkno);
    LockRelease(&tag, lockmode, false);
}

static inline void
tuple_tag(LockTag *tag, Relation relation, const ItemPointerData *tid)
{
    SET_LOCKTAG_TUPLE(*tag, relation->lock_identity.dbId, relation->lock_identity.relId,
                      ItemPointerGetBlockNumberNoCheck(tid),
                      ItemPointerGetOffsetNumberNoCheck(tid));
}

void
LockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode)
{
    LockTag tag;

    tuple_tag(&tag, relation, tid);
    (void) LockAcquire(&tag, lockmode, false, false);
}

bool
ConditionalLockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode,
                     bool logLockFailure)
{
    LockTag tag;

    tuple_tag(&tag, relation, tid);
    return LockAcquireExtended(&tag, lockmode, false, true, true, nullptr, logLockFailure) !=
           LOCK_NOT_AVAILABLE;
}

void
UnlockTuple(Relation relation, const ItemPointerData *tid, LOCKMODE lockmode)
{
    LockTag tag;

    tuple_tag(&tag, relation, tid);
    LockRelease(&tag, lockmode, false);
}

/* ----------------------------------------------------------------
 * Transactions
 * ----------------------------------------------------------------
 */

void
XactLockTableInsert(TransactionId xid)
{
    LockTag tag;

    SET_LOCKTAG_TRANSACTION(tag, xid);
    (void) LockAcquire(&tag, ExclusiveLock, false, false);
}

void
XactLockTableDelete(TransactionId xid)
{
    LockTag tag;

    SET_LOCKTAG_TRANSACTION(tag, xid);
    LockRelease(&tag, ExclusiveLock, false);
}

typedef struct XactLockTableWaitInfo
{
    XactWaitOperation operation;
    Relation relation;
    const ItemPointerData *ctid;
} XactLockTableWaitInfo;

static void
XactLockTableWaitErrorCb(void *arg)
{
    const XactLockTableWaitInfo *info = (const XactLockTableWaitInfo *) arg;
    const char *text;

    if (info->relation == nullptr || info->ctid == nullptr ||
        ItemPointerGetOffsetNumberNoCheck(info->ctid) == 0)
        return;
    switch (info->operation) {
    case XLTW_Update:
        text = gettext_noop("while updating tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_Delete:
        text = gettext_noop("while deleting tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_Lock:
        text = gettext_noop("while locking tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_LockUpdated:
        text = gettext_noop("while locking updated version (%u,%u) of tuple in relation \"%s\"");
        break;
    case XLTW_InsertIndex:
        text = gettext_noop("while inserting index tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_InsertIndexUnique:
        text = gettext_noop("while checking uniqueness of tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_FetchUpdated:
        text = gettext_noop("while rechecking updated tuple (%u,%u) in relation \"%s\"");
        break;
    case XLTW_RecheckExclusionConstr:
        text = gettext_noop("while checking exclusion constraint on tuple (%u,%u) in relation "
                            "\"%s\"");
        break;
    default:
        return;
    }
    const char *name = info->relation->class_row != nullptr
                           ? NameStr(info->relation->class_row->relname)
                           : "";
    errcontext(text, ItemPointerGetBlockNumberNoCheck(info->ctid),
               ItemPointerGetOffsetNumberNoCheck(info->ctid), name);
}

void
XactLockTableWait(TransactionId xid, Relation relation, const ItemPointerData *ctid,
                  XactWaitOperation operation)
{
    XactLockTableWaitInfo info = {operation, relation, ctid};
    ErrorContextFrame frame;
    bool first = true;

    if (operation != XLTW_None) {
        frame.callback = XactLockTableWaitErrorCb;
        frame.arg = &info;
        frame.previous = error_context_stack;
        error_context_stack = &frame;
    }

    for (;;) {
        LockTag tag;

        SET_LOCKTAG_TRANSACTION(tag, xid);
        (void) LockAcquire(&tag, ShareLock, false, false);
        LockRelease(&tag, ShareLock, false);
        if (!TransactionIdIsInProgress(xid))
            break;

        /*
         * Still running: a subtransaction's lock ends with the subtransaction, so wait on
         * its top-level transaction; a transaction seen before it took its own lock is
         * retried after a short sleep.
         */
        if (!first) {
            CHECK_FOR_INTERRUPTS();
            qz_usleep(1000);
        }
        first = false;
        xid = SubTransGetTopmostTransaction(xid);
    }

    if (operation != XLTW_None)
        error_context_stack = frame.previous;
}

bool
ConditionalXactLockTableWait(TransactionId xid, bool logLockFailure)
{
    bool first = true;

    for (;;) {
        LockTag tag;

        SET_LOCKTAG_TRANSACTION(tag, xid);
        if (LockAcquireExtended(&tag, ShareLock, false, true, true, nullptr, logLockFailure) ==
            LOCK_NOT_AVAILABLE)
            return false;
        LockRelease(&tag, ShareLock, false);
        if (!TransactionIdIsInProgress(xid))
            return true;
        if (!first) {
            CHECK_FOR_INTERRUPTS();
            qz_usleep(1000);
        }
        first = false;
        xid = SubTransGetTopmostTransaction(xid);
    }
}

uint32
SpeculativeInsertionLockAcquire(TransactionId xid)
{
    LockTag tag;

    speculative_insertion_token++;
    if (speculative_insertion_token == 0)
        speculative_insertion_token = 1;
    SET_LOCKTAG_SPECULATIVE_INSERTION(tag, xid, speculative_insertion_token);
    (void) LockAcquire(&tag, ExclusiveLock, false, false);
    return speculative_insertion_token;
}

void
SpeculativeInsertionLockRelease(TransactionId xid)
{
    LockTag tag;

    SET_LOCKTAG_SPECULATIVE_INSERTION(tag, xid, speculative_insertion_token);
    LockRelease(&tag, ExclusiveLock, false);
}

void
SpeculativeInsertionWait(TransactionId xid, uint32 token)
{
    LockTag tag;

    Assert(token != 0);
    SET_LOCKTAG_SPECULATIVE_INSERTION(tag, xid, token);
    (void) LockAcquire(&tag, ShareLock, false, false);
    LockRelease(&tag, ShareLock, false);
}

/* ----------------------------------------------------------------
 * Waiting for lockers
 * ----------------------------------------------------------------
 */

void
WaitForLockersMultiple(List *locktags, LOCKMODE lockmode, bool progress)
{
    int tag_count = list_length(locktags);
    if (tag_count == 0)
        return;

    VirtualXactId **holders = palloc_array(VirtualXactId *, tag_count);
    int total = 0;
    int index = 0;
    ListCell *cell;
    foreach (cell, locktags) {
        int count = 0;

        holders[index++] =
            GetLockConflicts((const LockTag *) lfirst(cell), lockmode, progress ? &count : nullptr);
        total += count;
    }
    if (progress)
        qzstat_progress_update_param(PROGRESS_WAITFOR_TOTAL, total);

    int done = 0;
    for (int i = 0; i < tag_count; i++) {
        for (VirtualXactId *vxid = holders[i]; vxid->localXid != 0; vxid++) {
            if (progress) {
                QZPROC *holder = ProcNumberGetProc(vxid->procNumber);
                if (holder != nullptr)
                    qzstat_progress_update_param(PROGRESS_WAITFOR_CURRENT_PID, holder->pid);
            }
            (void) VirtualXactLock(*vxid, true);
            if (progress)
                qzstat_progress_update_param(PROGRESS_WAITFOR_DONE, ++done);
        }
    }

    if (progress) {
        const int indexes[] = {PROGRESS_WAITFOR_TOTAL, PROGRESS_WAITFOR_DONE,
                               PROGRESS_WAITFOR_CURRENT_PID};
        const int64 zeros[] = {0, 0, 0};
        qzstat_progress_update_multi_param(3, indexes, zeros);
    }

    /* The startup process reuses one array; it is not ours to free. */
    if (!(MyBackendType == B_STARTUP)) {
        for (int i = 0; i < tag_count; i++)
            pfree(holders[i]);
    }
    pfree(holders);
}

void
WaitForLockers(LockTag heaplocktag, LOCKMODE lockmode, bool progress)
{
    List *tags = list_make1(&heaplocktag);

    WaitForLockersMultiple(tags, lockmode, progress);
    list_free(tags);
}

/* ----------------------------------------------------------------
 * Catalog objects
 * ----------------------------------------------------------------
 */

void
LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, MyDatabaseId, classid, objid, objsubid);
    (void) LockAcquire(&tag, lockmode, false, false);
    AcceptInvalidationMessages();
}

bool
ConditionalLockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, MyDatabaseId, classid, objid, objsubid);
    return conditional_lock_relation_tag(&tag, lockmode);
}

void
UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, MyDatabaseId, classid, objid, objsubid);
    LockRelease(&tag, lockmode, false);
}

void
LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, InvalidOid, classid, objid, objsubid);
    (void) LockAcquire(&tag, lockmode, false, false);
    AcceptInvalidationMessages();
}

bool
ConditionalLockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, InvalidOid, classid, objid, objsubid);
    return conditional_lock_relation_tag(&tag, lockmode);
}

void
UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, InvalidOid, classid, objid, objsubid);
    LockRelease(&tag, lockmode, false);
}

void
LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, InvalidOid, classid, objid, objsubid);
    (void) LockAcquire(&tag, lockmode, true, false);
}

void
UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_OBJECT(tag, InvalidOid, classid, objid, objsubid);
    LockRelease(&tag, lockmode, true);
}

void
LockApplyTransactionForSession(Oid suboid, TransactionId xid, uint16 objid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_APPLY_TRANSACTION(tag, MyDatabaseId, suboid, xid, objid);
    (void) LockAcquire(&tag, lockmode, true, false);
}

void
UnlockApplyTransactionForSession(Oid suboid, TransactionId xid, uint16 objid, LOCKMODE lockmode)
{
    LockTag tag;

    SET_LOCKTAG_APPLY_TRANSACTION(tag, MyDatabaseId, suboid, xid, objid);
    LockRelease(&tag, lockmode, true);
}

/* ----------------------------------------------------------------
 * Descriptions
 * ----------------------------------------------------------------
 */

void
DescribeLockTag(StringInfo buf, const LockTag *tag)
{
    switch ((LockTagType) tag->type) {
    case LOCKTAG_RELATION:
        appendStringInfo(buf, _("relation %u of database %u"), tag->id2, tag->id1);
        break;
    case LOCKTAG_RELATION_EXTEND:
        appendStringInfo(buf, _("extension of relation %u of database %u"), tag->id2, tag->id1);
        break;
    case LOCKTAG_DATABASE_FROZEN_IDS:
        appendStringInfo(buf, _("qz_database.datfrozenxid of database %u"), tag->id1);
        break;
    case LOCKTAG_PAGE:
        appendStringInfo(buf, _("page %u of relation %u of database %u"), tag->id3, tag->id2,
                         tag->id1);
        break;
    case LOCKTAG_TUPLE:
        appendStringInfo(buf, _("tuple (%u,%u) of relation %u of database %u"), tag->id3,
                         (uint32) tag->id4, tag->id2, tag->id1);
        break;
    case LOCKTAG_TRANSACTION:
        appendStringInfo(buf, _("transaction %u"), tag->id1);
        break;
    case LOCKTAG_VIRTUALTRANSACTION:
        appendStringInfo(buf, _("virtual transaction %d/%u"), (int) tag->id1, tag->id2);
        break;
    case LOCKTAG_SPECULATIVE_TOKEN:
        appendStringInfo(buf, _("speculative token %u of transaction %u"), tag->id2, tag->id1);
        break;
    case LOCKTAG_OBJECT:
        appendStringInfo(buf, _("object %u of class %u of database %u"), tag->id3, tag->id2,
                         tag->id1);
        break;
    case LOCKTAG_USERLOCK:
        appendStringInfo(buf, _("user lock [%u,%u,%u]"), tag->id1, tag->id2, tag->id3);
        break;
    case LOCKTAG_ADVISORY:
        appendStringInfo(buf, _("advisory lock [%u,%u,%u,%u]"), tag->id1, tag->id2, tag->id3,
                         (uint32) tag->id4);
        break;
    case LOCKTAG_APPLY_TRANSACTION:
        appendStringInfo(buf, _("remote transaction %u of subscription %u of database %u"),
                         tag->id3, tag->id2, tag->id1);
        break;
    default:
        appendStringInfo(buf, _("unrecognized locktag type %d"), (int) tag->type);
        break;
    }
}

const char *
GetLockNameFromTagType(uint16 locktag_type)
{
    if (locktag_type > LOCKTAG_LAST_TYPE)
        return "???";
    return LockTagTypeNames[locktag_type];
}

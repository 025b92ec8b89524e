/*
 * portalmem.cpp
 *    Portal storage: the portal records, the process's table of portals by name, their
 *    creation and removal, pinning, the hold stores of cursors that outlive their
 *    transaction, and what transaction and subtransaction end do to every portal.
 *
 * Relies on: dynamic hash tables, memory contexts, resource owners, tuple stores, and the
 * cursor commands' cleanup hook and hold copy (commands/portalcmds.h). Running a portal
 * belongs to connection handling.
 *
 * Invariants:
 * - Every portal is in the table under its name until PortalDrop removes it; the record,
 *   its memory and its hold store live in "TopPortalContext".
 * - A portal's cleanup hook runs at most once; clean-up after an abort never runs it (no
 *   user code then), it warns and forgets it.
 * - A pinned or active portal is never dropped.
 * - A portal held over from an earlier transaction (create_subxact 0) keeps only its hold
 *   store and no resource owner; transaction ends leave it alone.
 */
#include "norvex.h"

#include "access/xact.h"
#include "commands/portalcmds.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/plan_nodes.h"
#include "storage/ipc.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

/* Names are compared and stored up to this length, terminator included. */
#define MAX_PORTALNAME_LEN NAMEDATALEN

/* Expected number of portals; the table grows beyond it. */
#define PORTALS_PER_USER 16

typedef struct portalhashent
{
    char portalname[MAX_PORTALNAME_LEN];
    Portal portal;
} PortalHashEnt;

static DynamicHashTable *PortalHashTable = nullptr;

/* The parent of every portal's memory and hold store. */
static MemoryContext TopPortalContext = nullptr;

/* Numbers of generated names; never reset, so names are not reused within a process. */
static uint32 unnamed_portal_count = 0;

/* ----------------------------------------------------------------
 * The table
 * ----------------------------------------------------------------
 */

static Portal
portal_hash_lookup(const char *name)
{
    PortalHashEnt *entry =
        (PortalHashEnt *) hash_search(PortalHashTable, name, HASHACT_FIND, nullptr);
    return entry != nullptr ? entry->portal : nullptr;
}

/* Enters portal under name; the portal's name then points at the entry's copy. */
static void
portal_hash_insert(Portal portal, const char *name)
{
    bool found;
    PortalHashEnt *entry =
        (PortalHashEnt *) hash_search(PortalHashTable, name, HASHACT_ENTER, &found);
    if (found)
        elog(ERROR, "duplicate portal name");
    entry->portal = portal;
    portal->name = entry->portalname;
}

static void
portal_hash_delete(Portal portal)
{
    if (hash_search(PortalHashTable, portal->name, HASHACT_REMOVE, nullptr) == nullptr)
        elog(WARNING, "trying to delete portal name that does not exist");
}

void
EnablePortalManager(void)
{
    Assert(TopPortalContext == nullptr);

    TopPortalContext = AllocSetContextCreate(TopMemoryContext, "TopPortalContext",
                                             MEMCTX_SIZES_DEFAULT);

    HashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = MAX_PORTALNAME_LEN;
    ctl.entry_size = sizeof(PortalHashEnt);

    /* String keys: only the first MAX_PORTALNAME_LEN - 1 bytes of a name count. */
    PortalHashTable =
        hash_create("Portal hash", PORTALS_PER_USER, &ctl, HASHFLAG_ELEM | HASHFLAG_STRINGS);
}

Portal
GetPortalByName(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return portal_hash_lookup(name);
}

/* ----------------------------------------------------------------
 * Creation and definition
 * ----------------------------------------------------------------
 */

Portal
CreatePortal(const char *name, bool allowDup, bool dupSilent)
{
    Assert(name != nullptr);

    Portal portal = GetPortalByName(name);
    if (portal != nullptr) {
        if (!allowDup)
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_CURSOR),
                    errmsg("cursor \"%s\" already exists", name));
        if (!dupSilent)
            ereport(WARNING, errcode(ERRCODE_DUPLICATE_CURSOR),
                    errmsg("closing existing cursor \"%s\"", name));
        PortalDrop(portal, false);
    }

    portal = (Portal) MemoryContextAllocZero(TopPortalContext, sizeof(PortalData));

    /* Per-portal memory is mostly small: executor state of one query. */
    portal->portal_memory =
        AllocSetContextCreate(TopPortalContext, "PortalContext", MEMCTX_SIZES_SMALL);
    portal->owner = ResourceOwnerCreate(CurTransactionResourceOwner, "Portal");

    portal->status = PORTAL_NEW;
    portal->cleanup_hook = PortalCleanup;
    portal->create_subxact = GetCurrentSubTransactionId();
    portal->active_subxact = portal->create_subxact;
    portal->create_level = GetCurrentTransactionNestLevel();
    portal->strategy = PORTAL_MULTI_QUERY;
    portal->cursor_options = CURSOR_OPT_NO_SCROLL;
    portal->at_start = true;
    portal->at_end = true;
    portal->visible = true;
    portal->creation_time = GetCurrentStatementStartTimestamp();

    portal_hash_insert(portal, name);

    /* The name is the identifier of the portal's memory in memory statistics. */
    MemoryContextSetIdentifier(portal->portal_memory,
                               portal->name[0] != '\0' ? portal->name : "<unnamed>");
    return portal;
}

Portal
CreateNewPortal(void)
{
    char portalname[MAX_PORTALNAME_LEN];

    for (;;) {
        unnamed_portal_count++;
        qz_snprintf(portalname, sizeof(portalname), "<unnamed portal %u>", unnamed_portal_count);
        if (GetPortalByName(portalname) == nullptr)
            break;
    }
    return CreatePortal(portalname, false, false);
}

void
PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText,
                  CommandTag commandTag, List *stmts, CachedPlan *cplan)
{
    Assert(portal->status == PORTAL_NEW);
    Assert(sourceText != nullptr);
    Assert(commandTag != CMDTAG_UNKNOWN || stmts == NIL);

    portal->prepared_statement_name = prepStmtName;
    portal->source_text = sourceText;
    portal->command_tag = commandTag;
    SetQueryCompletion(&portal->completion, commandTag, 0);
    portal->statements = stmts;
    portal->cached_plan = cplan; /* the caller's reference passes to the portal */
    portal->status = PORTAL_DEFINED;
}

/* Gives back the portal's reference to its cached plan, if it holds one. */
static void
PortalReleaseCachedPlan(Portal portal)
{
    if (portal->cached_plan != nullptr) {
        ReleaseCachedPlan(portal->cached_plan, nullptr);
        portal->cached_plan = nullptr;
        /* The statements belonged to the plan; they may be freed now. */
        portal->statements = NIL;
    }
}

PlannedStmt *
PortalGetPrimaryStmt(Portal portal)
{
    ListCell *cell;

    foreach(cell, portal->statements) {
        PlannedStmt *stmt = (PlannedStmt *) lfirst(cell);

        if (stmt->canSetTag)
            return stmt;
    }
    return nullptr;
}

void
PortalCreateHoldStore(Portal portal)
{
    Assert(portal->hold_memory == nullptr);
    Assert(portal->hold_store == nullptr);
    Assert(portal->hold_snapshot == nullptr);

    /*
     * Under TopPortalContext, not the portal's own memory: an abort deletes the children of
     * the portal's memory, but the held rows must outlive the transaction.
     */
    portal->hold_memory =
        AllocSetContextCreate(TopPortalContext, "PortalHoldContext", MEMCTX_SIZES_DEFAULT);

    MemoryContext old_context = MemoryContextSwitchTo(portal->hold_memory);
    portal->hold_store =
        tuplestore_begin_heap((portal->cursor_options & CURSOR_OPT_SCROLL) != 0, true, work_mem);
    MemoryContextSwitchTo(old_context);
}

/* ----------------------------------------------------------------
 * Pinning and states
 * ----------------------------------------------------------------
 */

void
PinPortal(Portal portal)
{
    if (portal->pinned)
        elog(ERROR, "portal already pinned");
    portal->pinned = true;
}

void
UnpinPortal(Portal portal)
{
    if (!portal->pinned)
        elog(ERROR, "portal not pinned");
    portal->pinned = false;
}

void
MarkPortalActive(Portal portal)
{
    /* A portal that is already running (a cursor fetched from inside itself) cannot be. */
    if (portal->status != PORTAL_READY)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("portal \"%s\" cannot be run", portal->name));
    portal->status = PORTAL_ACTIVE;
    portal->active_subxact = GetCurrentSubTransactionId();
}

/* Runs the cleanup hook once; it is cleared first, so that a failure cannot repeat it. */
static void
run_cleanup_hook(Portal portal)
{
    if (portal->cleanup_hook != nullptr) {
        void (*hook)(Portal) = portal->cleanup_hook;

        portal->cleanup_hook = nullptr;
        hook(portal);
    }
}

void
MarkPortalDone(Portal portal)
{
    Assert(portal->status == PORTAL_ACTIVE);
    portal->status = PORTAL_DONE;

    /* Shut the executor down now rather than at the portal's drop. */
    run_cleanup_hook(portal);
}

void
MarkPortalFailed(Portal portal)
{
    Assert(portal->status != PORTAL_DONE);
    portal->status = PORTAL_FAILED;

    /* The hook must know the portal failed, so the executor is not ended normally. */
    run_cleanup_hook(portal);
}

/* ----------------------------------------------------------------
 * Dropping
 * ----------------------------------------------------------------
 */

void
PortalDrop(Portal portal, bool isTopCommit)
{
    Assert(portal != nullptr);

    if (portal->pinned)
        ereport(ERROR, errcode(ERRCODE_INVALID_CURSOR_STATE),
                errmsg("cannot drop pinned portal \"%s\"", portal->name));
    if (portal->status == PORTAL_ACTIVE)
        ereport(ERROR, errcode(ERRCODE_INVALID_CURSOR_STATE),
                errmsg("cannot drop active portal \"%s\"", portal->name));

    /* The hook may run user code and fail; it is gone either way. */
    run_cleanup_hook(portal);

    /*
     * Out of the table first: should anything below fail, the portal is not dropped a
     * second time later; the worst outcome is leaked memory.
     */
    portal_hash_delete(portal);

    PortalReleaseCachedPlan(portal);

    if (portal->hold_snapshot != nullptr) {
        if (portal->owner != nullptr)
            UnregisterSnapshotFromOwner(portal->hold_snapshot, portal->owner);
        portal->hold_snapshot = nullptr;
    }

    /*
     * A portal that did not fail hands its locks to the transaction's owner, its parent; at
     * a top-level commit the transaction's own release does all of it, so nothing is
     * released here. A failed portal's resources are released as after an abort.
     */
    if (portal->owner != nullptr && (!isTopCommit || portal->status == PORTAL_FAILED)) {
        bool is_commit = portal->status != PORTAL_FAILED;

        ResourceOwnerRelease(portal->owner, RESOURCE_RELEASE_BEFORE_LOCKS, is_commit, false);
        ResourceOwnerRelease(portal->owner, RESOURCE_RELEASE_LOCKS, is_commit, false);
        ResourceOwnerRelease(portal->owner, RESOURCE_RELEASE_AFTER_LOCKS, is_commit, false);
        ResourceOwnerDelete(portal->owner);
    }
    portal->owner = nullptr;

    /* Ending the store removes its temporary files, also after an error. */
    if (portal->hold_store != nullptr) {
        MemoryContext old_context = MemoryContextSwitchTo(portal->hold_memory);
        tuplestore_end(portal->hold_store);
        MemoryContextSwitchTo(old_context);
        portal->hold_store = nullptr;
    }
    if (portal->hold_memory != nullptr)
        MemoryContextDelete(portal->hold_memory);

    MemoryContextDelete(portal->portal_memory);

    pfree(portal);
}

void
PortalHashTableDeleteAll(void)
{
    if (PortalHashTable == nullptr)
        return;

    HashScanStatus status;
    hash_seq_init(&status, PortalHashTable);
    PortalHashEnt *entry;
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        /* The portal running this command (DISCARD ALL, CLOSE ALL) stays. */
        if (portal->status == PORTAL_ACTIVE)
            continue;

        PortalDrop(portal, false);

        /* The drop may have dropped others too: start over. */
        hash_seq_term(&status);
        hash_seq_init(&status, PortalHashTable);
    }
}

/* ----------------------------------------------------------------
 * Transaction end
 * ----------------------------------------------------------------
 */

/*
 * Turns a portal into one that no longer belongs to the ending transaction: its remaining
 * rows go to the hold store, the executor is shut down, and the portal keeps no owner.
 */
static void
HoldPortal(Portal portal)
{
    PortalCreateHoldStore(portal);
    PersistHoldablePortal(portal);

    PortalReleaseCachedPlan(portal);

    /* The owner goes with the transaction; the hold store does not need it. */
    portal->owner = nullptr;

    portal->create_subxact = InvalidSubTransactionId;
    portal->active_subxact = InvalidSubTransactionId;
    portal->create_level = 0;
}

bool
PreCommit_Portals(bool isPrepare)
{
    bool result = false;
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        /* Only a procedure pins portals, and it auto-holds them before a COMMIT. */
        if (portal->pinned && !portal->auto_held)
            elog(ERROR, "cannot commit while a portal is pinned");

        /*
         * The portal running this commit (VACUUM, or COMMIT inside a procedure) keeps
         * running; what belongs to the ending transaction is cut away from it.
         */
        if (portal->status == PORTAL_ACTIVE) {
            if (portal->hold_snapshot != nullptr) {
                if (portal->owner != nullptr)
                    UnregisterSnapshotFromOwner(portal->hold_snapshot, portal->owner);
                portal->hold_snapshot = nullptr;
            }
            portal->owner = nullptr;
            portal->portal_snapshot = nullptr;
            continue;
        }

        /* A cursor WITH HOLD created in this transaction survives it. */
        if ((portal->cursor_options & CURSOR_OPT_HOLD) != 0 &&
            portal->create_subxact != InvalidSubTransactionId && portal->status == PORTAL_READY) {
            /* A prepared transaction cannot take the cursor along, nor leave it behind. */
            if (isPrepare)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that has created a cursor WITH "
                               "HOLD"));

            HoldPortal(portal);
            result = true;
        } else if (portal->create_subxact == InvalidSubTransactionId) {
            /* held over from an earlier transaction: nothing to do */
            continue;
        } else {
            PortalDrop(portal, true);
            result = true;
        }

        /*
         * Holding and dropping may have run user code that dropped other portals, and the
         * scan cannot go on past a removed entry: start over.
         */
        hash_seq_term(&status);
        hash_seq_init(&status, PortalHashTable);
    }

    return result;
}

void
AtAbort_Portals(void)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        /* At process exit the executor of a running portal must not be ended normally. */
        if (portal->status == PORTAL_ACTIVE && shmem_exit_inprogress)
            MarkPortalFailed(portal);

        /* Held-over and auto-held portals belong to no transaction. */
        if (portal->create_subxact == InvalidSubTransactionId)
            continue;
        if (portal->auto_held)
            continue;

        /* It may refer to objects of the failed transaction: it cannot run again. */
        if (portal->status == PORTAL_READY)
            MarkPortalFailed(portal);

        run_cleanup_hook(portal);

        PortalReleaseCachedPlan(portal);

        /* The transaction-wide release frees what the owner held. */
        portal->owner = nullptr;

        /*
         * The executor state may be damaged; free it now, but keep the record (its name is
         * still in the table) until clean-up. A running portal's memory is still in use.
         */
        if (portal->status != PORTAL_ACTIVE)
            MemoryContextDeleteChildren(portal->portal_memory);
    }
}

/* Drops a portal during clean-up, where no user code may run. */
static void
drop_without_hook(Portal portal)
{
    /* Whoever pinned it was interrupted by the abort too. */
    portal->pinned = false;

    if (portal->cleanup_hook != nullptr) {
        elog(WARNING, "skipping cleanup for portal \"%s\"", portal->name);
        portal->cleanup_hook = nullptr;
    }
    PortalDrop(portal, false);
}

void
AtCleanup_Portals(void)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        /* The portal running a multi-transaction command stays. */
        if (portal->status == PORTAL_ACTIVE)
            continue;
        if (portal->create_subxact == InvalidSubTransactionId || portal->auto_held)
            continue;

        /* Removing the current entry keeps the scan valid. */
        drop_without_hook(portal);
    }
}

void
PortalErrorCleanup(void)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (portal->auto_held) {
            portal->pinned = false;
            PortalDrop(portal, false);
        }
    }
}

void
AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, int parentLevel,
                    ResourceOwner parentXactOwner)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (portal->create_subxact == mySubid) {
            portal->create_subxact = parentSubid;
            portal->create_level = parentLevel;
            if (portal->owner != nullptr)
                ResourceOwnerNewParent(portal->owner, parentXactOwner);
        }
        if (portal->active_subxact == mySubid)
            portal->active_subxact = parentSubid;
    }
}

void
AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid,
                   ResourceOwner myXactOwner, ResourceOwner parentXactOwner)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (portal->create_subxact != mySubid) {
            /* A portal of an outer level that ran in the failed subtransaction. */
            if (portal->active_subxact == mySubid) {
                portal->active_subxact = parentSubid;

                /* Its execution was interrupted by the error: it cannot go on. */
                if (portal->status == PORTAL_ACTIVE)
                    MarkPortalFailed(portal);

                /*
                 * A failed portal's resources may be half-released; let the subtransaction's
                 * release take care of them with everything else of this level.
                 */
                if (portal->status == PORTAL_FAILED && portal->owner != nullptr) {
                    ResourceOwnerNewParent(portal->owner, myXactOwner);
                    portal->owner = nullptr;
                }
            }
            continue;
        }

        /* Created in the failed subtransaction: it may refer to what the abort undoes. */
        if (portal->status == PORTAL_READY || portal->status == PORTAL_ACTIVE)
            MarkPortalFailed(portal);

        run_cleanup_hook(portal);

        PortalReleaseCachedPlan(portal);

        portal->owner = nullptr;

        MemoryContextDeleteChildren(portal->portal_memory);
    }
}

void
AtSubCleanup_Portals(SubTransactionId mySubid)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (portal->create_subxact != mySubid)
            continue;
        drop_without_hook(portal);
    }
}

void
HoldPinnedPortals(void)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (!portal->pinned || portal->auto_held)
            continue;

        /*
         * Only a read-only query can be held: the rows of a modifying one would be computed
         * again after the commit, running its changes a second time.
         */
        if (portal->strategy != PORTAL_ONE_SELECT)
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("cannot perform transaction commands inside a cursor loop that is "
                           "not read-only"));

        if (portal->status != PORTAL_READY)
            elog(ERROR, "pinned portal is not ready to be auto-held");

        HoldPortal(portal);
        portal->auto_held = true;
    }
}

void
ForgetPortalSnapshots(void)
{
    int numPortalSnaps = 0;
    int numActiveSnaps = 0;
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;

        if (portal->portal_snapshot != nullptr) {
            portal->portal_snapshot = nullptr;
            numPortalSnaps++;
        }
        /* The hold snapshots are left for PreCommit_Portals. */
    }

    while (ActiveSnapshotSet()) {
        PopActiveSnapshot();
        numActiveSnaps++;
    }

    if (numPortalSnaps != numActiveSnaps)
        elog(ERROR, "portal snapshots (%d) did not account for all active snapshots (%d)",
             numPortalSnaps, numActiveSnaps);
}

bool
ThereAreNoReadyPortals(void)
{
    HashScanStatus status;
    PortalHashEnt *entry;

    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        if (entry->portal->status == PORTAL_READY) {
            hash_seq_term(&status);
            return false;
        }
    }
    return true;
}

/* ----------------------------------------------------------------
 * SQL: the open cursors
 * ----------------------------------------------------------------
 */

Datum
qz_cursor(QZ_FUNCTION_ARGS)
{
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;

    /* The row shape (and column names) come from the function's catalog entry. */
    InitMaterializedSRF(fcinfo, 0);

    HashScanStatus status;
    PortalHashEnt *entry;
    hash_seq_init(&status, PortalHashTable);
    while ((entry = (PortalHashEnt *) hash_seq_search(&status)) != nullptr) {
        Portal portal = entry->portal;
        Datum values[6];
        bool nulls[6];

        /* Portals of the protocol's own use are not cursors the user declared. */
        if (portal->source_text == nullptr || !portal->visible)
            continue;

        memset(nulls, 0, sizeof(nulls));
        values[0] = CStringGetTextDatum(portal->name);
        values[1] = CStringGetTextDatum(portal->source_text);
        values[2] = BoolGetDatum((portal->cursor_options & CURSOR_OPT_HOLD) != 0);
        values[3] = BoolGetDatum((portal->cursor_options & CURSOR_OPT_BINARY) != 0);
        values[4] = BoolGetDatum((portal->cursor_options & CURSOR_OPT_SCROLL) != 0);
        values[5] = Int64GetDatum(portal->creation_time);

        tuplestore_putvalues(result_info->set_result, result_info->set_desc, values, nulls);
    }

    return (Datum) 0;
}

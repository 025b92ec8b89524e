/*
 * pquery.cpp
 *    Running the statements of a portal: the choice of strategy, start, result formats, runs
 *    to completion or for a number of rows, cursor fetches in every direction, the statement
 *    lists rules produce, utility statements with the right snapshot, and the hold store of
 *    the strategies that must run to completion first.
 *
 * Relies on: portal storage (states, hold stores, primary statement), the executor entry
 * points, the snapshot manager, utility dispatch and the destination receivers.
 *
 * Invariants:
 * - Every start, run and fetch restores the active portal, resource owner, portal context
 *   and memory context it found, also when an error passes through; the portal is then
 *   marked failed.
 * - A one-select portal is run by the executor incrementally: each fetch runs it for just the
 *   rows asked for. The other row-returning strategies run their statement to the end into
 *   the hold store on first use and read from there.
 * - at_start, at_end and position describe the cursor after every fetch: position counts the
 *   current row from 1 (0 before the first row; the number of rows after reading to the end).
 */
#include "norvex.h"

#include "access/xact.h"
#include "commands/prepare.h"
#include "executor/executor.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/query_nodes.h"
#include "tcop/pquery.h"
#include "tcop/statement_log.h"
#include "tcop/utility.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

Portal ActivePortal = nullptr;

static uint64 PortalRunSelect(Portal portal, bool forward, long count, DestReceiver *dest);
static uint64 fetch_from_hold_store(Portal portal, ScanDirection direction, uint64 count,
                                    DestReceiver *dest);
static void FillPortalStore(Portal portal, bool isTopLevel);
static void run_portal_statements(Portal portal, bool isTopLevel, bool setHoldSnapshot,
                                  DestReceiver *dest, DestReceiver *altdest,
                                  QueryCompletion *qc);
static void run_portal_utility(Portal portal, PlannedStmt *pstmt, bool isTopLevel,
                               bool setHoldSnapshot, DestReceiver *dest, QueryCompletion *qc);
static uint64 DoPortalRunFetch(Portal portal, FetchDirectionKind fdirection, long count,
                               DestReceiver *dest);
static void DoPortalRewind(Portal portal);

/* ---- Query descriptors --------------------------------------------------------------- */

QueryDesc *
CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
                Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params,
                QueryEnv *queryEnv, int instrument_options)
{
    QueryDesc *qd = (QueryDesc *) palloc0(sizeof(QueryDesc));
    qd->operation = plannedstmt->commandType;
    qd->plannedstmt = plannedstmt;
    qd->sourceText = sourceText;
    qd->snapshot = snapshot != nullptr ? RegisterSnapshot(snapshot) : nullptr;
    qd->crosscheck_snapshot =
        crosscheck_snapshot != nullptr ? RegisterSnapshot(crosscheck_snapshot) : nullptr;
    qd->dest = dest;
    qd->params = params;
    qd->queryEnv = queryEnv;
    qd->instrument_options = instrument_options;
    return qd;
}

void
FreeQueryDesc(QueryDesc *qdesc)
{
    Assert(qdesc->estate == nullptr);
    if (qdesc->snapshot != nullptr)
        UnregisterSnapshot(qdesc->snapshot);
    if (qdesc->crosscheck_snapshot != nullptr)
        UnregisterSnapshot(qdesc->crosscheck_snapshot);
    pfree(qdesc);
}

/* Runs one planned statement to completion with the active snapshot. */
static void
run_planned_query(PlannedStmt *plan, const char *sourceText, ParamList *params,
                  QueryEnv *queryEnv, DestReceiver *dest, QueryCompletion *qc)
{
    QueryDesc *qd = CreateQueryDesc(plan, sourceText, GetActiveSnapshot(), nullptr, dest,
                                    params, queryEnv, 0);
    ExecutorStart(qd, 0);
    ExecutorRun(qd, ForwardScanDirection, 0);

    if (qc != nullptr) {
        uint64 processed = qd->estate != nullptr ? qd->estate->processed : 0;
        CommandTag tag;
        switch (qd->operation) {
            case CMD_SELECT:
                tag = CMDTAG_SELECT;
                break;
            case CMD_INSERT:
                tag = CMDTAG_INSERT;
                break;
            case CMD_UPDATE:
                tag = CMDTAG_UPDATE;
                break;
            case CMD_DELETE:
                tag = CMDTAG_DELETE;
                break;
            case CMD_MERGE:
                tag = CMDTAG_MERGE;
                break;
            default:
                tag = CMDTAG_UNKNOWN;
                break;
        }
        SetQueryCompletion(qc, tag, processed);
    }

    ExecutorFinish(qd);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
}

/* ---- Strategy ------------------------------------------------------------------------ */

PortalStrategy
ChoosePortalStrategy(List *stmts)
{
    if (list_length(stmts) == 1) {
        Node *stmt = (Node *) linitial(stmts);
        if (IsA(stmt, Query)) {
            Query *query = (Query *) stmt;
            if (query->canSetTag) {
                if (query->commandType == CMD_SELECT)
                    return query->hasModifyingCTE ? PORTAL_ONE_MOD_WITH : PORTAL_ONE_SELECT;
                if (query->commandType == CMD_UTILITY)
                    return UtilityReturnsTuples(query->utilityStmt) ? PORTAL_UTIL_SELECT
                                                                    : PORTAL_MULTI_QUERY;
            }
        } else if (IsA(stmt, PlannedStmt)) {
            PlannedStmt *pstmt = (PlannedStmt *) stmt;
            if (pstmt->canSetTag) {
                if (pstmt->commandType == CMD_SELECT)
                    return pstmt->hasModifyingCTE ? PORTAL_ONE_MOD_WITH : PORTAL_ONE_SELECT;
                if (pstmt->commandType == CMD_UTILITY)
                    return UtilityReturnsTuples(pstmt->utilityStmt) ? PORTAL_UTIL_SELECT
                                                                    : PORTAL_MULTI_QUERY;
            }
        } else {
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(stmt));
        }
    }

    /* Several statements: one RETURNING statement that sets the tag, and no other. */
    int tag_setters = 0;
    ListCell *cell;
    foreach (cell, stmts) {
        Node *stmt = (Node *) lfirst(cell);
        if (IsA(stmt, Query)) {
            Query *query = (Query *) stmt;
            if (query->canSetTag) {
                if (++tag_setters > 1)
                    return PORTAL_MULTI_QUERY;
                if (query->commandType == CMD_UTILITY || query->returningList == NIL)
                    return PORTAL_MULTI_QUERY;
            }
        } else if (IsA(stmt, PlannedStmt)) {
            PlannedStmt *pstmt = (PlannedStmt *) stmt;
            if (pstmt->canSetTag) {
                if (++tag_setters > 1)
                    return PORTAL_MULTI_QUERY;
                if (pstmt->commandType == CMD_UTILITY || !pstmt->hasReturning)
                    return PORTAL_MULTI_QUERY;
            }
        } else {
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(stmt));
        }
    }
    return tag_setters == 1 ? PORTAL_ONE_RETURNING : PORTAL_MULTI_QUERY;
}

/* ---- Target lists -------------------------------------------------------------------- */

List *
FetchPortalTargetList(Portal portal)
{
    if (portal->strategy == PORTAL_MULTI_QUERY)
        return NIL;
    return FetchStatementTargetList((Node *) PortalGetPrimaryStmt(portal));
}

List *
FetchStatementTargetList(Node *stmt)
{
    if (stmt == nullptr)
        return NIL;
    if (IsA(stmt, Query)) {
        Query *query = (Query *) stmt;
        if (query->commandType == CMD_UTILITY)
            stmt = query->utilityStmt;
        else if (query->commandType == CMD_SELECT)
            return query->targetList;
        else
            return query->returningList;
    } else if (IsA(stmt, PlannedStmt)) {
        PlannedStmt *pstmt = (PlannedStmt *) stmt;
        if (pstmt->commandType == CMD_UTILITY)
            stmt = pstmt->utilityStmt;
        else if (pstmt->commandType == CMD_SELECT || pstmt->hasReturning)
            return pstmt->planTree != nullptr ? pstmt->planTree->targetlist : NIL;
        else
            return NIL;
    }
    if (stmt != nullptr && IsA(stmt, FetchStmt)) {
        FetchStmt *fetch = (FetchStmt *) stmt;
        Portal subportal = GetPortalByName(fetch->portalname);
        if (subportal == nullptr || subportal->strategy == PORTAL_MULTI_QUERY)
            return NIL;
        return FetchPortalTargetList(subportal);
    }
    if (stmt != nullptr && IsA(stmt, ExecuteStmt)) {
        PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) stmt)->name, true);
        return CachedPlanGetTargetList(entry->plansource, nullptr);
    }
    return NIL;
}

/* ---- Start --------------------------------------------------------------------------- */

/* The globals a run changes, saved to be put back on every exit. */
struct SavedPortalGlobals
{
    Portal active_portal;
    ResourceOwner resource_owner;
    MemoryContext portal_context;
    MemoryContext memory_context;
};

static SavedPortalGlobals
enter_portal(Portal portal)
{
    SavedPortalGlobals saved = {ActivePortal, CurrentResourceOwner, PortalContext,
                                CurrentMemoryContext};
    ActivePortal = portal;
    if (portal->owner != nullptr)
        CurrentResourceOwner = portal->owner;
    PortalContext = portal->portal_memory;
    MemoryContextSwitchTo(PortalContext);
    return saved;
}

static void
leave_portal(const SavedPortalGlobals &saved)
{
    ActivePortal = saved.active_portal;
    CurrentResourceOwner = saved.resource_owner;
    PortalContext = saved.portal_context;
    MemoryContextSwitchTo(saved.memory_context);
}

void
PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot)
{
    Assert(portal->status == PORTAL_DEFINED);
    SavedPortalGlobals saved = enter_portal(portal);

    QZ_TRY();
    {
        portal->parameters = params;
        portal->strategy = ChoosePortalStrategy(portal->statements);

        switch (portal->strategy) {
            case PORTAL_ONE_SELECT: {
                PushActiveSnapshot(snapshot != nullptr ? snapshot : GetTransactionSnapshot());
                QueryDesc *qd = CreateQueryDesc((PlannedStmt *) linitial(portal->statements),
                                                portal->source_text, GetActiveSnapshot(),
                                                nullptr, None_Receiver, params,
                                                portal->query_environment, 0);
                int myeflags = eflags;
                if ((portal->cursor_options & CURSOR_OPT_SCROLL) != 0)
                    myeflags |= EXECF_REWIND | EXECF_BACKWARD;
                ExecutorStart(qd, myeflags);
                portal->query_desc = qd;
                portal->result_desc = qd->tupDesc;
                portal->at_start = true;
                portal->at_end = false;
                portal->position = 0;
                PopActiveSnapshot();
                break;
            }
            case PORTAL_ONE_RETURNING:
            case PORTAL_ONE_MOD_WITH: {
                PlannedStmt *pstmt = PortalGetPrimaryStmt(portal);
                portal->result_desc = ExecCleanTypeFromTL(
                    pstmt->planTree != nullptr ? pstmt->planTree->targetlist : NIL);
                portal->at_start = true;
                portal->at_end = false;
                portal->position = 0;
                break;
            }
            case PORTAL_UTIL_SELECT: {
                PlannedStmt *pstmt = PortalGetPrimaryStmt(portal);
                portal->result_desc = UtilityTupleDescriptor(pstmt->utilityStmt);
                portal->at_start = true;
                portal->at_end = false;
                portal->position = 0;
                break;
            }
            case PORTAL_MULTI_QUERY:
                portal->result_desc = nullptr;
                break;
        }
    }
    QZ_CATCH();
    {
        MarkPortalFailed(portal);
        leave_portal(saved);
        qz_re_throw();
    }
    QZ_END_TRY();

    leave_portal(saved);
    portal->status = PORTAL_READY;
}

void
PortalSetResultFormat(Portal portal, int nFormats, int16 *formats)
{
    if (portal->result_desc == nullptr)
        return;
    int natts = portal->result_desc->attribute_count;
    portal->formats = (int16 *) MemoryContextAlloc(portal->portal_memory,
                                                   Max(natts, 1) * sizeof(int16));
    if (nFormats > 1) {
        if (nFormats != natts)
            ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("bind message has %d result formats but query has %d columns",
                           nFormats, natts));
        memcpy(portal->formats, formats, natts * sizeof(int16));
    } else {
        int16 format = nFormats == 1 ? formats[0] : 0;
        for (int i = 0; i < natts; i++)
            portal->formats[i] = format;
    }
}

/* ---- Run ----------------------------------------------------------------------------- */

bool
PortalRun(Portal portal, long count, bool isTopLevel, DestReceiver *dest,
          DestReceiver *altdest, QueryCompletion *qc)
{
    if (qc != nullptr)
        InitializeQueryCompletion(qc);

    bool executor_stats = log_executor_stats && portal->strategy != PORTAL_MULTI_QUERY;
    if (executor_stats) {
        elog(DEBUG3, "PortalRun");
        ResetUsage();
    }

    MarkPortalActive(portal);

    /* A transaction command inside the portal may replace the top transaction's owner. */
    ResourceOwner saveTopTransactionResourceOwner = TopTransactionResourceOwner;
    MemoryContext saveTopTransactionContext = TopTransactionContext;
    SavedPortalGlobals saved = enter_portal(portal);
    bool result = false;

    QZ_TRY();
    {
        switch (portal->strategy) {
            case PORTAL_ONE_SELECT:
            case PORTAL_ONE_RETURNING:
            case PORTAL_ONE_MOD_WITH:
            case PORTAL_UTIL_SELECT: {
                if (portal->strategy != PORTAL_ONE_SELECT && portal->hold_store == nullptr)
                    FillPortalStore(portal, isTopLevel);
                uint64 nprocessed = PortalRunSelect(portal, true, count, dest);
                if (qc != nullptr && portal->completion.tag != CMDTAG_UNKNOWN)
                    SetQueryCompletion(qc, portal->completion.tag, nprocessed);
                portal->status = PORTAL_READY;
                result = portal->at_end;
                break;
            }
            case PORTAL_MULTI_QUERY:
                run_portal_statements(portal, isTopLevel, false, dest, altdest, qc);
                MarkPortalDone(portal);
                result = true;
                break;
            default:
                elog(ERROR, "unrecognized portal strategy: %d", (int) portal->strategy);
        }
    }
    QZ_CATCH();
    {
        MarkPortalFailed(portal);
        if (saved.memory_context == saveTopTransactionContext)
            saved.memory_context = TopTransactionContext;
        if (saved.resource_owner == saveTopTransactionResourceOwner)
            saved.resource_owner = TopTransactionResourceOwner;
        leave_portal(saved);
        qz_re_throw();
    }
    QZ_END_TRY();

    if (saved.memory_context == saveTopTransactionContext)
        saved.memory_context = TopTransactionContext;
    if (saved.resource_owner == saveTopTransactionResourceOwner)
        saved.resource_owner = TopTransactionResourceOwner;
    leave_portal(saved);

    if (executor_stats)
        ShowUsage("EXECUTOR STATISTICS");
    return result;
}

/*
 * Fetches count rows (0 or FETCH_ALL: all) forward or backward from the executor or the
 * hold store, and moves the cursor position accordingly.
 */
static uint64
PortalRunSelect(Portal portal, bool forward, long count, DestReceiver *dest)
{
    QueryDesc *qd = portal->query_desc;
    if (qd != nullptr)
        qd->dest = dest;

    uint64 nprocessed;
    if (forward) {
        ScanDirection direction;
        if (portal->at_end || count <= 0) {
            direction = NoMovementScanDirection;
            count = 0;
        } else {
            direction = ForwardScanDirection;
        }
        if (count == FETCH_ALL)
            count = 0;

        if (portal->hold_store != nullptr) {
            nprocessed = fetch_from_hold_store(portal, direction, (uint64) count, dest);
        } else {
            PushActiveSnapshot(qd->snapshot);
            ExecutorRun(qd, direction, (uint64) count);
            nprocessed = qd->estate->processed;
            PopActiveSnapshot();
        }

        if (direction != NoMovementScanDirection) {
            if (nprocessed > 0)
                portal->at_start = false;
            if (count == 0 || nprocessed < (uint64) count)
                portal->at_end = true;
            portal->position += nprocessed;
        }
    } else {
        if ((portal->cursor_options & CURSOR_OPT_NO_SCROLL) != 0)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cursor can only scan forward"),
                    errhint("Declare it with SCROLL option to enable backward scan."));

        ScanDirection direction;
        if (portal->at_start || count <= 0) {
            direction = NoMovementScanDirection;
            count = 0;
        } else {
            direction = BackwardScanDirection;
        }
        if (count == FETCH_ALL)
            count = 0;

        if (portal->hold_store != nullptr) {
            nprocessed = fetch_from_hold_store(portal, direction, (uint64) count, dest);
        } else {
            PushActiveSnapshot(qd->snapshot);
            ExecutorRun(qd, direction, (uint64) count);
            nprocessed = qd->estate->processed;
            PopActiveSnapshot();
        }

        if (direction != NoMovementScanDirection) {
            if (nprocessed > 0 && portal->at_end) {
                portal->at_end = false;
                portal->position++; /* the row after the last one counts as a position */
            }
            if (count == 0 || nprocessed < (uint64) count) {
                portal->at_start = true;
                portal->position = 0;
            } else {
                portal->position -= nprocessed;
            }
        }
    }
    return nprocessed;
}

static uint64
fetch_from_hold_store(Portal portal, ScanDirection direction, uint64 count, DestReceiver *dest)
{
    /* The store hands out its rows as minimal tuples. */
    TupleTableSlot *slot = MakeSingleTupleTableSlot(portal->result_desc, &TTSOpsMinimalTuple);
    dest->startup(dest, CMD_SELECT, portal->result_desc);

    uint64 current = 0;
    if (direction != NoMovementScanDirection) {
        MemoryContext old = MemoryContextSwitchTo(portal->hold_memory);
        bool forward = direction == ForwardScanDirection;
        for (;;) {
            if (!tuplestore_gettupleslot(portal->hold_store, forward, false, slot))
                break;
            bool more = dest->receive_slot(slot, dest);
            slot_clear(slot);
            if (!more)
                break; /* the receiver is closed */
            current++;
            if (count > 0 && current == count)
                break;
        }
        MemoryContextSwitchTo(old);
    }

    dest->shutdown(dest);
    ExecDropSingleTupleTableSlot(slot);
    return current;
}

static void
FillPortalStore(Portal portal, bool isTopLevel)
{
    QueryCompletion qc;
    InitializeQueryCompletion(&qc);
    PortalCreateHoldStore(portal);
    DestReceiver *treceiver = CreateDestReceiver(dest_tuplestore);
    SetTuplestoreDestReceiverParams(treceiver, portal->hold_store, portal->hold_memory, false,
                                    nullptr, nullptr);

    switch (portal->strategy) {
        case PORTAL_ONE_RETURNING:
        case PORTAL_ONE_MOD_WITH:
            run_portal_statements(portal, isTopLevel, true, treceiver, None_Receiver, &qc);
            break;
        case PORTAL_UTIL_SELECT:
            run_portal_utility(portal, (PlannedStmt *) linitial(portal->statements), isTopLevel,
                               true, treceiver, &qc);
            break;
        default:
            elog(ERROR, "unsupported portal strategy: %d", (int) portal->strategy);
    }

    if (qc.tag != CMDTAG_UNKNOWN)
        portal->completion = qc;
    treceiver->destroy(treceiver);
}

static void
run_portal_utility(Portal portal, PlannedStmt *pstmt, bool isTopLevel, bool setHoldSnapshot,
                   DestReceiver *dest, QueryCompletion *qc)
{
    if (PlannedStmtRequiresSnapshot(pstmt)) {
        Snapshot snapshot = GetTransactionSnapshot();
        if (setHoldSnapshot) {
            snapshot = RegisterSnapshot(snapshot);
            portal->hold_snapshot = snapshot;
        }
        PushActiveSnapshotWithLevel(snapshot, portal->create_level);
        portal->portal_snapshot = GetActiveSnapshot();
    } else {
        portal->portal_snapshot = nullptr;
    }

    ProcessUtility(pstmt, portal->source_text, portal->cached_plan != nullptr,
                   isTopLevel ? PROCESS_UTILITY_TOPLEVEL : PROCESS_UTILITY_QUERY,
                   portal->parameters, portal->query_environment, dest, qc);

    MemoryContextSwitchTo(portal->portal_memory);

    /* A transaction command inside may have emptied the stack already. */
    if (portal->portal_snapshot != nullptr && ActiveSnapshotSet())
        PopActiveSnapshot();
    portal->portal_snapshot = nullptr;
}

static void
run_portal_statements(Portal portal, bool isTopLevel, bool setHoldSnapshot, DestReceiver *dest,
                      DestReceiver *altdest, QueryCompletion *qc)
{
    /* Rows of such portals reach a client only through a simple query. */
    if (dest->kind == dest_remote_execute)
        dest = None_Receiver;
    if (altdest->kind == dest_remote_execute)
        altdest = None_Receiver;

    bool active_snapshot_set = false;
    ListCell *cell;
    foreach (cell, portal->statements) {
        PlannedStmt *pstmt = (PlannedStmt *) lfirst(cell);
        CHECK_FOR_INTERRUPTS();

        if (pstmt->utilityStmt == nullptr) {
            if (log_executor_stats)
                ResetUsage();
            if (!active_snapshot_set) {
                Snapshot snapshot = GetTransactionSnapshot();
                if (setHoldSnapshot) {
                    snapshot = RegisterSnapshot(snapshot);
                    portal->hold_snapshot = snapshot;
                }
                PushCopiedSnapshot(snapshot);
                active_snapshot_set = true;
            } else {
                UpdateActiveSnapshotCommandId();
            }
            if (pstmt->canSetTag)
                run_planned_query(pstmt, portal->source_text, portal->parameters,
                                  portal->query_environment, dest, qc);
            else
                run_planned_query(pstmt, portal->source_text, portal->parameters,
                                  portal->query_environment, altdest, nullptr);
            if (log_executor_stats)
                ShowUsage("EXECUTOR STATISTICS");
        } else {
            if (pstmt->canSetTag)
                run_portal_utility(portal, pstmt, isTopLevel, false, dest, qc);
            else
                run_portal_utility(portal, pstmt, isTopLevel, false, altdest, nullptr);
        }

        MemoryContextDeleteChildren(portal->portal_memory);

        /* A procedure that committed inside released the plan and its statements. */
        if (portal->statements == NIL)
            break;
        if (cell != list_last_cell(portal->statements))
            CommandCounterIncrement();
    }

    if (active_snapshot_set)
        PopActiveSnapshot();

    /* A statement that rules replaced by others of another kind keeps its own tag. */
    if (qc != nullptr && qc->tag == CMDTAG_UNKNOWN && portal->completion.tag != CMDTAG_UNKNOWN)
        *qc = portal->completion;
}

/* ---- Fetch --------------------------------------------------------------------------- */

uint64
PortalRunFetch(Portal portal, FetchDirectionKind fdirection, long count, DestReceiver *dest)
{
    MarkPortalActive(portal);
    SavedPortalGlobals saved = enter_portal(portal);
    uint64 result = 0;

    QZ_TRY();
    {
        switch (portal->strategy) {
            case PORTAL_ONE_SELECT:
                result = DoPortalRunFetch(portal, fdirection, count, dest);
                break;
            case PORTAL_ONE_RETURNING:
            case PORTAL_ONE_MOD_WITH:
            case PORTAL_UTIL_SELECT:
                if (portal->hold_store == nullptr)
                    FillPortalStore(portal, false);
                result = DoPortalRunFetch(portal, fdirection, count, dest);
                break;
            default:
                elog(ERROR, "unsupported portal strategy");
        }
    }
    QZ_CATCH();
    {
        MarkPortalFailed(portal);
        leave_portal(saved);
        qz_re_throw();
    }
    QZ_END_TRY();

    leave_portal(saved);
    portal->status = PORTAL_READY;
    return result;
}

static uint64
DoPortalRunFetch(Portal portal, FetchDirectionKind fdirection, long count, DestReceiver *dest)
{
    Assert(portal->strategy != PORTAL_MULTI_QUERY);

    switch (fdirection) {
        case FETCH_FORWARD:
            if (count < 0) {
                fdirection = FETCH_BACKWARD;
                count = -count;
            }
            break;
        case FETCH_BACKWARD:
            if (count < 0) {
                fdirection = FETCH_FORWARD;
                count = -count;
            }
            break;
        case FETCH_ABSOLUTE:
            if (count > 0) {
                /* Rewinding is cheaper when the target is nearer the start than us. */
                if ((uint64) (count - 1) <= portal->position / 2 ||
                    portal->position >= (uint64) QZ_INT32_MAX) {
                    DoPortalRewind(portal);
                    if (count > 1)
                        PortalRunSelect(portal, true, count - 1, None_Receiver);
                } else {
                    long pos = (long) portal->position;
                    if (portal->at_end)
                        pos++; /* the position after the last row */
                    if (count <= pos)
                        PortalRunSelect(portal, false, pos - count + 1, None_Receiver);
                    else if (count > pos + 1)
                        PortalRunSelect(portal, true, count - pos - 1, None_Receiver);
                }
                return PortalRunSelect(portal, true, 1L, dest);
            } else if (count < 0) {
                /* From the end: read to it, then step back. */
                PortalRunSelect(portal, true, FETCH_ALL, None_Receiver);
                if (count < -1)
                    PortalRunSelect(portal, false, -count - 1, None_Receiver);
                return PortalRunSelect(portal, false, 1L, dest);
            } else {
                /* Before the first row: nothing is returned. */
                DoPortalRewind(portal);
                return PortalRunSelect(portal, true, 0L, dest);
            }
        case FETCH_RELATIVE:
            if (count > 0) {
                if (count > 1)
                    PortalRunSelect(portal, true, count - 1, None_Receiver);
                return PortalRunSelect(portal, true, 1L, dest);
            } else if (count < 0) {
                if (count < -1)
                    PortalRunSelect(portal, false, -count - 1, None_Receiver);
                return PortalRunSelect(portal, false, 1L, dest);
            } else {
                fdirection = FETCH_FORWARD;
            }
            break;
        default:
            elog(ERROR, "bogus direction");
    }

    bool forward = fdirection == FETCH_FORWARD;

    /* Count 0 refetches the current row. */
    if (count == 0) {
        bool on_row = !(portal->at_start || portal->at_end);
        if (dest->kind == dest_none)
            return on_row ? 1 : 0;
        if (on_row) {
            PortalRunSelect(portal, false, 1L, None_Receiver);
            count = 1;
            forward = true;
        }
    }

    /* MOVE BACKWARD ALL is a rewind. */
    if (!forward && count == FETCH_ALL && dest->kind == dest_none) {
        uint64 result = portal->position;
        if (result > 0 && !portal->at_end)
            result--;
        DoPortalRewind(portal);
        return result;
    }

    return PortalRunSelect(portal, forward, count, dest);
}

static void
DoPortalRewind(Portal portal)
{
    /* A cursor that never moved is where a rewind would put it, even without SCROLL. */
    if (portal->at_start && !portal->at_end)
        return;

    if ((portal->cursor_options & CURSOR_OPT_NO_SCROLL) != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cursor can only scan forward"),
                errhint("Declare it with SCROLL option to enable backward scan."));

    if (portal->hold_store != nullptr) {
        MemoryContext old = MemoryContextSwitchTo(portal->hold_memory);
        tuplestore_rescan(portal->hold_store);
        MemoryContextSwitchTo(old);
    }
    if (portal->query_desc != nullptr) {
        PushActiveSnapshot(portal->query_desc->snapshot);
        ExecutorRewind(portal->query_desc);
        PopActiveSnapshot();
    }

    portal->at_start = true;
    portal->at_end = false;
    portal->position = 0;
}

/* ---- Snapshots ----------------------------------------------------------------------- */

bool
PlannedStmtRequiresSnapshot(PlannedStmt *pstmt)
{
    Node *utility = pstmt->utilityStmt;
    if (utility == nullptr)
        return true;
    switch (nodeTag(utility)) {
        case T_TransactionStmt:
        case T_LockStmt:
        case T_VariableSetStmt:
        case T_VariableShowStmt:
        case T_ConstraintsSetStmt:
        case T_FetchStmt:
        case T_ListenStmt:
        case T_NotifyStmt:
        case T_UnlistenStmt:
        case T_CheckpointStmt:
            return false;
        default:
            return true;
    }
}

void
EnsurePortalSnapshotExists(void)
{
    if (ActiveSnapshotSet())
        return;
    Portal portal = ActivePortal;
    if (portal == nullptr)
        elog(ERROR, "cannot execute SQL without an outer snapshot or portal");
    Assert(portal->portal_snapshot == nullptr);
    PushActiveSnapshotWithLevel(GetTransactionSnapshot(), portal->create_level);
    portal->portal_snapshot = GetActiveSnapshot();
}

/*
 * deadlock.cpp
 *    Deadlock detection among heavyweight-lock waiters.
 *
 * A process whose lock wait has lasted deadlock_timeout searches the wait-for graph for a
 * cycle through itself, with all 16 partition locks held so that the lock table stands
 * still. A hard edge goes from a waiter to a process holding a conflicting mode; a soft edge
 * to a process queued ahead of it with a conflicting request. A cycle of hard edges only is
 * a deadlock: the checking process gives up. A cycle with soft edges may be broken by
 * reordering wait queues: the search tries constraints "waiter before blocker" on the queues
 * involved, each queue sorted topologically under them, until no cycle remains, and then
 * installs the new orders. Lock groups (a leader and its parallel workers) are one node.
 *
 * Relies on the lock manager's shared tables (read only, except for the queue orders it
 * installs and the grants ProcLockWakeup makes) and on the wait fields of the process
 * entries.
 *
 * Invariants:
 *  - The work space is allocated once per process; a check allocates nothing, so it cannot
 *    fail for lack of memory, and running out of room for constraints counts as a hard
 *    deadlock.
 *  - A proposed queue order holds exactly the processes of the queue it replaces.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "utils/backend_status.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

/* A constraint "waiter before blocker" on the queue of lock, or a soft edge found. */
typedef struct WaitEdge
{
    QZPROC *waiter;  /* the waiting side's group node */
    QZPROC *blocker; /* the group node of the process ahead of it */
    LOCK *lock;
    int pred;        /* topological sort: queue position of the waiter's representative */
    int link;        /* topological sort: next constraint of the blocker, 1-based, 0 = end */
} WaitEdge;

/* A proposed order of one lock's wait queue. */
typedef struct WaitOrder
{
    LOCK *lock;
    QZPROC **procs;
    int count;
} WaitOrder;

/* One step of a cycle found: process pid waits for mode on tag. */
typedef struct DeadLockInfo
{
    LockTag tag;
    LOCKMODE mode;
    int pid;
} DeadLockInfo;

/*
 * The work space. Arrays indexed by processes have room for every entry that can hold or
 * wait for a lock (server processes, auxiliary processes and prepared transactions), so
 * that no search can overrun them; the constraint limits are the search's budget.
 */
static int work_size;
static QZPROC **visitedProcs;     /* also the topological sort's work array */
static int nVisitedProcs;
static QZPROC **topoProcs;
static int *beforeConstraints;
static int *afterConstraints;
static WaitOrder *waitOrders;
static int nWaitOrders;
static QZPROC **waitOrderProcs;
static WaitEdge *curConstraints;
static int nCurConstraints;
static int maxCurConstraints;
static WaitEdge *possibleConstraints;
static int nPossibleConstraints;
static int maxPossibleConstraints;
static DeadLockInfo *deadlockDetails;
static int nDeadlockDetails;

/* An autovacuum worker that blocks the checking process directly; null if none. */
static QZPROC *blocking_autovacuum_proc;

static bool DeadLockCheckRecurse(QZPROC *proc);
static int TestQueueOrder(QZPROC *start);
static bool FindCycle(QZPROC *start, WaitEdge *softEdges, int *nSoftEdges);
static bool FindCycleFrom(QZPROC *proc, int depth, WaitEdge *softEdges, int *nSoftEdges);
static bool FindCycleViaMember(QZPROC *member, QZPROC *leader, int depth, WaitEdge *softEdges,
                               int *nSoftEdges);
static bool ExpandWaitOrders(WaitEdge *constraints, int nConstraints);
static bool TopoSortWaitQueue(LOCK *lock, WaitEdge *constraints, int nConstraints,
                              QZPROC **ordering);

void
InitDeadLockChecking(void)
{
    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);

    work_size = MaxBackends + NUM_AUXILIARY_PROCS + max_prepared_xacts;
    visitedProcs = palloc_array(QZPROC *, work_size);
    topoProcs = visitedProcs;
    deadlockDetails = palloc_array(DeadLockInfo, work_size);
    beforeConstraints = palloc_array(int, work_size);
    afterConstraints = palloc_array(int, work_size);
    waitOrders = palloc_array(WaitOrder, work_size / 2 + 1);
    waitOrderProcs = palloc_array(QZPROC *, work_size);
    maxCurConstraints = work_size;
    curConstraints = palloc_array(WaitEdge, maxCurConstraints);
    maxPossibleConstraints = work_size * 4;
    possibleConstraints = palloc_array(WaitEdge, maxPossibleConstraints);

    MemoryContextSwitchTo(old_context);
}

DeadLockState
DeadLockCheck(QZPROC *proc)
{
    nCurConstraints = 0;
    nPossibleConstraints = 0;
    nWaitOrders = 0;
    blocking_autovacuum_proc = nullptr;

    if (DeadLockCheckRecurse(proc)) {
        /* No order helps: find the real cycle once more, for the report. */
        int nSoftEdges;

        nWaitOrders = 0;
        if (!FindCycle(proc, possibleConstraints, &nSoftEdges))
            elog(FATAL, "deadlock seems to have disappeared");
        return DEADLOCK_HARD;
    }

    for (int i = 0; i < nWaitOrders; i++) {
        LOCK *lock = waitOrders[i].lock;
        QZPROC **procs = waitOrders[i].procs;
        int count = waitOrders[i].count;

        Assert(count == (int) dring_counted_count(&lock->waitQueue));
        dring_counted_init(&lock->waitQueue);
        for (int j = 0; j < count; j++)
            dring_counted_insert_last(&lock->waitQueue, &procs[j]->listLink);
        ProcLockWakeup(GetLocksMethodTable(lock), lock);
    }

    if (nWaitOrders > 0)
        return DEADLOCK_SOFT;
    if (blocking_autovacuum_proc != nullptr)
        return DEADLOCK_AUTOVACUUM;
    return DEADLOCK_NONE;
}

QZPROC *
GetBlockingAutoVacuumQzproc(void)
{
    QZPROC *proc = blocking_autovacuum_proc;

    blocking_autovacuum_proc = nullptr;
    return proc;
}

/* True when no configuration under the current constraints is free of cycles. */
static bool
DeadLockCheckRecurse(QZPROC *proc)
{
    int nEdges = TestQueueOrder(proc);
    if (nEdges < 0)
        return true;
    if (nEdges == 0)
        return false;
    if (nCurConstraints >= maxCurConstraints)
        return true;

    int oldPossible = nPossibleConstraints;
    bool saved;
    if (nPossibleConstraints + nEdges + work_size <= maxPossibleConstraints) {
        nPossibleConstraints += nEdges;
        saved = true;
    } else {
        saved = false;
    }

    for (int i = 0; i < nEdges; i++) {
        if (!saved && i > 0) {
            /* The edges were not kept: find them again, the search is deterministic. */
            if (nEdges != TestQueueOrder(proc))
                elog(FATAL, "inconsistent results during deadlock check");
        }
        curConstraints[nCurConstraints] = possibleConstraints[oldPossible + i];
        nCurConstraints++;
        if (!DeadLockCheckRecurse(proc))
            return false;
        nCurConstraints--;
    }

    nPossibleConstraints = oldPossible;
    return true;
}

/*
 * Looks for cycles under the current constraints: -1 for a hard one (or no room left), 0
 * for none, else the number of soft edges of the last cycle found, stored in the free
 * space after the saved possible constraints.
 */
static int
TestQueueOrder(QZPROC *start)
{
    WaitEdge *softEdges = possibleConstraints + nPossibleConstraints;
    int nSoftEdges;
    int found = 0;

    if (nPossibleConstraints + work_size > maxPossibleConstraints)
        return -1;
    if (!ExpandWaitOrders(curConstraints, nCurConstraints))
        return -1;

    for (int i = 0; i < nCurConstraints; i++) {
        if (FindCycle(curConstraints[i].waiter, softEdges, &nSoftEdges)) {
            if (nSoftEdges == 0)
                return -1;
            found = nSoftEdges;
        }
        if (FindCycle(curConstraints[i].blocker, softEdges, &nSoftEdges)) {
            if (nSoftEdges == 0)
                return -1;
            found = nSoftEdges;
        }
    }
    if (FindCycle(start, softEdges, &nSoftEdges)) {
        if (nSoftEdges == 0)
            return -1;
        found = nSoftEdges;
    }
    return found;
}

static bool
FindCycle(QZPROC *start, WaitEdge *softEdges, int *nSoftEdges)
{
    nVisitedProcs = 0;
    nDeadlockDetails = 0;
    *nSoftEdges = 0;
    return FindCycleFrom(start, 0, softEdges, nSoftEdges);
}

static inline QZPROC *
group_node(QZPROC *proc)
{
    return proc->groupLeader != nullptr ? proc->groupLeader : proc;
}

static inline bool
is_queued(const QZPROC *proc)
{
    return !dring_node_is_detached(&proc->listLink) && proc->waitLock != nullptr;
}

static bool
FindCycleFrom(QZPROC *proc, int depth, WaitEdge *softEdges, int *nSoftEdges)
{
    proc = group_node(proc);

    for (int i = 0; i < nVisitedProcs; i++) {
        if (visitedProcs[i] != proc)
            continue;
        /* Back at the start: a cycle. A cycle elsewhere does not concern us. */
        if (i == 0) {
            Assert(depth <= work_size);
            nDeadlockDetails = depth;
            return true;
        }
        return false;
    }
    Assert(nVisitedProcs < work_size);
    visitedProcs[nVisitedProcs++] = proc;

    if (is_queued(proc) && FindCycleViaMember(proc, proc, depth, softEdges, nSoftEdges))
        return true;

    if (proc->groupLeader == proc) {
        dring_iter iter;
        dring_foreach(iter, &proc->groupMembers)
        {
            QZPROC *member = dring_container(QZPROC, groupLink, iter.cur);

            if (member != proc && is_queued(member) &&
                FindCycleViaMember(member, proc, depth, softEdges, nSoftEdges))
                return true;
        }
    }
    return false;
}

static void
record_step(int depth, const LOCK *lock, const QZPROC *member)
{
    DeadLockInfo *info = &deadlockDetails[depth];

    info->tag = lock->tag;
    info->mode = member->waitMode;
    info->pid = member->pid;
}

static void
add_soft_edge(WaitEdge *softEdges, int *nSoftEdges, QZPROC *leader, QZPROC *blocker, LOCK *lock)
{
    Assert(*nSoftEdges < work_size);
    WaitEdge *edge = &softEdges[*nSoftEdges];
    edge->waiter = leader;
    edge->blocker = group_node(blocker);
    edge->lock = lock;
    (*nSoftEdges)++;
}

/* Follows the edges out of member, which waits; leader is member's group node. */
static bool
FindCycleViaMember(QZPROC *member, QZPROC *leader, int depth, WaitEdge *softEdges,
                   int *nSoftEdges)
{
    LOCK *lock = member->waitLock;

    /* Relation extension locks are held only briefly and never take part in deadlocks. */
    if (lock->tag.type == LOCKTAG_RELATION_EXTEND)
        return false;

    LockMethod method = GetLocksMethodTable(lock);
    LOCKMASK conflicts = method->conflictTab[member->waitMode];

    /* Hard edges, first: a process that both holds and queues ahead is a hard edge. */
    dring_iter iter;
    dring_foreach(iter, &lock->holders)
    {
        PROCLOCK *proclock = dring_container(PROCLOCK, holderLink, iter.cur);
        QZPROC *holder = proclock->proc;

        if (proclock->leader == leader)
            continue;
        if ((proclock->heldModes & conflicts) == 0)
            continue;
        if (FindCycleFrom(holder, depth + 1, softEdges, nSoftEdges)) {
            record_step(depth, lock, member);
            return true;
        }
        if (member == MyProc && (holder->statusFlags & PROC_IS_AUTOVACUUM))
            blocking_autovacuum_proc = holder;
    }

    WaitOrder *order = nullptr;
    for (int i = 0; i < nWaitOrders; i++) {
        if (waitOrders[i].lock == lock) {
            order = &waitOrders[i];
            break;
        }
    }

    if (order != nullptr) {
        /* The proposed order: everything ahead of the first member of our group. */
        int first;
        for (first = 0; first < order->count; first++) {
            if (group_node(order->procs[first]) == leader)
                break;
        }
        Assert(first < order->count);
        for (int i = 0; i < first; i++) {
            QZPROC *ahead = order->procs[i];
            if ((conflicts & LOCKBIT_ON(ahead->waitMode)) == 0)
                continue;
            if (FindCycleFrom(ahead, depth + 1, softEdges, nSoftEdges)) {
                record_step(depth, lock, member);
                add_soft_edge(softEdges, nSoftEdges, leader, ahead, lock);
                return true;
            }
        }
        return false;
    }

    /* The real queue: everything ahead of the last member of our group. */
    QZPROC *last_member = member;
    if (leader->groupLeader != nullptr) {
        dring_counted_foreach(iter, &lock->waitQueue)
        {
            QZPROC *waiter = dring_container(QZPROC, listLink, iter.cur);
            if (waiter->groupLeader == leader)
                last_member = waiter;
        }
    }
    dring_counted_foreach(iter, &lock->waitQueue)
    {
        QZPROC *ahead = dring_container(QZPROC, listLink, iter.cur);

        if (ahead == last_member)
            break;
        if ((conflicts & LOCKBIT_ON(ahead->waitMode)) == 0 || group_node(ahead) == leader)
            continue;
        if (FindCycleFrom(ahead, depth + 1, softEdges, nSoftEdges)) {
            record_step(depth, lock, member);
            add_soft_edge(softEdges, nSoftEdges, leader, ahead, lock);
            return true;
        }
    }
    return false;
}

/* Proposes an order for every queue the constraints name; false if one is impossible. */
static bool
ExpandWaitOrders(WaitEdge *constraints, int nConstraints)
{
    int used_slots = 0;

    nWaitOrders = 0;
    /* Newest first: only the newest constraint can make the set inconsistent. */
    for (int i = nConstraints - 1; i >= 0; i--) {
        LOCK *lock = constraints[i].lock;
        bool done = false;

        for (int j = 0; j < nWaitOrders; j++) {
            if (waitOrders[j].lock == lock) {
                done = true;
                break;
            }
        }
        if (done)
            continue;

        WaitOrder *order = &waitOrders[nWaitOrders];
        order->lock = lock;
        order->procs = waitOrderProcs + used_slots;
        order->count = (int) dring_counted_count(&lock->waitQueue);
        used_slots += order->count;
        Assert(used_slots <= work_size);
        if (!TopoSortWaitQueue(lock, constraints, i + 1, order->procs))
            return false;
        nWaitOrders++;
    }
    return true;
}

/* Marks the positions of node's group in the queue; the highest is the representative. */
static int
find_representative(QZPROC *node, int queue_size)
{
    int representative = -1;

    for (int j = queue_size - 1; j >= 0; j--) {
        QZPROC *proc = topoProcs[j];
        if (proc != node && proc->groupLeader != node)
            continue;
        if (representative < 0) {
            representative = j;
        } else {
            /* Emitted with its group, never on its own. */
            Assert(beforeConstraints[j] <= 0);
            beforeConstraints[j] = -1;
        }
    }
    return representative;
}

static bool
TopoSortWaitQueue(LOCK *lock, WaitEdge *constraints, int nConstraints, QZPROC **ordering)
{
    int queue_size = (int) dring_counted_count(&lock->waitQueue);
    int position = 0;

    dring_iter iter;
    dring_counted_foreach(iter, &lock->waitQueue)
    {
        topoProcs[position++] = dring_container(QZPROC, listLink, iter.cur);
    }
    memset(beforeConstraints, 0, queue_size * sizeof(int));
    memset(afterConstraints, 0, queue_size * sizeof(int));

    for (int i = 0; i < nConstraints; i++) {
        int waiter = find_representative(constraints[i].waiter, queue_size);
        if (waiter < 0)
            continue;
        int blocker = find_representative(constraints[i].blocker, queue_size);
        if (blocker < 0)
            continue;
        Assert(beforeConstraints[waiter] >= 0);
        beforeConstraints[waiter]++;
        constraints[i].pred = waiter;
        constraints[i].link = afterConstraints[blocker];
        afterConstraints[blocker] = i + 1;
    }

    /* Fill the order from the back: each time the last process nothing must follow. */
    int last = queue_size - 1;
    for (int fill = queue_size - 1; fill >= 0;) {
        while (topoProcs[last] == nullptr)
            last--;
        int j;
        for (j = last; j >= 0; j--) {
            if (topoProcs[j] != nullptr && beforeConstraints[j] == 0)
                break;
        }
        if (j < 0)
            return false;

        QZPROC *node = group_node(topoProcs[j]);
        int matches = 0;
        for (int c = 0; c <= last; c++) {
            QZPROC *proc = topoProcs[c];
            if (proc != nullptr && (proc == node || proc->groupLeader == node)) {
                ordering[fill - matches] = proc;
                topoProcs[c] = nullptr;
                matches++;
            }
        }
        Assert(matches > 0);
        fill -= matches;

        for (int k = afterConstraints[j]; k > 0; k = constraints[k - 1].link)
            beforeConstraints[constraints[k - 1].pred]--;
    }
    return true;
}

void
DeadLockReport(void)
{
    StringInfoData client_detail, log_detail, description;

    initStringInfo(&client_detail);
    initStringInfo(&log_detail);
    initStringInfo(&description);

    for (int i = 0; i < nDeadlockDetails; i++) {
        const DeadLockInfo *info = &deadlockDetails[i];
        int next_pid =
            i < nDeadlockDetails - 1 ? deadlockDetails[i + 1].pid : deadlockDetails[0].pid;

        resetStringInfo(&description);
        DescribeLockTag(&description, &info->tag);
        if (i > 0)
            appendStringInfoChar(&client_detail, '\n');
        appendStringInfo(&client_detail, _("Process %d waits for %s on %s; blocked by process %d."),
                         info->pid, GetLockmodeName(info->tag.method, info->mode),
                         description.data, next_pid);
    }

    appendStringInfoString(&log_detail, client_detail.data);
    for (int i = 0; i < nDeadlockDetails; i++) {
        int pid = deadlockDetails[i].pid;

        appendStringInfoChar(&log_detail, '\n');
        appendStringInfo(&log_detail, _("Process %d: %s"), pid,
                         qzstat_get_backend_current_activity(pid, false));
    }

    qzstat_report_deadlock();

    ereport(ERROR, errcode(ERRCODE_DEADLOCK_DETECTED), errmsg("deadlock detected"),
            errdetail_internal("%s", client_detail.data), errdetail_log("%s", log_detail.data),
            errhint("See server log for query details."));
    qz_unreachable();
}

void
RememberSimpleDeadLock(QZPROC *proc1, LOCKMODE mode, LOCK *lock, QZPROC *proc2)
{
    DeadLockInfo *info = &deadlockDetails[0];

    info->tag = lock->tag;
    info->mode = mode;
    info->pid = proc1->pid;

    info = &deadlockDetails[1];
    info->tag = proc2->waitLock->tag;
    info->mode = proc2->waitMode;
    info->pid = proc2->pid;

    nDeadlockDetails = 2;
}

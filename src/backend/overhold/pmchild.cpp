/*
 * pmchild.cpp
 *    The overhold's pools of child slots: how many children of each kind may exist, and the
 *    slot number each child gets, which indexes its flags in shared memory.
 *
 * Relies on the settings that size the pools (max_connections, max_wal_senders,
 * autovacuum_worker_slots, max_worker_processes) and on the slot states of pmsignal.cpp.
 * Only the overhold's main thread uses the pools and ActiveChildList.
 *
 * Invariants:
 *  - slot numbers run from 1 without gaps in kind order, so each pool owns the range
 *    first_slot .. first_slot + capacity - 1;
 *  - a record is on exactly one list: its pool's free list, or ActiveChildList;
 *  - a dead-end record has slot number 0, no pool, and lives only while on ActiveChildList;
 *  - a log sender keeps the "backend" slot it started with: its record goes back to the
 *    "backend" pool.
 */
#include "norvex.h"

#include "overhold/overhold.h"
#include "storage/pmsignal.h"
#include "storage/shmem.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

int MyOHChildSlot = 0;
int AutovacuumLauncherPid = 0;
int num_ohchild_slots = 0;
dring_head ActiveChildList;

#define NUM_CHILD_KINDS (B_LOGGER + 1)

typedef struct ChildSlotPool
{
    int32 capacity;
    int32 first_slot;
    dring_head free_list;
} ChildSlotPool;

static ChildSlotPool child_slot_pools[NUM_CHILD_KINDS];
/* One block holding every record of every pool; null before InitOverholdChildSlots. */
static OHChild *child_records = nullptr;

static const char *const child_kind_names[NUM_CHILD_KINDS] = {
    "invalid",         "backend",       "dead-end backend", "autovacuum launcher",
    "autovacuum worker", "bgworker",    "wal sender",       "slot sync worker",
    "standalone backend", "archiver",   "bgwriter",         "checkpointer",
    "io_worker",       "startup",       "wal_receiver",     "wal_summarizer",
    "wal_writer",      "syslogger",
};

const char *
OverholdChildName(BackendType kind)
{
    if ((int) kind < 0 || (int) kind >= NUM_CHILD_KINDS)
        return "invalid";
    return child_kind_names[kind];
}

static int
pool_capacity(BackendType kind)
{
    switch (kind) {
        case B_BACKEND:
            /* Log senders share this pool; twice the limit leaves room for children that
             * are still starting or ending. */
            return 2 * (MaxConnections + max_wal_senders);
        case B_AUTOVAC_WORKER:
            return autovacuum_worker_slots;
        case B_BG_WORKER:
            return max_worker_processes;
        case B_IO_WORKER:
            return 32;
        case B_AUTOVAC_LAUNCHER:
        case B_SLOTSYNC_WORKER:
        case B_ARCHIVER:
        case B_BG_WRITER:
        case B_CHECKPOINTER:
        case B_STARTUP:
        case B_WAL_RECEIVER:
        case B_WAL_SUMMARIZER:
        case B_WAL_WRITER:
        case B_LOGGER:
            return 1;
        case B_INVALID:
        case B_DEAD_END_BACKEND:
        case B_WAL_SENDER:
        case B_STANDALONE_BACKEND:
            return 0;
    }
    return 0;
}

void
InitOverholdChildSlots(void)
{
    int total = 0;

    for (int kind = 0; kind < NUM_CHILD_KINDS; kind++)
        total += pool_capacity((BackendType) kind);

    if (child_records != nullptr)
        pfree(child_records);
    child_records = (OHChild *) palloc0(mul_size(Max(total, 1), sizeof(OHChild)));
    num_ohchild_slots = total;

    int next_slot = 1;
    for (int kind = 0; kind < NUM_CHILD_KINDS; kind++) {
        ChildSlotPool *pool = &child_slot_pools[kind];

        pool->capacity = pool_capacity((BackendType) kind);
        pool->first_slot = next_slot;
        dring_init(&pool->free_list);
        for (int i = 0; i < pool->capacity; i++) {
            OHChild *child = &child_records[next_slot - 1];

            child->slot_number = next_slot++;
            dring_insert_last(&pool->free_list, &child->list_link);
        }
    }
    dring_init(&ActiveChildList);
}

int
MaxLiveOverholdChildren(void)
{
    /* A child knows the number from its parameter block. */
    if (num_ohchild_slots == 0)
        elog(ERROR, "OH child array not initialized yet");
    return num_ohchild_slots;
}

/* The pool a record belongs to: a log sender's record is a "backend" one. */
static ChildSlotPool *
pool_of(OHChild *child)
{
    BackendType kind = child->kind == B_WAL_SENDER ? B_BACKEND : child->kind;
    ChildSlotPool *pool = &child_slot_pools[kind];

    if (child->slot_number < pool->first_slot ||
        child->slot_number >= pool->first_slot + pool->capacity)
        elog(ERROR, "ohchild freelist for backend type %d is corrupt", (int) kind);
    return pool;
}

OHChild *
AssignOverholdChildSlot(BackendType kind)
{
    ChildSlotPool *pool = &child_slot_pools[kind];

    if (pool->capacity == 0)
        elog(ERROR, "cannot allocate a OHChild slot for backend type %d", (int) kind);
    if (dring_is_empty(&pool->free_list))
        return nullptr;

    OHChild *child = dring_container(OHChild, list_link, dring_remove_first(&pool->free_list));
    child->pid = 0;
    child->kind = kind;
    child->worker_registration = nullptr;
    child->notify_on_worker_change = true;
    (void) pool_of(child);

    dring_insert_first(&ActiveChildList, &child->list_link);
    MarkOverholdChildSlotAssigned(child->slot_number);
    elog(DEBUG2, "assigned oh child slot %d for %s", child->slot_number,
         OverholdChildName(kind));
    return child;
}

bool
ReleaseOverholdChildSlot(OHChild *child)
{
    dring_unlink(&child->list_link);

    if (child->kind == B_DEAD_END_BACKEND) {
        elog(DEBUG2, "releasing dead-end backend");
        pfree(child);
        return true;
    }

    elog(DEBUG2, "releasing oh child slot %d", child->slot_number);
    ChildSlotPool *pool = pool_of(child);
    /* The most recently freed slot is reused first. */
    dring_insert_first(&pool->free_list, &child->list_link);
    return MarkOverholdChildSlotUnassigned(child->slot_number);
}

OHChild *
AllocDeadEndChild(void)
{
    elog(DEBUG2, "allocating dead-end child");
    OHChild *child = (OHChild *) MemoryContextAllocExtended(
        OverholdContext != nullptr ? OverholdContext : CurrentMemoryContext, sizeof(OHChild),
        MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO);
    if (child == nullptr)
        return nullptr;

    child->pid = 0;
    child->slot_number = 0;
    child->kind = B_DEAD_END_BACKEND;
    child->worker_registration = nullptr;
    child->notify_on_worker_change = false;
    dring_insert_first(&ActiveChildList, &child->list_link);
    return child;
}

OHChild *
FindOverholdChildByPid(int pid)
{
    dring_iter iter;

    dring_foreach(iter, &ActiveChildList) {
        OHChild *child = dring_container(OHChild, list_link, iter.cur);

        if (child->pid == pid)
            return child;
    }
    return nullptr;
}

bool
OverholdMarkPIDForWorkerNotify(int pid)
{
    OHChild *child = FindOverholdChildByPid(pid);

    if (child == nullptr)
        return false;
    child->notify_on_worker_change = true;
    return true;
}

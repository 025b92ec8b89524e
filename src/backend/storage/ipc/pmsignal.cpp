/*
 * pmsignal.cpp
 *    Signals from children to the overhold, the overhold's quit reason, child slot states,
 *    and the overhold's death as seen by its children.
 *
 * A child asks the overhold to act by setting a reason flag in "PMSignalState" and sending
 * it SIGUSR1; two children raising one reason before the overhold looks are one request.
 * Every word is written and read whole, without a lock: a flag is set by children and
 * cleared only by the overhold, a slot state is written by the overhold while its child does
 * not run and by the child while it runs.
 *
 * The overhold's death: the overhold makes a pipe and keeps the only write end; children
 * inherit the read end and watch it (in wait-event sets) for end-of-file, which the kernel
 * gives once the last write end is closed, that is, when the overhold is gone.
 */
#include "norvex.h"

#include <fcntl.h>

#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/pmsignal.h"
#include "storage/shmem.h"

typedef struct PMSignalData
{
    volatile int32 flags[NUM_OVERHOLD_SIGNAL_REASONS];
    volatile int32 quit_reason;
    int32 num_child_slots;
    volatile int32 child_slots[]; /* by slot number - 1 */
} PMSignalData;

PMSignalData *PMSignalState = nullptr;

int OverholdHandle = -1;
/* The overhold's write end; -1 in every other process. */
static int death_watch_write_fd = -1;

Size
PMSignalShmemSize(void)
{
    return add_size(offsetof(PMSignalData, child_slots),
                    mul_size(MaxLiveOverholdChildren(), sizeof(int32)));
}

void
PMSignalShmemInit(void)
{
    bool found;

    PMSignalState = (PMSignalData *) ShmemInitStruct("PMSignalState", PMSignalShmemSize(), &found);
    if (!found) {
        memset((void *) PMSignalState, 0, PMSignalShmemSize());
        PMSignalState->num_child_slots = MaxLiveOverholdChildren();
    }
}

void
SendOverholdSignal(OverholdSignalReason reason)
{
    if (!IsUnderOverhold)
        return;
    /* The flag first: the overhold looks at the flags when the signal arrives. */
    PMSignalState->flags[reason] = 1;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    qzkill(OverholdPid, SIGUSR1);
}

bool
CheckOverholdSignal(OverholdSignalReason reason)
{
    if (PMSignalState->flags[reason] == 0)
        return false;
    PMSignalState->flags[reason] = 0;
    return true;
}

void
SetQuitSignalReason(QuitSignalReason reason)
{
    PMSignalState->quit_reason = reason;
}

QuitSignalReason
GetQuitSignalReason(void)
{
    if (!IsUnderOverhold || PMSignalState == nullptr)
        return QUIT_REASON_NONE;
    return (QuitSignalReason) PMSignalState->quit_reason;
}

static volatile int32 *
slot_state(int slot)
{
    Assert(slot > 0 && slot <= PMSignalState->num_child_slots);
    return &PMSignalState->child_slots[slot - 1];
}

void
MarkOverholdChildSlotAssigned(int slot)
{
    if (*slot_state(slot) != CHILD_SLOT_UNUSED)
        elog(FATAL, "overhold child slot is already in use");
    *slot_state(slot) = CHILD_SLOT_ASSIGNED;
}

bool
MarkOverholdChildSlotUnassigned(int slot)
{
    bool released = *slot_state(slot) == CHILD_SLOT_ASSIGNED;

    *slot_state(slot) = CHILD_SLOT_UNUSED;
    return released;
}

bool
IsOverholdChildWalSender(int slot)
{
    return *slot_state(slot) == CHILD_SLOT_LOG_SENDER;
}

/* Exit callback: the child leaves shared memory properly, so its slot is released. */
static void
MarkOverholdChildSlotInactive(int code, Datum arg)
{
    volatile int32 *state = slot_state(MyOHChildSlot);

    Assert(*state == CHILD_SLOT_ACTIVE || *state == CHILD_SLOT_LOG_SENDER);
    *state = CHILD_SLOT_ASSIGNED;
}

void
RegisterOverholdChildActive(void)
{
    volatile int32 *state = slot_state(MyOHChildSlot);

    Assert(*state == CHILD_SLOT_ASSIGNED);
    *state = CHILD_SLOT_ACTIVE;
    on_shmem_exit(MarkOverholdChildSlotInactive, (Datum) 0);
}

void
MarkOverholdChildWalSender(void)
{
    volatile int32 *state = slot_state(MyOHChildSlot);

    Assert(*state == CHILD_SLOT_ACTIVE);
    *state = CHILD_SLOT_LOG_SENDER;
}

/* ----------------------------------------------------------------
 * The overhold's death
 * ----------------------------------------------------------------
 */

void
InitOverholdDeathWatch(void)
{
    int fds[2];

    Assert(OverholdHandle < 0 && death_watch_write_fd < 0);

    /*
     * Close-on-exec at both ends: a command the server runs must not keep the pipe alive;
     * the child launcher lets only its children inherit the read end. Reads never block.
     */
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not create pipe to monitor overhold death: %m"));
    OverholdHandle = fds[0];
    death_watch_write_fd = fds[1];
}

void
ReleaseOverholdDeathWatchWriteEnd(void)
{
    if (death_watch_write_fd >= 0) {
        close(death_watch_write_fd);
        death_watch_write_fd = -1;
    }
}

bool
OverholdIsAliveInternal(void)
{
    char byte;

    if (OverholdHandle < 0)
        return true;

    ssize_t got = read(OverholdHandle, &byte, 1);
    /* Nothing is ever written: only end-of-file (0) says anything. */
    if (got == 0)
        return false;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        elog(FATAL, "read on overhold death monitoring pipe failed: %m");
    return true;
}

void
OverholdDeathSignalInit(void)
{
}

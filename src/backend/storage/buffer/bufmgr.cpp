/*
 * bufmgr.cpp
 *    The shared buffer pool's everyday interface: pinning and unpinning buffers, reading
 *    blocks into them through asynchronous I/O, locking their contents, dirtying them and
 *    writing them out.
 *
 * A pin keeps a buffer from being evicted or retagged. Any process may pin any buffer; a
 * process holds at most one pin per buffer in the shared reference count however often it
 * pins it, the repetitions being counted in its private pin slots (8 array slots, then an
 * overflow hash table). Every pin is also remembered by the current resource owner, which
 * drops it at transaction end even after an error. Pin and unpin are one compare-and-swap
 * on the state word, made only while the header lock bit is clear.
 *
 * Invariants:
 *  - a buffer's I/O is owned by one process (or one asynchronous read) at a time:
 *    BUF_IO_IN_PROGRESS; others wait on its condition variable or its wait reference;
 *  - a dirty page of a permanent relation reaches its file only after the log is flushed up
 *    to the page's LSN (WriteBufferOut);
 *  - a buffer dirtied again while it is written keeps BUF_JUST_DIRTIED and so stays dirty;
 *  - nothing that may allocate or raise an error runs while a header lock is held: pin
 *    slots and resource-owner room are reserved before.
 */
#include "norvex.h"

#include "access/parallel.h"
#include "access/tableam.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "catalog/qz_class.h"
#include "catalog/storage.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "storage/procsignal.h"
#include "overhold/checkpointer.h"
#include "lib/binaryheap.h"
#include "port/process.h"
#include "qzstat.h"
#include "storage/aio_internal.h"
#include "storage/buf_internals.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/read_stream.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

/* The source named by stuck-spinlock reports of header locks. */
#define BUFMGR_SOURCE "src/backend/storage/buffer/bufmgr"

/* ----------------------------------------------------------------
 * Private pin bookkeeping
 * ----------------------------------------------------------------
 */

#define PIN_SLOT_COUNT 8

typedef struct PinSlot
{
    Buffer buffer; /* 0: free */
    int32 count;   /* pins this process holds on it */
} PinSlot;

static PinSlot PinSlots[PIN_SLOT_COUNT];
static DynamicHashTable *PrivateRefCount = nullptr;
static int32 PinSlotsOverflowed = 0;
static PinSlot *ReservedPinSlot = nullptr;
static uint32 PinSlotClock = 0;
static uint32 ProportionalPinLimit = 0;
static BufferDesc *PinCountWaitDesc = nullptr;

/* Makes sure a free array slot is reserved; may push one slot to the overflow table. */
static void
ReservePinSlot(void)
{
    if (ReservedPinSlot != nullptr)
        return;
    for (int i = 0; i < PIN_SLOT_COUNT; i++) {
        if (PinSlots[i].buffer == InvalidBuffer) {
            ReservedPinSlot = &PinSlots[i];
            return;
        }
    }

    PinSlot *victim = &PinSlots[PinSlotClock++ % PIN_SLOT_COUNT];
    bool found;
    PinSlot *entry =
        (PinSlot *) hash_search(PrivateRefCount, &victim->buffer, HASHACT_ENTER, &found);
    Assert(!found);
    entry->count = victim->count;
    PinSlotsOverflowed++;
    victim->buffer = InvalidBuffer;
    victim->count = 0;
    ReservedPinSlot = victim;
}

/* Takes the reserved slot for the buffer, with count 0. */
static PinSlot *
ClaimPinSlot(Buffer buffer)
{
    PinSlot *slot = ReservedPinSlot;

    Assert(slot != nullptr);
    ReservedPinSlot = nullptr;
    slot->buffer = buffer;
    slot->count = 0;
    return slot;
}

/* The slot holding this process's pins of the buffer, or null; move: bring it into the array. */
static PinSlot *
FindPinSlot(Buffer buffer, bool move)
{
    for (int i = 0; i < PIN_SLOT_COUNT; i++)
        if (PinSlots[i].buffer == buffer)
            return &PinSlots[i];
    if (PinSlotsOverflowed == 0)
        return nullptr;

    PinSlot *entry = (PinSlot *) hash_search(PrivateRefCount, &buffer, HASHACT_FIND, nullptr);
    if (entry == nullptr || !move)
        return entry;

    ReservePinSlot();
    /* Entries do not move when others are entered, so entry is still valid. */
    PinSlot *slot = ClaimPinSlot(buffer);
    slot->count = entry->count;
    hash_search(PrivateRefCount, &buffer, HASHACT_REMOVE, nullptr);
    PinSlotsOverflowed--;
    return slot;
}

static int32
LookupPinCount(Buffer buffer)
{
    PinSlot *slot = FindPinSlot(buffer, false);
    return slot != nullptr ? slot->count : 0;
}

static bool
IsArraySlot(const PinSlot *slot)
{
    return slot >= &PinSlots[0] && slot < &PinSlots[PIN_SLOT_COUNT];
}

static void
ReleasePinSlot(PinSlot *slot)
{
    if (IsArraySlot(slot)) {
        slot->buffer = InvalidBuffer;
        slot->count = 0;
        ReservedPinSlot = slot;
        return;
    }
    Buffer buffer = slot->buffer;
    hash_search(PrivateRefCount, &buffer, HASHACT_REMOVE, nullptr);
    PinSlotsOverflowed--;
}

/* ----------------------------------------------------------------
 * Resource-owner kinds
 * ----------------------------------------------------------------
 */

static void ResOwnerReleaseBufferIO(Datum res);
static char *ResOwnerPrintBufferIO(Datum res);
static void ResOwnerReleaseBufferPin(Datum res);
static char *DescribeBufferPinResource(Datum res);

static const ResourceKindDesc buffer_io_resowner_desc = {
    "buffer io", RESOURCE_RELEASE_BEFORE_LOCKS, RELEASE_PRIO_BUFFER_IOS, ResOwnerReleaseBufferIO,
    ResOwnerPrintBufferIO,
};

static const ResourceKindDesc buffer_pin_resowner_desc = {
    "buffer pin", RESOURCE_RELEASE_BEFORE_LOCKS, RELEASE_PRIO_BUFFER_PINS,
    ResOwnerReleaseBufferPin, DescribeBufferPinResource,
};

static inline void
RememberBufferPin(Buffer buffer)
{
    ResourceOwnerRemember(CurrentResourceOwner, Int32GetDatum(buffer), &buffer_pin_resowner_desc);
}

static inline void
ForgetBufferPin(Buffer buffer)
{
    ResourceOwnerForget(CurrentResourceOwner, Int32GetDatum(buffer), &buffer_pin_resowner_desc);
}

/* ----------------------------------------------------------------
 * Set-up and exit
 * ----------------------------------------------------------------
 */

/* A process that never attached the pool (a tool working on files alone) has no buffers. */
static inline bool
PoolAttached(void)
{
    return BufferDescriptors != nullptr;
}

static void
BufferManagerProcessExit(int code, Datum arg)
{
    UnlockBuffers();
}

void
InitBufferManagerAccess(void)
{
    ProportionalPinLimit = (uint32) NBuffers / (uint32) (MaxBackends + NUM_AUXILIARY_PROCS);
    memset(PinSlots, 0, sizeof(PinSlots));
    PinSlotsOverflowed = 0;
    ReservedPinSlot = nullptr;
    PinSlotClock = 0;

    HashControl control;
    control.key_size = sizeof(Buffer);
    control.entry_size = sizeof(PinSlot);
    PrivateRefCount = hash_create("PrivateRefCount", 100, &control,
                                  HASHFLAG_ELEM | HASHFLAG_BLOBS);
    on_shmem_exit(BufferManagerProcessExit, 0);
}

uint32
GetPinLimit(void)
{
    return ProportionalPinLimit;
}

uint32
GetAdditionalPinLimit(void)
{
    int64 remaining = (int64) ProportionalPinLimit - (PinSlotsOverflowed + PIN_SLOT_COUNT);
    return remaining < 0 ? 0 : (uint32) remaining;
}

void
LimitAdditionalPins(uint32 *additional_pins)
{
    if (*additional_pins <= 1)
        return;
    uint32 limit = Max(GetAdditionalPinLimit(), 1U);
    if (*additional_pins > limit)
        *additional_pins = limit;
}

/* ----------------------------------------------------------------
 * Header lock
 * ----------------------------------------------------------------
 */

uint32
LockBufHdr(BufferDesc *desc)
{
    uint32 old_state = __atomic_fetch_or(&desc->bufState, BUF_LOCKED, __ATOMIC_SEQ_CST);
    if (!(old_state & BUF_LOCKED))
        return old_state | BUF_LOCKED;

    SpinDelayState delay;
    spin_delay_init(&delay, BUFMGR_SOURCE, __LINE__, "LockBufHdr");
    for (;;) {
        perform_spin_delay(&delay);
        if (BufStateRead(desc) & BUF_LOCKED)
            continue;
        old_state = __atomic_fetch_or(&desc->bufState, BUF_LOCKED, __ATOMIC_SEQ_CST);
        if (!(old_state & BUF_LOCKED))
            break;
    }
    finish_spin_delay(&delay);
    return old_state | BUF_LOCKED;
}

uint32
WaitBufHdrUnlocked(BufferDesc *desc)
{
    uint32 state = __atomic_load_n(&desc->bufState, __ATOMIC_SEQ_CST);
    if (!(state & BUF_LOCKED))
        return state;

    SpinDelayState delay;
    spin_delay_init(&delay, BUFMGR_SOURCE, __LINE__, "WaitBufHdrUnlocked");
    while (state & BUF_LOCKED) {
        perform_spin_delay(&delay);
        state = __atomic_load_n(&desc->bufState, __ATOMIC_SEQ_CST);
    }
    finish_spin_delay(&delay);
    return state;
}

/* ----------------------------------------------------------------
 * Pins
 * ----------------------------------------------------------------
 */

/* Pins the buffer (once in shared state per process); whether it is valid. */
static bool
AcquireBufferPin(BufferDesc *desc, BufferAccessStrategy strategy)
{
    Buffer buffer = BufferDescriptorGetBuffer(desc);
    PinSlot *slot = FindPinSlot(buffer, true);
    bool valid;

    if (slot == nullptr) {
        slot = ClaimPinSlot(buffer);
        uint32 old_state = BufStateRead(desc);
        for (;;) {
            if (old_state & BUF_LOCKED)
                old_state = WaitBufHdrUnlocked(desc);
            uint32 new_state = old_state + BUF_REFCOUNT_ONE;
            uint32 usage = BUF_STATE_GET_USAGECOUNT(old_state);
            if (strategy == nullptr) {
                if (usage < BM_MAX_USAGE_COUNT)
                    new_state += BUF_USAGECOUNT_ONE;
            } else if (usage == 0) {
                /* A ring must not make buffers look popular to the clock sweep. */
                new_state += BUF_USAGECOUNT_ONE;
            }
            if (__atomic_compare_exchange_n(&desc->bufState, &old_state, new_state, false,
                                            __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                valid = (new_state & BUF_VALID) != 0;
                break;
            }
        }
    } else {
        valid = (BufStateRead(desc) & BUF_VALID) != 0;
    }
    slot->count++;
    RememberBufferPin(buffer);
    return valid;
}

/* Pins a buffer whose header lock the caller holds and which it does not pin yet. */
static void
AcquireBufferPinLocked(BufferDesc *desc)
{
    Buffer buffer = BufferDescriptorGetBuffer(desc);
    uint32 state = BufStateRead(desc);

    Assert(state & BUF_LOCKED);
    ReleaseBufHdrLock(desc, state + BUF_REFCOUNT_ONE);
    PinSlot *slot = ClaimPinSlot(buffer);
    slot->count = 1;
    RememberBufferPin(buffer);
}

static void
WakeBufferPinWaiter(BufferDesc *desc)
{
    uint32 state = LockBufHdr(desc);

    if ((state & BUF_PIN_COUNT_WAITER) && BUF_STATE_GET_REFCOUNT(state) == 1) {
        ProcNumber waiter = desc->pinWaiterProc;
        ReleaseBufHdrLock(desc, state & ~BUF_PIN_COUNT_WAITER);
        ProcSendSignal(waiter);
        return;
    }
    ReleaseBufHdrLock(desc, state);
}

static void
DropBufferPinNoOwner(BufferDesc *desc)
{
    Buffer buffer = BufferDescriptorGetBuffer(desc);
    PinSlot *slot = FindPinSlot(buffer, false);

    Assert(slot != nullptr && slot->count > 0);
    if (--slot->count > 0)
        return;

    uint32 old_state = BufStateRead(desc);
    uint32 new_state;
    for (;;) {
        if (old_state & BUF_LOCKED)
            old_state = WaitBufHdrUnlocked(desc);
        new_state = old_state - BUF_REFCOUNT_ONE;
        if (__atomic_compare_exchange_n(&desc->bufState, &old_state, new_state, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    if (new_state & BUF_PIN_COUNT_WAITER)
        WakeBufferPinWaiter(desc);
    ReleasePinSlot(slot);
}

static void
DropBufferPin(BufferDesc *desc)
{
    ForgetBufferPin(BufferDescriptorGetBuffer(desc));
    DropBufferPinNoOwner(desc);
}

static void
ResOwnerReleaseBufferPin(Datum res)
{
    Buffer buffer = DatumGetInt32(res);

    if (buffer == InvalidBuffer)
        elog(ERROR, "bad buffer ID: %d", buffer);
    if (BufferIsLocal(buffer))
        UnpinLocalBufferNoOwner(buffer);
    else
        DropBufferPinNoOwner(GetBufferDescriptor(buffer - 1));
}

static char *
DescribeBufferPinResource(Datum res)
{
    return DebugPrintBufferRefcount(DatumGetInt32(res));
}

void
ReleaseBuffer(Buffer buffer)
{
    if (buffer == InvalidBuffer)
        elog(ERROR, "bad buffer ID: %d", buffer);
    if (BufferIsLocal(buffer))
        UnpinLocalBuffer(buffer);
    else
        DropBufferPin(GetBufferDescriptor(buffer - 1));
}

void
UnlockReleaseBuffer(Buffer buffer)
{
    if (!BufferIsLocal(buffer) && buffer != InvalidBuffer)
        LWLockRelease(BufferDescriptorGetContentLock(GetBufferDescriptor(buffer - 1)));
    ReleaseBuffer(buffer);
}

void
IncrBufferRefCount(Buffer buffer)
{
    ResourceOwnerEnlarge(CurrentResourceOwner);
    if (BufferIsLocal(buffer)) {
        LocalRefCount[-buffer - 1]++;
    } else {
        PinSlot *slot = FindPinSlot(buffer, true);
        Assert(slot != nullptr);
        slot->count++;
    }
    RememberBufferPin(buffer);
}

/* ----------------------------------------------------------------
 * Buffer I/O
 * ----------------------------------------------------------------
 */

static void
WaitBufferIO(BufferDesc *desc)
{
    ConditionVariable *cv = BufferDescriptorGetIOCV(desc);

    ConditionVariablePrepareToSleep(cv);
    for (;;) {
        uint32 state = LockBufHdr(desc);
        AioWaitRef iow = desc->ioWaitRef;
        ReleaseBufHdrLock(desc, state);

        if (!(state & BUF_IO_IN_PROGRESS))
            break;
        if (qzaio_wref_valid(&iow)) {
            /* An asynchronous read: wait for the I/O itself, which completes the buffer. */
            qzaio_wref_wait(&iow);
            ConditionVariablePrepareToSleep(cv);
            continue;
        }
        ConditionVariableSleep(cv, WAIT_EVENT_BUFFER_IO);
    }
    ConditionVariableCancelSleep();
}

bool
StartBufferIO(BufferDesc *desc, bool for_input, bool nowait)
{
    uint32 state;

    ResourceOwnerEnlarge(CurrentResourceOwner);
    for (;;) {
        state = LockBufHdr(desc);
        if (!(state & BUF_IO_IN_PROGRESS))
            break;
        ReleaseBufHdrLock(desc, state);
        if (nowait)
            return false;
        WaitBufferIO(desc);
    }

    if (for_input ? (state & BUF_VALID) != 0 : (state & BUF_DIRTY) == 0) {
        ReleaseBufHdrLock(desc, state);
        return false;
    }
    ReleaseBufHdrLock(desc, state | BUF_IO_IN_PROGRESS);
    ResourceOwnerRemember(CurrentResourceOwner, Int32GetDatum(BufferDescriptorGetBuffer(desc)),
                          &buffer_io_resowner_desc);
    return true;
}

void
TerminateBufferIO(BufferDesc *desc, bool clear_dirty, uint32 set_flag_bits, bool forget_owner,
                  bool release_aio)
{
    uint32 state = LockBufHdr(desc);

    Assert(state & BUF_IO_IN_PROGRESS);
    state &= ~(BUF_IO_IN_PROGRESS | BUF_IO_ERROR);
    if (clear_dirty && !(state & BUF_JUST_DIRTIED))
        state &= ~(BUF_DIRTY | BUF_CHECKPOINT_NEEDED);
    if (release_aio) {
        /* The I/O layer's own pin goes with the I/O. */
        state -= BUF_REFCOUNT_ONE;
        qzaio_wref_clear(&desc->ioWaitRef);
    }
    state |= set_flag_bits;
    ReleaseBufHdrLock(desc, state);

    if (forget_owner)
        ResourceOwnerForget(CurrentResourceOwner,
                            Int32GetDatum(BufferDescriptorGetBuffer(desc)),
                            &buffer_io_resowner_desc);
    ConditionVariableBroadcast(BufferDescriptorGetIOCV(desc));

    if (release_aio && (state & BUF_PIN_COUNT_WAITER))
        WakeBufferPinWaiter(desc);
}

/* Ends an I/O abandoned by an error; a second failed write of a page is worth a warning. */
static void
AbortBufferIO(Buffer buffer)
{
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    uint32 state = LockBufHdr(desc);
    BufferTag tag = desc->tag;
    ReleaseBufHdrLock(desc, state);

    Assert(state & BUF_IO_IN_PROGRESS);
    if ((state & BUF_VALID) && (state & BUF_IO_ERROR)) {
        RelPathStr path = relpathperm(BufTagGetRelFileLocator(&tag), (ForkNumber) tag.tagFork);
        ereport(WARNING, errcode(ERRCODE_IO_ERROR),
                errmsg("could not write block %u of %s", tag.tagBlock, path.str),
                errdetail("Multiple failures --- write error might be permanent."));
    }
    TerminateBufferIO(desc, false, BUF_IO_ERROR, false, false);
}

static void
ResOwnerReleaseBufferIO(Datum res)
{
    AbortBufferIO(DatumGetInt32(res));
}

static char *
ResOwnerPrintBufferIO(Datum res)
{
    return psprintf("lost track of buffer IO on buffer %d", DatumGetInt32(res));
}

/* ----------------------------------------------------------------
 * Victim buffers
 * ----------------------------------------------------------------
 */

static void WriteBufferOut(BufferDesc *desc, SMgrRelation reln, IOObject io_object,
                           IOContext io_context);

/* Detaches a victim pinned once by this process from its tag; false if it was reused. */
static bool
ClearVictimBufferTag(BufferDesc *desc)
{
    BufferTag old_tag = desc->tag;
    uint32 hash = BufTableHashCode(&old_tag);
    LWLock *partition_lock = BufMappingPartitionLock(hash);

    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    uint32 state = LockBufHdr(desc);
    if (BUF_STATE_GET_REFCOUNT(state) != 1 || (state & BUF_DIRTY)) {
        ReleaseBufHdrLock(desc, state);
        LWLockRelease(partition_lock);
        return false;
    }
    ClearBufferTag(&desc->tag);
    state &= ~(BUF_FLAG_MASK | BUF_USAGECOUNT_MASK);
    ReleaseBufHdrLock(desc, state);
    BufTableDelete(&old_tag, hash);
    LWLockRelease(partition_lock);
    return true;
}

/* A clean, untagged buffer pinned once by this process. */
static Buffer
ObtainVictimBuffer(BufferAccessStrategy strategy, IOContext io_context)
{
    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);

    for (;;) {
        uint32 state;
        bool from_ring;
        BufferDesc *desc = StrategyGetBuffer(strategy, &state, &from_ring);

        AcquireBufferPinLocked(desc);
        CheckBufferIsPinnedOnce(BufferDescriptorGetBuffer(desc));

        if (state & BUF_DIRTY) {
            LWLock *content_lock = BufferDescriptorGetContentLock(desc);

            if (!LWLockConditionalAcquire(content_lock, LWMODE_SHARED)) {
                DropBufferPin(desc);
                ReservePinSlot();
                continue;
            }
            if (strategy != nullptr) {
                uint32 header = LockBufHdr(desc);
                XLogRecPtr lsn = PageGetLSN((Page) BufHdrGetBlock(desc));
                ReleaseBufHdrLock(desc, header);
                /* A bulk read does not flush the log to reuse a ring buffer. */
                if (XLogNeedsFlush(lsn) && StrategyRejectBuffer(strategy, desc, from_ring)) {
                    LWLockRelease(content_lock);
                    DropBufferPin(desc);
                    ReservePinSlot();
                    continue;
                }
            }
            WriteBufferOut(desc, nullptr, IOOBJECT_RELATION, io_context);
            LWLockRelease(content_lock);
            ScheduleBufferTagForWriteback(&BackendWritebackContext, io_context, &desc->tag);
        }

        if (state & BUF_VALID)
            qzstat_count_io_op_time(IOOBJECT_RELATION, io_context,
                                    from_ring ? IOOP_REUSE : IOOP_EVICT, 0, 1, 0);

        if ((state & BUF_TAG_VALID) && !ClearVictimBufferTag(desc)) {
            DropBufferPin(desc);
            ReservePinSlot();
            continue;
        }
        return BufferDescriptorGetBuffer(desc);
    }
}

/* ----------------------------------------------------------------
 * Finding and pinning the buffer of a block
 * ----------------------------------------------------------------
 */

/* The pinned buffer of the block, entering the tag when absent; found = it is valid. */
static BufferDesc *
AllocSharedBufferForBlock(SMgrRelation smgr, char persistence, ForkNumber fork,
                          BlockNumber block, BufferAccessStrategy strategy, IOContext io_context,
                          bool *found)
{
    BufferTag tag;

    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);
    InitBufferTag(&tag, smgr->locator.locator, fork, block);
    uint32 hash = BufTableHashCode(&tag);
    LWLock *partition_lock = BufMappingPartitionLock(hash);

    LWLockAcquire(partition_lock, LWMODE_SHARED);
    int existing = BufTableLookup(&tag, hash);
    if (existing >= 0) {
        BufferDesc *desc = GetBufferDescriptor(existing);
        *found = AcquireBufferPin(desc, strategy);
        LWLockRelease(partition_lock);
        return desc;
    }
    LWLockRelease(partition_lock);

    Buffer victim = ObtainVictimBuffer(strategy, io_context);
    BufferDesc *victim_desc = GetBufferDescriptor(victim - 1);

    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    existing = BufTableInsert(&tag, hash, victim_desc->bufferId);
    if (existing >= 0) {
        /* Another process entered the block meanwhile: use its buffer. */
        DropBufferPin(victim_desc);
        StrategyFreeBuffer(victim_desc);
        BufferDesc *desc = GetBufferDescriptor(existing);
        *found = AcquireBufferPin(desc, strategy);
        LWLockRelease(partition_lock);
        return desc;
    }

    uint32 state = LockBufHdr(victim_desc);
    victim_desc->tag = tag;
    state |= BUF_TAG_VALID | BUF_USAGECOUNT_ONE;
    if (persistence == RELPERSISTENCE_PERMANENT || fork == INIT_FORKNUM)
        state |= BUF_PERMANENT;
    ReleaseBufHdrLock(victim_desc, state);
    LWLockRelease(partition_lock);
    *found = false;
    return victim_desc;
}

static void
CountBufferHit(Relation relation, bool is_local, IOObject io_object, IOContext io_context)
{
    if (is_local)
        qzBufferUsage.local_hit++;
    else
        qzBufferUsage.shared_hit++;
    qzstat_count_io_op_time(io_object, io_context, IOOP_HIT, 0, 1, 0);
    if (VacuumCostActive)
        VacuumCostBalance += VacuumCostPageHit;
}

static Buffer
PinBlockBuffer(Relation relation, SMgrRelation smgr, char persistence, ForkNumber fork,
               BlockNumber block, BufferAccessStrategy strategy, bool *found)
{
    BufferDesc *desc;
    IOObject io_object;
    IOContext io_context;
    bool is_local = persistence == RELPERSISTENCE_TEMP;

    if (is_local) {
        io_object = IOOBJECT_TEMP_RELATION;
        io_context = IOCONTEXT_NORMAL;
        desc = LocalBufferAlloc(smgr, fork, block, found);
    } else {
        io_object = IOOBJECT_RELATION;
        io_context = IOContextForStrategy(strategy);
        desc = AllocSharedBufferForBlock(smgr, persistence, fork, block, strategy, io_context,
                                         found);
    }
    if (*found)
        CountBufferHit(relation, is_local, io_object, io_context);
    return BufferDescriptorGetBuffer(desc);
}

/* A zeroed page (or the valid page), locked as the mode says. */
static void
ZeroAndLockNewPage(Buffer buffer, BufferReadMode mode, bool already_valid)
{
    bool is_local = BufferIsLocal(buffer);
    BufferDesc *desc = is_local ? GetLocalBufferDescriptor(-buffer - 1)
                                : GetBufferDescriptor(buffer - 1);
    bool started = false;

    if (!already_valid)
        started = is_local ? StartLocalBufferIO(desc, true, false)
                           : StartBufferIO(desc, true, false);
    if (started) {
        memset(BufferGetBlock(buffer), 0, BLCKSZ);
        if (is_local) {
            TerminateLocalBufferIO(desc, false, BUF_VALID, false);
        } else {
            LWLockAcquire(BufferDescriptorGetContentLock(desc), LWMODE_EXCLUSIVE);
            TerminateBufferIO(desc, false, BUF_VALID, true, false);
        }
        return;
    }
    if (is_local)
        return;
    if (mode == BRM_ZERO_AND_LOCK)
        LWLockAcquire(BufferDescriptorGetContentLock(desc), LWMODE_EXCLUSIVE);
    else
        LockBufferForCleanup(buffer);
}

/* ----------------------------------------------------------------
 * Read operations
 * ----------------------------------------------------------------
 */

static inline BufferDesc *
DescriptorOf(Buffer buffer)
{
    return BufferIsLocal(buffer) ? GetLocalBufferDescriptor(-buffer - 1)
                                 : GetBufferDescriptor(buffer - 1);
}

static void
ReadOperationIOKind(ReadBuffersRequest *operation, IOObject *io_object, IOContext *io_context)
{
    if (operation->persistence == RELPERSISTENCE_TEMP) {
        *io_object = IOOBJECT_TEMP_RELATION;
        *io_context = IOCONTEXT_NORMAL;
    } else {
        *io_object = IOOBJECT_RELATION;
        *io_context = IOContextForStrategy(operation->strategy);
    }
}

/* Starts input I/O on the buffer, first submitting this process's own staged I/O if waiting. */
static bool
TryStartReadIO(Buffer buffer, bool nowait)
{
    BufferDesc *desc = DescriptorOf(buffer);
    bool is_local = BufferIsLocal(buffer);

    if (!nowait && qzaio_have_staged()) {
        if (is_local ? StartLocalBufferIO(desc, true, true) : StartBufferIO(desc, true, true))
            return true;
        /* Whoever we would wait for may be our own staged I/O. */
        qzaio_submit_staged();
    }
    return is_local ? StartLocalBufferIO(desc, true, nowait) : StartBufferIO(desc, true, nowait);
}

/* Starts one vectored read for the leading blocks not yet done; whether I/O was started. */
static bool
IssueReadBuffersIO(ReadBuffersRequest *operation, int *handled)
{
    Buffer *buffers = &operation->buffers[operation->nblocksDone];
    int remaining = operation->nblocks - operation->nblocksDone;
    bool is_temp = operation->persistence == RELPERSISTENCE_TEMP;
    IOObject io_object;
    IOContext io_context;

    ReadOperationIOKind(operation, &io_object, &io_context);
    uint8 handle_flags = 0;
    if (operation->flags & RB_SYNCHRONOUSLY)
        handle_flags |= AIO_HF_SYNCHRONOUS;
    if (is_temp)
        handle_flags |= AIO_HF_REFERENCES_LOCAL;
    uint8 read_flags = (uint8) operation->flags;
    if (zero_damaged_pages)
        read_flags |= RB_ZERO_ON_ERROR;
    if (ignore_checksum_failure)
        read_flags |= RB_IGNORE_CHECKSUM_FAILURES;

    AioHandle *ioh = qzaio_io_acquire_nb(CurrentResourceOwner, &operation->ioReturn);
    if (ioh == nullptr) {
        qzaio_submit_staged();
        ioh = qzaio_io_acquire(CurrentResourceOwner, &operation->ioReturn);
    }

    if (!TryStartReadIO(buffers[0], false)) {
        /* Another process read the block meanwhile. */
        *handled = 1;
        qzaio_io_release(ioh);
        qzaio_wref_clear(&operation->ioWaitRef);
        CountBufferHit(operation->relation, is_temp, io_object, io_context);
        operation->nblocksDone += 1;
        return false;
    }

    void *pages[MAX_IO_COMBINE_LIMIT];
    uint32 io_buffers[MAX_IO_COMBINE_LIMIT];
    int count = 1;
    pages[0] = BufferGetBlock(buffers[0]);
    io_buffers[0] = (uint32) buffers[0];
    for (; count < remaining; count++) {
        if (!TryStartReadIO(buffers[count], true))
            break;
        pages[count] = BufferGetBlock(buffers[count]);
        io_buffers[count] = (uint32) buffers[count];
    }

    qzaio_io_get_wref(ioh, &operation->ioWaitRef);
    qzaio_io_set_handle_data_32(ioh, io_buffers, (uint8) count);
    qzaio_io_register_callbacks(ioh, is_temp ? AIO_CB_LOCAL_BUFFER_READV
                                             : AIO_CB_SHARED_BUFFER_READV,
                                read_flags);
    qzaio_io_set_flag(ioh, handle_flags);

    int64 io_start = qzstat_prepare_io_time(track_io_timing);
    smgrstartreadv(ioh, operation->storage, operation->fork,
                   operation->firstBlock + operation->nblocksDone, pages, (BlockNumber) count);
    qzstat_count_io_op_time(io_object, io_context, IOOP_READ, io_start, 1,
                            (uint64) count * BLCKSZ);
    if (is_temp)
        qzBufferUsage.local_read += count;
    else
        qzBufferUsage.shared_read += count;
    if (VacuumCostActive)
        VacuumCostBalance += VacuumCostPageMiss * count;
    *handled = count;
    return true;
}

bool
StartReadBuffers(ReadBuffersRequest *operation, Buffer *buffers, BlockNumber first_block,
                 int *nblocks, int flags)
{
    int actual = *nblocks;

    Assert(actual >= 1 && actual <= MAX_IO_COMBINE_LIMIT);
    for (int i = 0; i < actual; i++) {
        bool found;

        if (buffers[i] != InvalidBuffer) {
            /* Pinned by the previous call, which ended before it. */
            found = (BufStateRead(DescriptorOf(buffers[i])) & BUF_VALID) != 0;
        } else {
            buffers[i] = PinBlockBuffer(operation->relation, operation->storage,
                                        operation->persistence, operation->fork,
                                        first_block + i, operation->strategy, &found);
        }
        if (found) {
            if (i == 0) {
                *nblocks = 1;
                return false;
            }
            /* The operation ends before it; the caller passes it back next time. */
            actual = i;
            break;
        }
        if (i == 0 && actual > 1) {
            uint32 max_combine =
                smgrmaxcombine(operation->storage, operation->fork, first_block);
            if (max_combine < (uint32) actual) {
                elog(DEBUG2, "limiting nblocks at %u from %u to %u", first_block, actual,
                     max_combine);
                actual = (int) max_combine;
            }
        }
    }

    operation->buffers = buffers;
    operation->firstBlock = first_block;
    operation->flags = flags;
    operation->nblocks = (int16) actual;
    operation->nblocksDone = 0;
    qzaio_wref_clear(&operation->ioWaitRef);

    if (io_method != IOMETHOD_SYNC) {
        int handled;
        bool started = IssueReadBuffersIO(operation, &handled);
        operation->nblocks = (int16) handled;
        *nblocks = handled;
        return started;
    }
    operation->flags |= RB_SYNCHRONOUSLY;
    if (flags & RB_ISSUE_ADVICE)
        smgrprefetch(operation->storage, operation->fork, first_block, actual);
    *nblocks = actual;
    return true;
}

bool
StartReadBuffer(ReadBuffersRequest *operation, Buffer *buffer, BlockNumber block, int flags)
{
    int nblocks = 1;

    *buffer = InvalidBuffer;
    return StartReadBuffers(operation, buffer, block, &nblocks, flags);
}

/* Reports the outcome of the finished I/O and counts the blocks it made valid. */
static void
ProcessReadBuffersResult(ReadBuffersRequest *operation)
{
    AioResult result = operation->ioReturn.result;
    const AioTargetData *target = &operation->ioReturn.target_data;

    qzaio_wref_clear(&operation->ioWaitRef);
    switch ((AioResultStatus) result.status) {
    case AIO_RS_ERROR:
        qzaio_result_report(result, target, ERROR);
        break;
    case AIO_RS_WARNING:
        qzaio_result_report(result, target, WARNING);
        break;
    case AIO_RS_PARTIAL:
        qzaio_result_report(result, target, DEBUG1);
        elog(DEBUG3, "partial read, will retry");
        break;
    default:
        break;
    }
    operation->nblocksDone += (int16) result.result;
}

void
WaitReadBuffers(ReadBuffersRequest *operation)
{
    IOObject io_object;
    IOContext io_context;

    ReadOperationIOKind(operation, &io_object, &io_context);
    if (!qzaio_wref_valid(&operation->ioWaitRef) && io_method != IOMETHOD_SYNC)
        elog(ERROR, "waiting for read operation that didn't read");

    for (;;) {
        if (qzaio_wref_valid(&operation->ioWaitRef)) {
            if (operation->ioReturn.result.status == AIO_RS_UNKNOWN &&
                !qzaio_wref_check_done(&operation->ioWaitRef)) {
                int64 io_start = qzstat_prepare_io_time(track_io_timing);
                qzaio_wref_wait(&operation->ioWaitRef);
                qzstat_count_io_op_time(io_object, io_context, IOOP_READ, io_start, 0, 0);
            }
            ProcessReadBuffersResult(operation);
        }
        if (operation->nblocksDone >= operation->nblocks)
            return;
        CHECK_FOR_INTERRUPTS();
        int handled;
        IssueReadBuffersIO(operation, &handled);
    }
}

/* ----------------------------------------------------------------
 * Completion callbacks of buffer reads
 * ----------------------------------------------------------------
 */

/* Error data of a read's verification result. */
#define READV_ZEROED_BIT 0x1
#define READV_IGNORED_BIT 0x2
#define READV_COUNT_SHIFT 2
#define READV_CHECKSUM_SHIFT 9
#define READV_OFFSET_SHIFT 16
#define READV_FIELD_MASK 0x7F

static inline uint32
EncodeReadvErrorData(bool zeroed_any, bool ignored_any, int count, int checksum_count,
                     int first_offset)
{
    return (zeroed_any ? READV_ZEROED_BIT : 0) | (ignored_any ? READV_IGNORED_BIT : 0) |
           (((uint32) count & READV_FIELD_MASK) << READV_COUNT_SHIFT) |
           (((uint32) checksum_count & READV_FIELD_MASK) << READV_CHECKSUM_SHIFT) |
           (((uint32) first_offset & READV_FIELD_MASK) << READV_OFFSET_SHIFT);
}

static void
buffer_readv_report(AioResult result, const AioTargetData *target, int elevel)
{
    uint32 data = result.error_data;
    bool zeroed_any = (data & READV_ZEROED_BIT) != 0;
    bool ignored_any = (data & READV_IGNORED_BIT) != 0;
    uint32 count = (data >> READV_COUNT_SHIFT) & READV_FIELD_MASK;
    uint32 checksum_count = (data >> READV_CHECKSUM_SHIFT) & READV_FIELD_MASK;
    uint32 offset = (data >> READV_OFFSET_SHIFT) & READV_FIELD_MASK;
    ProcNumber backend = target->smgr.is_temp ? MyProcNumber : INVALID_PROC_NUMBER;
    RelPathStr path =
        relpathbackend(target->smgr.rlocator, backend, (ForkNumber) target->smgr.fork);
    BlockNumber first = target->smgr.block;
    BlockNumber last = first + target->smgr.nblocks - 1;

    if (zeroed_any && ignored_any) {
        int others = (int) (count + checksum_count) - 1;
        ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("zeroing %u page(s) and ignoring %u checksum failure(s) among blocks "
                       "%u..%u of relation \"%s\"",
                       count, checksum_count, first, last, path.str),
                count > 1 ? errdetail("Block %u held the first zeroed page.", first + offset) : 0,
                errhint_plural("See server log for details about the other %d invalid block.",
                               "See server log for details about the other %d invalid blocks.",
                               (unsigned long) others, others));
        return;
    }

    if (result.status == AIO_RS_ERROR) {
        if (count == 1)
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("invalid page in block %u of relation \"%s\"", first + offset,
                           path.str));
        else
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("%u invalid pages among blocks %u..%u of relation \"%s\"", count,
                           first, last, path.str),
                    errdetail("Block %u held the first invalid page.", first + offset),
                    errhint("See server log for the other %u invalid block(s).", count - 1));
    } else if (zeroed_any) {
        if (count == 1)
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("invalid page in block %u of relation \"%s\"; zeroing out page",
                           first + offset, path.str));
        else
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("zeroing out %u invalid pages among blocks %u..%u of relation \"%s\"",
                           count, first, last, path.str),
                    errdetail("Block %u held the first zeroed page.", first + offset),
                    errhint("See server log for the other %u zeroed block(s).", count - 1));
    } else {
        if (checksum_count == 1)
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("ignoring checksum failure in block %u of relation \"%s\"",
                           first + offset, path.str));
        else
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("ignoring %u checksum failures among blocks %u..%u of relation \"%s\"",
                           checksum_count, first, last, path.str),
                    errdetail("Block %u held the first ignored page.", first + offset),
                    errhint("See server log for the other %u ignored block(s).",
                            checksum_count - 1));
    }
}

static void
BufferReadvStageCommon(AioHandle *ioh, bool is_temp)
{
    uint8 count;
    uint64 *data = qzaio_io_get_handle_data(ioh, &count);
    AioWaitRef iow;

    qzaio_io_get_wref(ioh, &iow);
    for (int i = 0; i < count; i++) {
        Buffer buffer = (Buffer) (int32) data[i];
        BufferDesc *desc = DescriptorOf(buffer);

        if (is_temp) {
            desc->bufState += BUF_REFCOUNT_ONE;
            desc->ioWaitRef = iow;
            continue;
        }
        uint32 state = LockBufHdr(desc);
        Assert(state & BUF_IO_IN_PROGRESS);
        desc->ioWaitRef = iow;
        ReleaseBufHdrLock(desc, state + BUF_REFCOUNT_ONE);
        /* The I/O layer now owns the I/O. */
        ResourceOwnerForget(CurrentResourceOwner, Int32GetDatum(buffer),
                            &buffer_io_resowner_desc);
    }
}

/* Verifies one read page; the outcome in the flags. */
static void
BufferReadvCompleteOne(Buffer buffer, BlockNumber block, uint8 read_flags, bool *failed,
                       bool *zeroed, bool *checksum_failure, bool *ignored)
{
    Page page = (Page) BufferGetBlock(buffer);
    int piv_flags = PIV_LOG_LOG;

    if (read_flags & RB_IGNORE_CHECKSUM_FAILURES)
        piv_flags |= PIV_IGNORE_CHECKSUM_FAILURE;
    *zeroed = *ignored = *checksum_failure = false;
    if (!PageIsVerified(page, block, piv_flags, checksum_failure)) {
        if (read_flags & RB_ZERO_ON_ERROR) {
            memset(page, 0, BLCKSZ);
            *zeroed = true;
        } else {
            *failed = true;
        }
    } else if (*checksum_failure) {
        *ignored = true;
    }
}

static AioResult
BufferReadvComplete(AioHandle *ioh, AioResult prior_result, uint8 read_flags, bool is_temp)
{
    uint8 count;
    uint64 *data = qzaio_io_get_handle_data(ioh, &count);
    const AioTargetData *target = qzaio_io_get_target_data(ioh);
    int invalid = 0, zeroed = 0, ignored = 0, checksum_failures = 0;
    int first_invalid = -1, first_zeroed = -1, first_ignored = -1;

    for (int position = 0; position < count; position++) {
        Buffer buffer = (Buffer) (int32) data[position];
        bool failed = prior_result.status == AIO_RS_ERROR || prior_result.result <= position;

        if (!failed) {
            bool page_zeroed, page_checksum, page_ignored;
            BufferReadvCompleteOne(buffer, target->smgr.block + position, read_flags, &failed,
                                   &page_zeroed, &page_checksum, &page_ignored);
            if (failed && invalid++ == 0)
                first_invalid = position;
            if (page_zeroed && zeroed++ == 0)
                first_zeroed = position;
            if (page_ignored && ignored++ == 0)
                first_ignored = position;
            if (page_checksum)
                checksum_failures++;
            if (failed || page_zeroed || page_checksum) {
                /* Each page's own report goes to the server log at once. */
                AioResult page_result;
                page_result.id = is_temp ? AIO_CB_LOCAL_BUFFER_READV : AIO_CB_SHARED_BUFFER_READV;
                page_result.status = failed ? AIO_RS_ERROR : AIO_RS_WARNING;
                page_result.error_data = EncodeReadvErrorData(
                    page_zeroed, page_ignored, (failed || page_zeroed) ? 1 : 0,
                    page_checksum ? 1 : 0, position);
                page_result.result = 0;
                buffer_readv_report(page_result, target, LOG_SERVER_ONLY);
            }
        }

        uint32 set_bits = failed ? BUF_IO_ERROR : BUF_VALID;
        if (is_temp)
            TerminateLocalBufferIO(DescriptorOf(buffer), false, set_bits, true);
        else
            TerminateBufferIO(DescriptorOf(buffer), false, set_bits, false, true);
    }

    AioResult result = prior_result;
    if (prior_result.status != AIO_RS_ERROR && (invalid > 0 || zeroed > 0 || ignored > 0)) {
        bool is_error = invalid > 0;
        int first = is_error ? first_invalid : (zeroed > 0 ? first_zeroed : first_ignored);
        result.id = is_temp ? AIO_CB_LOCAL_BUFFER_READV : AIO_CB_SHARED_BUFFER_READV;
        result.status = is_error ? AIO_RS_ERROR : AIO_RS_WARNING;
        result.error_data = EncodeReadvErrorData(zeroed > 0, ignored > 0,
                                                 is_error ? invalid : zeroed,
                                                 checksum_failures, first);
        buffer_readv_report(result, target, DEBUG1);
    }
    if (is_temp && checksum_failures > 0)
        qzstat_report_checksum_failures_in_db(target->smgr.rlocator.dbOid, checksum_failures);
    return result;
}

static void
shared_buffer_readv_stage(AioHandle *ioh, uint8 cb_data)
{
    BufferReadvStageCommon(ioh, false);
}

static AioResult
shared_buffer_readv_complete(AioHandle *ioh, AioResult prior_result, uint8 cb_data)
{
    return BufferReadvComplete(ioh, prior_result, cb_data, false);
}

/* In the issuer: checksum failures found by whichever process completed the read are counted. */
static AioResult
shared_buffer_readv_complete_local(AioHandle *ioh, AioResult prior_result, uint8 cb_data)
{
    if (prior_result.status != AIO_RS_OK) {
        uint32 checksum_count =
            (prior_result.error_data >> READV_CHECKSUM_SHIFT) & READV_FIELD_MASK;
        if (prior_result.id == AIO_CB_SHARED_BUFFER_READV && checksum_count > 0)
            qzstat_report_checksum_failures_in_db(
                qzaio_io_get_target_data(ioh)->smgr.rlocator.dbOid, (int) checksum_count);
    }
    return prior_result;
}

static void
local_buffer_readv_stage(AioHandle *ioh, uint8 cb_data)
{
    BufferReadvStageCommon(ioh, true);
}

static AioResult
local_buffer_readv_complete(AioHandle *ioh, AioResult prior_result, uint8 cb_data)
{
    return BufferReadvComplete(ioh, prior_result, cb_data, true);
}

const AioHandleCallbacks aio_shared_buffer_readv_cb = {
    shared_buffer_readv_stage,
    shared_buffer_readv_complete,
    shared_buffer_readv_complete_local,
    buffer_readv_report,
};

const AioHandleCallbacks aio_local_buffer_readv_cb = {
    local_buffer_readv_stage,
    nullptr,
    local_buffer_readv_complete,
    buffer_readv_report,
};

/* ----------------------------------------------------------------
 * Relation extension
 *
 * New blocks enter the pool before the file grows: victims are found and zeroed outside the
 * extension lock, their tags entered and their input I/O started under it, the file grown,
 * the lock released, and only then are the buffers made valid, which wakes anyone who found
 * a new block's tag and waited for it. A failed growth leaves the tags with their I/O ended
 * in error; the next extension computes the same first block and takes those buffers over.
 * ----------------------------------------------------------------
 */

/* Most blocks ExtendBufferedRelTo adds in one step. */
#define EXTEND_BATCH_BLOCKS 64

static char RelationPersistence(Relation relation);

/* Opens the storage and takes the persistence of a reference given by its relation. */
static void
CompleteRelationRef(BufferRelationRef *ref)
{
    if (ref->storage == nullptr) {
        Assert(ref->relation != nullptr);
        ref->storage = RelationGetSmgr(ref->relation);
    }
    if (ref->persistence == 0)
        ref->persistence = RelationPersistence(ref->relation);
}

/* The extension lock is taken on a relation; a reference by storage alone cannot take it. */
static bool
TakesExtensionLock(const BufferRelationRef &ref, uint32 flags)
{
    return !(flags & EXT_SKIP_EXTENSION_LOCK) && ref.relation != nullptr;
}

static void
ReturnVictim(Buffer buffer)
{
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);

    DropBufferPin(desc);
    StrategyFreeBuffer(desc);
}

/*
 * Enters the tag of a new block for the pinned victim; the slot then holds the buffer whose
 * input I/O this process owns, the victim's or one left for the block by an earlier attempt.
 */
static Buffer
EnterNewBlock(SMgrRelation storage, char persistence, ForkNumber fork, BlockNumber block,
              Buffer victim, BufferAccessStrategy strategy)
{
    BufferDesc *victim_desc = GetBufferDescriptor(victim - 1);
    BufferTag tag;

    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);
    InitBufferTag(&tag, storage->locator.locator, fork, block);
    uint32 hash = BufTableHashCode(&tag);
    LWLock *partition_lock = BufMappingPartitionLock(hash);

    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    int existing = BufTableInsert(&tag, hash, victim_desc->bufferId);
    if (existing < 0) {
        uint32 state = LockBufHdr(victim_desc);
        victim_desc->tag = tag;
        state |= BUF_TAG_VALID | BUF_USAGECOUNT_ONE;
        if (persistence == RELPERSISTENCE_PERMANENT || fork == INIT_FORKNUM)
            state |= BUF_PERMANENT;
        ReleaseBufHdrLock(victim_desc, state);
        LWLockRelease(partition_lock);
        bool started = StartBufferIO(victim_desc, true, false);
        Assert(started);
        (void) started;
        return victim;
    }

    /* A buffer of the block beyond the end: a failed extension's, or a read past the end. */
    BufferDesc *desc = GetBufferDescriptor(existing);
    bool valid = AcquireBufferPin(desc, strategy);
    LWLockRelease(partition_lock);
    ReturnVictim(victim);
    Buffer buffer = BufferDescriptorGetBuffer(desc);

    if (valid && !PageIsNew((Page) BufferGetPage(buffer))) {
        RelPathStr path = relpath(storage->locator, fork);
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("unexpected data beyond EOF in block %u of relation \"%s\"", block,
                       path.str),
                errhint("This has been seen to occur with buggy kernels; consider updating "
                        "your system."));
    }
    for (;;) {
        uint32 state = LockBufHdr(desc);
        ReleaseBufHdrLock(desc, state & ~BUF_VALID);
        if (StartBufferIO(desc, true, false))
            break;
    }
    /* The block is new: whatever an earlier attempt left in the page does not count. */
    memset(BufferGetPage(buffer), 0, BLCKSZ);
    return buffer;
}

static BlockNumber
ExtendBufferedRelShared(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                        uint32 flags, uint32 extend_by, BlockNumber extend_upto,
                        Buffer *buffers, uint32 *extended_by)
{
    SMgrRelation storage = ref.storage;
    IOContext io_context = IOContextForStrategy(strategy);

    LimitAdditionalPins(&extend_by);
    for (uint32 i = 0; i < extend_by; i++) {
        buffers[i] = ObtainVictimBuffer(strategy, io_context);
        memset(BufferGetBlock(buffers[i]), 0, BLCKSZ);
    }

    bool lock_taken = TakesExtensionLock(ref, flags);
    if (lock_taken)
        LockRelationForExtension(ref.relation, ExclusiveLock);
    if (flags & EXT_CLEAR_SIZE_CACHE)
        storage->cached_sizes[fork] = InvalidBlockNumber;
    BlockNumber first = smgrnblocks(storage, fork);

    if (extend_upto != InvalidBlockNumber) {
        uint32 wanted = extend_by;
        if (first >= extend_upto)
            extend_by = 0;
        else if ((uint64) first + extend_by > extend_upto)
            extend_by = extend_upto - first;
        for (uint32 i = extend_by; i < wanted; i++)
            ReturnVictim(buffers[i]);
        if (extend_by == 0) {
            if (lock_taken)
                UnlockRelationForExtension(ref.relation, ExclusiveLock);
            *extended_by = 0;
            return first;
        }
    }

    if ((uint64) first + extend_by >= MaxBlockNumber) {
        RelPathStr path = relpath(storage->locator, fork);
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("cannot extend relation %s beyond %u blocks", path.str, MaxBlockNumber));
    }

    for (uint32 i = 0; i < extend_by; i++)
        buffers[i] = EnterNewBlock(storage, ref.persistence, fork, first + i, buffers[i],
                                   strategy);

    /* Zero pages need no checksum; the write is registered for the next checkpoint's sync. */
    int64 io_start = qzstat_prepare_io_time(track_io_timing);
    smgrzeroextend(storage, fork, first, (int) extend_by, false);

    if (lock_taken)
        UnlockRelationForExtension(ref.relation, ExclusiveLock);
    qzstat_count_io_op_time(IOOBJECT_RELATION, io_context, IOOP_EXTEND, io_start, 1,
                            (uint64) extend_by * BLCKSZ);

    for (uint32 i = 0; i < extend_by; i++) {
        BufferDesc *desc = GetBufferDescriptor(buffers[i] - 1);
        bool lock = ((flags & EXT_LOCK_FIRST) && i == 0) ||
                    ((flags & EXT_LOCK_TARGET) && first + i + 1 == extend_upto);
        if (lock)
            LWLockAcquire(BufferDescriptorGetContentLock(desc), LWMODE_EXCLUSIVE);
        TerminateBufferIO(desc, false, BUF_VALID, true, false);
    }

    qzBufferUsage.shared_written += extend_by;
    *extended_by = extend_by;
    return first;
}

static BlockNumber
ExtendRelationCommon(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                     uint32 flags, uint32 extend_by, BlockNumber extend_upto, Buffer *buffers,
                     uint32 *extended_by)
{
    CompleteRelationRef(&ref);
    if (ref.persistence == RELPERSISTENCE_TEMP)
        return ExtendBufferedRelLocal(ref, fork, flags, extend_by, extend_upto, buffers,
                                      extended_by);
    return ExtendBufferedRelShared(ref, fork, strategy, flags, extend_by, extend_upto, buffers,
                                   extended_by);
}

Buffer
ExtendBufferedRel(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                  uint32 flags)
{
    Buffer buffer;
    uint32 added;

    ExtendRelationCommon(ref, fork, strategy, flags, 1, InvalidBlockNumber, &buffer, &added);
    return buffer;
}

BlockNumber
ExtendBufferedRelBy(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                    uint32 flags, uint32 extend_by, Buffer *buffers, uint32 *extended_by)
{
    Assert(extend_by > 0);
    return ExtendRelationCommon(ref, fork, strategy, flags, extend_by, InvalidBlockNumber,
                                buffers, extended_by);
}

static Buffer ReadBufferInternal(Relation relation, SMgrRelation smgr, char persistence,
                                 ForkNumber fork, BlockNumber block, BufferReadMode mode,
                                 BufferAccessStrategy strategy);

Buffer
ExtendBufferedRelTo(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                    uint32 flags, BlockNumber extend_to, BufferReadMode mode)
{
    Assert(extend_to != InvalidBlockNumber && extend_to > 0);
    CompleteRelationRef(&ref);
    SMgrRelation storage = ref.storage;

    if ((flags & EXT_CREATE_FORK_IF_NEEDED) &&
        (storage->cached_sizes[fork] == 0 || storage->cached_sizes[fork] == InvalidBlockNumber) &&
        !smgrexists(storage, fork)) {
        bool lock_taken = TakesExtensionLock(ref, flags);
        if (lock_taken)
            LockRelationForExtension(ref.relation, ExclusiveLock);
        /* Another process may have created it while we waited. */
        if (!smgrexists(storage, fork))
            smgrcreate(storage, fork, (flags & EXT_PERFORMING_RECOVERY) != 0);
        if (lock_taken)
            UnlockRelationForExtension(ref.relation, ExclusiveLock);
    }

    if (flags & EXT_CLEAR_SIZE_CACHE)
        storage->cached_sizes[fork] = InvalidBlockNumber;
    BlockNumber current = smgrnblocks(storage, fork);
    if (mode == BRM_ZERO_AND_LOCK || mode == BRM_ZERO_AND_CLEANUP_LOCK)
        flags |= EXT_LOCK_TARGET;

    Buffer target = InvalidBuffer;
    while (current < extend_to) {
        Buffer buffers[EXTEND_BATCH_BLOCKS];
        uint32 wanted = Min((uint32) EXTEND_BATCH_BLOCKS, extend_to - current);
        uint32 added;
        BlockNumber first = ExtendRelationCommon(ref, fork, strategy, flags, wanted, extend_to,
                                                 buffers, &added);
        current = first + added;
        for (uint32 i = 0; i < added; i++) {
            if (first + i == extend_to - 1)
                target = buffers[i];
            else
                ReleaseBuffer(buffers[i]);
        }
    }

    /* Someone else added the target block meanwhile (or it existed): read it. */
    if (target == InvalidBuffer)
        target = ReadBufferInternal(ref.relation, storage, ref.persistence, fork, extend_to - 1,
                                    mode, strategy);
    return target;
}

/* ----------------------------------------------------------------
 * Reading one block
 * ----------------------------------------------------------------
 */

static Buffer
ReadBufferInternal(Relation relation, SMgrRelation smgr, char persistence, ForkNumber fork,
                   BlockNumber block, BufferReadMode mode, BufferAccessStrategy strategy)
{
    if (block == InvalidBlockNumber) {
        /* Callers that extend through a read hold the extension lock themselves. */
        uint32 flags = EXT_SKIP_EXTENSION_LOCK;
        if (mode == BRM_ZERO_AND_LOCK || mode == BRM_ZERO_AND_CLEANUP_LOCK)
            flags |= EXT_LOCK_FIRST;
        BufferRelationRef ref = {relation, smgr, persistence};
        return ExtendBufferedRel(ref, fork, strategy, flags);
    }

    if (mode == BRM_ZERO_AND_LOCK || mode == BRM_ZERO_AND_CLEANUP_LOCK) {
        bool found;
        Buffer buffer = PinBlockBuffer(relation, smgr, persistence, fork, block, strategy, &found);
        ZeroAndLockNewPage(buffer, mode, found);
        return buffer;
    }

    ReadBuffersRequest operation;
    operation.relation = relation;
    operation.storage = smgr;
    operation.persistence = persistence;
    operation.fork = fork;
    operation.strategy = strategy;
    int flags = RB_SYNCHRONOUSLY;
    if (mode == BRM_ZERO_ON_ERROR)
        flags |= RB_ZERO_ON_ERROR;

    Buffer buffer;
    if (StartReadBuffer(&operation, &buffer, block, flags))
        WaitReadBuffers(&operation);
    return buffer;
}

static char
RelationPersistence(Relation relation)
{
    return relation->class_row->relpersistence;
}

/* A temporary relation of this session (others' live in their own local buffers). */
static bool
RelationIsOwnTemporary(Relation relation)
{
    return relation->owner_proc == MyProcNumber;
}

Buffer
ReadBufferExtended(Relation relation, ForkNumber fork, BlockNumber block, BufferReadMode mode,
                   BufferAccessStrategy strategy)
{
    if (RelationPersistence(relation) == RELPERSISTENCE_TEMP &&
        !RelationIsOwnTemporary(relation))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot access temporary tables of other sessions"));
    SMgrRelation smgr = RelationGetSmgr(relation);
    return ReadBufferInternal(relation, smgr, RelationPersistence(relation), fork, block, mode,
                              strategy);
}

Buffer
ReadBuffer(Relation relation, BlockNumber block)
{
    return ReadBufferExtended(relation, MAIN_FORKNUM, block, BRM_NORMAL, nullptr);
}

Buffer
ReadBufferWithoutRelcache(RelFileLocator locator, ForkNumber fork, BlockNumber block,
                          BufferReadMode mode, BufferAccessStrategy strategy, bool permanent)
{
    SMgrRelation smgr = smgropen(locator, INVALID_PROC_NUMBER);

    return ReadBufferInternal(nullptr, smgr,
                              permanent ? RELPERSISTENCE_PERMANENT : RELPERSISTENCE_UNLOGGED,
                              fork, block, mode, strategy);
}

Buffer
ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber block)
{
    if (buffer != InvalidBuffer) {
        BufferDesc *desc = DescriptorOf(buffer);
        if (desc->tag.tagBlock == block && desc->tag.tagFork == MAIN_FORKNUM &&
            BufTagMatchesRelFileLocator(&desc->tag, relation->locator))
            return buffer;
        ReleaseBuffer(buffer);
    }
    return ReadBuffer(relation, block);
}

bool
ReadRecentBuffer(RelFileLocator locator, ForkNumber fork, BlockNumber block,
                 Buffer recent_buffer)
{
    BufferTag tag;

    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);
    InitBufferTag(&tag, locator, fork, block);

    if (BufferIsLocal(recent_buffer)) {
        BufferDesc *desc = GetLocalBufferDescriptor(-recent_buffer - 1);
        if ((BufStateRead(desc) & BUF_VALID) && BufferTagsEqual(&tag, &desc->tag)) {
            PinLocalBuffer(desc, true);
            qzBufferUsage.local_hit++;
            return true;
        }
        return false;
    }

    BufferDesc *desc = GetBufferDescriptor(recent_buffer - 1);
    bool have_pin = LookupPinCount(recent_buffer) > 0;
    uint32 state = have_pin ? BufStateRead(desc) : LockBufHdr(desc);
    if ((state & BUF_VALID) && BufferTagsEqual(&tag, &desc->tag)) {
        if (have_pin)
            AcquireBufferPin(desc, nullptr);
        else
            AcquireBufferPinLocked(desc);
        qzBufferUsage.shared_hit++;
        return true;
    }
    if (!have_pin)
        ReleaseBufHdrLock(desc, state);
    return false;
}

PrefetchResult
PrefetchSharedBuffer(SMgrRelation smgr, ForkNumber fork, BlockNumber block)
{
    PrefetchResult result = {InvalidBuffer, false};
    BufferTag tag;

    InitBufferTag(&tag, smgr->locator.locator, fork, block);
    uint32 hash = BufTableHashCode(&tag);
    LWLock *partition_lock = BufMappingPartitionLock(hash);
    LWLockAcquire(partition_lock, LWMODE_SHARED);
    int id = BufTableLookup(&tag, hash);
    LWLockRelease(partition_lock);
    if (id >= 0)
        result.recentBuffer = id + 1;
    return result;
}

PrefetchResult
PrefetchBuffer(Relation relation, ForkNumber fork, BlockNumber block)
{
    if (RelationPersistence(relation) == RELPERSISTENCE_TEMP) {
        if (!RelationIsOwnTemporary(relation))
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot access temporary tables of other sessions"));
        return PrefetchLocalBuffer(RelationGetSmgr(relation), fork, block);
    }
    return PrefetchSharedBuffer(RelationGetSmgr(relation), fork, block);
}

BlockNumber
RelationGetNumberOfBlocksInFork(Relation relation, ForkNumber fork)
{
    char relkind = relation->class_row->relkind;

    /* A table access method may keep its rows elsewhere than in blocks of its files. */
    if (RELKIND_HAS_TABLE_AM(relkind))
        return (BlockNumber) ((table_relation_size(relation, fork) + (BLCKSZ - 1)) / BLCKSZ);
    if (relkind == RELKIND_INDEX || relkind == RELKIND_SEQUENCE)
        return smgrnblocks(RelationGetSmgr(relation), fork);
    return 0;
}

/* ----------------------------------------------------------------
 * Content locks
 * ----------------------------------------------------------------
 */

void
LockBuffer(Buffer buffer, int mode)
{
    if (BufferIsLocal(buffer))
        return;
    LWLock *lock = BufferDescriptorGetContentLock(GetBufferDescriptor(buffer - 1));
    switch (mode) {
    case BUF_LOCK_UNLOCK:
        LWLockRelease(lock);
        break;
    case BUF_LOCK_SHARE:
        LWLockAcquire(lock, LWMODE_SHARED);
        break;
    case BUF_LOCK_EXCLUSIVE:
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        break;
    default:
        elog(ERROR, "unrecognized buffer lock mode: %d", mode);
    }
}

bool
ConditionalLockBuffer(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return true;
    return LWLockConditionalAcquire(
        BufferDescriptorGetContentLock(GetBufferDescriptor(buffer - 1)), LWMODE_EXCLUSIVE);
}

void
CheckBufferIsPinnedOnce(Buffer buffer)
{
    int32 count = BufferIsLocal(buffer) ? LocalRefCount[-buffer - 1] : LookupPinCount(buffer);

    if (count != 1)
        elog(ERROR, "incorrect local pin count: %d", count);
}

void
LockBufferForCleanup(Buffer buffer)
{
    CheckBufferIsPinnedOnce(buffer);
    if (BufferIsLocal(buffer))
        return;

    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    LWLock *content_lock = BufferDescriptorGetContentLock(desc);
    TimestampTz wait_start = 0;
    bool logged_conflict = false;
    bool title_changed = false;
    for (;;) {
        LWLockAcquire(content_lock, LWMODE_EXCLUSIVE);
        uint32 state = LockBufHdr(desc);
        if (BUF_STATE_GET_REFCOUNT(state) == 1) {
            ReleaseBufHdrLock(desc, state);
            if (logged_conflict)
                LogRecoveryConflict(PSR_CONFLICT_BUFFERPIN, wait_start, GetCurrentTimestamp(),
                                    nullptr, false);
            if (title_changed)
                set_ps_display_remove_suffix();
            return;
        }
        if (state & BUF_PIN_COUNT_WAITER) {
            ReleaseBufHdrLock(desc, state);
            LWLockRelease(content_lock);
            elog(ERROR, "multiple backends attempting to wait for pincount 1");
        }
        desc->pinWaiterProc = MyProcNumber;
        PinCountWaitDesc = desc;
        ReleaseBufHdrLock(desc, state | BUF_PIN_COUNT_WAITER);
        LWLockRelease(content_lock);

        if (standbyState >= STANDBY_SNAPSHOT_PENDING) {
            /* Replay waits for standby queries: they are cancelled past the standby delay. */
            if (!title_changed) {
                set_ps_display_suffix("waiting");
                title_changed = true;
            }
            if (wait_start != 0 && !logged_conflict) {
                TimestampTz now = GetCurrentTimestamp();
                if (TimestampDifferenceExceeds(wait_start, now, DeadlockTimeout)) {
                    LogRecoveryConflict(PSR_CONFLICT_BUFFERPIN, wait_start, now, nullptr, true);
                    logged_conflict = true;
                }
            }
            if (log_recovery_conflict_waits && wait_start == 0)
                wait_start = GetCurrentTimestamp();

            /* Queries holding the pin see that replay waits for it, while it does. */
            SetStartupBufferPinWaitBufId(buffer - 1);
            QZ_TRY();
            {
                ResolveRecoveryConflictWithBufferPin();
            }
            QZ_CATCH();
            {
                SetStartupBufferPinWaitBufId(-1);
                set_ps_display_remove_suffix();
                qz_re_throw();
            }
            QZ_END_TRY();
            SetStartupBufferPinWaitBufId(-1);
        } else {
            /* The last other unpinner signals us. */
            ProcWaitForSignal(WAIT_EVENT_BUFFER_PIN);
        }

        state = LockBufHdr(desc);
        if ((state & BUF_PIN_COUNT_WAITER) && desc->pinWaiterProc == MyProcNumber)
            state &= ~BUF_PIN_COUNT_WAITER;
        ReleaseBufHdrLock(desc, state);
        PinCountWaitDesc = nullptr;
    }
}

bool
ConditionalLockBufferForCleanup(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return LocalRefCount[-buffer - 1] == 1;
    if (LookupPinCount(buffer) != 1)
        return false;

    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    LWLock *content_lock = BufferDescriptorGetContentLock(desc);
    if (!LWLockConditionalAcquire(content_lock, LWMODE_EXCLUSIVE))
        return false;
    uint32 state = LockBufHdr(desc);
    ReleaseBufHdrLock(desc, state);
    if (BUF_STATE_GET_REFCOUNT(state) == 1)
        return true;
    LWLockRelease(content_lock);
    return false;
}

bool
IsBufferCleanupOK(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return LocalRefCount[-buffer - 1] == 1;
    if (LookupPinCount(buffer) != 1)
        return false;
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    uint32 state = LockBufHdr(desc);
    ReleaseBufHdrLock(desc, state);
    return BUF_STATE_GET_REFCOUNT(state) == 1;
}

bool
HoldingBufferPinThatDelaysRecovery(void)
{
    int bufid = GetStartupBufferPinWaitBufId();

    if (bufid < 0)
        return false;
    return LookupPinCount(bufid + 1) > 0;
}

void
UnlockBuffers(void)
{
    BufferDesc *desc = PinCountWaitDesc;

    if (desc == nullptr)
        return;
    uint32 state = LockBufHdr(desc);
    if ((state & BUF_PIN_COUNT_WAITER) && desc->pinWaiterProc == MyProcNumber)
        state &= ~BUF_PIN_COUNT_WAITER;
    ReleaseBufHdrLock(desc, state);
    PinCountWaitDesc = nullptr;
}

void
AtEOXact_Buffers(bool is_commit)
{
}

/* ----------------------------------------------------------------
 * Dirtying
 * ----------------------------------------------------------------
 */

void
MarkBufferDirty(Buffer buffer)
{
    if (buffer == InvalidBuffer)
        elog(ERROR, "bad buffer ID: %d", buffer);
    if (BufferIsLocal(buffer)) {
        MarkLocalBufferDirty(buffer);
        return;
    }

    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    Assert(LWLockHeldByMeInMode(BufferDescriptorGetContentLock(desc), LWMODE_EXCLUSIVE));
    uint32 old_state = BufStateRead(desc);
    for (;;) {
        if (old_state & BUF_LOCKED)
            old_state = WaitBufHdrUnlocked(desc);
        uint32 new_state = old_state | BUF_DIRTY | BUF_JUST_DIRTIED;
        if (__atomic_compare_exchange_n(&desc->bufState, &old_state, new_state, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    if (!(old_state & BUF_DIRTY)) {
        qzBufferUsage.shared_dirtied++;
        if (VacuumCostActive)
            VacuumCostBalance += VacuumCostPageDirty;
    }
}

void
MarkBufferDirtyHint(Buffer buffer, bool buffer_std)
{
    if (buffer == InvalidBuffer)
        elog(ERROR, "bad buffer ID: %d", buffer);
    if (BufferIsLocal(buffer)) {
        MarkLocalBufferDirty(buffer);
        return;
    }

    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    const uint32 both = BUF_DIRTY | BUF_JUST_DIRTIED;
    if ((BufStateRead(desc) & both) == both)
        return;

    XLogRecPtr lsn = InvalidXLogRecPtr;
    bool delayed = false;
    if (XLogHintBitIsNeeded() && (BufStateRead(desc) & BUF_PERMANENT)) {
        /* Without an image in the log, a torn write could break the page's checksum. */
        if (RecoveryInProgress() || RelFileLocatorSkippingWAL(BufTagGetRelFileLocator(&desc->tag)))
            return;
        MyProc->checkpointDelayFlags |= DELAY_CHKPT_START;
        delayed = true;
        lsn = XLogSaveBufferForHint(buffer, buffer_std);
    }

    uint32 state = LockBufHdr(desc);
    bool newly_dirtied = !(state & BUF_DIRTY);
    if (newly_dirtied && lsn != InvalidXLogRecPtr)
        PageSetLSN((Page) BufHdrGetBlock(desc), lsn);
    ReleaseBufHdrLock(desc, state | both);

    if (delayed)
        MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
    if (newly_dirtied) {
        qzBufferUsage.shared_dirtied++;
        if (VacuumCostActive)
            VacuumCostBalance += VacuumCostPageDirty;
    }
}

uint64
BufferGetLSNAtomic(Buffer buffer)
{
    Page page = BufferGetPage(buffer);

    if (!XLogHintBitIsNeeded() || BufferIsLocal(buffer))
        return PageGetLSN(page);
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    uint32 state = LockBufHdr(desc);
    XLogRecPtr lsn = PageGetLSN(page);
    ReleaseBufHdrLock(desc, state);
    return lsn;
}

/* ----------------------------------------------------------------
 * Small queries
 * ----------------------------------------------------------------
 */

BlockNumber
BufferGetBlockNumber(Buffer buffer)
{
    return DescriptorOf(buffer)->tag.tagBlock;
}

void
BufferGetTag(Buffer buffer, RelFileLocator *locator, ForkNumber *fork, BlockNumber *block)
{
    BufferDesc *desc = DescriptorOf(buffer);

    *locator = BufTagGetRelFileLocator(&desc->tag);
    *fork = (ForkNumber) desc->tag.tagFork;
    *block = desc->tag.tagBlock;
}

bool
BufferIsDirty(Buffer buffer)
{
    return (BufStateRead(DescriptorOf(buffer)) & BUF_DIRTY) != 0;
}

bool
BufferIsPermanent(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return false;
    return (BufStateRead(GetBufferDescriptor(buffer - 1)) & BUF_PERMANENT) != 0;
}

bool
BufferIsExclusiveLocked(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return true;
    return LWLockHeldByMeInMode(BufferDescriptorGetContentLock(GetBufferDescriptor(buffer - 1)),
                                LWMODE_EXCLUSIVE);
}

char *
DebugPrintBufferRefcount(Buffer buffer)
{
    bool is_local = BufferIsLocal(buffer);
    BufferDesc *desc = DescriptorOf(buffer);
    uint32 state = BufStateRead(desc);
    int32 own = is_local ? LocalRefCount[-buffer - 1] : LookupPinCount(buffer);
    RelPathStr path = relpathbackend(BufTagGetRelFileLocator(&desc->tag),
                                     is_local ? MyProcNumber : INVALID_PROC_NUMBER,
                                     (ForkNumber) desc->tag.tagFork);

    return psprintf("[%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)", buffer, path.str,
                    desc->tag.tagBlock, state & BUF_FLAG_MASK, state & BUF_REFCOUNT_MASK, own);
}

/* ----------------------------------------------------------------
 * Writing
 * ----------------------------------------------------------------
 */

static void
shared_buffer_write_error_callback(void *arg)
{
    BufferDesc *desc = (BufferDesc *) arg;

    if (desc == nullptr)
        return;
    RelPathStr path = relpathperm(BufTagGetRelFileLocator(&desc->tag),
                                  (ForkNumber) desc->tag.tagFork);
    errcontext("writing block %u of relation \"%s\"", desc->tag.tagBlock, path.str);
}

/*
 * Writes the page if it is still dirty. The caller pins the buffer and holds its content lock
 * in some mode, so the page may change only under hint-bit rules while it is written; a
 * change under the exclusive lock sets BUF_JUST_DIRTIED and keeps it dirty.
 */
static void
WriteBufferOut(BufferDesc *desc, SMgrRelation reln, IOObject io_object, IOContext io_context)
{
    if (!StartBufferIO(desc, false, false))
        return;

    ErrorContextFrame frame;
    frame.callback = shared_buffer_write_error_callback;
    frame.arg = desc;
    frame.previous = error_context_stack;
    error_context_stack = &frame;

    if (reln == nullptr)
        reln = smgropen(BufTagGetRelFileLocator(&desc->tag), INVALID_PROC_NUMBER);

    uint32 state = LockBufHdr(desc);
    XLogRecPtr lsn = PageGetLSN((Page) BufHdrGetBlock(desc));
    state &= ~BUF_JUST_DIRTIED;
    ReleaseBufHdrLock(desc, state);

    /* The log describing the page's changes reaches disk before the page does. */
    if (state & BUF_PERMANENT)
        XLogFlush(lsn);

    char *page = PageSetChecksumCopy((Page) BufHdrGetBlock(desc), desc->tag.tagBlock);
    int64 io_start = qzstat_prepare_io_time(track_io_timing);
    smgrwrite(reln, (ForkNumber) desc->tag.tagFork, desc->tag.tagBlock, page, false);
    qzstat_count_io_op_time(io_object, io_context, IOOP_WRITE, io_start, 1, BLCKSZ);
    qzBufferUsage.shared_written++;

    TerminateBufferIO(desc, true, 0, true, false);
    error_context_stack = frame.previous;
}

void
FlushOneBuffer(Buffer buffer)
{
    if (BufferIsLocal(buffer)) {
        FlushLocalBuffer(GetLocalBufferDescriptor(-buffer - 1), nullptr);
        return;
    }
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    Assert(LWLockHeldByMe(BufferDescriptorGetContentLock(desc)));
    WriteBufferOut(desc, nullptr, IOOBJECT_RELATION, IOCONTEXT_NORMAL);
}

/* Pins a buffer found by a scan, whose header lock is held, and writes it under a share lock. */
static void
PinAndWriteLocked(BufferDesc *desc, SMgrRelation reln)
{
    AcquireBufferPinLocked(desc);
    LWLock *content_lock = BufferDescriptorGetContentLock(desc);
    LWLockAcquire(content_lock, LWMODE_SHARED);
    WriteBufferOut(desc, reln, IOOBJECT_RELATION, IOCONTEXT_NORMAL);
    LWLockRelease(content_lock);
    DropBufferPin(desc);
}

int
CleanOneBuffer(int buf_id, bool skip_recently_used, WritebackContext *wb_context)
{
    BufferDesc *desc = GetBufferDescriptor(buf_id);
    int result = 0;

    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);
    uint32 state = LockBufHdr(desc);
    if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) == 0) {
        result = CLEAN_REUSABLE;
    } else if (skip_recently_used) {
        ReleaseBufHdrLock(desc, state);
        return result;
    }
    if (!(state & BUF_VALID) || !(state & BUF_DIRTY)) {
        ReleaseBufHdrLock(desc, state);
        return result;
    }

    AcquireBufferPinLocked(desc);
    LWLock *content_lock = BufferDescriptorGetContentLock(desc);
    LWLockAcquire(content_lock, LWMODE_SHARED);
    WriteBufferOut(desc, nullptr, IOOBJECT_RELATION, IOCONTEXT_NORMAL);
    LWLockRelease(content_lock);
    BufferTag tag = desc->tag;
    DropBufferPin(desc);
    ScheduleBufferTagForWriteback(wb_context, IOCONTEXT_NORMAL, &tag);
    return result | CLEAN_WRITTEN;
}

static void
local_buffer_write_error_callback(void *arg)
{
    BufferDesc *desc = (BufferDesc *) arg;

    if (desc == nullptr)
        return;
    RelPathStr path = relpathbackend(BufTagGetRelFileLocator(&desc->tag), MyProcNumber,
                                     (ForkNumber) desc->tag.tagFork);
    errcontext("writing block %u of relation \"%s\"", desc->tag.tagBlock, path.str);
}

static void
FlushTemporaryRelationBuffers(Relation relation, SMgrRelation reln)
{
    for (int i = 0; i < NLocBuffer; i++) {
        BufferDesc *desc = GetLocalBufferDescriptor(i);
        uint32 state = BufStateRead(desc);

        if (!BufTagMatchesRelFileLocator(&desc->tag, relation->locator) ||
            (state & (BUF_VALID | BUF_DIRTY)) != (BUF_VALID | BUF_DIRTY))
            continue;
        if (ParallelWorkerNumber >= 0) {
            /* Workers read their leader's temporary pages and never write them. */
            if (enable_parallel_temptables)
                continue;
            elog(ERROR, "read-only parallel worker attempts to write pages");
        }
        ErrorContextFrame frame;
        frame.callback = local_buffer_write_error_callback;
        frame.arg = desc;
        frame.previous = error_context_stack;
        error_context_stack = &frame;
        ReservePinSlot();
        ResourceOwnerEnlarge(CurrentResourceOwner);
        PinLocalBuffer(desc, false);
        FlushLocalBuffer(desc, reln);
        UnpinLocalBuffer(BufferDescriptorGetBuffer(desc));
        error_context_stack = frame.previous;
    }
}

void
FlushRelationBuffers(Relation relation)
{
    SMgrRelation reln = RelationGetSmgr(relation);

    if (RelationPersistence(relation) == RELPERSISTENCE_TEMP) {
        FlushTemporaryRelationBuffers(relation, reln);
        return;
    }
    if (!PoolAttached())
        return;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);

        /* Unlocked pre-check: a buffer retagged meanwhile is re-checked below. */
        if (!BufTagMatchesRelFileLocator(&desc->tag, relation->locator))
            continue;
        ReservePinSlot();
        ResourceOwnerEnlarge(CurrentResourceOwner);
        uint32 state = LockBufHdr(desc);
        if (BufTagMatchesRelFileLocator(&desc->tag, relation->locator) &&
            (state & (BUF_VALID | BUF_DIRTY)) == (BUF_VALID | BUF_DIRTY))
            PinAndWriteLocked(desc, reln);
        else
            ReleaseBufHdrLock(desc, state);
    }
}

typedef struct LocatorAndHandle
{
    RelFileLocator locator;
    SMgrRelation handle;
} LocatorAndHandle;

static int
CompareRelationLocators(const RelFileLocator *a, const RelFileLocator *b)
{
    if (a->relNumber != b->relNumber)
        return a->relNumber < b->relNumber ? -1 : 1;
    if (a->dbOid != b->dbOid)
        return a->dbOid < b->dbOid ? -1 : 1;
    if (a->spcOid != b->spcOid)
        return a->spcOid < b->spcOid ? -1 : 1;
    return 0;
}

static int
compare_locator_entries(const void *a, const void *b)
{
    return CompareRelationLocators(&((const LocatorAndHandle *) a)->locator,
                                   &((const LocatorAndHandle *) b)->locator);
}

/* Relations matched by binary search above this many; a linear scan below. */
#define RELS_BSEARCH_THRESHOLD 20

void
FlushRelationsAllBuffers(SMgrRelation *smgrs, int nrels)
{
    if (nrels == 0 || !PoolAttached())
        return;
    LocatorAndHandle *entries = (LocatorAndHandle *) palloc(sizeof(LocatorAndHandle) * nrels);
    for (int i = 0; i < nrels; i++) {
        entries[i].locator = smgrs[i]->locator.locator;
        entries[i].handle = smgrs[i];
    }
    bool use_bsearch = nrels > RELS_BSEARCH_THRESHOLD;
    if (use_bsearch)
        qsort(entries, (size_t) nrels, sizeof(LocatorAndHandle), compare_locator_entries);

    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);
        LocatorAndHandle key;
        LocatorAndHandle *match = nullptr;

        key.locator = BufTagGetRelFileLocator(&desc->tag);
        if (use_bsearch) {
            match = (LocatorAndHandle *) bsearch(&key, entries, (size_t) nrels,
                                                 sizeof(LocatorAndHandle), compare_locator_entries);
        } else {
            for (int j = 0; j < nrels; j++)
                if (RelFileLocatorEquals(key.locator, entries[j].locator)) {
                    match = &entries[j];
                    break;
                }
        }
        if (match == nullptr)
            continue;

        ReservePinSlot();
        ResourceOwnerEnlarge(CurrentResourceOwner);
        uint32 state = LockBufHdr(desc);
        if (BufTagMatchesRelFileLocator(&desc->tag, match->locator) &&
            (state & (BUF_VALID | BUF_DIRTY)) == (BUF_VALID | BUF_DIRTY))
            PinAndWriteLocked(desc, match->handle);
        else
            ReleaseBufHdrLock(desc, state);
    }
    pfree(entries);
}

void
FlushDatabaseBuffers(Oid dbid)
{
    if (!PoolAttached())
        return;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);

        if (desc->tag.tagDbOid != dbid)
            continue;
        ReservePinSlot();
        ResourceOwnerEnlarge(CurrentResourceOwner);
        uint32 state = LockBufHdr(desc);
        if (desc->tag.tagDbOid == dbid &&
            (state & (BUF_VALID | BUF_DIRTY)) == (BUF_VALID | BUF_DIRTY))
            PinAndWriteLocked(desc, nullptr);
        else
            ReleaseBufHdrLock(desc, state);
    }
}

/* ----------------------------------------------------------------
 * Checkpoint and background-writer scans
 * ----------------------------------------------------------------
 */

/* How far one tablespace's writes of a checkpoint have come. */
typedef struct CheckpointTablespaceProgress
{
    Oid tablespace;
    double progress;      /* sum of the slices of the items handled so far */
    double progressSlice; /* total items / this tablespace's items */
    int32 toScan;
    int32 scanned;
    int32 nextIndex;      /* position in the sorted array of the next item */
} CheckpointTablespaceProgress;

static int
CompareCheckpointItems(const void *a, const void *b)
{
    const CheckpointSortItem *x = (const CheckpointSortItem *) a;
    const CheckpointSortItem *y = (const CheckpointSortItem *) b;

    if (x->tsId != y->tsId)
        return x->tsId < y->tsId ? -1 : 1;
    if (x->relNumber != y->relNumber)
        return x->relNumber < y->relNumber ? -1 : 1;
    if (x->forkNum != y->forkNum)
        return x->forkNum < y->forkNum ? -1 : 1;
    if (x->blockNum != y->blockNum)
        return x->blockNum < y->blockNum ? -1 : 1;
    return 0;
}

/* The least advanced tablespace comes first out of the heap. */
static int
CompareTablespaceProgress(Datum a, Datum b, void *arg)
{
    const CheckpointTablespaceProgress *x = (const CheckpointTablespaceProgress *) DatumGetPointer(a);
    const CheckpointTablespaceProgress *y = (const CheckpointTablespaceProgress *) DatumGetPointer(b);

    if (x->progress < y->progress)
        return 1;
    if (x->progress > y->progress)
        return -1;
    return 0;
}

/* Marks the buffers to write; how many there are. */
static int
MarkCheckpointBuffers(int flags)
{
    uint32 mask = BUF_DIRTY;
    /* Unlogged relations' buffers are written only when the server stops or is told to. */
    if (!(flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_FLUSH_ALL)))
        mask |= BUF_PERMANENT;

    int count = 0;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);
        uint32 state = LockBufHdr(desc);
        if ((state & mask) == mask) {
            CheckpointSortItem *item = &CkptBufferIds[count++];
            item->tsId = desc->tag.tagSpcOid;
            item->relNumber = desc->tag.tagRelNumber;
            item->forkNum = desc->tag.tagFork;
            item->blockNum = desc->tag.tagBlock;
            item->buf_id = i;
            state |= BUF_CHECKPOINT_NEEDED;
        }
        ReleaseBufHdrLock(desc, state);
        if (ProcSignalBarrierPending)
            ProcessProcSignalBarrier();
    }
    return count;
}

void
CheckPointBuffers(int flags)
{
    int total = MarkCheckpointBuffers(flags);
    if (total == 0)
        return;

    WritebackContext wb_context;
    WritebackContextInit(&wb_context, &checkpoint_flush_after);
    qsort(CkptBufferIds, (size_t) total, sizeof(CheckpointSortItem), CompareCheckpointItems);

    /* One progress entry per tablespace, in the sorted order. */
    int spaces = 0;
    CheckpointTablespaceProgress *progress = nullptr;
    Oid last_tablespace = InvalidOid;
    for (int i = 0; i < total; i++) {
        Oid tablespace = CkptBufferIds[i].tsId;
        if (spaces == 0 || tablespace != last_tablespace) {
            Size size = sizeof(CheckpointTablespaceProgress) * (Size) (spaces + 1);
            progress = (CheckpointTablespaceProgress *) (progress == nullptr ? palloc(size)
                                                                             : repalloc(progress, size));
            CheckpointTablespaceProgress *entry = &progress[spaces++];
            memset(entry, 0, sizeof(*entry));
            entry->tablespace = tablespace;
            entry->nextIndex = i;
            last_tablespace = tablespace;
        }
        progress[spaces - 1].toScan++;
        if (ProcSignalBarrierPending)
            ProcessProcSignalBarrier();
    }

    binaryheap *heap = binaryheap_allocate(spaces, CompareTablespaceProgress, nullptr);
    for (int i = 0; i < spaces; i++) {
        progress[i].progressSlice = (double) total / progress[i].toScan;
        binaryheap_add_unordered(heap, PointerGetDatum(&progress[i]));
    }
    binaryheap_build(heap);

    /* Writes alternate between tablespaces in proportion to their share of the buffers. */
    int processed = 0;
    int written = 0;
    while (heap->bh_size > 0) {
        CheckpointTablespaceProgress *entry =
            (CheckpointTablespaceProgress *) DatumGetPointer(binaryheap_first(heap));
        int buf_id = CkptBufferIds[entry->nextIndex].buf_id;

        processed++;
        /* A buffer written by someone else since it was marked lost the mark. */
        if ((BufStateRead(GetBufferDescriptor(buf_id)) & BUF_CHECKPOINT_NEEDED) &&
            (CleanOneBuffer(buf_id, false, &wb_context) & CLEAN_WRITTEN)) {
            PendingCheckpointerStats.buffers_written++;
            written++;
        }

        entry->progress += entry->progressSlice;
        entry->scanned++;
        entry->nextIndex++;
        if (entry->scanned == entry->toScan)
            binaryheap_remove_first(heap);
        else
            binaryheap_replace_first(heap, PointerGetDatum(entry));

        CheckpointWriteDelay(flags, (double) processed / total);
    }

    IssuePendingWritebacks(&wb_context, IOCONTEXT_NORMAL);
    pfree(progress);
    binaryheap_free(heap);
    CheckpointStats.ckpt_bufs_written += written;
}

/* The background writer's estimates, kept between its rounds. */
static bool saved_info_valid = false;
static int prev_strategy_buf_id;
static uint32 prev_strategy_passes;
static int next_to_clean;
static uint32 next_passes;
static float smoothed_alloc = 0;
static float smoothed_density = 10.0;

/* Each update moves an average this fraction of the way to the new sample. */
#define SMOOTHING_SAMPLES 16
/* Milliseconds in which the writer should have looked at the whole pool at the least. */
#define SCAN_WHOLE_POOL_MILLISECONDS 120000.0

bool
BgBufferSync(WritebackContext *wb_context)
{
    uint32 strategy_passes;
    uint32 recent_alloc;
    int strategy_buf_id = StrategySyncStart(&strategy_passes, &recent_alloc);

    PendingBgWriterStats.buf_alloc += recent_alloc;

    if (bgwriter_lru_maxpages <= 0) {
        saved_info_valid = false;
        return true;
    }

    int32 strategy_delta;
    int bufs_to_lap;
    if (saved_info_valid) {
        int32 passes_delta = (int32) (strategy_passes - prev_strategy_passes);
        strategy_delta = strategy_buf_id - prev_strategy_buf_id;
        strategy_delta += (int32) passes_delta * NBuffers;

        if ((int32) (next_passes - strategy_passes) > 0) {
            /* Ahead of the hand by less than a lap. */
            bufs_to_lap = strategy_buf_id - next_to_clean;
        } else if (next_passes == strategy_passes && next_to_clean >= strategy_buf_id) {
            bufs_to_lap = NBuffers - (next_to_clean - strategy_buf_id);
        } else {
            /* The hand overtook us: start again just ahead of it. */
            next_to_clean = strategy_buf_id;
            next_passes = strategy_passes;
            bufs_to_lap = NBuffers;
        }
    } else {
        strategy_delta = 0;
        next_to_clean = strategy_buf_id;
        next_passes = strategy_passes;
        bufs_to_lap = NBuffers;
    }
    prev_strategy_buf_id = strategy_buf_id;
    prev_strategy_passes = strategy_passes;
    saved_info_valid = true;

    if (strategy_delta > 0 && recent_alloc > 0) {
        float scans_per_alloc = (float) strategy_delta / (float) recent_alloc;
        smoothed_density += (scans_per_alloc - smoothed_density) / SMOOTHING_SAMPLES;
    }

    int reusable_buffers_est = (int) ((float) (NBuffers - bufs_to_lap) / smoothed_density);

    if (smoothed_alloc <= (float) recent_alloc)
        smoothed_alloc = (float) recent_alloc;
    else
        smoothed_alloc += ((float) recent_alloc - smoothed_alloc) / SMOOTHING_SAMPLES;
    int upcoming_alloc_est = (int) (smoothed_alloc * bgwriter_lru_multiplier);
    /* Without allocations the average decays no further than to nothing. */
    if (upcoming_alloc_est == 0)
        smoothed_alloc = 0;

    int min_scan_buffers = (int) (NBuffers / (SCAN_WHOLE_POOL_MILLISECONDS / BgWriterDelay));
    if (upcoming_alloc_est < min_scan_buffers + reusable_buffers_est)
        upcoming_alloc_est = min_scan_buffers + reusable_buffers_est;

    int num_to_scan = bufs_to_lap;
    int num_written = 0;
    int reusable_buffers = reusable_buffers_est;
    while (num_to_scan > 0 && reusable_buffers < upcoming_alloc_est) {
        int result = CleanOneBuffer(next_to_clean, true, wb_context);

        if (++next_to_clean >= NBuffers) {
            next_to_clean = 0;
            next_passes++;
        }
        num_to_scan--;
        if (result & CLEAN_WRITTEN) {
            reusable_buffers++;
            if (++num_written >= bgwriter_lru_maxpages) {
                PendingBgWriterStats.maxwritten_clean++;
                break;
            }
        } else if (result & CLEAN_REUSABLE) {
            reusable_buffers++;
        }
    }
    PendingBgWriterStats.buf_written_clean += num_written;

    int new_strategy_delta = bufs_to_lap - num_to_scan;
    int new_recent_alloc = reusable_buffers - reusable_buffers_est;
    if (new_strategy_delta > 0 && new_recent_alloc > 0) {
        float scans_per_alloc = (float) new_strategy_delta / (float) new_recent_alloc;
        smoothed_density += (scans_per_alloc - smoothed_density) / SMOOTHING_SAMPLES;
    }

    return bufs_to_lap == 0 && recent_alloc == 0;
}

/* Forgets the background writer's estimates, as a new writer process starts without them. */
void
BgBufferSyncReset(void)
{
    saved_info_valid = false;
    smoothed_alloc = 0;
    smoothed_density = 10.0;
}

/* ----------------------------------------------------------------
 * Writeback hints
 * ----------------------------------------------------------------
 */

void
WritebackContextInit(WritebackContext *context, int *max_pending)
{
    context->maxPending = max_pending;
    context->nrPending = 0;
}

void
ScheduleBufferTagForWriteback(WritebackContext *context, IOContext io_context,
                              const BufferTag *tag)
{
    if ((io_direct_flags & DIRECT_IO_DATA) || !enableFsync)
        return;
    if (*context->maxPending > 0) {
        Assert(context->nrPending < WRITEBACK_MAX_PENDING_FLUSHES);
        context->pending[context->nrPending++] = *tag;
    }
    if (context->nrPending >= *context->maxPending)
        IssuePendingWritebacks(context, io_context);
}

static int
CompareBufferTags(const void *a, const void *b)
{
    const BufferTag *ta = (const BufferTag *) a;
    const BufferTag *tb = (const BufferTag *) b;
    RelFileLocator la = BufTagGetRelFileLocator(ta);
    RelFileLocator lb = BufTagGetRelFileLocator(tb);
    int result = CompareRelationLocators(&la, &lb);

    if (result != 0)
        return result;
    if (ta->tagFork != tb->tagFork)
        return ta->tagFork < tb->tagFork ? -1 : 1;
    if (ta->tagBlock != tb->tagBlock)
        return ta->tagBlock < tb->tagBlock ? -1 : 1;
    return 0;
}

void
IssuePendingWritebacks(WritebackContext *context, IOContext io_context)
{
    if (context->nrPending == 0)
        return;
    int64 io_start = qzstat_prepare_io_time(track_io_timing);

    qsort(context->pending, (size_t) context->nrPending, sizeof(BufferTag), CompareBufferTags);
    for (int i = 0; i < context->nrPending;) {
        const BufferTag *start = &context->pending[i];
        BlockNumber nblocks = 1;
        int next = i + 1;

        /* Merge the run of consecutive blocks of one fork; repeated blocks add nothing. */
        for (; next < context->nrPending; next++) {
            const BufferTag *candidate = &context->pending[next];
            if (candidate->tagSpcOid != start->tagSpcOid || candidate->tagDbOid != start->tagDbOid ||
                candidate->tagRelNumber != start->tagRelNumber ||
                candidate->tagFork != start->tagFork)
                break;
            BlockNumber last = start->tagBlock + nblocks - 1;
            if (candidate->tagBlock == last)
                continue;
            if (candidate->tagBlock != last + 1)
                break;
            nblocks++;
        }
        SMgrRelation reln = smgropen(BufTagGetRelFileLocator(start), INVALID_PROC_NUMBER);
        smgrwriteback(reln, (ForkNumber) start->tagFork, start->tagBlock, nblocks);
        i = next;
    }
    qzstat_count_io_op_time(IOOBJECT_RELATION, io_context, IOOP_WRITEBACK, io_start,
                            (uint32) context->nrPending, 0);
    context->nrPending = 0;
}

/* ----------------------------------------------------------------
 * Dropping, evicting and copying buffers
 *
 * Dropped buffers leave the pool unwritten: their relation fork is being truncated or
 * removed. The caller's heavyweight lock keeps new pins away; pins of others that remain
 * (a writer, a scan) are waited out. Small drops whose fork sizes are known probe the buffer
 * table block by block; others scan every descriptor, pre-checking tags without a lock.
 * ----------------------------------------------------------------
 */

/* Drops below this many blocks (with sizes known) probe the table instead of scanning. */
#define DROP_FULL_SCAN_THRESHOLD ((uint64) (NBuffers / 32))

/*
 * Empties a buffer whose header lock the caller holds (state is the locked state word),
 * putting it on the free list; its contents are discarded even if dirty.
 */
static void
InvalidateBuffer(BufferDesc *desc, uint32 state)
{
    BufferTag old_tag = desc->tag;
    ReleaseBufHdrLock(desc, state);
    uint32 hash = BufTableHashCode(&old_tag);
    LWLock *partition_lock = BufMappingPartitionLock(hash);

    for (;;) {
        LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
        state = LockBufHdr(desc);
        if (!BufferTagsEqual(&desc->tag, &old_tag)) {
            /* Someone else reused it meanwhile. */
            ReleaseBufHdrLock(desc, state);
            LWLockRelease(partition_lock);
            return;
        }
        if (BUF_STATE_GET_REFCOUNT(state) == 0)
            break;
        ReleaseBufHdrLock(desc, state);
        LWLockRelease(partition_lock);
        if (LookupPinCount(BufferDescriptorGetBuffer(desc)) > 0)
            elog(ERROR, "buffer is pinned in InvalidateBuffer");
        if (state & BUF_IO_IN_PROGRESS)
            WaitBufferIO(desc);
        else
            qz_usleep(1000); /* a short pin of a writer or a scan */
    }

    uint32 old_flags = state & BUF_FLAG_MASK;
    ClearBufferTag(&desc->tag);
    ReleaseBufHdrLock(desc, state & ~(BUF_FLAG_MASK | BUF_USAGECOUNT_MASK));
    if (old_flags & BUF_TAG_VALID)
        BufTableDelete(&old_tag, hash);
    LWLockRelease(partition_lock);
    StrategyFreeBuffer(desc);
}

/* Drops the buffers of blocks first..nblocks-1 of one fork by probing the buffer table. */
static void
DropForkBlockBuffers(const RelFileLocator &locator, ForkNumber fork, BlockNumber nblocks,
                     BlockNumber first)
{
    for (BlockNumber block = first; block < nblocks; block++) {
        BufferTag tag;
        InitBufferTag(&tag, locator, fork, block);
        uint32 hash = BufTableHashCode(&tag);
        LWLock *partition_lock = BufMappingPartitionLock(hash);

        LWLockAcquire(partition_lock, LWMODE_SHARED);
        int id = BufTableLookup(&tag, hash);
        LWLockRelease(partition_lock);
        if (id < 0)
            continue;

        BufferDesc *desc = GetBufferDescriptor(id);
        uint32 state = LockBufHdr(desc);
        if (BufTagMatchesRelFileLocator(&desc->tag, locator) && desc->tag.tagFork == fork &&
            desc->tag.tagBlock >= first)
            InvalidateBuffer(desc, state);
        else
            ReleaseBufHdrLock(desc, state);
    }
}

void
DropRelationBuffers(SMgrRelation smgr_reln, ForkNumber *forkNum, int nforks,
                    BlockNumber *firstDelBlock)
{
    RelFileLocator locator = smgr_reln->locator.locator;

    if (SmgrIsTemp(smgr_reln)) {
        /* Another session's temporary relation lives in its own local buffers. */
        if (smgr_reln->locator.backend == MyProcNumber)
            for (int j = 0; j < nforks; j++)
                DropRelationLocalBuffers(locator, forkNum[j], firstDelBlock[j]);
        return;
    }
    if (!PoolAttached())
        return;

    /* Sizes are known only where they are cached reliably, as during replay. */
    uint64 to_drop = 0;
    bool sizes_known = true;
    BlockNumber sizes[MAX_FORKNUM + 1];
    for (int j = 0; j < nforks && sizes_known; j++) {
        sizes[j] = smgrnblocks_cached(smgr_reln, forkNum[j]);
        if (sizes[j] == InvalidBlockNumber)
            sizes_known = false;
        else if (sizes[j] > firstDelBlock[j])
            to_drop += sizes[j] - firstDelBlock[j];
    }
    if (sizes_known && to_drop < DROP_FULL_SCAN_THRESHOLD) {
        for (int j = 0; j < nforks; j++)
            DropForkBlockBuffers(locator, forkNum[j], sizes[j], firstDelBlock[j]);
        return;
    }

    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);

        if (!BufTagMatchesRelFileLocator(&desc->tag, locator))
            continue;
        uint32 state = LockBufHdr(desc);
        bool dropped = false;
        for (int j = 0; j < nforks; j++) {
            if (BufTagMatchesRelFileLocator(&desc->tag, locator) &&
                desc->tag.tagFork == forkNum[j] && desc->tag.tagBlock >= firstDelBlock[j]) {
                InvalidateBuffer(desc, state);
                dropped = true;
                break;
            }
        }
        if (!dropped)
            ReleaseBufHdrLock(desc, state);
    }
}

static int
compare_locators(const void *a, const void *b)
{
    return CompareRelationLocators((const RelFileLocator *) a, (const RelFileLocator *) b);
}

void
DropRelationsAllBuffers(SMgrRelation *smgr_reln, int nlocators)
{
    if (nlocators == 0)
        return;

    SMgrRelation *shared = (SMgrRelation *) palloc(sizeof(SMgrRelation) * nlocators);
    int n = 0;
    for (int i = 0; i < nlocators; i++) {
        if (SmgrIsTemp(smgr_reln[i])) {
            if (smgr_reln[i]->locator.backend == MyProcNumber)
                DropRelationAllLocalBuffers(smgr_reln[i]->locator.locator);
            continue;
        }
        shared[n++] = smgr_reln[i];
    }
    if (n == 0 || !PoolAttached()) {
        pfree(shared);
        return;
    }

    /* With every fork's size known and a small total, probe block by block. */
    BlockNumber(*sizes)[MAX_FORKNUM + 1] =
        (BlockNumber(*)[MAX_FORKNUM + 1]) palloc(sizeof(BlockNumber) * (MAX_FORKNUM + 1) * n);
    bool sizes_known = true;
    uint64 to_drop = 0;
    for (int i = 0; i < n && sizes_known; i++) {
        for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
            sizes[i][fork] = smgrnblocks_cached(shared[i], (ForkNumber) fork);
            if (sizes[i][fork] == InvalidBlockNumber) {
                if (smgrexists(shared[i], (ForkNumber) fork)) {
                    sizes_known = false;
                    break;
                }
                continue;
            }
            to_drop += sizes[i][fork];
        }
    }
    if (sizes_known && to_drop < DROP_FULL_SCAN_THRESHOLD) {
        for (int i = 0; i < n; i++)
            for (int fork = 0; fork <= MAX_FORKNUM; fork++)
                if (sizes[i][fork] != InvalidBlockNumber)
                    DropForkBlockBuffers(shared[i]->locator.locator, (ForkNumber) fork,
                                         sizes[i][fork], 0);
        pfree(sizes);
        pfree(shared);
        return;
    }
    pfree(sizes);

    RelFileLocator *locators = (RelFileLocator *) palloc(sizeof(RelFileLocator) * n);
    for (int i = 0; i < n; i++)
        locators[i] = shared[i]->locator.locator;
    pfree(shared);
    bool use_bsearch = n > RELS_BSEARCH_THRESHOLD;
    if (use_bsearch)
        qsort(locators, (size_t) n, sizeof(RelFileLocator), compare_locators);

    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);
        RelFileLocator key = BufTagGetRelFileLocator(&desc->tag);
        const RelFileLocator *match = nullptr;

        if (use_bsearch) {
            match = (const RelFileLocator *) bsearch(&key, locators, (size_t) n,
                                                     sizeof(RelFileLocator), compare_locators);
        } else {
            for (int j = 0; j < n; j++)
                if (RelFileLocatorEquals(key, locators[j])) {
                    match = &locators[j];
                    break;
                }
        }
        if (match == nullptr)
            continue;
        uint32 state = LockBufHdr(desc);
        if (BufTagMatchesRelFileLocator(&desc->tag, *match))
            InvalidateBuffer(desc, state);
        else
            ReleaseBufHdrLock(desc, state);
    }
    pfree(locators);
}

void
DropDatabaseBuffers(Oid dbid)
{
    if (!PoolAttached())
        return;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);

        if (desc->tag.tagDbOid != dbid)
            continue;
        uint32 state = LockBufHdr(desc);
        if (desc->tag.tagDbOid == dbid)
            InvalidateBuffer(desc, state);
        else
            ReleaseBufHdrLock(desc, state);
    }
}

/* Evicts a buffer whose header lock is held; never waits for a pin or a content lock. */
static bool
EvictLockedUnpinnedBuffer(BufferDesc *desc, uint32 state, bool *flushed)
{
    *flushed = false;
    if (!(state & BUF_VALID) || BUF_STATE_GET_REFCOUNT(state) > 0) {
        ReleaseBufHdrLock(desc, state);
        return false;
    }
    AcquireBufferPinLocked(desc);
    if (BufStateRead(desc) & BUF_DIRTY) {
        LWLock *content_lock = BufferDescriptorGetContentLock(desc);
        LWLockAcquire(content_lock, LWMODE_SHARED);
        WriteBufferOut(desc, nullptr, IOOBJECT_RELATION, IOCONTEXT_NORMAL);
        *flushed = true;
        LWLockRelease(content_lock);
    }
    /* False when someone pinned or dirtied it meanwhile. */
    bool evicted = ClearVictimBufferTag(desc);
    DropBufferPin(desc);
    return evicted;
}

bool
EvictUnpinnedBuffer(Buffer buffer, bool *buffer_flushed)
{
    Assert(!BufferIsLocal(buffer) && buffer != InvalidBuffer);
    BufferDesc *desc = GetBufferDescriptor(buffer - 1);

    ReservePinSlot();
    ResourceOwnerEnlarge(CurrentResourceOwner);
    uint32 state = LockBufHdr(desc);
    return EvictLockedUnpinnedBuffer(desc, state, buffer_flushed);
}

/* Tries every valid buffer that match accepts (checked without and again with the lock). */
template <typename Match>
static void
EvictMatchingBuffers(Match match, int32 *buffers_evicted, int32 *buffers_flushed,
                     int32 *buffers_skipped)
{
    *buffers_evicted = 0;
    *buffers_flushed = 0;
    *buffers_skipped = 0;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);

        CHECK_FOR_INTERRUPTS();
        if (!(BufStateRead(desc) & BUF_VALID) || !match(desc))
            continue;
        ReservePinSlot();
        ResourceOwnerEnlarge(CurrentResourceOwner);
        uint32 state = LockBufHdr(desc);
        if (!match(desc)) {
            ReleaseBufHdrLock(desc, state);
            continue;
        }
        bool flushed;
        if (EvictLockedUnpinnedBuffer(desc, state, &flushed))
            (*buffers_evicted)++;
        else
            (*buffers_skipped)++;
        if (flushed)
            (*buffers_flushed)++;
    }
}

void
EvictAllUnpinnedBuffers(int32 *buffers_evicted, int32 *buffers_flushed, int32 *buffers_skipped)
{
    EvictMatchingBuffers([](BufferDesc *) { return true; }, buffers_evicted, buffers_flushed,
                         buffers_skipped);
}

void
EvictRelUnpinnedBuffers(Relation rel, int32 *buffers_evicted, int32 *buffers_flushed,
                        int32 *buffers_skipped)
{
    Assert(!RelationUsesLocalBuffers(rel));
    RelFileLocator locator = rel->locator;
    EvictMatchingBuffers(
        [&](BufferDesc *desc) { return BufTagMatchesRelFileLocator(&desc->tag, locator); },
        buffers_evicted, buffers_flushed, buffers_skipped);
}

/* Copies one fork page by page through the pool, logging the pages when the copy needs it. */
static void
CopyRelationForkThroughBuffers(SMgrRelation source, SMgrRelation destination, ForkNumber fork,
                               bool permanent)
{
    bool use_log = wal_level > WAL_LEVEL_MINIMAL && (permanent || fork == INIT_FORKNUM);

    BlockNumber nblocks = smgrnblocks(source, fork);
    if (nblocks == 0)
        return;

    /* Grow the destination to its size at once with a zero page at its end. */
    alignas(4096) static const char zero_page[BLCKSZ] = {0};
    smgrextend(destination, fork, nblocks - 1, zero_page, true);

    BufferAccessStrategy source_strategy = GetAccessStrategy(BAS_BULKREAD);
    BufferAccessStrategy destination_strategy = GetAccessStrategy(BAS_BULKWRITE);
    BlockRangeReadStreamPrivate range = {0, nblocks};
    char persistence = permanent ? RELPERSISTENCE_PERMANENT : RELPERSISTENCE_UNLOGGED;
    read_stream *stream = read_stream_begin_smgr_relation(
        READ_STREAM_FULL | READ_STREAM_USE_BATCHING, source_strategy, source, persistence, fork,
        block_range_read_stream_cb, &range, 0);

    for (BlockNumber block = 0; block < nblocks; block++) {
        CHECK_FOR_INTERRUPTS();
        Buffer source_buffer = read_stream_next_buffer(stream, nullptr);
        Assert(source_buffer != InvalidBuffer);
        LockBuffer(source_buffer, BUF_LOCK_SHARE);
        Buffer destination_buffer =
            ReadBufferWithoutRelcache(destination->locator.locator, fork, block,
                                      BRM_ZERO_AND_LOCK, destination_strategy, permanent);

        START_CRIT_SECTION();
        memcpy(BufferGetPage(destination_buffer), BufferGetPage(source_buffer), BLCKSZ);
        MarkBufferDirty(destination_buffer);
        if (use_log)
            log_newpage_buffer(destination_buffer, true);
        END_CRIT_SECTION();

        UnlockReleaseBuffer(destination_buffer);
        UnlockReleaseBuffer(source_buffer);
    }
    Assert(read_stream_next_buffer(stream, nullptr) == InvalidBuffer);
    read_stream_end(stream);
    FreeAccessStrategy(source_strategy);
    FreeAccessStrategy(destination_strategy);
}

void
CreateAndCopyRelationData(RelFileLocator src_rlocator, RelFileLocator dst_rlocator,
                          bool permanent)
{
    char persistence = permanent ? RELPERSISTENCE_PERMANENT : RELPERSISTENCE_UNLOGGED;
    SMgrRelation source = smgropen(src_rlocator, INVALID_PROC_NUMBER);
    SMgrRelation destination = smgropen(dst_rlocator, INVALID_PROC_NUMBER);

    /* The copy belongs to a database being created; that command removes it on failure. */
    RelationCreateStorage(dst_rlocator, persistence, false);
    CopyRelationForkThroughBuffers(source, destination, MAIN_FORKNUM, permanent);

    for (int fork = MAIN_FORKNUM + 1; fork <= MAX_FORKNUM; fork++) {
        if (!smgrexists(source, (ForkNumber) fork))
            continue;
        smgrcreate(destination, (ForkNumber) fork, false);
        if (permanent || fork == INIT_FORKNUM)
            log_smgrcreate(&dst_rlocator, (ForkNumber) fork);
        CopyRelationForkThroughBuffers(source, destination, (ForkNumber) fork, permanent);
    }
}

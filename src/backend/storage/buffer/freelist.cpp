/*
 * freelist.cpp
 *    Buffer replacement: the free list of buffers that hold nothing, the clock sweep that
 *    lowers usage counts until it finds an unpinned buffer with usage count 0, and access
 *    strategies (small private rings that bulk reads, bulk writes and vacuum reuse instead of
 *    taking buffers from the whole pool).
 *
 * The clock hand (nextVictim) is advanced lock-free with fetch-and-add; it grows past
 * NBuffers until the process that completed the pass folds it back under strategyLock and
 * counts the pass. A buffer handed out by StrategyGetBuffer comes with its header lock held,
 * so its caller pins it before any other process can take it. strategyLock is never held
 * while a header lock is taken.
 */
#include "norvex.h"

#include "storage/buf_internals.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

typedef struct StrategyControlBlock
{
    slock_t strategyLock;
    uint32 nextVictim;     /* atomic */
    int32 firstFree;
    int32 lastFree;
    uint32 completePasses;
    uint32 allocCount;     /* atomic */
    int32 bgwriterProc;
} StrategyControlBlock;

static StrategyControlBlock *StrategyControl = nullptr;

Size
StrategyShmemSize(void)
{
    Size size = BufTableShmemSize(NBuffers + NUM_BUFFER_PARTITIONS);
    return add_size(size, MAXALIGN(sizeof(StrategyControlBlock)));
}

void
StrategyInitialize(bool init)
{
    InitBufTable(NBuffers + NUM_BUFFER_PARTITIONS);

    bool found;
    StrategyControl = (StrategyControlBlock *) ShmemInitStruct(
        "Buffer Strategy Status", sizeof(StrategyControlBlock), &found);
    if (found)
        return;
    SpinLockInit(&StrategyControl->strategyLock);
    StrategyControl->nextVictim = 0;
    StrategyControl->firstFree = 0;
    StrategyControl->lastFree = NBuffers - 1;
    StrategyControl->completePasses = 0;
    StrategyControl->allocCount = 0;
    StrategyControl->bgwriterProc = -1;
}

/* The next buffer under the clock hand; folds the hand back when it completes a pass. */
static inline uint32
ClockSweepTick(void)
{
    uint32 victim = __atomic_fetch_add(&StrategyControl->nextVictim, 1, __ATOMIC_SEQ_CST);

    if (victim < (uint32) NBuffers)
        return victim;
    victim = victim % (uint32) NBuffers;
    if (victim == 0) {
        /* This process wrapped the hand: fold it back and count the pass. */
        uint32 expected = __atomic_load_n(&StrategyControl->nextVictim, __ATOMIC_SEQ_CST);
        for (;;) {
            SpinLockAcquire(&StrategyControl->strategyLock);
            uint32 wrapped = expected % (uint32) NBuffers;
            if (__atomic_compare_exchange_n(&StrategyControl->nextVictim, &expected, wrapped,
                                            false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                StrategyControl->completePasses++;
                SpinLockRelease(&StrategyControl->strategyLock);
                break;
            }
            SpinLockRelease(&StrategyControl->strategyLock);
        }
    }
    return victim;
}

static inline void
AddBufferToRing(BufferAccessStrategy strategy, BufferDesc *desc)
{
    strategy->buffers[strategy->current] = BufferDescriptorGetBuffer(desc);
}

/* The ring's next buffer if it can be reused now (header lock held), else null. */
static BufferDesc *
TakeRingBuffer(BufferAccessStrategy strategy, uint32 *buf_state)
{
    if (++strategy->current >= strategy->ringSize)
        strategy->current = 0;
    Buffer buffer = strategy->buffers[strategy->current];
    if (buffer == InvalidBuffer)
        return nullptr;

    BufferDesc *desc = GetBufferDescriptor(buffer - 1);
    uint32 state = LockBufHdr(desc);
    if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) <= 1) {
        *buf_state = state;
        return desc;
    }
    ReleaseBufHdrLock(desc, state);
    return nullptr;
}

BufferDesc *
StrategyGetBuffer(BufferAccessStrategy strategy, uint32 *buf_state, bool *from_ring)
{
    *from_ring = false;
    if (strategy != nullptr) {
        BufferDesc *desc = TakeRingBuffer(strategy, buf_state);
        if (desc != nullptr) {
            *from_ring = true;
            return desc;
        }
    }

    /* A hibernating background writer is woken by the first allocation. */
    int bgwriter = *(volatile int32 *) &StrategyControl->bgwriterProc;
    if (bgwriter != -1) {
        StrategyControl->bgwriterProc = -1;
        SetLatch(&GetQZProcByNumber(bgwriter)->latch);
    }
    __atomic_fetch_add(&StrategyControl->allocCount, 1, __ATOMIC_SEQ_CST);

    while (*(volatile int32 *) &StrategyControl->firstFree >= 0) {
        SpinLockAcquire(&StrategyControl->strategyLock);
        if (StrategyControl->firstFree < 0) {
            SpinLockRelease(&StrategyControl->strategyLock);
            break;
        }
        BufferDesc *desc = GetBufferDescriptor(StrategyControl->firstFree);
        StrategyControl->firstFree = desc->freeLink;
        desc->freeLink = FREENEXT_NOT_IN_LIST;
        SpinLockRelease(&StrategyControl->strategyLock);

        uint32 state = LockBufHdr(desc);
        if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) == 0) {
            if (strategy != nullptr)
                AddBufferToRing(strategy, desc);
            *buf_state = state;
            return desc;
        }
        ReleaseBufHdrLock(desc, state);
    }

    int tries = NBuffers;
    for (;;) {
        BufferDesc *desc = GetBufferDescriptor(ClockSweepTick());
        uint32 state = LockBufHdr(desc);

        if (BUF_STATE_GET_REFCOUNT(state) == 0) {
            if (BUF_STATE_GET_USAGECOUNT(state) != 0) {
                state -= BUF_USAGECOUNT_ONE;
                tries = NBuffers;
            } else {
                if (strategy != nullptr)
                    AddBufferToRing(strategy, desc);
                *buf_state = state;
                return desc;
            }
        } else if (--tries == 0) {
            ReleaseBufHdrLock(desc, state);
            elog(ERROR, "no unpinned buffers available");
        }
        ReleaseBufHdrLock(desc, state);
    }
}

void
StrategyFreeBuffer(BufferDesc *desc)
{
    SpinLockAcquire(&StrategyControl->strategyLock);
    if (desc->freeLink == FREENEXT_NOT_IN_LIST) {
        desc->freeLink = StrategyControl->firstFree;
        if (desc->freeLink < 0)
            StrategyControl->lastFree = desc->bufferId;
        StrategyControl->firstFree = desc->bufferId;
    }
    SpinLockRelease(&StrategyControl->strategyLock);
}

int
StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc)
{
    SpinLockAcquire(&StrategyControl->strategyLock);
    uint32 next = __atomic_load_n(&StrategyControl->nextVictim, __ATOMIC_SEQ_CST);
    int result = (int) (next % (uint32) NBuffers);
    if (complete_passes != nullptr)
        *complete_passes = StrategyControl->completePasses + next / (uint32) NBuffers;
    if (num_buf_alloc != nullptr)
        *num_buf_alloc = __atomic_exchange_n(&StrategyControl->allocCount, 0, __ATOMIC_SEQ_CST);
    SpinLockRelease(&StrategyControl->strategyLock);
    return result;
}

void
StrategyNotifyBgWriter(int bgwprocno)
{
    SpinLockAcquire(&StrategyControl->strategyLock);
    StrategyControl->bgwriterProc = bgwprocno;
    SpinLockRelease(&StrategyControl->strategyLock);
}

bool
have_free_buffer(void)
{
    return *(volatile int32 *) &StrategyControl->firstFree >= 0;
}

bool
StrategyRejectBuffer(BufferAccessStrategy strategy, BufferDesc *desc, bool from_ring)
{
    if (strategy->type != BAS_BULKREAD || !from_ring)
        return false;
    if (strategy->buffers[strategy->current] != BufferDescriptorGetBuffer(desc))
        return false;
    strategy->buffers[strategy->current] = InvalidBuffer;
    return true;
}

/* ----------------------------------------------------------------
 * Access strategies
 * ----------------------------------------------------------------
 */

BufferAccessStrategy
GetAccessStrategy(BufferAccessStrategyType type)
{
    int ring_kb;

    switch (type) {
    case BAS_NORMAL:
        return nullptr;
    case BAS_BULKREAD: {
        int combine = io_combine_limit;
        int64 ring_bytes = 256 * 1024 + (int64) BLCKSZ * effective_io_concurrency * combine;
        int64 cap = Max((int64) 256 * 1024, (int64) GetPinLimit() * BLCKSZ);
        ring_kb = (int) (Min(ring_bytes, cap) / 1024);
        break;
    }
    case BAS_BULKWRITE:
        ring_kb = 16 * 1024;
        break;
    case BAS_VACUUM:
        ring_kb = 2048;
        break;
    default:
        elog(ERROR, "unrecognized buffer access strategy: %d", (int) type);
        return nullptr;
    }
    return GetAccessStrategyWithSize(type, ring_kb);
}

BufferAccessStrategy
GetAccessStrategyWithSize(BufferAccessStrategyType type, int ring_size_kb)
{
    int ring_buffers = ring_size_kb / (BLCKSZ / 1024);

    if (ring_buffers == 0)
        return nullptr;
    ring_buffers = Min(NBuffers / 8, ring_buffers);

    BufferAccessStrategy strategy = (BufferAccessStrategy) palloc0(
        offsetof(BufferAccessStrategyData, buffers) + (Size) ring_buffers * sizeof(Buffer));
    strategy->type = type;
    strategy->ringSize = ring_buffers;
    strategy->current = 0;
    return strategy;
}

int
GetAccessStrategyBufferCount(BufferAccessStrategy strategy)
{
    return strategy == nullptr ? 0 : strategy->ringSize;
}

int
GetAccessStrategyPinLimit(BufferAccessStrategy strategy)
{
    if (strategy == nullptr)
        return NBuffers;
    if (strategy->type == BAS_BULKREAD)
        return strategy->ringSize;
    return strategy->ringSize / 2;
}

void
FreeAccessStrategy(BufferAccessStrategy strategy)
{
    if (strategy != nullptr)
        pfree(strategy);
}

IOContext
IOContextForStrategy(BufferAccessStrategy strategy)
{
    if (strategy == nullptr)
        return IOCONTEXT_NORMAL;
    switch (strategy->type) {
    case BAS_BULKREAD:
        return IOCONTEXT_BULKREAD;
    case BAS_BULKWRITE:
        return IOCONTEXT_BULKWRITE;
    case BAS_VACUUM:
        return IOCONTEXT_VACUUM;
    default:
        elog(ERROR, "unrecognized BufferAccessStrategyType: %d", strategy->type);
    }
    return IOCONTEXT_NORMAL;
}

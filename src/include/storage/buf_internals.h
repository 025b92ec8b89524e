/*
 * storage/buf_internals.h
 *    The shared buffer pool's own structures: the identity of a cached block (BufferTag), the
 *    64-byte descriptor of each buffer with its 32-bit atomic state word, the header lock
 *    carried inside that word, the buffer table, the replacement strategy and the writeback
 *    context.
 *
 * Protection rules:
 *  - the tag, the flag bits and the usage count change under the header lock (BUF_LOCKED),
 *    except pinning, unpinning and marking dirty, which compare-and-swap the state word only
 *    while the header lock is free;
 *  - a tag enters or leaves the buffer table only under the exclusive partition lock of its
 *    hash; lookups take it shared; a partition lock may be held while taking a header lock,
 *    never the reverse;
 *  - the page is read under the content lock shared and changed under it exclusive;
 *  - freeLink is protected by the strategy's spinlock, not by the header lock.
 * No process blocks, allocates or raises an error while it holds a header lock.
 */
#ifndef STORAGE_BUF_INTERNALS_H
#define STORAGE_BUF_INTERNALS_H

#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/lwlock.h"
#include "storage/s_lock.h"
#include "qzstat.h"

/* The state word. */
#define BUF_REFCOUNT_ONE 1U
#define BUF_REFCOUNT_MASK 0x0003FFFFU
#define BUF_USAGECOUNT_MASK 0x003C0000U
#define BUF_USAGECOUNT_ONE 0x00040000U
#define BUF_USAGECOUNT_SHIFT 18
#define BUF_FLAG_MASK 0xFFC00000U
#define BUF_LOCKED 0x00400000U
#define BUF_DIRTY 0x00800000U
#define BUF_VALID 0x01000000U
#define BUF_TAG_VALID 0x02000000U
#define BUF_IO_IN_PROGRESS 0x04000000U
#define BUF_IO_ERROR 0x08000000U
#define BUF_JUST_DIRTIED 0x10000000U
#define BUF_PIN_COUNT_WAITER 0x20000000U
#define BUF_CHECKPOINT_NEEDED 0x40000000U
#define BUF_PERMANENT 0x80000000U

#define BM_MAX_USAGE_COUNT 5

#define BUF_STATE_GET_REFCOUNT(state) ((state) & BUF_REFCOUNT_MASK)
#define BUF_STATE_GET_USAGECOUNT(state) (((state) & BUF_USAGECOUNT_MASK) >> BUF_USAGECOUNT_SHIFT)

/* freeLink values. */
#define FREENEXT_END_OF_LIST (-1)
#define FREENEXT_NOT_IN_LIST (-2)

/* The identity of a cached block: 20 bytes, compared and hashed as raw bytes. */
typedef struct BufferTag
{
    Oid tagSpcOid;
    Oid tagDbOid;
    RelFileNumber tagRelNumber;
    int32 tagFork;
    BlockNumber tagBlock;
} BufferTag;

static_assert(sizeof(BufferTag) == 20, "BufferTag is 20 bytes");

static inline void
ClearBufferTag(BufferTag *tag)
{
    tag->tagSpcOid = 0;
    tag->tagDbOid = 0;
    tag->tagRelNumber = 0;
    tag->tagFork = InvalidForkNumber;
    tag->tagBlock = InvalidBlockNumber;
}

static inline void
InitBufferTag(BufferTag *tag, const RelFileLocator &locator, ForkNumber fork, BlockNumber block)
{
    tag->tagSpcOid = locator.spcOid;
    tag->tagDbOid = locator.dbOid;
    tag->tagRelNumber = locator.relNumber;
    tag->tagFork = fork;
    tag->tagBlock = block;
}

static inline bool
BufferTagsEqual(const BufferTag *a, const BufferTag *b)
{
    return a->tagSpcOid == b->tagSpcOid && a->tagDbOid == b->tagDbOid &&
           a->tagRelNumber == b->tagRelNumber && a->tagFork == b->tagFork &&
           a->tagBlock == b->tagBlock;
}

static inline RelFileLocator
BufTagGetRelFileLocator(const BufferTag *tag)
{
    RelFileLocator locator = {tag->tagSpcOid, tag->tagDbOid, tag->tagRelNumber};
    return locator;
}

static inline bool
BufTagMatchesRelFileLocator(const BufferTag *tag, const RelFileLocator &locator)
{
    return tag->tagSpcOid == locator.spcOid && tag->tagDbOid == locator.dbOid &&
           tag->tagRelNumber == locator.relNumber;
}

/* One buffer's descriptor: exactly 64 bytes. */
typedef struct BufferDesc
{
    BufferTag tag;
    int32 bufferId;      /* index; for local buffers -index - 2; never changes */
    uint32 bufState;     /* atomic */
    int32 pinWaiterProc; /* process waiting for the pin count to reach 1, or -1 */
    int32 freeLink;      /* next on the free list, or FREENEXT_* */
    AioWaitRef ioWaitRef; /* asynchronous read in flight, or cleared */
    LWLock contentLock;  /* tranche BufferContent */
} BufferDesc;

static_assert(sizeof(BufferDesc) == 64, "a buffer descriptor is 64 bytes");

/* The condition variable of each buffer, padded. */
typedef union ConditionVariableMinimallyPadded
{
    ConditionVariable cv;
    char pad[16];
} ConditionVariableMinimallyPadded;

/* One entry of the checkpoint's sort array (20 bytes). */
typedef struct CheckpointSortItem
{
    Oid tsId;
    RelFileNumber relNumber;
    int32 forkNum;
    BlockNumber blockNum;
    int32 buf_id;
} CheckpointSortItem;

/* A batch of written blocks awaiting a writeback hint. */
#define WRITEBACK_MAX_PENDING_FLUSHES 256

typedef struct WritebackContext
{
    int *maxPending;
    int32 nrPending;
    BufferTag pending[WRITEBACK_MAX_PENDING_FLUSHES];
} WritebackContext;

/* Access strategy: a private ring of buffers. */
typedef struct BufferAccessStrategyData
{
    int32 type;
    int32 ringSize;
    int32 current;
    Buffer buffers[1]; /* ringSize entries; 0 = slot not yet filled */
} BufferAccessStrategyData;

extern QZ_EXPORT BufferDesc *BufferDescriptors;
extern QZ_EXPORT ConditionVariableMinimallyPadded *BufferIOCVArray;
extern QZ_EXPORT CheckpointSortItem *CkptBufferIds;
extern QZ_EXPORT WritebackContext BackendWritebackContext;
extern QZ_EXPORT BufferDesc *LocalBufferDescriptors;

static inline BufferDesc *
GetBufferDescriptor(uint32 id)
{
    return &BufferDescriptors[id];
}

static inline BufferDesc *
GetLocalBufferDescriptor(uint32 id)
{
    return &LocalBufferDescriptors[id];
}

static inline Buffer
BufferDescriptorGetBuffer(const BufferDesc *desc)
{
    return (Buffer) (desc->bufferId + 1);
}

static inline void *
BufHdrGetBlock(const BufferDesc *desc)
{
    return BufferBlocks + (Size) desc->bufferId * BLCKSZ;
}

static inline LWLock *
BufferDescriptorGetContentLock(BufferDesc *desc)
{
    return &desc->contentLock;
}

static inline ConditionVariable *
BufferDescriptorGetIOCV(const BufferDesc *desc)
{
    return &BufferIOCVArray[desc->bufferId].cv;
}

static inline uint32
BufStateRead(const BufferDesc *desc)
{
    return __atomic_load_n(&desc->bufState, __ATOMIC_RELAXED);
}

/* The header lock. */
uint32 LockBufHdr(BufferDesc *desc);
uint32 WaitBufHdrUnlocked(BufferDesc *desc);

static inline void
ReleaseBufHdrLock(BufferDesc *desc, uint32 state)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&desc->bufState, state & ~BUF_LOCKED, __ATOMIC_RELAXED);
}

/* The buffer table. */
Size BufTableShmemSize(int size);
void InitBufTable(int size);
uint32 BufTableHashCode(const BufferTag *tag);
int BufTableLookup(const BufferTag *tag, uint32 hashcode);
int BufTableInsert(const BufferTag *tag, uint32 hashcode, int buf_id);
void BufTableDelete(const BufferTag *tag, uint32 hashcode);

static inline uint32
BufTableHashPartition(uint32 hashcode)
{
    return hashcode % NUM_BUFFER_PARTITIONS;
}

static inline LWLock *
BufMappingPartitionLock(uint32 hashcode)
{
    return &MainLWLockArray[BUFFER_MAPPING_LWLOCK_OFFSET + BufTableHashPartition(hashcode)].lock;
}

/* Replacement and strategies. */
Size StrategyShmemSize(void);
void StrategyInitialize(bool init);
BufferDesc *StrategyGetBuffer(BufferAccessStrategy strategy, uint32 *buf_state, bool *from_ring);
void StrategyFreeBuffer(BufferDesc *desc);
int StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc);
void StrategyNotifyBgWriter(int bgwprocno);
bool have_free_buffer(void);
bool StrategyRejectBuffer(BufferAccessStrategy strategy, BufferDesc *desc, bool from_ring);
IOContext IOContextForStrategy(BufferAccessStrategy strategy);

/* Writeback. */
void WritebackContextInit(WritebackContext *context, int *max_pending);
void ScheduleBufferTagForWriteback(WritebackContext *context, IOContext io_context,
                                   const BufferTag *tag);
void IssuePendingWritebacks(WritebackContext *context, IOContext io_context);
int CleanOneBuffer(int buf_id, bool skip_recently_used, WritebackContext *wb_context);

/* One round of the background writer; true when it may hibernate. */
bool BgBufferSync(WritebackContext *wb_context);
void BgBufferSyncReset(void);

/* Result bits of CleanOneBuffer. */
#define CLEAN_WRITTEN 0x01
#define CLEAN_REUSABLE 0x02

/* Buffer I/O. */
bool StartBufferIO(BufferDesc *desc, bool for_input, bool nowait);
void TerminateBufferIO(BufferDesc *desc, bool clear_dirty, uint32 set_flag_bits,
                       bool forget_owner, bool release_aio);

/* The process's local buffers (temporary relations). */
BufferDesc *LocalBufferAlloc(struct SMgrRelationData *smgr, ForkNumber fork, BlockNumber block,
                             bool *found);
void UnpinLocalBuffer(Buffer buffer);
void UnpinLocalBufferNoOwner(Buffer buffer);
void MarkLocalBufferDirty(Buffer buffer);
bool StartLocalBufferIO(BufferDesc *desc, bool for_input, bool nowait);
void TerminateLocalBufferIO(BufferDesc *desc, bool clear_dirty, uint32 set_flag_bits,
                            bool release_aio);
bool PinLocalBuffer(BufferDesc *desc, bool adjust_usagecount);
void FlushLocalBuffer(BufferDesc *desc, struct SMgrRelationData *reln);
BlockNumber ExtendBufferedRelLocal(BufferRelationRef ref, ForkNumber fork, uint32 flags,
                                   uint32 extend_by, BlockNumber extend_upto, Buffer *buffers,
                                   uint32 *extended_by);
void DropRelationLocalBuffers(RelFileLocator locator, ForkNumber fork, BlockNumber first_block);
void DropRelationAllLocalBuffers(RelFileLocator locator);
PrefetchResult PrefetchLocalBuffer(struct SMgrRelationData *smgr, ForkNumber fork,
                                   BlockNumber block);
extern QZ_EXPORT int32 *LocalRefCount;

#endif /* STORAGE_BUF_INTERNALS_H */

/*
 * storage/bufmgr.h
 *    The shared buffer pool: reading relation blocks into pinned buffers, locking their
 *    contents, marking them dirty and writing them out.
 *
 * A buffer handle is 1..NBuffers for shared buffers and -1..-NLocBuffer for this process's
 * local buffers of temporary relations; 0 is no buffer. A pin keeps a buffer from being
 * evicted or retagged; the content lock guards the page bytes. Every pin is remembered by the
 * current resource owner, which releases it at transaction end even after an error.
 */
#ifndef STORAGE_BUFMGR_H
#define STORAGE_BUFMGR_H

#include "common/relpath.h"
#include "storage/aio.h"
#include "storage/block.h"
#include "storage/buf.h"
#include "storage/itemptr.h"
#include "storage/relfilelocator.h"

struct SMgrRelationData;
typedef struct RelationData *Relation;

/* Ring types of access strategies. */
typedef enum BufferAccessStrategyType
{
    BAS_NORMAL = 0,
    BAS_BULKREAD = 1,
    BAS_BULKWRITE = 2,
    BAS_VACUUM = 3,
} BufferAccessStrategyType;

typedef struct BufferAccessStrategyData *BufferAccessStrategy;

/* How ReadBufferExtended treats the block. */
typedef enum BufferReadMode
{
    BRM_NORMAL = 0,               /* read; a damaged page is an error */
    BRM_ZERO_AND_LOCK = 1,        /* no read: a zeroed page (or the valid one), locked */
    BRM_ZERO_AND_CLEANUP_LOCK = 2, /* the same with a cleanup lock */
    BRM_ZERO_ON_ERROR = 3,        /* read; a damaged page is zeroed */
    BRM_NORMAL_NO_LOG = 4,        /* read like BRM_NORMAL */
} BufferReadMode;

/* Content-lock modes of LockBuffer. */
#define BUF_LOCK_UNLOCK 0
#define BUF_LOCK_SHARE 1
#define BUF_LOCK_EXCLUSIVE 2

typedef struct PrefetchResult
{
    Buffer recentBuffer; /* the buffer that held the block when looked up, or 0 */
    bool initiatedIO;    /* never true in this build */
} PrefetchResult;

/* Read flags of a read operation. */
#define RB_ZERO_ON_ERROR 0x01
#define RB_ISSUE_ADVICE 0x02
#define RB_IGNORE_CHECKSUM_FAILURES 0x04
#define RB_SYNCHRONOUSLY 0x08

/* Most blocks one read operation covers. */
#define MAX_IO_COMBINE_LIMIT 16

/* A multi-block read, owned by the caller. */
typedef struct ReadBuffersRequest
{
    Relation relation;                /* for statistics; may be null */
    struct SMgrRelationData *storage;
    char persistence;                 /* 't', 'p' or 'u' */
    ForkNumber fork;
    BufferAccessStrategy strategy;
    /* Filled by the start call. */
    Buffer *buffers;
    BlockNumber firstBlock;
    int32 flags;
    int16 nblocks;
    int16 nblocksDone;
    AioWaitRef ioWaitRef;
    AioReturn ioReturn;
} ReadBuffersRequest;

/* The pages of shared buffers, 4096-aligned, and the local buffers' pages. */
extern QZ_EXPORT char *BufferBlocks;
extern QZ_EXPORT int NLocBuffer;
extern QZ_EXPORT char **LocalBufferBlockPointers;

/*
 * The most blocks one read or write combines: the smaller of the io_combine_limit setting and
 * the server-wide io_max_combine_limit, kept by both settings' assign hooks.
 */
extern QZ_EXPORT int io_combine_limit;

static inline bool
BufferIsLocal(Buffer buffer)
{
    return buffer < 0;
}

static inline void *
BufferGetBlock(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return LocalBufferBlockPointers[-buffer - 1];
    return BufferBlocks + (Size) (buffer - 1) * BLCKSZ;
}

static inline char *
BufferGetPage(Buffer buffer)
{
    return (char *) BufferGetBlock(buffer);
}

/*
 * What an extension or a read stream works on: a relation-cache entry, or (without one) the
 * relation's storage and its persistence. Exactly one of relation and storage is given.
 */
typedef struct BufferRelationRef
{
    Relation relation;
    struct SMgrRelationData *storage;
    char persistence; /* 'p', 'u' or 't'; taken from the relation when one is given */
} BufferRelationRef;

static inline BufferRelationRef
RelationRef(Relation relation)
{
    BufferRelationRef ref = {relation, nullptr, 0};
    return ref;
}

static inline BufferRelationRef
StorageRef(struct SMgrRelationData *storage, char persistence)
{
    BufferRelationRef ref = {nullptr, storage, persistence};
    return ref;
}

/* Flags of relation extension. */
#define EXT_SKIP_EXTENSION_LOCK 0x01   /* the caller excludes other extenders itself */
#define EXT_PERFORMING_RECOVERY 0x02   /* the fork is created during recovery */
#define EXT_CREATE_FORK_IF_NEEDED 0x04 /* create the fork's file if it does not exist */
#define EXT_LOCK_FIRST 0x08            /* return the first new buffer locked exclusively */
#define EXT_CLEAR_SIZE_CACHE 0x10      /* measure the fork afresh */
#define EXT_LOCK_TARGET 0x20           /* lock the buffer of the block just below the target */

/* Pool set-up. */
void InitBufferManagerAccess(void);
Size BufferManagerShmemSize(void);
void BufferManagerShmemInit(void);

/* Reading and pinning. */
Buffer ReadBuffer(Relation relation, BlockNumber block);
Buffer ReadBufferExtended(Relation relation, ForkNumber fork, BlockNumber block,
                          BufferReadMode mode, BufferAccessStrategy strategy);
Buffer ReadBufferWithoutRelcache(RelFileLocator locator, ForkNumber fork, BlockNumber block,
                                 BufferReadMode mode, BufferAccessStrategy strategy,
                                 bool permanent);
Buffer ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber block);
bool ReadRecentBuffer(RelFileLocator locator, ForkNumber fork, BlockNumber block,
                      Buffer recent_buffer);
PrefetchResult PrefetchBuffer(Relation relation, ForkNumber fork, BlockNumber block);
PrefetchResult PrefetchSharedBuffer(struct SMgrRelationData *smgr, ForkNumber fork,
                                    BlockNumber block);
void ReleaseBuffer(Buffer buffer);
void UnlockReleaseBuffer(Buffer buffer);
void IncrBufferRefCount(Buffer buffer);

/* Multi-block reads. */
bool StartReadBuffer(ReadBuffersRequest *operation, Buffer *buffer, BlockNumber block,
                     int flags);
bool StartReadBuffers(ReadBuffersRequest *operation, Buffer *buffers, BlockNumber first_block,
                      int *nblocks, int flags);
void WaitReadBuffers(ReadBuffersRequest *operation);

/* Relation extension: new zero-filled blocks, valid and pinned, the file grown under them. */
Buffer ExtendBufferedRel(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                         uint32 flags);
BlockNumber ExtendBufferedRelBy(BufferRelationRef ref, ForkNumber fork,
                                BufferAccessStrategy strategy, uint32 flags, uint32 extend_by,
                                Buffer *buffers, uint32 *extended_by);
Buffer ExtendBufferedRelTo(BufferRelationRef ref, ForkNumber fork, BufferAccessStrategy strategy,
                           uint32 flags, BlockNumber extend_to, BufferReadMode mode);

/* Content locks. */
void LockBuffer(Buffer buffer, int mode);
bool ConditionalLockBuffer(Buffer buffer);
void LockBufferForCleanup(Buffer buffer);
bool ConditionalLockBufferForCleanup(Buffer buffer);
bool IsBufferCleanupOK(Buffer buffer);
void CheckBufferIsPinnedOnce(Buffer buffer);
bool HoldingBufferPinThatDelaysRecovery(void);
void UnlockBuffers(void);
void AtEOXact_Buffers(bool is_commit);

/* Dirtying. */
void MarkBufferDirty(Buffer buffer);
void MarkBufferDirtyHint(Buffer buffer, bool buffer_std);
uint64 BufferGetLSNAtomic(Buffer buffer);

/* Small queries. */
BlockNumber BufferGetBlockNumber(Buffer buffer);
void BufferGetTag(Buffer buffer, RelFileLocator *locator, ForkNumber *fork, BlockNumber *block);
bool BufferIsDirty(Buffer buffer);
bool BufferIsPermanent(Buffer buffer);
bool BufferIsExclusiveLocked(Buffer buffer);
char *DebugPrintBufferRefcount(Buffer buffer);
uint32 GetPinLimit(void);
uint32 GetAdditionalPinLimit(void);
void LimitAdditionalPins(uint32 *additional_pins);
uint32 GetLocalPinLimit(void);
uint32 GetAdditionalLocalPinLimit(void);
BlockNumber RelationGetNumberOfBlocksInFork(Relation relation, ForkNumber fork);
#define RelationGetNumberOfBlocks(relation) \
    RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM)

/* Writing. */
void FlushOneBuffer(Buffer buffer);
void FlushRelationBuffers(Relation relation);
void FlushRelationsAllBuffers(struct SMgrRelationData **smgrs, int nrels);
void FlushDatabaseBuffers(Oid dbid);
/* The checkpoint's write of every buffer dirty at its start (flags CHECKPOINT_*). */
void CheckPointBuffers(int flags);

/* Discards the buffers of the forks' blocks from firstDelBlock[i] on, without writing them. */
void DropRelationBuffers(struct SMgrRelationData *smgr_reln, ForkNumber *forkNum, int nforks,
                         BlockNumber *firstDelBlock);
/* Discards every buffer of the relations, without writing them. */
void DropRelationsAllBuffers(struct SMgrRelationData **smgr_reln, int nlocators);

/* Discards every buffer of the database, without writing them. */
void DropDatabaseBuffers(Oid dbid);

/* Evicting unpinned buffers (writing them first when dirty); pinned ones are skipped. */
bool EvictUnpinnedBuffer(Buffer buffer, bool *buffer_flushed);
void EvictAllUnpinnedBuffers(int32 *buffers_evicted, int32 *buffers_flushed,
                             int32 *buffers_skipped);
void EvictRelUnpinnedBuffers(Relation rel, int32 *buffers_evicted, int32 *buffers_flushed,
                             int32 *buffers_skipped);

/* Creates the destination's storage and copies every fork of the source through the pool. */
void CreateAndCopyRelationData(RelFileLocator src_rlocator, RelFileLocator dst_rlocator,
                               bool permanent);

/* Access strategies. */
BufferAccessStrategy GetAccessStrategy(BufferAccessStrategyType type);
BufferAccessStrategy GetAccessStrategyWithSize(BufferAccessStrategyType type, int ring_size_kb);
int GetAccessStrategyBufferCount(BufferAccessStrategy strategy);
int GetAccessStrategyPinLimit(BufferAccessStrategy strategy);
void FreeAccessStrategy(BufferAccessStrategy strategy);

/* The read callbacks of shared and local buffers. */
extern const AioHandleCallbacks aio_shared_buffer_readv_cb;
extern const AioHandleCallbacks aio_local_buffer_readv_cb;

struct RelationData;

/*
 * Writes every dirty buffer of the relation to its files (a temporary relation's are in this
 * process's local buffers).
 */
void FlushRelationBuffers(struct RelationData *relation);

/* The page a pinned buffer holds, and its block number. */
char *BufferGetPage(Buffer buffer);
BlockNumber BufferGetBlockNumber(Buffer buffer);

/* The number of blocks of a fork of the relation, and of its main fork. */
BlockNumber RelationGetNumberOfBlocksInFork(struct RelationData *relation, ForkNumber fork);
#define RelationGetNumberOfBlocks(relation) \
    RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM)

/* At a checkpoint: writes every dirty buffer (with CHECKPOINT_FLUSH_ALL, unlogged too). */
void CheckPointBuffers(int flags);

#endif /* STORAGE_BUFMGR_H */

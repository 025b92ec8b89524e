/*
 * logtape.cpp
 *    Logical tapes on one temporary file.
 *
 * The file is a sequence of BLCKSZ blocks. Each block holds TAPE_PAYLOAD bytes of one tape
 * followed by a trailer of two 64-bit words: the tape's previous block (-1 in its first) and
 * its next block, or in its last block the negated count of valid payload bytes. A tape is
 * thus a chain linked both ways, found from its first block.
 *
 * Blocks that a tape has read back (unless it is frozen) go to a min-heap of free blocks;
 * tapes being written take the lowest free block first, so a merge from some tapes onto
 * others needs about as much disk as its data. Invariants:
 *  - the file has no holes: a block beyond blocksWritten is written only after the blocks
 *    before it (zeros where nothing was written yet);
 *  - a tape's block is written only once the block after it is known, so the last block
 *    of a tape being written stays in its buffer until the tape is rewound or frozen;
 *  - a frozen tape never releases a block, so it can be read again after a rewind.
 */
#include "norvex.h"

#include <fcntl.h>

#include "storage/buffile.h"
#include "utils/builtins.h"
#include "utils/logtape.h"
#include "utils/memutils.h"

/* The links that end every block. */
typedef struct TapeBlockTrailer
{
    int64 prev; /* previous block of the tape, -1 in its first */
    int64 next; /* next block, or in the last block -(valid payload bytes) */
} TapeBlockTrailer;

#define TAPE_PAYLOAD ((int) (BLCKSZ - sizeof(TapeBlockTrailer)))

static inline TapeBlockTrailer *
block_trailer(char *block)
{
    return (TapeBlockTrailer *) (block + TAPE_PAYLOAD);
}

static inline bool
block_is_last(char *block)
{
    return block_trailer(block)->next < 0;
}

static inline int
block_payload_bytes(char *block)
{
    return block_is_last(block) ? (int) -block_trailer(block)->next : TAPE_PAYLOAD;
}

static inline void
block_mark_last(char *block, int nbytes)
{
    block_trailer(block)->next = -(int64) nbytes;
}

/* Runs of blocks a preallocating tape reserves: 8 at first, doubling up to 128. */
#define TAPE_PREALLOC_MIN 8
#define TAPE_PREALLOC_MAX 128

/* A read buffer never needs to exceed what one allocation may hold. */
#define TAPE_MAX_BUFFER ((int) MEMCTX_MAX_ALLOC_SIZE)

struct LogicalTapeSet
{
    BufFile *file;          /* null in a leader's set until the first import */
    SharedFileSet *fileset; /* the parallel sort's set, or null */
    int worker;             /* worker whose file this set writes; -1 otherwise */

    int64 blocksAllocated; /* the next new block number */
    int64 blocksWritten;   /* blocks physically present in the file */
    int64 holeBlocks;      /* gaps between appended worker files */

    bool forgetFreeSpace;     /* released blocks are no longer tracked */
    int64 *freeBlocks;        /* min-heap of free block numbers */
    int64 freeBlockCount;
    uint64 freeBlocksCapacity;

    bool preallocate; /* tapes take blocks from private runs */
};

struct LogicalTape
{
    LogicalTapeSet *tapeSet;
    bool writing;
    bool frozen;
    bool dirty; /* the buffer holds bytes not yet in the file */

    int64 firstBlock;   /* -1 while the tape is empty */
    int64 currentBlock; /* writing: being filled; reading: last block read */
    int64 nextBlock;    /* next block to read, -1 at the end */
    int64 blockOffset;  /* added to block numbers when reading an imported tape */

    char *buffer;      /* allocated lazily */
    int bufferSize;    /* a multiple of BLCKSZ */
    int maxBufferSize; /* upper limit for a read buffer */
    int position;      /* read or write position in the buffer */
    int bufferBytes;   /* valid bytes in the buffer */

    int64 *preallocated; /* blocks reserved for this tape, handed out from the end */
    int preallocatedCount;
    int preallocatedCapacity;
};

/* ----------------------------------------------------------------
 * Blocks of the file
 * ----------------------------------------------------------------
 */

static void
seek_block(LogicalTapeSet *lts, int64 blocknum)
{
    if (BufFileSeekBlock(lts->file, blocknum) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not seek to block %lld of temporary file", (long long) blocknum));
}

static void
ltsWriteBlock(LogicalTapeSet *lts, int64 blocknum, const char *buffer)
{
    /* The file may have no holes: fill what lies before the block with zeros first. */
    while (blocknum > lts->blocksWritten) {
        alignas(8) static const char zeros[BLCKSZ] = {0};
        ltsWriteBlock(lts, lts->blocksWritten, zeros);
    }

    seek_block(lts, blocknum);
    BufFileWrite(lts->file, buffer, BLCKSZ);
    if (blocknum == lts->blocksWritten)
        lts->blocksWritten++;
}

static void
ltsReadBlock(LogicalTapeSet *lts, int64 blocknum, char *buffer)
{
    seek_block(lts, blocknum);
    BufFileReadExact(lts->file, buffer, BLCKSZ);
}

/* ----------------------------------------------------------------
 * Free blocks
 * ----------------------------------------------------------------
 */

/* The lowest free block, or a new one at the end of the file. */
static int64
ltsGetFreeBlock(LogicalTapeSet *lts)
{
    int64 *heap = lts->freeBlocks;

    if (lts->freeBlockCount == 0)
        return lts->blocksAllocated++;
    if (lts->freeBlockCount == 1)
        return heap[--lts->freeBlockCount];

    int64 blocknum = heap[0];
    int64 moved = heap[--lts->freeBlockCount];
    int64 hole = 0;
    for (;;) {
        int64 left = 2 * hole + 1;
        if (left >= lts->freeBlockCount)
            break;
        int64 right = left + 1;
        int64 smaller =
            (right < lts->freeBlockCount && heap[right] <= heap[left]) ? right : left;
        if (heap[smaller] >= moved)
            break;
        heap[hole] = heap[smaller];
        hole = smaller;
    }
    heap[hole] = moved;
    return blocknum;
}

static int64
ltsGetBlock(LogicalTapeSet *lts, LogicalTape *lt)
{
    if (!lts->preallocate)
        return ltsGetFreeBlock(lts);

    if (lt->preallocatedCount == 0) {
        if (lt->preallocated == nullptr) {
            lt->preallocatedCapacity = TAPE_PREALLOC_MIN;
            lt->preallocated = (int64 *) palloc(sizeof(int64) * lt->preallocatedCapacity);
        } else if (lt->preallocatedCapacity < TAPE_PREALLOC_MAX) {
            lt->preallocatedCapacity = Min(lt->preallocatedCapacity * 2, TAPE_PREALLOC_MAX);
            lt->preallocated = (int64 *) repalloc(lt->preallocated,
                                                  sizeof(int64) * lt->preallocatedCapacity);
        }

        /* Filled from the end, so that the first block taken is handed out first. */
        lt->preallocatedCount = lt->preallocatedCapacity;
        for (int i = lt->preallocatedCount; i > 0; i--)
            lt->preallocated[i - 1] = ltsGetFreeBlock(lts);
    }
    return lt->preallocated[--lt->preallocatedCount];
}

static void
ltsReleaseBlock(LogicalTapeSet *lts, int64 blocknum)
{
    if (lts->forgetFreeSpace)
        return;

    if ((uint64) lts->freeBlockCount >= lts->freeBlocksCapacity) {
        /* Past the largest allocation the block is lost to the set: the file grows instead. */
        if (lts->freeBlocksCapacity * 2 * sizeof(int64) > MEMCTX_MAX_ALLOC_SIZE)
            return;
        lts->freeBlocksCapacity *= 2;
        lts->freeBlocks =
            (int64 *) repalloc(lts->freeBlocks, sizeof(int64) * lts->freeBlocksCapacity);
    }

    int64 *heap = lts->freeBlocks;
    int64 hole = lts->freeBlockCount++;
    while (hole != 0) {
        int64 parent = (hole - 1) / 2;
        if (heap[parent] < blocknum)
            break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = blocknum;
}

/* ----------------------------------------------------------------
 * Sets
 * ----------------------------------------------------------------
 */

LogicalTapeSet *
LogicalTapeSetCreate(bool preallocate, SharedFileSet *fileset, int worker)
{
    LogicalTapeSet *lts = (LogicalTapeSet *) palloc0(sizeof(LogicalTapeSet));

    lts->fileset = fileset;
    lts->worker = worker;
    lts->freeBlocksCapacity = 32;
    lts->freeBlocks = (int64 *) palloc(sizeof(int64) * lts->freeBlocksCapacity);
    lts->preallocate = preallocate;

    if (fileset == nullptr) {
        lts->file = BufFileCreateTemp(false);
    } else if (worker >= 0) {
        char name[MAXQZPATH];
        qz_ltoa(worker, name);
        lts->file = BufFileCreateFileSet(&fileset->fs, name);
    }
    /* A leader's file comes with its first import. */
    return lts;
}

void
LogicalTapeSetClose(LogicalTapeSet *lts)
{
    if (lts->file != nullptr)
        BufFileClose(lts->file);
    pfree(lts->freeBlocks);
    pfree(lts);
}

void
LogicalTapeSetForgetFreeSpace(LogicalTapeSet *lts)
{
    lts->forgetFreeSpace = true;
}

int64
LogicalTapeSetBlocks(LogicalTapeSet *lts)
{
    return lts->blocksWritten - lts->holeBlocks;
}

/* ----------------------------------------------------------------
 * Tapes
 * ----------------------------------------------------------------
 */

static LogicalTape *
new_tape(LogicalTapeSet *lts)
{
    LogicalTape *lt = (LogicalTape *) palloc0(sizeof(LogicalTape));

    lt->tapeSet = lts;
    lt->writing = true;
    lt->firstBlock = -1;
    lt->currentBlock = -1;
    lt->nextBlock = -1;
    lt->maxBufferSize = TAPE_MAX_BUFFER;
    return lt;
}

LogicalTape *
LogicalTapeCreate(LogicalTapeSet *lts)
{
    /* A leader only reads what its workers wrote. */
    if (lts->fileset != nullptr && lts->worker == -1)
        elog(ERROR, "cannot create new tapes in leader process");
    return new_tape(lts);
}

LogicalTape *
LogicalTapeImport(LogicalTapeSet *lts, int worker, TapeHandoff *shared)
{
    Assert(lts->fileset != nullptr && lts->worker == -1);

    LogicalTape *lt = new_tape(lts);
    char name[MAXQZPATH];
    qz_ltoa(worker, name);
    BufFile *file = BufFileOpenFileSet(&lts->fileset->fs, name, O_RDONLY, false);
    int64 filesize = BufFileSize(file);

    lt->firstBlock = shared->firstBlock;
    if (lts->file == nullptr) {
        lts->file = file;
        lt->blockOffset = 0;
    } else {
        lt->blockOffset = BufFileAppend(lts->file, file);
    }
    lt->maxBufferSize = (int) Min((int64) TAPE_MAX_BUFFER, filesize);

    /* The appended file starts on a segment boundary: the gap before it is never used. */
    lts->holeBlocks += lt->blockOffset - lts->blocksAllocated;
    lts->blocksAllocated = lt->blockOffset + filesize / BLCKSZ;
    lts->blocksWritten = lts->blocksAllocated;
    return lt;
}

void
LogicalTapeClose(LogicalTape *lt)
{
    if (lt->buffer != nullptr)
        pfree(lt->buffer);
    if (lt->preallocated != nullptr)
        pfree(lt->preallocated);
    pfree(lt);
}

void
LogicalTapeWrite(LogicalTape *lt, const void *ptr, size_t size)
{
    LogicalTapeSet *lts = lt->tapeSet;
    const char *in = (const char *) ptr;

    Assert(lt->writing);
    /* Nothing written leaves an empty tape empty: its first block would never be filled. */
    if (size == 0)
        return;
    if (lt->buffer == nullptr) {
        lt->buffer = (char *) palloc(BLCKSZ);
        lt->bufferSize = BLCKSZ;
    }
    if (lt->currentBlock == -1) {
        lt->currentBlock = ltsGetBlock(lts, lt);
        lt->firstBlock = lt->currentBlock;
        block_trailer(lt->buffer)->prev = -1;
    }

    while (size > 0) {
        if (lt->position >= TAPE_PAYLOAD) {
            /* The block is full: it goes out once the next block is known. */
            if (!lt->dirty)
                elog(ERROR, "invalid logtape state: should be dirty");
            int64 next = ltsGetBlock(lts, lt);
            block_trailer(lt->buffer)->next = next;
            ltsWriteBlock(lts, lt->currentBlock, lt->buffer);
            block_trailer(lt->buffer)->prev = lt->currentBlock;
            lt->currentBlock = next;
            lt->position = 0;
            lt->bufferBytes = 0;
        }

        size_t amount = Min((size_t) (TAPE_PAYLOAD - lt->position), size);
        memcpy(lt->buffer + lt->position, in, amount);
        lt->dirty = true;
        lt->position += (int) amount;
        if (lt->bufferBytes < lt->position)
            lt->bufferBytes = lt->position;
        in += amount;
        size -= amount;
    }
}

/* Writes the tape's last block, marked as the last. */
static void
write_last_block(LogicalTape *lt)
{
    if (!lt->dirty)
        return;
    block_mark_last(lt->buffer, lt->bufferBytes);
    ltsWriteBlock(lt->tapeSet, lt->currentBlock, lt->buffer);
    lt->dirty = false;
}

void
LogicalTapeRewindForRead(LogicalTape *lt, size_t buffer_size)
{
    LogicalTapeSet *lts = lt->tapeSet;

    if (lt->frozen) {
        buffer_size = BLCKSZ;
    } else {
        buffer_size = Max(buffer_size, (size_t) BLCKSZ);
        buffer_size = Min(buffer_size, (size_t) lt->maxBufferSize);
        buffer_size -= buffer_size % BLCKSZ;
        if (buffer_size < BLCKSZ)
            buffer_size = BLCKSZ;
    }

    if (lt->writing) {
        write_last_block(lt);
        lt->writing = false;
    }

    if (lt->buffer != nullptr)
        pfree(lt->buffer);
    lt->buffer = nullptr;
    lt->bufferSize = (int) buffer_size;

    /* The blocks reserved but never written go back, the last reserved first. */
    if (lt->preallocated != nullptr) {
        for (int i = lt->preallocatedCount; i > 0; i--)
            ltsReleaseBlock(lts, lt->preallocated[i - 1]);
        pfree(lt->preallocated);
        lt->preallocated = nullptr;
        lt->preallocatedCount = 0;
        lt->preallocatedCapacity = 0;
    }
}

/*
 * Reads as many of the tape's next blocks as fit; each lands over the trailer of the one
 * before, so the payloads lie contiguous. False when nothing was left.
 */
static bool
ltsReadFillBuffer(LogicalTape *lt)
{
    /*
     * At the end the buffer stays as it is, so that a frozen tape still knows where it
     * stands: a tell there gives the true end, and backspacing starts from it.
     */
    if (lt->nextBlock == -1)
        return false;

    lt->position = 0;
    lt->bufferBytes = 0;

    do {
        char *block = lt->buffer + lt->bufferBytes;
        int64 blocknum = lt->nextBlock;

        if (blocknum == -1)
            break;
        blocknum += lt->blockOffset;

        ltsReadBlock(lt->tapeSet, blocknum, block);
        if (!lt->frozen)
            ltsReleaseBlock(lt->tapeSet, blocknum);
        lt->currentBlock = lt->nextBlock;

        lt->bufferBytes += block_payload_bytes(block);
        if (block_is_last(block)) {
            lt->nextBlock = -1;
            break;
        }
        lt->nextBlock = block_trailer(block)->next;
    } while (lt->bufferSize - lt->bufferBytes > BLCKSZ);

    return lt->bufferBytes > 0;
}

static void
ltsInitReadBuffer(LogicalTape *lt)
{
    Assert(lt->bufferSize > 0);
    lt->buffer = (char *) palloc(lt->bufferSize);
    lt->nextBlock = lt->firstBlock;
    lt->position = 0;
    lt->bufferBytes = 0;
    ltsReadFillBuffer(lt);
}

size_t
LogicalTapeRead(LogicalTape *lt, void *ptr, size_t size)
{
    char *out = (char *) ptr;
    size_t total = 0;

    Assert(!lt->writing);
    if (lt->buffer == nullptr)
        ltsInitReadBuffer(lt);

    while (size > 0) {
        if (lt->position >= lt->bufferBytes && !ltsReadFillBuffer(lt))
            break;

        size_t amount = Min((size_t) (lt->bufferBytes - lt->position), size);
        memcpy(out, lt->buffer + lt->position, amount);
        lt->position += (int) amount;
        out += amount;
        size -= amount;
        total += amount;
    }
    return total;
}

void
LogicalTapeFreeze(LogicalTape *lt, TapeHandoff *share)
{
    LogicalTapeSet *lts = lt->tapeSet;

    Assert(lt->writing || share == nullptr);
    if (lt->writing) {
        write_last_block(lt);
        lt->writing = false;
    }
    lt->frozen = true;

    /* A frozen tape reads one block at a time, which backspacing relies on. */
    if (lt->buffer == nullptr || lt->bufferSize != BLCKSZ) {
        if (lt->buffer != nullptr)
            pfree(lt->buffer);
        lt->buffer = (char *) palloc(BLCKSZ);
        lt->bufferSize = BLCKSZ;
    }

    lt->currentBlock = lt->firstBlock;
    lt->position = 0;
    lt->bufferBytes = 0;
    lt->nextBlock = -1;
    if (lt->firstBlock != -1) {
        ltsReadBlock(lts, lt->currentBlock, lt->buffer);
        lt->nextBlock = block_is_last(lt->buffer) ? -1 : block_trailer(lt->buffer)->next;
        lt->bufferBytes = block_payload_bytes(lt->buffer);
    } else {
        /* An empty tape: a buffer that leads nowhere in either direction. */
        block_trailer(lt->buffer)->prev = -1;
        block_mark_last(lt->buffer, 0);
    }

    if (share != nullptr) {
        BufFileExportFileSet(lts->file);
        share->firstBlock = lt->firstBlock;
    }
}

size_t
LogicalTapeBackspace(LogicalTape *lt, size_t size)
{
    LogicalTapeSet *lts = lt->tapeSet;

    Assert(lt->frozen);
    if (lt->buffer == nullptr)
        ltsInitReadBuffer(lt);

    if (size <= (size_t) lt->position) {
        lt->position -= (int) size;
        return size;
    }

    size_t covered = (size_t) lt->position;
    while (size > covered) {
        int64 prev = block_trailer(lt->buffer)->prev;
        if (prev == -1) {
            if (lt->currentBlock != lt->firstBlock)
                elog(ERROR, "unexpected end of tape");
            lt->position = 0;
            return covered;
        }

        ltsReadBlock(lts, prev, lt->buffer);
        if (block_trailer(lt->buffer)->next != lt->currentBlock)
            elog(ERROR, "broken tape, next of block %lld is %lld, expected %lld",
                 (long long) prev, (long long) block_trailer(lt->buffer)->next,
                 (long long) lt->currentBlock);
        lt->bufferBytes = TAPE_PAYLOAD;
        lt->currentBlock = prev;
        lt->nextBlock = block_trailer(lt->buffer)->next;
        covered += TAPE_PAYLOAD;
    }
    lt->position = (int) (covered - size);
    return size;
}

void
LogicalTapeSeek(LogicalTape *lt, int64 blocknum, int offset)
{
    Assert(lt->frozen);
    if (lt->buffer == nullptr)
        ltsInitReadBuffer(lt);

    if (blocknum != lt->currentBlock) {
        ltsReadBlock(lt->tapeSet, blocknum, lt->buffer);
        lt->currentBlock = blocknum;
        /* The tape's last block keeps its real length, so reading stops at its end. */
        lt->bufferBytes = block_payload_bytes(lt->buffer);
        lt->nextBlock = block_is_last(lt->buffer) ? -1 : block_trailer(lt->buffer)->next;
    }
    if (offset > lt->bufferBytes)
        elog(ERROR, "invalid tape seek position");
    lt->position = offset;
}

void
LogicalTapeTell(LogicalTape *lt, int64 *blocknum, int *offset)
{
    if (lt->buffer == nullptr)
        ltsInitReadBuffer(lt);
    *blocknum = lt->currentBlock;
    *offset = lt->position;
}

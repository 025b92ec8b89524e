/*
 * visibilitymap.cpp
 *    The visibility map: two bits per heap page, all-visible and all-frozen, in the
 *    relation's "vm" fork.
 *
 * A map page is a standard page with no line pointers; its 8,168 bytes after the header
 * hold four heap blocks each. Pages never written read as zero bits, and map pages are read
 * in zero-on-error mode, so a damaged page reads as "nothing known" (always safe: a clear
 * bit only costs a visit to the heap page).
 *
 * Invariants:
 *  - a bit is set only while the caller holds the heap page's lock with the page's own
 *    all-visible flag set, and cleared together with that flag;
 *  - set and clear lock the map page exclusively; status reads and counting take no lock
 *    (the answer may be stale by the time it is used, callers allow for that);
 *  - callers pin the map page before locking the heap page, so no map I/O happens under a
 *    heap page lock.
 * Setting is logged (VISIBLE); clearing is not: the heap record that cleared the page flag
 * carries the instruction to clear the map too.
 */
#include "norvex.h"

#include <bit>

#include "access/heapam_xlog.h"
#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/inval.h"

StaticAssertDecl(HEAPBLOCKS_PER_PAGE == 32672, "a map page covers 32,672 heap blocks");

#define FLAGS_AT(map, block) (((map)[HEAPBLK_TO_MAPBYTE(block)] >> HEAPBLK_TO_OFFSET(block)) & \
                              VISIBILITYMAP_VALID_BITS)

static char *
map_bytes(Buffer buffer)
{
    return PageGetContents(BufferGetPage(buffer));
}

/* Adds blocks to the map fork until it has block_count of them, telling other processes. */
static void
map_fork_extend(Relation relation, BlockNumber block_count)
{
    Buffer buffer = ExtendBufferedRelTo(RelationRef(relation), VISIBILITYMAP_FORKNUM, nullptr,
                                        EXT_CREATE_FORK_IF_NEEDED | EXT_CLEAR_SIZE_CACHE,
                                        block_count, BRM_ZERO_ON_ERROR);
    ReleaseBuffer(buffer);
    /* Others' cached sizes of the fork are now stale. */
    CacheInvalidateSmgr(RelationGetSmgr(relation)->locator);
}

/*
 * The map page, pinned, or InvalidBuffer when it does not exist and extend is false. A page
 * found new is initialised under an exclusive lock (newness rechecked after locking).
 */
static Buffer
map_page_read(Relation relation, BlockNumber map_block, bool extend)
{
    SMgrRelation smgr = RelationGetSmgr(relation);

    if (smgr->cached_sizes[VISIBILITYMAP_FORKNUM] == InvalidBlockNumber) {
        if (smgrexists(smgr, VISIBILITYMAP_FORKNUM))
            smgrnblocks(smgr, VISIBILITYMAP_FORKNUM);
        else
            smgr->cached_sizes[VISIBILITYMAP_FORKNUM] = 0;
    }
    if (map_block >= smgr->cached_sizes[VISIBILITYMAP_FORKNUM]) {
        if (!extend)
            return InvalidBuffer;
        map_fork_extend(relation, map_block + 1);
    }

    Buffer buffer =
        ReadBufferExtended(relation, VISIBILITYMAP_FORKNUM, map_block, BRM_ZERO_ON_ERROR, nullptr);
    if (PageIsNew(BufferGetPage(buffer))) {
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        if (PageIsNew(BufferGetPage(buffer)))
            PageInit(BufferGetPage(buffer), BLCKSZ, 0);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
    }
    return buffer;
}

bool
visibilitymap_pin_ok(BlockNumber heap_block, Buffer map_buffer)
{
    return BufferIsValid(map_buffer) &&
           BufferGetBlockNumber(map_buffer) == HEAPBLK_TO_MAPBLOCK(heap_block);
}

void
visibilitymap_pin(Relation relation, BlockNumber heap_block, Buffer *map_buffer)
{
    if (visibilitymap_pin_ok(heap_block, *map_buffer))
        return;
    if (BufferIsValid(*map_buffer)) {
        ReleaseBuffer(*map_buffer);
        *map_buffer = InvalidBuffer;
    }
    *map_buffer = map_page_read(relation, HEAPBLK_TO_MAPBLOCK(heap_block), true);
}

bool
visibilitymap_clear(Relation relation, BlockNumber heap_block, Buffer map_buffer, uint8 flags)
{
    if (!visibilitymap_pin_ok(heap_block, map_buffer))
        elog(ERROR, "wrong buffer passed to visibilitymap_clear");

    uint8 mask = (uint8) (flags << HEAPBLK_TO_OFFSET(heap_block));
    LockBuffer(map_buffer, BUF_LOCK_EXCLUSIVE);
    char *map = map_bytes(map_buffer);
    uint32 byte = HEAPBLK_TO_MAPBYTE(heap_block);
    bool cleared = false;
    if ((map[byte] & mask) != 0) {
        map[byte] = (char) (map[byte] & ~mask);
        MarkBufferDirty(map_buffer);
        cleared = true;
    }
    LockBuffer(map_buffer, BUF_LOCK_UNLOCK);
    return cleared;
}

uint8
visibilitymap_set(Relation relation, BlockNumber heap_block, Buffer heap_buffer,
                  XLogRecPtr record_lsn, Buffer map_buffer, TransactionId conflict_horizon,
                  uint8 flags)
{
    Assert((flags & VISIBILITYMAP_VALID_BITS) == flags && flags != 0);
    if (BufferIsValid(heap_buffer) && BufferGetBlockNumber(heap_buffer) != heap_block)
        elog(ERROR, "wrong heap buffer passed to visibilitymap_set");
    if (!visibilitymap_pin_ok(heap_block, map_buffer))
        elog(ERROR, "wrong VM buffer passed to visibilitymap_set");

    LockBuffer(map_buffer, BUF_LOCK_EXCLUSIVE);
    char *map = map_bytes(map_buffer);
    uint8 old_flags = FLAGS_AT((uint8 *) map, heap_block);
    if (flags != old_flags) {
        START_CRIT_SECTION();
        map[HEAPBLK_TO_MAPBYTE(heap_block)] |= (char) (flags << HEAPBLK_TO_OFFSET(heap_block));
        MarkBufferDirty(map_buffer);
        if (RelationNeedsWAL(relation)) {
            if (record_lsn == InvalidXLogRecPtr) {
                record_lsn = log_heap_visible(relation, heap_buffer, map_buffer,
                                              conflict_horizon, flags);
                /* The heap page's hint-only change reaches disk only behind the record. */
                if (XLogHintBitIsNeeded() && BufferIsValid(heap_buffer))
                    PageSetLSN(BufferGetPage(heap_buffer), record_lsn);
            }
            PageSetLSN(BufferGetPage(map_buffer), record_lsn);
        }
        END_CRIT_SECTION();
    }
    LockBuffer(map_buffer, BUF_LOCK_UNLOCK);
    return old_flags;
}

uint8
visibilitymap_get_status(Relation relation, BlockNumber heap_block, Buffer *map_buffer)
{
    BlockNumber map_block = HEAPBLK_TO_MAPBLOCK(heap_block);

    if (BufferIsValid(*map_buffer)) {
        if (BufferGetBlockNumber(*map_buffer) == map_block)
            return FLAGS_AT((uint8 *) map_bytes(*map_buffer), heap_block);
        ReleaseBuffer(*map_buffer);
        *map_buffer = InvalidBuffer;
    }
    *map_buffer = map_page_read(relation, map_block, false);
    if (!BufferIsValid(*map_buffer))
        return 0;
    /* No lock: a single byte read cannot be torn, and the answer may be stale anyway. */
    return FLAGS_AT((uint8 *) map_bytes(*map_buffer), heap_block);
}

void
visibilitymap_count(Relation relation, BlockNumber *all_visible, BlockNumber *all_frozen)
{
    BlockNumber visible = 0;
    BlockNumber frozen = 0;

    for (BlockNumber map_block = 0;; map_block++) {
        Buffer buffer = map_page_read(relation, map_block, false);
        if (!BufferIsValid(buffer))
            break;
        const uint64 *words = (const uint64 *) map_bytes(buffer);
        for (uint32 i = 0; i < MAPSIZE / sizeof(uint64); i++) {
            visible += (BlockNumber) std::popcount(words[i] & 0x5555555555555555ULL);
            if (all_frozen != nullptr)
                frozen += (BlockNumber) std::popcount(words[i] & 0xAAAAAAAAAAAAAAAAULL);
        }
        ReleaseBuffer(buffer);
    }
    *all_visible = visible;
    if (all_frozen != nullptr)
        *all_frozen = frozen;
}

BlockNumber
visibilitymap_prepare_truncate(Relation relation, BlockNumber heap_blocks)
{
    SMgrRelation smgr = RelationGetSmgr(relation);
    if (!smgrexists(smgr, VISIBILITYMAP_FORKNUM))
        return InvalidBlockNumber;

    BlockNumber keep = HEAPBLK_TO_MAPBLOCK(heap_blocks);
    uint32 boundary_byte = HEAPBLK_TO_MAPBYTE(heap_blocks);
    uint8 boundary_offset = HEAPBLK_TO_OFFSET(heap_blocks);

    /* Unless the new end falls on a map-page boundary, clear the tail of the last page. */
    if (boundary_byte != 0 || boundary_offset != 0) {
        Buffer buffer = map_page_read(relation, keep, false);
        if (!BufferIsValid(buffer))
            return InvalidBlockNumber;
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        START_CRIT_SECTION();
        char *map = map_bytes(buffer);
        memset(map + boundary_byte + 1, 0, MAPSIZE - (boundary_byte + 1));
        map[boundary_byte] &= (char) ((1 << boundary_offset) - 1);
        MarkBufferDirty(buffer);
        if (!InRecovery && RelationNeedsWAL(relation) && XLogHintBitIsNeeded())
            log_newpage_buffer(buffer, false);
        END_CRIT_SECTION();
        UnlockReleaseBuffer(buffer);
        keep++;
    }

    if (smgrnblocks(smgr, VISIBILITYMAP_FORKNUM) <= keep)
        return InvalidBlockNumber;
    return keep;
}

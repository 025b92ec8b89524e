/*
 * freespace.cpp
 *    The free-space map of a relation: one category byte per heap page in fork 1, kept in a
 *    three-level tree of map pages. Bottom pages hold the heap pages' categories; a slot of
 *    an upper page holds the maximum of the child page below it. Pages are stored depth
 *    first, each upper page before its subtree, so the map grows at its end as the heap does.
 *
 * The map is a hint and is never logged. Updates touch only the bottom page; upper levels
 * catch up through vacuum and through the corrections a search makes when a slot promised
 * more than the page below holds. Slots that point beyond the end of the heap are zeroed
 * when met. A search gives up after 10,000 corrections, so a map that keeps changing under
 * it cannot hold it forever.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/smgr.h"
#include "utils/rel.h"

/* Bytes per category step: 8,192 / 256. */
#define FSM_CAT_STEP (BLCKSZ / 256)

#define FSM_TREE_DEPTH 3
#define FSM_ROOT_LEVEL (FSM_TREE_DEPTH - 1)
#define FSM_BOTTOM_LEVEL 0

/* Corrections one search makes at most before it gives up. */
#define MAX_SEARCH_RESTARTS 10000

static const MapAddress FSM_ROOT_ADDRESS = {FSM_ROOT_LEVEL, 0};

uint8
AvailToCategory(Size avail)
{
    if (avail >= MAX_REQUEST_BYTES)
        return 255;
    Size cat = avail / FSM_CAT_STEP;
    return (uint8) Min(cat, (Size) 254);
}

Size
CategoryToAvail(uint8 cat)
{
    if (cat == 255)
        return MAX_REQUEST_BYTES;
    return (Size) cat * FSM_CAT_STEP;
}

uint8
fsm_space_needed_to_cat(Size needed)
{
    if (needed > MAX_REQUEST_BYTES)
        elog(ERROR, "invalid FSM request size %zu", needed);
    if (needed == 0)
        return 1;
    Size cat = (needed + FSM_CAT_STEP - 1) / FSM_CAT_STEP;
    return (uint8) Min(cat, (Size) 255);
}

BlockNumber
MapPageBlockNumber(MapAddress addr)
{
    /* The first bottom-level page under this page, then the pages stored before it. */
    uint64 leafno = addr.logpageno;
    for (int level = 0; level < addr.level; level++)
        leafno *= SLOTS_PER_MAP_PAGE;
    uint64 pages = 0;
    for (int level = 0; level < FSM_TREE_DEPTH; level++) {
        pages += leafno + 1;
        leafno /= SLOTS_PER_MAP_PAGE;
    }
    return (BlockNumber) (pages - (uint64) addr.level - 1);
}

/* The bottom page and slot of a heap block. */
static MapAddress
GetLocation(BlockNumber heapblk, uint16 *slot)
{
    MapAddress addr = {FSM_BOTTOM_LEVEL, heapblk / SLOTS_PER_MAP_PAGE};
    *slot = (uint16) (heapblk % SLOTS_PER_MAP_PAGE);
    return addr;
}

static BlockNumber
GetHeapBlock(MapAddress addr, uint16 slot)
{
    Assert(addr.level == FSM_BOTTOM_LEVEL);
    return (BlockNumber) addr.logpageno * SLOTS_PER_MAP_PAGE + slot;
}

static MapAddress
GetParentAddress(MapAddress child, uint16 *slot)
{
    Assert(child.level < FSM_ROOT_LEVEL);
    MapAddress parent = {child.level + 1, child.logpageno / SLOTS_PER_MAP_PAGE};
    *slot = (uint16) (child.logpageno % SLOTS_PER_MAP_PAGE);
    return parent;
}

static MapAddress
GetChildAddress(MapAddress parent, uint16 slot)
{
    Assert(parent.level > FSM_BOTTOM_LEVEL);
    MapAddress child = {parent.level - 1, parent.logpageno * SLOTS_PER_MAP_PAGE + slot};
    return child;
}

/* Grows the map fork to nblocks pages (creating it if needed); the last page, pinned. */
static Buffer
ExtendMap(Relation rel, BlockNumber nblocks)
{
    return ExtendBufferedRelTo(RelationRef(rel), FSM_FORKNUM, nullptr,
                               EXT_CREATE_FORK_IF_NEEDED | EXT_CLEAR_SIZE_CACHE, nblocks,
                               BRM_ZERO_ON_ERROR);
}

/* The map page, pinned; InvalidBuffer when it does not exist and extend is false. */
static Buffer
ReadMapPage(Relation rel, MapAddress addr, bool extend)
{
    BlockNumber blkno = MapPageBlockNumber(addr);
    SMgrRelation reln = RelationGetSmgr(rel);

    /* The cached size may be stale: another process may have extended the map. */
    BlockNumber cached = reln->cached_sizes[FSM_FORKNUM];
    if (cached == InvalidBlockNumber || blkno >= cached) {
        reln->cached_sizes[FSM_FORKNUM] = InvalidBlockNumber;
        if (smgrexists(reln, FSM_FORKNUM))
            (void) smgrnblocks(reln, FSM_FORKNUM);
        else
            reln->cached_sizes[FSM_FORKNUM] = 0;
    }

    Buffer buf;
    if (blkno >= reln->cached_sizes[FSM_FORKNUM]) {
        if (!extend)
            return InvalidBuffer;
        buf = ExtendMap(rel, blkno + 1);
    } else {
        buf = ReadBufferExtended(rel, FSM_FORKNUM, blkno, BRM_ZERO_ON_ERROR, nullptr);
    }

    /*
     * A new page (just extended, or zeroed because it failed verification) is initialised
     * once: the test is repeated under the lock so that concurrent readers agree.
     */
    if (PageIsNew(BufferGetPage(buf))) {
        LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
        if (PageIsNew(BufferGetPage(buf)))
            PageInit(BufferGetPage(buf), BLCKSZ, 0);
        LockBuffer(buf, BUF_LOCK_UNLOCK);
    }
    return buf;
}

/* Sets a slot and, with minValue > 0, searches the same page; the slot found or -1. */
static int
SetAndSearchSlot(Relation rel, MapAddress addr, uint16 slot, uint8 newValue, uint8 minValue)
{
    Buffer buf = ReadMapPage(rel, addr, true);
    LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buf);

    if (fsm_set_avail(page, slot, newValue))
        MarkBufferDirtyHint(buf, false);

    int found = -1;
    if (minValue != 0)
        found = fsm_search_avail(buf, minValue, addr.level == FSM_BOTTOM_LEVEL, true);
    UnlockReleaseBuffer(buf);
    return found;
}

/* Whether the heap block lies within the main fork. */
static bool
HeapBlockExists(Relation rel, BlockNumber heapblk)
{
    SMgrRelation reln = RelationGetSmgr(rel);
    BlockNumber cached = reln->cached_sizes[MAIN_FORKNUM];
    if (cached != InvalidBlockNumber && heapblk < cached)
        return true;
    reln->cached_sizes[MAIN_FORKNUM] = InvalidBlockNumber;
    return heapblk < smgrnblocks(reln, MAIN_FORKNUM);
}

static BlockNumber
SearchMap(Relation rel, uint8 min_cat)
{
    int restarts = 0;
    MapAddress addr = FSM_ROOT_ADDRESS;

    for (;;) {
        int slot = -1;
        uint8 max_avail = 0;

        Buffer buf = ReadMapPage(rel, addr, false);
        if ((buf != InvalidBuffer)) {
            LockBuffer(buf, BUF_LOCK_SHARE);
            slot = fsm_search_avail(buf, min_cat, addr.level == FSM_BOTTOM_LEVEL, false);
            if (slot == -1) {
                max_avail = fsm_get_max_avail(BufferGetPage(buf));
                UnlockReleaseBuffer(buf);
            } else {
                LockBuffer(buf, BUF_LOCK_UNLOCK);
            }
        }

        if (slot != -1) {
            if (addr.level != FSM_BOTTOM_LEVEL) {
                ReleaseBuffer(buf);
                addr = GetChildAddress(addr, (uint16) slot);
                continue;
            }
            BlockNumber heapblk = GetHeapBlock(addr, (uint16) slot);
            if (HeapBlockExists(rel, heapblk)) {
                ReleaseBuffer(buf);
                return heapblk;
            }
            /* The map is ahead of the relation: forget the slot. */
            LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
            fsm_set_avail(BufferGetPage(buf), slot, 0);
            MarkBufferDirtyHint(buf, false);
            UnlockReleaseBuffer(buf);
            if (restarts++ > MAX_SEARCH_RESTARTS)
                return InvalidBlockNumber;
            MapAddress level_one = {FSM_ROOT_LEVEL - 1, (uint32) slot};
            addr = level_one;
            continue;
        }

        if (addr.level == FSM_ROOT_LEVEL)
            return InvalidBlockNumber;

        /* The parent's slot promised more than this page holds: correct it, start again. */
        uint16 parentslot;
        MapAddress parent = GetParentAddress(addr, &parentslot);
        SetAndSearchSlot(rel, parent, parentslot, max_avail, 0);
        if (restarts++ > MAX_SEARCH_RESTARTS)
            return InvalidBlockNumber;
        addr = FSM_ROOT_ADDRESS;
    }
}

BlockNumber
GetPageWithFreeSpace(Relation rel, Size spaceNeeded)
{
    return SearchMap(rel, fsm_space_needed_to_cat(spaceNeeded));
}

BlockNumber
RecordAndGetPageWithFreeSpace(Relation rel, BlockNumber oldPage, Size oldSpaceAvail,
                              Size spaceNeeded)
{
    uint8 min_cat = fsm_space_needed_to_cat(spaceNeeded);
    uint16 slot;
    MapAddress addr = GetLocation(oldPage, &slot);

    int found = SetAndSearchSlot(rel, addr, slot, AvailToCategory(oldSpaceAvail), min_cat);
    if (found != -1) {
        BlockNumber blk = GetHeapBlock(addr, (uint16) found);
        if (HeapBlockExists(rel, blk))
            return blk;
    }
    return SearchMap(rel, min_cat);
}

void
RecordPageWithFreeSpace(Relation rel, BlockNumber heapBlk, Size spaceAvail)
{
    uint16 slot;
    MapAddress addr = GetLocation(heapBlk, &slot);
    Buffer buf = ReadMapPage(rel, addr, true);

    LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
    if (fsm_set_avail(BufferGetPage(buf), slot, AvailToCategory(spaceAvail)))
        MarkBufferDirtyHint(buf, false);
    UnlockReleaseBuffer(buf);
}

void
XLogRecordPageWithFreeSpace(RelFileLocator rlocator, BlockNumber heapBlk, Size spaceAvail)
{
    uint16 slot;
    MapAddress addr = GetLocation(heapBlk, &slot);
    Buffer buf = XLogReadBufferExtended(rlocator, FSM_FORKNUM, MapPageBlockNumber(addr),
                                        BRM_ZERO_ON_ERROR, InvalidBuffer);

    LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    if (PageIsNew(page))
        PageInit(page, BLCKSZ, 0);
    if (fsm_set_avail(page, slot, AvailToCategory(spaceAvail)))
        MarkBufferDirtyHint(buf, false);
    UnlockReleaseBuffer(buf);
}

Size
GetRecordedFreeSpace(Relation rel, BlockNumber heapBlk)
{
    uint16 slot;
    MapAddress addr = GetLocation(heapBlk, &slot);
    Buffer buf = ReadMapPage(rel, addr, false);
    if (!(buf != InvalidBuffer))
        return 0;
    /* One byte cannot be torn: no lock is needed to read it. */
    uint8 cat = fsm_get_avail(BufferGetPage(buf), slot);
    ReleaseBuffer(buf);
    return CategoryToAvail(cat);
}

BlockNumber
FreeSpaceMapPrepareTruncateRel(Relation rel, BlockNumber nblocks)
{
    SMgrRelation reln = RelationGetSmgr(rel);
    if (!smgrexists(reln, FSM_FORKNUM))
        return InvalidBlockNumber;

    uint16 first_removed_slot;
    MapAddress first_removed_address = GetLocation(nblocks, &first_removed_slot);

    if (first_removed_slot == 0) {
        /* The page of the first removed block goes as a whole. */
        BlockNumber new_nfsmblocks = MapPageBlockNumber(first_removed_address);
        reln->cached_sizes[FSM_FORKNUM] = InvalidBlockNumber;
        if (smgrnblocks(reln, FSM_FORKNUM) <= new_nfsmblocks)
            return InvalidBlockNumber;
        return new_nfsmblocks;
    }

    Buffer buf = ReadMapPage(rel, first_removed_address, false);
    if (!(buf != InvalidBuffer))
        return InvalidBlockNumber;
    LockBuffer(buf, BUF_LOCK_EXCLUSIVE);

    /* A real change, unlike hint updates: a torn page could otherwise keep the cut slots. */
    START_CRIT_SECTION();
    fsm_truncate_avail(BufferGetPage(buf), first_removed_slot);
    MarkBufferDirty(buf);
    if (!InRecovery && RelationNeedsWAL(rel) && XLogHintBitIsNeeded())
        log_newpage_buffer(buf, false);
    END_CRIT_SECTION();

    UnlockReleaseBuffer(buf);
    return MapPageBlockNumber(first_removed_address) + 1;
}

/* Recomputes the slots of the page that cover heap blocks start..end-1; the page's maximum. */
static uint8
VacuumMapPage(Relation rel, MapAddress addr, BlockNumber start, BlockNumber end, bool *eof_p)
{
    Buffer buf = ReadMapPage(rel, addr, false);
    if (!(buf != InvalidBuffer)) {
        *eof_p = true;
        return 0;
    }
    *eof_p = false;
    Page page = BufferGetPage(buf);

    if (addr.level > FSM_BOTTOM_LEVEL) {
        uint16 start_slot_raised, end_slot_raised;
        MapAddress raised_start = GetLocation(start, &start_slot_raised);
        MapAddress raised_end = GetLocation(end - 1, &end_slot_raised);
        while (raised_start.level < addr.level) {
            raised_start = GetParentAddress(raised_start, &start_slot_raised);
            raised_end = GetParentAddress(raised_end, &end_slot_raised);
        }

        int start_slot;
        if (raised_start.logpageno == addr.logpageno)
            start_slot = start_slot_raised;
        else if (raised_start.logpageno > addr.logpageno)
            start_slot = SLOTS_PER_MAP_PAGE; /* the range begins after this page */
        else
            start_slot = 0;
        int end_slot;
        if (raised_end.logpageno == addr.logpageno)
            end_slot = end_slot_raised;
        else if (raised_end.logpageno > addr.logpageno)
            end_slot = SLOTS_PER_MAP_PAGE - 1;
        else
            end_slot = -1; /* the range ends before this page */

        bool eof = false;
        for (int slot = start_slot; slot <= end_slot; slot++) {
            CHECK_FOR_INTERRUPTS();
            uint8 child_avail = 0;
            if (!eof)
                child_avail = VacuumMapPage(rel, GetChildAddress(addr, (uint16) slot), start,
                                            end, &eof);
            if (fsm_get_avail(page, slot) != child_avail) {
                LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
                fsm_set_avail(page, slot, child_avail);
                MarkBufferDirtyHint(buf, false);
                LockBuffer(buf, BUF_LOCK_UNLOCK);
            }
        }
    }

    uint8 max_avail = fsm_get_max_avail(page);
    /* Later searches start from the first slot again; not worth dirtying the page for. */
    fsm_page_contents(page)->fp_next_slot = 0;
    ReleaseBuffer(buf);
    return max_avail;
}

void
FreeSpaceMapVacuum(Relation rel)
{
    bool eof;
    (void) VacuumMapPage(rel, FSM_ROOT_ADDRESS, 0, InvalidBlockNumber, &eof);
}

void
FreeSpaceMapVacuumRange(Relation rel, BlockNumber start, BlockNumber end)
{
    bool eof;
    if (end > start)
        (void) VacuumMapPage(rel, FSM_ROOT_ADDRESS, start, end, &eof);
}

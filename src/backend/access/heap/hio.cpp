/*
 * hio.cpp
 *    Finding a heap page with room for a new row version, and placing the version there.
 *
 * Candidates, in order: the bulk-insert state's pinned page or the relation's remembered
 * target block, the free-space map, the relation's last page, pages left over from an
 * earlier bulk extension; then the relation is extended, by several pages when other
 * processes are waiting to extend it too.
 *
 * Invariants:
 *  - two heap pages are locked lower block first;
 *  - no I/O (visibility-map reads, free-space-map updates) happens while a page lock is
 *    held: map pages are pinned first and the pins rechecked under the locks, which are
 *    dropped and retaken when a pin turns out to be missing;
 *  - a row that cannot fit on any page is refused before anything is changed.
 */
#include "norvex.h"

#include <utility>

#include "access/hio.h"
#include "access/visibilitymap.h"
#include "access/reloptions.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

StaticAssertDecl(MaxHeapTupleSize == 8160, "the largest heap row is 8160 bytes");
StaticAssertDecl(MaxHeapTargetFreeSpace == 8016, "a page with 8016 bytes free counts as empty");

/* ----------------------------------------------------------------
 * Bulk-insert states
 * ----------------------------------------------------------------
 */

BulkInsertState
GetBulkInsertState(void)
{
    BulkInsertState state = (BulkInsertState) palloc(sizeof(BulkInsertStateData));
    state->strategy = GetAccessStrategy(BAS_BULKWRITE);
    state->current_buffer = InvalidBuffer;
    state->next_free = InvalidBlockNumber;
    state->last_free = InvalidBlockNumber;
    state->already_extended_by = 0;
    return state;
}

void
FreeBulkInsertState(BulkInsertState state)
{
    if (BufferIsValid(state->current_buffer))
        ReleaseBuffer(state->current_buffer);
    FreeAccessStrategy(state->strategy);
    pfree(state);
}

void
ReleaseBulkInsertStatePin(BulkInsertState state)
{
    if (BufferIsValid(state->current_buffer))
        ReleaseBuffer(state->current_buffer);
    state->current_buffer = InvalidBuffer;
    state->next_free = InvalidBlockNumber;
    state->last_free = InvalidBlockNumber;
}

/* ----------------------------------------------------------------
 * Placing a tuple
 * ----------------------------------------------------------------
 */

void
RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple, bool token)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber offset =
        PageAddItemExtended(page, tuple->data, tuple->len, InvalidOffsetNumber, PAI_IS_HEAP);
    if (offset == InvalidOffsetNumber)
        elog(PANIC, "failed to add tuple to page");

    ItemPointerSet(&tuple->self, BufferGetBlockNumber(buffer), offset);
    /* A speculative insertion's ctid holds its token until it is confirmed. */
    if (!token) {
        ItemId item = PageGetItemId(page, offset);
        HeapTupleHeader stored = (HeapTupleHeader) PageGetItem(page, item);
        stored->ctid = tuple->self;
    }
}

/* ----------------------------------------------------------------
 * Helpers of the search
 * ----------------------------------------------------------------
 */

static BlockNumber
target_block_of(Relation relation)
{
    return relation->storage_handle != nullptr ? relation->storage_handle->target_block
                                               : InvalidBlockNumber;
}

static void
set_target_block(Relation relation, BlockNumber block)
{
    RelationGetSmgr(relation)->target_block = block;
}

/* Reads a block, reusing the bulk state's pinned buffer when it holds it. */
static Buffer
read_buffer_bulk_insert(Relation relation, BlockNumber block, BufferReadMode mode,
                        BulkInsertState bulk_state)
{
    if (bulk_state == nullptr)
        return ReadBufferExtended(relation, MAIN_FORKNUM, block, mode, nullptr);

    if (BufferIsValid(bulk_state->current_buffer)) {
        if (BufferGetBlockNumber(bulk_state->current_buffer) == block) {
            IncrBufferRefCount(bulk_state->current_buffer);
            return bulk_state->current_buffer;
        }
        ReleaseBuffer(bulk_state->current_buffer);
        bulk_state->current_buffer = InvalidBuffer;
    }
    Buffer buffer = ReadBufferExtended(relation, MAIN_FORKNUM, block, mode, bulk_state->strategy);
    IncrBufferRefCount(buffer);
    bulk_state->current_buffer = buffer;
    return buffer;
}

static void
lock_pair(Buffer first, Buffer second)
{
    LockBuffer(first, BUF_LOCK_EXCLUSIVE);
    if (BufferIsValid(second) && second != first)
        LockBuffer(second, BUF_LOCK_EXCLUSIVE);
}

/*
 * Makes sure the map pages of all-visible pages among the two are pinned, dropping and
 * retaking the locks when a pin is missing. Returns whether the locks were released.
 */
static bool
pin_visibility_map_pages(Relation relation, Buffer buffer1, Buffer buffer2, BlockNumber block1,
                         BlockNumber block2, Buffer *vm_buffer1, Buffer *vm_buffer2)
{
    bool released = false;

    /* Buffer 1 is valid and has the lower block. */
    if (!BufferIsValid(buffer1) || (BufferIsValid(buffer2) && block1 > block2)) {
        std::swap(buffer1, buffer2);
        std::swap(block1, block2);
        std::swap(vm_buffer1, vm_buffer2);
    }

    for (;;) {
        bool need1 = PageIsAllVisible(BufferGetPage(buffer1)) &&
                     !visibilitymap_pin_ok(block1, *vm_buffer1);
        bool need2 = BufferIsValid(buffer2) && buffer2 != buffer1 &&
                     PageIsAllVisible(BufferGetPage(buffer2)) &&
                     !visibilitymap_pin_ok(block2, *vm_buffer2);
        if (!need1 && !need2)
            return released;

        LockBuffer(buffer1, BUF_LOCK_UNLOCK);
        if (BufferIsValid(buffer2) && buffer2 != buffer1)
            LockBuffer(buffer2, BUF_LOCK_UNLOCK);
        if (need1)
            visibilitymap_pin(relation, block1, vm_buffer1);
        if (need2)
            visibilitymap_pin(relation, block2, vm_buffer2);
        lock_pair(buffer1, buffer2);
        released = true;

        /* Only two distinct pages of which one was pinned can need another look. */
        if (!BufferIsValid(buffer2) || buffer2 == buffer1 || (need1 && need2))
            return released;
    }
}

/* Pages an extension adds, and how many of them are kept out of the free-space map. */
static uint32
extension_size(Relation relation, BulkInsertState bulk_state, int pages, bool use_fsm)
{
    if (bulk_state == nullptr && !use_fsm)
        return 1;
    uint32 size = (uint32) pages;
    bool local = RelationUsesLocalBuffers(relation) || relation->rd_createSubid != 0;
    if (!local)
        size *= (uint32) (RelationExtensionLockWaiterCount(relation) + 1);
    if (bulk_state != nullptr)
        size = Max(size, bulk_state->already_extended_by);
    return Min(size, (uint32) MAX_BUFFERS_TO_EXTEND_BY);
}

/*
 * Extends the relation by one or more pages and returns the first, initialised and marked
 * dirty: exclusively locked unless *unlocked. Later pages go to the free-space map or the
 * bulk state.
 */
static Buffer
RelationAddBlocks(Relation relation, BulkInsertState bulk_state, int pages, bool use_fsm,
                  bool *unlocked)
{
    uint32 size = extension_size(relation, bulk_state, pages, use_fsm);
    /* Without a bulk state the caller keeps only the first page to itself. */
    uint32 kept_out = (size > 1 && bulk_state == nullptr) ? 1 : size;

    if (bulk_state != nullptr)
        ReleaseBulkInsertStatePin(bulk_state);

    Buffer buffers[MAX_BUFFERS_TO_EXTEND_BY];
    uint32 added;
    BlockNumber first = ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM,
                                            bulk_state != nullptr ? bulk_state->strategy : nullptr,
                                            EXT_LOCK_FIRST, size, buffers, &added);
    Buffer buffer = buffers[0];
    Page page = BufferGetPage(buffer);

    /* Protects existing data from a misreported extension. */
    if (!PageIsNew(page))
        elog(ERROR, "page %u of relation \"%s\" should be empty but is not", first,
             RelationGetRelationName(relation));
    PageInit(page, BLCKSZ, 0);
    MarkBufferDirty(buffer);

    *unlocked = false;
    if (use_fsm && kept_out < added) {
        /* Recording free space is I/O: not under the lock. */
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        *unlocked = true;
    }

    for (uint32 i = 1; i < added; i++)
        ReleaseBuffer(buffers[i]);
    if (use_fsm && kept_out < added) {
        for (uint32 i = kept_out; i < added; i++)
            RecordPageWithFreeSpace(relation, first + i, BLCKSZ - SizeOfPageHeaderData);
        FreeSpaceMapVacuumRange(relation, first + kept_out, first + added);
    }

    if (bulk_state != nullptr) {
        if (added > 1) {
            bulk_state->next_free = first + 1;
            bulk_state->last_free = first + added - 1;
        } else {
            bulk_state->next_free = InvalidBlockNumber;
            bulk_state->last_free = InvalidBlockNumber;
        }
        IncrBufferRefCount(buffer);
        bulk_state->current_buffer = buffer;
        bulk_state->already_extended_by += added;
    }
    return buffer;
}

/* ----------------------------------------------------------------
 * The search
 * ----------------------------------------------------------------
 */

Buffer
RelationGetBufferForTuple(Relation relation, Size length, Buffer other_buffer, int options,
                          BulkInsertState bulk_state, Buffer *vm_buffer,
                          Buffer *vm_buffer_other, int pages)
{
    bool use_fsm = (options & INSERT_SKIP_FREE_SPACE_MAP) == 0;
    Buffer buffer = InvalidBuffer;

    length = MAXALIGN(length);
    if (length > MaxHeapTupleSize)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("row is too big: size %zu, maximum size %zu", length,
                       (Size) MaxHeapTupleSize));

    Size reserve = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);
    /* A page with room for a long row counts as empty even if the reserve says otherwise. */
    Size target_free = length + reserve;
    if (target_free > MaxHeapTargetFreeSpace)
        target_free = Max(length, (Size) MaxHeapTargetFreeSpace);
    if (pages < 1)
        pages = 1;

    BlockNumber other_block =
        BufferIsValid(other_buffer) ? BufferGetBlockNumber(other_buffer) : InvalidBlockNumber;

    BlockNumber target;
    if (bulk_state != nullptr && BufferIsValid(bulk_state->current_buffer))
        target = BufferGetBlockNumber(bulk_state->current_buffer);
    else
        target = target_block_of(relation);
    if (target == InvalidBlockNumber && use_fsm)
        target = GetPageWithFreeSpace(relation, target_free);
    if (target == InvalidBlockNumber) {
        BlockNumber blocks = RelationGetNumberOfBlocks(relation);
        if (blocks > 0)
            target = blocks - 1;
    }

    for (;;) {
        while (target != InvalidBlockNumber) {
            /* Read and lock, lower block first. */
            if (other_buffer == InvalidBuffer) {
                buffer = read_buffer_bulk_insert(relation, target, BRM_NORMAL, bulk_state);
                if (PageIsAllVisible(BufferGetPage(buffer)))
                    visibilitymap_pin(relation, target, vm_buffer);
                /* A frozen insert into an empty page will set its bits. */
                if ((options & INSERT_FROZEN) != 0 &&
                    PageGetMaxOffsetNumber(BufferGetPage(buffer)) == 0)
                    visibilitymap_pin(relation, target, vm_buffer);
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            } else if (other_block == target) {
                buffer = other_buffer;
                if (PageIsAllVisible(BufferGetPage(buffer)))
                    visibilitymap_pin(relation, target, vm_buffer);
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            } else if (other_block < target) {
                buffer = ReadBuffer(relation, target);
                if (PageIsAllVisible(BufferGetPage(buffer)))
                    visibilitymap_pin(relation, target, vm_buffer);
                LockBuffer(other_buffer, BUF_LOCK_EXCLUSIVE);
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            } else {
                buffer = ReadBuffer(relation, target);
                if (PageIsAllVisible(BufferGetPage(buffer)))
                    visibilitymap_pin(relation, target, vm_buffer);
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                LockBuffer(other_buffer, BUF_LOCK_EXCLUSIVE);
            }

            /* The all-visible tests above were made before the locks. */
            pin_visibility_map_pages(relation, buffer, other_buffer, target, other_block,
                                     vm_buffer, vm_buffer_other);

            Page page = BufferGetPage(buffer);
            if (PageIsNew(page)) {
                PageInit(page, BLCKSZ, 0);
                MarkBufferDirty(buffer);
            }
            Size free_space = PageGetHeapFreeSpace(page);
            if (free_space >= target_free) {
                set_target_block(relation, target);
                return buffer;
            }

            /* Not enough room: give the page up and try the next candidate. */
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            if (other_buffer == InvalidBuffer) {
                ReleaseBuffer(buffer);
            } else if (other_block != target) {
                LockBuffer(other_buffer, BUF_LOCK_UNLOCK);
                ReleaseBuffer(buffer);
            }

            if (bulk_state != nullptr && bulk_state->next_free != InvalidBlockNumber) {
                if (use_fsm)
                    RecordPageWithFreeSpace(relation, target, free_space);
                target = bulk_state->next_free;
                if (bulk_state->next_free == bulk_state->last_free) {
                    bulk_state->next_free = InvalidBlockNumber;
                    bulk_state->last_free = InvalidBlockNumber;
                } else {
                    bulk_state->next_free++;
                }
            } else if (!use_fsm) {
                break;
            } else {
                target = RecordAndGetPageWithFreeSpace(relation, target, free_space, target_free);
            }
        }

        /* Extend. */
        bool unlocked;
        buffer = RelationAddBlocks(relation, bulk_state, pages, use_fsm, &unlocked);
        target = BufferGetBlockNumber(buffer);

        if ((options & INSERT_FROZEN) != 0 && !visibilitymap_pin_ok(target, *vm_buffer)) {
            if (!unlocked) {
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                unlocked = true;
            }
            visibilitymap_pin(relation, target, vm_buffer);
        }

        /* Relock, lower block first (the new page is the higher one). */
        if (unlocked) {
            if (BufferIsValid(other_buffer))
                LockBuffer(other_buffer, BUF_LOCK_EXCLUSIVE);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        } else if (BufferIsValid(other_buffer) && !ConditionalLockBuffer(other_buffer)) {
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            LockBuffer(other_buffer, BUF_LOCK_EXCLUSIVE);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            unlocked = true;
        }
        if (unlocked || BufferIsValid(other_buffer)) {
            if (pin_visibility_map_pages(relation, buffer, other_buffer, target, other_block,
                                         vm_buffer, vm_buffer_other))
                unlocked = true;
        }

        if (PageGetHeapFreeSpace(BufferGetPage(buffer)) < length) {
            /* Someone used the page while it was unlocked: look again, from the new page. */
            if (unlocked) {
                if (BufferIsValid(other_buffer))
                    LockBuffer(other_buffer, BUF_LOCK_UNLOCK);
                UnlockReleaseBuffer(buffer);
                continue;
            }
            elog(PANIC, "tuple is too big: size %zu", length);
        }
        set_target_block(relation, target);
        return buffer;
    }
}

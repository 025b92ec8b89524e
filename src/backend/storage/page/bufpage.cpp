/*
 * bufpage.cpp
 *    Generic operations on pages: initialise, verify, add items, measure free space, compact
 *    item data, delete and overwrite index items, and set checksums before a write.
 *
 * Relies on the caller for locking (the buffer lock the operation needs) and on the
 * write-ahead log for whether the cluster uses checksums. Nothing here does I/O.
 *
 * Invariants:
 *  - every check of page pointers and line pointers is made before the page is changed,
 *    so a call that fails leaves the page as it was;
 *  - item data moved by compaction stays inside [upper, special): a line pointer whose data
 *    would reach past the special space is refused before anything is copied;
 *  - compaction allocates nothing: its move records live on the stack and its scratch copy
 *    in one static block.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "utils/memutils.h"

/* Where one item's data must move during compaction. */
typedef struct ItemMove
{
    uint16 line_pointer;   /* 0-based index of its line pointer */
    uint16 data_offset;    /* where its data starts now */
    uint16 aligned_length; /* its length rounded up to 8 */
} ItemMove;

/* The scratch copy of compaction when items are not in descending data order. */
alignas(8) static char compaction_scratch[BLCKSZ];

/* The per-process page that PageSetChecksumCopy returns; allocated on first use. */
static char *checksum_copy_page = nullptr;

/* ----------------------------------------------------------------
 * Initialisation and verification
 * ----------------------------------------------------------------
 */

void
PageInit(Page page, Size page_size, Size special_size)
{
    PageHeader header = (PageHeader) page;

    special_size = MAXALIGN(special_size);
    Assert(page_size == BLCKSZ);
    Assert(page_size > special_size + SizeOfPageHeaderData);

    memset(page, 0, page_size);
    header->flags = 0;
    header->lower = SizeOfPageHeaderData;
    header->upper = (LocationIndex) (page_size - special_size);
    header->special = (LocationIndex) (page_size - special_size);
    header->size_version = (uint16) (page_size | PG_PAGE_LAYOUT_VERSION);
}

/* The header conditions a page must meet to be read into the pool. */
static bool
page_header_is_sane(const PageHeaderData *header)
{
    return (header->flags & ~PD_VALID_FLAG_BITS) == 0 && header->lower <= header->upper &&
           header->upper <= header->special && header->special <= BLCKSZ &&
           header->special == MAXALIGN(header->special);
}

/* Whether every byte of the page is zero; read in 8-byte words. */
static bool
page_is_all_zero(const char *page)
{
    uint64 accumulated = 0;

    for (Size offset = 0; offset < BLCKSZ; offset += sizeof(uint64)) {
        uint64 word;

        memcpy(&word, page + offset, sizeof(word));
        accumulated |= word;
    }
    return accumulated == 0;
}

bool
PageIsVerified(Page page, BlockNumber block, int flags, bool *checksum_failure)
{
    PageHeader header = (PageHeader) page;
    bool failed_checksum = false;
    bool header_sane = false;
    uint16 computed = 0;

    if (checksum_failure != nullptr)
        *checksum_failure = false;

    if (!PageIsNew(page)) {
        if (DataChecksumsEnabled()) {
            computed = qz_checksum_page(page, block);
            if (computed != header->checksum) {
                failed_checksum = true;
                if (checksum_failure != nullptr)
                    *checksum_failure = true;
            }
        }
        header_sane = page_header_is_sane(header);
        if (header_sane && !failed_checksum)
            return true;
    }

    /* A zero page is valid and never checksummed: test it before reporting anything. */
    if (page_is_all_zero(page))
        return true;

    if (failed_checksum) {
        if ((flags & (PIV_LOG_WARNING | PIV_LOG_LOG)) != 0)
            ereport((flags & PIV_LOG_WARNING) != 0 ? WARNING : LOG,
                    errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("page verification failed, calculated checksum %u but expected %u",
                           computed, header->checksum));
        if (header_sane && (flags & PIV_IGNORE_CHECKSUM_FAILURE) != 0)
            return true;
    }
    return false;
}

/* ----------------------------------------------------------------
 * Adding items and measuring free space
 * ----------------------------------------------------------------
 */

OffsetNumber
PageAddItemExtended(Page page, const void *item, Size size, OffsetNumber offnum, int flags)
{
    PageHeader header = (PageHeader) page;
    bool shuffle = false;

    if (header->lower < SizeOfPageHeaderData || header->lower > header->upper ||
        header->upper > header->special || header->special > BLCKSZ)
        ereport(PANIC, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u",
                       header->lower, header->upper, header->special));

    OffsetNumber limit = (OffsetNumber) (PageGetMaxOffsetNumber(page) + 1);

    if (offnum >= FirstOffsetNumber && offnum <= MaxOffsetNumber) {
        if ((flags & PAI_OVERWRITE) != 0) {
            if (offnum < limit) {
                ItemId slot = PageGetItemId(page, offnum);

                if (ItemIdIsUsed(slot) || ItemIdHasStorage(slot)) {
                    elog(WARNING, "will not overwrite a used ItemId");
                    return InvalidOffsetNumber;
                }
            }
        } else if (offnum < limit) {
            shuffle = true;
        }
    } else if (PageHasFreeLinePointers(page)) {
        /* The flag is only a hint: look for a slot, and clear the hint if there is none. */
        for (offnum = FirstOffsetNumber; offnum < limit; offnum++) {
            ItemId slot = PageGetItemId(page, offnum);

            if (!ItemIdIsUsed(slot) && !ItemIdHasStorage(slot))
                break;
        }
        if (offnum >= limit)
            PageClearHasFreeLinePointers(page);
    } else {
        offnum = limit;
    }

    if (offnum > limit) {
        elog(WARNING, "specified item offset is too large");
        return InvalidOffsetNumber;
    }
    if ((flags & PAI_IS_HEAP) != 0 && offnum > MaxHeapTuplesPerPage) {
        elog(WARNING, "can't put more than MaxHeapTuplesPerPage items in a heap page");
        return InvalidOffsetNumber;
    }

    int64 new_lower = header->lower;
    if (offnum == limit || shuffle)
        new_lower += sizeof(ItemIdData);
    int64 new_upper = (int64) header->upper - (int64) MAXALIGN(size);
    if (new_lower > new_upper)
        return InvalidOffsetNumber;

    ItemId slot = PageGetItemId(page, offnum);
    if (shuffle)
        memmove(slot + 1, slot, (limit - offnum) * sizeof(ItemIdData));

    ItemIdSetNormal(slot, (unsigned) new_upper, (unsigned) size);
    memcpy(page + new_upper, item, size);
    header->lower = (LocationIndex) new_lower;
    header->upper = (LocationIndex) new_upper;
    return offnum;
}

Size
PageGetExactFreeSpace(Page page)
{
    PageHeader header = (PageHeader) page;
    int space = (int) header->upper - (int) header->lower;

    return space < 0 ? 0 : (Size) space;
}

Size
PageGetFreeSpaceForMultipleTuples(Page page, int ntups)
{
    PageHeader header = (PageHeader) page;
    int64 space = (int64) header->upper - (int64) header->lower;
    int64 needed = (int64) ntups * (int64) sizeof(ItemIdData);

    return space < needed ? 0 : (Size) (space - needed);
}

Size
PageGetFreeSpace(Page page)
{
    return PageGetFreeSpaceForMultipleTuples(page, 1);
}

Size
PageGetHeapFreeSpace(Page page)
{
    Size space = PageGetFreeSpace(page);

    if (space == 0)
        return 0;

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    if (nline < MaxHeapTuplesPerPage)
        return space;

    /* No new line pointer fits: only an unused one can take another row. */
    if (PageHasFreeLinePointers(page)) {
        for (OffsetNumber offnum = FirstOffsetNumber; offnum <= nline; offnum++)
            if (!ItemIdIsUsed(PageGetItemId(page, offnum)))
                return space;
    }
    return 0;
}

/* ----------------------------------------------------------------
 * Temporary pages
 * ----------------------------------------------------------------
 */

Page
PageGetTempPage(Page page)
{
    return (Page) palloc(PageGetPageSize(page));
}

Page
PageGetTempPageCopy(Page page)
{
    Size page_size = PageGetPageSize(page);
    Page temp = (Page) palloc(page_size);

    memcpy(temp, page, page_size);
    return temp;
}

Page
PageGetTempPageCopySpecial(Page page)
{
    Size page_size = PageGetPageSize(page);
    Page temp = (Page) palloc(page_size);

    PageInit(temp, page_size, PageGetSpecialSize(page));
    memcpy(PageGetSpecialPointer(temp), PageGetSpecialPointer(page), PageGetSpecialSize(page));
    return temp;
}

void
PageRestoreTempPage(Page temp_page, Page old_page)
{
    memcpy(old_page, temp_page, PageGetPageSize(temp_page));
    pfree(temp_page);
}

/* ----------------------------------------------------------------
 * Compaction
 * ----------------------------------------------------------------
 */

/*
 * Packs the data of the moved items against the special space in line-pointer order and
 * rewrites their line pointers' offsets; sets upper to the start of the packed region.
 * presorted says the data offsets strictly decrease in line-pointer order, so that every
 * item moves toward the end of the page and overlapping moves in place are safe. Items whose
 * data already ends where the packed region ends stay in place; adjacent items move as one.
 */
static void
compact_item_data(Page page, const ItemMove *moves, int nmoves, bool presorted)
{
    PageHeader header = (PageHeader) page;
    const char *source = page;
    int upper = header->special;
    int i = 0;

    Assert(nmoves > 0);

    if (presorted || nmoves >= PageGetMaxOffsetNumber(page) / 4) {
        while (i < nmoves && upper == moves[i].data_offset + moves[i].aligned_length) {
            upper -= moves[i].aligned_length;
            i++;
        }
        if (!presorted) {
            /* Most items move: copy the whole region still to be packed in one step. */
            memcpy(compaction_scratch + header->upper, page + header->upper,
                   upper - header->upper);
            source = compaction_scratch;
        }
    } else {
        /* Few items: copying them one by one beats copying the whole data area. */
        for (int k = 0; k < nmoves; k++)
            memcpy(compaction_scratch + moves[k].data_offset, page + moves[k].data_offset,
                   moves[k].aligned_length);
        source = compaction_scratch;
    }

    if (i < nmoves) {
        /* A run is [copy_head, copy_tail) in the source; it lands at upper. */
        int copy_head = moves[i].data_offset + moves[i].aligned_length;
        int copy_tail = copy_head;

        for (; i < nmoves; i++) {
            const ItemMove *move = &moves[i];

            if (copy_head != move->data_offset + move->aligned_length) {
                memmove(page + upper, source + copy_head, copy_tail - copy_head);
                copy_tail = move->data_offset + move->aligned_length;
            }
            upper -= move->aligned_length;
            copy_head = move->data_offset;
            PageGetItemId(page, (OffsetNumber) (move->line_pointer + 1))->offset =
                (unsigned) upper;
        }
        memmove(page + upper, source + copy_head, copy_tail - copy_head);
    }

    header->upper = (LocationIndex) upper;
}

/* The pointer checks shared by fragmentation repair and the index deletions. */
static bool
page_pointers_are_sane(const PageHeaderData *header)
{
    return header->lower >= SizeOfPageHeaderData && header->lower <= header->upper &&
           header->upper <= header->special && header->special <= BLCKSZ &&
           header->special == MAXALIGN(header->special);
}

static void
check_page_pointers(const PageHeaderData *header)
{
    if (!page_pointers_are_sane(header))
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u",
                       header->lower, header->upper, header->special));
}

void
PageRepairFragmentation(Page page)
{
    PageHeader header = (PageHeader) page;
    ItemMove moves[MaxOffsetNumber];
    int nmoves = 0;
    int nunused = 0;
    OffsetNumber last_used = InvalidOffsetNumber;
    Size total_length = 0;
    bool presorted = true;
    int last_offset = header->special;

    check_page_pointers(header);

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= nline; offnum++) {
        ItemId item = PageGetItemId(page, offnum);

        if (!ItemIdIsUsed(item)) {
            nunused++;
            continue;
        }
        last_used = offnum;
        if (!ItemIdHasStorage(item))
            continue;

        int offset = item->offset;
        Size aligned_length = MAXALIGN(item->length);
        if (offset < header->upper || offset >= header->special ||
            offset + aligned_length > header->special)
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("corrupted line pointer: %u", (unsigned) offset));

        if (last_offset > offset)
            last_offset = offset;
        else
            presorted = false;

        moves[nmoves].line_pointer = (uint16) (offnum - 1);
        moves[nmoves].data_offset = (uint16) offset;
        moves[nmoves].aligned_length = (uint16) aligned_length;
        total_length += aligned_length;
        nmoves++;
    }

    if (total_length > (Size) (header->special - header->lower))
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("corrupted item lengths: total %u, available space %u",
                       (unsigned) total_length, (unsigned) (header->special - header->lower)));

    /* Every check passed: from here on the page changes. Unused pointers lose any length. */
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= nline; offnum++) {
        ItemId item = PageGetItemId(page, offnum);

        if (!ItemIdIsUsed(item))
            ItemIdSetUnused(item);
    }

    if (nmoves == 0)
        header->upper = header->special;
    else
        compact_item_data(page, moves, nmoves, presorted);

    /* Unused pointers after the last used one go away altogether. */
    if (last_used != nline) {
        header->lower = (LocationIndex) (SizeOfPageHeaderData + sizeof(ItemIdData) * last_used);
        nunused -= nline - last_used;
    }

    if (nunused > 0)
        PageSetHasFreeLinePointers(page);
    else
        PageClearHasFreeLinePointers(page);
}

void
PageTruncateLinePointerArray(Page page)
{
    PageHeader header = (PageHeader) page;
    bool counting = true;
    bool unused_remains = false;
    int trailing_unused = 0;

    for (OffsetNumber offnum = PageGetMaxOffsetNumber(page); offnum >= FirstOffsetNumber;
         offnum--) {
        ItemId item = PageGetItemId(page, offnum);

        /* The first line pointer always stays, so that the page never loses them all. */
        if (counting && offnum > FirstOffsetNumber) {
            if (!ItemIdIsUsed(item))
                trailing_unused++;
            else
                counting = false;
            continue;
        }
        counting = false;
        if (!ItemIdIsUsed(item)) {
            unused_remains = true;
            break;
        }
    }

    header->lower = (LocationIndex) (header->lower - sizeof(ItemIdData) * trailing_unused);
    if (unused_remains)
        PageSetHasFreeLinePointers(page);
    else
        PageClearHasFreeLinePointers(page);
}

/* ----------------------------------------------------------------
 * Index pages
 * ----------------------------------------------------------------
 */

/* The checks of an index item about to be removed or replaced; returns its line pointer. */
static ItemId
checked_index_item(Page page, OffsetNumber offnum)
{
    PageHeader header = (PageHeader) page;

    check_page_pointers(header);

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    if (offnum < FirstOffsetNumber || offnum > nline)
        elog(ERROR, "invalid index offnum: %u", offnum);

    ItemId item = PageGetItemId(page, offnum);
    unsigned offset = item->offset;
    unsigned length = item->length;
    if (offset < header->upper || offset + length > header->special ||
        offset != MAXALIGN(offset))
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("corrupted line pointer: offset = %u, size = %u", offset, length));
    return item;
}

/*
 * Removes aligned_length bytes of item data at offset by shifting the data between upper
 * and the item up; the caller fixes the line pointers.
 */
static void
close_data_gap(Page page, unsigned offset, unsigned aligned_length)
{
    PageHeader header = (PageHeader) page;
    char *start = page + header->upper;

    if (offset > header->upper)
        memmove(start + aligned_length, start, offset - header->upper);
    header->upper = (LocationIndex) (header->upper + aligned_length);
}

void
PageIndexTupleDelete(Page page, OffsetNumber offnum)
{
    PageHeader header = (PageHeader) page;
    ItemId item = checked_index_item(page, offnum);
    unsigned offset = item->offset;
    unsigned aligned_length = MAXALIGN(item->length);
    OffsetNumber nline = PageGetMaxOffsetNumber(page);

    /* Close the gap in the line-pointer array. */
    memmove(item, item + 1, (nline - offnum) * sizeof(ItemIdData));
    close_data_gap(page, offset, aligned_length);
    header->lower = (LocationIndex) (header->lower - sizeof(ItemIdData));

    /* Index line pointers always have storage: every one below the gap moved up. */
    if (!PageIsEmpty(page)) {
        for (OffsetNumber i = FirstOffsetNumber; i < nline; i++) {
            ItemId other = PageGetItemId(page, i);

            if (other->offset <= offset)
                other->offset += aligned_length;
        }
    }
}

void
PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems)
{
    PageHeader header = (PageHeader) page;
    ItemMove moves[MaxOffsetNumber];
    ItemIdData kept[MaxOffsetNumber];
    int nkept = 0;
    int next_deleted = 0;
    Size total_length = 0;
    bool presorted = true;
    int last_offset = header->special;

    /* Few items: deleting one by one from the end is cheaper than rebuilding. */
    if (nitems <= 2) {
        while (--nitems >= 0)
            PageIndexTupleDelete(page, itemnos[nitems]);
        return;
    }

    check_page_pointers(header);

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= nline; offnum++) {
        ItemId item = PageGetItemId(page, offnum);
        unsigned offset = item->offset;
        unsigned length = item->length;

        if (offset < header->upper || offset + length > header->special ||
            offset != MAXALIGN(offset))
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("corrupted line pointer: offset = %u, size = %u", offset, length));

        if (next_deleted < nitems && offnum == itemnos[next_deleted]) {
            next_deleted++;
            continue;
        }

        if (last_offset > (int) offset)
            last_offset = (int) offset;
        else
            presorted = false;
        moves[nkept].line_pointer = (uint16) nkept;
        moves[nkept].data_offset = (uint16) offset;
        moves[nkept].aligned_length = (uint16) MAXALIGN(length);
        total_length += MAXALIGN(length);
        kept[nkept] = *item;
        nkept++;
    }

    /* Offsets out of order, repeated or missing leave some entry unmatched. */
    if (next_deleted != nitems)
        elog(ERROR, "incorrect index offsets supplied");

    if (total_length > (Size) (header->special - header->lower))
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("corrupted item lengths: total %u, available space %u",
                       (unsigned) total_length, (unsigned) (header->special - header->lower)));

    memcpy(page + SizeOfPageHeaderData, kept, nkept * sizeof(ItemIdData));
    header->lower = (LocationIndex) (SizeOfPageHeaderData + nkept * sizeof(ItemIdData));

    if (nkept == 0)
        header->upper = header->special;
    else
        compact_item_data(page, moves, nkept, presorted);
}

void
PageIndexTupleDeleteNoCompact(Page page, OffsetNumber offnum)
{
    PageHeader header = (PageHeader) page;
    ItemId item = checked_index_item(page, offnum);
    unsigned offset = item->offset;
    unsigned aligned_length = MAXALIGN(item->length);
    OffsetNumber nline = PageGetMaxOffsetNumber(page);

    /* Other items keep their offset numbers: only the last pointer can go. */
    if (offnum < nline) {
        ItemIdSetUnused(item);
    } else {
        header->lower = (LocationIndex) (header->lower - sizeof(ItemIdData));
        nline--;
    }

    close_data_gap(page, offset, aligned_length);

    if (!PageIsEmpty(page)) {
        for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++) {
            ItemId other = PageGetItemId(page, i);

            if (ItemIdHasStorage(other) && other->offset <= offset)
                other->offset += aligned_length;
        }
    }
}

bool
PageIndexTupleOverwrite(Page page, OffsetNumber offnum, const void *newtup, Size newsize)
{
    PageHeader header = (PageHeader) page;
    ItemId item = checked_index_item(page, offnum);
    int offset = item->offset;
    int old_aligned = (int) MAXALIGN(item->length);
    int64 new_aligned = (int64) MAXALIGN(newsize);

    if (new_aligned > old_aligned + (header->upper - header->lower))
        return false;

    /* Positive when the item shrinks: the data below it moves up by the difference. */
    int size_diff = old_aligned - (int) new_aligned;
    if (size_diff != 0) {
        char *start = page + header->upper;

        memmove(start + size_diff, start, offset - header->upper);
        header->upper = (LocationIndex) (header->upper + size_diff);

        OffsetNumber nline = PageGetMaxOffsetNumber(page);
        for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++) {
            ItemId other = PageGetItemId(page, i);

            if (ItemIdHasStorage(other) && (int) other->offset <= offset)
                other->offset = (unsigned) ((int) other->offset + size_diff);
        }
    }

    item->offset = (unsigned) (offset + size_diff);
    item->length = (unsigned) newsize;
    memcpy(PageGetItem(page, item), newtup, newsize);
    return true;
}

/* ----------------------------------------------------------------
 * Checksums on write
 * ----------------------------------------------------------------
 */

void
PageSetChecksumInplace(Page page, BlockNumber block)
{
    if (PageIsNew(page) || !DataChecksumsEnabled())
        return;
    ((PageHeader) page)->checksum = qz_checksum_page(page, block);
}

char *
PageSetChecksumCopy(Page page, BlockNumber block)
{
    if (PageIsNew(page) || !DataChecksumsEnabled())
        return page;

    if (checksum_copy_page == nullptr)
        checksum_copy_page = (char *) MemoryContextAllocAligned(TopMemoryContext, BLCKSZ, 4096, 0);

    memcpy(checksum_copy_page, page, BLCKSZ);
    ((PageHeader) checksum_copy_page)->checksum = qz_checksum_page(checksum_copy_page, block);
    return checksum_copy_page;
}

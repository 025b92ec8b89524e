/*
 * storage/bufpage.h
 *    The one page format every relation fork shares: a 24-byte header, an array of 4-byte
 *    line pointers growing up from the header, item data growing down from the end, and an
 *    optional special space at the very end that belongs to the access method.
 *
 * Everything here works on a page in memory (a buffer or a private copy): no I/O and no
 * locks; callers hold the buffer lock their operation needs. Multi-byte fields are in the
 * machine's little-endian order, offsets are bytes from the start of the page.
 *
 * A sane header keeps 24 <= lower <= upper <= special <= BLCKSZ with special a multiple of
 * 8. A page whose upper is 0 is new (never initialised); a page is empty when it has no line
 * pointers. Item data starts at 8-aligned offsets and occupies its length rounded up to 8.
 */
#ifndef STORAGE_BUFPAGE_H
#define STORAGE_BUFPAGE_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/itemid.h"
#include "storage/itemptr.h"

typedef char *Page;
typedef uint16 LocationIndex;

typedef struct PageHeaderData
{
    uint32 lsn_high;         /* log position of the last change, high half */
    uint32 lsn_low;          /* and low half */
    uint16 checksum;         /* 0 when checksums are off or not yet set */
    uint16 flags;            /* PD_* bits */
    LocationIndex lower;     /* start of free space: end of the line-pointer array */
    LocationIndex upper;     /* end of free space: start of item data */
    LocationIndex special;   /* start of the special space; BLCKSZ when there is none */
    uint16 size_version;     /* page size (high byte, multiple of 256) | layout version */
    TransactionId prune_xid; /* oldest id whose rows here may become prunable; 0 none */
} PageHeaderData;

typedef PageHeaderData *PageHeader;

#define SizeOfPageHeaderData 24
StaticAssertDecl(sizeof(PageHeaderData) == SizeOfPageHeaderData, "the page header is 24 bytes");

/* Flag bits; a page with any other bit set fails verification. */
#define PD_HAS_FREE_LINES 0x0001 /* hint: some line pointer is unused */
#define PD_PAGE_FULL 0x0002      /* hint kept by the heap's update path */
#define PD_ALL_VISIBLE 0x0004    /* every row is visible to everyone */
#define PD_VALID_FLAG_BITS 0x0007

#define PG_PAGE_LAYOUT_VERSION 4

/*
 * Line pointers a heap page may hold: the smallest heap item (a 23-byte row header,
 * aligned to 24) and its line pointer take 28 bytes of the 8,168 after the header.
 */
#define MaxHeapTuplesPerPage 291

/* Verification flags of PageIsVerified. */
#define PIV_LOG_WARNING 0x0001            /* report a checksum failure at WARNING */
#define PIV_LOG_LOG 0x0002                /* ... or at LOG */
#define PIV_IGNORE_CHECKSUM_FAILURE 0x0004 /* accept a sane page whose checksum failed */

/* Add flags of PageAddItemExtended. */
#define PAI_OVERWRITE 0x0001 /* reuse the wanted slot, which must be unused */
#define PAI_IS_HEAP 0x0002   /* refuse offsets above MaxHeapTuplesPerPage */

/* ----------------------------------------------------------------
 * Header accessors
 * ----------------------------------------------------------------
 */

static inline PageHeader
page_header(Page page)
{
    return (PageHeader) page;
}

static inline bool
PageIsNew(Page page)
{
    return page_header(page)->upper == 0;
}

static inline bool
PageIsEmpty(Page page)
{
    return page_header(page)->lower <= SizeOfPageHeaderData;
}

static inline Size
PageGetPageSize(Page page)
{
    return (Size) (page_header(page)->size_version & 0xFF00);
}

static inline uint8
PageGetPageLayoutVersion(Page page)
{
    return (uint8) (page_header(page)->size_version & 0x00FF);
}

static inline XLogRecPtr
PageGetLSN(Page page)
{
    return ((uint64) page_header(page)->lsn_high << 32) | page_header(page)->lsn_low;
}

static inline void
PageSetLSN(Page page, XLogRecPtr lsn)
{
    page_header(page)->lsn_high = (uint32) (lsn >> 32);
    page_header(page)->lsn_low = (uint32) lsn;
}

static inline OffsetNumber
PageGetMaxOffsetNumber(Page page)
{
    uint16 lower = page_header(page)->lower;

    return lower <= SizeOfPageHeaderData
               ? 0
               : (OffsetNumber) ((lower - SizeOfPageHeaderData) / sizeof(ItemIdData));
}

static inline ItemId
PageGetItemId(Page page, OffsetNumber offnum)
{
    return (ItemId) (page + SizeOfPageHeaderData) + (offnum - 1);
}

static inline char *
PageGetItem(Page page, const ItemIdData *item)
{
    return page + item->offset;
}

/* The contents of a page without line pointers (a map page): everything after the header. */
static inline char *
PageGetContents(Page page)
{
    return page + MAXALIGN(SizeOfPageHeaderData);
}

/* The page's all-visible flag: every row on it is visible to every snapshot. */
static inline bool
PageIsAllVisible(Page page)
{
    return (page_header(page)->flags & PD_ALL_VISIBLE) != 0;
}

static inline void
PageSetAllVisible(Page page)
{
    page_header(page)->flags |= PD_ALL_VISIBLE;
}

static inline void
PageClearAllVisible(Page page)
{
    page_header(page)->flags &= ~PD_ALL_VISIBLE;
}

static inline uint16
PageGetSpecialSize(Page page)
{
    return (uint16) (PageGetPageSize(page) - page_header(page)->special);
}

static inline char *
PageGetSpecialPointer(Page page)
{
    return page + page_header(page)->special;
}

static inline bool
PageHasFreeLinePointers(Page page)
{
    return (page_header(page)->flags & PD_HAS_FREE_LINES) != 0;
}

static inline void
PageSetHasFreeLinePointers(Page page)
{
    page_header(page)->flags |= PD_HAS_FREE_LINES;
}

static inline void
PageClearHasFreeLinePointers(Page page)
{
    page_header(page)->flags &= ~PD_HAS_FREE_LINES;
}

/* ----------------------------------------------------------------
 * Page operations
 * ----------------------------------------------------------------
 */

/* Zeroes the page and makes it an empty page with special_size bytes of special space. */
void PageInit(Page page, Size page_size, Size special_size);

/*
 * Whether a page read from disk may enter the buffer pool: a sane header with a matching
 * checksum (when checksums are on), or all zeros. A failed checksum is reported as the
 * PIV_* flags say, and noted in *checksum_failure when that is given.
 */
bool PageIsVerified(Page page, BlockNumber block, int flags, bool *checksum_failure);

/*
 * Places an item at offnum (0: any free slot, or a new one at the end); the offset number
 * it went to, or 0 when it does not fit or offnum is refused (with a WARNING).
 */
OffsetNumber PageAddItemExtended(Page page, const void *item, Size size, OffsetNumber offnum,
                                 int flags);

static inline OffsetNumber
PageAddItem(Page page, const void *item, Size size, OffsetNumber offnum, bool overwrite,
            bool is_heap)
{
    return PageAddItemExtended(page, item, size, offnum,
                               (overwrite ? PAI_OVERWRITE : 0) | (is_heap ? PAI_IS_HEAP : 0));
}

/* Free space: minus one line pointer, minus n line pointers, exact, and for heap pages. */
Size PageGetFreeSpace(Page page);
Size PageGetFreeSpaceForMultipleTuples(Page page, int ntups);
Size PageGetExactFreeSpace(Page page);
Size PageGetHeapFreeSpace(Page page);

/* Page-sized blocks in the current memory context, freed by PageRestoreTempPage. */
Page PageGetTempPage(Page page);
Page PageGetTempPageCopy(Page page);
Page PageGetTempPageCopySpecial(Page page);
void PageRestoreTempPage(Page temp_page, Page old_page);

/* Heap pages: packs item data against the special space; trims unused trailing pointers. */
void PageRepairFragmentation(Page page);
void PageTruncateLinePointerArray(Page page);

/* Index pages: remove items (closing the gap in the line-pointer array or not), replace one. */
void PageIndexTupleDelete(Page page, OffsetNumber offnum);
void PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems);
void PageIndexTupleDeleteNoCompact(Page page, OffsetNumber offnum);
bool PageIndexTupleOverwrite(Page page, OffsetNumber offnum, const void *newtup, Size newsize);

/*
 * Checksums before a write: stored in the page itself, or in a per-process copy (returned)
 * so that the shared page is not changed while others may read it. New pages and clusters
 * without checksums are left alone.
 */
void PageSetChecksumInplace(Page page, BlockNumber block);
char *PageSetChecksumCopy(Page page, BlockNumber block);

#endif /* STORAGE_BUFPAGE_H */

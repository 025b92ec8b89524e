/*
 * bufmask.cpp
 *    Masking of page images for replay consistency checks: the log position and checksum,
 *    hint bits, the free space between the line pointers and the item data, and line
 *    pointer states that change without being logged.
 *
 * Relies only on the standard page layout; a page whose bounds are insane is reported, not
 * masked, since masking it would hide the damage.
 */
#include "norvex.h"

#include "access/bufmask.h"

void
mask_page_lsn_and_checksum(Page page)
{
    PageHeader header = page_header(page);
    header->lsn_high = header->lsn_low = (uint32) MASK_MARKER;
    header->checksum = MASK_MARKER;
}

void
mask_page_hint_bits(Page page)
{
    PageHeader header = page_header(page);
    /* Set without logging by readers and by the heap's update path. */
    header->flags &= (uint16) ~(PD_PAGE_FULL | PD_HAS_FREE_LINES | PD_ALL_VISIBLE);
    header->prune_xid = MASK_MARKER;
}

void
mask_unused_space(Page page)
{
    PageHeader header = page_header(page);
    int lower = header->lower;
    int upper = header->upper;
    int special = header->special;
    if (lower > upper || upper > special || lower < SizeOfPageHeaderData || special > BLCKSZ)
        elog(ERROR, "invalid page pd_lower %u pd_upper %u pd_special %u", (uint32) lower,
             (uint32) upper, (uint32) special);
    memset(page + lower, MASK_MARKER, (size_t) (upper - lower));
}

void
mask_lp_flags(Page page)
{
    OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offset = FirstOffsetNumber; offset <= max_offset; offset++) {
        ItemId item = PageGetItemId(page, offset);
        if (ItemIdIsUsed(item))
            item->state = LP_UNUSED;
    }
}

void
mask_page_content(Page page)
{
    /* Everything after the header, and the bounds that describe it. */
    memset(page + SizeOfPageHeaderData, MASK_MARKER, BLCKSZ - SizeOfPageHeaderData);
    PageHeader header = page_header(page);
    header->lower = MASK_MARKER;
    header->upper = MASK_MARKER;
}

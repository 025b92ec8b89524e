/*
 * bufmask.cpp
 *    Masking primitives of log consistency checking.
 *
 * PLACEHOLDER until log consistency checking exists: only the three primitives the heap's
 * mask routine uses; the line-pointer and whole-content masks come with their first user.
 */
#include "norvex.h"

#include "access/bufmask.h"

void
mask_page_lsn_and_checksum(Page page)
{
    PageHeaderData *header = page_header(page);
    header->lsn_high = MASK_MARKER;
    header->lsn_low = MASK_MARKER;
    header->checksum = MASK_MARKER;
}

void
mask_page_hint_bits(Page page)
{
    PageHeaderData *header = page_header(page);
    header->prune_xid = MASK_MARKER;
    header->flags &= (uint16) ~(PD_HAS_FREE_LINES | PD_PAGE_FULL | PD_ALL_VISIBLE);
}

void
mask_unused_space(Page page)
{
    PageHeaderData *header = page_header(page);
    if (header->lower < SizeOfPageHeaderData || header->lower > header->upper ||
        header->upper > header->special || header->special > BLCKSZ)
        elog(ERROR, "invalid page pd_lower %u pd_upper %u pd_special %u", header->lower,
             header->upper, header->special);
    memset(page + header->lower, MASK_MARKER, header->upper - header->lower);
}

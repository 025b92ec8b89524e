/*
 * checksum.cpp
 *    The server's page checksum: the algorithm of storage/checksum_impl.h, built once for
 *    plain x86-64 and once for processors with 256-bit integer vectors; the loader picks the
 *    one the processor runs best. Both give identical results.
 *
 * Invariant: qz_checksum_page leaves the page exactly as it found it.
 */
#include "norvex.h"

#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "storage/checksum_impl.h"

__attribute__((target_clones("avx2", "default"))) uint32
page_checksum_block(const char *page)
{
    return checksum_block_impl(page);
}

uint16
qz_checksum_page(char *page, BlockNumber block)
{
    PageHeader header = (PageHeader) page;

    /* A new page has no checksum; callers test for it first. */
    Assert(!PageIsNew(page));

    uint16 saved_checksum = header->checksum;
    header->checksum = 0;
    uint32 raw_sum = page_checksum_block(page);
    header->checksum = saved_checksum;

    return checksum_finish(raw_sum, block);
}

/*
 * storage/checksum.h
 *    The 16-bit page checksum: detects damaged pages and pages written to the wrong block.
 *    It is not a cryptographic check. Stored pages must verify under every build, and the
 *    offline checking tools compute the same value (storage/checksum_impl.h).
 */
#ifndef STORAGE_CHECKSUM_H
#define STORAGE_CHECKSUM_H

#include "storage/block.h"

/*
 * The checksum of a page that is not new, at the given block of its fork: 1..65535, never 0.
 * The page's own checksum field does not take part, and the page is unchanged on return.
 */
uint16 qz_checksum_page(char *page, BlockNumber block);

/* The raw 32-bit sum of the BLCKSZ bytes as they are. */
uint32 page_checksum_block(const char *page);

#endif /* STORAGE_CHECKSUM_H */

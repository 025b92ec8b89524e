/*
 * access/bufmask.h
 *    Masking the bytes of a page that replay need not reproduce exactly (position stamp,
 *    checksum, hint bits, free space), before a replayed page is compared with its image.
 *
 * PLACEHOLDER until log consistency checking exists (see bufmask.cpp).
 */
#ifndef ACCESS_BUFMASK_H
#define ACCESS_BUFMASK_H

#include "storage/bufpage.h"

/* The value masked bytes get. */
#define MASK_MARKER 0

void mask_page_lsn_and_checksum(Page page);
void mask_page_hint_bits(Page page);
void mask_unused_space(Page page);

#endif /* ACCESS_BUFMASK_H */

/*
 * access/bufmask.h
 *    Masking of page images before replay consistency checks compare them: what may
 *    legitimately differ between a page as the primary wrote it and as replay rebuilt it.
 */
#ifndef ACCESS_BUFMASK_H
#define ACCESS_BUFMASK_H

#include "storage/block.h"
#include "storage/bufpage.h"

/* The byte every masked byte is set to. */
#define MASK_MARKER 0

void mask_page_lsn_and_checksum(Page page);
void mask_page_hint_bits(Page page);
void mask_unused_space(Page page);
void mask_lp_flags(Page page);
void mask_page_content(Page page);

#endif /* ACCESS_BUFMASK_H */

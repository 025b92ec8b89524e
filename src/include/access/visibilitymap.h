/*
 * access/visibilitymap.h
 *    The visibility map: two bits per heap page in the relation's "vm" fork, all-visible
 *    (every version on the page is visible to every snapshot) and all-frozen (and frozen).
 */
#ifndef ACCESS_VISIBILITYMAP_H
#define ACCESS_VISIBILITYMAP_H

#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/buf.h"
#include "utils/rel.h"

#define BITS_PER_HEAPBLOCK 2
#define VISIBILITYMAP_ALL_VISIBLE 0x01
#define VISIBILITYMAP_ALL_FROZEN 0x02
#define VISIBILITYMAP_VALID_BITS 0x03

/* The map bytes of a page (all of it after the header) and the heap blocks they cover. */
#define MAPSIZE (BLCKSZ - MAXALIGN(SizeOfPageHeaderData))
#define HEAPBLOCKS_PER_BYTE (8 / BITS_PER_HEAPBLOCK)
#define HEAPBLOCKS_PER_PAGE (MAPSIZE * HEAPBLOCKS_PER_BYTE)

/* Where a heap block's bits are. */
#define HEAPBLK_TO_MAPBLOCK(block) ((BlockNumber) ((block) / HEAPBLOCKS_PER_PAGE))
#define HEAPBLK_TO_MAPBYTE(block) ((uint32) (((block) % HEAPBLOCKS_PER_PAGE) / HEAPBLOCKS_PER_BYTE))
#define HEAPBLK_TO_OFFSET(block) ((uint8) (((block) % HEAPBLOCKS_PER_BYTE) * BITS_PER_HEAPBLOCK))

bool visibilitymap_clear(Relation relation, BlockNumber heap_block, Buffer map_buffer,
                         uint8 flags);
void visibilitymap_pin(Relation relation, BlockNumber heap_block, Buffer *map_buffer);
bool visibilitymap_pin_ok(BlockNumber heap_block, Buffer map_buffer);
uint8 visibilitymap_set(Relation relation, BlockNumber heap_block, Buffer heap_buffer,
                        XLogRecPtr record_lsn, Buffer map_buffer,
                        TransactionId conflict_horizon, uint8 flags);
uint8 visibilitymap_get_status(Relation relation, BlockNumber heap_block, Buffer *map_buffer);
void visibilitymap_count(Relation relation, BlockNumber *all_visible, BlockNumber *all_frozen);
BlockNumber visibilitymap_prepare_truncate(Relation relation, BlockNumber heap_blocks);

#define VM_ALL_VISIBLE(relation, block, map_buffer) \
    ((visibilitymap_get_status((relation), (block), (map_buffer)) & VISIBILITYMAP_ALL_VISIBLE) != 0)
#define VM_ALL_FROZEN(relation, block, map_buffer) \
    ((visibilitymap_get_status((relation), (block), (map_buffer)) & VISIBILITYMAP_ALL_FROZEN) != 0)

#endif /* ACCESS_VISIBILITYMAP_H */

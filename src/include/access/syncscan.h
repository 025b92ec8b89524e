/*
 * access/syncscan.h
 *    Synchronised sequential scans: where the scans of a large table currently are, so
 *    that a new scan can join them instead of reading the table again from its start.
 */
#ifndef ACCESS_SYNCSCAN_H
#define ACCESS_SYNCSCAN_H

#include "storage/itemptr.h"
#include "utils/rel.h"

/* The block a new scan of the relation (of block_count blocks) should start at. */
BlockNumber ss_get_location(Relation relation, BlockNumber block_count);
/* Records that a scan of the relation has reached the block. */
void ss_report_location(Relation relation, BlockNumber location);

/* Size and create-or-attach of the synchronised-scan positions in the main segment. */
Size SyncScanShmemSize(void);
void SyncScanShmemInit(void);

#endif /* ACCESS_SYNCSCAN_H */

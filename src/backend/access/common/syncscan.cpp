/*
 * syncscan.cpp
 *    Synchronised sequential scans: where scans of a large table are.
 *
 * PLACEHOLDER until heap scans exist: no scan position is shared yet, so every scan starts
 * at block 0 and reported positions are not kept; the positions take no room in the main
 * segment and hold nothing yet.
 */
#include "norvex.h"

#include "access/syncscan.h"

BlockNumber
ss_get_location(Relation relation, BlockNumber block_count)
{
    return 0;
}

void
ss_report_location(Relation relation, BlockNumber location)
{
}

Size
SyncScanShmemSize(void)
{
    return 0;
}

void
SyncScanShmemInit(void)
{
}

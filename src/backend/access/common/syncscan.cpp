/*
 * syncscan.cpp
 *    Synchronised sequential scans: where scans of a large table are.
 *
 * PLACEHOLDER until this area is built: the synchronised-scan positions takes no room in
 * the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "access/syncscan.h"

Size
SyncScanShmemSize(void)
{
    return 0;
}

void
SyncScanShmemInit(void)
{
}

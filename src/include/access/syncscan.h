/*
 * access/syncscan.h
 *    Synchronised sequential scans: where scans of a large table are.
 */
#ifndef ACCESS_SYNCSCAN_H
#define ACCESS_SYNCSCAN_H

/* Size and create-or-attach of the synchronised-scan positions in the main segment. */
Size SyncScanShmemSize(void);
void SyncScanShmemInit(void);

#endif /* ACCESS_SYNCSCAN_H */

/*
 * access/xlog.h
 *    The write-ahead log as other subsystems see it.
 *
 * PLACEHOLDER until the write-ahead log exists: the recovery state that settings read, the
 * start-up and shutdown of the log in a standalone server, its area of the main segment,
 * whether the cluster uses data checksums, and the statistics record of the running
 * checkpoint.
 */
#ifndef ACCESS_XLOG_H
#define ACCESS_XLOG_H

/* True while the server is in recovery (a standby, or crash recovery). */
bool RecoveryInProgress(void);

/* Runs crash or archive recovery and brings the log to the state of a running system. */
void StartupXLOG(void);

/* Exit callback: writes the shutdown checkpoint and closes the log. */
void ShutdownXLOG(int code, Datum arg);

/* Size and create-or-attach of the log's insertion state and buffers in the main segment. */
Size XLOGShmemSize(void);
void XLOGShmemInit(void);

/* Whether the cluster's pages carry checksums (a choice made when the cluster was created). */
bool DataChecksumsEnabled(void);

/* What the running checkpoint did, for its log line; times in microseconds. */
typedef struct CheckpointStatsData
{
    int ckpt_bufs_written;     /* buffers written */
    int ckpt_sync_rels;        /* files synced */
    uint64 ckpt_longest_sync;  /* longest single sync */
    uint64 ckpt_agg_sync_time; /* all syncs together */
} CheckpointStatsData;

extern QZ_EXPORT CheckpointStatsData CheckpointStats;

#endif /* ACCESS_XLOG_H */

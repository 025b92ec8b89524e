/*
 * access/xlog.h
 *    The write-ahead log as other subsystems see it: inserting assembled records, flushing
 *    the log up to a position, the positions other code reads, and the segment files.
 *
 * Every change to a logged page is described by a record inserted with XLogInsert
 * (access/xloginsert.h), which ends in XLogInsertRecord here; the returned end position
 * becomes the page's LSN, and nothing may write the page before XLogFlush has made the log
 * durable up to that LSN.
 *
 * The control file's record is reached through the accessors below; bootstrap, the
 * start-up sequence, shutdown and checkpoints are the log's life cycle.
 */
#ifndef ACCESS_XLOG_H
#define ACCESS_XLOG_H

#include "access/xlogdefs.h"
#include "utils/timestamp.h"

/* One piece of an assembled record: the chain handed from assembly to insertion. */
typedef struct XLogDataChunk
{
    struct XLogDataChunk *next;
    const char *data;
    uint32 length;
} XLogDataChunk;

/* Values of wal_sync_method. */
typedef enum WalSyncMethod
{
    WAL_SYNC_METHOD_FSYNC = 0,
    WAL_SYNC_METHOD_FDATASYNC = 1,
    WAL_SYNC_METHOD_OPEN_DSYNC = 4,
} WalSyncMethod;

/* Values of archive_mode. */
#define ARCHIVE_MODE_OFF 0
#define ARCHIVE_MODE_ON 1
#define ARCHIVE_MODE_ALWAYS 2

/* Start and end of the last record this process inserted. */
extern QZ_EXPORT XLogRecPtr ProcLastRecPtr;
extern QZ_EXPORT XLogRecPtr XactLastRecEnd;
/* Set when this process flushed log that replication senders should be told about. */
extern QZ_EXPORT bool wake_wal_senders;

/* Values of wal_level. */
#define WAL_LEVEL_MINIMAL 0
#define WAL_LEVEL_REPLICA 1
#define WAL_LEVEL_LOGICAL 2

#define XLogIsNeeded() (wal_level >= WAL_LEVEL_REPLICA)
#define XLogStandbyInfoActive() (wal_level >= WAL_LEVEL_REPLICA)

/* Shared recovery states. */
typedef enum RecoveryState
{
    RECOVERY_STATE_CRASH = 0,
    RECOVERY_STATE_ARCHIVE = 1,
    RECOVERY_STATE_DONE = 2,
} RecoveryState;

/* Classes of GetWALAvailability. */
typedef enum WALAvailability
{
    WALAVAIL_INVALID_LSN = 0,
    WALAVAIL_RESERVED = 1,
    WALAVAIL_EXTENDED = 2,
    WALAVAIL_UNRESERVED = 3,
    WALAVAIL_REMOVED = 4,
} WALAvailability;

/* True while the server is in recovery (a standby, or crash recovery). */
bool RecoveryInProgress(void);
RecoveryState GetRecoveryState(void);
/* Allows this process to log whatever the recovery state; the previous setting. */
int EnableLocalLogInsert(void);

/* Creates the first log segment, checkpoint and control file of a new cluster. */
void BootStrapXLOG(uint32 data_checksum_version);

/* Runs crash or archive recovery and brings the log to the state of a running system. */
void StartupXLOG(void);

/*
 * Reads and checks the control file into a process-local record (before shared memory) and
 * applies the values its settings are derived from; reset: for a crash restart.
 */
void LocalProcessControlFile(bool reset);
uint64 GetSystemIdentifier(void);
/*
 * The cluster's random nonce (32 bytes) from which failed logins derive a stable mock
 * salt; shared memory's copy of the control file must be loaded.
 */
char *GetMockAuthenticationNonce(void);
bool GetDefaultCharSignedness(void);
int GetActiveWalLevelOnStandby(void);
void GetOldestRestartPoint(XLogRecPtr *redo, TimeLineID *timeline);

/* Recovery's changes of the control file. */
void SwitchIntoArchiveRecovery(XLogRecPtr end_position, TimeLineID timeline);
void ReachedEndOfBackup(XLogRecPtr end_position, TimeLineID timeline);
void XLogShutdownWalRcv(void);

/* Exit callback: writes the shutdown checkpoint and closes the log. */
void ShutdownXLOG(int code, Datum arg);

/* Size and create-or-attach of the log's insertion state and buffers in the main segment. */
Size XLOGShmemSize(void);
void XLOGShmemInit(void);

/* Whether the cluster's pages carry checksums (a choice made when the cluster was created). */
bool DataChecksumsEnabled(void);
/* Whether changes of hint bits alone must be logged (as full-page images). */
bool XLogHintBitIsNeeded(void);
/* Logs that object ids up to nextOid are in use (before they are handed out). */
XLogRecPtr XLogPutNextOid(Oid nextOid);
/* Writers of the log's own records. */
XLogRecPtr XLogRestorePoint(const char *name);
XLogRecPtr CreateEndOfRecoveryRecord(void);
XLogRecPtr CreateOverwriteContrecordRecord(XLogRecPtr aborted, XLogRecPtr page,
                                           TimeLineID new_tli);
void UpdateFullPageWrites(void);
void LogParameterChanges(void);
void CheckRequiredParameterValues(void);

/* ----------------------------------------------------------------
 * Insertion
 * ----------------------------------------------------------------
 */

/*
 * Inserts an assembled record; its end position, or 0 when the page-image decisions made
 * with fpw_lsn are stale and the caller must assemble again.
 */
XLogRecPtr XLogInsertRecord(XLogDataChunk *chain, XLogRecPtr fpw_lsn, uint8 flags,
                            int num_fpi, bool topxid_included);
bool XLogInsertAllowed(void);
/* Ends the current segment; the end of the switch record (or the boundary when at one). */
XLogRecPtr RequestXLogSwitch(bool mark_unimportant);
/* A position up to which every insertion has finished copying. */
XLogRecPtr WaitXLogInsertionsToFinish(XLogRecPtr upto);
/* Copies log bytes still in the buffers; the count copied (0 .. count). */
Size WALReadFromBuffers(char *dstbuf, XLogRecPtr startptr, Size count, TimeLineID tli);

XLogRecPtr GetInsertRecPtr(void);
XLogRecPtr GetXLogInsertRecPtr(void);
XLogRecPtr GetRedoRecPtr(void);
void GetFullPageWriteInfo(XLogRecPtr *redo, bool *do_page_writes);
TimeLineID GetWALInsertionTimeLine(void);
TimeLineID GetWALInsertionTimeLineIfSet(void);
XLogRecPtr GetLastImportantRecPtr(void);
XLogRecPtr GetFakeLSNForUnloggedRel(void);

/* ----------------------------------------------------------------
 * Writing and flushing
 * ----------------------------------------------------------------
 */

/* After return every record up to the position is durable. */
void XLogFlush(XLogRecPtr record);
bool XLogBackgroundFlush(void);
bool XLogNeedsFlush(XLogRecPtr record);
void XLogSetAsyncXactLSN(XLogRecPtr record);
void SetWalWriterSleeping(bool sleeping);
void issue_xlog_fsync(int fd, XLogSegNo segno, TimeLineID tli);
int get_sync_bit(int method);
XLogRecPtr GetFlushRecPtr(TimeLineID *insert_tli);
XLogRecPtr GetXLogWriteRecPtr(void);
int64 GetLastSegSwitchData(XLogRecPtr *last_switch_lsn);

/* ----------------------------------------------------------------
 * Segment files
 * ----------------------------------------------------------------
 */

int XLogFileInit(XLogSegNo segno, TimeLineID tli);
int XLogFileOpen(XLogSegNo segno, TimeLineID tli);
void XLogFileClose(void);
void XLogFileCopy(TimeLineID dest_tli, XLogSegNo dest_segno, TimeLineID src_tli,
                  XLogSegNo src_segno, int upto);
bool InstallXLogFileSegment(XLogSegNo *segno, char *tmppath, bool find_free,
                            XLogSegNo max_segno, TimeLineID tli);
void SetInstallXLogFileSegmentActive(void);
void ResetInstallXLogFileSegmentActive(void);
bool IsInstallXLogFileSegmentActive(void);
void RemoveOldXlogFiles(XLogSegNo segno, XLogRecPtr last_redo, XLogRecPtr endptr,
                        TimeLineID insert_tli);
void RemoveTempXlogFiles(void);
void RemoveNonParentXlogFiles(XLogRecPtr switchpoint, TimeLineID new_tli);
void CheckXLogRemoved(XLogSegNo segno, TimeLineID tli);
XLogSegNo XLogGetLastRemovedSegno(void);
XLogSegNo XLogGetOldestSegno(TimeLineID tli);
void XLogSetReplicationSlotMinimumLSN(XLogRecPtr lsn);
XLogRecPtr XLogGetReplicationSlotMinimumLSN(void);

/* ----------------------------------------------------------------
 * Checkpoints
 * ----------------------------------------------------------------
 */

/* Segments between checkpoints that max_wal_size allows; the recycling estimate uses it. */
extern QZ_EXPORT int CheckPointSegments;

/* Whether so much log was written since the redo position that a checkpoint is due. */
bool XLogCheckpointNeeded(XLogSegNo new_segno);
void ComputeCheckpointSegments(void);

/* A checkpoint or restartpoint with the CHECKPOINT_* flags; false when skipped. */
bool CreateCheckPoint(int flags);
bool CreateRestartPoint(int flags);
/* Remembers a replayed checkpoint record as the next restartpoint's candidate. */
struct CheckPoint;
struct XLogReaderState;
void RecoveryRestartPoint(const struct CheckPoint *checkpoint, struct XLogReaderState *record);
void PreallocateNextSegment(XLogRecPtr end, TimeLineID tli);
WALAvailability GetWALAvailability(XLogRecPtr position);
void CleanupBackupHistory(void);

/* During recovery: raises the minimum recovery point to the position. */
void UpdateMinRecoveryPoint(XLogRecPtr lsn, bool force);

/* What the running checkpoint did, for its log line; times in microseconds. */
typedef struct CheckpointStatsData
{
    TimestampTz ckpt_start_t;    /* start of the checkpoint */
    TimestampTz ckpt_write_t;    /* start of the buffer-writing phase */
    TimestampTz ckpt_sync_t;     /* start of the sync phase */
    TimestampTz ckpt_sync_end_t; /* end of the sync phase */
    TimestampTz ckpt_end_t;      /* end of the checkpoint */

    int ckpt_bufs_written;     /* buffers written */
    int ckpt_sync_rels;        /* files synced */
    uint64 ckpt_longest_sync;  /* longest single sync */
    uint64 ckpt_agg_sync_time; /* all syncs together */
    int ckpt_segs_added;       /* segments created by XLogFileInit */
    int ckpt_segs_removed;     /* segments removed */
    int ckpt_segs_recycled;    /* segments recycled */
    int ckpt_slru_written;     /* status-log pages written */
} CheckpointStatsData;

extern QZ_EXPORT CheckpointStatsData CheckpointStats;

/* Parses wal_consistency_checking once the resource managers are known. */
void InitializeWalConsistencyChecking(void);

#endif /* ACCESS_XLOG_H */

/*
 * xlogrecovery.cpp
 *    Recovery: deciding whether and how the cluster must recover (crash recovery from
 *    "qz_wal", archive recovery, standby mode), reading "backup_label" and
 *    "tablespace_map", the recovery-target settings, the redo loop with its stop points and
 *    consistency checks, the choice of the source each log page is read from, and the shared
 *    recovery state (replay progress, pause, promotion, hot standby).
 *
 * Relies on the log reader (xlogreader.cpp) through the read-ahead queue (xlogprefetcher.cpp)
 * and on the resource managers' redo routines. Only the startup process (or a single-user
 * server) runs the start and the redo loop; the shared state "XLOG Recovery Ctl" is read by
 * every process under its spinlock.
 *
 * Invariants: configuration problems are reported before any record is replayed; once a
 * record has been applied, the shared last-replayed position is its end; the cluster is
 * declared consistent at most once, and only after the invalid-page table was checked.
 */
#include "norvex.h"

#include "access/xlogrecovery.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "access/timeline.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogctl.h"
#include "access/xlogprefetcher.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/qz_control.h"
#include "commands/tablespace.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "overhold/checkpointer.h"
#include "overhold/startup.h"
#include "port/fileops.h"
#include "qzstat.h"
#include "replication/slot.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/qz_lsn.h"
#include "utils/qz_rusage.h"
#include "utils/timestamp.h"
#include "utils/wait_event.h"

#define RECOVERY_COMMAND_FILE "recovery.conf"
#define RECOVERY_COMMAND_DONE "recovery.done"
#define RECOVERY_SIGNAL_FILE "recovery.signal"
#define STANDBY_SIGNAL_FILE "standby.signal"
#define BACKUP_LABEL_FILE "backup_label"
#define TABLESPACE_MAP "tablespace_map"
#define TABLESPACE_MAP_OLD "tablespace_map.old"

bool reachedConsistency = false;
bool ArchiveRecoveryRequested = false;
bool lastReplayedFullPageWrites = false;
bool InArchiveRecovery = false;
bool StandbyMode = false;
TimeLineID recoveryTargetTLI = 0;

/* The recovery-target settings, as their assign hooks leave them. */
RecoveryTargetType recoveryTarget = RECOVERY_TARGET_UNSET;
TransactionId recoveryTargetXid = InvalidTransactionId;
TimestampTz recoveryTargetTime = 0;
const char *recoveryTargetName = nullptr;
XLogRecPtr recoveryTargetLSN = InvalidXLogRecPtr;
RecoveryTargetTimeLineGoal recoveryTargetTimeLineGoal = RECOVERY_TARGET_TIMELINE_LATEST;
TimeLineID recoveryTargetTLIRequested = 0;

typedef struct XLogRecoveryShared
{
    bool hot_standby_active;
    bool promote_triggered;
    Latch recovery_wakeup_latch;
    XLogRecPtr last_replayed_read;
    XLogRecPtr last_replayed_end;
    TimeLineID last_replayed_tli;
    XLogRecPtr replay_end;
    TimeLineID replay_end_tli;
    TimestampTz latest_xact_time;
    TimestampTz current_chunk_start_time;
    int32 pause_state;
    ConditionVariable not_paused;
    slock_t info_lock;
} XLogRecoveryShared;

static XLogRecoveryShared *XLogRecoveryCtl = nullptr;

/* Caches of the startup process: once true they never go back. */
static bool hotStandbyActiveHere = false;
static bool promoteTriggeredHere = false;
static bool walReceiverReplyRequested = false;
/* When and from where the startup process last received log (set by page reading). */
static TimestampTz XLogReceiptTime = 0;
static bool XLogReceiptFromStream = false;

/* ----------------------------------------------------------------
 * State of the startup process
 * ----------------------------------------------------------------
 */

static bool standbyRequested = false;
static bool InRecoveryHere = false; /* redo will run (mirrors InRecovery for FinishWalRecovery) */
static bool standbySignalFound = false;
static bool recoverySignalFound = false;

static XLogRecPtr checkpointPos = InvalidXLogRecPtr;
static TimeLineID checkpointTimeline = 0;
static XLogRecPtr checkpointEnd = InvalidXLogRecPtr;
static XLogRecPtr redoStartPos = InvalidXLogRecPtr;
static TimeLineID redoStartTimeline = 0;
static XLogRecPtr backupStartPos = InvalidXLogRecPtr;
static XLogRecPtr backupEndPos = InvalidXLogRecPtr;
static bool backupEndNeeded = false;
static XLogRecPtr minRecoveryPos = InvalidXLogRecPtr;
static TimeLineID minRecoveryTimeline = 0;
static List *expectedTimelines = nullptr;
static XLogRecPtr abortedRecordPos = InvalidXLogRecPtr;
static XLogRecPtr missingContrecordPos = InvalidXLogRecPtr;

static bool inRedo = false;
static bool stopAfter = false;
static TransactionId stopXid = InvalidTransactionId;
static TimestampTz stopTime = 0;
static XLogRecPtr stopPos = InvalidXLogRecPtr;
static char stopName[64];

static XLogReaderState *xlogreader = nullptr;
static XLogPrefetcher *xlogprefetcher = nullptr;
static char *replayImageMasked = nullptr;
static char *primaryImageMasked = nullptr;
static struct ControlFile *recovery_control = nullptr;

/* The reader's private record, read by the page-read callback. */
typedef struct RecoveryReadParams
{
    int emode;
    bool fetching_ckpt;
    bool randAccess;
    TimeLineID replayTLI;
} RecoveryReadParams;

/* Where the log comes from. */
typedef enum XLogSource
{
    XLOG_FROM_ANY = 0,
    XLOG_FROM_ARCHIVE = 1,
    XLOG_FROM_QZ_WAL = 2,
    XLOG_FROM_STREAM = 3,
} XLogSource;

static const char *const xlogSourceNames[] = {"any", "archive", "qz_wal", "stream"};

static int readSegmentFile = -1;
static XLogSegNo readSegmentNumber = 0;
static uint32 readSegmentOffset = 0;
static uint32 readLength = 0;
static XLogSource readSource = XLOG_FROM_ANY;
static XLogSource currentSource = XLOG_FROM_ANY;
static bool sourceFailed = false;
static bool pendingWalRcvRestart = false;
static TimeLineID currentFileTimeline = 0;
static XLogSource receiptSource = XLOG_FROM_ANY;
static XLogRecPtr streamedUpTo = InvalidXLogRecPtr;
static TimeLineID streamTimeline = 0;
static TimestampTz lastFailureTime = 0;
static XLogRecPtr lastComplaint = InvalidXLogRecPtr;

static XLogRecord *ReadRecord(XLogPrefetcher *prefetcher, int emode, bool fetching_ckpt,
                              TimeLineID replayTLI);
static int XLogPageRead(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                        XLogRecPtr record_pos, char *destination);
static XLogPageReadResult WaitForWALToBecomeAvailable(XLogRecPtr position, bool randAccess,
                                                      bool fetching_ckpt, XLogRecPtr record_pos,
                                                      TimeLineID replayTLI,
                                                      XLogRecPtr replayLSN, bool nonblocking);
static int XLogFileRead(XLogSegNo segment, TimeLineID timeline, XLogSource source,
                        bool notfoundOk);
static int XLogFileReadAnyTLI(XLogSegNo segment, XLogSource source);
static bool rescanLatestTimeLine(TimeLineID replayTLI, XLogRecPtr replayLSN);

/* ----------------------------------------------------------------
 * Recovery-target settings
 * ----------------------------------------------------------------
 */

/* Only one kind of target may be set: an assign for another kind is refused. */
static void
error_multiple_recovery_targets(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("multiple recovery targets specified"),
            errdetail("At most one of \"recovery_target\", \"recovery_target_lsn\", "
                      "\"recovery_target_name\", \"recovery_target_time\", "
                      "\"recovery_target_xid\" may be set."));
}

static void
assign_target_kind(RecoveryTargetType kind, const char *newval)
{
    if (recoveryTarget != RECOVERY_TARGET_UNSET && recoveryTarget != kind)
        error_multiple_recovery_targets();
    recoveryTarget = (newval != nullptr && newval[0] != '\0') ? kind : RECOVERY_TARGET_UNSET;
}

bool
check_recovery_target(char **newval, void **extra, GucSource source)
{
    if (strcmp(*newval, "immediate") != 0 && strcmp(*newval, "") != 0) {
        GUC_check_errdetail("The only allowed value is \"immediate\".");
        return false;
    }
    return true;
}

void
assign_recovery_target(const char *newval, void *extra)
{
    assign_target_kind(RECOVERY_TARGET_IMMEDIATE, newval);
}

/* An unsigned number with automatic base; trailing text is ignored, no digits give 0. */
static bool
parse_automatic_base(const char *text, uint64 *value)
{
    errno = 0;
    char *end;
    *value = strtoull(text, &end, 0);
    return errno != ERANGE && errno != EINVAL;
}

bool
check_recovery_target_xid(char **newval, void **extra, GucSource source)
{
    if (strcmp(*newval, "") == 0)
        return true;
    uint64 value;
    if (!parse_automatic_base(*newval, &value))
        return false;
    TransactionId *xid = (TransactionId *) guc_malloc(LOG, sizeof(TransactionId));
    if (xid == nullptr)
        return false;
    *xid = (TransactionId) value;
    *extra = xid;
    return true;
}

void
assign_recovery_target_xid(const char *newval, void *extra)
{
    assign_target_kind(RECOVERY_TARGET_XID, newval);
    if (recoveryTarget == RECOVERY_TARGET_XID)
        recoveryTargetXid = *(TransactionId *) extra;
}

bool
check_recovery_target_time(char **newval, void **extra, GucSource source)
{
    if (strcmp(*newval, "") == 0)
        return true;
    /* Words meaning "relative to now" would move with every restart. */
    static const char *const relative_words[] = {"now", "today", "tomorrow", "yesterday"};
    for (const char *word : relative_words) {
        if (strcmp(*newval, word) == 0)
            return false;
    }

    char workbuf[MAXDATELEN + MAXDATEFIELDS];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int fields, dtype, tz;
    BrokenDownTime tm;
    fsec_t fsec;
    DateTimeErrorDetail detail;
    if (ParseDateTime(*newval, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS,
                      &fields) != 0)
        return false;
    if (DecodeDateTime(field, ftype, fields, &dtype, &tm, &fsec, &tz, &detail) != 0)
        return false;
    if (dtype != DV_DATE)
        return false;
    TimestampTz timestamp;
    if (tm2timestamp(&tm, fsec, &tz, &timestamp) != 0) {
        GUC_check_errdetail("Timestamp out of range: \"%s\".", *newval);
        return false;
    }
    return true;
}

void
assign_recovery_target_time(const char *newval, void *extra)
{
    /* Converted at the start of recovery, in the session's time zone of that moment. */
    assign_target_kind(RECOVERY_TARGET_TIME, newval);
}

bool
check_recovery_target_name(char **newval, void **extra, GucSource source)
{
    if (strlen(*newval) >= 64) {
        GUC_check_errdetail("\"%s\" is too long (maximum %d characters).", "recovery_target_name",
                            63);
        return false;
    }
    return true;
}

void
assign_recovery_target_name(const char *newval, void *extra)
{
    assign_target_kind(RECOVERY_TARGET_NAME, newval);
    if (recoveryTarget == RECOVERY_TARGET_NAME)
        recoveryTargetName = newval;
}

bool
check_recovery_target_lsn(char **newval, void **extra, GucSource source)
{
    if (strcmp(*newval, "") == 0)
        return true;
    bool have_error = false;
    XLogRecPtr lsn = qz_lsn_in_internal(*newval, &have_error);
    if (have_error)
        return false;
    XLogRecPtr *result = (XLogRecPtr *) guc_malloc(LOG, sizeof(XLogRecPtr));
    if (result == nullptr)
        return false;
    *result = lsn;
    *extra = result;
    return true;
}

void
assign_recovery_target_lsn(const char *newval, void *extra)
{
    assign_target_kind(RECOVERY_TARGET_LSN, newval);
    if (recoveryTarget == RECOVERY_TARGET_LSN)
        recoveryTargetLSN = *(XLogRecPtr *) extra;
}

bool
check_recovery_target_timeline(char **newval, void **extra, GucSource source)
{
    RecoveryTargetTimeLineGoal goal;
    TimeLineID requested = 0;
    if (strcmp(*newval, "current") == 0) {
        goal = RECOVERY_TARGET_TIMELINE_CONTROLFILE;
    } else if (strcmp(*newval, "latest") == 0) {
        goal = RECOVERY_TARGET_TIMELINE_LATEST;
    } else {
        goal = RECOVERY_TARGET_TIMELINE_NUMERIC;
        uint64 value;
        if (!parse_automatic_base(*newval, &value)) {
            GUC_check_errdetail("\"recovery_target_timeline\" is not a valid number.");
            return false;
        }
        requested = (TimeLineID) value;
    }
    RecoveryTargetTimeLineGoal *result = (RecoveryTargetTimeLineGoal *) guc_malloc(
        LOG, sizeof(RecoveryTargetTimeLineGoal) + sizeof(TimeLineID));
    if (result == nullptr)
        return false;
    *result = goal;
    memcpy(result + 1, &requested, sizeof(TimeLineID));
    *extra = result;
    return true;
}

void
assign_recovery_target_timeline(const char *newval, void *extra)
{
    recoveryTargetTimeLineGoal = *(RecoveryTargetTimeLineGoal *) extra;
    if (recoveryTargetTimeLineGoal == RECOVERY_TARGET_TIMELINE_NUMERIC)
        memcpy(&recoveryTargetTLIRequested, (RecoveryTargetTimeLineGoal *) extra + 1,
               sizeof(TimeLineID));
    else
        recoveryTargetTLIRequested = 0;
}

bool
check_primary_slot_name(char **newval, void **extra, GucSource source)
{
    if (*newval == nullptr || strcmp(*newval, "") == 0)
        return true;
    int code = 0;
    char *message = nullptr, *hint = nullptr;
    if (!ReplicationSlotValidateNameInternal(*newval, &code, &message, &hint)) {
        GUC_check_errcode(code);
        GUC_check_errdetail("%s", message);
        if (hint != nullptr)
            GUC_check_errhint("%s", hint);
        return false;
    }
    return true;
}

/* ----------------------------------------------------------------
 * Shared state
 * ----------------------------------------------------------------
 */

Size
XLogRecoveryShmemSize(void)
{
    return sizeof(XLogRecoveryShared);
}

void
XLogRecoveryShmemInit(void)
{
    bool found;
    XLogRecoveryCtl = (XLogRecoveryShared *) ShmemInitStruct("XLOG Recovery Ctl",
                                                             sizeof(XLogRecoveryShared), &found);
    hotStandbyActiveHere = promoteTriggeredHere = false;
    if (found)
        return;
    memset(XLogRecoveryCtl, 0, sizeof(XLogRecoveryShared));
    SpinLockInit(&XLogRecoveryCtl->info_lock);
    InitSharedLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
    ConditionVariableInit(&XLogRecoveryCtl->not_paused);
}

/* ----------------------------------------------------------------
 * backup_label and tablespace_map
 * ----------------------------------------------------------------
 */

[[noreturn]] static void
invalid_data_in_file(const char *file)
{
    ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
            errmsg("invalid data in file \"%s\"", file));
}

/*
 * Reads "backup_label": false when there is none. Sets the checkpoint to start from, the
 * redo start (with its timeline), whether the backup end must be seen, and whether the
 * backup was taken from a standby.
 */
static bool
read_backup_label(XLogRecPtr *checkpoint_pos, TimeLineID *backup_timeline,
                  bool *backup_end_required, bool *backup_from_standby)
{
    FILE *file = AllocateFile(BACKUP_LABEL_FILE, "r");
    if (file == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE));
        return false;
    }

    uint32 hi, lo;
    char segment_name[17];
    char newline;
    TimeLineID timeline;
    if (fscanf(file, "START WAL LOCATION: %X/%X (file %08X%16s)%c", &hi, &lo, &timeline,
               segment_name, &newline) != 5 ||
        newline != '\n')
        invalid_data_in_file(BACKUP_LABEL_FILE);
    redoStartPos = ((uint64) hi) << 32 | lo;
    redoStartTimeline = timeline;
    if (fscanf(file, "CHECKPOINT LOCATION: %X/%X%c", &hi, &lo, &newline) != 3 || newline != '\n')
        invalid_data_in_file(BACKUP_LABEL_FILE);
    *checkpoint_pos = ((uint64) hi) << 32 | lo;
    *backup_timeline = timeline;

    /* Optional lines, each tried once in this order. */
    char text[1024];
    *backup_end_required = *backup_from_standby = false;
    if (fscanf(file, "BACKUP METHOD: %19s\n", text) == 1 && strcmp(text, "streamed") == 0)
        *backup_end_required = true;
    if (fscanf(file, "BACKUP FROM: %19s\n", text) == 1 && strcmp(text, "standby") == 0)
        *backup_from_standby = true;
    if (fscanf(file, "START TIME: %127[^\n]\n", text) == 1)
        ereport(DEBUG1, errmsg_internal("backup time %s in file \"%s\"", text, BACKUP_LABEL_FILE));
    if (fscanf(file, "LABEL: %1023[^\n]\n", text) == 1)
        ereport(DEBUG1, errmsg_internal("backup label %s in file \"%s\"", text, BACKUP_LABEL_FILE));
    TimeLineID start_timeline;
    if (fscanf(file, "START TIMELINE: %u\n", &start_timeline) == 1) {
        if (start_timeline != timeline)
            ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE),
                    errdetail("Timeline ID parsed is %u, but expected %u.", start_timeline,
                              timeline));
        ereport(DEBUG1, errmsg_internal("backup timeline %u in file \"%s\"", start_timeline,
                                        BACKUP_LABEL_FILE));
    }
    if (fscanf(file, "INCREMENTAL FROM LSN: %X/%X\n", &hi, &lo) > 0)
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("this is an incremental backup, not a data directory"),
                errhint("Use qz_combinebackup to reconstruct a valid data directory."));

    if (ferror(file) || FreeFile(file) != 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE));
    return true;
}

typedef struct TablespaceMapEntry
{
    Oid oid;
    char *path;
} TablespaceMapEntry;

#define TABLESPACE_MAP_LINE_MAX 1023

/* Takes one line "OID path" apart into the list; FATAL when it is not one. */
static List *
add_tablespace_map_line(List *entries, const char *line)
{
    const char *blank = strchr(line, ' ');
    if (blank == nullptr || blank == line || blank[1] == '\0')
        invalid_data_in_file(TABLESPACE_MAP);
    uint64 oid = 0;
    for (const char *digit = line; digit < blank; digit++) {
        if (*digit < '0' || *digit > '9')
            invalid_data_in_file(TABLESPACE_MAP);
        oid = oid * 10 + (uint64) (*digit - '0');
        if (oid > UINT32_MAX)
            invalid_data_in_file(TABLESPACE_MAP);
    }
    TablespaceMapEntry *entry = (TablespaceMapEntry *) palloc(sizeof(TablespaceMapEntry));
    entry->oid = (Oid) oid;
    entry->path = pstrdup(blank + 1);
    return lappend(entries, entry);
}

/*
 * Reads "tablespace_map" into a list of (OID, path); false when there is none. A line
 * longer than the reader takes is refused: cutting it would re-create a link to a
 * truncated path.
 */
static bool
read_tablespace_map(List **entries)
{
    FILE *file = AllocateFile(TABLESPACE_MAP, "r");
    if (file == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not read file \"%s\": %m", TABLESPACE_MAP));
        return false;
    }

    char line[TABLESPACE_MAP_LINE_MAX + 1];
    int length = 0;
    bool escaped = false;
    int ch;
    *entries = nullptr;
    while ((ch = fgetc(file)) != EOF) {
        if (!escaped && (ch == '\n' || ch == '\r')) {
            if (length > 0) {
                line[length] = '\0';
                *entries = add_tablespace_map_line(*entries, line);
                length = 0;
            }
            continue;
        }
        if (!escaped && ch == '\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        if (length >= TABLESPACE_MAP_LINE_MAX)
            invalid_data_in_file(TABLESPACE_MAP);
        line[length++] = (char) ch;
    }
    if (ferror(file))
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not read file \"%s\": %m", TABLESPACE_MAP));
    FreeFile(file);
    /* A last line without its line end, or ending in a lone backslash, is damaged. */
    if (length > 0 || escaped)
        invalid_data_in_file(TABLESPACE_MAP);
    return true;
}

/* ----------------------------------------------------------------
 * Start of recovery
 * ----------------------------------------------------------------
 */

/* Opens, flushes and closes a signal file; failures are of no consequence. */
static bool
touch_signal_file(const char *name)
{
    struct stat info;
    if (stat(name, &info) != 0)
        return false;
    int fd = BasicOpenFilePerm(name, O_RDWR | O_BINARY, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        (void) fsync(fd);
        close(fd);
    }
    return true;
}

static void
readRecoverySignalFile(void)
{
    if (IsBootstrapProcessingMode())
        return;

    struct stat info;
    if (stat(RECOVERY_COMMAND_FILE, &info) == 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("using recovery command file \"%s\" is not supported",
                       RECOVERY_COMMAND_FILE));
    (void) unlink(RECOVERY_COMMAND_DONE);

    standbySignalFound = recoverySignalFound = false;
    if (touch_signal_file(STANDBY_SIGNAL_FILE))
        standbySignalFound = true;
    else if (touch_signal_file(RECOVERY_SIGNAL_FILE))
        recoverySignalFound = true;

    standbyRequested = standbySignalFound;
    ArchiveRecoveryRequested = standbySignalFound || recoverySignalFound;
    if (standbyRequested && !IsUnderOverhold)
        ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("standby mode is not supported by single-user servers"));
}

static void
validateRecoveryParameters(void)
{
    if (!ArchiveRecoveryRequested)
        return;

    if (standbyRequested) {
        if ((PrimaryConnInfo == nullptr || PrimaryConnInfo[0] == '\0') &&
            (recoveryRestoreCommand == nullptr || recoveryRestoreCommand[0] == '\0'))
            ereport(WARNING,
                    errmsg("specified neither \"primary_conninfo\" nor \"restore_command\""),
                    errhint("The database server will regularly poll the qz_wal subdirectory to "
                            "check for files placed there."));
    } else if (recoveryRestoreCommand == nullptr || recoveryRestoreCommand[0] == '\0') {
        ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("must specify \"restore_command\" when standby mode is not enabled"));
    }

    if (recoveryTargetAction == RECOVERY_TARGET_ACTION_PAUSE && !EnableHotStandby)
        recoveryTargetAction = RECOVERY_TARGET_ACTION_SHUTDOWN;

    if (recoveryTarget == RECOVERY_TARGET_TIME)
        recoveryTargetTime = DatumGetTimestampTz(
            DirectFunctionCall3(timestamptz_in, CStringGetDatum(recovery_target_time_string),
                                ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));

    if (recoveryTargetTimeLineGoal == RECOVERY_TARGET_TIMELINE_NUMERIC) {
        TimeLineID requested = recoveryTargetTLIRequested;
        if (requested != 1 && !existsTimeLineHistory(requested))
            ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("recovery target timeline %u does not exist", requested));
        recoveryTargetTLI = requested;
    } else if (recoveryTargetTimeLineGoal == RECOVERY_TARGET_TIMELINE_LATEST) {
        recoveryTargetTLI = findNewestTimeLine(recoveryTargetTLI);
    }
}

/* Reads and checks the checkpoint record at position; null (with a LOG) when it is unfit. */
static XLogRecord *
ReadCheckpointRecord(XLogPrefetcher *prefetcher, XLogRecPtr position, TimeLineID timeline)
{
    if (XLogRecPtrIsInvalid(position) || position % XLOG_BLCKSZ < SizeOfXLogShortPHD) {
        ereport(LOG, errmsg("invalid checkpoint location"));
        return nullptr;
    }
    XLogPrefetcherBeginRead(prefetcher, position);
    XLogRecord *record = ReadRecord(prefetcher, LOG, true, timeline);
    if (record == nullptr) {
        ereport(LOG, errmsg("invalid checkpoint record"));
        return nullptr;
    }
    if (record->rmid != RM_XLOG_ID) {
        ereport(LOG, errmsg("invalid resource manager ID in checkpoint record"));
        return nullptr;
    }
    uint8 info = record->info & XLINFO_RMGR_MASK;
    if (info != XLOG_CHECKPOINT_SHUTDOWN && info != XLOG_CHECKPOINT_ONLINE) {
        ereport(LOG, errmsg("invalid xl_info in checkpoint record"));
        return nullptr;
    }
    if (record->total_length != SizeOfXLogRecord + SizeOfXLogDataHeaderShort + sizeof(CheckPoint)) {
        ereport(LOG, errmsg("invalid length of checkpoint record"));
        return nullptr;
    }
    return record;
}

static void
create_tablespace_links(List *entries)
{
    ListCell *cell;
    foreach(cell, entries) {
        TablespaceMapEntry *entry = (TablespaceMapEntry *) lfirst(cell);
        char link_path[MAXQZPATH];
        qz_snprintf(link_path, sizeof(link_path), QZ_TBLSPC_DIR "/%u", entry->oid);
        remove_tablespace_symlink(link_path);
        if (symlink(entry->path, link_path) < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not create symbolic link \"%s\": %m", link_path));
    }
}

/* The hint of a missing checkpoint when a backup label named it. */
static void
fatal_with_backup_label_hint(const char *message)
{
    ereport(FATAL, errmsg_internal("%s", message),
            errhint("If you are restoring from a backup, touch \"%s/recovery.signal\" or "
                    "\"%s/standby.signal\" and add required recovery options.\n"
                    "If you are not restoring from a backup, try removing the file "
                    "\"%s/backup_label\".\n"
                    "Be careful: removing \"%s/backup_label\" will result in a corrupt cluster "
                    "if restoring from a backup.",
                    DataDir, DataDir, DataDir, DataDir));
}

static void
EnableStandbyMode(void)
{
    StandbyMode = true;
}

void
InitWalRecovery(struct ControlFile *control, bool *was_shutdown, bool *have_backup_label,
                bool *have_tblspc_map)
{
    recovery_control = control;
    *was_shutdown = *have_backup_label = *have_tblspc_map = false;
    InRecovery = false;
    /* Nothing of an earlier start in this process carries over. */
    expectedTimelines = nullptr;
    readSegmentFile = -1;
    readSource = currentSource = receiptSource = XLOG_FROM_ANY;
    sourceFailed = pendingWalRcvRestart = false;
    currentFileTimeline = 0;
    lastComplaint = InvalidXLogRecPtr;
    recoveryTargetTLI = 0;
    InArchiveRecovery = StandbyMode = false;
    recoveryTargetTLI = Max(control->min_recovery_point_tli, control->checkpoint_copy.timeline);

    readRecoverySignalFile();
    validateRecoveryParameters();
    if (ArchiveRecoveryRequested)
        OwnRecoveryWakeupLatch();

    static const XLogReaderRoutine routine = {XLogPageRead, nullptr, wal_segment_close};
    xlogreader = XLogReaderAllocate(wal_segment_size, nullptr, &routine,
                                    palloc0(sizeof(RecoveryReadParams)));
    if (xlogreader == nullptr)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                errdetail("Failed while allocating a WAL reading processor."));
    xlogreader->expectedSystemId = control->system_identifier;
    XLogReaderSetDecodeBuffer(xlogreader, palloc(wal_decode_buffer_size),
                              (size_t) wal_decode_buffer_size);
    xlogprefetcher = XLogPrefetcherAllocate(xlogreader);
    replayImageMasked = (char *) palloc(BLCKSZ);
    primaryImageMasked = (char *) palloc(BLCKSZ);

    XLogRecPtr label_checkpoint;
    TimeLineID label_timeline;
    bool label_end_required = false, label_from_standby = false;
    XLogRecord *record;
    CheckPoint checkpoint;
    if (read_backup_label(&label_checkpoint, &label_timeline, &label_end_required,
                          &label_from_standby)) {
        List *tablespaces = nullptr;
        InArchiveRecovery = true;
        if (standbyRequested)
            EnableStandbyMode();
        ereport(LOG, errmsg("starting backup recovery with redo LSN %X/%X, checkpoint LSN "
                            "%X/%X, on timeline ID %u",
                            LSN_FORMAT_ARGS(redoStartPos), LSN_FORMAT_ARGS(label_checkpoint),
                            label_timeline));
        record = ReadCheckpointRecord(xlogprefetcher, label_checkpoint, label_timeline);
        if (record == nullptr) {
            char message[128];
            qz_snprintf(message, sizeof(message),
                        "could not locate required checkpoint record at %X/%X",
                        LSN_FORMAT_ARGS(label_checkpoint));
            fatal_with_backup_label_hint(message);
        }
        memcpy(&checkpoint, XLogRecGetData(xlogreader), sizeof(CheckPoint));
        *was_shutdown = (record->info & XLINFO_RMGR_MASK) == XLOG_CHECKPOINT_SHUTDOWN;
        ereport(DEBUG1, errmsg_internal("checkpoint record is at %X/%X",
                                        LSN_FORMAT_ARGS(label_checkpoint)));
        checkpointPos = label_checkpoint;
        checkpointTimeline = label_timeline;
        checkpointEnd = xlogreader->readRecordEnd;
        InRecovery = true;
        if (checkpoint.redo < label_checkpoint) {
            XLogPrefetcherBeginRead(xlogprefetcher, checkpoint.redo);
            if (ReadRecord(xlogprefetcher, LOG, false, checkpoint.timeline) == nullptr) {
                char message[160];
                qz_snprintf(message, sizeof(message),
                            "could not find redo location %X/%X referenced by checkpoint "
                            "record at %X/%X",
                            LSN_FORMAT_ARGS(checkpoint.redo), LSN_FORMAT_ARGS(label_checkpoint));
                fatal_with_backup_label_hint(message);
            }
        }
        if (read_tablespace_map(&tablespaces)) {
            create_tablespace_links(tablespaces);
            *have_tblspc_map = true;
        }
        *have_backup_label = true;
    } else {
        struct stat info;
        if (stat(TABLESPACE_MAP, &info) == 0) {
            (void) unlink(TABLESPACE_MAP_OLD);
            if (durable_rename(TABLESPACE_MAP, TABLESPACE_MAP_OLD, DEBUG1) == 0)
                ereport(LOG,
                        errmsg("ignoring file \"%s\" because no file \"%s\" exists",
                               TABLESPACE_MAP, BACKUP_LABEL_FILE),
                        errdetail("File \"%s\" was renamed to \"%s\".", TABLESPACE_MAP,
                                  TABLESPACE_MAP_OLD));
            else
                ereport(LOG,
                        errmsg("ignoring file \"%s\" because no file \"%s\" exists",
                               TABLESPACE_MAP, BACKUP_LABEL_FILE),
                        errdetail("Could not rename file \"%s\" to \"%s\": %m.", TABLESPACE_MAP,
                                  TABLESPACE_MAP_OLD));
        }

        if (ArchiveRecoveryRequested &&
            (control->min_recovery_point != InvalidXLogRecPtr || control->backup_end_required ||
             control->backup_end_point != InvalidXLogRecPtr ||
             control->state == DB_SHUTDOWNED)) {
            InArchiveRecovery = true;
            if (standbyRequested)
                EnableStandbyMode();
        }
        if (control->backup_start_point != InvalidXLogRecPtr)
            ereport(LOG, errmsg("restarting backup recovery with redo LSN %X/%X",
                                LSN_FORMAT_ARGS(control->backup_start_point)));

        checkpointPos = control->checkpoint_location;
        checkpointTimeline = control->checkpoint_copy.timeline;
        redoStartPos = control->checkpoint_copy.redo;
        redoStartTimeline = control->checkpoint_copy.timeline;
        record = ReadCheckpointRecord(xlogprefetcher, checkpointPos, checkpointTimeline);
        if (record == nullptr)
            ereport(PANIC, errmsg("could not locate a valid checkpoint record at %X/%X",
                                  LSN_FORMAT_ARGS(checkpointPos)));
        ereport(DEBUG1, errmsg_internal("checkpoint record is at %X/%X",
                                        LSN_FORMAT_ARGS(checkpointPos)));
        memcpy(&checkpoint, XLogRecGetData(xlogreader), sizeof(CheckPoint));
        *was_shutdown = (record->info & XLINFO_RMGR_MASK) == XLOG_CHECKPOINT_SHUTDOWN;
        checkpointEnd = xlogreader->readRecordEnd;
        if (checkpoint.redo < checkpointPos) {
            XLogPrefetcherBeginRead(xlogprefetcher, checkpoint.redo);
            if (ReadRecord(xlogprefetcher, LOG, false, checkpoint.timeline) == nullptr)
                ereport(PANIC, errmsg("could not find redo location %X/%08X referenced by "
                                      "checkpoint record at %X/%08X",
                                      LSN_FORMAT_ARGS(checkpoint.redo),
                                      LSN_FORMAT_ARGS(checkpointPos)));
        }
    }

    if (ArchiveRecoveryRequested) {
        if (standbyRequested)
            ereport(LOG, errmsg("entering standby mode"));
        else if (recoveryTarget == RECOVERY_TARGET_XID)
            ereport(LOG, errmsg("starting point-in-time recovery to XID %u", recoveryTargetXid));
        else if (recoveryTarget == RECOVERY_TARGET_TIME)
            ereport(LOG, errmsg("starting point-in-time recovery to %s",
                                timestamptz_to_str(recoveryTargetTime)));
        else if (recoveryTarget == RECOVERY_TARGET_NAME)
            ereport(LOG, errmsg("starting point-in-time recovery to \"%s\"", recoveryTargetName));
        else if (recoveryTarget == RECOVERY_TARGET_LSN)
            ereport(LOG, errmsg("starting point-in-time recovery to WAL location (LSN) \"%X/%X\"",
                                LSN_FORMAT_ARGS(recoveryTargetLSN)));
        else if (recoveryTarget == RECOVERY_TARGET_IMMEDIATE)
            ereport(LOG, errmsg("starting point-in-time recovery to earliest consistent point"));
        else
            ereport(LOG, errmsg("starting archive recovery"));
    }

    /* The checkpoint must lie on the history of the timeline recovery follows. */
    if (expectedTimelines == nullptr)
        expectedTimelines = readTimeLineHistory(recoveryTargetTLI);
    if (tliOfPointInHistory(checkpointPos, expectedTimelines) != checkpointTimeline) {
        XLogRecPtr switchpoint = tliSwitchPoint(checkpointTimeline, expectedTimelines, nullptr);
        ereport(FATAL,
                errmsg("requested timeline %u is not a child of this server's history",
                       recoveryTargetTLI),
                errdetail("Latest checkpoint in file \"%s\" is at %X/%X on timeline %u, but in "
                          "the history of the requested timeline, the server forked off from "
                          "that timeline at %X/%X.",
                          *have_backup_label ? "backup_label" : "qz_control",
                          LSN_FORMAT_ARGS(checkpointPos), checkpointTimeline,
                          LSN_FORMAT_ARGS(switchpoint)));
    }
    if (control->min_recovery_point != InvalidXLogRecPtr &&
        tliOfPointInHistory(control->min_recovery_point - 1, expectedTimelines) !=
            control->min_recovery_point_tli)
        ereport(FATAL, errmsg("requested timeline %u does not contain minimum recovery point "
                              "%X/%X on timeline %u",
                              recoveryTargetTLI, LSN_FORMAT_ARGS(control->min_recovery_point),
                              control->min_recovery_point_tli));

    ereport(DEBUG1, errmsg_internal("redo record is at %X/%X; shutdown %s",
                                    LSN_FORMAT_ARGS(checkpoint.redo),
                                    *was_shutdown ? "true" : "false"));
    ereport(DEBUG1, errmsg_internal("next transaction ID: %llu; next OID: %u",
                                    (unsigned long long) U64FromFullTransactionId(checkpoint.next_xid),
                                    checkpoint.next_oid));
    ereport(DEBUG1, errmsg_internal("next MultiXactId: %u; next MultiXactOffset: %u",
                                    checkpoint.next_multi, checkpoint.next_multi_offset));
    ereport(DEBUG1, errmsg_internal("oldest unfrozen transaction ID: %u, in database %u",
                                    checkpoint.oldest_xid, checkpoint.oldest_xid_db));
    ereport(DEBUG1, errmsg_internal("oldest MultiXactId: %u, in database %u",
                                    checkpoint.oldest_multi, checkpoint.oldest_multi_db));
    ereport(DEBUG1, errmsg_internal("commit timestamp Xid oldest/newest: %u/%u",
                                    checkpoint.oldest_commit_ts_xid,
                                    checkpoint.newest_commit_ts_xid));
    if (!TransactionIdIsNormal(XidFromFullTransactionId(checkpoint.next_xid)))
        ereport(PANIC, errmsg("invalid next transaction ID"));
    if (checkpoint.redo > checkpointPos)
        ereport(PANIC, errmsg("invalid redo in checkpoint record"));

    if (checkpoint.redo < checkpointPos) {
        if (*was_shutdown)
            ereport(PANIC, errmsg("invalid redo record in shutdown checkpoint"));
        InRecovery = true;
    } else if (control->state != DB_SHUTDOWNED || ArchiveRecoveryRequested) {
        InRecovery = true;
    }

    if (InRecovery) {
        if (InArchiveRecovery) {
            control->state = DB_IN_ARCHIVE_RECOVERY;
        } else {
            ereport(LOG, errmsg("database system was not properly shut down; automatic recovery "
                                "in progress"));
            if (recoveryTargetTLI > checkpoint.timeline)
                ereport(LOG, errmsg("crash recovery starts in timeline %u and has target "
                                    "timeline %u",
                                    checkpoint.timeline, recoveryTargetTLI));
            control->state = DB_IN_CRASH_RECOVERY;
        }
        control->checkpoint_location = checkpointPos;
        control->checkpoint_copy = checkpoint;
        if (InArchiveRecovery && control->min_recovery_point < checkpoint.redo) {
            control->min_recovery_point = checkpoint.redo;
            control->min_recovery_point_tli = checkpoint.timeline;
        }
        if (*have_backup_label) {
            control->backup_start_point = checkpoint.redo;
            control->backup_end_required = label_end_required;
            if (label_from_standby) {
                if (control->state != DB_IN_ARCHIVE_RECOVERY &&
                    control->state != DB_SHUTDOWNED_IN_RECOVERY)
                    ereport(FATAL,
                            errmsg("backup_label contains data inconsistent with control file"),
                            errhint("This means that the backup is corrupted and you will have "
                                    "to use another backup for recovery."));
                control->backup_end_point = control->min_recovery_point;
            }
        }
    }
    redoStartPos = checkpoint.redo;
    redoStartTimeline = checkpoint.redo < checkpointPos ? checkpoint.timeline : checkpointTimeline;

    backupStartPos = control->backup_start_point;
    backupEndPos = control->backup_end_point;
    backupEndNeeded = control->backup_end_required;
    if (InArchiveRecovery) {
        minRecoveryPos = control->min_recovery_point;
        minRecoveryTimeline = control->min_recovery_point_tli;
    } else {
        minRecoveryPos = InvalidXLogRecPtr;
        minRecoveryTimeline = 0;
    }
    abortedRecordPos = missingContrecordPos = InvalidXLogRecPtr;
    InRecoveryHere = InRecovery;
    reachedConsistency = false;
    inRedo = false;
}

/* ----------------------------------------------------------------
 * The redo loop
 * ----------------------------------------------------------------
 */

static TimeLineID replayTimeline = 0;

/* The time a record carries: restore points and completed transactions have one. */
static bool
getRecordTimestamp(XLogReaderState *record, TimestampTz *time)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
    uint8 xact_info = XLogRecGetInfo(record) & XLOG_XACT_OPMASK;
    if (XLogRecGetRmid(record) == RM_XLOG_ID && info == XLOG_RESTORE_POINT) {
        memcpy(time, XLogRecGetData(record), sizeof(TimestampTz));
        return true;
    }
    if (XLogRecGetRmid(record) == RM_XACT_ID &&
        (xact_info == XLOG_XACT_COMMIT || xact_info == XLOG_XACT_COMMIT_PREPARED ||
         xact_info == XLOG_XACT_ABORT || xact_info == XLOG_XACT_ABORT_PREPARED)) {
        memcpy(time, XLogRecGetData(record), sizeof(TimestampTz));
        return true;
    }
    return false;
}

/* The transaction a completion record ends (the prepared one for the prepared kinds). */
static TransactionId
completed_transaction(XLogReaderState *record, uint8 xact_info)
{
    if (xact_info == XLOG_XACT_COMMIT_PREPARED) {
        xl_xact_parsed_commit parsed;
        ParseCommitRecord(XLogRecGetInfo(record), XLogRecGetData(record),
                          XLogRecGetDataLen(record), &parsed);
        return parsed.twophase_xid;
    }
    if (xact_info == XLOG_XACT_ABORT_PREPARED) {
        xl_xact_parsed_abort parsed;
        ParseAbortRecord(XLogRecGetInfo(record), XLogRecGetData(record),
                         XLogRecGetDataLen(record), &parsed);
        return parsed.twophase_xid;
    }
    return XLogRecGetXid(record);
}

static bool
is_completion_record(XLogReaderState *record, uint8 *xact_info)
{
    if (XLogRecGetRmid(record) != RM_XACT_ID)
        return false;
    *xact_info = XLogRecGetInfo(record) & XLOG_XACT_OPMASK;
    return *xact_info == XLOG_XACT_COMMIT || *xact_info == XLOG_XACT_COMMIT_PREPARED ||
           *xact_info == XLOG_XACT_ABORT || *xact_info == XLOG_XACT_ABORT_PREPARED;
}

static bool
is_commit(uint8 xact_info)
{
    return xact_info == XLOG_XACT_COMMIT || xact_info == XLOG_XACT_COMMIT_PREPARED;
}

/* Records where recovery stops, for the end-of-recovery messages and the new timeline. */
static void
set_stop_point(bool after, TransactionId xid, XLogRecPtr pos, TimestampTz time, const char *name)
{
    stopAfter = after;
    stopXid = xid;
    stopPos = pos;
    stopTime = time;
    strlcpy(stopName, name, sizeof(stopName));
}

static bool
recoveryStopsBefore(XLogReaderState *record)
{
    if (!ArchiveRecoveryRequested)
        return false;

    if (recoveryTarget == RECOVERY_TARGET_IMMEDIATE && reachedConsistency) {
        ereport(LOG, errmsg("recovery stopping after reaching consistency"));
        set_stop_point(false, InvalidTransactionId, InvalidXLogRecPtr, 0, "");
        return true;
    }
    if (recoveryTarget == RECOVERY_TARGET_LSN && !recoveryTargetInclusive &&
        record->readRecordStart >= recoveryTargetLSN) {
        set_stop_point(false, InvalidTransactionId, record->readRecordStart, 0, "");
        ereport(LOG, errmsg("recovery stopping before WAL location (LSN) \"%X/%X\"",
                            LSN_FORMAT_ARGS(stopPos)));
        return true;
    }

    uint8 xact_info;
    if (!is_completion_record(record, &xact_info))
        return false;
    TransactionId xid = completed_transaction(record, xact_info);
    TimestampTz time = 0;
    getRecordTimestamp(record, &time);

    bool stop = false;
    if (recoveryTarget == RECOVERY_TARGET_XID && !recoveryTargetInclusive)
        stop = xid == recoveryTargetXid; /* ids do not complete in order: equality only */
    if (recoveryTarget == RECOVERY_TARGET_TIME)
        stop = recoveryTargetInclusive ? time > recoveryTargetTime : time >= recoveryTargetTime;
    if (!stop)
        return false;

    set_stop_point(false, xid, InvalidXLogRecPtr, time, "");
    if (is_commit(xact_info))
        ereport(LOG, errmsg("recovery stopping before commit of transaction %u, time %s", stopXid,
                            timestamptz_to_str(stopTime)));
    else
        ereport(LOG, errmsg("recovery stopping before abort of transaction %u, time %s", stopXid,
                            timestamptz_to_str(stopTime)));
    return true;
}

static bool
recoveryStopsAfter(XLogReaderState *record)
{
    if (!ArchiveRecoveryRequested)
        return false;

    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
    if (recoveryTarget == RECOVERY_TARGET_NAME && XLogRecGetRmid(record) == RM_XLOG_ID &&
        info == XLOG_RESTORE_POINT) {
        xl_restore_point point;
        memcpy(&point, XLogRecGetData(record), sizeof(point));
        if (strcmp(point.rp_name, recoveryTargetName) == 0) {
            set_stop_point(true, InvalidTransactionId, InvalidXLogRecPtr, point.rp_time,
                           point.rp_name);
            ereport(LOG, errmsg("recovery stopping at restore point \"%s\", time %s", stopName,
                                timestamptz_to_str(stopTime)));
            return true;
        }
    }
    if (recoveryTarget == RECOVERY_TARGET_LSN && recoveryTargetInclusive &&
        record->readRecordStart >= recoveryTargetLSN) {
        set_stop_point(true, InvalidTransactionId, record->readRecordStart, 0, "");
        ereport(LOG, errmsg("recovery stopping after WAL location (LSN) \"%X/%X\"",
                            LSN_FORMAT_ARGS(stopPos)));
        return true;
    }

    uint8 xact_info;
    if (is_completion_record(record, &xact_info)) {
        TimestampTz time = 0;
        if (getRecordTimestamp(record, &time))
            SetLatestXTime(time);
        TransactionId xid = completed_transaction(record, xact_info);
        if (recoveryTarget == RECOVERY_TARGET_XID && recoveryTargetInclusive &&
            xid == recoveryTargetXid) {
            set_stop_point(true, xid, InvalidXLogRecPtr, time, "");
            if (is_commit(xact_info))
                ereport(LOG, errmsg("recovery stopping after commit of transaction %u, time %s",
                                    stopXid, timestamptz_to_str(stopTime)));
            else
                ereport(LOG, errmsg("recovery stopping after abort of transaction %u, time %s",
                                    stopXid, timestamptz_to_str(stopTime)));
            return true;
        }
    }

    if (recoveryTarget == RECOVERY_TARGET_IMMEDIATE && reachedConsistency) {
        ereport(LOG, errmsg("recovery stopping after reaching consistency"));
        set_stop_point(true, InvalidTransactionId, InvalidXLogRecPtr, 0, "");
        return true;
    }
    return false;
}

/* Waits until a commit may be applied under recovery_min_apply_delay; whether it waited. */
static bool
recoveryApplyDelay(XLogReaderState *record)
{
    if (recovery_min_apply_delay <= 0 || !reachedConsistency || !ArchiveRecoveryRequested)
        return false;
    uint8 xact_info;
    if (!is_completion_record(record, &xact_info) || !is_commit(xact_info))
        return false;
    TimestampTz time;
    if (!getRecordTimestamp(record, &time))
        return false;

    TimestampTz until = TimestampTzPlusMilliseconds(time, recovery_min_apply_delay);
    if (GetCurrentTimestamp() >= until)
        return false;
    for (;;) {
        ResetLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
        ProcessStartupProcInterrupts();
        if (CheckForStandbyTrigger())
            break;
        until = TimestampTzPlusMilliseconds(time, recovery_min_apply_delay);
        long remaining = TimestampDifferenceMilliseconds(GetCurrentTimestamp(), until);
        if (remaining <= 0)
            break;
        elog(DEBUG2, "recovery apply delay %ld milliseconds", remaining);
        (void) WaitLatch(&XLogRecoveryCtl->recovery_wakeup_latch,
                         WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_EXIT_ON_OVERHOLD_DEATH, remaining,
                         WAIT_EVENT_RECOVERY_APPLY_DELAY);
    }
    return true;
}

void
xlog_outdesc(StringInfo buf, XLogReaderState *record)
{
    RmgrData rmgr = LookupRmgr(XLogRecGetRmid(record));
    uint8 info = XLogRecGetInfo(record);
    appendStringInfoString(buf, rmgr.rm_name);
    appendStringInfoChar(buf, '/');
    const char *id = rmgr.rm_identify != nullptr ? rmgr.rm_identify(info) : nullptr;
    if (id == nullptr)
        appendStringInfo(buf, "UNKNOWN (%X): ", info & XLINFO_RMGR_MASK);
    else
        appendStringInfo(buf, "%s: ", id);
    if (rmgr.rm_desc != nullptr)
        rmgr.rm_desc(buf, record);
}

/* Appends the block references of the current record to a description. */
static void
describe_block_references(StringInfo buf, XLogReaderState *record)
{
    for (int id = 0; id <= XLogRecMaxBlockId(record); id++) {
        RelFileLocator locator;
        ForkNumber fork;
        BlockNumber block;
        if (!XLogRecGetBlockTagExtended(record, (uint8) id, &locator, &fork, &block))
            continue;
        if (fork != MAIN_FORKNUM)
            appendStringInfo(buf, "; blkref #%d: rel %u/%u/%u, fork %u, blk %u", id,
                             locator.spcOid, locator.dbOid, locator.relNumber, fork, block);
        else
            appendStringInfo(buf, "; blkref #%d: rel %u/%u/%u, blk %u", id, locator.spcOid,
                             locator.dbOid, locator.relNumber, block);
        if (XLogRecHasBlockImage(record, id))
            appendStringInfoString(buf, " FPW");
    }
}

static void
rm_redo_error_callback(void *arg)
{
    XLogReaderState *record = (XLogReaderState *) arg;
    StringInfoData buf;
    initStringInfo(&buf);
    xlog_outdesc(&buf, record);
    describe_block_references(&buf, record);
    errcontext("WAL redo at %X/%X for %s", LSN_FORMAT_ARGS(record->readRecordStart), buf.data);
    pfree(buf.data);
}

/* Compares every page the record carries a check image for with what replay produced. */
static void
verifyBackupPageConsistency(XLogReaderState *record)
{
    RmgrData rmgr = LookupRmgr(XLogRecGetRmid(record));
    for (int id = 0; id <= XLogRecMaxBlockId(record); id++) {
        RelFileLocator locator;
        ForkNumber fork;
        BlockNumber block;
        if (!XLogRecGetBlockTagExtended(record, (uint8) id, &locator, &fork, &block))
            continue;
        if (!XLogRecHasBlockImage(record, id) || XLogRecBlockImageApply(record, id))
            continue;

        Buffer buffer = XLogReadBufferExtended(locator, fork, block, BRM_NORMAL_NO_LOG,
                                               InvalidBuffer);
        if (buffer == InvalidBuffer)
            continue;
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        memcpy(replayImageMasked, BufferGetPage(buffer), BLCKSZ);
        UnlockReleaseBuffer(buffer);

        /* A page that replay has since moved beyond cannot be compared. */
        if (PageGetLSN(replayImageMasked) > record->readRecordEnd)
            continue;
        if (!RestoreBlockImage(record, (uint8) id, primaryImageMasked))
            ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg_internal("%s", record->errorText));
        if (rmgr.rm_mask != nullptr) {
            rmgr.rm_mask(replayImageMasked, block);
            rmgr.rm_mask(primaryImageMasked, block);
        }
        if (memcmp(replayImageMasked, primaryImageMasked, BLCKSZ) != 0)
            elog(FATAL, "inconsistent page found, rel %u/%u/%u, forknum %u, blkno %u",
                 locator.spcOid, locator.dbOid, locator.relNumber, fork, block);
    }
}

static void
checkTimeLineSwitch(XLogRecPtr end, TimeLineID new_timeline, TimeLineID previous,
                    TimeLineID replay)
{
    if (previous != replay)
        ereport(PANIC, errmsg("unexpected previous timeline ID %u (current timeline ID %u) in "
                              "checkpoint record",
                              previous, replay));
    if (new_timeline < replay || !tliInHistory(new_timeline, expectedTimelines))
        ereport(PANIC, errmsg("unexpected timeline ID %u (after %u) in checkpoint record",
                              new_timeline, replay));
    if (minRecoveryPos != InvalidXLogRecPtr && end < minRecoveryPos &&
        new_timeline > minRecoveryTimeline)
        ereport(PANIC, errmsg("unexpected timeline ID %u in checkpoint record, before reaching "
                              "minimum recovery point %X/%X on timeline %u",
                              new_timeline, LSN_FORMAT_ARGS(minRecoveryPos),
                              minRecoveryTimeline));
}

/* Recovery's own handling of a few XLOG records, before their redo routine runs. */
static void
xlogrecovery_redo(XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
    if (info == XLOG_OVERWRITE_CONTRECORD) {
        xl_overwrite_contrecord payload;
        memcpy(&payload, XLogRecGetData(record), sizeof(payload));
        if (payload.overwritten_lsn != record->overwrittenRecordStart)
            elog(FATAL, "mismatching overwritten LSN %X/%X -> %X/%X",
                 LSN_FORMAT_ARGS(payload.overwritten_lsn),
                 LSN_FORMAT_ARGS(record->overwrittenRecordStart));
        abortedRecordPos = missingContrecordPos = InvalidXLogRecPtr;
        ereport(LOG, errmsg("successfully skipped missing contrecord at %X/%X, overwritten at %s",
                            LSN_FORMAT_ARGS(payload.overwritten_lsn),
                            timestamptz_to_str(payload.overwrite_time)));
        record->overwrittenRecordStart = InvalidXLogRecPtr;
    } else if (info == XLOG_BACKUP_END) {
        XLogRecPtr start;
        memcpy(&start, XLogRecGetData(record), sizeof(start));
        if (backupStartPos == start) {
            elog(DEBUG1, "end of backup record reached");
            backupEndPos = record->readRecordEnd;
        } else {
            elog(DEBUG1, "saw end-of-backup record for backup starting at %X/%X, waiting for %X/%X",
                 LSN_FORMAT_ARGS(start), LSN_FORMAT_ARGS(backupStartPos));
        }
    }
}

static void
ApplyWalRecord(XLogReaderState *record, TimeLineID *replayTLI)
{
    ErrorContextFrame frame;
    frame.callback = rm_redo_error_callback;
    frame.arg = record;
    frame.previous = error_context_stack;
    error_context_stack = &frame;

    AdvanceNextFullTransactionIdPastXid(XLogRecGetXid(record));

    bool switched = false;
    if (XLogRecGetRmid(record) == RM_XLOG_ID) {
        uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
        if (info == XLOG_CHECKPOINT_SHUTDOWN || info == XLOG_END_OF_RECOVERY) {
            /* Both payloads carry the new and the previous timeline after their first field. */
            TimeLineID timelines[2];
            memcpy(timelines, XLogRecGetData(record) + 8, sizeof(timelines));
            if (timelines[0] != *replayTLI) {
                checkTimeLineSwitch(record->readRecordEnd, timelines[0], timelines[1], *replayTLI);
                *replayTLI = timelines[0];
                switched = true;
            }
        }
    }

    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->replay_end = record->readRecordEnd;
    XLogRecoveryCtl->replay_end_tli = *replayTLI;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);

    if (standbyState >= STANDBY_INITIALIZED && TransactionIdIsValid(XLogRecGetXid(record)))
        RecordKnownAssignedTransactionIds(XLogRecGetXid(record));

    if (XLogRecGetRmid(record) == RM_XLOG_ID)
        xlogrecovery_redo(record);
    LookupRmgr(XLogRecGetRmid(record)).rm_redo(record);
    if (XLogRecGetInfo(record) & XLINFO_CHECK_CONSISTENCY)
        verifyBackupPageConsistency(record);

    error_context_stack = frame.previous;

    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->last_replayed_read = record->readRecordStart;
    XLogRecoveryCtl->last_replayed_end = record->readRecordEnd;
    XLogRecoveryCtl->last_replayed_tli = *replayTLI;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);

    if (EnableHotStandby && max_wal_senders > 0)
        WalSndWakeup(switched, true);
    if (walReceiverReplyRequested) {
        walReceiverReplyRequested = false;
        WalRcvForceReply();
    }

    CheckRecoveryConsistency();

    if (switched) {
        RemoveNonParentXlogFiles(record->readRecordEnd, *replayTLI);
        XLogPrefetchReconfigure();
    }
}

void
CheckRecoveryConsistency(void)
{
    if (minRecoveryPos == InvalidXLogRecPtr)
        return;

    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecPtr last_end = XLogRecoveryCtl->last_replayed_end;
    TimeLineID last_tli = XLogRecoveryCtl->last_replayed_tli;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);

    if (backupEndPos != InvalidXLogRecPtr && backupEndPos <= last_end) {
        XLogRecPtr saved_start = backupStartPos;
        elog(DEBUG1, "end of backup reached");
        ReachedEndOfBackup(last_end, last_tli);
        backupStartPos = backupEndPos = InvalidXLogRecPtr;
        backupEndNeeded = false;
        ereport(LOG, errmsg("completed backup recovery with redo LSN %X/%X and end LSN %X/%X",
                            LSN_FORMAT_ARGS(saved_start), LSN_FORMAT_ARGS(last_end)));
    }

    if (!reachedConsistency && !backupEndNeeded && backupStartPos == InvalidXLogRecPtr &&
        minRecoveryPos <= last_end) {
        XLogCheckInvalidPages();

        /* Tablespaces restored in place would hide a damaged backup. */
        DIR *directory = AllocateDir(QZ_TBLSPC_DIR);
        struct dirent *entry;
        while ((entry = ReadDir(directory, QZ_TBLSPC_DIR)) != nullptr) {
            if (strspn(entry->d_name, "0123456789") != strlen(entry->d_name))
                continue;
            char path[MAXQZPATH];
            struct stat info;
            qz_snprintf(path, sizeof(path), QZ_TBLSPC_DIR "/%s", entry->d_name);
            if (lstat(path, &info) == 0 && !S_ISLNK(info.st_mode))
                ereport(allow_in_place_tablespaces ? WARNING : PANIC,
                        errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("unexpected directory entry \"%s\" found in %s", entry->d_name,
                               QZ_TBLSPC_DIR),
                        errdetail("All directory entries in %s/ should be symbolic links.",
                                  QZ_TBLSPC_DIR),
                        errhint("Remove those directories, or set \"allow_in_place_tablespaces\" "
                                "to ON transiently to let recovery complete."));
        }
        FreeDir(directory);

        reachedConsistency = true;
        if (IsUnderOverhold)
            SendOverholdSignal(OH_RECOVERY_CONSISTENT);
        ereport(LOG, errmsg("consistent recovery state reached at %X/%X",
                            LSN_FORMAT_ARGS(last_end)));
    }

    if (standbyState == STANDBY_SNAPSHOT_READY && !hotStandbyActiveHere && reachedConsistency &&
        IsUnderOverhold) {
        SetHotStandbyActive();
        SendOverholdSignal(OH_BEGIN_HOT_STANDBY);
    }
}

void
PerformWalRecovery(void)
{
    TimeLineID replayTLI;
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    if (redoStartPos < checkpointPos) {
        XLogRecoveryCtl->last_replayed_read = InvalidXLogRecPtr;
        XLogRecoveryCtl->last_replayed_end = redoStartPos;
        XLogRecoveryCtl->last_replayed_tli = redoStartTimeline;
        replayTLI = redoStartTimeline;
    } else {
        XLogRecoveryCtl->last_replayed_read = checkpointPos;
        XLogRecoveryCtl->last_replayed_end = checkpointEnd;
        XLogRecoveryCtl->last_replayed_tli = checkpointTimeline;
        replayTLI = checkpointTimeline;
    }
    XLogRecoveryCtl->replay_end = XLogRecoveryCtl->last_replayed_end;
    XLogRecoveryCtl->replay_end_tli = XLogRecoveryCtl->last_replayed_tli;
    XLogRecoveryCtl->latest_xact_time = 0;
    XLogRecoveryCtl->current_chunk_start_time = 0;
    XLogRecoveryCtl->pause_state = RECOVERY_NOT_PAUSED;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);

    XLogReceiptTime = GetCurrentTimestamp();
    if (IsUnderOverhold)
        SendOverholdSignal(OH_RECOVERY_STARTED);
    CheckRecoveryConsistency();

    XLogRecord *record;
    if (redoStartPos < checkpointPos) {
        XLogPrefetcherBeginRead(xlogprefetcher, redoStartPos);
        record = ReadRecord(xlogprefetcher, PANIC, false, replayTLI);
        if (record != nullptr && (record->rmid != RM_XLOG_ID ||
                                  (record->info & XLINFO_RMGR_MASK) != XLOG_CHECKPOINT_REDO))
            ereport(FATAL, errmsg("unexpected record type found at redo point %X/%X",
                                  LSN_FORMAT_ARGS(xlogreader->readRecordStart)));
    } else {
        record = ReadRecord(xlogprefetcher, LOG, false, replayTLI);
    }

    bool reached_target = false;
    if (record == nullptr) {
        ereport(LOG, errmsg("redo is not required"));
    } else {
        ResourceUsageSnapshot usage;
        qz_rusage_init(&usage);
        inRedo = true;
        RmgrStartup();
        ereport(LOG, errmsg("redo starts at %X/%X", LSN_FORMAT_ARGS(xlogreader->readRecordStart)));
        if (!StandbyMode)
            begin_startup_progress_phase();

        do {
            long secs;
            int usecs;
            if (!StandbyMode && has_startup_progress_timeout_expired(&secs, &usecs))
                ereport(LOG, errmsg("redo in progress, elapsed time: %ld.%02d s, current LSN: "
                                    "%X/%X",
                                    secs, usecs / 10000,
                                    LSN_FORMAT_ARGS(xlogreader->readRecordStart)));
            ProcessStartupProcInterrupts();
            if (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED)
                recoveryPausesHere(false);
            if (recoveryStopsBefore(xlogreader)) {
                reached_target = true;
                break;
            }
            if (recoveryApplyDelay(xlogreader) && GetRecoveryPauseState() != RECOVERY_NOT_PAUSED)
                recoveryPausesHere(false);
            ApplyWalRecord(xlogreader, &replayTLI);
            if (recoveryStopsAfter(xlogreader)) {
                reached_target = true;
                break;
            }
            record = ReadRecord(xlogprefetcher, LOG, false, replayTLI);
        } while (record != nullptr);

        if (reached_target) {
            if (!reachedConsistency)
                ereport(FATAL, errmsg("requested recovery stop point is before consistent "
                                      "recovery point"));
            switch (recoveryTargetAction) {
                case RECOVERY_TARGET_ACTION_SHUTDOWN:
                    /* The exit code by which the overhold shuts the cluster down. */
                    proc_exit(3);
                case RECOVERY_TARGET_ACTION_PAUSE:
                    SetRecoveryPause(true);
                    recoveryPausesHere(true);
                    break;
                default:
                    break;
            }
        }
        RmgrCleanup();
        ereport(LOG, errmsg("redo done at %X/%X system usage: %s",
                            LSN_FORMAT_ARGS(xlogreader->readRecordStart), qz_rusage_show(&usage)));
        TimestampTz latest = GetLatestXTime();
        if (latest != 0)
            ereport(LOG, errmsg("last completed transaction was at log time %s",
                                timestamptz_to_str(latest)));
        inRedo = false;
    }

    if (ArchiveRecoveryRequested && recoveryTarget != RECOVERY_TARGET_UNSET && !reached_target)
        ereport(FATAL, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("recovery ended before configured recovery target was reached"));
}

/* The reason recovery stopped, for the new timeline's history file. */
static char *
recovery_stop_reason(void)
{
    char reason[200];
    const char *when = stopAfter ? "after" : "before";
    switch (recoveryTarget) {
        case RECOVERY_TARGET_XID:
            qz_snprintf(reason, sizeof(reason), "%s transaction %u", when, stopXid);
            break;
        case RECOVERY_TARGET_TIME:
            qz_snprintf(reason, sizeof(reason), "%s %s\n", when, timestamptz_to_str(stopTime));
            break;
        case RECOVERY_TARGET_LSN:
            qz_snprintf(reason, sizeof(reason), "%s LSN %X/%X\n", when, LSN_FORMAT_ARGS(stopPos));
            break;
        case RECOVERY_TARGET_NAME:
            qz_snprintf(reason, sizeof(reason), "at restore point \"%s\"", stopName);
            break;
        case RECOVERY_TARGET_IMMEDIATE:
            qz_snprintf(reason, sizeof(reason), "reached consistency");
            break;
        default:
            qz_snprintf(reason, sizeof(reason), "no recovery target specified");
            break;
    }
    return pstrdup(reason);
}

EndOfWalRecoveryInfo *
FinishWalRecovery(void)
{
    XLogShutdownWalRcv();
    StandbyMode = false;

    XLogRecPtr last;
    TimeLineID last_tli;
    if (InRecoveryHere) {
        SpinLockAcquire(&XLogRecoveryCtl->info_lock);
        last = XLogRecoveryCtl->last_replayed_read;
        last_tli = XLogRecoveryCtl->last_replayed_tli;
        SpinLockRelease(&XLogRecoveryCtl->info_lock);
        /* No record was replayed: the checkpoint record is the last one. */
        if (last == InvalidXLogRecPtr) {
            last = checkpointPos;
            last_tli = checkpointTimeline;
        }
    } else {
        last = checkpointPos;
        last_tli = checkpointTimeline;
    }
    XLogPrefetcherBeginRead(xlogprefetcher, last);
    (void) ReadRecord(xlogprefetcher, PANIC, false, last_tli);
    XLogRecPtr end_of_log = xlogreader->readRecordEnd;
    TimeLineID end_tli = xlogreader->segmentTimeline;

    if (ArchiveRecoveryRequested) {
        InArchiveRecovery = false;
        if (readSegmentFile >= 0) {
            close(readSegmentFile);
            readSegmentFile = -1;
        }
    }

    EndOfWalRecoveryInfo *info = (EndOfWalRecoveryInfo *) palloc0(sizeof(EndOfWalRecoveryInfo));
    if (end_of_log % XLOG_BLCKSZ != 0) {
        uint32 valid = (uint32) (end_of_log % XLOG_BLCKSZ);
        info->lastPageBeginPtr = end_of_log - valid;
        info->lastPage = (char *) palloc(XLOG_BLCKSZ);
        Assert(xlogreader->pageBytes >= valid);
        memcpy(info->lastPage, xlogreader->pageBuffer, valid);
    } else {
        info->lastPageBeginPtr = end_of_log;
        info->lastPage = nullptr;
    }
    info->recoveryStopReason = recovery_stop_reason();
    info->lastRec = last;
    info->lastRecTLI = last_tli;
    info->endOfLog = end_of_log;
    info->endOfLogTLI = end_tli;
    info->abortedRecPtr = abortedRecordPos;
    info->missingContrecPtr = missingContrecordPos;
    info->standby_signal_file_found = standbySignalFound;
    info->recovery_signal_file_found = recoverySignalFound;
    return info;
}

void
ShutdownWalRecovery(void)
{
    if (xlogprefetcher != nullptr) {
        XLogPrefetcherComputeStats(xlogprefetcher);
        XLogPrefetcherFree(xlogprefetcher);
        xlogprefetcher = nullptr;
    }
    if (readSegmentFile >= 0) {
        close(readSegmentFile);
        readSegmentFile = -1;
    }
    if (xlogreader != nullptr) {
        /* The decode buffer was ours, not the reader's. */
        char *decode_buffer = xlogreader->ownsDecodeBuffer ? nullptr : xlogreader->decodeBuffer;
        pfree(xlogreader->readerPrivate);
        XLogReaderFree(xlogreader);
        xlogreader = nullptr;
        if (decode_buffer != nullptr)
            pfree(decode_buffer);
        pfree(replayImageMasked);
        pfree(primaryImageMasked);
        replayImageMasked = primaryImageMasked = nullptr;
    }
    if (ArchiveRecoveryRequested) {
        (void) unlink(XLOGDIR "/RECOVERYXLOG");
        (void) unlink(XLOGDIR "/RECOVERYHISTORY");
        DisownLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
    }
}

/* ----------------------------------------------------------------
 * Reading records and pages
 * ----------------------------------------------------------------
 */

/* A repeated complaint about the same position in qz_wal is only worth DEBUG1. */
static int
emode_for_corrupt_record(int emode, XLogRecPtr position)
{
    if (readSource == XLOG_FROM_QZ_WAL && emode == LOG) {
        if (position == lastComplaint)
            emode = DEBUG1;
        else
            lastComplaint = position;
    }
    return emode;
}

static XLogRecord *
ReadRecord(XLogPrefetcher *prefetcher, int emode, bool fetching_ckpt, TimeLineID replayTLI)
{
    XLogReaderState *reader = XLogPrefetcherGetReader(prefetcher);
    RecoveryReadParams *params = (RecoveryReadParams *) reader->readerPrivate;
    params->fetching_ckpt = fetching_ckpt;
    params->emode = emode;
    params->randAccess = reader->readRecordStart == InvalidXLogRecPtr;
    params->replayTLI = replayTLI;
    sourceFailed = false;

    for (;;) {
        char *errormsg = nullptr;
        XLogRecord *record = XLogPrefetcherReadRecord(prefetcher, &errormsg);
        if (record == nullptr) {
            if (!ArchiveRecoveryRequested && reader->abortedRecordStart != InvalidXLogRecPtr) {
                /* A torn last record: the next start overwrites its missing continuation. */
                abortedRecordPos = reader->abortedRecordStart;
                missingContrecordPos = reader->missingContrecordAt;
            }
            if (readSegmentFile >= 0) {
                close(readSegmentFile);
                readSegmentFile = -1;
            }
            if (errormsg != nullptr)
                ereport(emode_for_corrupt_record(emode, reader->readRecordEnd),
                        errmsg_internal("%s", errormsg));
        } else if (!tliInHistory(reader->latestPageTimeline, expectedTimelines)) {
            char name[MAXFNAMELEN];
            XLogSegNo segment = XLByteToSeg(reader->latestPagePos, wal_segment_size);
            XLogFileName(name, reader->segmentTimeline, segment, wal_segment_size);
            ereport(emode_for_corrupt_record(emode, reader->readRecordEnd),
                    errmsg("unexpected timeline ID %u in WAL segment %s, LSN %X/%X, offset %u",
                           reader->latestPageTimeline, name,
                           LSN_FORMAT_ARGS(reader->latestPagePos),
                           XLogSegmentOffset(reader->latestPagePos, wal_segment_size)));
            record = nullptr;
        } else {
            return record;
        }

        sourceFailed = true;
        if (ArchiveRecoveryRequested && !InArchiveRecovery && !fetching_ckpt) {
            ereport(DEBUG1, errmsg_internal("reached end of WAL in qz_wal, entering archive "
                                            "recovery"));
            InArchiveRecovery = true;
            if (standbyRequested)
                EnableStandbyMode();
            SwitchIntoArchiveRecovery(reader->readRecordEnd, replayTLI);
            minRecoveryPos = reader->readRecordEnd;
            minRecoveryTimeline = replayTLI;
            CheckRecoveryConsistency();
            sourceFailed = false;
            currentSource = XLOG_FROM_ANY;
            continue;
        }
        if (StandbyMode && !CheckForStandbyTrigger())
            continue;
        return nullptr;
    }
}

static int
XLogPageRead(XLogReaderState *reader, XLogRecPtr page_pos, int wanted, XLogRecPtr record_pos,
             char *destination)
{
    RecoveryReadParams *params = (RecoveryReadParams *) reader->readerPrivate;
    int emode = params->emode;
    XLogSegNo segment = XLByteToSeg(page_pos, wal_segment_size);
    uint32 offset = XLogSegmentOffset(page_pos, wal_segment_size);

    if (readSegmentFile >= 0 && !XLByteInSeg(page_pos, readSegmentNumber, wal_segment_size)) {
        /* Long replays drive restartpoints by log volume. */
        if (ArchiveRecoveryRequested && IsUnderOverhold && XLogCheckpointNeeded(readSegmentNumber)) {
            (void) GetRedoRecPtr();
            if (XLogCheckpointNeeded(readSegmentNumber))
                RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
        }
        close(readSegmentFile);
        readSegmentFile = -1;
        readSource = XLOG_FROM_ANY;
    }
    readSegmentNumber = segment;

retry:
    if (readSegmentFile < 0 ||
        (readSource == XLOG_FROM_STREAM && streamedUpTo < page_pos + wanted)) {
        if (readSegmentFile >= 0 && reader->nonBlocking && readSource == XLOG_FROM_STREAM &&
            streamedUpTo < page_pos + wanted)
            return XLREAD_WOULDBLOCK;
        switch (WaitForWALToBecomeAvailable(page_pos + wanted, params->randAccess,
                                            params->fetching_ckpt, record_pos, params->replayTLI,
                                            reader->readRecordEnd, reader->nonBlocking)) {
            case XLREAD_WOULDBLOCK:
                return XLREAD_WOULDBLOCK;
            case XLREAD_FAIL:
                if (readSegmentFile >= 0)
                    close(readSegmentFile);
                readSegmentFile = -1;
                readLength = 0;
                readSource = XLOG_FROM_ANY;
                return XLREAD_FAIL;
            case XLREAD_SUCCESS:
                break;
        }
    }

    if (readSource == XLOG_FROM_STREAM &&
        XLogPageStart(page_pos) == XLogPageStart(streamedUpTo))
        readLength = XLogSegmentOffset(streamedUpTo, wal_segment_size) - offset;
    else
        readLength = XLOG_BLCKSZ;
    readSegmentOffset = offset;

    {
        int64 io_start = qzstat_prepare_io_time(track_wal_io_timing);
        qzstat_report_wait_start(WAIT_EVENT_WAL_READ);
        ssize_t done = pread(readSegmentFile, destination, XLOG_BLCKSZ, offset);
        qzstat_report_wait_end();
        qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_NORMAL, IOOP_READ, io_start, 1,
                                done > 0 ? (uint64) done : 0);
        if (done != XLOG_BLCKSZ) {
            char name[MAXFNAMELEN];
            int saved_errno = errno;
            XLogFileName(name, currentFileTimeline, readSegmentNumber, wal_segment_size);
            if (done < 0) {
                errno = saved_errno;
                ereport(emode_for_corrupt_record(emode, page_pos + wanted),
                        errcode_for_file_access(),
                        errmsg("could not read from WAL segment %s, LSN %X/%X, offset %u: %m",
                               name, LSN_FORMAT_ARGS(page_pos + wanted), offset));
            } else {
                ereport(emode_for_corrupt_record(emode, page_pos + wanted),
                        errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read from WAL segment %s, LSN %X/%X, offset %u: read "
                               "%d of %zu",
                               name, LSN_FORMAT_ARGS(page_pos + wanted), offset, (int) done,
                               (size_t) XLOG_BLCKSZ));
            }
            goto next_page_invalid;
        }
    }

    reader->segmentTimeline = currentFileTimeline;

    if (StandbyMode && offset == 0 &&
        !XLogReaderValidatePageHeader(reader, page_pos, destination)) {
        if (reader->errorText[0] != '\0')
            ereport(emode_for_corrupt_record(emode, page_pos), errmsg_internal("%s", reader->errorText));
        XLogReaderResetError(reader);
        goto next_page_invalid;
    }
    return (int) readLength;

next_page_invalid:
    if (reader->nonBlocking)
        return XLREAD_WOULDBLOCK;
    sourceFailed = true;
    if (readSegmentFile >= 0)
        close(readSegmentFile);
    readSegmentFile = -1;
    readLength = 0;
    readSource = XLOG_FROM_ANY;
    if (StandbyMode)
        goto retry;
    return XLREAD_FAIL;
}

static XLogPageReadResult
WaitForWALToBecomeAvailable(XLogRecPtr position, bool randAccess, bool fetching_ckpt,
                            XLogRecPtr record_pos, TimeLineID replayTLI, XLogRecPtr replayLSN,
                            bool nonblocking)
{
    bool startWalReceiver = false;
    bool waited_for_stream = false;

    if (!InArchiveRecovery)
        currentSource = XLOG_FROM_QZ_WAL;
    else if (currentSource == XLOG_FROM_ANY ||
             (!StandbyMode && currentSource == XLOG_FROM_STREAM)) {
        sourceFailed = false;
        currentSource = XLOG_FROM_ARCHIVE;
    }

    for (;;) {
        XLogSource oldSource = currentSource;
        bool startedFromFailure = sourceFailed;

        if (sourceFailed) {
            if (nonblocking)
                return XLREAD_WOULDBLOCK;
            switch (currentSource) {
                case XLOG_FROM_ARCHIVE:
                case XLOG_FROM_QZ_WAL:
                    if (StandbyMode && CheckForStandbyTrigger()) {
                        XLogShutdownWalRcv();
                        return XLREAD_FAIL;
                    }
                    if (!StandbyMode)
                        return XLREAD_FAIL;
                    currentSource = XLOG_FROM_STREAM;
                    startWalReceiver = true;
                    break;
                case XLOG_FROM_STREAM: {
                    if (WalRcvStreaming())
                        XLogShutdownWalRcv();
                    else
                        ResetInstallXLogFileSegmentActive();
                    if (recoveryTargetTimeLineGoal == RECOVERY_TARGET_TIMELINE_LATEST &&
                        rescanLatestTimeLine(replayTLI, replayLSN)) {
                        currentSource = XLOG_FROM_ARCHIVE;
                        break;
                    }
                    TimestampTz now = GetCurrentTimestamp();
                    if (!TimestampDifferenceExceeds(lastFailureTime, now,
                                                    wal_retrieve_retry_interval)) {
                        long wait = TimestampDifferenceMilliseconds(
                            now, TimestampTzPlusMilliseconds(lastFailureTime,
                                                             wal_retrieve_retry_interval));
                        ereport(LOG, errmsg("waiting for WAL to become available at %X/%X",
                                            LSN_FORMAT_ARGS(position)));
                        KnownAssignedTransactionIdsIdleMaintenance();
                        (void) WaitLatch(&XLogRecoveryCtl->recovery_wakeup_latch,
                                         WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_EXIT_ON_OVERHOLD_DEATH, wait,
                                         WAIT_EVENT_RECOVERY_RETRIEVE_RETRY_INTERVAL);
                        ResetLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
                        now = GetCurrentTimestamp();
                        ProcessStartupProcInterrupts();
                    }
                    lastFailureTime = now;
                    currentSource = XLOG_FROM_ARCHIVE;
                    break;
                }
                default:
                    elog(ERROR, "unexpected WAL source %d", currentSource);
            }
        } else if (currentSource == XLOG_FROM_QZ_WAL && InArchiveRecovery) {
            /* A file came from qz_wal; the next one is tried in the archive first. */
            currentSource = XLOG_FROM_ARCHIVE;
        }

        if (currentSource != oldSource)
            elog(DEBUG2, "switched WAL source from %s to %s after %s",
                 xlogSourceNames[oldSource], xlogSourceNames[currentSource],
                 startedFromFailure ? "failure" : "success");

        sourceFailed = false;
        switch (currentSource) {
            case XLOG_FROM_ARCHIVE:
            case XLOG_FROM_QZ_WAL:
                if (readSegmentFile >= 0) {
                    close(readSegmentFile);
                    readSegmentFile = -1;
                }
                if (randAccess)
                    currentFileTimeline = 0;
                readSegmentFile = XLogFileReadAnyTLI(
                    readSegmentNumber,
                    currentSource == XLOG_FROM_ARCHIVE ? XLOG_FROM_ANY : currentSource);
                if (readSegmentFile >= 0)
                    return XLREAD_SUCCESS;
                sourceFailed = true;
                break;

            case XLOG_FROM_STREAM: {
                if (pendingWalRcvRestart && !startWalReceiver) {
                    XLogShutdownWalRcv();
                    if (recoveryTargetTimeLineGoal == RECOVERY_TARGET_TIMELINE_LATEST)
                        rescanLatestTimeLine(replayTLI, replayLSN);
                    startWalReceiver = true;
                }
                pendingWalRcvRestart = false;
                if (startWalReceiver && PrimaryConnInfo != nullptr && PrimaryConnInfo[0] != '\0') {
                    XLogRecPtr start;
                    TimeLineID timeline;
                    if (fetching_ckpt) {
                        start = redoStartPos;
                        timeline = redoStartTimeline;
                    } else {
                        start = position;
                        timeline = tliOfPointInHistory(record_pos, expectedTimelines);
                        if (currentFileTimeline != 0 && timeline < currentFileTimeline)
                            elog(ERROR, "according to history file, WAL location %X/%X belongs "
                                        "to timeline %u, but previous recovered WAL file came "
                                        "from timeline %u",
                                 LSN_FORMAT_ARGS(position), timeline, currentFileTimeline);
                    }
                    currentFileTimeline = timeline;
                    SetInstallXLogFileSegmentActive();
                    RequestXLogStreaming(timeline, start, PrimaryConnInfo, PrimarySlotName,
                                         wal_receiver_create_temp_slot);
                    streamedUpTo = InvalidXLogRecPtr;
                }
                startWalReceiver = false;

                if (!WalRcvStreaming()) {
                    sourceFailed = true;
                    break;
                }
                bool have_data = position < streamedUpTo;
                if (!have_data) {
                    XLogRecPtr latest_chunk;
                    streamedUpTo = GetWalRcvFlushRecPtr(&latest_chunk, &streamTimeline);
                    if (position < streamedUpTo && streamTimeline == currentFileTimeline) {
                        have_data = true;
                        if (latest_chunk <= position) {
                            XLogReceiptTime = GetCurrentTimestamp();
                            SetCurrentChunkStartTime(XLogReceiptTime);
                        }
                    }
                }
                if (have_data) {
                    if (readSegmentFile < 0) {
                        if (expectedTimelines == nullptr)
                            expectedTimelines = readTimeLineHistory(recoveryTargetTLI);
                        readSegmentFile = XLogFileRead(readSegmentNumber, currentFileTimeline,
                                                       XLOG_FROM_STREAM, false);
                        continue;
                    }
                    readSource = receiptSource = XLOG_FROM_STREAM;
                    XLogReceiptFromStream = true;
                    return XLREAD_SUCCESS;
                }
                if (nonblocking)
                    return XLREAD_WOULDBLOCK;
                if (CheckForStandbyTrigger()) {
                    sourceFailed = true;
                    break;
                }
                if (!waited_for_stream) {
                    WalRcvForceReply();
                    KnownAssignedTransactionIdsIdleMaintenance();
                    XLogPrefetcherComputeStats(xlogprefetcher);
                    waited_for_stream = true;
                }
                (void) WaitLatch(&XLogRecoveryCtl->recovery_wakeup_latch,
                                 WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH, -1,
                                 WAIT_EVENT_RECOVERY_WAL_STREAM);
                ResetLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
                break;
            }
            default:
                elog(ERROR, "unexpected WAL source %d", currentSource);
        }

        if (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED)
            recoveryPausesHere(false);
        ProcessStartupProcInterrupts();
    }
}

static int
XLogFileRead(XLogSegNo segment, TimeLineID timeline, XLogSource source, bool notfoundOk)
{
    char name[MAXFNAMELEN];
    char activity[MAXFNAMELEN + 16];
    char path[MAXQZPATH];
    XLogFileName(name, timeline, segment, wal_segment_size);

    switch (source) {
        case XLOG_FROM_ARCHIVE:
            qz_snprintf(activity, sizeof(activity), "waiting for %s", name);
            set_ps_display(activity);
            if (!RestoreArchivedFile(path, name, "RECOVERYXLOG", wal_segment_size, inRedo))
                return -1;
            KeepFileRestoredFromArchive(path, name);
            qz_snprintf(path, sizeof(path), XLOGDIR "/%s", name);
            break;
        case XLOG_FROM_QZ_WAL:
        case XLOG_FROM_STREAM:
            XLogFilePath(path, timeline, segment, wal_segment_size);
            break;
        default:
            elog(ERROR, "invalid XLogFileRead source %d", source);
    }

    int fd = BasicOpenFile(path, O_RDONLY | O_BINARY);
    if (fd >= 0) {
        currentFileTimeline = timeline;
        qz_snprintf(activity, sizeof(activity), "recovering %s", name);
        set_ps_display(activity);
        readSource = receiptSource = source;
        if (source != XLOG_FROM_STREAM) {
            XLogReceiptTime = GetCurrentTimestamp();
            XLogReceiptFromStream = false;
        }
        return fd;
    }
    if (errno != ENOENT || !notfoundOk)
        ereport(PANIC, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
    return -1;
}

static int
XLogFileReadAnyTLI(XLogSegNo segment, XLogSource source)
{
    /* A history read here is kept only if a segment is found with it. */
    List *timelines = expectedTimelines != nullptr ? expectedTimelines
                                                   : readTimeLineHistory(recoveryTargetTLI);
    ListCell *cell;
    foreach(cell, timelines) {
        TimeLineHistoryEntry *entry = (TimeLineHistoryEntry *) lfirst(cell);
        TimeLineID timeline = entry->tli;
        if (timeline < currentFileTimeline)
            break;
        if (entry->begin != InvalidXLogRecPtr &&
            segment < XLByteToSeg(entry->begin, wal_segment_size))
            continue;
        if (source == XLOG_FROM_ANY || source == XLOG_FROM_ARCHIVE) {
            int fd = XLogFileRead(segment, timeline, XLOG_FROM_ARCHIVE, true);
            if (fd >= 0) {
                elog(DEBUG1, "got WAL segment from archive");
                if (expectedTimelines == nullptr)
                    expectedTimelines = timelines;
                return fd;
            }
        }
        if (source == XLOG_FROM_ANY || source == XLOG_FROM_QZ_WAL) {
            int fd = XLogFileRead(segment, timeline, XLOG_FROM_QZ_WAL, true);
            if (fd >= 0) {
                if (expectedTimelines == nullptr)
                    expectedTimelines = timelines;
                return fd;
            }
        }
    }

    char path[MAXQZPATH];
    XLogFilePath(path, recoveryTargetTLI, segment, wal_segment_size);
    errno = ENOENT;
    ereport(DEBUG2, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
    return -1;
}

static bool
rescanLatestTimeLine(TimeLineID replayTLI, XLogRecPtr replayLSN)
{
    TimeLineID newest = findNewestTimeLine(recoveryTargetTLI);
    if (newest == recoveryTargetTLI)
        return false;

    List *history = readTimeLineHistory(newest);
    TimeLineHistoryEntry *current = nullptr;
    ListCell *cell;
    foreach(cell, history) {
        TimeLineHistoryEntry *entry = (TimeLineHistoryEntry *) lfirst(cell);
        if (entry->tli == recoveryTargetTLI) {
            current = entry;
            break;
        }
    }
    if (current == nullptr) {
        ereport(LOG, errmsg("new timeline %u is not a child of database system timeline %u",
                            newest, replayTLI));
        return false;
    }
    if (current->end != InvalidXLogRecPtr && current->end < replayLSN) {
        ereport(LOG, errmsg("new timeline %u forked off current database system timeline %u "
                            "before current recovery point %X/%X",
                            newest, replayTLI, LSN_FORMAT_ARGS(replayLSN)));
        return false;
    }
    TimeLineID old_target = recoveryTargetTLI;
    recoveryTargetTLI = newest;
    expectedTimelines = history;
    restoreTimeLineHistoryFiles(old_target + 1, newest);
    ereport(LOG, errmsg("new target timeline is %u", recoveryTargetTLI));
    return true;
}

void
StartupRequestWalReceiverRestart(void)
{
    if (currentSource == XLOG_FROM_STREAM && WalRcvRunning()) {
        ereport(LOG, errmsg("WAL receiver process shutdown requested"));
        pendingWalRcvRestart = true;
    }
}

/* ----------------------------------------------------------------
 * Replay progress
 * ----------------------------------------------------------------
 */

XLogRecPtr
GetXLogReplayRecPtr(TimeLineID *timeline)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecPtr result = XLogRecoveryCtl->last_replayed_end;
    TimeLineID tli = XLogRecoveryCtl->last_replayed_tli;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (timeline != nullptr)
        *timeline = tli;
    return result;
}

XLogRecPtr
GetCurrentReplayRecPtr(TimeLineID *timeline)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecPtr result = XLogRecoveryCtl->replay_end;
    TimeLineID tli = XLogRecoveryCtl->replay_end_tli;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (timeline != nullptr)
        *timeline = tli;
    return result;
}

void
SetLatestXTime(TimestampTz xtime)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->latest_xact_time = xtime;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

TimestampTz
GetLatestXTime(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    TimestampTz result = XLogRecoveryCtl->latest_xact_time;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return result;
}

void
SetCurrentChunkStartTime(TimestampTz xtime)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->current_chunk_start_time = xtime;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

TimestampTz
GetCurrentChunkReplayStartTime(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    TimestampTz result = XLogRecoveryCtl->current_chunk_start_time;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return result;
}

void
GetXLogReceiptTime(TimestampTz *receipt_time, bool *from_stream)
{
    *receipt_time = XLogReceiptTime;
    *from_stream = XLogReceiptFromStream;
}

/* ----------------------------------------------------------------
 * Pause, hot standby and promotion
 * ----------------------------------------------------------------
 */

RecoveryPauseState
GetRecoveryPauseState(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    RecoveryPauseState state = (RecoveryPauseState) XLogRecoveryCtl->pause_state;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return state;
}

void
SetRecoveryPause(bool recovery_pause)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    if (!recovery_pause)
        XLogRecoveryCtl->pause_state = RECOVERY_NOT_PAUSED;
    else if (XLogRecoveryCtl->pause_state == RECOVERY_NOT_PAUSED)
        XLogRecoveryCtl->pause_state = RECOVERY_PAUSE_REQUESTED;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    if (!recovery_pause)
        ConditionVariableBroadcast(&XLogRecoveryCtl->not_paused);
}

/* A requested pause becomes a pause. */
static void
ConfirmRecoveryPaused(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    if (XLogRecoveryCtl->pause_state == RECOVERY_PAUSE_REQUESTED)
        XLogRecoveryCtl->pause_state = RECOVERY_PAUSED;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
}

void
SetHotStandbyActive(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->hot_standby_active = true;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    hotStandbyActiveHere = true;
}

bool
HotStandbyActive(void)
{
    if (hotStandbyActiveHere)
        return true;
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    hotStandbyActiveHere = XLogRecoveryCtl->hot_standby_active;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return hotStandbyActiveHere;
}

bool
PromoteIsTriggered(void)
{
    if (promoteTriggeredHere)
        return true;
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    promoteTriggeredHere = XLogRecoveryCtl->promote_triggered;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    return promoteTriggeredHere;
}

static void
SetPromoteIsTriggered(void)
{
    SpinLockAcquire(&XLogRecoveryCtl->info_lock);
    XLogRecoveryCtl->promote_triggered = true;
    SpinLockRelease(&XLogRecoveryCtl->info_lock);
    /* A pause must not outlive the promotion that ends recovery. */
    SetRecoveryPause(false);
    promoteTriggeredHere = true;
}

#define PROMOTE_SIGNAL_FILE "promote"

bool
CheckPromoteSignal(void)
{
    struct stat info;
    return stat(PROMOTE_SIGNAL_FILE, &info) == 0;
}

void
RemovePromoteSignalFiles(void)
{
    unlink(PROMOTE_SIGNAL_FILE);
}

bool
CheckForStandbyTrigger(void)
{
    if (promoteTriggeredHere)
        return true;
    if (IsPromoteSignaled() && CheckPromoteSignal()) {
        ereport(LOG, errmsg("received promote request"));
        RemovePromoteSignalFiles();
        ResetPromoteSignaled();
        SetPromoteIsTriggered();
        return true;
    }
    return false;
}

void
OwnRecoveryWakeupLatch(void)
{
    OwnLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
}

void
WakeupRecovery(void)
{
    SetLatch(&XLogRecoveryCtl->recovery_wakeup_latch);
}

void
XLogRequestWalReceiverReply(void)
{
    walReceiverReplyRequested = true;
}

void
recoveryPausesHere(bool end_of_recovery)
{
    if (!HotStandbyActive() || PromoteIsTriggered())
        return;

    if (end_of_recovery)
        ereport(LOG, errmsg("pausing at the end of recovery"),
                errhint("Execute qz_wal_replay_resume() to promote."));
    else
        ereport(LOG, errmsg("recovery has paused"),
                errhint("Execute qz_wal_replay_resume() to continue."));

    while (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED) {
        ProcessStartupProcInterrupts();
        if (CheckForStandbyTrigger())
            return;
        ConfirmRecoveryPaused();
        ConditionVariableTimedSleep(&XLogRecoveryCtl->not_paused, 1000,
                                    WAIT_EVENT_RECOVERY_PAUSE);
    }
    ConditionVariableCancelSleep();
}

void
RecoveryRequiresIntParameter(const char *param_name, int current_value, int primary_value)
{
    if (current_value >= primary_value)
        return;

    if (HotStandbyActive()) {
        bool warned_for_promote = false;
        ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("hot standby is not possible because of insufficient parameter settings"),
                errdetail("%s = %d is a lower setting than on the primary server, where its "
                          "value was %d.",
                          param_name, current_value, primary_value));
        SetRecoveryPause(true);
        ereport(LOG, errmsg("recovery has paused"),
                errdetail("If recovery is unpaused, the server will shut down."),
                errhint("You can then restart the server after making the necessary "
                        "configuration changes."));
        while (GetRecoveryPauseState() != RECOVERY_NOT_PAUSED) {
            ProcessStartupProcInterrupts();
            if (CheckForStandbyTrigger() && !warned_for_promote) {
                ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("promotion is not possible because of insufficient parameter "
                               "settings"),
                        errdetail("%s = %d is a lower setting than on the primary server, where "
                                  "its value was %d.",
                                  param_name, current_value, primary_value),
                        errhint("Restart the server after making the necessary configuration "
                                "changes."));
                warned_for_promote = true;
            }
            ConfirmRecoveryPaused();
            ConditionVariableTimedSleep(&XLogRecoveryCtl->not_paused, 1000,
                                        WAIT_EVENT_RECOVERY_PAUSE);
        }
        ConditionVariableCancelSleep();
    }

    ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("recovery aborted because of insufficient parameter settings"),
            errdetail("%s = %d is a lower setting than on the primary server, where its value "
                      "was %d.",
                      param_name, current_value, primary_value),
            errhint("You can restart the server after making the necessary configuration "
                    "changes."));
}

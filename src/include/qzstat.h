/*
 * qzstat.h
 *    Cumulative statistics.
 *
 * PLACEHOLDER until the statistics subsystem exists: only what the runtime core, the
 * storage layer, the access methods and the registry of shared-memory areas use is declared.
 */
#ifndef QZSTAT_H
#define QZSTAT_H

/* Why the session ended, as recorded in the database statistics. */
typedef enum SessionEndType
{
    DISCONNECT_NORMAL = 1,
    DISCONNECT_CLIENT_EOF = 2,
    DISCONNECT_FATAL = 3,
    DISCONNECT_KILLED = 4,
} SessionEndType;

extern QZ_EXPORT SessionEndType qzStatSessionEndCause;

/* Levels of the setting track_functions: which function calls are counted. */
typedef enum TrackFunctionsLevel
{
    TRACK_FUNC_OFF = 0,
    TRACK_FUNC_PL = 1,
    TRACK_FUNC_ALL = 2,
} TrackFunctionsLevel;

extern QZ_EXPORT int qzstat_track_functions;

struct FunctionCallRecord;

/* The timing of one function call, kept by the caller between start and end. */
typedef struct QzStat_FunctionCallUsage
{
    bool counted;       /* false when the call is not timed */
    int64 start_time_us; /* when the call started */
} QzStat_FunctionCallUsage;

/* Starts timing a call when track_functions exceeds the lookup's statistics level. */
void qzstat_init_function_usage(struct FunctionCallRecord *fcinfo,
                                QzStat_FunctionCallUsage *usage);
/* Ends it; a call that is not finished (more rows follow) is not counted as a new call. */
void qzstat_end_function_usage(QzStat_FunctionCallUsage *usage, bool finished);

/* Counts a deadlock in the current database's statistics. */
void qzstat_report_deadlock(void);
/* Counts a recovery conflict (its process-signal reason) in the database's statistics. */
void qzstat_report_recovery_conflict(int reason);
/* Counts a removed temporary file of filesize bytes in the database's statistics. */
void qzstat_report_tempfile(size_t filesize);

/* Sets up the process's statistics state and registers its flush at exit. */
/* Set when fixed-size statistics (the log usage counters) wait to be reported. */
extern QZ_EXPORT bool qzstat_report_fixed;

void qzstat_initialize(void);

/*
 * Flushes the process's pending statistics (all of them when force is set, else what can be
 * flushed without waiting); the milliseconds after which the next try is due, or 0 when
 * nothing is left pending.
 */
long qzstat_report_stat(bool force);
/* Counts the new session in the database's statistics. */
void qzstat_report_connect(Oid dboid);

/* Exit callback of a standalone process: writes the statistics file at a clean shutdown. */
void qzstat_before_server_shutdown(int code, Datum arg);

/* Size and create-or-attach of the cumulative statistics in the main segment. */
Size StatsShmemSize(void);
void StatsShmemInit(void);

/* What, where and how of one counted I/O operation. */
typedef enum IOObject
{
    IOOBJECT_RELATION = 0,
    IOOBJECT_TEMP_RELATION = 1,
    IOOBJECT_WAL = 2,
} IOObject;

typedef enum IOContext
{
    IOCONTEXT_BULKREAD = 0,
    IOCONTEXT_BULKWRITE = 1,
    IOCONTEXT_INIT = 2,
    IOCONTEXT_NORMAL = 3,
    IOCONTEXT_VACUUM = 4,
} IOContext;

typedef enum IOOp
{
    IOOP_EVICT = 0,
    IOOP_FSYNC = 1,
    IOOP_HIT = 2,
    IOOP_REUSE = 3,
    IOOP_WRITEBACK = 4,
    IOOP_EXTEND = 5,
    IOOP_READ = 6,
    IOOP_WRITE = 7,
} IOOp;

#define IOOBJECT_NUM_TYPES 3
#define IOCONTEXT_NUM_TYPES 5
#define IOOP_NUM_TYPES 8

/* The process's I/O operations not yet reported: counts, bytes and time by kind. */
typedef struct QzStat_PendingIO
{
    uint64 counts[IOOBJECT_NUM_TYPES][IOCONTEXT_NUM_TYPES][IOOP_NUM_TYPES];
    uint64 bytes[IOOBJECT_NUM_TYPES][IOCONTEXT_NUM_TYPES][IOOP_NUM_TYPES];
    int64 times[IOOBJECT_NUM_TYPES][IOCONTEXT_NUM_TYPES][IOOP_NUM_TYPES];
} QzStat_PendingIO;

extern QZ_EXPORT QzStat_PendingIO PendingIOStats;

/* The start time of an operation to be timed (nanoseconds), or 0 when timing is off. */
int64 qzstat_prepare_io_time(bool track_io_guc);

/* Counts count operations of bytes in all, adding the time since start_time when not 0. */
void qzstat_count_io_op_time(IOObject io_object, IOContext io_context, IOOp io_op,
                             int64 start_time, uint32 count, uint64 bytes);

/* Counts checksum failures found in a database's pages. */
void qzstat_report_checksum_failures_in_db(Oid dboid, int failurecount);

struct RelationData;

/* Prepares the statistics counters of a relation when it is opened. */
void qzstat_init_relation(struct RelationData *relation);
/* Drops the relation's cumulative statistics when the transaction commits. */
void qzstat_drop_relation(struct RelationData *relation);
/* Counts index entries returned by a scan of the index, and rows fetched through them. */
void qzstat_count_index_tuples(struct RelationData *index, int64 count);
void qzstat_count_heap_fetch(struct RelationData *index);
/* Table counters: rows inserted, sequential scans begun, rows returned by scans. */
void qzstat_count_heap_insert(struct RelationData *relation, int64 count);
void qzstat_count_heap_delete(struct RelationData *relation);
/* An update: heap-only or not, and whether the new version went to another page. */
void qzstat_count_heap_update(struct RelationData *relation, bool hot, bool new_page);
void qzstat_count_heap_scan(struct RelationData *relation);
void qzstat_count_heap_getnext(struct RelationData *relation);

/*
 * Statistics of the status-log caches: the index of an instance's counters by its name, and
 * the counting points of the cache.
 */
int qzstat_get_slru_index(const char *name);
void qzstat_count_slru_page_zeroed(int slru_idx);
void qzstat_count_slru_page_hit(int slru_idx);
void qzstat_count_slru_page_read(int slru_idx);
void qzstat_count_slru_page_written(int slru_idx);
void qzstat_count_slru_page_exists(int slru_idx);
void qzstat_count_slru_flush(int slru_idx);
void qzstat_count_slru_truncate(int slru_idx);

/* What the checkpointer did since it last reported. */
typedef struct QzStat_CheckpointerStats
{
    int64 slru_written;    /* status-log pages written by checkpoints */
    int64 buffers_written; /* shared buffers written by checkpoints */
} QzStat_CheckpointerStats;

extern QZ_EXPORT QzStat_CheckpointerStats PendingCheckpointerStats;

/* At start-up: statistics are discarded after a crash, else read back from disk. */
void qzstat_discard_stats(void);
void qzstat_restore_stats(void);
/* What the background writer did since it last reported. */
typedef struct QzStat_BgWriterStats
{
    int64 buf_written_clean; /* buffers written ahead of the clock hand */
    int64 maxwritten_clean;  /* rounds stopped by bgwriter_lru_maxpages */
    int64 buf_alloc;         /* buffers allocated by all processes */
} QzStat_BgWriterStats;

extern QZ_EXPORT QzStat_BgWriterStats PendingBgWriterStats;
/* Folds the transaction's counters into the session's. */
void AtEOXact_QzStat(bool isCommit, bool parallel);
/* Folds a subtransaction's counters into its parent's (or counts them as aborted). */
void AtEOSubXact_QzStat(bool isCommit, int nestDepth);

/* The statistics entries to drop with the commit (or abort); *items is null if none. */
struct xl_xact_stats_item;
int qzstat_get_transactional_drops(bool isCommit, struct xl_xact_stats_item **items);

/* Drops the entries a replayed commit or abort lists. */
void qzstat_execute_transactional_drops(int ndrops, struct xl_xact_stats_item *items, bool is_redo);

#endif /* QZSTAT_H */

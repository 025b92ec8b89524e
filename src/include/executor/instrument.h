/*
 * executor/instrument.h
 *    Run-time counters of plan nodes, triggers and whole queries, and the process-wide
 *    usage counters of buffers and of the log that the buffer manager and log insertion add
 *    to.
 *
 * Times are kept as raw ticks of the high-resolution counter (0: not started) and turned
 * into seconds only at the end of a loop or for the first-row time, so that starting and
 * stopping a node around every row costs only copies and subtractions.
 */
#ifndef EXECUTOR_INSTRUMENT_H
#define EXECUTOR_INSTRUMENT_H

/* Instrumentation option bits (a query's instrument_options). */
#define INSTR_TIMER 0x1   /* time nodes */
#define INSTR_BUFFERS 0x2 /* count buffer usage */
#define INSTR_ROWS 0x4    /* count rows only, without reading the clock */
#define INSTR_WAL 0x8     /* count log usage */

typedef struct BufferUsage
{
    int64 shared_hit;     /* blocks of the shared buffer pool */
    int64 shared_read;
    int64 shared_dirtied;
    int64 shared_written;
    int64 local_hit;      /* process-local buffers of temporary tables */
    int64 local_read;
    int64 local_dirtied;
    int64 local_written;
    int64 temp_read;      /* blocks of temporary files */
    int64 temp_written;
    int64 shared_read_time; /* ticks spent reading and writing each kind */
    int64 shared_write_time;
    int64 local_read_time;
    int64 local_write_time;
    int64 temp_read_time;
    int64 temp_write_time;
} BufferUsage;

typedef struct WalUsage
{
    int64 wal_records;      /* records written */
    int64 wal_fpi;          /* full-page images */
    uint64 wal_bytes;       /* bytes of records */
    int64 wal_buffers_full; /* times a full log buffer had to be written first */
} WalUsage;

/* The process's totals; they only grow during its life. */
extern QZ_EXPORT BufferUsage qzBufferUsage;
extern QZ_EXPORT WalUsage qzWalUsage;

/* The counters of one plan node, trigger or query. A loop is (start, stop)* then end. */
typedef struct Instrumentation
{
    bool timer_on;           /* time this node */
    bool buffers_on;         /* count buffer usage */
    bool wal_on;             /* count log usage */
    bool async_mode;         /* the node runs asynchronously */
    bool running;            /* a call of the current loop has completed */
    int64 start_ticks;       /* start of the current call; 0 outside a call */
    int64 elapsed_ticks;     /* time of the current loop */
    double first_row_time;   /* seconds until the first row of the current loop */
    double row_count;        /* rows of the current loop */
    BufferUsage buffers_at_start;
    WalUsage wal_at_start;
    double total_startup;    /* first-row times of finished loops, summed (seconds) */
    double total_time;       /* times of finished loops, summed (seconds) */
    double total_rows;       /* rows of finished loops */
    double total_rows2;      /* a second, node-specific row count */
    double loops;            /* finished loops */
    double filtered1;        /* rows removed by the scan or join filter */
    double filtered2;        /* rows removed by other filters */
    BufferUsage buffers;     /* buffer usage of all calls */
    WalUsage wal;            /* log usage of all calls */
} Instrumentation;

/* The high-resolution counter now, and a tick count in seconds (truncated to whole ns). */
int64 InstrTicksNow(void);
double InstrTicksToSeconds(int64 ticks);
/* The same conversion for a counter of the given frequency (ticks per second). */
double InstrTicksToSecondsAt(int64 ticks, int64 frequency);

/* count zeroed records whose flags follow the options; async marks asynchronous nodes. */
Instrumentation *InstrAlloc(int32 count, int32 instrument_options, bool async_mode);
void InstrInit(Instrumentation *instr, int32 instrument_options);
void InstrStartNode(Instrumentation *instr);
void InstrStopNode(Instrumentation *instr, double rows);
void InstrUpdateTupleCount(Instrumentation *instr, double rows);
void InstrEndLoop(Instrumentation *instr);
/* Adds a worker's record to the leader's. */
void InstrAggNode(Instrumentation *dst, const Instrumentation *add);

/* In a parallel worker: remember the counters at the start, hand back the difference. */
void InstrStartParallelQuery(void);
void InstrEndParallelQuery(BufferUsage *bufusage, WalUsage *walusage);
/* In the leader, once per finished worker: add its usage to this process's counters. */
void InstrAccumParallelQuery(const BufferUsage *bufusage, const WalUsage *walusage);

/* dst += add - sub, counter by counter. */
void BufferUsageAccumDiff(BufferUsage *dst, const BufferUsage *add, const BufferUsage *sub);
void WalUsageAccumDiff(WalUsage *dst, const WalUsage *add, const WalUsage *sub);

#endif /* EXECUTOR_INSTRUMENT_H */

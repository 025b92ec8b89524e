/*
 * executor/instrument.h
 *    Per-process usage counters: buffers, which instrumentation reads before and after the
 *    work it measures, and how much log the process generated.
 *
 * PLACEHOLDER until executor instrumentation exists: only the counters that the buffer
 * manager and log insertion add to.
 */
#ifndef EXECUTOR_INSTRUMENT_H
#define EXECUTOR_INSTRUMENT_H

typedef struct BufferUsage
{
    int64 shared_blks_hit;
    int64 shared_blks_read;
    int64 shared_blks_dirtied;
    int64 shared_blks_written;
    int64 local_blks_hit;
    int64 local_blks_read;
    int64 local_blks_dirtied;
    int64 local_blks_written;
    /* Stand-in until instrumentation is built: the temporary-file counters. */
    int64 temp_read;       /* blocks read from temporary files */
    int64 temp_written;    /* blocks written to temporary files */
    int64 temp_read_time;  /* time spent in those reads, in nanoseconds */
    int64 temp_write_time; /* and in those writes */
} BufferUsage;

extern QZ_EXPORT BufferUsage qzBufferUsage;
typedef struct WalUsage
{
    int64 wal_records;      /* records written */
    int64 wal_fpi;          /* full-page images */
    uint64 wal_bytes;       /* bytes of records */
    int64 wal_buffers_full; /* times a full log buffer had to be written first */
} WalUsage;

/* The process's totals; they only grow during its life. */
extern QZ_EXPORT WalUsage qzWalUsage;

#endif /* EXECUTOR_INSTRUMENT_H */

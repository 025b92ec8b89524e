/*
 * executor/instrument.h
 *    Usage counters of the process: how much log it generated.
 *
 * PLACEHOLDER until the executor's instrumentation exists: only the process-wide log usage
 * counters, which log insertion adds to.
 */
#ifndef EXECUTOR_INSTRUMENT_H
#define EXECUTOR_INSTRUMENT_H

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

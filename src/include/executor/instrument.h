/*
 * executor/instrument.h
 *    Per-process counters of buffer usage, which instrumentation reads before and after the
 *    work it measures.
 *
 * PLACEHOLDER until executor instrumentation exists: only the counters that the buffer
 * manager increments.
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
} BufferUsage;

extern QZ_EXPORT BufferUsage qzBufferUsage;

#endif /* EXECUTOR_INSTRUMENT_H */

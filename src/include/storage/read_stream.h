/*
 * storage/read_stream.h
 *    Read streams: a sequence of block numbers, produced on demand by a callback, turned into
 *    a sequence of pinned buffers in the same order, read ahead of the consumer with runs of
 *    consecutive blocks combined into single reads.
 */
#ifndef STORAGE_READ_STREAM_H
#define STORAGE_READ_STREAM_H

#include "storage/bufmgr.h"

/* Creation flags. */
#define READ_STREAM_DEFAULT 0x00
#define READ_STREAM_MAINTENANCE 0x01   /* use the maintenance I/O concurrency */
#define READ_STREAM_SEQUENTIAL 0x02    /* a hint; nothing here depends on it */
#define READ_STREAM_FULL 0x04          /* the whole relation is read: full-size reads at once */
#define READ_STREAM_USE_BATCHING 0x08  /* the callback may run in I/O batch mode */

typedef struct read_stream read_stream;

/* The next block number of the stream, or InvalidBlockNumber at its end. */
typedef BlockNumber (*ReadStreamBlockNumberCB)(read_stream *stream, void *callback_private_data,
                                               void *per_buffer_data);

/* The data of block_range_read_stream_cb: blocks current_blocknum up to last_exclusive. */
typedef struct BlockRangeReadStreamPrivate
{
    BlockNumber current_blocknum;
    BlockNumber last_exclusive;
} BlockRangeReadStreamPrivate;

BlockNumber block_range_read_stream_cb(read_stream *stream, void *callback_private_data,
                                       void *per_buffer_data);

read_stream *read_stream_begin_relation(int flags, BufferAccessStrategy strategy,
                                        Relation relation, ForkNumber fork,
                                        ReadStreamBlockNumberCB callback,
                                        void *callback_private_data,
                                        size_t per_buffer_data_size);
read_stream *read_stream_begin_smgr_relation(int flags, BufferAccessStrategy strategy,
                                             struct SMgrRelationData *storage, char persistence,
                                             ForkNumber fork, ReadStreamBlockNumberCB callback,
                                             void *callback_private_data,
                                             size_t per_buffer_data_size);
/* The next buffer, pinned for the caller; InvalidBuffer at the end. */
Buffer read_stream_next_buffer(read_stream *stream, void **per_buffer_data);
/* The next block number straight from the callback, without reading it. */
BlockNumber read_stream_next_block(read_stream *stream, BufferAccessStrategy *strategy);
/* Releases everything and rewinds, so that the callback can start a new sequence. */
void read_stream_reset(read_stream *stream);
void read_stream_end(read_stream *stream);

#endif /* STORAGE_READ_STREAM_H */

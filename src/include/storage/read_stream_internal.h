/*
 * storage/read_stream_internal.h
 *    The layout of a read stream, for the stream's own code and the tests that watch its
 *    look-ahead.
 */
#ifndef STORAGE_READ_STREAM_INTERNAL_H
#define STORAGE_READ_STREAM_INTERNAL_H

#include "storage/read_stream.h"

/* One read in flight: where its first buffer sits in the queue, and its request. */
typedef struct ReadStreamIO
{
    int16 buffer_index;
    ReadBuffersRequest op;
} ReadStreamIO;

/*
 * The buffer queue is circular, queue_size entries long, followed by an overflow zone of
 * io_combine_limit - 1 entries: a read that starts near the end gets its buffers as one array,
 * and the entries that spill past the end are copied to the front, where the consumer finds
 * them; both copies are cleared when the consumer takes the buffer.
 */
struct read_stream
{
    int16 max_ios;             /* reads in flight at once, at least 1 */
    int16 io_combine_limit;    /* most blocks one read covers */
    int16 ios_in_progress;     /* started and not yet waited for */
    int16 queue_size;          /* max_pinned_buffers + 1 */
    int16 max_pinned_buffers;
    int16 forwarded_buffers;   /* pins already held for the head of the pending read */
    int16 pinned_buffers;      /* pinned and not yet handed out; forwarded ones excluded */
    int16 distance;            /* look-ahead goal in blocks; 0 at the end of the stream */
    int16 initialized_buffers; /* queue entries ever set; those beyond hold garbage */
    int read_buffers_flags;
    bool batch_mode;
    bool temporary;
    BlockNumber ungotten_blocknum; /* taken from the callback, not yet used */

    ReadStreamBlockNumberCB callback;
    void *callback_private_data;

    BlockNumber pending_read_blocknum; /* the read being assembled */
    int16 pending_read_nblocks;

    size_t per_buffer_data_size;
    void *per_buffer_data;

    ReadStreamIO *ios;
    int16 oldest_io_index;
    int16 next_io_index;

    bool fast_path; /* everything is cached: one buffer, one block at a time */

    int16 oldest_buffer_index;
    int16 next_buffer_index;
    Buffer buffers[1]; /* queue_size + io_combine_limit - 1 entries */
};

#endif /* STORAGE_READ_STREAM_INTERNAL_H */

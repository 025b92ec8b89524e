/*
 * read_stream.cpp
 *    Read streams: block numbers from a callback become pinned buffers, in the callback's
 *    order, read ahead through the buffer manager's two-step reads.
 *
 * Look-ahead keeps up to `distance` blocks pinned or pending. Consecutive block numbers grow
 * one pending read until it reaches the combine limit; it is held back at the distance so
 * that it can still grow once the consumer takes more buffers. The distance doubles each
 * time the consumer has to wait for a read, shrinks by one each time a started read needed no
 * I/O, and settles at 1 when everything is cached, where the fast path hands out one buffer
 * at a time without touching the queue.
 *
 * Invariants:
 *  - pinned_buffers counts the queue entries from oldest_buffer_index up to (not including)
 *    next_buffer_index; forwarded buffers follow them, pinned by the buffer manager for blocks
 *    a shortened read left out, and are the head of the next read;
 *  - every other queue entry within initialized_buffers is InvalidBuffer, so a read is always
 *    given a run of empty entries after its forwarded ones;
 *  - reads in flight are waited for in the order they were started, each when the consumer
 *    reaches its first buffer.
 * The stream raises no error of its own. An error of the callback or of a read leaves the queue
 * consistent, so the stream can be reset; the buffer being handed out when the look-ahead
 * fails is released first, since it is in neither the queue nor the caller's hands.
 */
#include "norvex.h"

#include "catalog/catalog.h"
#include "miscadmin.h"
#include "storage/aio.h"
#include "storage/read_stream_internal.h"
#include "storage/smgr.h"
#include "utils/guc_vars.h"
#include "utils/rel.h"
#include "utils/spccache.h"

/* Queue indexes are 16-bit: the queue and its overflow zone stay below this. */
#define READ_STREAM_MAX_QUEUE 32766

static inline void *
get_per_buffer_data(read_stream *stream, int16 index)
{
    return (char *) stream->per_buffer_data + stream->per_buffer_data_size * (size_t) index;
}

static inline BlockNumber
read_stream_get_block(read_stream *stream, void *per_buffer_data)
{
    BlockNumber block = stream->ungotten_blocknum;

    if (block != InvalidBlockNumber) {
        stream->ungotten_blocknum = InvalidBlockNumber;
        return block;
    }
    return stream->callback(stream, stream->callback_private_data, per_buffer_data);
}

/* Clears a queue entry and its copy in the overflow zone. */
static inline void
clear_queue_entry(read_stream *stream, int16 index)
{
    stream->buffers[index] = InvalidBuffer;
    if (index < stream->io_combine_limit - 1)
        stream->buffers[stream->queue_size + index] = InvalidBuffer;
}

/* Starts (part of) the pending read; false when the pin allowance refuses it for now. */
static bool
read_stream_start_pending_read(read_stream *stream)
{
    Assert(stream->pending_read_nblocks > 0);
    Assert(stream->pending_read_nblocks <= stream->io_combine_limit);
    Assert(stream->ios_in_progress < stream->max_ios);

    uint32 allowance = stream->temporary ? GetAdditionalLocalPinLimit() : GetAdditionalPinLimit();
    int limit = (int) Min(allowance, (uint32) INT16_MAX);
    limit = Min(limit + stream->forwarded_buffers, INT16_MAX);
    /* With nothing pinned the stream must make progress, whatever the allowance. */
    if (limit == 0 && stream->pinned_buffers == 0)
        limit = 1;

    int requested = stream->pending_read_nblocks;
    if (limit < requested) {
        int reduced = stream->pinned_buffers + limit;
        if (stream->distance > reduced)
            stream->distance = (int16) reduced;
        if (stream->pinned_buffers > 0)
            return false;
        requested = limit;
    }

    int16 buffer_index = stream->next_buffer_index;
    int16 io_index = stream->next_io_index;
    while (stream->initialized_buffers < buffer_index + requested)
        stream->buffers[stream->initialized_buffers++] = InvalidBuffer;

    int nblocks = requested;
    bool need_wait = StartReadBuffers(&stream->ios[io_index].op, &stream->buffers[buffer_index],
                                      stream->pending_read_blocknum, &nblocks,
                                      stream->read_buffers_flags);
    stream->pinned_buffers += (int16) nblocks;

    if (need_wait) {
        stream->ios[io_index].buffer_index = buffer_index;
        if (++stream->next_io_index == stream->max_ios)
            stream->next_io_index = 0;
        stream->ios_in_progress++;
    } else if (stream->distance > 1) {
        /* Everything was cached: look less far ahead. */
        stream->distance--;
    }

    /* Blocks the buffer manager pinned beyond the shortened read are kept for the next. */
    int forwarded = 0;
    while (nblocks + forwarded < requested &&
           stream->buffers[buffer_index + nblocks + forwarded] != InvalidBuffer)
        forwarded++;
    stream->forwarded_buffers = (int16) forwarded;

    int end = buffer_index + nblocks + forwarded;
    if (end > stream->queue_size)
        memcpy(&stream->buffers[0], &stream->buffers[stream->queue_size],
               sizeof(Buffer) * (size_t) (end - stream->queue_size));

    buffer_index += (int16) nblocks;
    if (buffer_index >= stream->queue_size)
        buffer_index -= stream->queue_size;
    stream->next_buffer_index = buffer_index;
    stream->pending_read_blocknum += (BlockNumber) nblocks;
    stream->pending_read_nblocks -= (int16) nblocks;
    return true;
}

static void
read_stream_look_ahead(read_stream *stream)
{
    if (stream->batch_mode)
        qzaio_enter_batchmode();

    while (stream->ios_in_progress < stream->max_ios &&
           stream->pinned_buffers + stream->pending_read_nblocks < stream->distance) {
        if (stream->pending_read_nblocks == stream->io_combine_limit) {
            read_stream_start_pending_read(stream);
            continue;
        }

        int buffer_index = stream->next_buffer_index + stream->pending_read_nblocks;
        if (buffer_index >= stream->queue_size)
            buffer_index -= stream->queue_size;
        BlockNumber block = read_stream_get_block(stream,
                                                  get_per_buffer_data(stream, (int16) buffer_index));
        if (block == InvalidBlockNumber) {
            stream->distance = 0;
            break;
        }

        if (stream->pending_read_nblocks > 0 &&
            stream->pending_read_blocknum + (BlockNumber) stream->pending_read_nblocks == block) {
            stream->pending_read_nblocks++;
            continue;
        }

        while (stream->pending_read_nblocks > 0) {
            if (!read_stream_start_pending_read(stream) ||
                stream->ios_in_progress == stream->max_ios) {
                /* Out of pins or of read slots: keep the block for later. */
                stream->ungotten_blocknum = block;
                if (stream->batch_mode)
                    qzaio_exit_batchmode();
                return;
            }
        }
        stream->pending_read_blocknum = block;
        stream->pending_read_nblocks = 1;
    }

    /*
     * Start the pending read now only if it cannot grow any more, or if the consumer would
     * otherwise find nothing; else it waits to grow to full size.
     */
    if (stream->pending_read_nblocks > 0 && stream->ios_in_progress < stream->max_ios &&
        (stream->pending_read_nblocks == stream->io_combine_limit ||
         (stream->pending_read_nblocks >= stream->distance && stream->pinned_buffers == 0) ||
         stream->distance == 0))
        read_stream_start_pending_read(stream);

    if (stream->batch_mode)
        qzaio_exit_batchmode();
}

static read_stream *
read_stream_begin_impl(int flags, BufferAccessStrategy strategy, Relation relation,
                       SMgrRelation storage, char persistence, ForkNumber fork,
                       ReadStreamBlockNumberCB callback, void *callback_private_data,
                       size_t per_buffer_data_size)
{
    Oid tablespace = storage->locator.locator.spcOid;
    int max_ios;

    /* Catalogs, and processes without a database, cannot look up tablespace settings. */
    if (!OidIsValid(MyDatabaseId) ||
        (relation != nullptr && IsCatalogRelationOid(RelationGetRelid(relation))) ||
        IsCatalogRelationOid(storage->locator.locator.relNumber))
        max_ios = effective_io_concurrency;
    else if (flags & READ_STREAM_MAINTENANCE)
        max_ios = get_tablespace_maintenance_io_concurrency(tablespace);
    else
        max_ios = get_tablespace_io_concurrency(tablespace);
    max_ios = Min(max_ios, INT16_MAX);

    int combine_limit = io_combine_limit;
    combine_limit = Max(1, Min(combine_limit, MAX_IO_COMBINE_LIMIT));
    int overflow = combine_limit - 1;

    bool temporary = SmgrIsTemp(storage);
    int64 max_pinned = (int64) (max_ios + 1) * combine_limit;
    max_pinned = Min(max_pinned, (int64) (READ_STREAM_MAX_QUEUE - overflow));
    max_pinned = Min(max_pinned, (int64) GetAccessStrategyPinLimit(strategy));
    max_pinned = Min(max_pinned, (int64) (temporary ? GetLocalPinLimit() : GetPinLimit()));
    max_pinned = Max(max_pinned, (int64) 1);
    int queue_size = (int) max_pinned + 1;
    int io_records = Max(1, max_ios);

    Size header_size = MAXALIGN(offsetof(read_stream, buffers) +
                                sizeof(Buffer) * (size_t) (queue_size + overflow));
    Size ios_size = MAXALIGN(sizeof(ReadStreamIO) * (size_t) io_records);
    Size data_size = MAXALIGN(per_buffer_data_size * (size_t) queue_size);
    char *memory = (char *) palloc(header_size + ios_size + data_size);
    read_stream *stream = (read_stream *) memory;
    memset(stream, 0, offsetof(read_stream, buffers));
    stream->ios = (ReadStreamIO *) (memory + header_size);
    if (per_buffer_data_size > 0)
        stream->per_buffer_data = memory + header_size + ios_size;

    if (max_ios == 0) {
        /* No concurrency: every read is synchronous, through one record. */
        max_ios = 1;
        stream->read_buffers_flags = RB_SYNCHRONOUSLY;
    }
    stream->max_ios = (int16) max_ios;
    stream->io_combine_limit = (int16) combine_limit;
    stream->max_pinned_buffers = (int16) max_pinned;
    stream->queue_size = (int16) queue_size;
    stream->batch_mode = (flags & READ_STREAM_USE_BATCHING) != 0;
    stream->temporary = temporary;
    stream->ungotten_blocknum = InvalidBlockNumber;
    stream->callback = callback;
    stream->callback_private_data = callback_private_data;
    stream->per_buffer_data_size = per_buffer_data_size;
    stream->distance = (flags & READ_STREAM_FULL) ? (int16) Min(max_pinned, (int64) combine_limit)
                                                  : 1;

    for (int i = 0; i < max_ios; i++) {
        ReadBuffersRequest *op = &stream->ios[i].op;
        memset(op, 0, sizeof(*op));
        op->relation = relation;
        op->storage = storage;
        op->persistence = persistence;
        op->fork = fork;
        op->strategy = strategy;
    }
    return stream;
}

read_stream *
read_stream_begin_relation(int flags, BufferAccessStrategy strategy, Relation relation,
                           ForkNumber fork, ReadStreamBlockNumberCB callback,
                           void *callback_private_data, size_t per_buffer_data_size)
{
    return read_stream_begin_impl(flags, strategy, relation, RelationGetSmgr(relation),
                                  relation->class_row->relpersistence, fork, callback,
                                  callback_private_data, per_buffer_data_size);
}

read_stream *
read_stream_begin_smgr_relation(int flags, BufferAccessStrategy strategy, SMgrRelation storage,
                                char persistence, ForkNumber fork,
                                ReadStreamBlockNumberCB callback, void *callback_private_data,
                                size_t per_buffer_data_size)
{
    return read_stream_begin_impl(flags, strategy, nullptr, storage, persistence, fork, callback,
                                  callback_private_data, per_buffer_data_size);
}

/* The fast path: one pinned buffer, everything cached, no per-buffer data. */
static Buffer
read_stream_next_buffer_fast(read_stream *stream)
{
    int16 oldest = stream->oldest_buffer_index;
    Buffer buffer = stream->buffers[oldest];
    BlockNumber next = read_stream_get_block(stream, nullptr);

    if (next != InvalidBlockNumber) {
        /* The next block goes into the entry the caller's buffer leaves. */
        if (!StartReadBuffer(&stream->ios[0].op, &stream->buffers[oldest], next,
                             stream->read_buffers_flags))
            return buffer;
        stream->ios[0].buffer_index = oldest;
        stream->oldest_io_index = 0;
        stream->next_io_index = stream->max_ios > 1 ? 1 : 0;
        stream->ios_in_progress = 1;
        stream->fast_path = false;
        return buffer;
    }

    stream->distance = 0;
    stream->pinned_buffers = 0;
    stream->oldest_buffer_index = stream->next_buffer_index;
    stream->buffers[oldest] = InvalidBuffer;
    stream->fast_path = false;
    return buffer;
}

Buffer
read_stream_next_buffer(read_stream *stream, void **per_buffer_data)
{
    if (stream->fast_path)
        return read_stream_next_buffer_fast(stream);

    if (stream->pinned_buffers == 0) {
        if (stream->distance == 0)
            return InvalidBuffer;
        read_stream_look_ahead(stream);
        if (stream->pinned_buffers == 0)
            return InvalidBuffer;
    }

    int16 oldest = stream->oldest_buffer_index;
    Buffer buffer = stream->buffers[oldest];
    Assert(buffer != InvalidBuffer);
    if (per_buffer_data != nullptr)
        *per_buffer_data = get_per_buffer_data(stream, oldest);

    if (stream->ios_in_progress > 0 && stream->ios[stream->oldest_io_index].buffer_index == oldest) {
        WaitReadBuffers(&stream->ios[stream->oldest_io_index].op);
        stream->ios_in_progress--;
        if (++stream->oldest_io_index == stream->max_ios)
            stream->oldest_io_index = 0;
        /* The consumer had to wait: look further ahead. */
        int doubled = stream->distance * 2;
        stream->distance = (int16) Min(doubled, (int) stream->max_pinned_buffers);
    }

    clear_queue_entry(stream, oldest);
    stream->pinned_buffers--;
    if (++oldest == stream->queue_size)
        oldest = 0;
    stream->oldest_buffer_index = oldest;

    QZ_TRY();
    {
        read_stream_look_ahead(stream);
    }
    QZ_CATCH();
    {
        /*
         * The buffer has left the queue but never reached the caller: its pin goes now, so
         * that a caller who resets the stream after the error holds nothing of it.
         */
        ReleaseBuffer(buffer);
        qz_re_throw();
    }
    QZ_END_TRY();

    if (stream->ios_in_progress == 0 && stream->forwarded_buffers == 0 &&
        stream->pinned_buffers == 1 && stream->distance == 1 &&
        stream->pending_read_nblocks == 0 && stream->per_buffer_data_size == 0) {
        /* The fast path reuses the entry in place, so no stale copy of it may remain. */
        int16 index = stream->oldest_buffer_index;
        if (index < stream->io_combine_limit - 1)
            stream->buffers[stream->queue_size + index] = InvalidBuffer;
        stream->fast_path = true;
    }
    return buffer;
}

BlockNumber
read_stream_next_block(read_stream *stream, BufferAccessStrategy *strategy)
{
    *strategy = stream->ios[0].op.strategy;
    return read_stream_get_block(stream, nullptr);
}

void
read_stream_reset(read_stream *stream)
{
    stream->distance = 0;
    stream->ungotten_blocknum = InvalidBlockNumber;
    stream->fast_path = false;

    /* Waits for the reads still in flight and releases what they pinned. */
    Buffer buffer;
    while ((buffer = read_stream_next_buffer(stream, nullptr)) != InvalidBuffer)
        ReleaseBuffer(buffer);

    /* Blocks of the old sequence that were never started are forgotten. */
    stream->pending_read_nblocks = 0;

    int16 index = stream->next_buffer_index;
    while (index < stream->initialized_buffers && stream->buffers[index] != InvalidBuffer) {
        Assert(stream->forwarded_buffers > 0);
        stream->forwarded_buffers--;
        ReleaseBuffer(stream->buffers[index]);
        clear_queue_entry(stream, index);
        if (++index == stream->queue_size)
            index = 0;
    }
    Assert(stream->forwarded_buffers == 0);
    Assert(stream->pinned_buffers == 0);
    Assert(stream->ios_in_progress == 0);
    stream->forwarded_buffers = 0;

    stream->distance = 1;
}

void
read_stream_end(read_stream *stream)
{
    read_stream_reset(stream);
    pfree(stream);
}

BlockNumber
block_range_read_stream_cb(read_stream *stream, void *callback_private_data,
                           void *per_buffer_data)
{
    BlockRangeReadStreamPrivate *range = (BlockRangeReadStreamPrivate *) callback_private_data;

    if (range->current_blocknum < range->last_exclusive)
        return range->current_blocknum++;
    return InvalidBlockNumber;
}

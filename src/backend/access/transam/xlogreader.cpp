/*
 * xlogreader.cpp
 *    Decoding log records.
 *
 * PLACEHOLDER until the log reader exists: a record already read into memory is split into
 * its header, block references and main data, and uncompressed page images are restored;
 * reading records from segment files, and compressed images, come with the reader.
 */
#include "norvex.h"

#include "access/xlogreader.h"

/* Copies n bytes from the record at *position, when they are inside it. */
static bool
take(const char *record, uint32 total, uint32 *position, void *out, uint32 n)
{
    if (*position + n > total)
        return false;
    memcpy(out, record + *position, n);
    *position += n;
    return true;
}

bool
DecodeXLogRecord(XLogReaderState *state, const XLogRecord *record, XLogRecPtr start,
                 XLogRecPtr end, const char **error)
{
    const char *bytes = (const char *) record;
    uint32 total = record->total_length;
    uint32 position = SizeOfXLogRecord;
    RelFileLocator previous = {};

    memset(state, 0, sizeof(XLogReaderState));
    state->ReadRecPtr = start;
    state->EndRecPtr = end;
    state->header = record;
    state->max_block_id = -1;
    *error = "invalid record: headers run past its end";

    /* Headers, in order, then the payloads in the same order. */
    for (bool more = position < total; more;) {
        uint8 id;
        if (!take(bytes, total, &position, &id, 1))
            return false;
        if (id == BLOCK_ID_DATA_SHORT) {
            uint8 length;
            if (!take(bytes, total, &position, &length, 1))
                return false;
            state->main_data_length = length;
            more = false;
        } else if (id == BLOCK_ID_DATA_LONG) {
            if (!take(bytes, total, &position, &state->main_data_length, 4))
                return false;
            more = false;
        } else if (id == BLOCK_ID_ORIGIN) {
            if (!take(bytes, total, &position, &state->origin, 2))
                return false;
        } else if (id == BLOCK_ID_TOPLEVEL_XID) {
            if (!take(bytes, total, &position, &state->toplevel_xid, 4))
                return false;
        } else if (id <= XLR_MAX_BLOCK_ID) {
            DecodedBlockReference *block = &state->blocks[id];
            block->in_use = true;
            state->max_block_id = Max(state->max_block_id, (int) id);
            uint8 fork_flags;
            if (!take(bytes, total, &position, &fork_flags, 1) ||
                !take(bytes, total, &position, &block->data_length, 2))
                return false;
            block->fork = (ForkNumber) (fork_flags & BLOCKREF_FORK_MASK);
            block->flags = fork_flags;
            if (fork_flags & BLOCKREF_HAS_IMAGE) {
                block->has_image = true;
                if (!take(bytes, total, &position, &block->image_length, 2) ||
                    !take(bytes, total, &position, &block->hole_offset, 2) ||
                    !take(bytes, total, &position, &block->image_info, 1))
                    return false;
                block->apply_image = (block->image_info & PAGEIMG_APPLY) != 0;
                if (block->image_info & PAGEIMG_HAS_HOLE) {
                    if (block->image_info & PAGEIMG_COMPRESS_MASK) {
                        if (!take(bytes, total, &position, &block->hole_length, 2))
                            return false;
                    } else {
                        block->hole_length = (uint16) (BLCKSZ - block->image_length);
                    }
                }
            }
            if (fork_flags & BLOCKREF_SAME_REL) {
                block->locator = previous;
            } else if (!take(bytes, total, &position, &block->locator, sizeof(RelFileLocator))) {
                return false;
            }
            previous = block->locator;
            if (!take(bytes, total, &position, &block->block, sizeof(BlockNumber)))
                return false;
        } else {
            *error = "invalid block id in record";
            return false;
        }
        if (position >= total)
            more = false;
    }

    for (int id = 0; id <= state->max_block_id; id++) {
        DecodedBlockReference *block = &state->blocks[id];
        if (!block->in_use)
            continue;
        if (block->has_image) {
            block->image = bytes + position;
            position += block->image_length;
        }
        if (block->data_length > 0) {
            block->data = bytes + position;
            position += block->data_length;
        }
    }
    state->main_data = bytes + position;
    position += state->main_data_length;
    if (position != total) {
        *error = "invalid record: payloads do not add up to its length";
        return false;
    }
    return true;
}

char *
XLogRecGetBlockData(XLogReaderState *state, uint8 block_id, Size *length)
{
    if (!XLogRecHasBlockRef(state, block_id) || state->blocks[block_id].data == nullptr) {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    if (length != nullptr)
        *length = state->blocks[block_id].data_length;
    return (char *) state->blocks[block_id].data;
}

bool
XLogRecGetBlockTagExtended(XLogReaderState *state, uint8 block_id, RelFileLocator *locator,
                           ForkNumber *fork, BlockNumber *block)
{
    if (!XLogRecHasBlockRef(state, block_id))
        return false;
    const DecodedBlockReference *reference = &state->blocks[block_id];
    if (locator != nullptr)
        *locator = reference->locator;
    if (fork != nullptr)
        *fork = reference->fork;
    if (block != nullptr)
        *block = reference->block;
    return true;
}

void
XLogRecGetBlockTag(XLogReaderState *state, uint8 block_id, RelFileLocator *locator,
                   ForkNumber *fork, BlockNumber *block)
{
    if (!XLogRecGetBlockTagExtended(state, block_id, locator, fork, block))
        elog(ERROR, "could not locate backup block with ID %d in WAL record", block_id);
}

bool
RestoreBlockImage(XLogReaderState *state, uint8 block_id, char *page)
{
    if (!XLogRecHasBlockRef(state, block_id) || !state->blocks[block_id].has_image)
        return false;
    const DecodedBlockReference *block = &state->blocks[block_id];
    if (block->image_info & PAGEIMG_COMPRESS_MASK)
        return false;
    if (block->hole_length == 0) {
        memcpy(page, block->image, BLCKSZ);
    } else {
        memcpy(page, block->image, block->hole_offset);
        memset(page + block->hole_offset, 0, block->hole_length);
        memcpy(page + block->hole_offset + block->hole_length,
               block->image + block->hole_offset,
               BLCKSZ - (block->hole_offset + block->hole_length));
    }
    return true;
}

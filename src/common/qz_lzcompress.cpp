/*
 * qz_lzcompress.cpp
 *    The built-in LZ compression method: a small LZ77 variant whose output is stored on disk
 *    (compressed column values, log page images), so the format never changes; only the
 *    compressor's search may get better.
 *
 * Relies on nothing but the C library. The compressor keeps its history in process-static
 * tables and is therefore not reentrant; the decompressor keeps no state.
 *
 * Invariants:
 *  - a match tag never points 4,095 or more bytes back and never copies more than 273
 *    bytes; the compressor never writes more than source length + 4 bytes;
 *  - the decompressor never reads beyond source + slen nor writes beyond dest + rawsize,
 *    whatever the input holds: every tag is checked against both ends before it is used.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <climits>

#include "common/qz_lzcompress.h"
#include "port/qz_bitutils.h"

/* Bucket table and history ring sizes. */
#define MAX_HISTORY_BUCKETS 8192
#define HISTORY_SIZE 4096
#define MAX_SHORT_MATCH 17 /* longest length a two-byte tag carries */

static const LzStrategy strategy_default_data = {
    32,         /* inputs below 32 bytes are not worth it */
    INT_MAX,    /* no upper limit */
    25,         /* save at least a quarter */
    1024,       /* give up when the first 1 KB of output found nothing */
    128,        /* a 128-byte match is good enough */
    10,         /* lower the good size by 10% per entry examined */
};
const LzStrategy *const QZLZ_strategy_default = &strategy_default_data;

static const LzStrategy strategy_always_data = {
    0,          /* compress inputs of any size */
    INT_MAX,
    0,          /* any saving at all */
    INT_MAX,    /* never give up early */
    128,
    6,          /* search the history longer */
};
const LzStrategy *const QZLZ_strategy_always = &strategy_always_data;

/*
 * One position of the input remembered for matching. Entries are numbered 1-4,096; 0 is
 * the end of a chain. Each bucket's chain is doubly linked, newest first, so that a slot
 * being recycled can be unlinked from the middle of its old chain.
 */
typedef struct HistoryEntry
{
    uint16 next;
    uint16 prev;
    uint16 bucket;
    const char *position;
} HistoryEntry;

static uint16 history_buckets[MAX_HISTORY_BUCKETS];
static HistoryEntry history_entries[HISTORY_SIZE + 1];

/* State of one compression run: where the next history slot is, and the output cursor. */
typedef struct CompressState
{
    const char *end;        /* end of the input */
    int bucket_mask;        /* bucket count - 1 */
    int next_slot;          /* history slot the next position takes, 1-4,096 */
    bool recycling;         /* the ring has wrapped: slots must be unlinked before reuse */
    char *output;           /* next output byte */
    char *control_byte;     /* control byte of the current group */
    unsigned char control;  /* bits of the current group collected so far */
    unsigned char control_bit; /* bit of the next item; 0 when a new group must start */
} CompressState;

static inline int
clamp_int(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

/* The bucket a position hashes to: its next four bytes (signed), or one near the end. */
static inline int
bucket_of(const CompressState *state, const char *position)
{
    int value;

    if (state->end - position < 4)
        value = (signed char) position[0];
    else
        value = ((int) (signed char) position[0] << 6) ^ ((int) (signed char) position[1] << 4) ^
                ((int) (signed char) position[2] << 2) ^ (int) (signed char) position[3];
    return value & state->bucket_mask;
}

/* Puts a position at the front of its bucket's chain, recycling the oldest slot if full. */
static void
add_to_history(CompressState *state, const char *position)
{
    int bucket = bucket_of(state, position);
    int slot = state->next_slot;
    HistoryEntry *entry = &history_entries[slot];

    if (state->recycling) {
        if (entry->prev == 0)
            history_buckets[entry->bucket] = entry->next;
        else
            history_entries[entry->prev].next = entry->next;
        if (entry->next != 0)
            history_entries[entry->next].prev = entry->prev;
    }

    entry->next = history_buckets[bucket];
    entry->prev = 0;
    entry->bucket = (uint16) bucket;
    entry->position = position;
    if (history_buckets[bucket] != 0)
        history_entries[history_buckets[bucket]].prev = (uint16) slot;
    history_buckets[bucket] = (uint16) slot;

    if (++state->next_slot > HISTORY_SIZE) {
        state->next_slot = 1;
        state->recycling = true;
    }
}

/*
 * How many leading bytes of a and b agree, counting up to limit. Eight bytes are compared
 * at a time; the first differing byte of a word is its lowest set byte of the XOR (the
 * loads are little-endian).
 */
static inline int
common_prefix(const char *a, const char *b, int limit)
{
    int length = 0;

    while (limit - length >= 8) {
        uint64 wa;
        uint64 wb;

        memcpy(&wa, a + length, 8);
        memcpy(&wb, b + length, 8);
        if (wa != wb)
            return length + qz_rightmost_one_pos64(wa ^ wb) / 8;
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        length++;
    return length;
}

/*
 * Searches the history for the longest match at input, newest entry first. True with the
 * match's length and offset when it is longer than 2 bytes.
 */
static bool
find_match(const CompressState *state, const char *input, int good_match, int good_drop,
           int *match_length, int *match_offset)
{
    int best_length = 0;
    int best_offset = 0;
    int slot = history_buckets[bucket_of(state, input)];
    /* A match runs at most 273 bytes and never past the end of the input. */
    int limit = (int) Min((int64) QZLZ_MAX_MATCH, (int64) (state->end - input));

    while (slot != 0) {
        const char *candidate = history_entries[slot].position;
        int offset = (int) (input - candidate);
        int length = 0;

        if (offset >= QZLZ_MAX_OFFSET)
            break;

        /*
         * A candidate can only win when it matches over the whole best length, so check
         * that in one comparison before counting further.
         */
        if (best_length >= 16) {
            if (memcmp(input, candidate, best_length) == 0)
                length = best_length + common_prefix(input + best_length,
                                                     candidate + best_length,
                                                     limit - best_length);
        } else
            length = common_prefix(input, candidate, limit);

        if (length > best_length) {
            best_length = length;
            best_offset = offset;
        }

        slot = history_entries[slot].next;
        if (slot != 0) {
            if (best_length >= good_match)
                break;
            good_match -= (good_match * good_drop) / 100;
        }
    }

    if (best_length > 2) {
        *match_length = best_length;
        *match_offset = best_offset;
        return true;
    }
    return false;
}

/* Starts a new group when the current one holds eight items. */
static inline void
begin_item(CompressState *state)
{
    if (state->control_bit == 0) {
        *state->control_byte = (char) state->control;
        state->control_byte = state->output++;
        state->control = 0;
        state->control_bit = 1;
    }
}

static inline void
emit_literal(CompressState *state, char byte)
{
    begin_item(state);
    *state->output++ = byte;
    state->control_bit <<= 1;
}

static inline void
emit_tag(CompressState *state, int length, int offset)
{
    begin_item(state);
    state->control |= state->control_bit;
    state->control_bit <<= 1;
    if (length > MAX_SHORT_MATCH) {
        state->output[0] = (char) (((offset & 0xf00) >> 4) | 0x0f);
        state->output[1] = (char) (offset & 0xff);
        state->output[2] = (char) (length - 18);
        state->output += 3;
    } else {
        state->output[0] = (char) (((offset & 0xf00) >> 4) | (length - 3));
        state->output[1] = (char) (offset & 0xff);
        state->output += 2;
    }
}

int32
qzlz_compress(const char *source, int32 slen, char *dest, const LzStrategy *strategy)
{
    if (strategy == nullptr)
        strategy = QZLZ_strategy_default;

    if (strategy->match_size_good <= 0 || slen < strategy->min_input_size ||
        slen > strategy->max_input_size)
        return -1;

    int good_match = clamp_int(strategy->match_size_good, 17, QZLZ_MAX_MATCH);
    int good_drop = clamp_int(strategy->match_size_drop, 0, 100);
    int need_rate = clamp_int(strategy->min_comp_rate, 0, 99);

    /* Divide first for long inputs so that the product stays within 32 bits. */
    int32 result_max;
    if (slen > INT_MAX / 100)
        result_max = (slen / 100) * (100 - need_rate);
    else
        result_max = (slen * (100 - need_rate)) / 100;

    /* A smaller table for a short input keeps the clearing cost in proportion. */
    int bucket_count;
    if (slen < 128)
        bucket_count = 512;
    else if (slen < 256)
        bucket_count = 1024;
    else if (slen < 512)
        bucket_count = 2048;
    else if (slen < 1024)
        bucket_count = 4096;
    else
        bucket_count = MAX_HISTORY_BUCKETS;
    memset(history_buckets, 0, bucket_count * sizeof(history_buckets[0]));

    CompressState state;
    unsigned char unused_control = 0;
    state.end = source + slen;
    state.bucket_mask = bucket_count - 1;
    state.next_slot = 1;
    state.recycling = false;
    state.output = dest;
    /* The first item starts the first group; until then the control byte goes nowhere. */
    state.control_byte = (char *) &unused_control;
    state.control = 0;
    state.control_bit = 0;

    const char *input = source;
    bool found_match = false;

    while (input < state.end) {
        int32 written = (int32) (state.output - dest);

        if (written >= result_max)
            return -1;
        if (!found_match && written >= strategy->first_success_by)
            return -1;

        int match_length;
        int match_offset;
        if (find_match(&state, input, good_match, good_drop, &match_length, &match_offset)) {
            emit_tag(&state, match_length, match_offset);
            while (match_length-- > 0)
                add_to_history(&state, input++);
            found_match = true;
        } else {
            emit_literal(&state, *input);
            add_to_history(&state, input++);
        }
    }

    *state.control_byte = (char) state.control;

    int32 result_size = (int32) (state.output - dest);
    if (result_size >= result_max)
        return -1;
    return result_size;
}

int32
qzlz_decompress(const char *source, int32 slen, char *dest, int32 rawsize, bool check_complete)
{
    const unsigned char *in = (const unsigned char *) source;
    const unsigned char *in_end = in + (slen > 0 ? slen : 0);
    unsigned char *out = (unsigned char *) dest;
    unsigned char *out_end = out + (rawsize > 0 ? rawsize : 0);

    while (in < in_end && out < out_end) {
        unsigned char control = *in++;

        for (int item = 0; item < 8 && in < in_end && out < out_end; item++, control >>= 1) {
            if ((control & 1) == 0) {
                *out++ = *in++;
                continue;
            }

            /* A tag: check that all of it is in the input before reading it. */
            if (in_end - in < 2)
                return -1;
            int32 length = (in[0] & 0x0f) + 3;
            int32 offset = ((in[0] & 0xf0) << 4) | in[1];
            in += 2;
            if (length == 18) {
                if (in >= in_end)
                    return -1;
                length += *in++;
            }

            if (offset == 0 || offset > out - (unsigned char *) dest)
                return -1;

            if (length > out_end - out)
                length = (int32) (out_end - out);

            /*
             * The source may overlap what is being written (offset < length): copy in
             * steps of offset bytes, each step doubling the repeated pattern behind it, so
             * no single copy is between overlapping areas.
             */
            while (offset < length) {
                memcpy(out, out - offset, offset);
                out += offset;
                length -= offset;
                offset += offset;
            }
            memcpy(out, out - offset, length);
            out += length;
        }
    }

    if (check_complete && (out != out_end || in != in_end))
        return -1;
    return (int32) (out - (unsigned char *) dest);
}

int32
qzlz_maximum_compressed_size(int32 rawsize, int32 total_compressed_size)
{
    /* Each 8 raw bytes take at most 8 literals and a control byte, plus a partial tag. */
    int64 compressed_size = ((int64) rawsize * 9 + 7) / 8 + 2;

    if (compressed_size > total_compressed_size)
        return total_compressed_size;
    return (int32) compressed_size;
}

/*
 * blkreftable.cpp
 *    Block reference tables in memory and in files.
 *
 * Relies on palloc (the server allocates in the table's memory context), hash_bytes for the
 * table's hash, qz_qsort for the file order and CRC-32C for the file checksum.
 *
 * Invariants of an entry:
 *   - chunk_size[i] is the allocated number of 16-bit elements of chunk i (0: none);
 *     chunk_usage[i] <= chunk_size[i], and usage MAX_ENTRIES_PER_CHUNK means a bitmap;
 *   - an array chunk holds distinct offsets in the order they were first marked;
 *   - nchunks is 0 or a power of two of at least 16, and at most 65,536 (block numbers are
 *     32 bits, so chunk 65,535 is the last).
 * Invariants of the hash table: the buckets are a power of two; every entry lies in the
 * run of occupied buckets that starts at its first bucket, and entries are kept in
 * robin-hood order (an entry never sits further from its first bucket than an entry
 * placed after it in the run would allow), so insertion can stop at the first entry
 * closer to home than the new key.
 * Invariant of the reader: it never stores more than MAX_ENTRIES_PER_CHUNK elements in its
 * chunk buffer, whatever the file says; a damaged file is reported through the error
 * callback.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include "utils/memutils.h"
#else
#include "qz_frontend.h"

#include "common/logging.h"
#endif

#include <bit>

#include "common/blkreftable.h"
#include "common/hashfn.h"
#include "port/qz_crc32c.h"
#include "port/qz_qsort.h"

/* The file format is little-endian, and integers are written as they are in memory. */
static_assert(std::endian::native == std::endian::little, "block reference files are little-endian");

/* Chunks an entry can have: 65,536 of 65,536 blocks cover every 32-bit block number. */
#define MAX_CHUNKS_PER_ENTRY 65536
/* Size of a new array chunk, in elements. */
#define INITIAL_ENTRIES_PER_CHUNK 16
/* Bytes of the I/O buffer of readers and writers. */
#define BUFSIZE 65536

typedef struct BlockRefTableKey
{
    RelFileLocator rlocator;
    ForkNumber forknum;
} BlockRefTableKey;

static_assert(sizeof(BlockRefTableKey) == 16, "keys hash and compare as 16 raw bytes");

struct BlockRefTableEntry
{
    BlockRefTableKey key;
    BlockNumber limit_block;
    uint32 nchunks;
    uint16 *chunk_size;
    uint16 *chunk_usage;
    uint16 **chunk_data;
};

typedef struct BlockRefTableBucket
{
    BlockRefTableEntry entry;
    bool in_use;
} BlockRefTableBucket;

/* Expected entries of a new table and the fill factors of its hash table. */
#define BRT_INITIAL_ENTRIES 4096
#define BRT_FILLFACTOR 0.9
#define BRT_MAX_FILLFACTOR 0.98
#define BRT_MAX_BUCKETS (UINT64CONST(1) << 32)
/* Robin-hood insertion grows the table instead of moving more entries or probing further. */
#define BRT_GROW_MAX_MOVE 150
#define BRT_GROW_MAX_DISTANCE 25
#define BRT_GROW_MIN_FILLFACTOR 0.1

struct BlockRefTable
{
    BlockRefTableBucket *buckets;
    uint64 size; /* number of buckets, a power of two */
    uint64 sizemask;
    uint64 members;
    uint64 grow_threshold;
#ifndef QZ_FRONTEND
    MemoryContext context; /* of the table, its entries and their chunks */
#endif
};

/* On-disk header of one entry. */
typedef struct BlockRefTableSerializedEntry
{
    RelFileLocator rlocator;
    int32 forknum; /* a ForkNumber once checked: a file may hold any value */
    BlockNumber limit_block;
    uint32 nchunks;
} BlockRefTableSerializedEntry;

static_assert(sizeof(BlockRefTableSerializedEntry) == 24, "entry headers are 24 bytes");

typedef struct BlockRefTableBuffer
{
    io_callback_fn io_callback;
    void *io_callback_arg;
    char data[BUFSIZE];
    int used;
    int cursor;
    qz_crc32c crc;
} BlockRefTableBuffer;

struct BlockRefTableReader
{
    BlockRefTableBuffer buffer;
    char *error_filename;
    report_error_fn error_callback;
    void *error_callback_arg;
    uint32 total_chunks;
    uint32 consumed_chunks;
    uint16 *chunk_size; /* usage of each chunk of the current entry */
    uint16 chunk_data[MAX_ENTRIES_PER_CHUNK];
    uint32 chunk_position;
};

struct BlockRefTableWriter
{
    BlockRefTableBuffer buffer;
};

/* An internal error of the hash table: ERROR in the server, the end of a client program. */
qz_noreturn static void
brt_internal_error(const char *message)
{
#ifndef QZ_FRONTEND
    elog(ERROR, "%s", message);
    qz_unreachable();
#else
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s", message);
    exit(1);
#endif
}

/* ----------------------------------------------------------------
 * Entries
 * ----------------------------------------------------------------
 */

static void
init_entry(BlockRefTableEntry *entry, const BlockRefTableKey *key)
{
    entry->key = *key;
    entry->limit_block = InvalidBlockNumber;
    entry->nchunks = 0;
    entry->chunk_size = nullptr;
    entry->chunk_usage = nullptr;
    entry->chunk_data = nullptr;
}

static void
make_key(BlockRefTableKey *key, const RelFileLocator *rlocator, ForkNumber forknum)
{
    memset(key, 0, sizeof(*key));
    key->rlocator = *rlocator;
    key->forknum = forknum;
}

BlockRefTableEntry *
CreateBlockRefTableEntry(RelFileLocator rlocator, ForkNumber forknum)
{
    BlockRefTableEntry *entry = palloc_object(BlockRefTableEntry);
    BlockRefTableKey key;

    make_key(&key, &rlocator, forknum);
    init_entry(entry, &key);
    return entry;
}

static void
free_entry_contents(BlockRefTableEntry *entry)
{
    for (uint32 i = 0; i < entry->nchunks; i++) {
        if (entry->chunk_data[i] != nullptr)
            pfree(entry->chunk_data[i]);
    }
    if (entry->nchunks > 0) {
        pfree(entry->chunk_size);
        pfree(entry->chunk_usage);
        pfree(entry->chunk_data);
    }
}

void
BlockRefTableFreeEntry(BlockRefTableEntry *entry)
{
    free_entry_contents(entry);
    pfree(entry);
}

void
BlockRefTableEntrySetLimitBlock(BlockRefTableEntry *entry, BlockNumber limit_block)
{
    if (limit_block >= entry->limit_block)
        return;
    entry->limit_block = limit_block;

    uint32 limit_chunk = limit_block / BLOCKS_PER_CHUNK;
    uint32 limit_offset = limit_block % BLOCKS_PER_CHUNK;
    if (limit_chunk >= entry->nchunks)
        return;

    /* Later chunks are emptied; their storage stays and is reused as arrays. */
    for (uint32 i = limit_chunk + 1; i < entry->nchunks; i++)
        entry->chunk_usage[i] = 0;

    uint16 *chunk = entry->chunk_data[limit_chunk];
    if (entry->chunk_usage[limit_chunk] == MAX_ENTRIES_PER_CHUNK) {
        /* A bitmap stays one, with every bit from the limit on cleared. */
        for (uint32 offset = limit_offset; offset < BLOCKS_PER_CHUNK; offset++)
            chunk[offset / 16] &= (uint16) ~(1u << (offset % 16));
        return;
    }

    /* An array keeps, in order, the offsets below the limit. */
    unsigned kept = 0;
    for (unsigned i = 0; i < entry->chunk_usage[limit_chunk]; i++) {
        if (chunk[i] < limit_offset)
            chunk[kept++] = chunk[i];
    }
    entry->chunk_usage[limit_chunk] = (uint16) kept;
}

/* Makes room for chunk chunkno: the arrays grow to a power of two of at least 16 above it. */
static void
grow_chunk_arrays(BlockRefTableEntry *entry, uint32 chunkno)
{
    uint32 max_chunks = Max((uint32) 16, entry->nchunks);

    while (max_chunks <= chunkno)
        max_chunks *= 2;

    if (entry->nchunks == 0) {
        entry->chunk_size = palloc0_array(uint16, max_chunks);
        entry->chunk_usage = palloc0_array(uint16, max_chunks);
        entry->chunk_data = palloc0_array(uint16 *, max_chunks);
    } else {
        uint32 extra = max_chunks - entry->nchunks;

        entry->chunk_size = repalloc_array(entry->chunk_size, uint16, max_chunks);
        memset(&entry->chunk_size[entry->nchunks], 0, extra * sizeof(uint16));
        entry->chunk_usage = repalloc_array(entry->chunk_usage, uint16, max_chunks);
        memset(&entry->chunk_usage[entry->nchunks], 0, extra * sizeof(uint16));
        entry->chunk_data = repalloc_array(entry->chunk_data, uint16 *, max_chunks);
        memset(&entry->chunk_data[entry->nchunks], 0, extra * sizeof(uint16 *));
    }
    entry->nchunks = max_chunks;
}

void
BlockRefTableEntryMarkBlockModified(BlockRefTableEntry *entry, ForkNumber forknum,
                                    BlockNumber blknum)
{
    uint32 chunkno = blknum / BLOCKS_PER_CHUNK;
    uint16 offset = (uint16) (blknum % BLOCKS_PER_CHUNK);

    if (chunkno >= entry->nchunks)
        grow_chunk_arrays(entry, chunkno);

    if (entry->chunk_size[chunkno] == 0) {
        uint16 *chunk = palloc_array(uint16, INITIAL_ENTRIES_PER_CHUNK);

        chunk[0] = offset;
        entry->chunk_data[chunkno] = chunk;
        entry->chunk_size[chunkno] = INITIAL_ENTRIES_PER_CHUNK;
        entry->chunk_usage[chunkno] = 1;
        return;
    }

    uint16 *chunk = entry->chunk_data[chunkno];
    unsigned usage = entry->chunk_usage[chunkno];
    if (usage == MAX_ENTRIES_PER_CHUNK) {
        chunk[offset / 16] |= (uint16) (1u << (offset % 16));
        return;
    }

    for (unsigned i = 0; i < usage; i++) {
        if (chunk[i] == offset)
            return;
    }

    if (usage == MAX_ENTRIES_PER_CHUNK - 1) {
        /* The 4,096th distinct block: a bitmap costs no more than the array would. */
        uint16 *bitmap = palloc0_array(uint16, MAX_ENTRIES_PER_CHUNK);

        for (unsigned i = 0; i < usage; i++)
            bitmap[chunk[i] / 16] |= (uint16) (1u << (chunk[i] % 16));
        bitmap[offset / 16] |= (uint16) (1u << (offset % 16));
        pfree(chunk);
        entry->chunk_data[chunkno] = bitmap;
        entry->chunk_size[chunkno] = MAX_ENTRIES_PER_CHUNK;
        entry->chunk_usage[chunkno] = MAX_ENTRIES_PER_CHUNK;
        return;
    }

    if (usage == entry->chunk_size[chunkno]) {
        unsigned new_size = entry->chunk_size[chunkno] * 2;

        chunk = repalloc_array(chunk, uint16, new_size);
        entry->chunk_data[chunkno] = chunk;
        entry->chunk_size[chunkno] = (uint16) new_size;
    }
    chunk[usage] = offset;
    entry->chunk_usage[chunkno] = (uint16) (usage + 1);
}

int
BlockRefTableEntryGetBlocks(BlockRefTableEntry *entry, BlockNumber start_blkno,
                            BlockNumber stop_blkno, BlockNumber *blocks, int nblocks)
{
    int nresults = 0;

    if (stop_blkno <= start_blkno || nblocks <= 0)
        return 0;

    uint32 start_chunk = start_blkno / BLOCKS_PER_CHUNK;
    /* The chunk holding stop - 1, and the offset one past it within that chunk. */
    uint32 last_chunk = (stop_blkno - 1) / BLOCKS_PER_CHUNK;
    uint32 last_stop_offset = (stop_blkno - 1) % BLOCKS_PER_CHUNK + 1;

    for (uint32 chunkno = start_chunk; chunkno <= last_chunk && chunkno < entry->nchunks;
         chunkno++) {
        unsigned usage = entry->chunk_usage[chunkno];
        if (usage == 0)
            continue;

        uint32 start_offset = chunkno == start_chunk ? start_blkno % BLOCKS_PER_CHUNK : 0;
        uint32 stop_offset = chunkno == last_chunk ? last_stop_offset : BLOCKS_PER_CHUNK;
        const uint16 *chunk = entry->chunk_data[chunkno];
        BlockNumber chunk_start = chunkno * BLOCKS_PER_CHUNK;

        if (usage == MAX_ENTRIES_PER_CHUNK) {
            for (uint32 offset = start_offset; offset < stop_offset; offset++) {
                if ((chunk[offset / 16] & (1u << (offset % 16))) != 0) {
                    blocks[nresults++] = chunk_start + offset;
                    if (nresults == nblocks)
                        return nresults;
                }
            }
        } else {
            for (unsigned i = 0; i < usage; i++) {
                if (chunk[i] >= start_offset && chunk[i] < stop_offset) {
                    blocks[nresults++] = chunk_start + chunk[i];
                    if (nresults == nblocks)
                        return nresults;
                }
            }
        }
    }
    return nresults;
}

/* ----------------------------------------------------------------
 * The hash table of entries (open addressing, robin-hood placement)
 * ----------------------------------------------------------------
 */

static uint32
brt_hash(const BlockRefTableKey *key)
{
    return hash_bytes((const unsigned char *) key, sizeof(*key));
}

static bool
brt_key_equal(const BlockRefTableKey *a, const BlockRefTableKey *b)
{
    return memcmp(a, b, sizeof(*a)) == 0;
}

static void *
brt_alloc_zero(BlockRefTable *brtab, Size size)
{
#ifndef QZ_FRONTEND
    return MemoryContextAllocExtended(brtab->context, size,
                                      MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_ZERO);
#else
    return palloc_extended(size, MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_ZERO);
#endif
}

/* A zeroed bucket array of size buckets, and the thresholds that go with it. */
static void
brt_allocate_buckets(BlockRefTable *brtab, uint64 size)
{
    if (size > BRT_MAX_BUCKETS)
        brt_internal_error("hash table size exceeded");
    if (size > SIZE_MAX / sizeof(BlockRefTableBucket))
        brt_internal_error("hash table too large");

    brtab->buckets =
        (BlockRefTableBucket *) brt_alloc_zero(brtab, size * sizeof(BlockRefTableBucket));
    brtab->size = size;
    brtab->sizemask = size - 1;
    if (size == BRT_MAX_BUCKETS)
        brtab->grow_threshold = (uint64) ((double) size * BRT_MAX_FILLFACTOR);
    else
        brtab->grow_threshold = (uint64) ((double) size * BRT_FILLFACTOR);
}

/* Doubles the bucket array and re-inserts every entry. */
static void
brt_grow(BlockRefTable *brtab)
{
    BlockRefTableBucket *old_buckets = brtab->buckets;
    uint64 old_size = brtab->size;
    uint64 old_mask = brtab->sizemask;

    brt_allocate_buckets(brtab, old_size * 2);

    /*
     * Start at a bucket that begins a run (empty, or holding an entry in its first
     * bucket): visiting the old buckets in order from there, plain linear probing in the
     * new array keeps the robin-hood order.
     */
    uint64 start = 0;
    for (uint64 i = 0; i < old_size; i++) {
        const BlockRefTableBucket *bucket = &old_buckets[i];
        if (!bucket->in_use || (brt_hash(&bucket->entry.key) & old_mask) == i) {
            start = i;
            break;
        }
    }

    for (uint64 n = 0; n < old_size; n++) {
        const BlockRefTableBucket *bucket = &old_buckets[(start + n) & old_mask];
        if (!bucket->in_use)
            continue;

        uint64 position = brt_hash(&bucket->entry.key) & brtab->sizemask;
        while (brtab->buckets[position].in_use)
            position = (position + 1) & brtab->sizemask;
        brtab->buckets[position] = *bucket;
    }
    pfree(old_buckets);
}

/* Distance of bucket position from the first bucket of hash. */
static uint64
brt_distance(BlockRefTable *brtab, uint32 hash, uint64 position)
{
    uint64 first = hash & brtab->sizemask;

    return (position - first) & brtab->sizemask;
}

/* The entry of key, made (with init_entry) when it is not there yet. */
static BlockRefTableEntry *
brt_insert(BlockRefTable *brtab, const BlockRefTableKey *key, bool *found)
{
    uint32 hash = brt_hash(key);

restart:
    if (brtab->members >= brtab->grow_threshold)
        brt_grow(brtab);

    bool may_grow = (double) brtab->members >= (double) brtab->size * BRT_GROW_MIN_FILLFACTOR;
    uint64 position = hash & brtab->sizemask;
    uint64 travelled = 0;

    for (;;) {
        BlockRefTableBucket *bucket = &brtab->buckets[position];

        if (!bucket->in_use) {
            bucket->in_use = true;
            init_entry(&bucket->entry, key);
            brtab->members++;
            *found = false;
            return &bucket->entry;
        }
        if (brt_key_equal(&bucket->entry.key, key)) {
            *found = true;
            return &bucket->entry;
        }

        uint64 occupant_distance =
            brt_distance(brtab, brt_hash(&bucket->entry.key), position);
        if (travelled > occupant_distance) {
            /* Take this bucket: the run up to the next empty bucket moves forward by one. */
            uint64 empty = position;
            uint64 moves = 0;
            do {
                empty = (empty + 1) & brtab->sizemask;
                if (++moves > BRT_GROW_MAX_MOVE && may_grow) {
                    brt_grow(brtab);
                    goto restart;
                }
            } while (brtab->buckets[empty].in_use);

            for (uint64 to = empty; to != position;) {
                uint64 from = (to - 1) & brtab->sizemask;
                brtab->buckets[to] = brtab->buckets[from];
                to = from;
            }
            init_entry(&bucket->entry, key);
            brtab->members++;
            *found = false;
            return &bucket->entry;
        }

        position = (position + 1) & brtab->sizemask;
        travelled++;
        if (travelled > BRT_GROW_MAX_DISTANCE && may_grow) {
            brt_grow(brtab);
            goto restart;
        }
    }
}

static BlockRefTableEntry *
brt_lookup(BlockRefTable *brtab, const BlockRefTableKey *key)
{
    uint64 position = brt_hash(key) & brtab->sizemask;

    while (brtab->buckets[position].in_use) {
        if (brt_key_equal(&brtab->buckets[position].entry.key, key))
            return &brtab->buckets[position].entry;
        position = (position + 1) & brtab->sizemask;
    }
    return nullptr;
}

/* ----------------------------------------------------------------
 * The in-memory table
 * ----------------------------------------------------------------
 */

BlockRefTable *
CreateEmptyBlockRefTable(void)
{
    BlockRefTable *brtab = palloc0_object(BlockRefTable);
    uint64 size = 2;

#ifndef QZ_FRONTEND
    brtab->context = CurrentMemoryContext;
#endif
    /* Room for the expected entries at the fill factor: 8,192 buckets. */
    while ((double) size * BRT_FILLFACTOR < BRT_INITIAL_ENTRIES)
        size *= 2;
    brt_allocate_buckets(brtab, size);
    return brtab;
}

void
BlockRefTableSetLimitBlock(BlockRefTable *brtab, const RelFileLocator *rlocator,
                           ForkNumber forknum, BlockNumber limit_block)
{
    BlockRefTableKey key;
    bool found;

    make_key(&key, rlocator, forknum);
    BlockRefTableEntry *entry = brt_insert(brtab, &key, &found);
    if (!found) {
        entry->limit_block = limit_block;
        return;
    }
    BlockRefTableEntrySetLimitBlock(entry, limit_block);
}

void
BlockRefTableMarkBlockModified(BlockRefTable *brtab, const RelFileLocator *rlocator,
                               ForkNumber forknum, BlockNumber blknum)
{
    BlockRefTableKey key;
    bool found;

    make_key(&key, rlocator, forknum);
#ifndef QZ_FRONTEND
    MemoryContext old_context = MemoryContextSwitchTo(brtab->context);
#endif
    BlockRefTableEntry *entry = brt_insert(brtab, &key, &found);
    BlockRefTableEntryMarkBlockModified(entry, forknum, blknum);
#ifndef QZ_FRONTEND
    MemoryContextSwitchTo(old_context);
#endif
}

BlockRefTableEntry *
BlockRefTableGetEntry(BlockRefTable *brtab, const RelFileLocator *rlocator, ForkNumber forknum,
                      BlockNumber *limit_block)
{
    BlockRefTableKey key;

    make_key(&key, rlocator, forknum);
    BlockRefTableEntry *entry = brt_lookup(brtab, &key);
    if (entry != nullptr)
        *limit_block = entry->limit_block;
    return entry;
}

/* ----------------------------------------------------------------
 * Buffered I/O
 * ----------------------------------------------------------------
 */

static void
flush_buffer(BlockRefTableBuffer *buffer)
{
    if (buffer->used > 0)
        buffer->io_callback(buffer->io_callback_arg, buffer->data, buffer->used);
    buffer->used = 0;
}

static void
write_bytes(BlockRefTableBuffer *buffer, const void *data, int length)
{
    COMP_CRC32C(buffer->crc, data, length);

    if (buffer->used + length > BUFSIZE)
        flush_buffer(buffer);
    if (length >= BUFSIZE) {
        buffer->io_callback(buffer->io_callback_arg, (void *) data, length);
        return;
    }
    memcpy(&buffer->data[buffer->used], data, length);
    buffer->used += length;
}

/* Reports a reader error through the callback, which must not return. */
#define reader_error(reader, ...)                                                          \
    do {                                                                                   \
        (reader)->error_callback((reader)->error_callback_arg, __VA_ARGS__);               \
        error_callback_returned();                                                         \
    } while (0)

qz_noreturn static void
error_callback_returned(void)
{
    /* Carrying on would read a damaged file as if it were whole. */
    Assert(false);
    abort();
}

static void
read_bytes(BlockRefTableReader *reader, void *data, int length)
{
    BlockRefTableBuffer *buffer = &reader->buffer;
    char *out = (char *) data;
    int wanted = length;

    while (wanted > 0) {
        if (buffer->cursor < buffer->used) {
            int n = Min(buffer->used - buffer->cursor, wanted);

            memcpy(out, &buffer->data[buffer->cursor], n);
            buffer->cursor += n;
            out += n;
            wanted -= n;
        } else if (wanted >= BUFSIZE) {
            /* A large request with an empty buffer goes straight to the caller's memory. */
            int n = buffer->io_callback(buffer->io_callback_arg, out, wanted);

            if (n <= 0)
                reader_error(reader, "file \"%s\" ends unexpectedly", reader->error_filename);
            out += n;
            wanted -= n;
        } else {
            int n = buffer->io_callback(buffer->io_callback_arg, buffer->data, BUFSIZE);

            if (n <= 0)
                reader_error(reader, "file \"%s\" ends unexpectedly", reader->error_filename);
            buffer->used = n;
            buffer->cursor = 0;
        }
    }
    COMP_CRC32C(buffer->crc, data, length);
}

/* ----------------------------------------------------------------
 * Writing files
 * ----------------------------------------------------------------
 */

static int
compare_serialized_entries(const void *a, const void *b)
{
    const BlockRefTableSerializedEntry *x = (const BlockRefTableSerializedEntry *) a;
    const BlockRefTableSerializedEntry *y = (const BlockRefTableSerializedEntry *) b;

    if (x->rlocator.spcOid != y->rlocator.spcOid)
        return x->rlocator.spcOid < y->rlocator.spcOid ? -1 : 1;
    if (x->rlocator.dbOid != y->rlocator.dbOid)
        return x->rlocator.dbOid < y->rlocator.dbOid ? -1 : 1;
    if (x->rlocator.relNumber != y->rlocator.relNumber)
        return x->rlocator.relNumber < y->rlocator.relNumber ? -1 : 1;
    if (x->forknum != y->forknum)
        return x->forknum < y->forknum ? -1 : 1;
    return 0;
}

/* The header of an entry, without its trailing empty chunks. */
static void
serialize_entry_header(const BlockRefTableEntry *entry, BlockRefTableSerializedEntry *header)
{
    uint32 nchunks = entry->nchunks;

    while (nchunks > 0 && entry->chunk_usage[nchunks - 1] == 0)
        nchunks--;
    memset(header, 0, sizeof(*header));
    header->rlocator = entry->key.rlocator;
    header->forknum = (int32) entry->key.forknum;
    header->limit_block = entry->limit_block;
    header->nchunks = nchunks;
}

static void
write_entry(BlockRefTableBuffer *buffer, const BlockRefTableEntry *entry,
            const BlockRefTableSerializedEntry *header)
{
    write_bytes(buffer, header, sizeof(*header));
    if (header->nchunks == 0)
        return;
    write_bytes(buffer, entry->chunk_usage, (int) (header->nchunks * sizeof(uint16)));
    for (uint32 i = 0; i < header->nchunks; i++) {
        if (entry->chunk_usage[i] > 0)
            write_bytes(buffer, entry->chunk_data[i],
                        (int) (entry->chunk_usage[i] * sizeof(uint16)));
    }
}

static void
start_file(BlockRefTableBuffer *buffer, io_callback_fn write_callback, void *write_callback_arg)
{
    uint32 magic = BLOCKREFTABLE_MAGIC;

    buffer->io_callback = write_callback;
    buffer->io_callback_arg = write_callback_arg;
    buffer->used = 0;
    buffer->cursor = 0;
    INIT_CRC32C(buffer->crc);
    write_bytes(buffer, &magic, sizeof(magic));
}

/* The terminator, then the checksum of everything before it. */
static void
finish_file(BlockRefTableBuffer *buffer)
{
    BlockRefTableSerializedEntry terminator;

    memset(&terminator, 0, sizeof(terminator));
    write_bytes(buffer, &terminator, sizeof(terminator));

    qz_crc32c crc = buffer->crc;
    FIN_CRC32C(crc);
    /* The checksum itself is not covered; write it past the running CRC. */
    if (buffer->used + (int) sizeof(crc) > BUFSIZE)
        flush_buffer(buffer);
    memcpy(&buffer->data[buffer->used], &crc, sizeof(crc));
    buffer->used += sizeof(crc);
    flush_buffer(buffer);
}

typedef struct SortableEntry
{
    BlockRefTableSerializedEntry header; /* first: the comparator sees the header */
    const BlockRefTableEntry *entry;
} SortableEntry;

void
WriteBlockRefTable(BlockRefTable *brtab, io_callback_fn write_callback, void *write_callback_arg)
{
    BlockRefTableBuffer *buffer = palloc_object(BlockRefTableBuffer);

    start_file(buffer, write_callback, write_callback_arg);

    if (brtab->members > 0) {
        SortableEntry *entries = palloc_array(SortableEntry, brtab->members);
        uint64 count = 0;

        for (uint64 i = 0; i < brtab->size; i++) {
            if (!brtab->buckets[i].in_use)
                continue;
            serialize_entry_header(&brtab->buckets[i].entry, &entries[count].header);
            entries[count].entry = &brtab->buckets[i].entry;
            count++;
        }
        Assert(count == brtab->members);
        qz_qsort(entries, count, sizeof(SortableEntry), compare_serialized_entries);

        for (uint64 i = 0; i < count; i++)
            write_entry(buffer, entries[i].entry, &entries[i].header);
        pfree(entries);
    }

    finish_file(buffer);
    pfree(buffer);
}

BlockRefTableWriter *
CreateBlockRefTableWriter(io_callback_fn write_callback, void *write_callback_arg)
{
    BlockRefTableWriter *writer = palloc_object(BlockRefTableWriter);

    start_file(&writer->buffer, write_callback, write_callback_arg);
    return writer;
}

void
BlockRefTableWriteEntry(BlockRefTableWriter *writer, BlockRefTableEntry *entry)
{
    BlockRefTableSerializedEntry header;

    serialize_entry_header(entry, &header);
    write_entry(&writer->buffer, entry, &header);
}

void
DestroyBlockRefTableWriter(BlockRefTableWriter *writer)
{
    finish_file(&writer->buffer);
    pfree(writer);
}

/* ----------------------------------------------------------------
 * Reading files
 * ----------------------------------------------------------------
 */

BlockRefTableReader *
CreateBlockRefTableReader(io_callback_fn read_callback, void *read_callback_arg,
                          const char *error_filename, report_error_fn error_callback,
                          void *error_callback_arg)
{
    BlockRefTableReader *reader = palloc0_object(BlockRefTableReader);
    uint32 magic;

    reader->buffer.io_callback = read_callback;
    reader->buffer.io_callback_arg = read_callback_arg;
    INIT_CRC32C(reader->buffer.crc);
    reader->error_filename = pstrdup(error_filename);
    reader->error_callback = error_callback;
    reader->error_callback_arg = error_callback_arg;

    read_bytes(reader, &magic, sizeof(magic));
    if (magic != BLOCKREFTABLE_MAGIC)
        reader_error(reader, "file \"%s\" has wrong magic number: expected %u, found %u",
                     reader->error_filename, (unsigned) BLOCKREFTABLE_MAGIC, magic);
    return reader;
}

bool
BlockRefTableReaderNextRelation(BlockRefTableReader *reader, RelFileLocator *rlocator,
                                ForkNumber *forknum, BlockNumber *limit_block)
{
    BlockRefTableSerializedEntry header;
    static const BlockRefTableSerializedEntry zero_header = {};

    /* The blocks of the previous entry must all have been read. */
    Assert(reader->consumed_chunks == reader->total_chunks);

    read_bytes(reader, &header, sizeof(header));
    if (memcmp(&header, &zero_header, sizeof(header)) == 0) {
        qz_crc32c expected = reader->buffer.crc;
        qz_crc32c found;

        FIN_CRC32C(expected);
        read_bytes(reader, &found, sizeof(found));
        if (!EQ_CRC32C(expected, found))
            reader_error(reader, "file \"%s\" has wrong checksum: expected %08X, found %08X",
                         reader->error_filename, expected, found);
        return false;
    }

    if (header.forknum < 0 || header.forknum > MAX_FORKNUM)
        reader_error(reader, "file \"%s\" has invalid fork number: %d",
                     reader->error_filename, (int) header.forknum);

    /* A damaged count would give block numbers beyond 32 bits. */
    if (header.nchunks > MAX_CHUNKS_PER_ENTRY)
        reader_error(reader, "file \"%s\" has invalid number of chunks: %u",
                     reader->error_filename, header.nchunks);

    if (reader->chunk_size != nullptr)
        pfree(reader->chunk_size);
    reader->chunk_size = nullptr;
    reader->total_chunks = 0;
    reader->consumed_chunks = 0;
    reader->chunk_position = 0;

    if (header.nchunks > 0) {
        uint16 *usage = palloc_array(uint16, header.nchunks);

        reader->chunk_size = usage;
        read_bytes(reader, usage, (int) (header.nchunks * sizeof(uint16)));
        /* The chunk buffer holds at most a bitmap's 4,096 words. */
        for (uint32 i = 0; i < header.nchunks; i++) {
            if (usage[i] > MAX_ENTRIES_PER_CHUNK)
                reader_error(reader, "file \"%s\" has invalid chunk usage: %u",
                             reader->error_filename, (unsigned) usage[i]);
        }
        reader->total_chunks = header.nchunks;
    }

    *rlocator = header.rlocator;
    *forknum = (ForkNumber) header.forknum;
    *limit_block = header.limit_block;
    return true;
}

unsigned
BlockRefTableReaderGetBlocks(BlockRefTableReader *reader, BlockNumber *blocks, int nblocks)
{
    unsigned nresults = 0;

    Assert(nblocks >= 1);

    for (;;) {
        /* Continue the current chunk, if one is loaded. */
        if (reader->consumed_chunks > 0) {
            uint32 chunkno = reader->consumed_chunks - 1;
            unsigned usage = reader->chunk_size[chunkno];
            BlockNumber chunk_start = chunkno * BLOCKS_PER_CHUNK;

            if (usage == MAX_ENTRIES_PER_CHUNK) {
                while (reader->chunk_position < BLOCKS_PER_CHUNK) {
                    uint32 offset = reader->chunk_position++;

                    if ((reader->chunk_data[offset / 16] & (1u << (offset % 16))) != 0) {
                        blocks[nresults++] = chunk_start + offset;
                        if (nresults == (unsigned) nblocks)
                            return nresults;
                    }
                }
            } else {
                while (reader->chunk_position < usage) {
                    blocks[nresults++] = chunk_start + reader->chunk_data[reader->chunk_position++];
                    if (nresults == (unsigned) nblocks)
                        return nresults;
                }
            }
        }

        if (reader->consumed_chunks == reader->total_chunks)
            return nresults;

        /* Load the next chunk (an empty one reads nothing). */
        unsigned next_usage = reader->chunk_size[reader->consumed_chunks];
        if (next_usage > 0)
            read_bytes(reader, reader->chunk_data, (int) (next_usage * sizeof(uint16)));
        reader->consumed_chunks++;
        reader->chunk_position = 0;
    }
}

void
DestroyBlockRefTableReader(BlockRefTableReader *reader)
{
    if (reader->chunk_size != nullptr)
        pfree(reader->chunk_size);
    pfree(reader->error_filename);
    pfree(reader);
}

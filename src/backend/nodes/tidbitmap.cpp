/*
 * tidbitmap.cpp
 *    TID bitmaps: sets of row addresses, kept per page, bounded in memory by degrading exact
 *    pages into lossy chunks, iterated privately or shared between processes.
 *
 * A bitmap starts empty, holds its first page in single_entry without any table, and moves
 * to an open-addressing page table (linear probing, entries ordered by distance from their
 * home bucket, backward-shift deletion) at its second page or first lossy marking. Chunks
 * and exact pages share the table; a chunk is keyed by its header page (block − block mod
 * 256). A bitmap made with a shared area allocates its bucket arrays there, and the shared
 * preparation adds index arrays beside them; those shared arrays carry reference counts so
 * that several preparations can share them and the last release frees them.
 *
 * Invariants:
 *  - entry_count = exact_pages + lossy_chunks, and equals the page table's member count in
 *    status TBM_HASH (1 in TBM_ONE_PAGE, 0 in TBM_EMPTY).
 *  - A page is never both lossy (its bit set in its chunk) and held as an exact entry. A
 *    header page shares its key with its chunk, so once the chunk exists the header page
 *    itself can only be recorded as the chunk's bit 0.
 *  - Iteration returns pages in strictly ascending block order, lossy and exact merged.
 *
 * Relies on memory contexts, dynamic shared areas, lightweight locks and qz_qsort.
 */
#include "norvex.h"

#include "nodes/tidbitmap.h"
#include "port/qz_qsort.h"
#include "storage/lwlock.h"

#define TBM_BITS_PER_WORD 64
#define TBM_INVALID_BLOCK ((BlockNumber) 0xFFFFFFFF)

#define PT_STATUS_EMPTY 0
#define PT_STATUS_IN_USE 1

#define PT_MAX_SIZE ((uint64) 1 << 32)
#define PT_FILLFACTOR 0.9
#define PT_MAX_FILLFACTOR 0.98
/* A probe or a move longer than these, in a table at least this full, forces a doubling. */
#define PT_GROW_MAX_DISTANCE 25
#define PT_GROW_MAX_MOVE 150
#define PT_GROW_MIN_FILLFACTOR 0.1

/* Room for the reference count in front of every shared array. */
#define TBM_SHARED_ARRAY_HEADER 8

/* The open-addressing table of page entries (status TBM_HASH). */
typedef struct TbmPageTable
{
    uint64 size;           /* buckets: a power of two from 2 to 2^32 */
    uint32 sizemask;
    uint32 members;
    uint32 grow_threshold; /* grow before an insert that finds members at this count */
    BitmapPageEntry *data;
    TidBitmap *bitmap;     /* where bucket arrays come from: its context or its area */
} TbmPageTable;

typedef struct PageTableIterator
{
    uint32 cur;
    uint32 end;
    bool done;
} PageTableIterator;

/* The reference count at the head of a shared array, shared by its preparations. */
typedef struct TbmSharedArrayHeader
{
    uint32 refcount;
} TbmSharedArrayHeader;

typedef struct TidBitmapSharedState
{
    int32 entry_count;
    int32 max_entries;
    int32 exact_pages;
    int32 lossy_chunks;
    dsa_relative_pointer entries;
    dsa_relative_pointer page_index;
    dsa_relative_pointer chunk_index;
    LWLock lock;         /* guards the three positions below */
    int32 next_page;
    int32 next_chunk;
    int32 next_chunk_bit;
} TidBitmapSharedState;

struct TidBitmapPrivateIterator
{
    TidBitmap *bitmap;
    int32 next_page;
    int32 next_chunk;
    int32 next_chunk_bit;
};

struct TidBitmapSharedIterator
{
    TidBitmapSharedState *state;
    BitmapPageEntry *entries;
    int32 *page_index;   /* null when there are no exact pages */
    int32 *chunk_index;  /* null when there are no chunks */
};

static void tbm_lossify(TidBitmap *tbm);

/* ---------------------------------------------------------------- page table */

/* The finalisation step of a 32-bit MurmurHash3: spreads consecutive blocks apart. */
static inline uint32
page_hash(BlockNumber block)
{
    uint32 h = block;

    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

static inline uint32
home_bucket(const TbmPageTable *table, BlockNumber block)
{
    return page_hash(block) & table->sizemask;
}

static inline uint32
next_bucket(const TbmPageTable *table, uint32 bucket)
{
    return (bucket + 1) & table->sizemask;
}

static inline uint32
previous_bucket(const TbmPageTable *table, uint32 bucket)
{
    return (bucket - 1) & table->sizemask;
}

/* How far a bucket lies after a home bucket, wrapping. */
static inline uint32
bucket_distance(const TbmPageTable *table, uint32 home, uint32 bucket)
{
    return (bucket - home) & table->sizemask;
}

static void
set_table_size(TbmPageTable *table, uint64 size)
{
    table->size = size;
    table->sizemask = (uint32) (size - 1);
    if (size == PT_MAX_SIZE)
        table->grow_threshold = (uint32) ((double) size * PT_MAX_FILLFACTOR);
    else
        table->grow_threshold = (uint32) ((double) size * PT_FILLFACTOR);
}

static BitmapPageEntry *
allocate_buckets(TidBitmap *tbm, uint64 size)
{
    Size bytes = (Size) size * sizeof(BitmapPageEntry);

    if (tbm->area == nullptr)
        return (BitmapPageEntry *) MemoryContextAllocExtended(
            tbm->context, bytes, MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_ZERO);

    dsa_relative_pointer array = dsa_allocate_extended(
        tbm->area, bytes + TBM_SHARED_ARRAY_HEADER, DSA_FLAG_HUGE | DSA_FLAG_ZERO);
    tbm->shared_entries_old = tbm->shared_entries;
    tbm->shared_entries = array;
    return (BitmapPageEntry *) ((char *) dsa_get_address(tbm->area, array) +
                                TBM_SHARED_ARRAY_HEADER);
}

/* Frees a superseded bucket array; in an area that is the one recorded as old. */
static void
release_buckets(TidBitmap *tbm, BitmapPageEntry *data)
{
    if (tbm->area == nullptr) {
        pfree(data);
        return;
    }
    if (DsaPointerIsValid(tbm->shared_entries_old)) {
        dsa_free(tbm->area, tbm->shared_entries_old);
        tbm->shared_entries_old = InvalidDsaPointer;
    }
}

static TbmPageTable *
pagetable_create(TidBitmap *tbm, uint32 expected)
{
    TbmPageTable *table =
        (TbmPageTable *) MemoryContextAllocZero(tbm->context, sizeof(TbmPageTable));
    double wanted = (double) expected / PT_FILLFACTOR;
    uint64 size = 2;

    if (wanted > (double) PT_MAX_SIZE)
        wanted = (double) PT_MAX_SIZE;
    while ((double) size < wanted)
        size <<= 1;

    table->bitmap = tbm;
    table->data = allocate_buckets(tbm, size);
    set_table_size(table, size);
    return table;
}

/*
 * Doubles the bucket array. The old array is walked once from a bucket that starts a run
 * (empty, or holding an entry at its home), so each member lands at the first free bucket
 * from its home in the same order the ordering by distance requires.
 */
static void
pagetable_grow(TbmPageTable *table, uint64 new_size)
{
    BitmapPageEntry *old_data = table->data;
    uint64 old_size = table->size;
    uint32 old_mask = table->sizemask;
    uint32 start = 0;

    /* Allocate first: a failure leaves the table as it was. */
    BitmapPageEntry *new_data = allocate_buckets(table->bitmap, new_size);

    for (uint64 i = 0; i < old_size; i++) {
        const BitmapPageEntry *entry = &old_data[i];
        if (entry->status != PT_STATUS_IN_USE ||
            (page_hash(entry->blockno) & old_mask) == (uint32) i) {
            start = (uint32) i;
            break;
        }
    }

    table->data = new_data;
    set_table_size(table, new_size);

    uint32 copy = start;
    for (uint64 moved = 0; moved < old_size; moved++) {
        const BitmapPageEntry *entry = &old_data[copy];
        if (entry->status == PT_STATUS_IN_USE) {
            uint32 bucket = home_bucket(table, entry->blockno);
            while (new_data[bucket].status != PT_STATUS_EMPTY)
                bucket = next_bucket(table, bucket);
            memcpy(&new_data[bucket], entry, sizeof(BitmapPageEntry));
        }
        copy = (copy + 1) & old_mask;
    }
    release_buckets(table->bitmap, old_data);
}

static inline bool
pagetable_too_crowded(const TbmPageTable *table)
{
    return (double) table->members / (double) table->size >= PT_GROW_MIN_FILLFACTOR;
}

/* Finds the entry of a block or makes one; a new entry's fields other than the key are stale. */
static BitmapPageEntry *
pagetable_insert(TbmPageTable *table, BlockNumber block, bool *found)
{
restart:
    if (table->members >= table->grow_threshold) {
        if (table->size == PT_MAX_SIZE)
            elog(ERROR, "hash table size exceeded");
        pagetable_grow(table, table->size * 2);
    }

    BitmapPageEntry *data = table->data;
    uint32 bucket = home_bucket(table, block);
    uint32 insert_distance = 0;

    for (;;) {
        BitmapPageEntry *entry = &data[bucket];

        if (entry->status == PT_STATUS_EMPTY) {
            table->members++;
            entry->blockno = block;
            entry->status = PT_STATUS_IN_USE;
            *found = false;
            return entry;
        }
        if (entry->blockno == block) {
            *found = true;
            return entry;
        }

        uint32 occupant_distance =
            bucket_distance(table, home_bucket(table, entry->blockno), bucket);
        if (insert_distance > occupant_distance) {
            /* Take the occupant's place: shift the run up to the next empty bucket forward. */
            uint32 empty = bucket;
            uint32 move_distance = 0;
            for (;;) {
                empty = next_bucket(table, empty);
                if (data[empty].status == PT_STATUS_EMPTY)
                    break;
                if (++move_distance > PT_GROW_MAX_MOVE && pagetable_too_crowded(table)) {
                    table->grow_threshold = 0;
                    goto restart;
                }
            }
            for (uint32 to = empty; to != bucket;) {
                uint32 from = previous_bucket(table, to);
                memcpy(&data[to], &data[from], sizeof(BitmapPageEntry));
                to = from;
            }
            table->members++;
            entry->blockno = block;
            entry->status = PT_STATUS_IN_USE;
            *found = false;
            return entry;
        }

        bucket = next_bucket(table, bucket);
        insert_distance++;
        if (insert_distance > PT_GROW_MAX_DISTANCE && pagetable_too_crowded(table)) {
            table->grow_threshold = 0;
            goto restart;
        }
    }
}

static BitmapPageEntry *
pagetable_lookup(const TbmPageTable *table, BlockNumber block)
{
    uint32 bucket = home_bucket(table, block);

    for (;;) {
        BitmapPageEntry *entry = &table->data[bucket];
        if (entry->status == PT_STATUS_EMPTY)
            return nullptr;
        if (entry->blockno == block)
            return entry;
        bucket = next_bucket(table, bucket);
    }
}

/* Removes a block's entry, closing the gap by shifting the following run back. */
static bool
pagetable_delete(TbmPageTable *table, BlockNumber block)
{
    uint32 bucket = home_bucket(table, block);

    for (;;) {
        BitmapPageEntry *entry = &table->data[bucket];
        if (entry->status == PT_STATUS_EMPTY)
            return false;
        if (entry->blockno == block)
            break;
        bucket = next_bucket(table, bucket);
    }

    table->members--;
    BitmapPageEntry *vacated = &table->data[bucket];
    for (;;) {
        bucket = next_bucket(table, bucket);
        BitmapPageEntry *following = &table->data[bucket];
        if (following->status == PT_STATUS_EMPTY ||
            home_bucket(table, following->blockno) == bucket)
            break;
        memcpy(vacated, following, sizeof(BitmapPageEntry));
        vacated = following;
    }
    vacated->status = PT_STATUS_EMPTY;
    return true;
}

/*
 * Iteration runs downwards so that deleting the entry just returned only pulls already
 * visited entries back; it starts by default at an empty bucket, where no run crosses.
 */
static void
pagetable_start_iterate_at(const TbmPageTable *table, PageTableIterator *iterator, uint32 at)
{
    iterator->cur = at & table->sizemask;
    iterator->end = iterator->cur;
    iterator->done = false;
}

static void
pagetable_start_iterate(const TbmPageTable *table, PageTableIterator *iterator)
{
    uint32 start = 0;

    for (uint64 i = 0; i < table->size; i++) {
        if (table->data[i].status != PT_STATUS_IN_USE) {
            start = (uint32) i;
            break;
        }
    }
    pagetable_start_iterate_at(table, iterator, start);
}

static BitmapPageEntry *
pagetable_iterate(const TbmPageTable *table, PageTableIterator *iterator)
{
    while (!iterator->done) {
        BitmapPageEntry *entry = &table->data[iterator->cur & table->sizemask];

        iterator->cur = (iterator->cur - 1) & table->sizemask;
        if (iterator->cur == (iterator->end & table->sizemask))
            iterator->done = true;
        if (entry->status == PT_STATUS_IN_USE)
            return entry;
    }
    return nullptr;
}

static void
pagetable_destroy(TidBitmap *tbm, TbmPageTable *table)
{
    if (tbm->area == nullptr)
        pfree(table->data);
    else
        release_buckets(tbm, table->data);
    pfree(table);
}

/* ---------------------------------------------------------------- building */

int32
tbm_calculate_entries(Size maxbytes)
{
    /* One entry plus the two pointers the sorted arrays need for it. */
    Size entries = maxbytes / (sizeof(BitmapPageEntry) + 2 * sizeof(void *));

    if (entries > (Size) INT32_MAX - 1)
        entries = (Size) INT32_MAX - 1;
    if (entries < 16)
        entries = 16;
    return (int32) entries;
}

TidBitmap *
tbm_create(Size maxbytes, dsa_area *area)
{
    TidBitmap *tbm = makeNode(TidBitmap);

    tbm->context = CurrentMemoryContext;
    tbm->status = TBM_EMPTY;
    tbm->max_entries = tbm_calculate_entries(maxbytes);
    tbm->lossify_from = 0;
    tbm->area = area;
    tbm->shared_entries = InvalidDsaPointer;
    tbm->shared_entries_old = InvalidDsaPointer;
    tbm->shared_page_index = InvalidDsaPointer;
    tbm->shared_chunk_index = InvalidDsaPointer;
    return tbm;
}

void
tbm_free(TidBitmap *tbm)
{
    if (tbm->page_table != nullptr) {
        TbmPageTable *table = tbm->page_table;
        tbm->page_table = nullptr;
        pagetable_destroy(tbm, table);
    }
    /*
     * Without a shared preparation no reference was ever taken to the current shared
     * bucket array, so nothing else would free it and it would stay allocated in the area.
     */
    if (tbm->area != nullptr && tbm->iteration_state != TBM_ITERATING_SHARED &&
        DsaPointerIsValid(tbm->shared_entries)) {
        dsa_free(tbm->area, tbm->shared_entries);
        tbm->shared_entries = InvalidDsaPointer;
    }
    if (tbm->sorted_pages != nullptr)
        pfree(tbm->sorted_pages);
    if (tbm->sorted_chunks != nullptr)
        pfree(tbm->sorted_chunks);
    pfree(tbm);
}

bool
tbm_is_empty(const TidBitmap *tbm)
{
    return tbm->entry_count == 0;
}

/* Clears an entry made or reused by the table, keeping the bucket state the table owns. */
static inline void
clear_entry(BitmapPageEntry *entry, BlockNumber block)
{
    char status = entry->status;

    memset((void *) entry, 0, sizeof(BitmapPageEntry));
    entry->status = status;
    entry->blockno = block;
}

static void
tbm_create_pagetable(TidBitmap *tbm)
{
    Assert(tbm->status != TBM_HASH);
    Assert(tbm->page_table == nullptr);

    TbmPageTable *table = pagetable_create(tbm, 128);
    if (tbm->status == TBM_ONE_PAGE) {
        bool found;
        BitmapPageEntry *entry = pagetable_insert(table, tbm->single_entry.blockno, &found);
        Assert(!found);
        char status = entry->status;
        memcpy(entry, &tbm->single_entry, sizeof(BitmapPageEntry));
        entry->status = status;
    }
    tbm->page_table = table;
    tbm->status = TBM_HASH;
}

/* The entry of an exact page, made when absent (possibly a chunk header). */
static BitmapPageEntry *
tbm_get_pageentry(TidBitmap *tbm, BlockNumber block)
{
    if (tbm->status == TBM_EMPTY) {
        BitmapPageEntry *entry = &tbm->single_entry;
        clear_entry(entry, block);
        tbm->status = TBM_ONE_PAGE;
        tbm->entry_count++;
        tbm->exact_pages++;
        return entry;
    }
    if (tbm->status == TBM_ONE_PAGE) {
        if (tbm->single_entry.blockno == block)
            return &tbm->single_entry;
        tbm_create_pagetable(tbm);
    }

    bool found;
    BitmapPageEntry *entry = pagetable_insert(tbm->page_table, block, &found);
    if (!found) {
        clear_entry(entry, block);
        tbm->entry_count++;
        tbm->exact_pages++;
    }
    return entry;
}

/* The exact entry of a page, or null when absent or held as a chunk. */
static const BitmapPageEntry *
tbm_find_pageentry(const TidBitmap *tbm, BlockNumber block)
{
    if (tbm->entry_count == 0)
        return nullptr;
    if (tbm->status == TBM_ONE_PAGE)
        return tbm->single_entry.blockno == block ? &tbm->single_entry : nullptr;

    const BitmapPageEntry *entry = pagetable_lookup(tbm->page_table, block);
    if (entry == nullptr || entry->is_chunk)
        return nullptr;
    return entry;
}

static bool
tbm_page_is_lossy(const TidBitmap *tbm, BlockNumber block)
{
    if (tbm->lossy_chunks == 0)
        return false;
    Assert(tbm->status == TBM_HASH);

    uint32 bit = block % TBM_PAGES_PER_CHUNK;
    const BitmapPageEntry *chunk = pagetable_lookup(tbm->page_table, block - bit);
    return chunk != nullptr && chunk->is_chunk &&
           (chunk->words[bit / TBM_BITS_PER_WORD] & ((uint64) 1 << (bit % TBM_BITS_PER_WORD))) !=
               0;
}

static void
tbm_mark_page_lossy(TidBitmap *tbm, BlockNumber block)
{
    if (tbm->status != TBM_HASH)
        tbm_create_pagetable(tbm);

    uint32 bit = block % TBM_PAGES_PER_CHUNK;
    BlockNumber header = block - bit;

    /* A header page's exact entry becomes the chunk itself, below. */
    if (bit != 0 && pagetable_delete(tbm->page_table, block)) {
        tbm->entry_count--;
        tbm->exact_pages--;
    }

    bool found;
    BitmapPageEntry *chunk = pagetable_insert(tbm->page_table, header, &found);
    if (!found) {
        clear_entry(chunk, header);
        chunk->is_chunk = true;
        tbm->entry_count++;
        tbm->lossy_chunks++;
    } else if (!chunk->is_chunk) {
        clear_entry(chunk, header);
        chunk->is_chunk = true;
        chunk->words[0] = 1; /* the header page itself matched, so it stays covered */
        tbm->lossy_chunks++;
        tbm->exact_pages--;
    }
    chunk->words[bit / TBM_BITS_PER_WORD] |= (uint64) 1 << (bit % TBM_BITS_PER_WORD);
}

void
tbm_add_tuples(TidBitmap *tbm, const ItemPointerData *tids, int32 ntids, bool recheck)
{
    BitmapPageEntry *entry = nullptr;
    BlockNumber current_block = TBM_INVALID_BLOCK;
    bool have_current = false;

    Assert(tbm->iteration_state == TBM_NOT_ITERATING);
    for (int32 i = 0; i < ntids; i++) {
        BlockNumber block = ItemPointerGetBlockNumberNoCheck(&tids[i]);
        OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&tids[i]);

        if (offset < 1 || offset > TBM_MAX_TUPLES_PER_PAGE)
            elog(ERROR, "tuple offset out of range: %u", (unsigned) offset);

        /* One lookup per run of addresses on the same block. */
        if (!have_current || block != current_block) {
            current_block = block;
            have_current = true;
            entry = tbm_page_is_lossy(tbm, block) ? nullptr : tbm_get_pageentry(tbm, block);
        }
        if (entry == nullptr)
            continue;

        if (entry->is_chunk) {
            entry->words[0] |= 1;
        } else {
            uint32 bit = (uint32) offset - 1;
            entry->words[bit / TBM_BITS_PER_WORD] |= (uint64) 1 << (bit % TBM_BITS_PER_WORD);
        }
        entry->recheck |= recheck;

        if (tbm->entry_count > tbm->max_entries) {
            tbm_lossify(tbm);
            /* Entries may have moved or turned lossy. */
            have_current = false;
            entry = nullptr;
        }
    }
}

void
tbm_add_page(TidBitmap *tbm, BlockNumber pageno)
{
    Assert(tbm->iteration_state == TBM_NOT_ITERATING);
    tbm_mark_page_lossy(tbm, pageno);
    if (tbm->entry_count > tbm->max_entries)
        tbm_lossify(tbm);
}

/*
 * Degrades exact pages into chunks until at most half the limit is used, resuming where
 * the previous pass stopped so that the whole table degrades evenly.
 */
static void
tbm_lossify(TidBitmap *tbm)
{
    Assert(tbm->status == TBM_HASH);

    PageTableIterator iterator;
    pagetable_start_iterate_at(tbm->page_table, &iterator, tbm->lossify_from);

    const BitmapPageEntry *entry;
    while ((entry = pagetable_iterate(tbm->page_table, &iterator)) != nullptr) {
        if (entry->is_chunk)
            continue;
        /* A header page would become a chunk of one page: nothing saved. */
        if (entry->blockno % TBM_PAGES_PER_CHUNK == 0)
            continue;

        /*
         * Marking deletes this entry and may insert the chunk; the walk goes on regardless:
         * missing one entry or seeing the new chunk does no harm.
         */
        tbm_mark_page_lossy(tbm, entry->blockno);

        if (tbm->entry_count <= tbm->max_entries / 2) {
            tbm->lossify_from = iterator.cur;
            break;
        }
    }

    /*
     * Nothing more can be folded: raise the limit rather than come back at once with every
     * addition. The budget is exceeded from here on.
     */
    if (tbm->entry_count > tbm->max_entries / 2) {
        int32 base = tbm->entry_count < 1073741823 ? tbm->entry_count : 1073741823;
        tbm->max_entries = base * 2;
    }
}

/* ---------------------------------------------------------------- union and intersection */

static void
tbm_union_page(TidBitmap *a, const BitmapPageEntry *b_page)
{
    if (b_page->is_chunk) {
        for (int word = 0; word < TBM_WORDS_PER_CHUNK; word++) {
            uint64 bits = b_page->words[word];
            while (bits != 0) {
                int bit = __builtin_ctzll(bits);
                tbm_mark_page_lossy(a, b_page->blockno + word * TBM_BITS_PER_WORD + bit);
                bits &= bits - 1;
            }
        }
    } else if (!tbm_page_is_lossy(a, b_page->blockno)) {
        BitmapPageEntry *a_page = tbm_get_pageentry(a, b_page->blockno);
        if (a_page->is_chunk) {
            a_page->words[0] |= 1;
        } else {
            for (int word = 0; word < TBM_WORDS_PER_PAGE; word++)
                a_page->words[word] |= b_page->words[word];
            a_page->recheck |= b_page->recheck;
        }
    }

    if (a->entry_count > a->max_entries)
        tbm_lossify(a);
}

void
tbm_union(TidBitmap *a, const TidBitmap *b)
{
    Assert(a->iteration_state == TBM_NOT_ITERATING);
    if (b->entry_count == 0)
        return;
    if (b->status == TBM_ONE_PAGE) {
        tbm_union_page(a, &b->single_entry);
        return;
    }

    PageTableIterator iterator;
    pagetable_start_iterate(b->page_table, &iterator);
    const BitmapPageEntry *b_page;
    while ((b_page = pagetable_iterate(b->page_table, &iterator)) != nullptr)
        tbm_union_page(a, b_page);
}

/* Intersects one entry of a with b; true when nothing of it remains. */
static bool
tbm_intersect_page(BitmapPageEntry *a_page, const TidBitmap *b)
{
    if (a_page->is_chunk) {
        bool is_empty = true;
        for (int word = 0; word < TBM_WORDS_PER_CHUNK; word++) {
            uint64 bits = a_page->words[word];
            uint64 kept = bits;
            while (bits != 0) {
                int bit = __builtin_ctzll(bits);
                BlockNumber page = a_page->blockno + word * TBM_BITS_PER_WORD + bit;
                if (!tbm_page_is_lossy(b, page) && tbm_find_pageentry(b, page) == nullptr)
                    kept &= ~((uint64) 1 << bit);
                bits &= bits - 1;
            }
            a_page->words[word] = kept;
            if (kept != 0)
                is_empty = false;
        }
        return is_empty;
    }

    if (tbm_page_is_lossy(b, a_page->blockno)) {
        /* The page survives, but which of its rows do is no longer known exactly. */
        a_page->recheck = true;
        return false;
    }

    const BitmapPageEntry *b_page = tbm_find_pageentry(b, a_page->blockno);
    if (b_page == nullptr)
        return true;

    bool is_empty = true;
    for (int word = 0; word < TBM_WORDS_PER_PAGE; word++) {
        a_page->words[word] &= b_page->words[word];
        if (a_page->words[word] != 0)
            is_empty = false;
    }
    a_page->recheck |= b_page->recheck;
    return is_empty;
}

void
tbm_intersect(TidBitmap *a, const TidBitmap *b)
{
    Assert(a->iteration_state == TBM_NOT_ITERATING);
    if (a->entry_count == 0)
        return;

    if (a->status == TBM_ONE_PAGE) {
        if (tbm_intersect_page(&a->single_entry, b)) {
            a->exact_pages--;
            a->entry_count--;
            a->status = TBM_EMPTY;
        }
        return;
    }

    PageTableIterator iterator;
    pagetable_start_iterate(a->page_table, &iterator);
    BitmapPageEntry *a_page;
    while ((a_page = pagetable_iterate(a->page_table, &iterator)) != nullptr) {
        if (!tbm_intersect_page(a_page, b))
            continue;
        if (a_page->is_chunk)
            a->lossy_chunks--;
        else
            a->exact_pages--;
        a->entry_count--;
        if (!pagetable_delete(a->page_table, a_page->blockno))
            elog(ERROR, "hash table corrupted");
    }
}

/* ---------------------------------------------------------------- iteration */

static int
compare_entry_pointers(const void *left, const void *right)
{
    BlockNumber l = (*(BitmapPageEntry *const *) left)->blockno;
    BlockNumber r = (*(BitmapPageEntry *const *) right)->blockno;

    return l < r ? -1 : (l > r ? 1 : 0);
}

static int
compare_entry_positions(const void *left, const void *right, void *arg)
{
    const BitmapPageEntry *entries = (const BitmapPageEntry *) arg;
    BlockNumber l = entries[*(const int32 *) left].blockno;
    BlockNumber r = entries[*(const int32 *) right].blockno;

    return l < r ? -1 : (l > r ? 1 : 0);
}

TidBitmapPrivateIterator *
tbm_begin_private_iterate(TidBitmap *tbm)
{
    Assert(tbm->iteration_state != TBM_ITERATING_SHARED);
    TidBitmapPrivateIterator *iterator =
        (TidBitmapPrivateIterator *) palloc0(sizeof(TidBitmapPrivateIterator));
    iterator->bitmap = tbm;

    if (tbm->status == TBM_HASH && tbm->iteration_state == TBM_NOT_ITERATING) {
        if (tbm->sorted_pages == nullptr && tbm->exact_pages > 0)
            tbm->sorted_pages = (BitmapPageEntry **) MemoryContextAlloc(
                tbm->context, (Size) tbm->exact_pages * sizeof(BitmapPageEntry *));
        if (tbm->sorted_chunks == nullptr && tbm->lossy_chunks > 0)
            tbm->sorted_chunks = (BitmapPageEntry **) MemoryContextAlloc(
                tbm->context, (Size) tbm->lossy_chunks * sizeof(BitmapPageEntry *));

        int32 pages = 0;
        int32 chunks = 0;
        PageTableIterator walk;
        pagetable_start_iterate(tbm->page_table, &walk);
        BitmapPageEntry *entry;
        while ((entry = pagetable_iterate(tbm->page_table, &walk)) != nullptr) {
            if (entry->is_chunk)
                tbm->sorted_chunks[chunks++] = entry;
            else
                tbm->sorted_pages[pages++] = entry;
        }
        Assert(pages == tbm->exact_pages && chunks == tbm->lossy_chunks);
        if (pages > 1)
            qz_qsort(tbm->sorted_pages, (size_t) pages, sizeof(BitmapPageEntry *),
                     compare_entry_pointers);
        if (chunks > 1)
            qz_qsort(tbm->sorted_chunks, (size_t) chunks, sizeof(BitmapPageEntry *),
                     compare_entry_pointers);
    }
    tbm->iteration_state = TBM_ITERATING_PRIVATE;
    return iterator;
}

/* The next set page bit of a chunk at or after a bit; TBM_PAGES_PER_CHUNK when none. */
static inline int32
next_chunk_bit(const BitmapPageEntry *chunk, int32 from)
{
    for (int32 word = from / TBM_BITS_PER_WORD; word < TBM_WORDS_PER_CHUNK; word++) {
        uint64 bits = chunk->words[word];
        if (word == from / TBM_BITS_PER_WORD)
            bits &= ~(uint64) 0 << (from % TBM_BITS_PER_WORD);
        if (bits != 0)
            return word * TBM_BITS_PER_WORD + __builtin_ctzll(bits);
    }
    return TBM_PAGES_PER_CHUNK;
}

/* Where one iteration reads its entries and keeps its position. */
typedef struct IterationCursor
{
    int32 exact_pages;
    int32 lossy_chunks;
    int32 *next_page;
    int32 *next_chunk;
    int32 *next_chunk_bit;
    const BitmapPageEntry *(*page_at)(const void *source, int32 index);
    const BitmapPageEntry *(*chunk_at)(const void *source, int32 index);
    const void *source;
} IterationCursor;

/* One step over exact pages and chunk pages merged in ascending block order. */
static bool
iterate_step(const IterationCursor *cursor, TidBitmapPageResult *result)
{
    const BitmapPageEntry *chunk = nullptr;

    while (*cursor->next_chunk < cursor->lossy_chunks) {
        chunk = cursor->chunk_at(cursor->source, *cursor->next_chunk);
        int32 bit = next_chunk_bit(chunk, *cursor->next_chunk_bit);
        if (bit < TBM_PAGES_PER_CHUNK) {
            *cursor->next_chunk_bit = bit;
            break;
        }
        (*cursor->next_chunk)++;
        *cursor->next_chunk_bit = 0;
        chunk = nullptr;
    }

    if (chunk != nullptr) {
        BlockNumber chunk_page = chunk->blockno + (BlockNumber) *cursor->next_chunk_bit;
        if (*cursor->next_page >= cursor->exact_pages ||
            chunk_page < cursor->page_at(cursor->source, *cursor->next_page)->blockno) {
            result->blockno = chunk_page;
            result->lossy = true;
            result->recheck = true;
            result->page = nullptr;
            (*cursor->next_chunk_bit)++;
            return true;
        }
    }

    if (*cursor->next_page < cursor->exact_pages) {
        const BitmapPageEntry *page = cursor->page_at(cursor->source, *cursor->next_page);
        result->blockno = page->blockno;
        result->lossy = false;
        result->recheck = page->recheck;
        result->page = page;
        (*cursor->next_page)++;
        return true;
    }

    result->blockno = TBM_INVALID_BLOCK;
    result->lossy = false;
    result->recheck = false;
    result->page = nullptr;
    return false;
}

static const BitmapPageEntry *
private_page_at(const void *source, int32 index)
{
    const TidBitmap *tbm = (const TidBitmap *) source;

    return tbm->status == TBM_ONE_PAGE ? &tbm->single_entry : tbm->sorted_pages[index];
}

static const BitmapPageEntry *
private_chunk_at(const void *source, int32 index)
{
    return ((const TidBitmap *) source)->sorted_chunks[index];
}

bool
tbm_private_iterate(TidBitmapPrivateIterator *iterator, TidBitmapPageResult *result)
{
    const TidBitmap *tbm = iterator->bitmap;
    IterationCursor cursor = {tbm->exact_pages,        tbm->lossy_chunks,
                              &iterator->next_page,    &iterator->next_chunk,
                              &iterator->next_chunk_bit, private_page_at,
                              private_chunk_at,        tbm};

    Assert(tbm->iteration_state == TBM_ITERATING_PRIVATE);
    return iterate_step(&cursor, result);
}

void
tbm_end_private_iterate(TidBitmapPrivateIterator *iterator)
{
    pfree(iterator);
}

static inline TbmSharedArrayHeader *
shared_array(dsa_area *area, dsa_relative_pointer pointer)
{
    return (TbmSharedArrayHeader *) dsa_get_address(area, pointer);
}

static inline void *
shared_array_body(TbmSharedArrayHeader *header)
{
    return (char *) header + TBM_SHARED_ARRAY_HEADER;
}

static dsa_relative_pointer
allocate_index_array(dsa_area *area, int32 count)
{
    dsa_relative_pointer pointer = dsa_allocate_extended(
        area, TBM_SHARED_ARRAY_HEADER + (Size) count * sizeof(int32), DSA_FLAG_HUGE);
    shared_array(area, pointer)->refcount = 0;
    return pointer;
}

dsa_relative_pointer
tbm_prepare_shared_iterate(TidBitmap *tbm)
{
    dsa_area *area = tbm->area;

    Assert(area != nullptr);
    Assert(tbm->iteration_state != TBM_ITERATING_PRIVATE);

    dsa_relative_pointer state_pointer =
        dsa_allocate_extended(area, sizeof(TidBitmapSharedState), DSA_FLAG_ZERO);
    TidBitmapSharedState *state = (TidBitmapSharedState *) dsa_get_address(area, state_pointer);

    if (tbm->iteration_state == TBM_NOT_ITERATING) {
        if (tbm->exact_pages > 0)
            tbm->shared_page_index = allocate_index_array(area, tbm->exact_pages);
        if (tbm->lossy_chunks > 0)
            tbm->shared_chunk_index = allocate_index_array(area, tbm->lossy_chunks);

        int32 *page_index = DsaPointerIsValid(tbm->shared_page_index)
                                ? (int32 *) shared_array_body(
                                      shared_array(area, tbm->shared_page_index))
                                : nullptr;
        int32 *chunk_index = DsaPointerIsValid(tbm->shared_chunk_index)
                                 ? (int32 *) shared_array_body(
                                       shared_array(area, tbm->shared_chunk_index))
                                 : nullptr;

        if (tbm->status == TBM_HASH) {
            const BitmapPageEntry *base = tbm->page_table->data;
            int32 pages = 0;
            int32 chunks = 0;
            PageTableIterator walk;
            pagetable_start_iterate(tbm->page_table, &walk);
            const BitmapPageEntry *entry;
            while ((entry = pagetable_iterate(tbm->page_table, &walk)) != nullptr) {
                int32 position = (int32) (entry - base);
                if (entry->is_chunk)
                    chunk_index[chunks++] = position;
                else
                    page_index[pages++] = position;
            }
            Assert(pages == tbm->exact_pages && chunks == tbm->lossy_chunks);
        } else if (tbm->status == TBM_ONE_PAGE) {
            /* The single page gets a bucket array of its own so that others can read it. */
            tbm->shared_entries = dsa_allocate_extended(
                area, TBM_SHARED_ARRAY_HEADER + sizeof(BitmapPageEntry), 0);
            BitmapPageEntry *entries = (BitmapPageEntry *) shared_array_body(
                shared_array(area, tbm->shared_entries));
            memcpy(entries, &tbm->single_entry, sizeof(BitmapPageEntry));
            page_index[0] = 0;
        }

        if (DsaPointerIsValid(tbm->shared_entries)) {
            TbmSharedArrayHeader *entries_header = shared_array(area, tbm->shared_entries);
            entries_header->refcount = 0;
            BitmapPageEntry *entries = (BitmapPageEntry *) shared_array_body(entries_header);
            if (tbm->exact_pages > 1)
                qsort_arg(page_index, (size_t) tbm->exact_pages, sizeof(int32),
                          compare_entry_positions, entries);
            if (tbm->lossy_chunks > 1)
                qsort_arg(chunk_index, (size_t) tbm->lossy_chunks, sizeof(int32),
                          compare_entry_positions, entries);
        }
    }

    state->entry_count = tbm->entry_count;
    state->max_entries = tbm->max_entries;
    state->exact_pages = tbm->exact_pages;
    state->lossy_chunks = tbm->lossy_chunks;
    state->entries = tbm->shared_entries;
    state->page_index = tbm->shared_page_index;
    state->chunk_index = tbm->shared_chunk_index;

    /* Each preparation holds one reference to each array; the last release frees it. */
    const dsa_relative_pointer arrays[] = {state->entries, state->page_index, state->chunk_index};
    for (dsa_relative_pointer array : arrays) {
        if (DsaPointerIsValid(array))
            __atomic_add_fetch(&shared_array(area, array)->refcount, 1, __ATOMIC_SEQ_CST);
    }

    LWLockInitialize(&state->lock, LWTRANCHE_SHARED_TID_BITMAP);
    state->next_page = 0;
    state->next_chunk = 0;
    state->next_chunk_bit = 0;
    tbm->iteration_state = TBM_ITERATING_SHARED;
    return state_pointer;
}

TidBitmapSharedIterator *
tbm_attach_shared_iterate(dsa_area *area, dsa_relative_pointer shared_state)
{
    TidBitmapSharedIterator *iterator =
        (TidBitmapSharedIterator *) palloc0(sizeof(TidBitmapSharedIterator));
    TidBitmapSharedState *state = (TidBitmapSharedState *) dsa_get_address(area, shared_state);

    iterator->state = state;
    if (DsaPointerIsValid(state->entries))
        iterator->entries =
            (BitmapPageEntry *) shared_array_body(shared_array(area, state->entries));
    if (state->exact_pages > 0)
        iterator->page_index = (int32 *) shared_array_body(shared_array(area, state->page_index));
    if (state->lossy_chunks > 0)
        iterator->chunk_index =
            (int32 *) shared_array_body(shared_array(area, state->chunk_index));
    return iterator;
}

static const BitmapPageEntry *
shared_page_at(const void *source, int32 index)
{
    const TidBitmapSharedIterator *iterator = (const TidBitmapSharedIterator *) source;

    return &iterator->entries[iterator->page_index[index]];
}

static const BitmapPageEntry *
shared_chunk_at(const void *source, int32 index)
{
    const TidBitmapSharedIterator *iterator = (const TidBitmapSharedIterator *) source;

    return &iterator->entries[iterator->chunk_index[index]];
}

bool
tbm_shared_iterate(TidBitmapSharedIterator *iterator, TidBitmapPageResult *result)
{
    TidBitmapSharedState *state = iterator->state;
    IterationCursor cursor = {state->exact_pages,      state->lossy_chunks,
                              &state->next_page,       &state->next_chunk,
                              &state->next_chunk_bit,  shared_page_at,
                              shared_chunk_at,         iterator};

    /* One step per hold: each page goes to exactly one of the processes. */
    LWLockAcquire(&state->lock, LWMODE_EXCLUSIVE);
    bool found = iterate_step(&cursor, result);
    LWLockRelease(&state->lock);
    return found;
}

void
tbm_end_shared_iterate(TidBitmapSharedIterator *iterator)
{
    pfree(iterator);
}

void
tbm_free_shared_area(dsa_area *area, dsa_relative_pointer shared_state)
{
    TidBitmapSharedState *state = (TidBitmapSharedState *) dsa_get_address(area, shared_state);
    const dsa_relative_pointer arrays[] = {state->entries, state->page_index, state->chunk_index};

    for (dsa_relative_pointer array : arrays) {
        if (!DsaPointerIsValid(array))
            continue;
        if (__atomic_sub_fetch(&shared_array(area, array)->refcount, 1, __ATOMIC_SEQ_CST) == 0)
            dsa_free(area, array);
    }
    dsa_free(area, shared_state);
}

TidBitmapIterator
tbm_begin_iterate(TidBitmap *tbm, dsa_area *area, dsa_relative_pointer shared_state)
{
    TidBitmapIterator iterator = {};

    if (DsaPointerIsValid(shared_state)) {
        iterator.shared = true;
        iterator.i.shared_iterator = tbm_attach_shared_iterate(area, shared_state);
    } else {
        iterator.shared = false;
        iterator.i.private_iterator = tbm_begin_private_iterate(tbm);
    }
    return iterator;
}

bool
tbm_iterate(TidBitmapIterator *iterator, TidBitmapPageResult *result)
{
    if (iterator->shared)
        return tbm_shared_iterate(iterator->i.shared_iterator, result);
    return tbm_private_iterate(iterator->i.private_iterator, result);
}

void
tbm_end_iterate(TidBitmapIterator *iterator)
{
    if (iterator->shared)
        tbm_end_shared_iterate(iterator->i.shared_iterator);
    else
        tbm_end_private_iterate(iterator->i.private_iterator);
    *iterator = {};
}

int32
tbm_extract_page_tuple(const TidBitmapPageResult *result, OffsetNumber *offsets,
                       uint32 capacity)
{
    const BitmapPageEntry *page = result->page;
    uint32 count = 0;

    for (int word = 0; word < TBM_WORDS_PER_PAGE; word++) {
        uint64 bits = page->words[word];
        while (bits != 0) {
            int bit = __builtin_ctzll(bits);
            if (count < capacity)
                offsets[count] = (OffsetNumber) (word * TBM_BITS_PER_WORD + bit + 1);
            count++;
            bits &= bits - 1;
        }
    }
    return (int32) count;
}

/*
 * nodes/tidbitmap.h
 *    TID bitmaps: in-memory sets of row addresses that bitmap index scans build, combine by
 *    union and intersection, and hand to the heap scan page by page in ascending block order.
 *
 * Memory is bounded: when the bitmap holds more page entries than its budget allows, exact
 * pages (one bit per line offset) are folded into lossy chunks (one bit per page of a run of
 * 256 pages), and every row of a lossy page must then be rechecked. A bitmap made with a
 * dynamic shared area keeps its page table there, so that after one preparation call the
 * processes of a parallel scan can share its iteration and each page goes to one of them.
 *
 * Calling order: create; add, union and intersect; then either private iteration or one
 * shared preparation followed by any number of attachments; free. Adding or combining after
 * iteration has begun is not supported.
 */
#ifndef NODES_TIDBITMAP_H
#define NODES_TIDBITMAP_H

#include "nodes/nodes.h"
#include "storage/itemptr.h"
#include "utils/dsa.h"

/* Line offsets an exact page accepts (1 to 291). */
#define TBM_MAX_TUPLES_PER_PAGE 291
/* Pages one lossy chunk covers; a chunk is keyed by its first page, a multiple of this. */
#define TBM_PAGES_PER_CHUNK 256
#define TBM_WORDS_PER_PAGE 5  /* 320 offset bits */
#define TBM_WORDS_PER_CHUNK 4 /* 256 page bits */

/* One entry of the page table: an exact page or a lossy chunk. */
typedef struct BitmapPageEntry
{
    BlockNumber blockno; /* the page, or the chunk's header page */
    char status;         /* bucket state, owned by the page table: 0 empty, 1 in use */
    bool is_chunk;
    bool recheck;        /* exact page only: matches must be rechecked */
    uint64 words[TBM_WORDS_PER_PAGE]; /* exact: offset k in bit k - 1; chunk: page bits */
} BitmapPageEntry;

typedef enum TidBitmapStatus
{
    TBM_EMPTY = 0,
    TBM_ONE_PAGE = 1, /* the only entry is single_entry; no page table */
    TBM_HASH = 2,     /* page table in use */
} TidBitmapStatus;

typedef enum TidBitmapIterationState
{
    TBM_NOT_ITERATING = 0,
    TBM_ITERATING_PRIVATE = 1,
    TBM_ITERATING_SHARED = 2,
} TidBitmapIterationState;

struct TbmPageTable;

typedef struct TidBitmap
{
    NodeTag type;
    MemoryContext context;           /* holds the private page table and the sorted arrays */
    TidBitmapStatus status;
    struct TbmPageTable *page_table; /* null until status TBM_HASH */
    int32 entry_count;               /* exact pages plus chunks */
    int32 max_entries;
    int32 exact_pages;
    int32 lossy_chunks;
    TidBitmapIterationState iteration_state;
    uint32 lossify_from;             /* bucket where the next lossification pass starts */
    BitmapPageEntry single_entry;
    BitmapPageEntry **sorted_pages;  /* built at the first private iteration */
    BitmapPageEntry **sorted_chunks;
    dsa_relative_pointer shared_entries;     /* the current bucket array in the area */
    dsa_relative_pointer shared_entries_old; /* the superseded one while growing */
    dsa_relative_pointer shared_page_index;
    dsa_relative_pointer shared_chunk_index;
    dsa_area *area;
} TidBitmap;

/* What one iteration step returns. */
typedef struct TidBitmapPageResult
{
    BlockNumber blockno; /* InvalidBlockNumber after the last page */
    bool lossy;
    bool recheck;
    const BitmapPageEntry *page; /* the exact page, for tbm_extract_page_tuple; null if lossy */
} TidBitmapPageResult;

typedef struct TidBitmapPrivateIterator TidBitmapPrivateIterator;
typedef struct TidBitmapSharedIterator TidBitmapSharedIterator;

typedef struct TidBitmapIterator
{
    bool shared;
    union
    {
        TidBitmapPrivateIterator *private_iterator;
        TidBitmapSharedIterator *shared_iterator;
    } i;
} TidBitmapIterator;

TidBitmap *tbm_create(Size maxbytes, dsa_area *area);
int32 tbm_calculate_entries(Size maxbytes);
void tbm_free(TidBitmap *tbm);

void tbm_add_tuples(TidBitmap *tbm, const ItemPointerData *tids, int32 ntids, bool recheck);
void tbm_add_page(TidBitmap *tbm, BlockNumber pageno);
void tbm_union(TidBitmap *a, const TidBitmap *b);
void tbm_intersect(TidBitmap *a, const TidBitmap *b);
bool tbm_is_empty(const TidBitmap *tbm);

TidBitmapIterator tbm_begin_iterate(TidBitmap *tbm, dsa_area *area,
                                    dsa_relative_pointer shared_state);
bool tbm_iterate(TidBitmapIterator *iterator, TidBitmapPageResult *result);
void tbm_end_iterate(TidBitmapIterator *iterator);

TidBitmapPrivateIterator *tbm_begin_private_iterate(TidBitmap *tbm);
bool tbm_private_iterate(TidBitmapPrivateIterator *iterator, TidBitmapPageResult *result);
void tbm_end_private_iterate(TidBitmapPrivateIterator *iterator);

dsa_relative_pointer tbm_prepare_shared_iterate(TidBitmap *tbm);
TidBitmapSharedIterator *tbm_attach_shared_iterate(dsa_area *area,
                                                   dsa_relative_pointer shared_state);
bool tbm_shared_iterate(TidBitmapSharedIterator *iterator, TidBitmapPageResult *result);
void tbm_end_shared_iterate(TidBitmapSharedIterator *iterator);
void tbm_free_shared_area(dsa_area *area, dsa_relative_pointer shared_state);

/* Stores up to capacity offsets of the result's exact page; returns how many it holds. */
int32 tbm_extract_page_tuple(const TidBitmapPageResult *result, OffsetNumber *offsets,
                             uint32 capacity);

#endif /* NODES_TIDBITMAP_H */

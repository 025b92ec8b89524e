/*
 * dsa.cpp
 *    Dynamic shared areas: a memory allocator over dynamic shared memory segments that
 *    several processes use at once.
 *
 * An area is a set of up to 1,024 segments. Segment 0 starts with the area's control
 * record; every segment holds a header, a free-page manager of its own pages and a page
 * map that names, for each page, the span that owns it. Requests up to 8,192 bytes are
 * served from 64 KB superblocks cut into objects of one of 36 size classes; larger ones
 * take whole 4 KB pages. Every superblock, block of span descriptors and large allocation
 * is described by a span; each size class has a pool with four lists of spans by how full
 * they are, list 1 holding the allocation target at its head and list 3 the full spans.
 * Segments sit in 16 bins by their longest free run, so a search for pages starts where
 * it can succeed. New segments grow geometrically; a segment that superblock destruction
 * leaves wholly free (never segment 0) is given back, and other processes notice through
 * a counter and unmap it.
 *
 * Pointers are relative (segment index << 40 | offset) and mean the same in every
 * process, which maps each segment on first use. Locks: one area lock over segments,
 * bins, sizes and counters; one lock per pool over its span lists, spans and objects. A
 * pool lock may be held while taking the area lock or the lock of pool 0, never the
 * reverse, and pool 0 takes no other pool's lock.
 *
 * Relies on dynamic shared memory segments, lightweight locks, the free-page manager and
 * resource owners (mappings end with the owner current at create or attach).
 */
#include "norvex.h"

#include "port/qz_bitutils.h"
#include "storage/lwlock.h"
#include "utils/dsa.h"
#include "utils/freepage.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#define DSA_SEGMENT_HEADER_MAGIC 0x0ce26608
#define DSA_MAX_SEGMENTS 1024
#define DSA_OFFSET_WIDTH 40
#define DSA_OFFSET_BITMASK ((((dsa_relative_pointer) 1) << DSA_OFFSET_WIDTH) - 1)
#define DSA_PAGES_PER_SUPERBLOCK 16
#define DSA_SUPERBLOCK_SIZE (DSA_PAGES_PER_SUPERBLOCK * FPM_PAGE_SIZE)
#define DSA_NUM_SEGMENT_BINS 16
#define DSA_NUM_SEGMENTS_AT_EACH_SIZE 2
#define DSA_NUM_SIZE_CLASSES 38
#define DSA_FULLNESS_CLASSES 4
#define DSA_SCLASS_BLOCK_OF_SPANS 0
#define DSA_SCLASS_SPAN_LARGE 1
#define DSA_SPAN_NOTHING_FREE ((uint16) -1)
#define DSA_SIZE_CLASS_MAP_QUANTUM 8
#define DSA_SIZE_CLASS_MAP_ENTRIES 128

typedef size_t dsa_segment_index;
#define DSA_SEGMENT_INDEX_NONE (~(dsa_segment_index) 0)

#define DSA_MAKE_POINTER(segment, offset) \
    (((dsa_relative_pointer) (segment) << DSA_OFFSET_WIDTH) | (offset))
#define DSA_EXTRACT_SEGMENT_NUMBER(pointer) ((pointer) >> DSA_OFFSET_WIDTH)
#define DSA_EXTRACT_OFFSET(pointer) ((pointer) & DSA_OFFSET_BITMASK)

/* Largest ordinary and huge request sizes. */
#define DSA_MAX_ALLOC_SIZE ((size_t) 0x3fffffff)
#define DSA_MAX_HUGE_ALLOC_SIZE (SIZE_MAX / 2)

/* The header at the start of every segment. */
typedef struct dsa_segment_header
{
    uint32 magic;             /* DSA_SEGMENT_HEADER_MAGIC ^ area handle ^ segment index */
    size_t usable_pages;
    size_t size;
    dsa_segment_index prev;   /* neighbours in the segment's bin */
    dsa_segment_index next;
    size_t bin;
    bool freed;               /* given back; other processes unmap it */
} dsa_segment_header;

/* Describes a superblock, a block of spans or a large allocation. */
typedef struct dsa_area_span
{
    dsa_relative_pointer pool_ref;
    dsa_relative_pointer prev_span;
    dsa_relative_pointer next_span;
    dsa_relative_pointer start;
    size_t page_count;
    uint16 size_class;
    uint16 objects_begun;     /* objects ever handed out from the never-used tail */
    uint16 objects_free;
    uint16 free_head_index;   /* DSA_SPAN_NOTHING_FREE when the free list is empty */
    uint16 objects_max;
    uint16 fullness_class;
} dsa_area_span;

typedef struct dsa_area_pool
{
    LWLock lock;
    dsa_relative_pointer spans[DSA_FULLNESS_CLASSES];
} dsa_area_pool;

/* The shared control record, at the start of segment 0. */
typedef struct dsa_area_control
{
    dsa_segment_header segment_header;
    dsa_handle handle;
    dsm_handle segment_handles[DSA_MAX_SEGMENTS]; /* 0 = slot unused */
    dsa_segment_index segment_bins[DSA_NUM_SEGMENT_BINS];
    dsa_area_pool pools[DSA_NUM_SIZE_CLASSES];
    size_t initial_segment_size;
    size_t largest_segment_size;
    size_t total_segment_size;
    size_t max_total_segment_size;
    dsa_segment_index highest_segment_index;
    int32 refcnt;
    bool pinned;
    size_t freed_segments_count;
    int32 tranche_id;
    LWLock area_lock;
} dsa_area_control;

/* This process's view of one segment. */
typedef struct dsa_segment_map
{
    dsm_segment *segment;     /* null for an in-place segment 0 */
    char *mapped_address;     /* null when not mapped here */
    dsa_segment_header *header;
    FreePageManager *fpm;
    dsa_relative_pointer *pagemap;
} dsa_segment_map;

struct dsa_area
{
    dsa_area_control *control;
    ResourceOwner owner;      /* null once dsa_pin_mapping was called */
    dsa_segment_map segment_map[DSA_MAX_SEGMENTS];
    dsa_segment_index highest_mapped_index;
    size_t freed_segments_seen;
};

StaticAssertDecl(sizeof(dsa_segment_header) == 56, "segment header layout");
StaticAssertDecl(sizeof(dsa_area_span) == 56, "span descriptor layout");
StaticAssertDecl(sizeof(dsa_area_control) == 6192, "area control record layout");

#define DSA_SEGMENT_HEADER_BYTES MAXALIGN(sizeof(dsa_segment_header))
#define DSA_CONTROL_BYTES MAXALIGN(sizeof(dsa_area_control))
#define DSA_FPM_BYTES MAXALIGN(sizeof(FreePageManager))

/* Object size of each class; class 1 (large allocations) has none. */
static const uint16 dsa_size_classes[DSA_NUM_SIZE_CLASSES] = {
    sizeof(dsa_area_span), 0,
    8, 16, 24, 32, 40, 48, 56, 64,
    80, 96, 112, 128,
    160, 192, 224, 256,
    320, 384, 448, 512,
    640, 768, 896, 1024,
    1280, 1560, 1816, 2048,
    2616, 3120, 3640, 4096,
    5456, 6552, 7280, 8192};

#define DSA_LARGEST_CLASS_SIZE 8192

/* For sizes below 1,024: entry (size + 7) / 8 - 1 is the smallest class that fits. */
static constexpr struct SizeClassMap
{
    uint8 entries[DSA_SIZE_CLASS_MAP_ENTRIES];

    constexpr SizeClassMap() : entries()
    {
        for (int i = 0; i < DSA_SIZE_CLASS_MAP_ENTRIES; i++) {
            int size = (i + 1) * DSA_SIZE_CLASS_MAP_QUANTUM;
            int size_class = 2;
            while (dsa_size_classes[size_class] < size)
                size_class++;
            entries[i] = (uint8) size_class;
        }
    }
} dsa_size_class_map;

StaticAssertDecl(dsa_size_class_map.entries[DSA_SIZE_CLASS_MAP_ENTRIES - 1] == 25,
                 "class 25 holds 1,024-byte objects");

#define DSA_AREA_LOCK(area) (&(area)->control->area_lock)
#define DSA_POOL_LOCK(area, size_class) (&(area)->control->pools[size_class].lock)

static dsa_area *create_internal(void *place, size_t size, int tranche_id, dsa_handle handle,
                                 dsm_segment *segment, size_t initial_segment_size,
                                 size_t largest_segment_size);
static dsa_area *attach_internal(void *place, dsm_segment *segment, dsa_handle handle);
static dsa_relative_pointer take_object(dsa_area *area, int size_class);
static void release_superblock(dsa_area *area, dsa_relative_pointer span_pointer);

/* ---------------------------------------------------------------- helpers */

/* Bin of a segment whose longest free run is pages long. */
static inline size_t
segment_bin_for(size_t pages)
{
    if (pages == 0)
        return 0;
    return Min((size_t) qz_leftmost_one_pos64(pages) + 1, (size_t) DSA_NUM_SEGMENT_BINS - 1);
}

/* Bytes before the first usable page, for a header of header_bytes and pages pages. */
static inline size_t
metadata_bytes_for(size_t header_bytes, size_t pages)
{
    size_t bytes = header_bytes + DSA_FPM_BYTES + pages * sizeof(dsa_relative_pointer);

    return TYPEALIGN(FPM_PAGE_SIZE, bytes);
}

static inline dsa_segment_index
segment_index_of(dsa_area *area, dsa_segment_map *map)
{
    return (dsa_segment_index) (map - &area->segment_map[0]);
}

static inline uint16
objects_per_span(int size_class)
{
    if (size_class == DSA_SCLASS_BLOCK_OF_SPANS)
        return FPM_PAGE_SIZE / sizeof(dsa_area_span) - 1;
    return DSA_SUPERBLOCK_SIZE / dsa_size_classes[size_class];
}

/* The smallest class that holds size bytes; a request of 0 bytes uses the smallest. */
static int
size_class_for(size_t size)
{
    if (size < DSA_SIZE_CLASS_MAP_ENTRIES * DSA_SIZE_CLASS_MAP_QUANTUM) {
        if (size == 0)
            return 2;
        return dsa_size_class_map.entries[(size + DSA_SIZE_CLASS_MAP_QUANTUM - 1) /
                                              DSA_SIZE_CLASS_MAP_QUANTUM - 1];
    }

    int low = dsa_size_class_map.entries[DSA_SIZE_CLASS_MAP_ENTRIES - 1];
    int high = DSA_NUM_SIZE_CLASSES - 1;
    while (low < high) {
        int middle = (low + high) / 2;
        if (dsa_size_classes[middle] < size)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

static void
fill_segment_map(dsa_segment_map *map, dsm_segment *segment, char *address, size_t header_bytes)
{
    map->segment = segment;
    map->mapped_address = address;
    map->header = (dsa_segment_header *) address;
    map->fpm = (FreePageManager *) (address + header_bytes);
    map->pagemap = (dsa_relative_pointer *) (address + header_bytes + DSA_FPM_BYTES);
}

static dsa_area *
new_local_area(dsa_area_control *control)
{
    dsa_area *area = (dsa_area *) palloc(sizeof(dsa_area));

    area->control = control;
    area->owner = CurrentResourceOwner;
    memset(area->segment_map, 0, sizeof(area->segment_map));
    area->highest_mapped_index = 0;
    area->freed_segments_seen = 0;
    return area;
}

/* ---------------------------------------------------------------- segments */

/* Unmaps every segment that another process has given back; area lock held. */
static void
detach_freed_segments_locked(dsa_area *area)
{
    size_t freed_count = area->control->freed_segments_count;

    Assert(LWLockHeldByMe(DSA_AREA_LOCK(area)));
    if (likely(area->freed_segments_seen == freed_count))
        return;
    for (dsa_segment_index i = 0; i <= area->highest_mapped_index; i++) {
        dsa_segment_map *map = &area->segment_map[i];

        if (map->header != nullptr && map->header->freed) {
            dsm_detach(map->segment);
            memset(map, 0, sizeof(*map));
        }
    }
    area->freed_segments_seen = freed_count;
}

/*
 * The same without the lock held. A process that gave a segment back raised the counter
 * under the area lock before any pointer into a segment that reuses the slot could exist,
 * and such a pointer reached us through some synchronisation; after a full barrier we
 * therefore see the counter as it was when that pointer was made.
 */
static void
detach_freed_segments(dsa_area *area)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (likely(area->freed_segments_seen == area->control->freed_segments_count))
        return;
    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    detach_freed_segments_locked(area);
    LWLockRelease(DSA_AREA_LOCK(area));
}

/* The map of segment index, mapping the segment in this process on first use. */
static dsa_segment_map *
get_segment_by_index(dsa_area *area, dsa_segment_index index)
{
    dsa_segment_map *map = &area->segment_map[index];

    if (unlikely(map->mapped_address == nullptr)) {
        /*
         * A live pointer into the segment keeps its slot from changing under us, so the
         * handle can be read without the area lock.
         */
        dsm_handle handle = area->control->segment_handles[index];
        if (handle == DSM_HANDLE_INVALID)
            elog(ERROR, "dsa_area could not attach to a segment that has been freed");

        ResourceOwner saved_owner = CurrentResourceOwner;
        CurrentResourceOwner = area->owner;
        dsm_segment *segment = nullptr;
        QZ_TRY();
        {
            segment = dsm_attach(handle);
        }
        QZ_FINALLY();
        {
            CurrentResourceOwner = saved_owner;
        }
        QZ_END_TRY();
        if (segment == nullptr)
            elog(ERROR, "dsa_area could not attach to segment");

        fill_segment_map(map, segment, (char *) dsm_segment_address(segment),
                         DSA_SEGMENT_HEADER_BYTES);
        if (area->highest_mapped_index < index)
            area->highest_mapped_index = index;
        Assert(map->header->magic ==
               (DSA_SEGMENT_HEADER_MAGIC ^ area->control->handle ^ (uint32) index));
    }
    Assert(!map->header->freed);
    return map;
}

static void
unlink_segment(dsa_area *area, dsa_segment_map *map)
{
    if (map->header->prev != DSA_SEGMENT_INDEX_NONE)
        get_segment_by_index(area, map->header->prev)->header->next = map->header->next;
    else {
        Assert(area->control->segment_bins[map->header->bin] == segment_index_of(area, map));
        area->control->segment_bins[map->header->bin] = map->header->next;
    }
    if (map->header->next != DSA_SEGMENT_INDEX_NONE)
        get_segment_by_index(area, map->header->next)->header->prev = map->header->prev;
}

/* Pushes the segment at the head of a bin. */
static void
push_segment(dsa_area *area, dsa_segment_map *map, size_t bin)
{
    dsa_segment_index index = segment_index_of(area, map);

    map->header->bin = bin;
    map->header->prev = DSA_SEGMENT_INDEX_NONE;
    map->header->next = area->control->segment_bins[bin];
    area->control->segment_bins[bin] = index;
    if (map->header->next != DSA_SEGMENT_INDEX_NONE) {
        dsa_segment_map *next = get_segment_by_index(area, map->header->next);

        Assert(next->header->bin == bin);
        next->header->prev = index;
    }
}

/* Moves the segment to the bin of its current longest free run; area lock held. */
static void
move_segment_bin(dsa_area *area, dsa_segment_map *map)
{
    size_t new_bin = segment_bin_for(fpm_largest(map->fpm));

    if (map->header->bin == new_bin)
        return;
    unlink_segment(area, map);
    push_segment(area, map, new_bin);
}

/* A segment with at least pages contiguous free pages, or null; area lock held. */
static dsa_segment_map *
find_segment_for(dsa_area *area, size_t pages)
{
    Assert(LWLockHeldByMe(DSA_AREA_LOCK(area)));
    detach_freed_segments_locked(area);

    for (size_t bin = segment_bin_for(pages); bin < DSA_NUM_SEGMENT_BINS; bin++) {
        size_t threshold = (size_t) 1 << (bin - 1);
        dsa_segment_index index = area->control->segment_bins[bin];

        while (index != DSA_SEGMENT_INDEX_NONE) {
            dsa_segment_map *map = get_segment_by_index(area, index);
            dsa_segment_index next = map->header->next;
            size_t contiguous = fpm_largest(map->fpm);

            /* A segment that no longer belongs here moves down, and may still fit. */
            if (contiguous < threshold)
                move_segment_bin(area, map);
            if (contiguous >= pages)
                return map;
            index = next;
        }
    }
    return nullptr;
}

/*
 * Metadata of a segment made to fit a request larger than the growth rule gives: one page
 * map entry for every page of the segment, metadata pages included.
 */
static size_t
metadata_bytes_for_usable(size_t usable_pages)
{
    size_t bytes = metadata_bytes_for(DSA_SEGMENT_HEADER_BYTES, usable_pages);

    while (metadata_bytes_for(DSA_SEGMENT_HEADER_BYTES,
                              bytes / FPM_PAGE_SIZE + usable_pages) > bytes)
        bytes += FPM_PAGE_SIZE;
    return bytes;
}

/* Makes a new segment with at least requested_pages usable pages, or null; area lock held. */
static dsa_segment_map *
add_segment(dsa_area *area, size_t requested_pages)
{
    dsa_area_control *control = area->control;
    dsa_segment_index index;

    Assert(LWLockHeldByMe(DSA_AREA_LOCK(area)));

    for (index = 1; index < DSA_MAX_SEGMENTS; index++) {
        if (control->segment_handles[index] == DSM_HANDLE_INVALID)
            break;
    }
    if (index == DSA_MAX_SEGMENTS)
        return nullptr;
    /* Checked first, so that the subtractions below cannot wrap. */
    if (control->total_segment_size >= control->max_total_segment_size)
        return nullptr;

    /* Two segments of each size, each pair twice the size of the previous one. */
    size_t allowance = control->max_total_segment_size - control->total_segment_size;
    size_t shift = index / DSA_NUM_SEGMENTS_AT_EACH_SIZE;
    size_t total_size = control->largest_segment_size;
    if (shift < 63 && control->initial_segment_size <= (control->largest_segment_size >> shift))
        total_size = control->initial_segment_size << shift;
    total_size = Min(total_size, allowance);

    size_t metadata_bytes = metadata_bytes_for(DSA_SEGMENT_HEADER_BYTES,
                                               total_size / FPM_PAGE_SIZE);
    if (total_size <= metadata_bytes)
        return nullptr;
    size_t usable_pages = (total_size - metadata_bytes) / FPM_PAGE_SIZE;

    if (requested_pages > usable_pages) {
        usable_pages = requested_pages;
        metadata_bytes = metadata_bytes_for_usable(usable_pages);
        total_size = metadata_bytes + usable_pages * FPM_PAGE_SIZE;
        if (total_size > DSA_MAX_SEGMENT_SIZE || total_size > allowance)
            return nullptr;
    }

    ResourceOwner saved_owner = CurrentResourceOwner;
    CurrentResourceOwner = area->owner;
    dsm_segment *segment = nullptr;
    QZ_TRY();
    {
        segment = dsm_create(total_size, 0);
    }
    QZ_FINALLY();
    {
        CurrentResourceOwner = saved_owner;
    }
    QZ_END_TRY();
    if (segment == nullptr)
        return nullptr;
    dsm_pin_segment(segment);

    control->segment_handles[index] = dsm_segment_handle(segment);
    if (control->highest_segment_index < index)
        control->highest_segment_index = index;
    if (area->highest_mapped_index < index)
        area->highest_mapped_index = index;
    control->total_segment_size += total_size;

    dsa_segment_map *map = &area->segment_map[index];
    fill_segment_map(map, segment, (char *) dsm_segment_address(segment),
                     DSA_SEGMENT_HEADER_BYTES);
    FreePageManagerInitialize(map->fpm, map->mapped_address);
    FreePageManagerPut(map->fpm, metadata_bytes / FPM_PAGE_SIZE, usable_pages);

    map->header->magic = DSA_SEGMENT_HEADER_MAGIC ^ control->handle ^ (uint32) index;
    map->header->usable_pages = usable_pages;
    map->header->size = total_size;
    map->header->freed = false;
    push_segment(area, map, segment_bin_for(usable_pages));
    return map;
}

/* A segment with pages contiguous free pages, found or made; null when neither works. */
static dsa_segment_map *
segment_for_pages(dsa_area *area, size_t pages)
{
    dsa_segment_map *map = find_segment_for(area, pages);

    return map != nullptr ? map : add_segment(area, pages);
}

/* ---------------------------------------------------------------- spans */

static inline dsa_area_span *
span_at(dsa_area *area, dsa_relative_pointer pointer)
{
    return (dsa_area_span *) dsa_get_address(area, pointer);
}

static void
unlink_span(dsa_area *area, dsa_area_span *span)
{
    if (DsaPointerIsValid(span->next_span))
        span_at(area, span->next_span)->prev_span = span->prev_span;
    if (DsaPointerIsValid(span->prev_span))
        span_at(area, span->prev_span)->next_span = span->next_span;
    else {
        dsa_area_pool *pool = (dsa_area_pool *) dsa_get_address(area, span->pool_ref);
        pool->spans[span->fullness_class] = span->next_span;
    }
}

static void
push_span(dsa_area *area, dsa_area_span *span, dsa_relative_pointer span_pointer,
          int fullness_class)
{
    dsa_area_pool *pool = (dsa_area_pool *) dsa_get_address(area, span->pool_ref);

    if (DsaPointerIsValid(pool->spans[fullness_class]))
        span_at(area, pool->spans[fullness_class])->prev_span = span_pointer;
    span->prev_span = InvalidDsaPointer;
    span->next_span = pool->spans[fullness_class];
    pool->spans[fullness_class] = span_pointer;
    span->fullness_class = (uint16) fullness_class;
}

/* Moves the head span of one fullness class to the head of another. */
static bool
transfer_first_span(dsa_area *area, dsa_area_pool *pool, int from_class, int to_class)
{
    dsa_relative_pointer span_pointer = pool->spans[from_class];

    if (!DsaPointerIsValid(span_pointer))
        return false;
    dsa_area_span *span = span_at(area, span_pointer);
    unlink_span(area, span);
    push_span(area, span, span_pointer, to_class);
    return true;
}

/* Sets up a span and pushes it at the head of fullness class 1; the pool's lock is held. */
static void
start_span(dsa_area *area, dsa_relative_pointer span_pointer, dsa_area_pool *pool,
           dsa_relative_pointer start, size_t pages, int size_class)
{
    dsa_area_span *span = span_at(area, span_pointer);

    Assert(LWLockHeldByMe(DSA_POOL_LOCK(area, size_class)));
    span->pool_ref = DSA_MAKE_POINTER(0, (char *) pool - (char *) area->control);
    span->start = start;
    span->page_count = pages;
    span->size_class = (uint16) size_class;
    span->objects_begun = size_class == DSA_SCLASS_BLOCK_OF_SPANS ? 1 : 0;
    /* Large allocations use no object counts. */
    span->objects_free = size_class == DSA_SCLASS_SPAN_LARGE ? 0 : objects_per_span(size_class);
    span->free_head_index = DSA_SPAN_NOTHING_FREE;
    span->objects_max = span->objects_free;
    push_span(area, span, span_pointer, 1);
}

/*
 * Gives the pool an allocation target in fullness class 1: a span that re-sorting puts
 * there, any span with free objects, or a new superblock. The pool's lock is held.
 */
static bool
ensure_active_superblock(dsa_area *area, dsa_area_pool *pool, int size_class)
{
    size_t capacity = objects_per_span(size_class);

    /* Re-sort class 2 (the only class between the target and the full spans). */
    for (int fullness_class = 2; fullness_class < DSA_FULLNESS_CLASSES - 1; fullness_class++) {
        dsa_relative_pointer span_pointer = pool->spans[fullness_class];

        while (DsaPointerIsValid(span_pointer)) {
            dsa_area_span *span = span_at(area, span_pointer);
            dsa_relative_pointer next = span->next_span;
            int proper_class =
                (int) ((capacity - span->objects_free) * (DSA_FULLNESS_CLASSES - 1) / capacity);

            if (proper_class < fullness_class) {
                unlink_span(area, span);
                push_span(area, span, span_pointer, proper_class);
            }
            span_pointer = next;
        }
        if (DsaPointerIsValid(pool->spans[1]))
            return true;
    }

    /* Nothing belongs in class 1; take any span with room, fullest first. */
    for (int fullness_class = 2; fullness_class < DSA_FULLNESS_CLASSES - 1; fullness_class++) {
        if (transfer_first_span(area, pool, fullness_class, 1))
            return true;
    }
    if (transfer_first_span(area, pool, 0, 1))
        return true;

    /* A new superblock; a block of spans carries its own descriptor as object 0. */
    dsa_relative_pointer span_pointer = InvalidDsaPointer;
    size_t pages = 1;
    if (size_class != DSA_SCLASS_BLOCK_OF_SPANS) {
        span_pointer = take_object(area, DSA_SCLASS_BLOCK_OF_SPANS);
        if (!DsaPointerIsValid(span_pointer))
            return false;
        pages = DSA_PAGES_PER_SUPERBLOCK;
    }

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    dsa_segment_map *map = segment_for_pages(area, pages);
    if (map == nullptr) {
        LWLockRelease(DSA_AREA_LOCK(area));
        if (DsaPointerIsValid(span_pointer))
            dsa_free(area, span_pointer);
        return false;
    }
    size_t first_page;
    if (!FreePageManagerGet(map->fpm, pages, &first_page))
        elog(FATAL, "dsa_allocate could not find %zu free pages for superblock", pages);
    LWLockRelease(DSA_AREA_LOCK(area));

    dsa_relative_pointer start =
        DSA_MAKE_POINTER(segment_index_of(area, map), first_page * FPM_PAGE_SIZE);
    if (size_class == DSA_SCLASS_BLOCK_OF_SPANS)
        span_pointer = start;
    start_span(area, span_pointer, pool, start, pages, size_class);
    for (size_t i = 0; i < pages; i++)
        map->pagemap[first_page + i] = span_pointer;
    return true;
}

/* One object of the class, or InvalidDsaPointer when no memory can be had. */
static dsa_relative_pointer
take_object(dsa_area *area, int size_class)
{
    dsa_area_pool *pool = &area->control->pools[size_class];
    dsa_relative_pointer result = InvalidDsaPointer;

    /* Nested calls are always for pool 0 from another pool, so the lock order holds. */
    Assert(!LWLockHeldByMe(DSA_POOL_LOCK(area, size_class)));
    LWLockAcquire(DSA_POOL_LOCK(area, size_class), LWMODE_EXCLUSIVE);

    if (DsaPointerIsValid(pool->spans[1]) || ensure_active_superblock(area, pool, size_class)) {
        dsa_area_span *span = span_at(area, pool->spans[1]);
        size_t object_size = dsa_size_classes[size_class];

        Assert(span->objects_free > 0);
        if (span->free_head_index != DSA_SPAN_NOTHING_FREE) {
            result = span->start + (dsa_relative_pointer) span->free_head_index * object_size;
            span->free_head_index = *(uint16 *) dsa_get_address(area, result);
        } else {
            result = span->start + (dsa_relative_pointer) span->objects_begun * object_size;
            span->objects_begun++;
        }
        span->objects_free--;
        if (span->objects_free == 0)
            transfer_first_span(area, pool, 1, DSA_FULLNESS_CLASSES - 1);
    }

    LWLockRelease(DSA_POOL_LOCK(area, size_class));
    return result;
}

/*
 * Gives an empty superblock's pages back, and its segment too when that leaves the segment
 * wholly free (never segment 0). The pool's lock is held.
 */
static void
release_superblock(dsa_area *area, dsa_relative_pointer span_pointer)
{
    dsa_area_span *span = span_at(area, span_pointer);
    int size_class = span->size_class;
    dsa_relative_pointer start = span->start;
    size_t pages = span->page_count;

    unlink_span(area, span);

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    detach_freed_segments_locked(area);
    dsa_segment_map *map = get_segment_by_index(area, DSA_EXTRACT_SEGMENT_NUMBER(start));
    /* A block of spans holds its own descriptor: span is not to be read after this. */
    FreePageManagerPut(map->fpm, DSA_EXTRACT_OFFSET(start) / FPM_PAGE_SIZE, pages);

    dsa_segment_index index = segment_index_of(area, map);
    if (fpm_largest(map->fpm) == map->header->usable_pages && index != 0) {
        dsa_area_control *control = area->control;

        unlink_segment(area, map);
        map->header->freed = true;
        Assert(control->total_segment_size >= map->header->size);
        control->total_segment_size -= map->header->size;
        dsm_unpin_segment(dsm_segment_handle(map->segment));
        dsm_detach(map->segment);
        control->segment_handles[index] = DSM_HANDLE_INVALID;
        control->freed_segments_count++;
        memset(map, 0, sizeof(*map));
        /* Our own give-back is already handled here. */
        area->freed_segments_seen++;
        Assert(area->freed_segments_seen <= control->freed_segments_count);
    } else
        move_segment_bin(area, map);
    LWLockRelease(DSA_AREA_LOCK(area));

    if (size_class != DSA_SCLASS_BLOCK_OF_SPANS)
        dsa_free(area, span_pointer);
}

/* ---------------------------------------------------------------- creation */

size_t
dsa_minimum_size(void)
{
    size_t pages = 0;
    size_t bytes = DSA_CONTROL_BYTES + DSA_FPM_BYTES;

    /* Enough pages for the metadata, whose page map grows with the page count. */
    while ((bytes + FPM_PAGE_SIZE - 1) / FPM_PAGE_SIZE > pages) {
        pages++;
        bytes += sizeof(dsa_relative_pointer);
    }
    return pages * FPM_PAGE_SIZE;
}

static dsa_area *
create_internal(void *place, size_t size, int tranche_id, dsa_handle handle,
                dsm_segment *segment, size_t initial_segment_size, size_t largest_segment_size)
{
    Assert(largest_segment_size >= initial_segment_size);
    Assert(largest_segment_size <= DSA_MAX_SEGMENT_SIZE);

    if (size < dsa_minimum_size())
        elog(ERROR, "dsa_area space must be at least %zu, but %zu provided", dsa_minimum_size(),
             size);

    size_t total_pages = size / FPM_PAGE_SIZE;
    size_t metadata_bytes = metadata_bytes_for(DSA_CONTROL_BYTES, total_pages);
    Assert(metadata_bytes <= size);
    size_t usable_pages = (size - metadata_bytes) / FPM_PAGE_SIZE;

    dsa_area_control *control = (dsa_area_control *) place;
    memset(control, 0, sizeof(*control));
    control->segment_header.magic = DSA_SEGMENT_HEADER_MAGIC ^ handle ^ 0;
    control->segment_header.prev = DSA_SEGMENT_INDEX_NONE;
    control->segment_header.next = DSA_SEGMENT_INDEX_NONE;
    control->segment_header.usable_pages = usable_pages;
    control->segment_header.freed = false;
    control->segment_header.size = size;
    control->handle = handle;
    control->initial_segment_size = initial_segment_size;
    control->largest_segment_size = largest_segment_size;
    control->max_total_segment_size = (size_t) -1;
    control->total_segment_size = size;
    control->segment_handles[0] = handle;
    for (int bin = 0; bin < DSA_NUM_SEGMENT_BINS; bin++)
        control->segment_bins[bin] = DSA_SEGMENT_INDEX_NONE;
    control->refcnt = 1;
    control->tranche_id = tranche_id;

    dsa_area *area = new_local_area(control);
    LWLockInitialize(&control->area_lock, tranche_id);
    for (int size_class = 0; size_class < DSA_NUM_SIZE_CLASSES; size_class++)
        LWLockInitialize(DSA_POOL_LOCK(area, size_class), tranche_id);

    dsa_segment_map *map = &area->segment_map[0];
    fill_segment_map(map, segment, (char *) place, DSA_CONTROL_BYTES);
    FreePageManagerInitialize(map->fpm, map->mapped_address);
    if (usable_pages > 0)
        FreePageManagerPut(map->fpm, metadata_bytes / FPM_PAGE_SIZE, usable_pages);

    size_t bin = segment_bin_for(usable_pages);
    control->segment_bins[bin] = 0;
    control->segment_header.bin = bin;
    return area;
}

static dsa_area *
attach_internal(void *place, dsm_segment *segment, dsa_handle handle)
{
    dsa_area_control *control = (dsa_area_control *) place;

    Assert(control->handle == handle);
    Assert(control->segment_header.magic == (DSA_SEGMENT_HEADER_MAGIC ^ handle ^ 0));

    dsa_area *area = new_local_area(control);
    fill_segment_map(&area->segment_map[0], segment, (char *) place, DSA_CONTROL_BYTES);

    bool is_gone;
    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    is_gone = control->refcnt == 0;
    if (!is_gone) {
        control->refcnt++;
        area->freed_segments_seen = control->freed_segments_count;
    }
    LWLockRelease(DSA_AREA_LOCK(area));

    if (is_gone) {
        pfree(area);
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("could not attach to dynamic shared area"));
    }
    return area;
}

dsa_area *
dsa_create_ext(int tranche_id, size_t init_segment_size, size_t max_segment_size)
{
    dsm_segment *segment = dsm_create(init_segment_size, 0);

    /* Segments live as long as the area, not as long as whoever maps them. */
    dsm_pin_segment(segment);
    dsa_area *area = create_internal(dsm_segment_address(segment), init_segment_size,
                                     tranche_id, dsm_segment_handle(segment), segment,
                                     init_segment_size, max_segment_size);
    on_dsm_detach(segment, dsa_on_dsm_detach_release_in_place,
                  PointerGetDatum(dsm_segment_address(segment)));
    return area;
}

dsa_area *
dsa_create_in_place_ext(void *place, size_t size, int tranche_id, dsm_segment *segment,
                        size_t init_segment_size, size_t max_segment_size)
{
    dsa_area *area = create_internal(place, size, tranche_id, DSA_HANDLE_INVALID, nullptr,
                                     init_segment_size, max_segment_size);

    if (segment != nullptr)
        on_dsm_detach(segment, dsa_on_dsm_detach_release_in_place, PointerGetDatum(place));
    return area;
}

dsa_area *
dsa_attach(dsa_handle handle)
{
    dsm_segment *segment = dsm_attach(handle);

    if (segment == nullptr)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("could not attach to dynamic shared area"));

    dsa_area *area = attach_internal(dsm_segment_address(segment), segment, handle);
    on_dsm_detach(segment, dsa_on_dsm_detach_release_in_place,
                  PointerGetDatum(dsm_segment_address(segment)));
    return area;
}

dsa_area *
dsa_attach_in_place(void *place, dsm_segment *segment)
{
    dsa_area *area = attach_internal(place, nullptr, DSA_HANDLE_INVALID);

    if (segment != nullptr)
        on_dsm_detach(segment, dsa_on_dsm_detach_release_in_place, PointerGetDatum(place));
    return area;
}

void
dsa_detach(dsa_area *area)
{
    /* Segment 0 goes first: its detach callback drops this process's reference. */
    for (dsa_segment_index i = 0; i <= area->highest_mapped_index; i++) {
        if (area->segment_map[i].segment != nullptr)
            dsm_detach(area->segment_map[i].segment);
    }
    pfree(area);
}

void
dsa_release_in_place(void *place)
{
    dsa_area_control *control = (dsa_area_control *) place;

    LWLockAcquire(&control->area_lock, LWMODE_EXCLUSIVE);
    Assert(control->segment_header.magic == (DSA_SEGMENT_HEADER_MAGIC ^ control->handle ^ 0));
    Assert(control->refcnt > 0);
    if (--control->refcnt == 0) {
        /* Unpinned segments vanish with their last mapping. */
        for (dsa_segment_index i = 0; i <= control->highest_segment_index; i++) {
            if (control->segment_handles[i] != DSM_HANDLE_INVALID)
                dsm_unpin_segment(control->segment_handles[i]);
        }
    }
    LWLockRelease(&control->area_lock);
}

void
dsa_on_dsm_detach_release_in_place(dsm_segment *segment, Datum place)
{
    dsa_release_in_place(DatumGetPointer(place));
}

void
dsa_on_shmem_exit_release_in_place(int code, Datum place)
{
    dsa_release_in_place(DatumGetPointer(place));
}

/* ---------------------------------------------------------------- pinning and limits */

void
dsa_pin(dsa_area *area)
{
    bool already_pinned;

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    already_pinned = area->control->pinned;
    if (!already_pinned) {
        area->control->pinned = true;
        area->control->refcnt++;
    }
    LWLockRelease(DSA_AREA_LOCK(area));
    if (already_pinned)
        elog(ERROR, "dsa_area already pinned");
}

void
dsa_unpin(dsa_area *area)
{
    bool was_pinned;

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    was_pinned = area->control->pinned;
    if (was_pinned) {
        Assert(area->control->refcnt > 1);
        area->control->pinned = false;
        area->control->refcnt--;
    }
    LWLockRelease(DSA_AREA_LOCK(area));
    if (!was_pinned)
        elog(ERROR, "dsa_area not pinned");
}

void
dsa_pin_mapping(dsa_area *area)
{
    if (area->owner == nullptr)
        return;
    /* Mappings made from now on have no owner either. */
    area->owner = nullptr;
    for (dsa_segment_index i = 0; i <= area->highest_mapped_index; i++) {
        if (area->segment_map[i].segment != nullptr)
            dsm_pin_mapping(area->segment_map[i].segment);
    }
}

void
dsa_set_size_limit(dsa_area *area, size_t limit)
{
    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    area->control->max_total_segment_size = limit;
    LWLockRelease(DSA_AREA_LOCK(area));
}

size_t
dsa_get_total_size(dsa_area *area)
{
    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    size_t size = area->control->total_segment_size;
    LWLockRelease(DSA_AREA_LOCK(area));
    return size;
}

dsa_handle
dsa_get_handle(dsa_area *area)
{
    Assert(area->control->handle != DSA_HANDLE_INVALID);
    return area->control->handle;
}

/* ---------------------------------------------------------------- allocation */

static void
report_out_of_memory(size_t size)
{
    ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
            errdetail("Failed on DSA request of size %zu.", size));
}

/* Whole pages with a span of their own. */
static dsa_relative_pointer
allocate_large(dsa_area *area, size_t size, int flags)
{
    size_t pages = fpm_size_to_pages(size);
    dsa_area_pool *pool = &area->control->pools[DSA_SCLASS_SPAN_LARGE];

    dsa_relative_pointer span_pointer = take_object(area, DSA_SCLASS_BLOCK_OF_SPANS);
    if (!DsaPointerIsValid(span_pointer)) {
        if ((flags & DSA_FLAG_NO_OOM) == 0)
            report_out_of_memory(size);
        return InvalidDsaPointer;
    }

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    dsa_segment_map *map = segment_for_pages(area, pages);
    if (map == nullptr) {
        LWLockRelease(DSA_AREA_LOCK(area));
        dsa_free(area, span_pointer);
        if ((flags & DSA_FLAG_NO_OOM) == 0)
            report_out_of_memory(size);
        return InvalidDsaPointer;
    }
    size_t first_page;
    if (!FreePageManagerGet(map->fpm, pages, &first_page))
        elog(FATAL, "dsa_allocate could not find %zu free pages", pages);
    LWLockRelease(DSA_AREA_LOCK(area));

    dsa_relative_pointer start =
        DSA_MAKE_POINTER(segment_index_of(area, map), first_page * FPM_PAGE_SIZE);
    LWLockAcquire(DSA_POOL_LOCK(area, DSA_SCLASS_SPAN_LARGE), LWMODE_EXCLUSIVE);
    start_span(area, span_pointer, pool, start, pages, DSA_SCLASS_SPAN_LARGE);
    map->pagemap[first_page] = span_pointer;
    LWLockRelease(DSA_POOL_LOCK(area, DSA_SCLASS_SPAN_LARGE));

    if ((flags & DSA_FLAG_ZERO) != 0)
        memset(dsa_get_address(area, start), 0, size);
    return start;
}

dsa_relative_pointer
dsa_allocate_extended(dsa_area *area, size_t size, int flags)
{
    bool is_valid_size = (flags & DSA_FLAG_HUGE) != 0 ? size <= DSA_MAX_HUGE_ALLOC_SIZE
                                                       : size <= DSA_MAX_ALLOC_SIZE;
    if (!is_valid_size)
        elog(ERROR, "invalid DSA memory alloc request size %zu", size);

    if (size > DSA_LARGEST_CLASS_SIZE)
        return allocate_large(area, size, flags);

    dsa_relative_pointer result = take_object(area, size_class_for(size));
    if (!DsaPointerIsValid(result)) {
        if ((flags & DSA_FLAG_NO_OOM) == 0)
            report_out_of_memory(size);
        return InvalidDsaPointer;
    }
    if ((flags & DSA_FLAG_ZERO) != 0)
        memset(dsa_get_address(area, result), 0, size);
    return result;
}

void
dsa_free(dsa_area *area, dsa_relative_pointer pointer)
{
    detach_freed_segments(area);

    dsa_segment_map *map = get_segment_by_index(area, DSA_EXTRACT_SEGMENT_NUMBER(pointer));
    size_t page = DSA_EXTRACT_OFFSET(pointer) / FPM_PAGE_SIZE;
    dsa_relative_pointer span_pointer = map->pagemap[page];
    dsa_area_span *span = span_at(area, span_pointer);
    int size_class = span->size_class;

    if (size_class == DSA_SCLASS_SPAN_LARGE) {
        /* The pages go straight back; the segment stays even if now wholly free. */
        LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
        FreePageManagerPut(map->fpm, DSA_EXTRACT_OFFSET(span->start) / FPM_PAGE_SIZE,
                           span->page_count);
        move_segment_bin(area, map);
        LWLockRelease(DSA_AREA_LOCK(area));

        LWLockAcquire(DSA_POOL_LOCK(area, DSA_SCLASS_SPAN_LARGE), LWMODE_EXCLUSIVE);
        unlink_span(area, span);
        LWLockRelease(DSA_POOL_LOCK(area, DSA_SCLASS_SPAN_LARGE));
        dsa_free(area, span_pointer);
        return;
    }

    size_t object_size = dsa_size_classes[size_class];
    char *superblock = (char *) dsa_get_address(area, span->start);
    char *object = (char *) dsa_get_address(area, pointer);

    LWLockAcquire(DSA_POOL_LOCK(area, size_class), LWMODE_EXCLUSIVE);
    Assert(object >= superblock && object < superblock + span->page_count * FPM_PAGE_SIZE);
    Assert((size_t) (object - superblock) % object_size == 0);
    *(uint16 *) object = span->free_head_index;
    span->free_head_index = (uint16) ((size_t) (object - superblock) / object_size);
    span->objects_free++;

    if (span->objects_free == 1 && span->fullness_class == DSA_FULLNESS_CLASSES - 1) {
        /* Full spans are never searched; one free object makes it worth finding again. */
        unlink_span(area, span);
        push_span(area, span, span_pointer, DSA_FULLNESS_CLASSES - 2);
    } else if (span->objects_free == span->objects_max &&
               (span->fullness_class != 1 || DsaPointerIsValid(span->prev_span))) {
        /* Empty and not the allocation target: the target stays, against thrashing. */
        release_superblock(area, span_pointer);
    }
    LWLockRelease(DSA_POOL_LOCK(area, size_class));
}

void *
dsa_get_address(dsa_area *area, dsa_relative_pointer pointer)
{
    if (!DsaPointerIsValid(pointer))
        return nullptr;

    detach_freed_segments(area);
    dsa_segment_index index = DSA_EXTRACT_SEGMENT_NUMBER(pointer);
    Assert(index < DSA_MAX_SEGMENTS);
    if (unlikely(area->segment_map[index].mapped_address == nullptr))
        get_segment_by_index(area, index);
    return area->segment_map[index].mapped_address + DSA_EXTRACT_OFFSET(pointer);
}

void
dsa_trim(dsa_area *area)
{
    /* Blocks of spans last: the other pools' trimming frees descriptors in them. */
    for (int size_class = DSA_NUM_SIZE_CLASSES - 1; size_class >= 0; size_class--) {
        if (size_class == DSA_SCLASS_SPAN_LARGE)
            continue;

        dsa_area_pool *pool = &area->control->pools[size_class];
        LWLockAcquire(DSA_POOL_LOCK(area, size_class), LWMODE_EXCLUSIVE);
        dsa_relative_pointer span_pointer = pool->spans[1];
        while (DsaPointerIsValid(span_pointer)) {
            dsa_area_span *span = span_at(area, span_pointer);
            dsa_relative_pointer next = span->next_span;

            if (span->objects_free == span->objects_max)
                release_superblock(area, span_pointer);
            span_pointer = next;
        }
        LWLockRelease(DSA_POOL_LOCK(area, size_class));
    }
}

/* ---------------------------------------------------------------- dump */

void
dsa_dump(dsa_area *area)
{
    dsa_area_control *control = area->control;

    LWLockAcquire(DSA_AREA_LOCK(area), LWMODE_EXCLUSIVE);
    detach_freed_segments_locked(area);
    qz_fprintf(stderr, "dsa_area handle %x:\n", control->handle);
    qz_fprintf(stderr, "  max_total_segment_size: %zu\n", control->max_total_segment_size);
    qz_fprintf(stderr, "  total_segment_size: %zu\n", control->total_segment_size);
    qz_fprintf(stderr, "  refcnt: %d\n", control->refcnt);
    qz_fprintf(stderr, "  pinned: %c\n", control->pinned ? 't' : 'f');
    qz_fprintf(stderr, "  segment bins:\n");
    for (size_t bin = 0; bin < DSA_NUM_SEGMENT_BINS; bin++) {
        dsa_segment_index index = control->segment_bins[bin];

        if (index == DSA_SEGMENT_INDEX_NONE)
            continue;
        if (bin == 0)
            qz_fprintf(stderr, "    segment bin %zu (no contiguous free pages):\n", bin);
        else
            qz_fprintf(stderr, "    segment bin %zu (at least %d contiguous pages free):\n", bin,
                       1 << (bin - 1));
        while (index != DSA_SEGMENT_INDEX_NONE) {
            dsa_segment_map *map = get_segment_by_index(area, index);

            qz_fprintf(stderr,
                       "      segment index %zu, usable_pages = %zu, contiguous_pages = %zu, "
                       "mapped at %p\n",
                       index, map->header->usable_pages, fpm_largest(map->fpm),
                       (void *) map->mapped_address);
            index = map->header->next;
        }
    }
    LWLockRelease(DSA_AREA_LOCK(area));

    qz_fprintf(stderr, "  pools:\n");
    for (size_t size_class = 0; size_class < DSA_NUM_SIZE_CLASSES; size_class++) {
        dsa_area_pool *pool = &control->pools[size_class];
        bool is_empty = true;

        LWLockAcquire(DSA_POOL_LOCK(area, size_class), LWMODE_EXCLUSIVE);
        for (int fullness_class = 0; fullness_class < DSA_FULLNESS_CLASSES; fullness_class++) {
            if (DsaPointerIsValid(pool->spans[fullness_class]))
                is_empty = false;
        }
        if (!is_empty) {
            if (size_class == DSA_SCLASS_BLOCK_OF_SPANS)
                qz_fprintf(stderr, "    pool for blocks of span objects:\n");
            else if (size_class == DSA_SCLASS_SPAN_LARGE)
                qz_fprintf(stderr, "    pool for large object spans:\n");
            else
                qz_fprintf(stderr, "    pool for size class %zu (object size %hu bytes):\n",
                           size_class, dsa_size_classes[size_class]);
            for (size_t fullness_class = 0; fullness_class < DSA_FULLNESS_CLASSES;
                 fullness_class++) {
                dsa_relative_pointer span_pointer = pool->spans[fullness_class];

                if (!DsaPointerIsValid(span_pointer)) {
                    qz_fprintf(stderr, "      fullness class %zu is empty\n", fullness_class);
                    continue;
                }
                qz_fprintf(stderr, "      fullness class %zu:\n", fullness_class);
                while (DsaPointerIsValid(span_pointer)) {
                    dsa_area_span *span = span_at(area, span_pointer);

                    qz_fprintf(stderr,
                               "        span descriptor at %016llx, superblock at %016llx, "
                               "pages = %zu, objects free = %hu/%hu\n",
                               (unsigned long long) span_pointer,
                               (unsigned long long) span->start, span->page_count,
                               span->objects_free, span->objects_max);
                    span_pointer = span->next_span;
                }
            }
        }
        LWLockRelease(DSA_POOL_LOCK(area, size_class));
    }
}

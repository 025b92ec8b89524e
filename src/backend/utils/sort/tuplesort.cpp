/*
 * tuplesort.cpp
 *    The tuple sorter: accepts items under a memory budget, sorts them in memory when they
 *    fit, keeps only the best N in a heap when a bound was set, and otherwise writes sorted
 *    runs to logical tapes and merges them, leaving the last merge to the fetches. In a
 *    parallel sort every worker writes one run into its own file of a shared file set and
 *    the leader takes those files over and merges them.
 *
 * The sorter knows nothing of what it sorts: the variant (tuplesortvariants.cpp) fills in
 * comparison, tape write and tape read operations. Memory is accounted, not enforced: every
 * stored item and every array is charged to availableMemory, and the sorter spills when the
 * balance goes negative. Invariants:
 *  - items[0 .. itemCount - 1] are the held items; while loading there is always one free
 *    slot for the next put (growth is tried while one slot is still free);
 *  - while merging (slabInUse), items read from tapes live in fixed slab slots or, when
 *    larger, in sortContext, and are not charged one by one;
 *  - lastReturned is the one stored item the caller may still look at; it is recycled at
 *    the next fetch;
 *  - a run on tape is its records in order followed by a zero length word.
 * The sorter does not clean up on an ERROR: its memory lies under the caller's context and
 * its temporary files belong to the resource owner, so the caller's abort releases both.
 */
#include "norvex.h"

#include "commands/tablespace.h"
#include "miscadmin.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

/* Tape block size, for reserving read buffers and measuring disk space. */
static constexpr int64 SORT_TAPE_BLOCK = BLCKSZ;
/* Each input tape of a merge is worth this much of the budget (buffers and overhead). */
static constexpr int64 MERGE_BUFFER_PER_TAPE = 34 * BLCKSZ;
static constexpr int32 MINIMUM_MERGE_ORDER = 6;
static constexpr int32 MAXIMUM_MERGE_ORDER = 500;
static constexpr int32 INITIAL_ITEM_CAPACITY = 1024;
static constexpr int32 MAXIMUM_BOUND = 1073741823;
static constexpr int32 MAXIMUM_ITEM_CAPACITY = 2147483647;

#define SORT_TRACE(sorter, format, ...)                                                        \
    do {                                                                                       \
        if (trace_sort)                                                                        \
            elog(LOG, format, __VA_ARGS__);                                                    \
    } while (0)

static void tuplesort_begin_batch(TupleSorter *sorter);
static void tuplesort_free(TupleSorter *sorter);
static void inittapes(TupleSorter *sorter, bool mergeRuns);
static void dumptuples(TupleSorter *sorter, bool allItems);
static void mergeruns(TupleSorter *sorter);
static void beginmerge(TupleSorter *sorter);
static bool mergereadnext(TupleSorter *sorter, LogicalTape *tape, SortItem *item);
static void leader_takeover_tapes(TupleSorter *sorter);
static void worker_freeze_result_tape(TupleSorter *sorter);
static void worker_nomergeruns(TupleSorter *sorter);

/* ----------------------------------------------------------------
 * Memory accounting and the slab
 * ----------------------------------------------------------------
 */

static inline void
charge_memory(TupleSorter *sorter, int64 bytes)
{
    sorter->availableMemory -= bytes;
}

static inline void
credit_memory(TupleSorter *sorter, int64 bytes)
{
    sorter->availableMemory += bytes;
}

/* Over budget; never while the slab is in force, whose memory was set aside in advance. */
static inline bool
lacks_memory(const TupleSorter *sorter)
{
    return sorter->availableMemory < 0 && !sorter->slabInUse;
}

static inline const char *
usage_text(TupleSorter *sorter)
{
    return qz_rusage_show(&sorter->usageStart);
}

void *
tuplesort_readtup_alloc(TupleSorter *sorter, Size size)
{
    if (size > SORT_SLAB_SLOT_SIZE || sorter->slabFreeList == nullptr)
        return MemoryContextAlloc(sorter->sortContext, size);
    void *slot = sorter->slabFreeList;
    sorter->slabFreeList = *(void **) slot;
    return slot;
}

/* Gives a stored item read from a tape back: to the slab when it lies there, else freed. */
static void
release_read_item(TupleSorter *sorter, void *tuple)
{
    if (tuple == nullptr)
        return;
    char *address = (char *) tuple;
    if (address >= sorter->slabBegin && address < sorter->slabEnd) {
        *(void **) tuple = sorter->slabFreeList;
        sorter->slabFreeList = tuple;
        return;
    }
    pfree(tuple);
}

static void
init_slab(TupleSorter *sorter, int32 slotCount)
{
    if (slotCount <= 0) {
        sorter->slabBegin = nullptr;
        sorter->slabEnd = nullptr;
        sorter->slabFreeList = nullptr;
        sorter->slabInUse = true;
        return;
    }
    Size bytes = (Size) slotCount * SORT_SLAB_SLOT_SIZE;
    sorter->slabBegin = (char *) MemoryContextAllocHuge(sorter->sortContext, bytes);
    sorter->slabEnd = sorter->slabBegin + bytes;
    char *slot = sorter->slabBegin;
    for (int32 i = 0; i < slotCount - 1; i++, slot += SORT_SLAB_SLOT_SIZE)
        *(void **) slot = slot + SORT_SLAB_SLOT_SIZE;
    *(void **) slot = nullptr;
    sorter->slabFreeList = sorter->slabBegin;
    charge_memory(sorter, (int64) bytes);
    sorter->slabInUse = true;
}

/* ----------------------------------------------------------------
 * Creation, batches and the end of a sort
 * ----------------------------------------------------------------
 */

TupleSorter *
tuplesort_begin_common(int32 workMem, SortCoordination *coordination, int32 options)
{
    if (coordination != nullptr && (options & SORT_RANDOM_ACCESS) != 0)
        elog(ERROR, "random access disallowed under parallel sort");

    MemoryContext mainContext =
        AllocSetContextCreate(CurrentMemoryContext, "TupleSort main", MEMCTX_SIZES_DEFAULT);
    MemoryContext sortContext =
        AllocSetContextCreate(mainContext, "TupleSort sort", MEMCTX_SIZES_DEFAULT);
    MemoryContext oldContext = MemoryContextSwitchTo(mainContext);

    TupleSorter *sorter = (TupleSorter *) palloc0(sizeof(TupleSorter));
    if (trace_sort)
        qz_rusage_init(&sorter->usageStart);
    sorter->mainContext = mainContext;
    sorter->sortContext = sortContext;
    sorter->options = options;
    sorter->ownsTupleMemory = true;
    sorter->nextAbbreviationCheck = 10;
    sorter->allowedMemory = Max(workMem, 64) * (int64) 1024;
    sorter->itemCapacity = INITIAL_ITEM_CAPACITY;
    sorter->items = nullptr;

    tuplesort_begin_batch(sorter);

    if (coordination == nullptr) {
        sorter->shared = nullptr;
        sorter->workerNumber = -1;
        sorter->participantCount = -1;
    } else if (coordination->isWorker) {
        sorter->shared = coordination->sharedSort;
        SpinLockAcquire(&sorter->shared->mutex);
        sorter->workerNumber = sorter->shared->nextWorker++;
        SpinLockRelease(&sorter->shared->mutex);
        sorter->participantCount = -1;
    } else {
        sorter->shared = coordination->sharedSort;
        sorter->workerNumber = -1;
        sorter->participantCount = coordination->participantCount;
    }

    MemoryContextSwitchTo(oldContext);
    return sorter;
}

static void
tuplesort_begin_batch(TupleSorter *sorter)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);

    // The bounded heap frees items one by one, which a bump context cannot do.
    if ((sorter->options & SORT_ALLOW_BOUNDED) != 0)
        sorter->tupleContext =
            AllocSetContextCreate(sorter->sortContext, "Caller tuples", MEMCTX_SIZES_DEFAULT);
    else
        sorter->tupleContext =
            BumpContextCreate(sorter->sortContext, "Caller tuples", MEMCTX_SIZES_DEFAULT);

    sorter->status = SORT_INITIAL;
    sorter->bounded = false;
    sorter->boundUsed = false;
    sorter->availableMemory = sorter->allowedMemory;
    sorter->tapeSet = nullptr;
    sorter->itemCount = 0;
    sorter->canGrowItems = true;
    sorter->slabInUse = false;

    if (sorter->items != nullptr && sorter->itemCapacity != INITIAL_ITEM_CAPACITY) {
        pfree(sorter->items);
        sorter->items = nullptr;
        sorter->itemCapacity = INITIAL_ITEM_CAPACITY;
    }
    if (sorter->items == nullptr) {
        if (sorter->itemCapacity <= 0)
            sorter->itemCapacity = INITIAL_ITEM_CAPACITY;
        sorter->items = (SortItem *) palloc(sorter->itemCapacity * sizeof(SortItem));
    }
    // A kept array is charged again: the budget was just restored in full.
    charge_memory(sorter, (int64) GetMemoryChunkSpace(sorter->items));
    if (lacks_memory(sorter))
        elog(ERROR, "insufficient memory allowed for sort");

    sorter->currentRun = 0;
    sorter->resultTape = nullptr;
    MemoryContextSwitchTo(oldContext);
}

/* Measures the space in use now and keeps it when it outranks the recorded peak. */
static void
record_peak_space(TupleSorter *sorter)
{
    int64 space;
    bool onDisk;
    if (sorter->tapeSet != nullptr) {
        space = LogicalTapeSetBlocks(sorter->tapeSet) * SORT_TAPE_BLOCK;
        onDisk = true;
    } else {
        space = sorter->allowedMemory - sorter->availableMemory;
        onDisk = false;
    }
    if ((onDisk && !sorter->peakOnDisk) || (onDisk == sorter->peakOnDisk && space > sorter->peakSpace)) {
        sorter->peakSpace = space;
        sorter->peakOnDisk = onDisk;
        sorter->peakStatus = sorter->status;
    }
}

static void
tuplesort_free(TupleSorter *sorter)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    int64 spaceUsed;
    if (sorter->tapeSet != nullptr)
        spaceUsed = LogicalTapeSetBlocks(sorter->tapeSet);
    else
        spaceUsed = (sorter->allowedMemory - sorter->availableMemory + 1023) / 1024;

    if (sorter->tapeSet != nullptr) {
        LogicalTapeSetClose(sorter->tapeSet);
        sorter->tapeSet = nullptr;
        SORT_TRACE(sorter, "%s of worker %d ended, %lld disk blocks used: %s",
                   sorter->shared == nullptr ? "external sort" : "parallel external sort",
                   sorter->workerNumber, (long long) spaceUsed, usage_text(sorter));
    } else {
        SORT_TRACE(sorter, "%s of worker %d ended, %lld KB used: %s",
                   sorter->shared == nullptr ? "internal sort" : "unperformed parallel sort",
                   sorter->workerNumber, (long long) spaceUsed, usage_text(sorter));
    }

    if (sorter->releaseVariant != nullptr)
        sorter->releaseVariant(sorter);

    MemoryContextSwitchTo(oldContext);
    // The tapes, the slab, the merge arrays and the stored items all live here.
    MemoryContextReset(sorter->sortContext);
    sorter->tupleContext = nullptr;
    sorter->inputTapes = nullptr;
    sorter->outputTapes = nullptr;
    sorter->inputTapeCount = 0;
    sorter->outputTapeCount = 0;
    sorter->destinationTape = nullptr;
    sorter->resultTape = nullptr;
}

void
tuplesort_end(TupleSorter *sorter)
{
    tuplesort_free(sorter);
    // The sorter itself lives in mainContext.
    MemoryContextDelete(sorter->mainContext);
}

void
tuplesort_reset(TupleSorter *sorter)
{
    record_peak_space(sorter);
    tuplesort_free(sorter);
    // The merge heap of the last batch was allocated in mainContext; it is not the
    // initial array, so the batch start replaces it.
    tuplesort_begin_batch(sorter);
    sorter->lastReturned = nullptr;
    sorter->slabBegin = nullptr;
    sorter->slabEnd = nullptr;
    sorter->slabFreeList = nullptr;
}

void
tuplesort_set_bound(TupleSorter *sorter, int64 bound)
{
    Assert(sorter->status == SORT_INITIAL && sorter->itemCount == 0);
    Assert((sorter->options & SORT_ALLOW_BOUNDED) != 0);
    // A leader merges whole worker runs; a huge bound would overflow the heap arithmetic.
    if (sorter->shared != nullptr && sorter->workerNumber == -1)
        return;
    if (bound > MAXIMUM_BOUND)
        return;
    sorter->bounded = true;
    sorter->bound = (int32) bound;
}

bool
tuplesort_used_bound(TupleSorter *sorter)
{
    return sorter->boundUsed;
}

/* ----------------------------------------------------------------
 * In-memory sorting
 * ----------------------------------------------------------------
 */

/* The null placement and direction of the first key applied to an inline comparison. */
static inline int
apply_key1_rule(int compare, const SortItem *a, const SortItem *b, SortSupport key)
{
    if (a->key1IsNull)
        return b->key1IsNull ? 0 : (key->nullsFirst ? -1 : 1);
    if (b->key1IsNull)
        return key->nullsFirst ? 1 : -1;
    if (key->reverse)
        compare = compare < 0 ? 1 : -compare;
    return compare;
}

static inline int
finish_inline_compare(int compare, const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    if (compare != 0)
        return compare;
    if (sorter->singleKey != nullptr)
        return 0;
    return sorter->compareTiebreak(a, b, sorter);
}

static int
compare_unsigned_items(const void *left, const void *right, void *arg)
{
    TupleSorter *sorter = (TupleSorter *) arg;
    const SortItem *a = (const SortItem *) left;
    const SortItem *b = (const SortItem *) right;
    uint64 x = (uint64) a->key1;
    uint64 y = (uint64) b->key1;
    int compare = apply_key1_rule(x < y ? -1 : (x > y ? 1 : 0), a, b, &sorter->sortKeys[0]);
    return finish_inline_compare(compare, a, b, sorter);
}

static int
compare_signed_items(const void *left, const void *right, void *arg)
{
    TupleSorter *sorter = (TupleSorter *) arg;
    const SortItem *a = (const SortItem *) left;
    const SortItem *b = (const SortItem *) right;
    int64 x = DatumGetInt64(a->key1);
    int64 y = DatumGetInt64(b->key1);
    int compare = apply_key1_rule(x < y ? -1 : (x > y ? 1 : 0), a, b, &sorter->sortKeys[0]);
    return finish_inline_compare(compare, a, b, sorter);
}

static int
compare_int32_items(const void *left, const void *right, void *arg)
{
    TupleSorter *sorter = (TupleSorter *) arg;
    const SortItem *a = (const SortItem *) left;
    const SortItem *b = (const SortItem *) right;
    int32 x = DatumGetInt32(a->key1);
    int32 y = DatumGetInt32(b->key1);
    int compare = apply_key1_rule(x < y ? -1 : (x > y ? 1 : 0), a, b, &sorter->sortKeys[0]);
    return finish_inline_compare(compare, a, b, sorter);
}

static int
compare_single_key_items(const void *left, const void *right, void *arg)
{
    TupleSorter *sorter = (TupleSorter *) arg;
    const SortItem *a = (const SortItem *) left;
    const SortItem *b = (const SortItem *) right;
    return ApplySortComparator(a->key1, a->key1IsNull, b->key1, b->key1IsNull, sorter->singleKey);
}

static int
compare_general_items(const void *left, const void *right, void *arg)
{
    TupleSorter *sorter = (TupleSorter *) arg;
    return sorter->compareItems((const SortItem *) left, (const SortItem *) right, sorter);
}

static void
sort_items_in_memory(TupleSorter *sorter)
{
    if (sorter->itemCount < 2)
        return;
    int (*compare)(const void *, const void *, void *) = compare_general_items;
    if (sorter->haveLeadingKey && sorter->sortKeys != nullptr) {
        auto comparator = sorter->sortKeys[0].comparator;
        if (comparator == ssup_datum_unsigned_cmp)
            compare = compare_unsigned_items;
        else if (comparator == ssup_datum_signed_cmp)
            compare = compare_signed_items;
        else if (comparator == ssup_datum_int32_cmp)
            compare = compare_int32_items;
        else if (sorter->singleKey != nullptr)
            compare = compare_single_key_items;
    } else if (sorter->singleKey != nullptr) {
        compare = compare_single_key_items;
    }
    qsort_interruptible(sorter->items, (size_t) sorter->itemCount, sizeof(SortItem), compare,
                        sorter);
}

/* ----------------------------------------------------------------
 * Heaps: the bounded heap (reversed order) and the merge heap
 * ----------------------------------------------------------------
 */

static void
heap_insert(TupleSorter *sorter, const SortItem *item)
{
    CHECK_FOR_INTERRUPTS();
    SortItem *items = sorter->items;
    int32 j = sorter->itemCount++;
    while (j > 0) {
        int32 parent = (j - 1) / 2;
        if (sorter->compareItems(item, &items[parent], sorter) >= 0)
            break;
        items[j] = items[parent];
        j = parent;
    }
    items[j] = *item;
}

static void
heap_replace_top(TupleSorter *sorter, const SortItem *item)
{
    CHECK_FOR_INTERRUPTS();
    SortItem *items = sorter->items;
    unsigned int count = (unsigned int) sorter->itemCount;
    unsigned int i = 0;
    for (;;) {
        unsigned int child = 2 * i + 1;
        if (child >= count)
            break;
        if (child + 1 < count && sorter->compareItems(&items[child], &items[child + 1], sorter) > 0)
            child++;
        if (sorter->compareItems(item, &items[child], sorter) <= 0)
            break;
        items[i] = items[child];
        i = child;
    }
    items[i] = *item;
}

static void
heap_remove_top(TupleSorter *sorter)
{
    if (--sorter->itemCount <= 0)
        return;
    SortItem last = sorter->items[sorter->itemCount];
    heap_replace_top(sorter, &last);
}

static void
reverse_key_directions(TupleSorter *sorter)
{
    if (sorter->sortKeys == nullptr)
        return;
    for (int32 i = 0; i < sorter->keyCount; i++) {
        sorter->sortKeys[i].reverse = !sorter->sortKeys[i].reverse;
        sorter->sortKeys[i].nullsFirst = !sorter->sortKeys[i].nullsFirst;
    }
}

/* Drops a stored item of the loading phase, crediting what it was charged. */
static void
release_loaded_item(TupleSorter *sorter, SortItem *item)
{
    if (item->tuple == nullptr)
        return;
    credit_memory(sorter, (int64) GetMemoryChunkSpace(item->tuple));
    pfree(item->tuple);
    item->tuple = nullptr;
}

static void
make_bounded_heap(TupleSorter *sorter)
{
    int32 loaded = sorter->itemCount;
    Assert(sorter->status == SORT_INITIAL && sorter->bounded);

    // The heap keeps the worst of the kept items on top, so the order is flipped.
    reverse_key_directions(sorter);
    sorter->itemCount = 0;
    for (int32 i = 0; i < loaded; i++) {
        SortItem item = sorter->items[i];
        if (sorter->itemCount < sorter->bound) {
            heap_insert(sorter, &item);
            continue;
        }
        if (sorter->compareItems(&item, &sorter->items[0], sorter) <= 0) {
            release_loaded_item(sorter, &item);
            CHECK_FOR_INTERRUPTS();
        } else {
            // The displaced top is released at once, like one displaced by a later put.
            SortItem top = sorter->items[0];
            release_loaded_item(sorter, &top);
            heap_replace_top(sorter, &item);
        }
    }
    sorter->status = SORT_BOUNDED;
}

static void
sort_bounded_heap(TupleSorter *sorter)
{
    int32 count = sorter->itemCount;
    Assert(sorter->status == SORT_BOUNDED && sorter->itemCount <= sorter->bound);

    // Each removal frees the last slot, where the removed (worst remaining) item belongs.
    while (sorter->itemCount > 1) {
        SortItem top = sorter->items[0];
        heap_remove_top(sorter);
        sorter->items[sorter->itemCount] = top;
    }
    sorter->itemCount = count;
    reverse_key_directions(sorter);
    sorter->status = SORT_SORTED_IN_MEMORY;
    sorter->boundUsed = true;
}

/* ----------------------------------------------------------------
 * Accepting items
 * ----------------------------------------------------------------
 */

static bool
grow_item_array(TupleSorter *sorter)
{
    if (!sorter->canGrowItems)
        return false;

    int32 oldCapacity = sorter->itemCapacity;
    int64 used = sorter->allowedMemory - sorter->availableMemory;
    int32 newCapacity;
    if (used <= sorter->availableMemory) {
        if (oldCapacity < MAXIMUM_BOUND) {
            newCapacity = oldCapacity * 2;
        } else {
            newCapacity = MAXIMUM_ITEM_CAPACITY;
            sorter->canGrowItems = false;
        }
    } else {
        // The last growth: in proportion to the budget that the items used so far took.
        double ratio = (double) sorter->allowedMemory / (double) used;
        double product = (double) oldCapacity * ratio;
        newCapacity = product < (double) MAXIMUM_ITEM_CAPACITY ? (int32) product
                                                               : MAXIMUM_ITEM_CAPACITY;
        sorter->canGrowItems = false;
    }

    if (newCapacity <= oldCapacity ||
        sorter->availableMemory < (int64) (newCapacity - oldCapacity) * (int64) sizeof(SortItem)) {
        sorter->canGrowItems = false;
        return false;
    }

    credit_memory(sorter, (int64) GetMemoryChunkSpace(sorter->items));
    sorter->items = (SortItem *) repalloc_huge(sorter->items, (Size) newCapacity * sizeof(SortItem));
    sorter->itemCapacity = newCapacity;
    charge_memory(sorter, (int64) GetMemoryChunkSpace(sorter->items));
    if (lacks_memory(sorter))
        elog(ERROR, "unexpected out-of-memory situation in tuplesort");
    return true;
}

/* Judges abbreviation at doubling item counts; on abort, restores authoritative keys. */
static bool
abbreviation_given_up(TupleSorter *sorter)
{
    if (sorter->status != SORT_INITIAL || sorter->itemCount < sorter->nextAbbreviationCheck)
        return false;
    sorter->nextAbbreviationCheck *= 2;
    SortSupport key = &sorter->sortKeys[0];
    if (!key->abbreviationAbort(sorter->itemCount, key))
        return false;
    key->comparator = key->fullComparator;
    key->abbreviationConverter = nullptr;
    key->abbreviationAbort = nullptr;
    key->fullComparator = nullptr;
    sorter->removeAbbreviation(sorter, sorter->items, sorter->itemCount);
    return true;
}

void
tuplesort_puttuple_common(TupleSorter *sorter, SortItem *item, bool useAbbreviation,
                          Size tupleSize)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);

    charge_memory(sorter, (int64) tupleSize);
    sorter->tupleMemory += (int64) tupleSize;

    if (useAbbreviation && !abbreviation_given_up(sorter)) {
        SortSupport key = &sorter->sortKeys[0];
        item->key1 = key->abbreviationConverter(item->key1, key);
    }

    switch (sorter->status) {
    case SORT_INITIAL:
        if (sorter->itemCount >= sorter->itemCapacity - 1)
            (void) grow_item_array(sorter);
        sorter->items[sorter->itemCount++] = *item;

        if (sorter->bounded &&
            (sorter->itemCount > sorter->bound * 2 ||
             (sorter->itemCount > sorter->bound && lacks_memory(sorter)))) {
            SORT_TRACE(sorter, "switching to bounded heapsort at %d tuples: %s",
                       sorter->itemCount, usage_text(sorter));
            make_bounded_heap(sorter);
            break;
        }
        if (sorter->itemCount < sorter->itemCapacity && !lacks_memory(sorter))
            break;
        inittapes(sorter, true);
        dumptuples(sorter, false);
        break;

    case SORT_BOUNDED:
        if (sorter->compareItems(item, &sorter->items[0], sorter) <= 0) {
            release_loaded_item(sorter, item);
            CHECK_FOR_INTERRUPTS();
        } else {
            SortItem top = sorter->items[0];
            release_loaded_item(sorter, &top);
            heap_replace_top(sorter, item);
        }
        break;

    case SORT_BUILDING_RUNS:
        sorter->items[sorter->itemCount++] = *item;
        dumptuples(sorter, false);
        break;

    default:
        elog(ERROR, "invalid tuplesort state");
    }

    MemoryContextSwitchTo(oldContext);
}

/* ----------------------------------------------------------------
 * Finishing the input
 * ----------------------------------------------------------------
 */

void
tuplesort_performsort(TupleSorter *sorter)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    SORT_TRACE(sorter, "performsort of worker %d starting: %s", sorter->workerNumber,
               usage_text(sorter));

    switch (sorter->status) {
    case SORT_INITIAL:
        if (sorter->shared == nullptr) {
            sort_items_in_memory(sorter);
            sorter->status = SORT_SORTED_IN_MEMORY;
        } else if (sorter->workerNumber >= 0) {
            inittapes(sorter, false);
            dumptuples(sorter, true);
            worker_nomergeruns(sorter);
            sorter->status = SORT_SORTED_ON_TAPE;
        } else {
            leader_takeover_tapes(sorter);
            mergeruns(sorter);
        }
        sorter->currentPosition = 0;
        sorter->endReached = false;
        sorter->markBlock = 0;
        break;

    case SORT_BOUNDED:
        sort_bounded_heap(sorter);
        sorter->currentPosition = 0;
        sorter->endReached = false;
        break;

    case SORT_BUILDING_RUNS:
        dumptuples(sorter, true);
        mergeruns(sorter);
        sorter->endReached = false;
        sorter->markBlock = 0;
        break;

    default:
        elog(ERROR, "invalid tuplesort state");
    }

    sorter->markOffset = 0;
    sorter->markEndReached = false;

    if (sorter->status == SORT_FINAL_MERGE)
        SORT_TRACE(sorter, "performsort of worker %d done (except %d-way final merge): %s",
                   sorter->workerNumber, sorter->inputTapeCount, usage_text(sorter));
    else
        SORT_TRACE(sorter, "performsort of worker %d done: %s", sorter->workerNumber,
                   usage_text(sorter));
    MemoryContextSwitchTo(oldContext);
}

/* ----------------------------------------------------------------
 * Fetching
 * ----------------------------------------------------------------
 */

/* A length word; 0 ends the run. */
static unsigned int
read_length_word(LogicalTape *tape)
{
    unsigned int length;
    if (LogicalTapeRead(tape, &length, sizeof(length)) != sizeof(length))
        elog(ERROR, "unexpected end of tape");
    return length;
}

static bool
fetch_in_memory(TupleSorter *sorter, bool forward, SortItem *item)
{
    if (forward) {
        if (sorter->currentPosition < sorter->itemCount) {
            *item = sorter->items[sorter->currentPosition++];
            return true;
        }
        sorter->endReached = true;
        // Fetching past a bound means the caller broke its promise to stop there.
        if (sorter->bounded && sorter->currentPosition >= sorter->bound)
            elog(ERROR, "retrieved too many tuples in a bounded sort");
        return false;
    }

    if (sorter->currentPosition <= 0)
        return false;
    // After the end was hit, the last item is returned again first.
    if (sorter->endReached) {
        sorter->endReached = false;
    } else {
        sorter->currentPosition--;
        if (sorter->currentPosition <= 0)
            return false;
    }
    *item = sorter->items[sorter->currentPosition - 1];
    return true;
}

static bool
fetch_from_tape_backward(TupleSorter *sorter, SortItem *item)
{
    LogicalTape *tape = sorter->resultTape;
    size_t moved;

    if (sorter->endReached) {
        // Over the end marker and the last record's trailing length word.
        moved = LogicalTapeBackspace(tape, 2 * sizeof(unsigned int));
        if (moved == 0)
            return false;
        if (moved != 2 * sizeof(unsigned int))
            elog(ERROR, "unexpected tape position");
        sorter->endReached = false;
    } else {
        moved = LogicalTapeBackspace(tape, sizeof(unsigned int));
        if (moved == 0)
            return false;
        if (moved != sizeof(unsigned int))
            elog(ERROR, "unexpected tape position");
        unsigned int length = read_length_word(tape);
        if (length == 0)
            elog(ERROR, "unexpected end of data");
        // Over the item returned last and the previous record's trailing word.
        moved = LogicalTapeBackspace(tape, length + 2 * sizeof(unsigned int));
        if (moved == length + sizeof(unsigned int))
            return false;
        if (moved != length + 2 * sizeof(unsigned int))
            elog(ERROR, "bogus tuple length in backward scan");
    }

    unsigned int length = read_length_word(tape);
    moved = LogicalTapeBackspace(tape, length);
    if (moved != length)
        elog(ERROR, "bogus tuple length in backward scan");
    sorter->readItem(sorter, item, tape, length);
    sorter->lastReturned = item->tuple;
    return true;
}

static bool
fetch_from_tape(TupleSorter *sorter, bool forward, SortItem *item)
{
    release_read_item(sorter, sorter->lastReturned);
    sorter->lastReturned = nullptr;

    if (!forward) {
        Assert((sorter->options & SORT_RANDOM_ACCESS) != 0);
        return fetch_from_tape_backward(sorter, item);
    }
    if (sorter->endReached)
        return false;
    unsigned int length = read_length_word(sorter->resultTape);
    if (length == 0) {
        sorter->endReached = true;
        return false;
    }
    sorter->readItem(sorter, item, sorter->resultTape, length);
    sorter->lastReturned = item->tuple;
    return true;
}

static bool
fetch_from_final_merge(TupleSorter *sorter, SortItem *item)
{
    release_read_item(sorter, sorter->lastReturned);
    sorter->lastReturned = nullptr;
    if (sorter->itemCount <= 0)
        return false;

    *item = sorter->items[0];
    sorter->lastReturned = item->tuple;

    int32 source = item->sourceTape;
    SortItem next;
    if (mergereadnext(sorter, sorter->inputTapes[source], &next)) {
        next.sourceTape = source;
        heap_replace_top(sorter, &next);
    } else {
        heap_remove_top(sorter);
        sorter->inputRunCount--;
        // The tape is dry: its read buffer goes at once.
        LogicalTapeClose(sorter->inputTapes[source]);
        sorter->inputTapes[source] = nullptr;
    }
    return true;
}

bool
tuplesort_gettuple_common(TupleSorter *sorter, bool forward, SortItem *item)
{
    Assert(forward || (sorter->options & SORT_RANDOM_ACCESS) != 0);
    switch (sorter->status) {
    case SORT_SORTED_IN_MEMORY:
        return fetch_in_memory(sorter, forward, item);
    case SORT_SORTED_ON_TAPE:
        return fetch_from_tape(sorter, forward, item);
    case SORT_FINAL_MERGE:
        Assert(forward);
        return fetch_from_final_merge(sorter, item);
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    return false;
}

bool
tuplesort_skiptuples(TupleSorter *sorter, int64 count, bool forward)
{
    Assert(forward);
    Assert(count >= 0);
    switch (sorter->status) {
    case SORT_SORTED_IN_MEMORY:
        if (sorter->itemCount - sorter->currentPosition >= count) {
            sorter->currentPosition += (int32) count;
            return true;
        }
        sorter->currentPosition = sorter->itemCount;
        sorter->endReached = true;
        if (sorter->bounded && sorter->itemCount >= sorter->bound)
            elog(ERROR, "retrieved too many tuples in a bounded sort");
        return false;

    case SORT_SORTED_ON_TAPE:
    case SORT_FINAL_MERGE: {
        MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
        SortItem item;
        for (int64 i = 0; i < count; i++) {
            if (!tuplesort_gettuple_common(sorter, forward, &item)) {
                MemoryContextSwitchTo(oldContext);
                return false;
            }
            CHECK_FOR_INTERRUPTS();
        }
        MemoryContextSwitchTo(oldContext);
        return true;
    }

    default:
        elog(ERROR, "invalid tuplesort state");
    }
    return false;
}

void
tuplesort_rescan(TupleSorter *sorter)
{
    Assert((sorter->options & SORT_RANDOM_ACCESS) != 0);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    switch (sorter->status) {
    case SORT_SORTED_IN_MEMORY:
        sorter->currentPosition = 0;
        break;
    case SORT_SORTED_ON_TAPE:
        LogicalTapeRewindForRead(sorter->resultTape, 0);
        sorter->markBlock = 0;
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    sorter->endReached = false;
    sorter->markOffset = 0;
    sorter->markEndReached = false;
    MemoryContextSwitchTo(oldContext);
}

void
tuplesort_markpos(TupleSorter *sorter)
{
    Assert((sorter->options & SORT_RANDOM_ACCESS) != 0);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    switch (sorter->status) {
    case SORT_SORTED_IN_MEMORY:
        sorter->markOffset = sorter->currentPosition;
        break;
    case SORT_SORTED_ON_TAPE: {
        int offset;
        LogicalTapeTell(sorter->resultTape, &sorter->markBlock, &offset);
        sorter->markOffset = offset;
        break;
    }
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    sorter->markEndReached = sorter->endReached;
    MemoryContextSwitchTo(oldContext);
}

void
tuplesort_restorepos(TupleSorter *sorter)
{
    Assert((sorter->options & SORT_RANDOM_ACCESS) != 0);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    switch (sorter->status) {
    case SORT_SORTED_IN_MEMORY:
        sorter->currentPosition = sorter->markOffset;
        break;
    case SORT_SORTED_ON_TAPE:
        LogicalTapeSeek(sorter->resultTape, sorter->markBlock, sorter->markOffset);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    sorter->endReached = sorter->markEndReached;
    MemoryContextSwitchTo(oldContext);
}

/* ----------------------------------------------------------------
 * Statistics
 * ----------------------------------------------------------------
 */

void
tuplesort_get_stats(TupleSorter *sorter, SortStatistics *stats)
{
    record_peak_space(sorter);
    stats->spaceType = sorter->peakOnDisk ? SORT_SPACE_DISK : SORT_SPACE_MEMORY;
    stats->spaceUsed = (sorter->peakSpace + 1023) / 1024;
    switch (sorter->peakStatus) {
    case SORT_SORTED_IN_MEMORY:
        stats->method = sorter->boundUsed ? SORT_METHOD_TOP_N_HEAPSORT : SORT_METHOD_QUICKSORT;
        break;
    case SORT_SORTED_ON_TAPE:
        stats->method = SORT_METHOD_EXTERNAL_SORT;
        break;
    case SORT_FINAL_MERGE:
        stats->method = SORT_METHOD_EXTERNAL_MERGE;
        break;
    default:
        stats->method = SORT_METHOD_IN_PROGRESS;
        break;
    }
}

const char *
tuplesort_method_name(int32 method)
{
    switch (method) {
    case SORT_METHOD_IN_PROGRESS:
        return "still in progress";
    case SORT_METHOD_TOP_N_HEAPSORT:
        return "top-N heapsort";
    case SORT_METHOD_QUICKSORT:
        return "quicksort";
    case SORT_METHOD_EXTERNAL_SORT:
        return "external sort";
    case SORT_METHOD_EXTERNAL_MERGE:
        return "external merge";
    default:
        return "unknown";
    }
}

const char *
tuplesort_space_type_name(int32 spaceType)
{
    return spaceType == SORT_SPACE_DISK ? "Disk" : "Memory";
}

/* ----------------------------------------------------------------
 * Runs on tapes
 * ----------------------------------------------------------------
 */

int32
tuplesort_merge_order(int64 allowedMemory)
{
    int64 order = allowedMemory / MERGE_BUFFER_PER_TAPE;
    order = Max(order, (int64) MINIMUM_MERGE_ORDER);
    order = Min(order, (int64) MAXIMUM_MERGE_ORDER);
    return (int32) order;
}

/* Sets tape buffer space aside, unless that would leave no room for the items. */
static void
reserve_tape_memory(TupleSorter *sorter, int32 tapeCount)
{
    int64 tapeSpace = (int64) tapeCount * SORT_TAPE_BLOCK;
    int64 arraySpace = sorter->items != nullptr ? (int64) GetMemoryChunkSpace(sorter->items) : 0;
    if (tapeSpace + arraySpace < sorter->allowedMemory)
        charge_memory(sorter, tapeSpace);
    PrepareTempTablespaces();
}

static void
select_new_tape(TupleSorter *sorter)
{
    if (sorter->outputTapeCount < sorter->maxTapes) {
        LogicalTape *tape = LogicalTapeCreate(sorter->tapeSet);
        sorter->outputTapes[sorter->outputTapeCount++] = tape;
        sorter->outputRunCount++;
        sorter->destinationTape = tape;
        return;
    }
    sorter->destinationTape = sorter->outputTapes[sorter->outputRunCount % sorter->outputTapeCount];
    sorter->outputRunCount++;
}

static void
inittapes(TupleSorter *sorter, bool mergeRuns)
{
    Assert(sorter->status == SORT_INITIAL);
    // A worker that fits in memory writes its single run without merging.
    sorter->maxTapes = mergeRuns ? tuplesort_merge_order(sorter->allowedMemory)
                                 : MINIMUM_MERGE_ORDER;
    SORT_TRACE(sorter, "worker %d switching to external sort with %d tapes: %s",
               sorter->workerNumber, sorter->maxTapes, usage_text(sorter));

    reserve_tape_memory(sorter, sorter->maxTapes);
    sorter->tapeSet = LogicalTapeSetCreate(false,
                                           sorter->shared != nullptr ? &sorter->shared->fileSet
                                                                     : nullptr,
                                           sorter->workerNumber);
    sorter->currentRun = 0;
    sorter->inputTapes = nullptr;
    sorter->inputTapeCount = 0;
    sorter->inputRunCount = 0;
    sorter->outputTapes = (LogicalTape **) MemoryContextAllocZero(
        sorter->sortContext, (Size) sorter->maxTapes * sizeof(LogicalTape *));
    sorter->outputTapeCount = 0;
    sorter->outputRunCount = 0;
    sorter->status = SORT_BUILDING_RUNS;
    select_new_tape(sorter);
}

static void
write_end_of_run(LogicalTape *tape)
{
    unsigned int zero = 0;
    LogicalTapeWrite(tape, &zero, sizeof(zero));
}

static void
dumptuples(TupleSorter *sorter, bool allItems)
{
    if (!allItems && sorter->itemCount < sorter->itemCapacity && !lacks_memory(sorter))
        return;
    // No empty runs, except a first one, which a parallel worker needs.
    if (sorter->itemCount == 0 && sorter->currentRun > 0)
        return;
    if (sorter->currentRun == INT32_MAX)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("cannot have more than %d runs for an external sort", INT32_MAX));

    if (sorter->currentRun > 0)
        select_new_tape(sorter);
    sorter->currentRun++;

    SORT_TRACE(sorter, "worker %d starting quicksort of run %d: %s", sorter->workerNumber,
               sorter->currentRun, usage_text(sorter));
    sort_items_in_memory(sorter);
    SORT_TRACE(sorter, "worker %d finished quicksort of run %d: %s", sorter->workerNumber,
               sorter->currentRun, usage_text(sorter));

    for (int32 i = 0; i < sorter->itemCount; i++)
        sorter->writeItem(sorter, sorter->destinationTape, &sorter->items[i]);
    sorter->itemCount = 0;
    // Items of the next run start in a fresh context, which avoids fragmentation.
    MemoryContextReset(sorter->tupleContext);
    credit_memory(sorter, sorter->tupleMemory);
    sorter->tupleMemory = 0;

    write_end_of_run(sorter->destinationTape);
    SORT_TRACE(sorter, "worker %d finished writing run %d to tape %d: %s", sorter->workerNumber,
               sorter->currentRun, (sorter->currentRun - 1) % sorter->outputTapeCount + 1,
               usage_text(sorter));
}

/* The next item of a tape's current run; false when the run is over. */
static bool
mergereadnext(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    unsigned int length = read_length_word(tape);
    if (length == 0)
        return false;
    sorter->readItem(sorter, item, tape, length);
    return true;
}

/* Loads the merge heap with the first item of each input tape that still has a run. */
static void
beginmerge(TupleSorter *sorter)
{
    Assert(sorter->itemCount == 0);
    int32 activeTapes = Min(sorter->inputTapeCount, sorter->inputRunCount);
    for (int32 source = 0; source < activeTapes; source++) {
        SortItem item;
        if (!mergereadnext(sorter, sorter->inputTapes[source], &item)) {
            // An empty run is merged at once; counting it keeps the pass loop finite.
            sorter->inputRunCount--;
            continue;
        }
        item.sourceTape = source;
        heap_insert(sorter, &item);
    }
}

static void
mergeonerun(TupleSorter *sorter)
{
    beginmerge(sorter);
    while (sorter->itemCount > 0) {
        SortItem top = sorter->items[0];
        int32 source = top.sourceTape;
        sorter->writeItem(sorter, sorter->destinationTape, &top);
        release_read_item(sorter, top.tuple);

        SortItem next;
        if (mergereadnext(sorter, sorter->inputTapes[source], &next)) {
            next.sourceTape = source;
            heap_replace_top(sorter, &next);
        } else {
            heap_remove_top(sorter);
            sorter->inputRunCount--;
        }
    }
    write_end_of_run(sorter->destinationTape);
}

static void
close_input_tapes(TupleSorter *sorter)
{
    for (int32 i = 0; i < sorter->inputTapeCount; i++) {
        if (sorter->inputTapes[i] != nullptr)
            LogicalTapeClose(sorter->inputTapes[i]);
    }
    if (sorter->inputTapes != nullptr)
        pfree(sorter->inputTapes);
    sorter->inputTapes = nullptr;
    sorter->inputTapeCount = 0;
}

static void
mergeruns(TupleSorter *sorter)
{
    Assert(sorter->status == SORT_BUILDING_RUNS);

    // Keys read back from tapes are never abbreviated.
    if (sorter->sortKeys != nullptr && sorter->sortKeys[0].abbreviationConverter != nullptr) {
        SortSupport key = &sorter->sortKeys[0];
        key->comparator = key->fullComparator;
        key->abbreviationConverter = nullptr;
        key->abbreviationAbort = nullptr;
        key->fullComparator = nullptr;
    }

    MemoryContextReset(sorter->tupleContext);
    if (sorter->items != nullptr) {
        credit_memory(sorter, (int64) GetMemoryChunkSpace(sorter->items));
        pfree(sorter->items);
        sorter->items = nullptr;
    }

    // One slot per input tape plus one for the item last handed to the caller.
    init_slab(sorter, sorter->ownsTupleMemory ? sorter->outputTapeCount + 1 : 0);

    sorter->itemCapacity = Max(sorter->outputTapeCount, 1);
    sorter->items = (SortItem *) MemoryContextAlloc(sorter->mainContext,
                                                    (Size) sorter->itemCapacity * sizeof(SortItem));
    charge_memory(sorter, (int64) GetMemoryChunkSpace(sorter->items));
    sorter->itemCount = 0;

    sorter->tapeBufferMemory = sorter->availableMemory > 0 ? (uint64) sorter->availableMemory : 0;
    charge_memory(sorter, (int64) sorter->tapeBufferMemory);
    SORT_TRACE(sorter, "worker %d using %zu KB of memory for tape buffers", sorter->workerNumber,
               (size_t) (sorter->tapeBufferMemory / 1024));

    for (;;) {
        if (sorter->inputRunCount == 0) {
            close_input_tapes(sorter);
            sorter->inputTapes = sorter->outputTapes;
            sorter->inputTapeCount = sorter->outputTapeCount;
            sorter->inputRunCount = sorter->outputRunCount;
            sorter->outputTapes = (LogicalTape **) MemoryContextAllocZero(
                sorter->sortContext, (Size) Max(sorter->maxTapes, 1) * sizeof(LogicalTape *));
            sorter->outputTapeCount = 0;
            sorter->outputRunCount = 0;

            int64 runsPerTape =
                (sorter->inputRunCount + sorter->inputTapeCount - 1) / sorter->inputTapeCount;
            int64 bufferSize = ((int64) sorter->tapeBufferMemory -
                                SORT_TAPE_BLOCK * Min(runsPerTape, (int64) sorter->maxTapes)) /
                               sorter->inputTapeCount;
            if (bufferSize < 0)
                bufferSize = 0;
            SORT_TRACE(sorter,
                       "starting merge pass of %d input runs on %d tapes, %lld KB of memory for "
                       "each input tape: %s",
                       sorter->inputRunCount, sorter->inputTapeCount,
                       (long long) (bufferSize / 1024), usage_text(sorter));
            for (int32 i = 0; i < sorter->inputTapeCount; i++)
                LogicalTapeRewindForRead(sorter->inputTapes[i], (size_t) bufferSize);

            if ((sorter->options & SORT_RANDOM_ACCESS) == 0 &&
                sorter->inputRunCount <= sorter->inputTapeCount && sorter->workerNumber == -1) {
                // Nothing more is written: the last merge runs inside the fetches.
                LogicalTapeSetForgetFreeSpace(sorter->tapeSet);
                beginmerge(sorter);
                sorter->status = SORT_FINAL_MERGE;
                return;
            }
        }

        select_new_tape(sorter);
        mergeonerun(sorter);

        if (sorter->inputRunCount == 0 && sorter->outputRunCount <= 1)
            break;
    }

    sorter->resultTape = sorter->outputTapes[0];
    if (sorter->workerNumber >= 0)
        worker_freeze_result_tape(sorter);
    else
        LogicalTapeFreeze(sorter->resultTape, nullptr);
    sorter->status = SORT_SORTED_ON_TAPE;
    close_input_tapes(sorter);
}

/* ----------------------------------------------------------------
 * Parallel sort
 * ----------------------------------------------------------------
 */

Size
tuplesort_estimate_shared(int32 workerCount)
{
    Assert(workerCount > 0);
    Size bytes = offsetof(SharedSortState, tapes) + (Size) workerCount * sizeof(int64);
    return TYPEALIGN(8, bytes);
}

void
tuplesort_initialize_shared(SharedSortState *shared, int32 workerCount, dsm_segment *segment)
{
    Assert(workerCount > 0);
    SpinLockInit(&shared->mutex);
    shared->nextWorker = 0;
    shared->workersFinished = 0;
    SharedFileSetInit(&shared->fileSet, segment);
    shared->tapeCount = workerCount;
    for (int32 i = 0; i < workerCount; i++)
        shared->tapes[i] = 0;
}

void
tuplesort_attach_shared(SharedSortState *shared, dsm_segment *segment)
{
    SharedFileSetAttach(&shared->fileSet, segment);
}

static void
worker_freeze_result_tape(TupleSorter *sorter)
{
    Assert(sorter->workerNumber >= 0 && sorter->resultTape != nullptr);
    if (sorter->items != nullptr)
        pfree(sorter->items);
    sorter->items = nullptr;
    sorter->itemCapacity = 0;

    // Freezing exports the file before its first block is published.
    TapeHandoff handoff;
    LogicalTapeFreeze(sorter->resultTape, &handoff);

    SharedSortState *shared = sorter->shared;
    SpinLockAcquire(&shared->mutex);
    shared->tapes[sorter->workerNumber] = handoff.firstBlock;
    shared->workersFinished++;
    SpinLockRelease(&shared->mutex);
}

static void
worker_nomergeruns(TupleSorter *sorter)
{
    Assert(sorter->workerNumber >= 0 && sorter->currentRun == 1);
    sorter->resultTape = sorter->destinationTape;
    worker_freeze_result_tape(sorter);
}

static void
leader_takeover_tapes(TupleSorter *sorter)
{
    SharedSortState *shared = sorter->shared;
    int32 participants = sorter->participantCount;
    Assert(sorter->workerNumber == -1 && participants > 0);

    SpinLockAcquire(&shared->mutex);
    int32 finished = shared->workersFinished;
    SpinLockRelease(&shared->mutex);
    if (finished != participants)
        elog(ERROR, "cannot take over tapes before all workers finish");

    reserve_tape_memory(sorter, participants);
    sorter->tapeSet = LogicalTapeSetCreate(false, &shared->fileSet, -1);

    sorter->maxTapes = participants;
    sorter->currentRun = participants;
    sorter->inputTapes = nullptr;
    sorter->inputTapeCount = 0;
    sorter->inputRunCount = 0;
    sorter->outputTapes = (LogicalTape **) MemoryContextAllocZero(
        sorter->sortContext, (Size) participants * sizeof(LogicalTape *));
    sorter->outputTapeCount = participants;
    sorter->outputRunCount = participants;
    // Every worker contributes exactly one run, even an empty one.
    for (int32 worker = 0; worker < participants; worker++) {
        TapeHandoff handoff;
        handoff.firstBlock = shared->tapes[worker];
        sorter->outputTapes[worker] = LogicalTapeImport(sorter->tapeSet, worker, &handoff);
    }
    sorter->status = SORT_BUILDING_RUNS;
}

/*
 * utils/tuplesort.h
 *    The tuple sorter: sorts a stream of items of unknown length under a memory budget, in
 *    memory when it fits, through a bounded heap when only the first N items are wanted,
 *    and otherwise by writing sorted runs to logical tapes and merging them. A sort may be
 *    split over parallel workers, each writing one run that the leader merges.
 *
 * What an item is and how two items compare is supplied by a variant (heap rows, index
 * tuples, block-range tuples, single Datums); the core sorts SortItems without looking
 * inside them except through the variant's operations.
 */
#ifndef UTILS_TUPLESORT_H
#define UTILS_TUPLESORT_H

#include "access/htup.h"
#include "access/itup.h"
#include "executor/tuptable.h"
#include "storage/dsm.h"
#include "storage/fileset.h"
#include "storage/spin.h"
#include "utils/logtape.h"
#include "utils/qz_rusage.h"
#include "utils/rel.h"
#include "utils/sortsupport.h"

/* Sort options. */
#define TUPLESORT_NONE 0
#define SORT_RANDOM_ACCESS (1 << 0) /* backward fetch, mark, restore or rescan wanted */
#define SORT_ALLOW_BOUNDED (1 << 1) /* the caller may set a bound */

/* Parallel coordination state, placed by the caller in dynamic shared memory. */
typedef struct SharedSortState
{
    slock_t mutex;       /* guards nextWorker, workersFinished and tapes */
    int32 nextWorker;    /* the next worker number to hand out */
    int32 workersFinished;
    SharedFileSet fileSet; /* holds one file per worker, named by its number */
    int32 tapeCount;       /* number of worker slots in tapes */
    int64 tapes[];         /* first block of each worker's result tape */
} SharedSortState;

/* What a participant of a parallel sort hands to its begin function. */
typedef struct SortCoordination
{
    bool isWorker;
    int32 participantCount; /* leader: number of worker runs to merge */
    SharedSortState *sharedSort;
} SortCoordination;

/* One element of the in-memory array and of the merge heap. */
typedef struct SortItem
{
    void *tuple;     /* the stored item, or null when key1 alone is the item */
    Datum key1;      /* the first key's value, its abbreviation, or a derived key */
    bool key1IsNull;
    int32 sourceTape; /* while merging: the input tape the item came from */
} SortItem;

typedef enum SortStatus
{
    SORT_INITIAL = 0,
    SORT_BOUNDED = 1,
    SORT_BUILDING_RUNS = 2,
    SORT_SORTED_IN_MEMORY = 3,
    SORT_SORTED_ON_TAPE = 4,
    SORT_FINAL_MERGE = 5,
} SortStatus;

typedef enum SortMethod
{
    SORT_METHOD_IN_PROGRESS = 0,
    SORT_METHOD_TOP_N_HEAPSORT = 1 << 0,
    SORT_METHOD_QUICKSORT = 1 << 1,
    SORT_METHOD_EXTERNAL_SORT = 1 << 2,
    SORT_METHOD_EXTERNAL_MERGE = 1 << 3,
} SortMethod;

typedef enum SortSpaceType
{
    SORT_SPACE_DISK = 0,
    SORT_SPACE_MEMORY = 1,
} SortSpaceType;

typedef struct SortStatistics
{
    int32 method;
    int32 spaceType;
    int64 spaceUsed; /* kilobytes */
} SortStatistics;

typedef struct TupleSorter TupleSorter;

typedef int (*SortCompareFunction)(const SortItem *a, const SortItem *b, TupleSorter *sorter);

struct TupleSorter
{
    /* The view the variants fill in and use. */
    SortCompareFunction compareItems;
    SortCompareFunction compareTiebreak; /* on equal key1 in the specialised sorts */
    void (*removeAbbreviation)(TupleSorter *sorter, SortItem *items, int count);
    void (*writeItem)(TupleSorter *sorter, LogicalTape *tape, SortItem *item);
    void (*readItem)(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length);
    void (*releaseVariant)(TupleSorter *sorter);
    MemoryContext mainContext;  /* until the sort ends */
    MemoryContext sortContext;  /* per batch */
    MemoryContext tupleContext; /* copies made by the put functions */
    bool haveLeadingKey;
    int32 keyCount;
    SortSupport sortKeys;
    SortSupport singleKey;
    int32 options;
    bool ownsTupleMemory;
    void *variantArg;

    /* The core's own state. */
    int32 status;
    bool bounded;
    bool boundUsed;
    int32 bound;
    int64 tupleMemory;
    int64 availableMemory; /* negative: over budget */
    int64 allowedMemory;
    int32 maxTapes;
    int64 peakSpace;
    bool peakOnDisk;
    int32 peakStatus;
    LogicalTapeSet *tapeSet;
    SortItem *items;
    int32 itemCount;
    int32 itemCapacity;
    bool canGrowItems;
    bool slabInUse;
    char *slabBegin;
    char *slabEnd;
    void *slabFreeList;
    uint64 tapeBufferMemory;
    void *lastReturned;
    int32 currentRun;
    LogicalTape **inputTapes;
    int32 inputTapeCount;
    int32 inputRunCount;
    LogicalTape **outputTapes;
    int32 outputTapeCount;
    int32 outputRunCount;
    LogicalTape *destinationTape;
    LogicalTape *resultTape;
    int32 currentPosition;
    bool endReached;
    int64 markBlock;
    int32 markOffset;
    bool markEndReached;
    int32 workerNumber;
    SharedSortState *shared;
    int32 participantCount;
    int64 nextAbbreviationCheck;
    ResourceUsageSnapshot usageStart;
};

/* Slots of the slab that holds items read back from tapes while merging. */
#define SORT_SLAB_SLOT_SIZE 1024

/* ---- Operations for callers ---- */
void tuplesort_set_bound(TupleSorter *sorter, int64 bound);
void tuplesort_performsort(TupleSorter *sorter);
bool tuplesort_skiptuples(TupleSorter *sorter, int64 count, bool forward);
void tuplesort_rescan(TupleSorter *sorter);
void tuplesort_markpos(TupleSorter *sorter);
void tuplesort_restorepos(TupleSorter *sorter);
void tuplesort_reset(TupleSorter *sorter);
void tuplesort_end(TupleSorter *sorter);
void tuplesort_get_stats(TupleSorter *sorter, SortStatistics *stats);
bool tuplesort_used_bound(TupleSorter *sorter);
const char *tuplesort_method_name(int32 method);
const char *tuplesort_space_type_name(int32 spaceType);

/* ---- Parallel sort and merge order ---- */
int32 tuplesort_merge_order(int64 allowedMemory);
Size tuplesort_estimate_shared(int32 workerCount);
void tuplesort_initialize_shared(SharedSortState *shared, int32 workerCount, dsm_segment *segment);
void tuplesort_attach_shared(SharedSortState *shared, dsm_segment *segment);

/* ---- Operations for variants ---- */
TupleSorter *tuplesort_begin_common(int32 workMem, SortCoordination *coordination, int32 options);
void tuplesort_puttuple_common(TupleSorter *sorter, SortItem *item, bool useAbbreviation,
                               Size tupleSize);
bool tuplesort_gettuple_common(TupleSorter *sorter, bool forward, SortItem *item);
void *tuplesort_readtup_alloc(TupleSorter *sorter, Size size);

/* ---- Variants ---- */
TupleSorter *tuplesort_begin_heap(TupleDesc tupleDesc, int keyCount, AttrNumber *attributeNumbers,
                                  Oid *orderingOperators, Oid *collations, bool *nullsFirstFlags,
                                  int workMem, SortCoordination *coordination, int options);
TupleSorter *tuplesort_begin_index_btree(Relation heapRelation, Relation indexRelation,
                                         bool enforceUnique, bool nullsNotDistinct, int workMem,
                                         SortCoordination *coordination, int options);
TupleSorter *tuplesort_begin_index_gist(Relation heapRelation, Relation indexRelation,
                                        int workMem, SortCoordination *coordination, int options);
TupleSorter *tuplesort_begin_index_brin(int workMem, SortCoordination *coordination, int options);
TupleSorter *tuplesort_begin_datum(Oid datumType, Oid orderingOperator, Oid collation,
                                   bool nullsFirst, int workMem, SortCoordination *coordination,
                                   int options);

void tuplesort_puttupleslot(TupleSorter *sorter, TupleTableSlot *slot);
void tuplesort_putindextuplevalues(TupleSorter *sorter, Relation indexRelation,
                                   ItemPointer heapTid, const Datum *values, const bool *isnull);
void tuplesort_putbrintuple(TupleSorter *sorter, void *tuple, Size size);
void tuplesort_putdatum(TupleSorter *sorter, Datum value, bool isNull);

bool tuplesort_gettupleslot(TupleSorter *sorter, bool forward, bool copy, TupleTableSlot *slot,
                            Datum *abbreviatedKey);
/* The next index tuple in order, or null at the end; it belongs to the sort. */
IndexTuple tuplesort_getindextuple(TupleSorter *sorter, bool forward);
void *tuplesort_getbrintuple(TupleSorter *sorter, Size *size, bool forward);
bool tuplesort_getdatum(TupleSorter *sorter, bool forward, bool copy, Datum *value, bool *isNull,
                        Datum *abbreviatedKey);

#endif /* UTILS_TUPLESORT_H */

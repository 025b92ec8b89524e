/*
 * tuplesortvariants.cpp
 *    The kinds of item the tuple sorter sorts: minimal tuples from slots, index tuples of
 *    B-tree and GiST builds, block-range tuples and single Datums. Each kind has a begin
 *    function that fills in the sorter's operations and keys, a put function that copies the
 *    input into the sorter's tuple memory and sets key1, a get function, and a record format
 *    for tapes.
 *
 * Every tape record is a length word L (counting itself and the body), the body, and in
 * random-access sorts a trailing copy of L, which backward reading depends on. Records are
 * written from the stored copy, never from key1, so abbreviated keys never reach a tape.
 * key1 always holds the first key's value (or its abbreviation); the tie-break functions
 * look at the stored tuples only when key1 compares equal.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/nbtree.h"
#include "catalog/qz_index.h"
#include "miscadmin.h"
#include "utils/datum.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/tuplesort.h"

/* Tape records of minimal tuples leave out the length word and the padding after it. */
static constexpr unsigned int MINIMAL_TUPLE_DATA_OFFSET =
    (unsigned int) offsetof(MinimalTupleData, infomask2);

typedef struct IndexSortArgument
{
    Relation heapRelation;
    Relation indexRelation;
    bool enforceUnique;
    bool nullsNotDistinct;
} IndexSortArgument;

typedef struct DatumSortArgument
{
    Oid datumType;
    int32 datumTypeLength;
} DatumSortArgument;

static inline char
bool_letter(bool value)
{
    return value ? 't' : 'f';
}

static inline bool
is_random_access(const TupleSorter *sorter)
{
    return (sorter->options & SORT_RANDOM_ACCESS) != 0;
}

static inline bool
first_key_abbreviates(const TupleSorter *sorter)
{
    return sorter->sortKeys != nullptr && sorter->sortKeys[0].abbreviationConverter != nullptr;
}

/* What a stored copy is charged: the allocator's chunk when items are freed one by one. */
static inline Size
charged_size(const TupleSorter *sorter, void *copy, Size length)
{
    if ((sorter->options & SORT_ALLOW_BOUNDED) != 0)
        return GetMemoryChunkSpace(copy);
    return MAXALIGN(length);
}

/* The key1 rule shared by every variant with an ordering first key. */
static inline int
compare_key1(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    return ApplySortComparator(a->key1, a->key1IsNull, b->key1, b->key1IsNull,
                               &sorter->sortKeys[0]);
}

static void
write_record(TupleSorter *sorter, LogicalTape *tape, const void *body, unsigned int bodyLength)
{
    unsigned int length = bodyLength + sizeof(unsigned int);
    LogicalTapeWrite(tape, &length, sizeof(length));
    if (bodyLength > 0)
        LogicalTapeWrite(tape, body, bodyLength);
    if (is_random_access(sorter))
        LogicalTapeWrite(tape, &length, sizeof(length));
}

/* Reads a record's body and, in random-access sorts, its trailing length word. */
static void
read_record_body(TupleSorter *sorter, LogicalTape *tape, void *body, unsigned int bodyLength)
{
    if (LogicalTapeRead(tape, body, bodyLength) != bodyLength)
        elog(ERROR, "unexpected end of data");
    if (is_random_access(sorter)) {
        unsigned int trailing;
        if (LogicalTapeRead(tape, &trailing, sizeof(trailing)) != sizeof(trailing))
            elog(ERROR, "unexpected end of data");
    }
}

/* Prepares key i of an ordering variant; only the first key may abbreviate. */
static void
init_key(SortSupport key, int index, Oid collation, bool nullsFirst, AttrNumber attribute,
         bool mayAbbreviate)
{
    key->memoryContext = CurrentMemoryContext;
    key->collation = collation;
    key->nullsFirst = nullsFirst;
    key->attributeNumber = attribute;
    key->abbreviate = index == 0 && mayAbbreviate;
}

/* ----------------------------------------------------------------
 * Minimal tuples from slots
 * ----------------------------------------------------------------
 */

/* A minimal tuple seen as a heap tuple, so that column access works on it. */
static inline HeapTupleData
view_minimal_tuple(void *tuple)
{
    MinimalTuple minimal = (MinimalTuple) tuple;
    HeapTupleData view;
    view.len = minimal->len + MINIMAL_TUPLE_OFFSET;
    memset(&view.self, 0, sizeof(view.self));
    view.table_oid = InvalidOid;
    view.data = (HeapTupleHeader) ((char *) minimal - MINIMAL_TUPLE_OFFSET);
    return view;
}

static Datum
minimal_tuple_column(TupleSorter *sorter, void *tuple, AttrNumber attribute, bool *isNull)
{
    HeapTupleData view = view_minimal_tuple(tuple);
    return heap_getattr(&view, attribute, (TupleDesc) sorter->variantArg, isNull);
}

static int
comparetup_heap_tiebreak(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    SortSupport keys = sorter->sortKeys;
    bool leftNull;
    bool rightNull;
    if (first_key_abbreviates(sorter)) {
        Datum left = minimal_tuple_column(sorter, a->tuple, keys[0].attributeNumber, &leftNull);
        Datum right = minimal_tuple_column(sorter, b->tuple, keys[0].attributeNumber, &rightNull);
        int compare = ApplySortAbbrevFullComparator(left, leftNull, right, rightNull, &keys[0]);
        if (compare != 0)
            return compare;
    }
    for (int32 i = 1; i < sorter->keyCount; i++) {
        Datum left = minimal_tuple_column(sorter, a->tuple, keys[i].attributeNumber, &leftNull);
        Datum right = minimal_tuple_column(sorter, b->tuple, keys[i].attributeNumber, &rightNull);
        int compare = ApplySortComparator(left, leftNull, right, rightNull, &keys[i]);
        if (compare != 0)
            return compare;
    }
    return 0;
}

static int
comparetup_heap(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    int compare = compare_key1(a, b, sorter);
    if (compare != 0)
        return compare;
    return comparetup_heap_tiebreak(a, b, sorter);
}

static void
removeabbrev_heap(TupleSorter *sorter, SortItem *items, int count)
{
    for (int i = 0; i < count; i++)
        items[i].key1 = minimal_tuple_column(sorter, items[i].tuple,
                                             sorter->sortKeys[0].attributeNumber,
                                             &items[i].key1IsNull);
}

static void
writetup_heap(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    MinimalTuple minimal = (MinimalTuple) item->tuple;
    write_record(sorter, tape, (char *) minimal + MINIMAL_TUPLE_DATA_OFFSET,
                 minimal->len - MINIMAL_TUPLE_DATA_OFFSET);
}

static void
readtup_heap(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length)
{
    unsigned int bodyLength = length - sizeof(unsigned int);
    unsigned int tupleLength = bodyLength + MINIMAL_TUPLE_DATA_OFFSET;
    MinimalTuple minimal = (MinimalTuple) tuplesort_readtup_alloc(sorter, tupleLength);
    minimal->len = tupleLength;
    read_record_body(sorter, tape, (char *) minimal + MINIMAL_TUPLE_DATA_OFFSET, bodyLength);
    item->tuple = minimal;
    item->key1 = minimal_tuple_column(sorter, minimal, sorter->sortKeys[0].attributeNumber,
                                      &item->key1IsNull);
}

TupleSorter *
tuplesort_begin_heap(TupleDesc tupleDesc, int keyCount, AttrNumber *attributeNumbers,
                     Oid *orderingOperators, Oid *collations, bool *nullsFirstFlags, int workMem,
                     SortCoordination *coordination, int options)
{
    TupleSorter *sorter = tuplesort_begin_common(workMem, coordination, options);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);
    Assert(keyCount > 0);

    if (trace_sort)
        elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", keyCount,
             workMem, bool_letter((options & SORT_RANDOM_ACCESS) != 0));

    sorter->keyCount = keyCount;
    sorter->compareItems = comparetup_heap;
    sorter->compareTiebreak = comparetup_heap_tiebreak;
    sorter->removeAbbreviation = removeabbrev_heap;
    sorter->writeItem = writetup_heap;
    sorter->readItem = readtup_heap;
    sorter->haveLeadingKey = true;
    sorter->variantArg = tupleDesc;

    sorter->sortKeys = (SortSupport) palloc0((Size) keyCount * sizeof(SortSupportData));
    for (int i = 0; i < keyCount; i++) {
        SortSupport key = &sorter->sortKeys[i];
        Assert(attributeNumbers[i] != 0);
        init_key(key, i, collations[i], nullsFirstFlags[i], attributeNumbers[i], true);
        PrepareSortSupportFromOrderingOp(orderingOperators[i], key);
    }
    if (keyCount == 1 && sorter->sortKeys[0].abbreviationConverter == nullptr)
        sorter->singleKey = &sorter->sortKeys[0];

    MemoryContextSwitchTo(oldContext);
    return sorter;
}

void
tuplesort_puttupleslot(TupleSorter *sorter, TupleTableSlot *slot)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->tupleContext);
    MinimalTuple copy = slot->ops->copy_minimal_tuple(slot, 0);
    SortItem item;
    item.tuple = copy;
    item.sourceTape = 0;
    item.key1 = minimal_tuple_column(sorter, copy, sorter->sortKeys[0].attributeNumber,
                                     &item.key1IsNull);
    Size size = charged_size(sorter, copy, copy->len);
    MemoryContextSwitchTo(oldContext);

    tuplesort_puttuple_common(sorter, &item, first_key_abbreviates(sorter) && !item.key1IsNull,
                              size);
}

bool
tuplesort_gettupleslot(TupleSorter *sorter, bool forward, bool copy, TupleTableSlot *slot,
                       Datum *abbreviatedKey)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    SortItem item;
    bool found = tuplesort_gettuple_common(sorter, forward, &item);
    MemoryContextSwitchTo(oldContext);

    if (!found) {
        slot_clear(slot);
        return false;
    }
    if (first_key_abbreviates(sorter) && abbreviatedKey != nullptr)
        *abbreviatedKey = item.key1;
    MinimalTuple tuple = (MinimalTuple) item.tuple;
    if (copy)
        tuple = heap_copy_minimal_tuple(tuple, 0);
    ExecStoreMinimalTuple(tuple, slot, copy);
    return true;
}

/* ----------------------------------------------------------------
 * Index tuples: B-tree and GiST builds
 * ----------------------------------------------------------------
 */

static Datum
index_tuple_column(TupleSorter *sorter, void *tuple, int attribute, bool *isNull)
{
    IndexSortArgument *argument = (IndexSortArgument *) sorter->variantArg;
    return index_getattr((IndexTuple) tuple, attribute, RelationGetDescr(argument->indexRelation),
                         isNull);
}

static void
report_duplicate_key(IndexSortArgument *argument, IndexTuple tuple)
{
    Relation index = argument->indexRelation;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    index_deform_tuple(tuple, RelationGetDescr(index), values, isnull);
    // While bootstrapping, the catalogs that decide who may see the key, and that name the
    // table's schema, do not exist yet.
    bool bootstrapping = IsBootstrapProcessingMode();
    char *description =
        bootstrapping ? nullptr : BuildIndexValueDescription(index, values, isnull);
    ereport(ERROR, errcode(ERRCODE_UNIQUE_VIOLATION),
            errmsg("could not create unique index \"%s\"", RelationGetRelationName(index)),
            description != nullptr ? errdetail("Key %s is duplicated.", description)
                                   : errdetail("Duplicate keys exist."),
            bootstrapping ? 0
                          : errtableconstraint(argument->heapRelation,
                                               RelationGetRelationName(index)));
}

/* Equal keys come out in the heap's physical order: the row address is the last key. */
static int
compare_heap_addresses(const IndexTuple left, const IndexTuple right)
{
    BlockNumber leftBlock = ItemPointerGetBlockNumberNoCheck(&left->tid);
    BlockNumber rightBlock = ItemPointerGetBlockNumberNoCheck(&right->tid);
    if (leftBlock != rightBlock)
        return leftBlock < rightBlock ? -1 : 1;
    OffsetNumber leftOffset = ItemPointerGetOffsetNumberNoCheck(&left->tid);
    OffsetNumber rightOffset = ItemPointerGetOffsetNumberNoCheck(&right->tid);
    if (leftOffset != rightOffset)
        return leftOffset < rightOffset ? -1 : 1;
    return 0;
}

static int
comparetup_index_btree_tiebreak(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    IndexSortArgument *argument = (IndexSortArgument *) sorter->variantArg;
    SortSupport keys = sorter->sortKeys;
    bool leftNull;
    bool rightNull;

    if (first_key_abbreviates(sorter)) {
        Datum left = index_tuple_column(sorter, a->tuple, 1, &leftNull);
        Datum right = index_tuple_column(sorter, b->tuple, 1, &rightNull);
        int compare = ApplySortAbbrevFullComparator(left, leftNull, right, rightNull, &keys[0]);
        if (compare != 0)
            return compare;
    }

    // key1 compared equal, so a null on the left means both first keys are null.
    bool equalPairHasNull = a->key1IsNull;
    for (int32 i = 1; i < sorter->keyCount; i++) {
        Datum left = index_tuple_column(sorter, a->tuple, i + 1, &leftNull);
        Datum right = index_tuple_column(sorter, b->tuple, i + 1, &rightNull);
        int compare = ApplySortComparator(left, leftNull, right, rightNull, &keys[i]);
        if (compare != 0)
            return compare;
        if (leftNull && rightNull)
            equalPairHasNull = true;
    }

    if (argument->enforceUnique && (argument->nullsNotDistinct || !equalPairHasNull))
        report_duplicate_key(argument, (IndexTuple) a->tuple);

    return compare_heap_addresses((IndexTuple) a->tuple, (IndexTuple) b->tuple);
}

static int
comparetup_index_btree(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    int compare = compare_key1(a, b, sorter);
    if (compare != 0)
        return compare;
    return comparetup_index_btree_tiebreak(a, b, sorter);
}

static void
removeabbrev_index(TupleSorter *sorter, SortItem *items, int count)
{
    for (int i = 0; i < count; i++)
        items[i].key1 = index_tuple_column(sorter, items[i].tuple, 1, &items[i].key1IsNull);
}

static void
writetup_index(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    IndexTuple tuple = (IndexTuple) item->tuple;
    write_record(sorter, tape, tuple, (unsigned int) IndexTupleSize(tuple));
}

static void
readtup_index(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length)
{
    unsigned int tupleLength = length - sizeof(unsigned int);
    IndexTuple tuple = (IndexTuple) tuplesort_readtup_alloc(sorter, tupleLength);
    read_record_body(sorter, tape, tuple, tupleLength);
    item->tuple = tuple;
    item->key1 = index_tuple_column(sorter, tuple, 1, &item->key1IsNull);
}

/* The parts every index-tuple sort shares; the caller prepares the keys. */
static TupleSorter *
begin_index_sort(Relation heapRelation, Relation indexRelation, bool enforceUnique,
                 bool nullsNotDistinct, int workMem, SortCoordination *coordination, int options)
{
    TupleSorter *sorter = tuplesort_begin_common(workMem, coordination, options);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);

    IndexSortArgument *argument = (IndexSortArgument *) palloc0(sizeof(IndexSortArgument));
    argument->heapRelation = heapRelation;
    argument->indexRelation = indexRelation;
    argument->enforceUnique = enforceUnique;
    argument->nullsNotDistinct = nullsNotDistinct;

    sorter->keyCount = IndexRelationGetNumberOfKeyAttributes(indexRelation);
    sorter->compareItems = comparetup_index_btree;
    sorter->compareTiebreak = comparetup_index_btree_tiebreak;
    sorter->removeAbbreviation = removeabbrev_index;
    sorter->writeItem = writetup_index;
    sorter->readItem = readtup_index;
    sorter->haveLeadingKey = true;
    sorter->variantArg = argument;
    sorter->sortKeys =
        (SortSupport) palloc0((Size) sorter->keyCount * sizeof(SortSupportData));

    MemoryContextSwitchTo(oldContext);
    return sorter;
}

TupleSorter *
tuplesort_begin_index_btree(Relation heapRelation, Relation indexRelation, bool enforceUnique,
                            bool nullsNotDistinct, int workMem, SortCoordination *coordination,
                            int options)
{
    if (trace_sort)
        elog(LOG, "begin index sort: unique = %c, workMem = %d, randomAccess = %c",
             bool_letter(enforceUnique), workMem,
             bool_letter((options & SORT_RANDOM_ACCESS) != 0));
    TupleSorter *sorter = begin_index_sort(heapRelation, indexRelation, enforceUnique,
                                           nullsNotDistinct, workMem, coordination, options);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);
    for (int i = 0; i < sorter->keyCount; i++) {
        SortSupport key = &sorter->sortKeys[i];
        int16 flags = indexRelation->index_column_flags != nullptr
                          ? indexRelation->index_column_flags[i]
                          : 0;
        Oid collation = indexRelation->index_collations != nullptr
                            ? indexRelation->index_collations[i]
                            : InvalidOid;
        init_key(key, i, collation, (flags & INDOPTION_NULLS_FIRST) != 0, (AttrNumber) (i + 1),
                 true);
        PrepareSortSupportFromIndexRel(indexRelation, (flags & INDOPTION_DESC) != 0, key);
    }
    MemoryContextSwitchTo(oldContext);
    return sorter;
}

TupleSorter *
tuplesort_begin_index_gist(Relation heapRelation, Relation indexRelation, int workMem,
                           SortCoordination *coordination, int options)
{
    if (trace_sort)
        elog(LOG, "begin index sort: workMem = %d, randomAccess = %c", workMem,
             bool_letter((options & SORT_RANDOM_ACCESS) != 0));
    TupleSorter *sorter = begin_index_sort(heapRelation, indexRelation, false, false, workMem,
                                           coordination, options);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);
    for (int i = 0; i < sorter->keyCount; i++) {
        SortSupport key = &sorter->sortKeys[i];
        Oid collation = indexRelation->index_collations != nullptr
                            ? indexRelation->index_collations[i]
                            : InvalidOid;
        init_key(key, i, collation, false, (AttrNumber) (i + 1), true);
        PrepareSortSupportFromGistIndexRel(indexRelation, key);
    }
    MemoryContextSwitchTo(oldContext);
    return sorter;
}

void
tuplesort_putindextuplevalues(TupleSorter *sorter, Relation indexRelation, ItemPointer heapTid,
                              const Datum *values, const bool *isnull)
{
    IndexSortArgument *argument = (IndexSortArgument *) sorter->variantArg;
    IndexTuple tuple = index_form_tuple_context(RelationGetDescr(indexRelation), values, isnull,
                                                sorter->tupleContext);
    tuple->tid = *heapTid;

    SortItem item;
    item.tuple = tuple;
    item.sourceTape = 0;
    item.key1 = index_getattr(tuple, 1, RelationGetDescr(argument->indexRelation),
                              &item.key1IsNull);
    Size size = charged_size(sorter, tuple, IndexTupleSize(tuple));
    bool abbreviate = sorter->keyCount > 0 && first_key_abbreviates(sorter) && !item.key1IsNull;
    tuplesort_puttuple_common(sorter, &item, abbreviate, size);
}

IndexTuple
tuplesort_getindextuple(TupleSorter *sorter, bool forward)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    SortItem item;
    bool found = tuplesort_gettuple_common(sorter, forward, &item);
    MemoryContextSwitchTo(oldContext);
    return found ? (IndexTuple) item.tuple : nullptr;
}

/* ----------------------------------------------------------------
 * Block-range tuples: a 64-bit length, then the tuple, whose first field is its block
 * ----------------------------------------------------------------
 */

typedef struct BlockRangeRecord
{
    int64 size;
    char tuple[];
} BlockRangeRecord;

static inline Datum
block_range_key(const BlockRangeRecord *record)
{
    uint32 block;
    memcpy(&block, record->tuple, sizeof(block));
    return UInt32GetDatum(block);
}

static int
comparetup_index_brin(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    uint32 left = DatumGetUInt32(a->key1);
    uint32 right = DatumGetUInt32(b->key1);
    return left < right ? -1 : (left > right ? 1 : 0);
}

static void
removeabbrev_index_brin(TupleSorter *sorter, SortItem *items, int count)
{
    for (int i = 0; i < count; i++)
        items[i].key1 = block_range_key((BlockRangeRecord *) items[i].tuple);
}

static void
writetup_index_brin(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    BlockRangeRecord *record = (BlockRangeRecord *) item->tuple;
    write_record(sorter, tape, record->tuple, (unsigned int) record->size);
}

static void
readtup_index_brin(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length)
{
    unsigned int tupleLength = length - sizeof(unsigned int);
    BlockRangeRecord *record = (BlockRangeRecord *) tuplesort_readtup_alloc(
        sorter, offsetof(BlockRangeRecord, tuple) + tupleLength);
    record->size = tupleLength;
    read_record_body(sorter, tape, record->tuple, tupleLength);
    item->tuple = record;
    item->key1 = block_range_key(record);
    item->key1IsNull = false;
}

TupleSorter *
tuplesort_begin_index_brin(int workMem, SortCoordination *coordination, int options)
{
    if (trace_sort)
        elog(LOG, "begin index sort: workMem = %d, randomAccess = %c", workMem,
             bool_letter((options & SORT_RANDOM_ACCESS) != 0));
    TupleSorter *sorter = tuplesort_begin_common(workMem, coordination, options);
    sorter->keyCount = 1;
    sorter->compareItems = comparetup_index_brin;
    sorter->compareTiebreak = nullptr;
    sorter->removeAbbreviation = removeabbrev_index_brin;
    sorter->writeItem = writetup_index_brin;
    sorter->readItem = readtup_index_brin;
    sorter->haveLeadingKey = true;
    sorter->variantArg = nullptr;
    return sorter;
}

void
tuplesort_putbrintuple(TupleSorter *sorter, void *tuple, Size size)
{
    Assert(size >= sizeof(uint32));
    BlockRangeRecord *record = (BlockRangeRecord *) MemoryContextAlloc(
        sorter->tupleContext, offsetof(BlockRangeRecord, tuple) + size);
    record->size = (int64) size;
    memcpy(record->tuple, tuple, size);

    SortItem item;
    item.tuple = record;
    item.sourceTape = 0;
    item.key1 = block_range_key(record);
    item.key1IsNull = false;
    tuplesort_puttuple_common(sorter, &item, false,
                              charged_size(sorter, record, offsetof(BlockRangeRecord, tuple) + size));
}

void *
tuplesort_getbrintuple(TupleSorter *sorter, Size *size, bool forward)
{
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    SortItem item;
    bool found = tuplesort_gettuple_common(sorter, forward, &item);
    MemoryContextSwitchTo(oldContext);
    if (!found)
        return nullptr;
    BlockRangeRecord *record = (BlockRangeRecord *) item.tuple;
    *size = (Size) record->size;
    return record->tuple;
}

/* ----------------------------------------------------------------
 * Single Datums
 * ----------------------------------------------------------------
 */

static int
comparetup_datum_tiebreak(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    if (!first_key_abbreviates(sorter))
        return 0;
    return ApplySortAbbrevFullComparator(PointerGetDatum(a->tuple), a->key1IsNull,
                                         PointerGetDatum(b->tuple), b->key1IsNull,
                                         &sorter->sortKeys[0]);
}

static int
comparetup_datum(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    int compare = compare_key1(a, b, sorter);
    if (compare != 0)
        return compare;
    return comparetup_datum_tiebreak(a, b, sorter);
}

static void
removeabbrev_datum(TupleSorter *sorter, SortItem *items, int count)
{
    for (int i = 0; i < count; i++)
        items[i].key1 = PointerGetDatum(items[i].tuple);
}

static void
writetup_datum(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    DatumSortArgument *argument = (DatumSortArgument *) sorter->variantArg;
    if (item->key1IsNull) {
        write_record(sorter, tape, nullptr, 0);
    } else if (!sorter->ownsTupleMemory) {
        write_record(sorter, tape, &item->key1, sizeof(Datum));
    } else {
        Size size = datumGetSize(PointerGetDatum(item->tuple), false, argument->datumTypeLength);
        write_record(sorter, tape, item->tuple, (unsigned int) size);
    }
}

static void
readtup_datum(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length)
{
    unsigned int bodyLength = length - sizeof(unsigned int);
    if (bodyLength == 0) {
        item->key1 = (Datum) 0;
        item->key1IsNull = true;
        item->tuple = nullptr;
        read_record_body(sorter, tape, nullptr, 0);
    } else if (!sorter->ownsTupleMemory) {
        Assert(bodyLength == sizeof(Datum));
        read_record_body(sorter, tape, &item->key1, sizeof(Datum));
        item->key1IsNull = false;
        item->tuple = nullptr;
    } else {
        void *copy = tuplesort_readtup_alloc(sorter, bodyLength);
        read_record_body(sorter, tape, copy, bodyLength);
        item->key1 = PointerGetDatum(copy);
        item->key1IsNull = false;
        item->tuple = copy;
    }
}

TupleSorter *
tuplesort_begin_datum(Oid datumType, Oid orderingOperator, Oid collation, bool nullsFirst,
                      int workMem, SortCoordination *coordination, int options)
{
    if (trace_sort)
        elog(LOG, "begin datum sort: workMem = %d, randomAccess = %c", workMem,
             bool_letter((options & SORT_RANDOM_ACCESS) != 0));
    TupleSorter *sorter = tuplesort_begin_common(workMem, coordination, options);
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->mainContext);

    int16 typeLength;
    bool byValue;
    get_typlenbyval(datumType, &typeLength, &byValue);
    DatumSortArgument *argument = (DatumSortArgument *) palloc0(sizeof(DatumSortArgument));
    argument->datumType = datumType;
    argument->datumTypeLength = typeLength;

    sorter->keyCount = 1;
    sorter->compareItems = comparetup_datum;
    sorter->compareTiebreak = comparetup_datum_tiebreak;
    sorter->removeAbbreviation = removeabbrev_datum;
    sorter->writeItem = writetup_datum;
    sorter->readItem = readtup_datum;
    sorter->haveLeadingKey = true;
    sorter->variantArg = argument;
    sorter->ownsTupleMemory = !byValue;

    sorter->sortKeys = (SortSupport) palloc0(sizeof(SortSupportData));
    // A by-value datum has no stored copy to fall back on, so only references abbreviate.
    init_key(&sorter->sortKeys[0], 0, collation, nullsFirst, 1, !byValue);
    PrepareSortSupportFromOrderingOp(orderingOperator, &sorter->sortKeys[0]);
    if (sorter->sortKeys[0].abbreviationConverter == nullptr)
        sorter->singleKey = &sorter->sortKeys[0];

    MemoryContextSwitchTo(oldContext);
    return sorter;
}

void
tuplesort_putdatum(TupleSorter *sorter, Datum value, bool isNull)
{
    DatumSortArgument *argument = (DatumSortArgument *) sorter->variantArg;
    SortItem item;
    item.sourceTape = 0;
    item.key1IsNull = isNull;
    Size size = 0;
    if (isNull) {
        item.key1 = (Datum) 0;
        item.tuple = nullptr;
    } else if (!sorter->ownsTupleMemory) {
        item.key1 = value;
        item.tuple = nullptr;
    } else {
        // Copies of references are charged like every other stored item, so the budget holds.
        MemoryContext oldContext = MemoryContextSwitchTo(sorter->tupleContext);
        Datum copy = datumCopy(value, false, argument->datumTypeLength);
        MemoryContextSwitchTo(oldContext);
        item.key1 = copy;
        item.tuple = DatumGetPointer(copy);
        size = charged_size(sorter, item.tuple,
                            datumGetSize(copy, false, argument->datumTypeLength));
    }
    bool abbreviate = sorter->ownsTupleMemory && !isNull && first_key_abbreviates(sorter);
    tuplesort_puttuple_common(sorter, &item, abbreviate, size);
}

bool
tuplesort_getdatum(TupleSorter *sorter, bool forward, bool copy, Datum *value, bool *isNull,
                   Datum *abbreviatedKey)
{
    DatumSortArgument *argument = (DatumSortArgument *) sorter->variantArg;
    MemoryContext oldContext = MemoryContextSwitchTo(sorter->sortContext);
    SortItem item;
    bool found = tuplesort_gettuple_common(sorter, forward, &item);
    MemoryContextSwitchTo(oldContext);
    if (!found)
        return false;

    if (first_key_abbreviates(sorter) && abbreviatedKey != nullptr)
        *abbreviatedKey = item.key1;
    if (item.key1IsNull || !sorter->ownsTupleMemory) {
        *value = item.key1;
        *isNull = item.key1IsNull;
        return true;
    }
    // Never key1: it may hold an abbreviation.
    *value = PointerGetDatum(item.tuple);
    if (copy)
        *value = datumCopy(*value, false, argument->datumTypeLength);
    *isNull = false;
    return true;
}

/*
 * tuplesortvariants.cpp
 *    The index-tuple sort of B-tree builds.
 *
 * PLACEHOLDER for the executor's tuple sort until it is built: the tuples are kept in memory
 * (no spilling to temporary files, no memory limit, no coordination of parallel workers) and
 * sorted once with the index's order procedures. Uniqueness is checked on the sorted run,
 * as the real sort does while it compares.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "port/qz_qsort.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

struct Tuplesortstate
{
    MemoryContext context;
    Relation index;
    bool enforce_unique;
    bool nulls_not_distinct;
    IndexTuple *tuples;
    size_t count;
    size_t capacity;
    size_t next;
};

Tuplesortstate *
tuplesort_begin_index_btree(Relation heap, Relation index, bool enforce_unique,
                            bool unique_nulls_not_distinct, int work_mem,
                            SortCoordinate coordinate, int sort_options)
{
    MemoryContext context =
        AllocSetContextCreate(CurrentMemoryContext, "TupleSort main", MEMCTX_SIZES_DEFAULT);
    Tuplesortstate *state =
        (Tuplesortstate *) MemoryContextAllocZero(context, sizeof(Tuplesortstate));
    state->context = context;
    state->index = index;
    state->enforce_unique = enforce_unique;
    state->nulls_not_distinct = unique_nulls_not_distinct;
    state->capacity = 1024;
    state->tuples = (IndexTuple *) MemoryContextAlloc(context, state->capacity * sizeof(IndexTuple));
    return state;
}

void
tuplesort_putindextuplevalues(Tuplesortstate *state, Relation index, ItemPointer heap_tid,
                              const Datum *values, const bool *isnull)
{
    MemoryContext old_context = MemoryContextSwitchTo(state->context);
    IndexTuple tuple = index_form_tuple(RelationGetDescr(index), values, isnull);
    tuple->tid = *heap_tid;
    if (state->count == state->capacity) {
        state->capacity *= 2;
        state->tuples = (IndexTuple *) repalloc_huge(state->tuples,
                                                     state->capacity * sizeof(IndexTuple));
    }
    state->tuples[state->count++] = tuple;
    MemoryContextSwitchTo(old_context);
}

/* Compares the key columns only; *has_null tells whether a null took part. */
static int
compare_keys(Relation index, IndexTuple a, IndexTuple b, bool *has_null)
{
    TupleDesc desc = RelationGetDescr(index);
    int key_count = IndexRelationGetNumberOfKeyAttributes(index);
    for (int attno = 1; attno <= key_count; attno++) {
        bool a_null;
        bool b_null;
        Datum a_value = index_getattr(a, attno, desc, &a_null);
        Datum b_value = index_getattr(b, attno, desc, &b_null);
        int16 options = index->index_column_flags != nullptr
                            ? index->index_column_flags[attno - 1]
                            : 0;
        int result;
        if (a_null || b_null) {
            *has_null = true;
            if (a_null && b_null)
                continue;
            bool nulls_first = (options & INDOPTION_NULLS_FIRST) != 0;
            result = a_null ? (nulls_first ? -1 : 1) : (nulls_first ? 1 : -1);
            return result;
        }
        FunctionLookup *order = index_getprocinfo(index, (AttrNumber) attno, BTORDER_PROC);
        result = DatumGetInt32(FunctionCall2Coll(order, index->index_collations[attno - 1],
                                                 a_value, b_value));
        if ((options & INDOPTION_DESC) != 0)
            result = result < 0 ? 1 : (result > 0 ? -1 : 0);
        if (result != 0)
            return result;
    }
    return 0;
}

static int
compare_tuples(const void *left, const void *right, void *arg)
{
    Relation index = (Relation) arg;
    IndexTuple a = *(const IndexTuple *) left;
    IndexTuple b = *(const IndexTuple *) right;
    bool has_null = false;
    int result = compare_keys(index, a, b, &has_null);
    if (result != 0)
        return result;
    return ItemPointerCompare(&a->tid, &b->tid);
}

void
tuplesort_performsort(Tuplesortstate *state)
{
    qsort_arg(state->tuples, state->count, sizeof(IndexTuple), compare_tuples, state->index);
    if (!state->enforce_unique)
        return;
    for (size_t i = 1; i < state->count; i++) {
        bool has_null = false;
        if (compare_keys(state->index, state->tuples[i - 1], state->tuples[i], &has_null) != 0)
            continue;
        if (has_null && !state->nulls_not_distinct)
            continue;
        ereport(ERROR, errcode(ERRCODE_UNIQUE_VIOLATION),
                errmsg("could not create unique index \"%s\"",
                       RelationGetRelationName(state->index)),
                errdetail("Duplicate keys exist."));
    }
}

IndexTuple
tuplesort_getindextuple(Tuplesortstate *state, bool forward)
{
    if (state->next >= state->count)
        return nullptr;
    return state->tuples[state->next++];
}

void
tuplesort_end(Tuplesortstate *state)
{
    MemoryContextDelete(state->context);
}

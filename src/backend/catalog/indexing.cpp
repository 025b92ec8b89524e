/*
 * indexing.cpp
 *    Writing catalog rows: the heap operation and, in the same step, an entry in every index
 *    of the catalog.
 *
 * Relies on the heap for the row operations, on the index access methods for the entries
 * and on index.cpp for the index descriptions and key values.
 *
 * Invariant: a row version that is heap-only shares its index entries with the version it
 * replaced, so it gets none (except in summarizing indexes when the update says so).
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "nodes/qz_list.h"
#include "utils/rel.h"
#include "utils/relcache.h"

CatalogIndexState
CatalogOpenIndexes(Relation heapRel)
{
    CatalogIndexState state = (CatalogIndexState) palloc0(sizeof(CatalogIndexHandles));
    /* A catalog without indexes (bootstrap builds them last) needs no index catalog read. */
    List *index_ids = heapRel->class_row->relhasindex ? RelationGetIndexList(heapRel) : NIL;

    state->heap = heapRel;
    state->count = 0;
    if (index_ids != NIL) {
        int n = list_length(index_ids);
        state->indexes = (Relation *) palloc(n * sizeof(Relation));
        state->infos = (IndexInfo **) palloc(n * sizeof(IndexInfo *));
        ListCell *cell;
        foreach(cell, index_ids) {
            Relation index = index_open(lfirst_oid(cell), RowExclusiveLock);
            state->indexes[state->count] = index;
            state->infos[state->count] = BuildIndexInfo(index);
            state->count++;
        }
        list_free(index_ids);
    }
    return state;
}

void
CatalogCloseIndexes(CatalogIndexState indstate)
{
    for (int i = 0; i < indstate->count; i++)
        index_close(indstate->indexes[i], RowExclusiveLock);
    if (indstate->indexes != nullptr) {
        pfree(indstate->indexes);
        pfree(indstate->infos);
    }
    pfree(indstate);
}

void
CatalogIndexInsert(CatalogIndexState indstate, HeapTuple heapTuple,
                   IndexUpdateNeed updateIndexes)
{
    bool onlySummarized = updateIndexes == IndexUpdateSummarizing;

    if (HeapTupleHeaderIsHeapOnly(heapTuple->data) && !onlySummarized)
        return;
    if (indstate->count == 0)
        return;

    Relation heapRel = indstate->heap;
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRel), &TTSOpsHeapTuple);
    ExecStoreHeapTuple(heapTuple, slot, false);

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int i = 0; i < indstate->count; i++) {
        IndexInfo *indexInfo = indstate->infos[i];
        Relation index = indstate->indexes[i];

        if (!indexInfo->ready_for_inserts)
            continue;
        if (onlySummarized && !indexInfo->summarizing)
            continue;

        FormIndexDatum(indexInfo, slot, nullptr, values, isnull);
        index_insert(index, values, isnull, &heapTuple->self, heapRel,
                     index->index_row->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NO, false,
                     indexInfo);
    }
    ExecDropSingleTupleTableSlot(slot);
}

void
CatalogTupleInsert(Relation heapRel, HeapTuple tup)
{
    CatalogIndexState indstate = CatalogOpenIndexes(heapRel);

    simple_heap_insert(heapRel, tup);
    CatalogIndexInsert(indstate, tup, IndexUpdateAll);
    CatalogCloseIndexes(indstate);
}

void
CatalogTupleInsertWithInfo(Relation heapRel, HeapTuple tup, CatalogIndexState indstate)
{
    simple_heap_insert(heapRel, tup);
    CatalogIndexInsert(indstate, tup, IndexUpdateAll);
}

void
CatalogTuplesMultiInsertWithInfo(Relation heapRel, TupleTableSlot **slot, int ntuples,
                                 CatalogIndexState indstate)
{
    if (ntuples <= 0)
        return;

    heap_multi_insert(heapRel, slot, ntuples, GetCurrentCommandId(true), 0, nullptr);

    for (int i = 0; i < ntuples; i++) {
        bool should_free;
        HeapTuple tuple = ExecFetchSlotHeapTuple(slot[i], false, &should_free);
        tuple->self = slot[i]->tid;
        tuple->table_oid = slot[i]->tableoid;
        CatalogIndexInsert(indstate, tuple, IndexUpdateAll);
        if (should_free)
            heap_freetuple(tuple);
    }
}

void
CatalogTupleUpdate(Relation heapRel, ItemPointer otid, HeapTuple tup)
{
    CatalogIndexState indstate = CatalogOpenIndexes(heapRel);
    IndexUpdateNeed updateIndexes = IndexUpdateAll;

    simple_heap_update(heapRel, otid, tup, &updateIndexes);
    CatalogIndexInsert(indstate, tup, updateIndexes);
    CatalogCloseIndexes(indstate);
}

void
CatalogTupleUpdateWithInfo(Relation heapRel, ItemPointer otid, HeapTuple tup,
                           CatalogIndexState indstate)
{
    IndexUpdateNeed updateIndexes = IndexUpdateAll;

    simple_heap_update(heapRel, otid, tup, &updateIndexes);
    CatalogIndexInsert(indstate, tup, updateIndexes);
}

void
CatalogTupleDelete(Relation heapRel, ItemPointer tid)
{
    /* Index entries of dead rows are removed by vacuum. */
    simple_heap_delete(heapRel, tid);
}

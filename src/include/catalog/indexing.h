/*
 * catalog/indexing.h
 *    Writing catalog rows: every insert, update and delete keeps all the catalog's indexes
 *    in step with its heap.
 */
#ifndef CATALOG_INDEXING_H
#define CATALOG_INDEXING_H

#include "access/htup.h"
#include "access/tableam.h"
#include "storage/itemptr.h"

struct RelationData;
struct TupleTableSlot;

/* The opened indexes of one catalog, for writing many rows. */
typedef struct CatalogIndexHandles
{
    int count;
    struct RelationData **indexes;
    struct IndexInfo **infos;
    struct RelationData *heap;
} CatalogIndexHandles;

typedef CatalogIndexHandles *CatalogIndexState;

CatalogIndexState CatalogOpenIndexes(struct RelationData *heapRel);
void CatalogCloseIndexes(CatalogIndexState indstate);

void CatalogTupleInsert(struct RelationData *heapRel, HeapTuple tup);
void CatalogTupleInsertWithInfo(struct RelationData *heapRel, HeapTuple tup,
                                CatalogIndexState indstate);
/* Stores ntuples rows of the slots in one multi-row insertion, then their index entries. */
void CatalogTuplesMultiInsertWithInfo(struct RelationData *heapRel, struct TupleTableSlot **slot,
                                      int ntuples, CatalogIndexState indstate);
void CatalogTupleUpdate(struct RelationData *heapRel, ItemPointer otid, HeapTuple tup);
void CatalogTupleUpdateWithInfo(struct RelationData *heapRel, ItemPointer otid, HeapTuple tup,
                                CatalogIndexState indstate);
void CatalogTupleDelete(struct RelationData *heapRel, ItemPointer tid);

/* Makes the index entries of a stored row version (after an insert or update). */
void CatalogIndexInsert(CatalogIndexState indstate, HeapTuple heapTuple,
                        IndexUpdateNeed updateIndexes);

#endif /* CATALOG_INDEXING_H */

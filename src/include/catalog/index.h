/*
 * catalog/index.h
 *    Creating, dropping and rebuilding indexes.
 *
 * PLACEHOLDER until index creation exists: only the state of an index rebuild in progress,
 * which catalog scans and the index wrappers consult (see index.cpp).
 */
#ifndef CATALOG_INDEX_H
#define CATALOG_INDEX_H

/* Whether this process is rebuilding the table, or the index (or has it pending). */
bool ReindexIsProcessingHeap(Oid table_id);
bool ReindexIsProcessingIndex(Oid index_id);
/* At (sub)transaction abort: forgets a rebuild started at that nesting level or deeper. */
void ResetReindexState(int nest_level);
/* Marks the index of the table as being rebuilt by this process. */
void SetReindexProcessing(Oid table_id, Oid index_id);

#endif /* CATALOG_INDEX_H */

/*
 * utils/relmapper.h
 *    The relation map: file numbers of the catalogs whose qz_class rows cannot say them.
 *
 * PLACEHOLDER until the relation map exists: its checkpoint, transaction-end and
 * invalidation calls.
 */
#ifndef UTILS_RELMAPPER_H
#define UTILS_RELMAPPER_H

/* At a checkpoint: makes the map files durable. */
void CheckPointRelationMap(void);
/* Makes this command's map changes visible to the next one. */
void AtCCI_RelationMap(void);

/* Writes (commit) or forgets (abort) the transaction's map changes. */
void AtEOXact_RelationMap(bool isCommit, bool isParallelWorker);
/* At the end of bootstrap: writes the map files of every mapped catalog. */
void RelationMapFinishBootstrap(void);
/* Reloads the shared map or this database's map from its file. */
void RelationMapInvalidate(bool shared);

#endif /* UTILS_RELMAPPER_H */

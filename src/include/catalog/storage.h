/*
 * catalog/storage.h
 *    Relation files and transactions: creation, removal at commit or abort, truncation,
 *    copying, and making relations created without log records durable at commit.
 */
#ifndef CATALOG_STORAGE_H
#define CATALOG_STORAGE_H

#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

struct RelationData;
struct SMgrRelationData;
struct XLogReaderState;

/*
 * Creates the main fork of a relation of that persistence ('p', 'u' or 't') and returns its
 * storage; a permanent one is logged. With register_delete the file is removed if the
 * transaction aborts.
 */
struct SMgrRelationData *RelationCreateStorage(RelFileLocator rlocator, char relpersistence,
                                               bool register_delete);
/* Logs the creation of one fork file; returns the record's position. */
XLogRecPtr log_smgrcreate(const RelFileLocator *rlocator, ForkNumber forkNum);
/* Schedules the relation's files for deletion when the transaction commits. */
void RelationDropStorage(struct RelationData *rel);
/* Cancels the scheduled deletions of the locator made for that outcome. */
void RelationPreserveStorage(RelFileLocator rlocator, bool atCommit);
/* Notes that the relation is about to be truncated (its pending sync must then be a sync). */
void RelationPreTruncate(struct RelationData *rel);
/* Truncates every fork of the relation to nblocks of the main fork, logged first. */
void RelationTruncate(struct RelationData *rel, BlockNumber nblocks);
/* Copies one fork page by page, checking each page. */
void RelationCopyStorage(struct SMgrRelationData *src, struct SMgrRelationData *dst,
                         ForkNumber forkNum, char relpersistence);

/*
 * True when the relation file was created in the current transaction under wal_level
 * minimal, so that its changes are not logged until commit.
 */
bool RelFileLocatorSkippingWAL(RelFileLocator rlocator);
/* Handing the pending syncs to parallel workers. */
Size EstimatePendingSyncsSpace(void);
void SerializePendingSyncs(Size maxSize, char *startAddress);
void RestorePendingSyncs(char *startAddress);

/* Transaction-end hooks. */
void smgrDoPendingDeletes(bool isCommit);
void smgrDoPendingSyncs(bool isCommit, bool isParallelWorker);
/* The non-temporary relation files to delete at commit (or abort); *ptr is null if none. */
int smgrGetPendingDeletes(bool forCommit, RelFileLocator **ptr);
void AtSubCommit_smgr(void);
void AtSubAbort_smgr(void);
void PostPrepare_smgr(void);

/* Replay of the storage records. */
void smgr_redo(struct XLogReaderState *record);

#endif /* CATALOG_STORAGE_H */

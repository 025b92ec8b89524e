/*
 * catalog/storage.h
 *    Creation and removal of relation storage within transactions.
 *
 * PLACEHOLDER until relation storage management exists: whether a relation's log records
 * are being skipped, creating a relation's main fork without registering it for removal at
 * abort, and the record of a fork's creation.
 * PLACEHOLDER for cancelling a scheduled removal (RelationPreserveStorage): no removal is
 * scheduled yet, so there is none to cancel.
 */
#ifndef CATALOG_STORAGE_H
#define CATALOG_STORAGE_H

#include "storage/relfilelocator.h"

struct SMgrRelationData;

/*
 * True when the relation file was created in the current transaction under wal_level
 * minimal, so that its changes are not logged until commit.
 */
bool RelFileLocatorSkippingWAL(RelFileLocator locator);

/*
 * Creates the main fork of a relation ('p' or 'u') and returns its storage; with
 * register_delete the file is removed if the transaction aborts.
 */
struct SMgrRelationData *RelationCreateStorage(RelFileLocator rlocator, char relpersistence,
                                               bool register_delete);
/* Logs the creation of one fork file. */
void log_smgrcreate(const RelFileLocator *rlocator, ForkNumber forkNum);
/* The relation files to delete at commit (or abort); *ptr is null when there are none. */
int smgrGetPendingDeletes(bool forCommit, RelFileLocator **ptr);

/*
 * Cancels a scheduled removal of the relation's files: at commit when atCommit, else at abort
 * (a relation map written inside the transaction now points at them).
 */
void RelationPreserveStorage(RelFileLocator rlocator, bool atCommit);

/* Syncs the files of relations created without log records, at commit. */
void smgrDoPendingSyncs(bool isCommit, bool isParallelWorker);

/* Deletes the relation files the transaction scheduled for deletion. */
void smgrDoPendingDeletes(bool isCommit);

#endif /* CATALOG_STORAGE_H */

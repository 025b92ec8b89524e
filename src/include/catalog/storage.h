/*
 * catalog/storage.h
 *    Creation and removal of relation storage within transactions.
 *
 * PLACEHOLDER until relation storage management exists: only whether a relation's log
 * records are being skipped.
 */
#ifndef CATALOG_STORAGE_H
#define CATALOG_STORAGE_H

#include "storage/relfilelocator.h"

/*
 * True when the relation file was created in the current transaction under wal_level
 * minimal, so that its changes are not logged until commit.
 */
bool RelFileLocatorSkippingWAL(RelFileLocator locator);

/* The relation files to delete at commit (or abort); *ptr is null when there are none. */
int smgrGetPendingDeletes(bool forCommit, RelFileLocator **ptr);

/* Syncs the files of relations created without log records, at commit. */
void smgrDoPendingSyncs(bool isCommit, bool isParallelWorker);

/* Deletes the relation files the transaction scheduled for deletion. */
void smgrDoPendingDeletes(bool isCommit);

#endif /* CATALOG_STORAGE_H */

/*
 * storage/bulk_write.h
 *    Writing a new relation fork page by page outside the buffer pool: pages are logged in
 *    batches, written straight to the files and made durable once at the end.
 */
#ifndef STORAGE_BULK_WRITE_H
#define STORAGE_BULK_WRITE_H

#include "common/relpath.h"
#include "storage/block.h"

struct RelationData;
struct SMgrRelationData;

typedef struct BulkWriter BulkWriter;

/* A page buffer of the writer: 8,192 bytes aligned to 4,096. */
typedef char *BulkWriteBuffer;

BulkWriter *smgr_bulk_start_rel(struct RelationData *rel, ForkNumber forknum);
BulkWriter *smgr_bulk_start_smgr(struct SMgrRelationData *smgr, ForkNumber forknum, bool use_wal);
BulkWriteBuffer smgr_bulk_get_buf(BulkWriter *writer);
/* Queues the page for the block; the buffer now belongs to the writer. */
void smgr_bulk_write(BulkWriter *writer, BlockNumber blocknum, BulkWriteBuffer buf,
                     bool page_std);
/* Writes what is queued and makes the fork durable; frees the writer. */
void smgr_bulk_finish(BulkWriter *writer);

#endif /* STORAGE_BULK_WRITE_H */

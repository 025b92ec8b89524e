/*
 * access/xloginsert.h
 *    Building log records: open a record, register the pages it touches and its data,
 *    insert it.
 *
 * One record at a time per process: XLogBeginInsert, then XLogRegisterBuffer or
 * XLogRegisterBlock and XLogRegisterData / XLogRegisterBufData (pieces are referenced, not
 * copied, and must stay valid until XLogInsert returns), then XLogInsert, which returns the
 * end position of the record. Callers needing more than 5 block ids or 20 data pieces call
 * XLogEnsureRecordSpace first.
 */
#ifndef ACCESS_XLOGINSERT_H
#define ACCESS_XLOGINSERT_H

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/block.h"
#include "storage/buf.h"
#include "storage/relfilelocator.h"

/* Registered pieces of a record without growing the tables. */
#define XLR_NORMAL_MAX_BLOCK_ID 4
#define XLR_NORMAL_RDATAS 20

/* Registration flags of a block. */
#define REGBLK_FORCE_IMAGE 0x01 /* always include an image of the page */
#define REGBLK_NO_IMAGE 0x02    /* never, except for consistency checks */
#define REGBLK_WILL_INIT (0x04 | 0x02) /* replay rebuilds the page; implies no image */
#define REGBLK_STANDARD 0x08    /* standard page layout: the free middle may be left out */
#define REGBLK_KEEP_DATA 0x10   /* keep the block's data even with an image */
#define REGBLK_NO_CHANGE 0x20   /* registered unchanged; no effect on the record */

/* Record flags of XLogSetRecordFlags. */
#define XLREC_INCLUDE_ORIGIN 0x01 /* carry the session's replication origin */
#define XLREC_UNIMPORTANT 0x02    /* does not count as activity (idle checkpoints skip) */

/* Values of the setting wal_compression. */
typedef enum WalCompression
{
    WAL_COMPRESSION_NONE = 0,
    WAL_COMPRESSION_QZLZ = 1,
    WAL_COMPRESSION_LZ4 = 2,
    WAL_COMPRESSION_ZSTD = 3,
} WalCompression;

/* Creates the per-process tables and header area; once per process. */
void InitXLogInsert(void);

void XLogBeginInsert(void);
void XLogEnsureRecordSpace(int max_block_id, int ndatas);
/* Registers a pinned, exclusively locked buffer: tag and page come from the buffer. */
void XLogRegisterBuffer(uint8 block_id, Buffer buffer, uint8 flags);
void XLogRegisterBlock(uint8 block_id, const RelFileLocator *locator, ForkNumber fork,
                       BlockNumber block, const char *page, uint8 flags);
void XLogRegisterData(const void *data, uint32 length);
void XLogRegisterBufData(uint8 block_id, const void *data, uint32 length);
void XLogSetRecordFlags(uint8 flags);
/* Inserts the open record; returns its end position. */
XLogRecPtr XLogInsert(RmgrId rmid, uint8 info);
/* Discards a half-built record (transaction abort). */
void XLogResetInsertion(void);

/* Full-page-image records of pages that are not (or not only) in a shared buffer. */
XLogRecPtr log_newpage(const RelFileLocator *locator, ForkNumber fork, BlockNumber block,
                       char *page, bool page_std);
XLogRecPtr log_newpages(const RelFileLocator *locator, ForkNumber fork, int num_pages,
                        const BlockNumber *blocks, char **pages, bool page_std);

/* Full-page-image records of shared buffers. */
XLogRecPtr log_newpage_buffer(Buffer buffer, bool page_std);
/*
 * Logs every page of blocks [first, end) of the fork that is not new, 32 to a record, and
 * gives each the record's end as its LSN.
 */
void log_newpage_range(struct RelationData *relation, ForkNumber fork, BlockNumber first,
                       BlockNumber end, bool page_std);

/* Whether the next record touching the buffer's page will carry an image of it. */
bool XLogCheckBufferNeedsBackup(Buffer buffer);

/*
 * Logs a full-page image of the buffer for a hint-bit change; the record's position, or 0
 * when no image is needed. The caller has set its delay-checkpoint-start flag.
 */
XLogRecPtr XLogSaveBufferForHint(Buffer buffer, bool buffer_std);

#endif /* ACCESS_XLOGINSERT_H */

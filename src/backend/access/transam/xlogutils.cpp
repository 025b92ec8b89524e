/*
 * xlogutils.cpp
 *    What redo routines reach relation pages through: a block reference of the record being
 *    replayed becomes a locked buffer, a full-page image is restored, a page that already
 *    has the change is recognised, and a relation that replay finds too short is extended.
 *    Also the fake relation entry of redo code, the segment callbacks for the local log
 *    directory and the page-read callback with which a running server reads its own log.
 *
 * Invalid pages: before the cluster is consistent, replay may meet references to pages
 * that do not exist (or are all zeros) because a later record drops or truncates the
 * relation. They are remembered in a process-local table of the startup process; drops and
 * truncations forget them, and whatever is left when consistency is reached is fatal. Once
 * XLogCheckInvalidPages has run, the table is gone and a new invalid page is reported at
 * once.
 */
#include "norvex.h"

#include "access/xlogutils.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "catalog/qz_class.h"
#include "miscadmin.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/rel.h"

bool InRecovery = false;
int standbyState = STANDBY_DISABLED;

/* ----------------------------------------------------------------
 * Invalid pages
 * ----------------------------------------------------------------
 */

typedef struct InvalidPageKey
{
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
} InvalidPageKey;

StaticAssertDecl(sizeof(InvalidPageKey) == 20, "the key is compared as 20 raw bytes");

typedef struct InvalidPageEntry
{
    InvalidPageKey key;
    bool present; /* the page exists but is all zeros */
} InvalidPageEntry;

static DynamicHashTable *invalid_page_table = nullptr;

static void
report_invalid_page(int elevel, RelFileLocator locator, ForkNumber fork, BlockNumber block,
                    bool present)
{
    RelPathStr path = GetRelationPath(locator.dbOid, locator.spcOid, locator.relNumber,
                                      INVALID_PROC_NUMBER, fork);
    if (present)
        elog(elevel, "page %u of relation %s is uninitialized", block, path.str);
    else
        elog(elevel, "page %u of relation %s does not exist", block, path.str);
}

static void
log_invalid_page(RelFileLocator locator, ForkNumber fork, BlockNumber block, bool present)
{
    /* After consistency nothing may be missing any more. */
    if (reachedConsistency) {
        report_invalid_page(WARNING, locator, fork, block, present);
        elog(ignore_invalid_pages ? WARNING : PANIC, "WAL contains references to invalid pages");
        return;
    }
    if (message_level_is_interesting(DEBUG1))
        report_invalid_page(DEBUG1, locator, fork, block, present);

    if (invalid_page_table == nullptr) {
        HashControl control = {};
        control.key_size = sizeof(InvalidPageKey);
        control.entry_size = sizeof(InvalidPageEntry);
        invalid_page_table = hash_create("XLOG invalid-page table", 100, &control,
                                         HASHFLAG_ELEM | HASHFLAG_BLOBS);
    }
    InvalidPageKey key;
    memset(&key, 0, sizeof(key));
    key.locator = locator;
    key.fork = fork;
    key.block = block;
    bool found;
    InvalidPageEntry *entry =
        (InvalidPageEntry *) hash_search(invalid_page_table, &key, HASHACT_ENTER, &found);
    /* A page first found missing stays "does not exist". */
    if (!found)
        entry->present = present;
}

/* Forgets the entries that match; database 0 with no locator given means "any". */
static void
forget_invalid_pages(const RelFileLocator *locator, Oid database, ForkNumber fork,
                     BlockNumber min_block)
{
    if (invalid_page_table == nullptr)
        return;
    HashScanStatus scan;
    hash_seq_init(&scan, invalid_page_table);
    InvalidPageEntry *entry;
    while ((entry = (InvalidPageEntry *) hash_seq_search(&scan)) != nullptr) {
        const InvalidPageKey *key = &entry->key;
        bool matches;
        if (locator != nullptr)
            matches = RelFileLocatorEquals(key->locator, *locator) && key->fork == fork &&
                      key->block >= min_block;
        else
            matches = key->locator.dbOid == database;
        if (!matches)
            continue;
        if (message_level_is_interesting(DEBUG2)) {
            RelPathStr path = GetRelationPath(key->locator.dbOid, key->locator.spcOid,
                                              key->locator.relNumber, INVALID_PROC_NUMBER,
                                              key->fork);
            elog(DEBUG2, "page %u of relation %s has been dropped", key->block, path.str);
        }
        if (hash_search(invalid_page_table, key, HASHACT_REMOVE, nullptr) == nullptr)
            elog(ERROR, "hash table corrupted");
    }
}

void
XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum)
{
    forget_invalid_pages(&rlocator, InvalidOid, forknum, 0);
}

void
XLogTruncateRelation(RelFileLocator rlocator, ForkNumber forkNum, BlockNumber nblocks)
{
    forget_invalid_pages(&rlocator, InvalidOid, forkNum, nblocks);
}

void
XLogDropDatabase(Oid dbid)
{
    /* Handles of the database's relations would keep its files open. */
    smgrdestroyall();
    forget_invalid_pages(nullptr, dbid, MAIN_FORKNUM, 0);
}

bool
XLogHaveInvalidPages(void)
{
    return invalid_page_table != nullptr && hash_get_num_entries(invalid_page_table) > 0;
}

void
XLogCheckInvalidPages(void)
{
    if (invalid_page_table == nullptr)
        return;
    bool found_any = false;
    HashScanStatus scan;
    hash_seq_init(&scan, invalid_page_table);
    InvalidPageEntry *entry;
    while ((entry = (InvalidPageEntry *) hash_seq_search(&scan)) != nullptr) {
        report_invalid_page(WARNING, entry->key.locator, entry->key.fork, entry->key.block,
                            entry->present);
        found_any = true;
    }
    hash_destroy(invalid_page_table);
    invalid_page_table = nullptr;
    if (found_any)
        elog(ignore_invalid_pages ? WARNING : PANIC, "WAL contains references to invalid pages");
}

/* ----------------------------------------------------------------
 * Buffers for redo
 * ----------------------------------------------------------------
 */

Buffer
XLogReadBufferExtended(RelFileLocator rlocator, ForkNumber forknum, BlockNumber blkno,
                       BufferReadMode mode, Buffer recent_buffer)
{
    Buffer buffer;

    if (recent_buffer != InvalidBuffer && mode == BRM_NORMAL &&
        ReadRecentBuffer(rlocator, forknum, blkno, recent_buffer)) {
        buffer = recent_buffer;
    } else {
        SMgrRelation storage = smgropen(rlocator, INVALID_PROC_NUMBER);
        /* Replay is the only process changing relation sizes: it needs no extension lock. */
        if (!smgrexists(storage, forknum))
            smgrcreate(storage, forknum, true);
        BlockNumber size = smgrnblocks(storage, forknum);
        if (blkno < size) {
            buffer = ReadBufferWithoutRelcache(rlocator, forknum, blkno, mode, nullptr, true);
        } else if (mode == BRM_NORMAL) {
            log_invalid_page(rlocator, forknum, blkno, false);
            return InvalidBuffer;
        } else if (mode == BRM_NORMAL_NO_LOG) {
            return InvalidBuffer;
        } else {
            return ExtendBufferedRelTo(StorageRef(storage, RELPERSISTENCE_PERMANENT), forknum,
                                       nullptr, EXT_PERFORMING_RECOVERY | EXT_SKIP_EXTENSION_LOCK,
                                       blkno + 1, mode);
        }
    }

    if (mode == BRM_NORMAL) {
        /* Reading a page that was never written is like reading one that does not exist. */
        /* No lock: replay is the only process changing pages. */
        if (PageIsNew(BufferGetPage(buffer))) {
            ReleaseBuffer(buffer);
            log_invalid_page(rlocator, forknum, blkno, true);
            return InvalidBuffer;
        }
    }
    return buffer;
}

XLogRedoAction
XLogReadBufferForRedoExtended(XLogReaderState *record, uint8 block_id, BufferReadMode mode,
                              bool get_cleanup_lock, Buffer *buffer)
{
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    Buffer prefetch_buffer;
    XLogRecPtr end = record->readRecordEnd;

    if (!XLogRecGetBlockTagExtended(record, block_id, &locator, &fork, &block, &prefetch_buffer))
        elog(PANIC, "failed to locate backup block with ID %d in WAL record", block_id);

    bool zero_mode = mode == BRM_ZERO_AND_LOCK || mode == BRM_ZERO_AND_CLEANUP_LOCK;
    bool will_init = (XLogRecGetBlock(record, block_id)->flags & BLOCKREF_WILL_INIT) != 0;
    if (will_init && !zero_mode)
        elog(PANIC, "block with WILL_INIT flag in WAL record must be zeroed by redo routine");
    if (!will_init && zero_mode)
        elog(PANIC, "block to be initialized in redo routine must be marked with WILL_INIT flag "
                    "in the WAL record");

    if (XLogRecBlockImageApply(record, block_id)) {
        *buffer = XLogReadBufferExtended(locator, fork, block,
                                         get_cleanup_lock ? BRM_ZERO_AND_CLEANUP_LOCK
                                                          : BRM_ZERO_AND_LOCK,
                                         prefetch_buffer);
        Page page = BufferGetPage(*buffer);
        if (!RestoreBlockImage(record, block_id, page))
            ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg_internal("%s", record->errorText));
        /* A new page's position stays 0: the image might have been of a never-used page. */
        if (!PageIsNew(page))
            PageSetLSN(page, end);
        MarkBufferDirty(*buffer);
        /* Nothing else writes an init fork out before the end of recovery resets relations. */
        if (fork == INIT_FORKNUM)
            FlushOneBuffer(*buffer);
        return BLK_RESTORED;
    }

    *buffer = XLogReadBufferExtended(locator, fork, block, mode, prefetch_buffer);
    if (*buffer == InvalidBuffer)
        return BLK_NOTFOUND;
    if (!zero_mode) {
        if (get_cleanup_lock)
            LockBufferForCleanup(*buffer);
        else
            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
    }
    if (end <= PageGetLSN(BufferGetPage(*buffer)))
        return BLK_DONE;
    return BLK_NEEDS_REDO;
}

XLogRedoAction
XLogReadBufferForRedo(XLogReaderState *record, uint8 block_id, Buffer *buffer)
{
    return XLogReadBufferForRedoExtended(record, block_id, BRM_NORMAL, false, buffer);
}

Buffer
XLogInitBufferForRedo(XLogReaderState *record, uint8 block_id)
{
    Buffer buffer;
    XLogReadBufferForRedoExtended(record, block_id, BRM_ZERO_AND_LOCK, false, &buffer);
    return buffer;
}

/* ----------------------------------------------------------------
 * Fake relation entries
 * ----------------------------------------------------------------
 */

Relation
CreateFakeRelcacheEntry(RelFileLocator locator)
{
    Relation relation = (Relation) palloc0(sizeof(RelationData) + sizeof(FormData_qz_class));
    relation->class_row = (FormData_qz_class *) (relation + 1);
    relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
    relation->class_row->relkind = RELKIND_RELATION;
    qz_snprintf(NameStr(relation->class_row->relname), NAMEDATALEN, "%u", locator.relNumber);
    relation->rd_id = locator.relNumber;
    relation->locator = locator;
    relation->owner_proc = INVALID_PROC_NUMBER;
    relation->storage_handle = smgropen(locator, INVALID_PROC_NUMBER);
    return relation;
}

void
FreeFakeRelcacheEntry(Relation relation)
{
    pfree(relation);
}

/* ----------------------------------------------------------------
 * Reading the local log
 * ----------------------------------------------------------------
 */

void
wal_segment_open(XLogReaderState *reader, XLogSegNo segment, TimeLineID *timeline)
{
    char path[MAXQZPATH];
    XLogFilePath(path, *timeline, segment, reader->segmentSize);
    reader->segmentFile = BasicOpenFile(path, O_RDONLY | O_BINARY);
    if (reader->segmentFile >= 0)
        return;
    if (errno == ENOENT)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("requested WAL segment %s has already been removed", path));
    ereport(ERROR, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
}

void
wal_segment_close(XLogReaderState *reader)
{
    close(reader->segmentFile);
    reader->segmentFile = -1;
}

void
WALReadRaiseError(WALReadFailure *failure)
{
    char name[MAXFNAMELEN];
    XLogFileName(name, failure->seg_timeline, failure->seg_number, wal_segment_size);
    if (failure->wre_read < 0) {
        errno = failure->wre_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not read from WAL segment %s, offset %d: %m", name,
                       failure->wre_off));
    }
    ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
            errmsg("could not read from WAL segment %s, offset %d: read %d of %d", name,
                   failure->wre_off, failure->wre_read, failure->wre_req));
}

void
XLogReadDetermineTimeline(XLogReaderState *reader, XLogRecPtr page_pos, uint32 length,
                          TimeLineID current)
{
    XLogRecPtr loaded_page = reader->segmentNumber * (uint64) reader->segmentSize +
                             reader->pageOffset;

    if (loaded_page == page_pos && reader->pageBytes >= Min(length, (uint32) XLOG_BLCKSZ - 1))
        return;
    if (reader->readTimeline == current && page_pos >= loaded_page)
        return;
    if (reader->readTimelineValidUntil != InvalidXLogRecPtr &&
        reader->readTimeline != current && reader->readTimeline != 0 &&
        XLByteToSeg(page_pos + length, reader->segmentSize) <
            XLByteToSeg(reader->readTimelineValidUntil, reader->segmentSize))
        return;

    List *history = readTimeLineHistory(current);
    XLogRecPtr segment_end = page_pos - XLogSegmentOffset(page_pos, reader->segmentSize) +
                             reader->segmentSize - 1;
    reader->readTimeline = tliOfPointInHistory(segment_end, history);
    reader->readTimelineValidUntil =
        reader->readTimeline == current
            ? InvalidXLogRecPtr
            : tliSwitchPoint(reader->readTimeline, history, &reader->readNextTimeline);
    if (reader->readTimeline == current)
        reader->readNextTimeline = 0;
    list_free_deep(history);
    elog(DEBUG3, "switched to timeline %u valid until %X/%X", reader->readTimeline,
         LSN_FORMAT_ARGS(reader->readTimelineValidUntil));
}

/* The page-read of both variants; wait says whether to wait for the log to grow. */
static int
read_local_page(XLogReaderState *reader, XLogRecPtr page_pos, int wanted, char *destination,
                bool wait)
{
    XLogRecPtr loc = page_pos + wanted;
    XLogRecPtr limit;
    TimeLineID current;
    TimeLineID timeline;

    for (;;) {
        if (!RecoveryInProgress())
            limit = GetFlushRecPtr(&current);
        else
            limit = GetXLogReplayRecPtr(&current);
        XLogReadDetermineTimeline(reader, page_pos, wanted, current);
        if (reader->readTimeline == current) {
            timeline = current;
            if (loc <= limit)
                break;
            if (!wait) {
                ReadLocalXLogPageNoWaitPrivate *state =
                    (ReadLocalXLogPageNoWaitPrivate *) reader->readerPrivate;
                state->end_of_wal = true;
                break;
            }
            CHECK_FOR_INTERRUPTS();
            qz_usleep(1000L);
        } else {
            /* A historical timeline: its log ends at the switch and will not grow. */
            limit = reader->readTimelineValidUntil;
            timeline = reader->readTimeline;
            break;
        }
    }

    int count;
    if (page_pos + XLOG_BLCKSZ <= limit)
        count = XLOG_BLCKSZ;
    else if (loc > limit)
        return -1;
    else
        count = (int) (limit - page_pos);

    WALReadFailure failure;
    if (!WALRead(reader, destination, page_pos, count, timeline, &failure))
        WALReadRaiseError(&failure);
    return count;
}

int
read_local_xlog_page(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                     XLogRecPtr record_pos, char *destination)
{
    return read_local_page(reader, page_pos, wanted, destination, true);
}

int
read_local_xlog_page_no_wait(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                             XLogRecPtr record_pos, char *destination)
{
    return read_local_page(reader, page_pos, wanted, destination, false);
}

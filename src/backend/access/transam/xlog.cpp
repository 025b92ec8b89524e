/*
 * xlog.cpp
 *    The write-ahead log: insertion of assembled records into the shared buffers, writing
 *    and flushing the buffers to segment files, and the segment files themselves.
 *
 * Insertion reserves space with one addition on a counter of usable bytes (the stream
 * without page headers) under the position lock, then copies the record into the buffer
 * pages while holding one of 8 insertion locks, whose attached progress value tells a
 * flusher how far the holder has got. Changing the redo position or the full-page-writes
 * state takes all 8 locks. Buffer pages are initialised ahead of need under
 * "WALBufMapping"; a page whose slot is needed again is written out first. Only the holder
 * of "WALWrite" writes or synchronises segment files; XLogFlush queues behind it with
 * acquire-or-wait, so that one synchronisation serves every committer waiting (group
 * commit).
 *
 * Invariants:
 *  - written-up-to never passes the end of the reserved space, and flushed-up-to never
 *    passes written-up-to, in shared memory and in the process's copies (flushed is read
 *    first, then written, after a read barrier);
 *  - a slot's page end is 0 while the slot is being initialised and the page's end once it
 *    holds a valid page; a page that left the buffers never comes back;
 *  - "WALBufMapping" is never held while waiting for insertions or for "WALWrite";
 *  - everything from reservation to lock release runs in a critical section.
 *
 * The control file lives here too: a process-local record until the shared segment exists,
 * the shared "Control File" afterwards, changed only under "ControlFile" exclusive and
 * written to disk before that lock is released. So do bootstrap, the start-up sequence
 * around recovery, shutdown, checkpoints and restartpoints, and the records of the XLOG
 * resource manager with their replay.
 *
 * More invariants:
 *  - the shared recovery state only moves forward (crash or archive, then done); a process
 *    that has seen it done never reads it again;
 *  - a shutdown checkpoint's record starts exactly at its redo point, and nothing is logged
 *    by that process afterwards.
 */
#include "norvex.h"

#include <fcntl.h>
#include <math.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/clog.h"
#include "access/commit_ts.h"
#include "access/multixact.h"
#include "access/rewriteheap.h"
#include "access/subtrans.h"
#include "access/twophase.h"
#include "access/xlogarchive.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "access/xlogrecovery.h"
#include "catalog/catversion.h"
#include "catalog/qz_database.h"
#include "common/controldata_utils.h"
#include "access/xlogutils.h"
#include "common/file_utils.h"
#include "port/fileops.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "overhold/checkpointer.h"
#include "overhold/startup.h"
#include "overhold/walsummarizer.h"
#include "port/process.h"
#include "qztime.h"
#include "replication/origin.h"
#include "replication/reorderbuffer.h"
#include "replication/slot.h"
#include "replication/snapbuild.h"
#include "replication/walreceiver.h"
#include "qzstat.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "storage/sync.h"
#include "storage/bufmgr.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "utils/wait_event.h"

CheckpointStatsData CheckpointStats;
int CheckPointSegments = 1;

XLogSharedState *XLogCtl = nullptr;
ControlFile *SharedControlFile = nullptr;

XLogRecPtr ProcLastRecPtr = InvalidXLogRecPtr;
XLogRecPtr XactLastRecEnd = InvalidXLogRecPtr;
bool wake_wal_senders = false;

/* Log bytes between the last two checkpoints' redo points, and the smoothed estimate. */
static double PrevCheckPointDistance = 0;
static double CheckPointDistanceEstimate = 0;

/* ----------------------------------------------------------------
 * Process-local state
 * ----------------------------------------------------------------
 */

/* Copies of the redo position and of whether page images are being taken. */
static XLogRecPtr RedoRecPtr;
static bool doPageWrites;

/* Copies of written-up-to and flushed-up-to; Flush <= Write always. */
static struct
{
    XLogRecPtr Write;
    XLogRecPtr Flush;
} LogwrtResult;

static WALInsertLockPadded *WALInsertLocks = nullptr;
static int MyLockNo = -1;   /* preferred insertion lock, -1 until first use */
static int HeldLockNo = -1; /* the insertion lock held, when holding one */
static bool holdingAllLocks = false;

/* The page GetXLogBuffer returned last. */
static uint64 cachedPage = 0;
static char *cachedPos = nullptr;

/* -1 unknown, 0 no, 1 yes. */
static int LocalXLogInsertAllowed = -1;

/* The segment open for writing. */
static int openLogFile = -1;
static XLogSegNo openLogSegNo = 0;
static TimeLineID openLogTLI = 0;

/* When the log writer last flushed (0 until its first flush). */
static TimestampTz lastBackgroundFlush = 0;

/* Sizes of the page cut into the log; the segment size is wal_segment_size. */
#define INSERT_FREESPACE(pos) ((pos) % XLOG_BLCKSZ == 0 ? 0 : (XLOG_BLCKSZ - (pos) % XLOG_BLCKSZ))
#define NextBufIdx(idx) ((idx) == XLogCtl->highest_buffer ? 0 : ((idx) + 1))
#define XLogRecPtrToBufIdx(pos) \
    ((int) (((pos) / XLOG_BLCKSZ) % (uint64) (XLogCtl->highest_buffer + 1)))

static void XLogWrite(XLogRecPtr write_upto, XLogRecPtr flush_upto, TimeLineID tli, bool flexible);
static void AttachControlFile(bool created);
static void ResetRecoveryLocalState(void);
static void AdvanceXLInsertBuffer(XLogRecPtr upto, TimeLineID tli, bool opportunistic);

/* ----------------------------------------------------------------
 * Atomics and barriers of the shared positions
 * ----------------------------------------------------------------
 */

static inline uint64
atomic_read(uint64 *value)
{
    return __atomic_load_n(value, __ATOMIC_ACQUIRE);
}

static inline void
atomic_write(uint64 *value, uint64 newval)
{
    __atomic_store_n(value, newval, __ATOMIC_RELEASE);
}

/* Raises *value to at least target and returns the value that holds afterwards. */
static inline uint64
atomic_monotonic_advance(uint64 *value, uint64 target)
{
    uint64 current = __atomic_load_n(value, __ATOMIC_SEQ_CST);
    while (current < target) {
        if (__atomic_compare_exchange_n(value, &current, target, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return target;
    }
    return current;
}

#define full_barrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define read_barrier() __atomic_thread_fence(__ATOMIC_ACQUIRE)
#define write_barrier() __atomic_thread_fence(__ATOMIC_RELEASE)

/* Flushed first, then written: a reader never sees flushed beyond written. */
static inline void
RefreshXLogWriteResult(void)
{
    LogwrtResult.Flush = atomic_read(&XLogCtl->flushed_upto);
    read_barrier();
    LogwrtResult.Write = atomic_read(&XLogCtl->written_upto);
}

/* ----------------------------------------------------------------
 * Usable-byte positions
 * ----------------------------------------------------------------
 */

static XLogRecPtr
UsableBytePosToLSN(uint64 bytepos)
{
    return UsableBytePosToLSNForSize(bytepos, wal_segment_size, false);
}

static XLogRecPtr
UsableBytePosToEndLSN(uint64 bytepos)
{
    return UsableBytePosToLSNForSize(bytepos, wal_segment_size, true);
}

static uint64
LSNToUsableBytePos(XLogRecPtr position)
{
    return LSNToUsableBytePosForSize(position, wal_segment_size);
}

/* ----------------------------------------------------------------
 * Insertion locks
 * ----------------------------------------------------------------
 */

static void
WALInsertLockAcquire(void)
{
    if (MyLockNo == -1)
        MyLockNo = (MyProcNumber < 0 ? 0 : MyProcNumber) % NUM_XLOGINSERT_LOCKS;
    HeldLockNo = MyLockNo;
    bool immediate = LWLockAcquire(&WALInsertLocks[HeldLockNo].l.lock, LWMODE_EXCLUSIVE);
    /* Had to wait: try the next lock next time, so that inserters spread over them. */
    if (!immediate)
        MyLockNo = (MyLockNo + 1) % NUM_XLOGINSERT_LOCKS;
}

static void
WALInsertLockAcquireAll(void)
{
    for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++) {
        LWLockAcquire(&WALInsertLocks[i].l.lock, LWMODE_EXCLUSIVE);
        /* Waiters take the locks below the last as past any position; progress is on it. */
        if (i < NUM_XLOGINSERT_LOCKS - 1)
            LWLockUpdateVar(&WALInsertLocks[i].l.lock, &WALInsertLocks[i].l.progress, UINT64_MAX);
    }
    holdingAllLocks = true;
}

static void
WALInsertLockRelease(void)
{
    if (holdingAllLocks) {
        for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++)
            LWLockReleaseClearVar(&WALInsertLocks[i].l.lock, &WALInsertLocks[i].l.progress, 0);
        holdingAllLocks = false;
    } else {
        LWLockReleaseClearVar(&WALInsertLocks[HeldLockNo].l.lock,
                              &WALInsertLocks[HeldLockNo].l.progress, 0);
    }
}

static void
WALInsertLockSetProgress(XLogRecPtr position)
{
    int lockno = holdingAllLocks ? NUM_XLOGINSERT_LOCKS - 1 : HeldLockNo;
    LWLockUpdateVar(&WALInsertLocks[lockno].l.lock, &WALInsertLocks[lockno].l.progress, position);
}

/* ----------------------------------------------------------------
 * Reservation
 * ----------------------------------------------------------------
 */

/* The critical section is one addition and two stores; conversions happen outside. */
static void
ReserveXLogInsertLocation(uint32 size, XLogRecPtr *start, XLogRecPtr *end, XLogRecPtr *prev)
{
    uint64 aligned = XLOG_ALIGN(size);
    uint64 startbytepos, endbytepos, prevbytepos;

    SpinLockAcquire(&XLogCtl->position_lock);
    startbytepos = XLogCtl->current_byte_pos;
    endbytepos = startbytepos + aligned;
    prevbytepos = XLogCtl->prev_byte_pos;
    XLogCtl->current_byte_pos = endbytepos;
    XLogCtl->prev_byte_pos = startbytepos;
    SpinLockRelease(&XLogCtl->position_lock);

    *start = UsableBytePosToLSN(startbytepos);
    *end = UsableBytePosToEndLSN(endbytepos);
    *prev = UsableBytePosToLSN(prevbytepos);
}

/*
 * Reserves the rest of the segment for a switch record; false (start = end = the
 * boundary) when the insertion point already is at a segment boundary. The caller holds
 * all insertion locks.
 */
static bool
ReserveXLogSwitch(XLogRecPtr *start, XLogRecPtr *end, XLogRecPtr *prev)
{
    uint64 startbytepos, endbytepos, prevbytepos;

    SpinLockAcquire(&XLogCtl->position_lock);
    startbytepos = XLogCtl->current_byte_pos;
    XLogRecPtr boundary = UsableBytePosToEndLSN(startbytepos);
    if (XLogSegmentOffset(boundary, wal_segment_size) == 0) {
        SpinLockRelease(&XLogCtl->position_lock);
        *start = *end = boundary;
        return false;
    }
    endbytepos = startbytepos + SizeOfXLogRecord;
    *end = UsableBytePosToEndLSN(endbytepos);
    uint32 offset = XLogSegmentOffset(*end, wal_segment_size);
    if (offset != 0) {
        /* The switch record claims the rest of its segment. */
        *end += wal_segment_size - offset;
        endbytepos = LSNToUsableBytePos(*end);
    }
    XLogCtl->current_byte_pos = endbytepos;
    prevbytepos = XLogCtl->prev_byte_pos;
    XLogCtl->prev_byte_pos = startbytepos;
    SpinLockRelease(&XLogCtl->position_lock);

    *start = UsableBytePosToLSN(startbytepos);
    *prev = UsableBytePosToLSN(prevbytepos);
    return true;
}

/* ----------------------------------------------------------------
 * Buffer pages
 * ----------------------------------------------------------------
 */

/*
 * The address in the buffers of the byte at a position, initialising its page (and
 * writing out the old page of its slot) when needed. The caller holds insertion locks.
 */
static char *
GetXLogBuffer(XLogRecPtr position, TimeLineID tli)
{
    uint64 pageno = position / XLOG_BLCKSZ;
    if (cachedPos != nullptr && pageno == cachedPage)
        return cachedPos + position % XLOG_BLCKSZ;

    int idx = XLogRecPtrToBufIdx(position);
    XLogRecPtr expected_end = position - position % XLOG_BLCKSZ + XLOG_BLCKSZ;
    XLogRecPtr endptr = atomic_read(&XLogCtl->page_ends[idx]);

    if (expected_end != endptr) {
        /*
         * Tell flushers how far we got before we may block; just after a page header the
         * page start is the honest answer, since that header is not inserted yet.
         */
        XLogRecPtr progress = position;
        uint32 in_segment = XLogSegmentOffset(position, wal_segment_size);
        if (position % XLOG_BLCKSZ == SizeOfXLogShortPHD && in_segment > XLOG_BLCKSZ)
            progress = position - SizeOfXLogShortPHD;
        else if (in_segment == SizeOfXLogLongPHD)
            progress = position - SizeOfXLogLongPHD;
        WALInsertLockSetProgress(progress);

        AdvanceXLInsertBuffer(position, tli, false);
        endptr = atomic_read(&XLogCtl->page_ends[idx]);
        if (expected_end != endptr)
            elog(PANIC, "could not find WAL buffer for %X/%X", LSN_FORMAT_ARGS(position));
    } else {
        /* The page's initialisation must be visible before we write into it. */
        full_barrier();
    }

    cachedPage = pageno;
    cachedPos = XLogCtl->pages + (Size) idx * XLOG_BLCKSZ;
    return cachedPos + position % XLOG_BLCKSZ;
}

/* Zeroes a slot and writes the header of the page that starts at page_begin. */
static void
InitXLogPage(int idx, XLogRecPtr page_begin, TimeLineID tli)
{
    atomic_write(&XLogCtl->page_ends[idx], InvalidXLogRecPtr);
    write_barrier();

    char *page = XLogCtl->pages + (Size) idx * XLOG_BLCKSZ;
    memset(page, 0, XLOG_BLCKSZ);
    XLogPageHeader header = (XLogPageHeader) page;
    header->magic = XLOG_PAGE_MAGIC;
    header->timeline = tli;
    header->pageaddr = page_begin;
    if (XLogCtl->running_backups == 0)
        header->info |= PAGEHDR_BKP_REMOVABLE;
    if (XLogSegmentOffset(page_begin, wal_segment_size) == 0) {
        XLogLongPageHeader long_header = (XLogLongPageHeader) page;
        long_header->system_identifier = SharedControlFile->system_identifier;
        long_header->seg_size = (uint32) wal_segment_size;
        long_header->blcksz = XLOG_BLCKSZ;
        header->info |= PAGEHDR_LONG_HEADER;
    }

    write_barrier();
    atomic_write(&XLogCtl->page_ends[idx], page_begin + XLOG_BLCKSZ);
}

/*
 * Initialises buffer pages up to the one holding upto (or, opportunistic, every free slot
 * without writing anything). A slot whose old page is not yet written is written out
 * first, with "WALBufMapping" released meanwhile.
 */
static void
AdvanceXLInsertBuffer(XLogRecPtr upto, TimeLineID tli, bool opportunistic)
{
    LWLockAcquire(WALBufMappingLock, LWMODE_EXCLUSIVE);
    while (upto >= XLogCtl->initialized_upto || opportunistic) {
        int idx = XLogRecPtrToBufIdx(XLogCtl->initialized_upto);
        XLogRecPtr old_end = atomic_read(&XLogCtl->page_ends[idx]);

        if (LogwrtResult.Write < old_end) {
            if (opportunistic)
                break;
            SpinLockAcquire(&XLogCtl->info_lock);
            if (XLogCtl->requested_write < old_end)
                XLogCtl->requested_write = old_end;
            SpinLockRelease(&XLogCtl->info_lock);
            RefreshXLogWriteResult();
            if (LogwrtResult.Write < old_end) {
                /* Never wait for insertions or "WALWrite" while holding the mapping lock. */
                LWLockRelease(WALBufMappingLock);
                WaitXLogInsertionsToFinish(old_end);
                LWLockAcquire(WALWriteLock, LWMODE_EXCLUSIVE);
                RefreshXLogWriteResult();
                if (LogwrtResult.Write < old_end) {
                    XLogWrite(old_end, InvalidXLogRecPtr, tli, false);
                    qzWalUsage.wal_buffers_full++;
                    qzstat_report_fixed = true;
                }
                LWLockRelease(WALWriteLock);
                LWLockAcquire(WALBufMappingLock, LWMODE_EXCLUSIVE);
                continue;
            }
        }

        XLogRecPtr page_begin = XLogCtl->initialized_upto;
        InitXLogPage(idx, page_begin, tli);
        XLogCtl->initialized_upto = page_begin + XLOG_BLCKSZ;
    }
    LWLockRelease(WALBufMappingLock);
}

void
XLogStartInsertionAt(XLogRecPtr start, TimeLineID tli)
{
    XLogRecPtr page_begin = XLogPageStart(start);
    uint64 bytepos = LSNToUsableBytePos(start);

    XLogCtl->current_byte_pos = bytepos;
    XLogCtl->prev_byte_pos = bytepos;
    XLogCtl->insert_timeline = tli;
    XLogCtl->recovery_state = RECOVERY_STATE_DONE;
    XLogCtl->requested_write = XLogCtl->requested_flush = start;
    XLogCtl->initialized_upto = page_begin;
    atomic_write(&XLogCtl->inserted_upto, start);
    atomic_write(&XLogCtl->written_upto, start);
    atomic_write(&XLogCtl->flushed_upto, start);
    LogwrtResult.Write = LogwrtResult.Flush = start;

    LWLockAcquire(WALBufMappingLock, LWMODE_EXCLUSIVE);
    InitXLogPage(XLogRecPtrToBufIdx(page_begin), page_begin, tli);
    XLogCtl->initialized_upto = page_begin + XLOG_BLCKSZ;
    LWLockRelease(WALBufMappingLock);
}

/* ----------------------------------------------------------------
 * Inserting a record
 * ----------------------------------------------------------------
 */

/* Copies the chain into the buffers between the reserved start and end positions. */
static void
CopyXLogRecordToWAL(uint32 write_len, bool is_switch, XLogDataChunk *chain, XLogRecPtr start,
                    XLogRecPtr end, TimeLineID tli)
{
    XLogRecPtr position = start;
    char *cursor = GetXLogBuffer(position, tli);
    uint32 freespace = INSERT_FREESPACE(position);
    uint32 written = 0;

    for (XLogDataChunk *piece = chain; piece != nullptr; piece = piece->next) {
        const char *data = piece->data;
        uint32 length = piece->length;

        while (length > freespace) {
            memcpy(cursor, data, freespace);
            data += freespace;
            length -= freespace;
            written += freespace;
            position += freespace;

            /* Only the inserter of the continuing record touches these header fields. */
            cursor = GetXLogBuffer(position, tli);
            XLogPageHeader header = (XLogPageHeader) cursor;
            header->rem_len = write_len - written;
            header->info |= PAGEHDR_FIRST_IS_CONTRECORD;
            uint32 header_size = XLogSegmentOffset(position, wal_segment_size) == 0
                                     ? SizeOfXLogLongPHD
                                     : SizeOfXLogShortPHD;
            position += header_size;
            cursor += header_size;
            freespace = INSERT_FREESPACE(position);
        }
        memcpy(cursor, data, length);
        cursor += length;
        position += length;
        freespace -= length;
        written += length;
    }

    if (is_switch && XLogSegmentOffset(position, wal_segment_size) != 0) {
        /*
         * The rest of the segment stays zero, page headers included, so a reader sees
         * nothing after the switch record; the pages must still be initialised, so that
         * the slots hold them when they are written.
         */
        position += freespace;
        while (position < end) {
            cursor = GetXLogBuffer(position, tli);
            memset(cursor, 0, SizeOfXLogShortPHD);
            position += XLOG_BLCKSZ;
        }
    } else {
        position = XLOG_ALIGN(position);
    }

    if (position != end)
        ereport(PANIC, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg_internal("space reserved for WAL record does not match what was written"));
}

bool
XLogInsertAllowed(void)
{
    if (LocalXLogInsertAllowed >= 0)
        return LocalXLogInsertAllowed != 0;
    if (RecoveryInProgress())
        return false;
    LocalXLogInsertAllowed = 1;
    return true;
}

XLogRecPtr
XLogInsertRecord(XLogDataChunk *chain, XLogRecPtr fpw_lsn, uint8 flags, int num_fpi,
                 bool topxid_included)
{
    XLogRecord *header = (XLogRecord *) chain->data;
    uint8 kind = header->info & XLINFO_RMGR_MASK;
    bool is_switch = header->rmid == RM_XLOG_ID && kind == XLOG_SWITCH;
    bool is_redo_point = header->rmid == RM_XLOG_ID && kind == XLOG_CHECKPOINT_REDO;
    XLogRecPtr start, end;
    bool inserted;

    if (!XLogInsertAllowed())
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("cannot make new WAL entries during recovery"));

    TimeLineID tli = XLogCtl->insert_timeline;

    START_CRIT_SECTION();
    if (is_switch) {
        WALInsertLockAcquireAll();
        inserted = ReserveXLogSwitch(&start, &end, &header->prev);
    } else {
        if (is_redo_point)
            WALInsertLockAcquireAll();
        else
            WALInsertLockAcquire();

        if (RedoRecPtr != XLogCtl->insert_redo)
            RedoRecPtr = XLogCtl->insert_redo;
        bool previous_page_writes = doPageWrites;
        doPageWrites = XLogCtl->full_page_writes || XLogCtl->running_backups > 0;

        /* The image decisions of the assembly are stale: it must run again. */
        if (doPageWrites &&
            (!previous_page_writes || (fpw_lsn != InvalidXLogRecPtr && fpw_lsn <= RedoRecPtr))) {
            WALInsertLockRelease();
            END_CRIT_SECTION();
            return InvalidXLogRecPtr;
        }

        ReserveXLogInsertLocation(header->total_length, &start, &end, &header->prev);
        if (is_redo_point)
            XLogCtl->insert_redo = RedoRecPtr = start;
        inserted = true;
    }

    if (inserted) {
        qz_crc32c crc = header->crc;
        COMP_CRC32C(crc, header, offsetof(XLogRecord, crc));
        FIN_CRC32C(crc);
        header->crc = crc;

        CopyXLogRecordToWAL(header->total_length, is_switch, chain, start, end, tli);

        if (!(flags & XLREC_UNIMPORTANT)) {
            int lockno = holdingAllLocks ? 0 : HeldLockNo;
            WALInsertLocks[lockno].l.last_important = start;
        }
    }

    WALInsertLockRelease();
    END_CRIT_SECTION();

    MarkCurrentTransactionIdLoggedIfAny();
    if (topxid_included)
        MarkSubxactTopXidLogged();

    /* Crossing a page: let the log writer know there is a page to write. */
    if (start / XLOG_BLCKSZ != end / XLOG_BLCKSZ) {
        SpinLockAcquire(&XLogCtl->info_lock);
        if (XLogCtl->requested_write < end)
            XLogCtl->requested_write = end;
        SpinLockRelease(&XLogCtl->info_lock);
        RefreshXLogWriteResult();
    }

    if (is_switch) {
        XLogFlush(end);
        /* The caller sees the end of the switch record itself, not of the claimed space. */
        if (inserted) {
            end = start + SizeOfXLogRecord;
            if (start / XLOG_BLCKSZ != end / XLOG_BLCKSZ) {
                if (XLogSegmentOffset(end, wal_segment_size) == end % XLOG_BLCKSZ)
                    end += SizeOfXLogLongPHD;
                else
                    end += SizeOfXLogShortPHD;
            }
        }
    }

    ProcLastRecPtr = start;
    XactLastRecEnd = end;
    if (inserted) {
        qzWalUsage.wal_records++;
        qzWalUsage.wal_fpi += num_fpi;
        qzWalUsage.wal_bytes += header->total_length;
        qzstat_report_fixed = true;
    }
    return end;
}

XLogRecPtr
RequestXLogSwitch(bool mark_unimportant)
{
    XLogBeginInsert();
    if (mark_unimportant)
        XLogSetRecordFlags(XLREC_UNIMPORTANT);
    return XLogInsert(RM_XLOG_ID, XLOG_SWITCH);
}

XLogRecPtr
WaitXLogInsertionsToFinish(XLogRecPtr upto)
{
    if (MyProc == nullptr)
        elog(PANIC, "cannot wait without a QZPROC structure");

    full_barrier();
    XLogRecPtr inserted = atomic_read(&XLogCtl->inserted_upto);
    if (upto <= inserted)
        return inserted;

    SpinLockAcquire(&XLogCtl->position_lock);
    uint64 bytepos = XLogCtl->current_byte_pos;
    SpinLockRelease(&XLogCtl->position_lock);
    XLogRecPtr reserved_upto = UsableBytePosToEndLSN(bytepos);
    if (upto > reserved_upto) {
        ereport(LOG, errmsg("request to flush past end of generated WAL; request %X/%X, current "
                            "position %X/%X",
                            LSN_FORMAT_ARGS(upto), LSN_FORMAT_ARGS(reserved_upto)));
        upto = reserved_upto;
    }

    XLogRecPtr finished = reserved_upto;
    for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++) {
        uint64 progress = 0;
        for (;;) {
            /* A free lock means no insertion in progress under it. */
            if (LWLockWaitForVar(&WALInsertLocks[i].l.lock, &WALInsertLocks[i].l.progress,
                                 progress, &progress)) {
                progress = 0;
                break;
            }
            if (progress >= upto)
                break;
        }
        if (progress != 0 && progress < finished)
            finished = progress;
    }
    return atomic_monotonic_advance(&XLogCtl->inserted_upto, finished);
}

Size
WALReadFromBuffers(char *dstbuf, XLogRecPtr startptr, Size count, TimeLineID tli)
{
    if (RecoveryInProgress() || tli != GetWALInsertionTimeLine())
        return 0;

    XLogRecPtr inserted = atomic_read(&XLogCtl->inserted_upto);
    if (startptr + count > inserted)
        ereport(ERROR, errmsg("cannot read past end of generated WAL: requested %X/%X, current "
                              "position %X/%X",
                              LSN_FORMAT_ARGS(startptr + count), LSN_FORMAT_ARGS(inserted)));

    Size copied = 0;
    XLogRecPtr position = startptr;
    while (copied < count) {
        int idx = XLogRecPtrToBufIdx(position);
        uint32 in_page = (uint32) (position % XLOG_BLCKSZ);
        XLogRecPtr expected_end = position - in_page + XLOG_BLCKSZ;
        if (atomic_read(&XLogCtl->page_ends[idx]) != expected_end)
            break;
        read_barrier();
        Size chunk = Min((Size) (XLOG_BLCKSZ - in_page), count - copied);
        memcpy(dstbuf + copied, XLogCtl->pages + (Size) idx * XLOG_BLCKSZ + in_page, chunk);
        read_barrier();
        /* Unchanged before and after the copy: the page was not replaced meanwhile. */
        if (atomic_read(&XLogCtl->page_ends[idx]) != expected_end)
            break;
        copied += chunk;
        position += chunk;
    }
    return copied;
}

/* ----------------------------------------------------------------
 * Position accessors
 * ----------------------------------------------------------------
 */

XLogRecPtr
GetInsertRecPtr(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogRecPtr result = XLogCtl->requested_write;
    SpinLockRelease(&XLogCtl->info_lock);
    return result;
}

XLogRecPtr
GetXLogInsertRecPtr(void)
{
    SpinLockAcquire(&XLogCtl->position_lock);
    uint64 bytepos = XLogCtl->current_byte_pos;
    SpinLockRelease(&XLogCtl->position_lock);
    return UsableBytePosToLSN(bytepos);
}

XLogRecPtr
GetRedoRecPtr(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogRecPtr shared = XLogCtl->redo;
    SpinLockRelease(&XLogCtl->info_lock);
    if (RedoRecPtr < shared)
        RedoRecPtr = shared;
    return RedoRecPtr;
}

void
GetFullPageWriteInfo(XLogRecPtr *redo, bool *do_page_writes)
{
    *redo = RedoRecPtr;
    *do_page_writes = doPageWrites;
}

TimeLineID
GetWALInsertionTimeLine(void)
{
    return XLogCtl->insert_timeline;
}

TimeLineID
GetWALInsertionTimeLineIfSet(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    TimeLineID tli = XLogCtl->insert_timeline;
    SpinLockRelease(&XLogCtl->info_lock);
    return tli;
}

XLogRecPtr
GetLastImportantRecPtr(void)
{
    XLogRecPtr result = InvalidXLogRecPtr;
    for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++) {
        LWLockAcquire(&WALInsertLocks[i].l.lock, LWMODE_EXCLUSIVE);
        XLogRecPtr last = WALInsertLocks[i].l.last_important;
        LWLockRelease(&WALInsertLocks[i].l.lock);
        if (last > result)
            result = last;
    }
    return result;
}

XLogRecPtr
GetFakeLSNForUnloggedRel(void)
{
    return __atomic_fetch_add(&XLogCtl->unlogged_lsn, 1, __ATOMIC_SEQ_CST);
}

XLogRecPtr
GetFlushRecPtr(TimeLineID *insert_tli)
{
    RefreshXLogWriteResult();
    if (insert_tli != nullptr)
        *insert_tli = XLogCtl->insert_timeline;
    return LogwrtResult.Flush;
}

XLogRecPtr
GetXLogWriteRecPtr(void)
{
    RefreshXLogWriteResult();
    return LogwrtResult.Write;
}

int64
GetLastSegSwitchData(XLogRecPtr *last_switch_lsn)
{
    LWLockAcquire(WALWriteLock, LWMODE_SHARED);
    int64 result = XLogCtl->last_seg_switch_time;
    *last_switch_lsn = XLogCtl->last_seg_switch_lsn;
    LWLockRelease(WALWriteLock);
    return result;
}

/* ----------------------------------------------------------------
 * Writing and flushing
 * ----------------------------------------------------------------
 */

/* One positioned write through the file layer's calls, so that tests can make it fail. */
static ssize_t
wal_pwrite(int fd, const char *buffer, size_t length, off_t offset)
{
    struct iovec piece = {(void *) buffer, length};
    return file_system_calls.pwritev(fd, &piece, 1, offset);
}

int
get_sync_bit(int method)
{
    int flags = 0;

    /* The log receiver writes partial pages; direct I/O is for everyone else. */
    if ((io_direct_flags & DIRECT_IO_WAL) && MyBackendType != B_WAL_RECEIVER)
        flags |= O_DIRECT;
    if (!enableFsync)
        return flags;
    switch (method) {
    case WAL_SYNC_METHOD_FSYNC:
    case WAL_SYNC_METHOD_FDATASYNC:
        return flags;
    case WAL_SYNC_METHOD_OPEN_DSYNC:
        return flags | O_DSYNC;
    default:
        elog(ERROR, "unrecognized \"wal_sync_method\": %d", method);
    }
    return flags;
}

void
issue_xlog_fsync(int fd, XLogSegNo segno, TimeLineID tli)
{
    if (!enableFsync || wal_sync_method == WAL_SYNC_METHOD_OPEN_DSYNC)
        return;

    const char *what = nullptr;
    int64 start = qzstat_prepare_io_time(track_wal_io_timing);
    qzstat_report_wait_start(WAIT_EVENT_WAL_SYNC);
    int result = 0;
    switch (wal_sync_method) {
    case WAL_SYNC_METHOD_FSYNC:
        result = qz_fsync_no_writethrough(fd);
        what = "fsync";
        break;
    case WAL_SYNC_METHOD_FDATASYNC:
        result = qz_fdatasync(fd);
        what = "fdatasync";
        break;
    default:
        ereport(PANIC, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg_internal("unrecognized \"wal_sync_method\": %d", wal_sync_method));
    }
    if (result != 0) {
        int save_errno = errno;
        char name[MAXFNAMELEN];
        XLogFileName(name, tli, segno, wal_segment_size);
        errno = save_errno;
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not %s file \"%s\": %m", what, name));
    }
    qzstat_report_wait_end();
    qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_NORMAL, IOOP_FSYNC, start, 1, 0);
}

/* Writes a run of npages buffer pages from slot startidx at offset in the open segment. */
static void
WriteRun(int startidx, int npages, uint32 offset)
{
    const char *from = XLogCtl->pages + (Size) startidx * XLOG_BLCKSZ;
    size_t left = (size_t) npages * XLOG_BLCKSZ;

    while (left > 0) {
        int64 start = qzstat_prepare_io_time(track_wal_io_timing);
        qzstat_report_wait_start(WAIT_EVENT_WAL_WRITE);
        errno = 0;
        ssize_t written = wal_pwrite(openLogFile, from, left, offset);
        qzstat_report_wait_end();
        if (written <= 0 || (size_t) written > left) {
            if (errno == EINTR)
                continue;
            if (errno == 0)
                errno = ENOSPC;
            int save_errno = errno;
            char name[MAXFNAMELEN];
            XLogFileName(name, openLogTLI, openLogSegNo, wal_segment_size);
            errno = save_errno;
            ereport(PANIC, errcode_for_file_access(),
                    errmsg("could not write to log file \"%s\" at offset %u, length %zu: %m",
                           name, offset, left));
        }
        qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_NORMAL, IOOP_WRITE, start, 1,
                                (uint64) written);
        left -= (size_t) written;
        from += written;
        offset += (uint32) written;
    }
}

/* Opens the segment holding the byte before position, closing another one first. */
static void
OpenSegmentFor(XLogRecPtr end_position, TimeLineID tli, bool create)
{
    XLogSegNo segno = XLByteToPrevSeg(end_position, wal_segment_size);
    if (openLogFile >= 0 && openLogSegNo == segno)
        return;
    if (openLogFile >= 0)
        XLogFileClose();
    openLogSegNo = segno;
    openLogTLI = tli;
    openLogFile = create ? XLogFileInit(segno, tli) : XLogFileOpen(segno, tli);
    ReserveExternalFD();
}

/* Marks a finished segment: durable, archived, time of switch, maybe a checkpoint. */
static void
FinishSegment(TimeLineID tli)
{
    issue_xlog_fsync(openLogFile, openLogSegNo, tli);
    wake_wal_senders = true;
    LogwrtResult.Flush = LogwrtResult.Write;
    if (XLogArchiveMode != ARCHIVE_MODE_OFF)
        XLogArchiveNotifySeg(openLogSegNo, tli);
    XLogCtl->last_seg_switch_time = (int64) time(nullptr);
    XLogCtl->last_seg_switch_lsn = LogwrtResult.Flush;
    if (IsUnderOverhold && XLogCheckpointNeeded(openLogSegNo)) {
        (void) GetRedoRecPtr();
        if (XLogCheckpointNeeded(openLogSegNo))
            RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
    }
}

/*
 * Writes the buffers up to write_upto and flushes up to flush_upto (0: no flush). Pages
 * contiguous in the buffers and in one segment go out in one write. With flexible, stops
 * after the first run. The caller holds "WALWrite" and is in a critical section.
 */
static void
XLogWrite(XLogRecPtr write_upto, XLogRecPtr flush_upto, TimeLineID tli, bool flexible)
{
    int npages = 0;
    int startidx = 0;
    uint32 startoffset = 0;

    RefreshXLogWriteResult();
    int curridx = XLogRecPtrToBufIdx(LogwrtResult.Write);

    while (LogwrtResult.Write < write_upto) {
        XLogRecPtr page_end = atomic_read(&XLogCtl->page_ends[curridx]);
        if (LogwrtResult.Write >= page_end)
            elog(PANIC, "xlog write request %X/%X is past end of log %X/%X",
                 LSN_FORMAT_ARGS(LogwrtResult.Write), LSN_FORMAT_ARGS(page_end));
        LogwrtResult.Write = page_end;
        bool partial_page = write_upto < LogwrtResult.Write;

        OpenSegmentFor(LogwrtResult.Write, tli, true);

        if (npages == 0) {
            startidx = curridx;
            startoffset = XLogSegmentOffset(LogwrtResult.Write - XLOG_BLCKSZ, wal_segment_size);
        }
        npages++;

        bool last_page = write_upto <= LogwrtResult.Write;
        bool finishing_segment =
            !partial_page &&
            startoffset + (uint64) npages * XLOG_BLCKSZ >= (uint64) wal_segment_size;
        if (last_page || curridx == XLogCtl->highest_buffer || finishing_segment) {
            WriteRun(startidx, npages, startoffset);
            npages = 0;
            if (finishing_segment)
                FinishSegment(tli);
        }

        if (partial_page) {
            /* Only what was asked counts as written; the page is written again later. */
            LogwrtResult.Write = write_upto;
            break;
        }
        curridx = NextBufIdx(curridx);
        if (flexible && npages == 0)
            break;
    }

    if (LogwrtResult.Flush < flush_upto && LogwrtResult.Flush < LogwrtResult.Write) {
        /* Finished segments were synchronised as they finished: one file is enough. */
        if (wal_sync_method != WAL_SYNC_METHOD_OPEN_DSYNC) {
            OpenSegmentFor(LogwrtResult.Write, tli, false);
            issue_xlog_fsync(openLogFile, openLogSegNo, tli);
        }
        wake_wal_senders = true;
        LogwrtResult.Flush = LogwrtResult.Write;
    }

    SpinLockAcquire(&XLogCtl->info_lock);
    if (XLogCtl->requested_write < LogwrtResult.Write)
        XLogCtl->requested_write = LogwrtResult.Write;
    if (XLogCtl->requested_flush < LogwrtResult.Flush)
        XLogCtl->requested_flush = LogwrtResult.Flush;
    SpinLockRelease(&XLogCtl->info_lock);

    atomic_write(&XLogCtl->written_upto, LogwrtResult.Write);
    write_barrier();
    atomic_write(&XLogCtl->flushed_upto, LogwrtResult.Flush);
}

/* Wakes the replication senders when this process flushed log. */
static void
WakeSendersIfFlushed(void)
{
    if (!wake_wal_senders)
        return;
    wake_wal_senders = false;
    if (max_wal_senders > 0)
        WalSndWakeup(true, !RecoveryInProgress());
}

void
XLogFlush(XLogRecPtr record)
{
    if (!XLogInsertAllowed()) {
        UpdateMinRecoveryPoint(record, false);
        return;
    }
    /* Already durable: no lock at all. */
    if (record <= LogwrtResult.Flush)
        return;

    TimeLineID tli = XLogCtl->insert_timeline;
    XLogRecPtr target = record;

    START_CRIT_SECTION();
    for (;;) {
        RefreshXLogWriteResult();
        if (record <= LogwrtResult.Flush)
            break;

        SpinLockAcquire(&XLogCtl->info_lock);
        if (target < XLogCtl->requested_write)
            target = XLogCtl->requested_write;
        SpinLockRelease(&XLogCtl->info_lock);
        XLogRecPtr inserted = WaitXLogInsertionsToFinish(target);

        /* Busy: wait for the holder, who may have flushed for us, and look again. */
        if (!LWLockAcquireOrWait(WALWriteLock, LWMODE_EXCLUSIVE))
            continue;

        RefreshXLogWriteResult();
        if (record <= LogwrtResult.Flush) {
            LWLockRelease(WALWriteLock);
            break;
        }

        if (CommitDelay > 0 && enableFsync && MinimumActiveBackends(CommitSiblings)) {
            qz_usleep(CommitDelay);
            /* Everything up to inserted is finished: this only picks up the newcomers. */
            inserted = WaitXLogInsertionsToFinish(inserted);
        }

        XLogWrite(inserted, inserted, tli, false);
        LWLockRelease(WALWriteLock);
        break;
    }
    END_CRIT_SECTION();

    WakeSendersIfFlushed();

    if (LogwrtResult.Flush < record)
        elog(ERROR, "xlog flush request %X/%X is not satisfied --- flushed only to %X/%X",
             LSN_FORMAT_ARGS(record), LSN_FORMAT_ARGS(LogwrtResult.Flush));
}

bool
XLogBackgroundFlush(void)
{
    if (RecoveryInProgress())
        return false;

    TimeLineID tli = XLogCtl->insert_timeline;
    bool flexible = true;

    SpinLockAcquire(&XLogCtl->info_lock);
    XLogRecPtr write_upto = XLogCtl->requested_write;
    XLogRecPtr async_upto = XLogCtl->async_xact_lsn;
    SpinLockRelease(&XLogCtl->info_lock);
    /* Only completed pages, unless an asynchronous commit waits. */
    write_upto -= write_upto % XLOG_BLCKSZ;

    RefreshXLogWriteResult();
    if (write_upto <= LogwrtResult.Flush) {
        write_upto = async_upto;
        flexible = false;
    }

    if (write_upto <= LogwrtResult.Flush) {
        /* Nothing to do: let go of a segment we no longer write, so it can be recycled. */
        if (openLogFile >= 0 &&
            XLByteToPrevSeg(LogwrtResult.Write, wal_segment_size) != openLogSegNo)
            XLogFileClose();
        return false;
    }

    TimestampTz now = GetCurrentTimestamp();
    XLogRecPtr flush_upto = InvalidXLogRecPtr;
    uint64 unflushed_pages = write_upto / XLOG_BLCKSZ - LogwrtResult.Flush / XLOG_BLCKSZ;
    if (WalWriterFlushAfter == 0 || lastBackgroundFlush == 0 ||
        TimestampDifferenceExceeds(lastBackgroundFlush, now, WalWriterDelay) ||
        unflushed_pages >= (uint64) WalWriterFlushAfter) {
        flush_upto = write_upto;
        lastBackgroundFlush = now;
    }

    START_CRIT_SECTION();
    WaitXLogInsertionsToFinish(write_upto);
    LWLockAcquire(WALWriteLock, LWMODE_EXCLUSIVE);
    RefreshXLogWriteResult();
    if (write_upto > LogwrtResult.Write || flush_upto > LogwrtResult.Flush)
        XLogWrite(write_upto, flush_upto, tli, flexible);
    LWLockRelease(WALWriteLock);
    END_CRIT_SECTION();

    WakeSendersIfFlushed();

    AdvanceXLInsertBuffer(InvalidXLogRecPtr, tli, true);
    return true;
}

bool
XLogNeedsFlush(XLogRecPtr record)
{
    /* In recovery the question is about the minimum recovery point, not yet kept. */
    if (RecoveryInProgress())
        return false;
    if (record <= LogwrtResult.Flush)
        return false;
    RefreshXLogWriteResult();
    return record > LogwrtResult.Flush;
}

void
XLogSetAsyncXactLSN(XLogRecPtr record)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    bool sleeping = XLogCtl->walwriter_sleeping;
    XLogRecPtr previous = XLogCtl->async_xact_lsn;
    if (XLogCtl->async_xact_lsn < record)
        XLogCtl->async_xact_lsn = record;
    SpinLockRelease(&XLogCtl->info_lock);

    if (record <= previous)
        return;

    bool wake = sleeping || WalWriterFlushAfter == 0;
    if (!wake) {
        RefreshXLogWriteResult();
        wake = record / XLOG_BLCKSZ - LogwrtResult.Flush / XLOG_BLCKSZ >=
               (uint64) WalWriterFlushAfter;
    }
    if (wake && ProcGlobal != nullptr) {
        ProcNumber writer = ProcGlobal->walWriterProcNumber;
        if (writer != INVALID_PROC_NUMBER)
            SetLatch(&GetQZProcByNumber(writer)->latch);
    }
}

void
SetWalWriterSleeping(bool sleeping)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->walwriter_sleeping = sleeping;
    SpinLockRelease(&XLogCtl->info_lock);
}

void
assign_wal_sync_method(int new_wal_sync_method, void *extra)
{
    if (wal_sync_method == new_wal_sync_method || openLogFile < 0)
        return;

    /* Whatever the old method left unsynchronised must be durable before it changes. */
    qzstat_report_wait_start(WAIT_EVENT_WAL_SYNC_METHOD_ASSIGN);
    if (qz_fsync(openLogFile) != 0) {
        int save_errno = errno;
        char name[MAXFNAMELEN];
        XLogFileName(name, openLogTLI, openLogSegNo, wal_segment_size);
        errno = save_errno;
        ereport(PANIC, errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", name));
    }
    qzstat_report_wait_end();
    if (get_sync_bit(wal_sync_method) != get_sync_bit(new_wal_sync_method))
        XLogFileClose();
}

/* ----------------------------------------------------------------
 * Segment files
 * ----------------------------------------------------------------
 */

/* Zeros for filling new segments, aligned for direct I/O. */
alignas(4096) static const char zero_block[XLOG_BLCKSZ] = {0};

/* Writes the segment's zeros (or its last byte); 0, or the errno of the failure. */
static int
FillNewSegment(int fd)
{
    if (!wal_init_zero) {
        errno = 0;
        if (wal_pwrite(fd, zero_block, 1, wal_segment_size - 1) != 1)
            return errno != 0 ? errno : ENOSPC;
        qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_INIT, IOOP_WRITE, 0, 1, 1);
        return 0;
    }

    /* Many iovecs over one zero block: one call writes up to a megabyte. */
    enum { ZERO_PIECES = 128 };
    struct iovec pieces[ZERO_PIECES];
    for (int i = 0; i < ZERO_PIECES; i++)
        pieces[i] = {(void *) zero_block, XLOG_BLCKSZ};

    off_t offset = 0;
    while (offset < (off_t) wal_segment_size) {
        size_t remaining = (size_t) wal_segment_size - (size_t) offset;
        int count = (int) Min((size_t) ZERO_PIECES, remaining / XLOG_BLCKSZ);
        errno = 0;
        ssize_t written = file_system_calls.pwritev(fd, pieces, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return errno != 0 ? errno : ENOSPC;
        if (written % XLOG_BLCKSZ != 0) {
            /* A partial block: the disk is full. */
            return ENOSPC;
        }
        offset += written;
    }
    qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_INIT, IOOP_WRITE, 0, 1,
                            (uint64) wal_segment_size);
    return 0;
}

/*
 * Opens a segment for writing, creating it (zero-filled, in a temporary file, then renamed
 * durably into place) when it does not exist. -1 when the new file was installed under a
 * later number or abandoned: the caller opens path itself.
 */
static int
XLogFileInitInternal(XLogSegNo segno, TimeLineID tli, bool *added, char *path)
{
    char tmppath[MAXQZPATH];

    *added = false;
    XLogFilePath(path, tli, segno, wal_segment_size);
    int fd = BasicOpenFile(path, O_RDWR | O_CLOEXEC | get_sync_bit(wal_sync_method));
    if (fd >= 0)
        return fd;
    if (errno != ENOENT)
        ereport(ERROR, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));

    elog(DEBUG2, "creating and filling new WAL file");
    qz_snprintf(tmppath, sizeof(tmppath), XLOGDIR "/xlogtemp.%d", (int) getpid());
    unlink(tmppath);

    int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    if (io_direct_flags & DIRECT_IO_WAL_INIT)
        flags |= O_DIRECT;
    fd = BasicOpenFile(tmppath, flags);
    if (fd < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not create file \"%s\": %m", tmppath));

    qzstat_report_wait_start(WAIT_EVENT_WAL_INIT_WRITE);
    int write_error = FillNewSegment(fd);
    qzstat_report_wait_end();
    if (write_error != 0) {
        /* Nothing partial may stay behind, under any name. */
        unlink(tmppath);
        close(fd);
        errno = write_error;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", tmppath));
    }

    qzstat_report_wait_start(WAIT_EVENT_WAL_INIT_SYNC);
    int64 start = qzstat_prepare_io_time(track_wal_io_timing);
    if (qz_fsync(fd) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", tmppath));
    }
    qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_INIT, IOOP_FSYNC, start, 1, 0);
    qzstat_report_wait_end();

    if (close(fd) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", tmppath));

    /* Another process may have created this segment meanwhile: ours becomes a later one. */
    XLogSegNo installed = segno;
    if (InstallXLogFileSegment(&installed, tmppath, true, segno + CheckPointSegments, tli)) {
        *added = true;
        elog(DEBUG2, "done creating and filling new WAL file");
    } else {
        unlink(tmppath);
        elog(DEBUG2, "abandoned new WAL file");
    }
    return -1;
}

int
XLogFileInit(XLogSegNo segno, TimeLineID tli)
{
    char path[MAXQZPATH];
    bool added;

    int fd = XLogFileInitInternal(segno, tli, &added, path);
    if (fd >= 0)
        return fd;
    fd = BasicOpenFile(path, O_RDWR | O_CLOEXEC | get_sync_bit(wal_sync_method));
    if (fd < 0)
        ereport(ERROR, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
    return fd;
}

int
XLogFileOpen(XLogSegNo segno, TimeLineID tli)
{
    char path[MAXQZPATH];

    XLogFilePath(path, tli, segno, wal_segment_size);
    int fd = BasicOpenFile(path, O_RDWR | O_CLOEXEC | get_sync_bit(wal_sync_method));
    if (fd < 0)
        ereport(PANIC, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));
    return fd;
}

void
XLogFileClose(void)
{
    if (close(openLogFile) != 0) {
        int save_errno = errno;
        char name[MAXFNAMELEN];
        XLogFileName(name, openLogTLI, openLogSegNo, wal_segment_size);
        errno = save_errno;
        ereport(PANIC, errcode_for_file_access(), errmsg("could not close file \"%s\": %m", name));
    }
    openLogFile = -1;
    ReleaseExternalFD();
}

void
XLogFileCopy(TimeLineID dest_tli, XLogSegNo dest_segno, TimeLineID src_tli, XLogSegNo src_segno,
             int upto)
{
    char path[MAXQZPATH];
    char tmppath[MAXQZPATH];
    alignas(8) char buffer[XLOG_BLCKSZ];

    XLogFilePath(path, src_tli, src_segno, wal_segment_size);
    int srcfd = OpenTransientFile(path, O_RDONLY);
    if (srcfd < 0)
        ereport(ERROR, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path));

    qz_snprintf(tmppath, sizeof(tmppath), XLOGDIR "/xlogtemp.%d", (int) getpid());
    unlink(tmppath);
    int fd = OpenTransientFile(tmppath, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not create file \"%s\": %m", tmppath));

    for (int done = 0; done < wal_segment_size; done += XLOG_BLCKSZ) {
        int remaining = upto - done;
        if (remaining < XLOG_BLCKSZ)
            memset(buffer, 0, sizeof(buffer));
        if (remaining > 0) {
            size_t wanted = (size_t) Min(remaining, XLOG_BLCKSZ);
            qzstat_report_wait_start(WAIT_EVENT_WAL_COPY_READ);
            ssize_t got = read(srcfd, buffer, wanted);
            qzstat_report_wait_end();
            if (got < 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not read file \"%s\": %m", path));
            if ((size_t) got != wanted)
                ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read file \"%s\": read %d of %zu", path, (int) got,
                               wanted));
        }
        errno = 0;
        qzstat_report_wait_start(WAIT_EVENT_WAL_COPY_WRITE);
        ssize_t written = wal_pwrite(fd, buffer, XLOG_BLCKSZ, done);
        qzstat_report_wait_end();
        if (written != XLOG_BLCKSZ) {
            int save_errno = errno != 0 ? errno : ENOSPC;
            unlink(tmppath);
            errno = save_errno;
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not write to file \"%s\": %m", tmppath));
        }
    }

    qzstat_report_wait_start(WAIT_EVENT_WAL_COPY_SYNC);
    if (qz_fsync(fd) != 0)
        ereport(data_sync_elevel(ERROR), errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", tmppath));
    qzstat_report_wait_end();

    if (CloseTransientFile(fd) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", tmppath));
    if (CloseTransientFile(srcfd) != 0)
        ereport(ERROR, errcode_for_file_access(), errmsg("could not close file \"%s\": %m", path));

    if (!InstallXLogFileSegment(&dest_segno, tmppath, false, 0, dest_tli))
        elog(ERROR, "InstallXLogFileSegment should not have failed");
}

bool
InstallXLogFileSegment(XLogSegNo *segno, char *tmppath, bool find_free, XLogSegNo max_segno,
                       TimeLineID tli)
{
    char path[MAXQZPATH];
    struct stat st;

    XLogFilePath(path, tli, *segno, wal_segment_size);

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    if (!XLogCtl->install_segment_active) {
        LWLockRelease(ControlFileLock);
        return false;
    }

    if (!find_free) {
        durable_unlink(path, DEBUG1);
    } else {
        while (stat(path, &st) == 0) {
            if ((*segno) >= max_segno) {
                LWLockRelease(ControlFileLock);
                return false;
            }
            (*segno)++;
            XLogFilePath(path, tli, *segno, wal_segment_size);
        }
    }

    if (durable_rename(tmppath, path, LOG) != 0) {
        LWLockRelease(ControlFileLock);
        return false;
    }
    LWLockRelease(ControlFileLock);
    return true;
}

void
SetInstallXLogFileSegmentActive(void)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    XLogCtl->install_segment_active = true;
    LWLockRelease(ControlFileLock);
}

void
ResetInstallXLogFileSegmentActive(void)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    XLogCtl->install_segment_active = false;
    LWLockRelease(ControlFileLock);
}

bool
IsInstallXLogFileSegmentActive(void)
{
    LWLockAcquire(ControlFileLock, LWMODE_SHARED);
    bool result = XLogCtl->install_segment_active;
    LWLockRelease(ControlFileLock);
    return result;
}

/* Segments that a size in megabytes makes. */
static XLogSegNo
ConvertToXSegs(int size_mb)
{
    return (XLogSegNo) size_mb / (XLogSegNo) (wal_segment_size / (1024 * 1024));
}

/* The highest segment number that old segments may be recycled to. */
static XLogSegNo
XLogRecycleLimitSegment(XLogRecPtr last_redo)
{
    XLogSegNo redo_segno = XLByteToSeg(last_redo, wal_segment_size);
    XLogSegNo min_segno = redo_segno + ConvertToXSegs(min_wal_size_mb) - 1;
    XLogSegNo max_segno = redo_segno + ConvertToXSegs(max_wal_size_mb) - 1;

    double distance = (1.0 + CheckPointCompletionTarget) * CheckPointDistanceEstimate;
    distance *= 1.10;
    XLogSegNo estimate = (XLogSegNo) ceil(((double) last_redo + distance) / wal_segment_size);

    if (estimate < min_segno)
        return min_segno;
    if (estimate > max_segno)
        return max_segno;
    return estimate;
}

static void
UpdateLastRemovedPtr(const char *filename)
{
    TimeLineID tli;
    XLogSegNo segno;

    XLogFromFileName(filename, &tli, &segno, wal_segment_size);
    SpinLockAcquire(&XLogCtl->info_lock);
    if (segno > XLogCtl->last_removed_segno)
        XLogCtl->last_removed_segno = segno;
    SpinLockRelease(&XLogCtl->info_lock);
}

/* Recycles one old segment as a future one, or removes it. */
static void
RemoveXlogFile(const struct dirent *entry, XLogSegNo recycle_limit, XLogSegNo *next_recycle,
               TimeLineID insert_tli)
{
    char path[MAXQZPATH];
    const char *name = entry->d_name;

    qz_snprintf(path, sizeof(path), XLOGDIR "/%s", name);

    if (wal_recycle && *next_recycle <= recycle_limit && IsInstallXLogFileSegmentActive() &&
        get_dirent_type(path, entry, false, DEBUG2) == QZFILETYPE_REG &&
        InstallXLogFileSegment(next_recycle, path, true, recycle_limit, insert_tli)) {
        ereport(DEBUG2, errmsg_internal("recycled write-ahead log file \"%s\"", name));
        CheckpointStats.ckpt_segs_recycled++;
        (*next_recycle)++;
    } else {
        char deleted[MAXQZPATH];

        ereport(DEBUG2, errmsg_internal("removing write-ahead log file \"%s\"", name));
        /*
         * Renamed first: a file still open elsewhere is only deleted once its last
         * descriptor closes, and must never show up under a live segment name meanwhile.
         */
        qz_snprintf(deleted, sizeof(deleted), "%s.deleted", path);
        if (rename(path, deleted) != 0) {
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not rename file \"%s\": %m", path));
            return;
        }
        if (durable_unlink(deleted, LOG) != 0)
            return;
        CheckpointStats.ckpt_segs_removed++;
    }
    XLogArchiveCleanup(name);
}

void
RemoveOldXlogFiles(XLogSegNo segno, XLogRecPtr last_redo, XLogRecPtr endptr,
                   TimeLineID insert_tli)
{
    char last_kept[MAXFNAMELEN];

    XLogSegNo next_recycle = XLByteToSeg(endptr, wal_segment_size);
    XLogSegNo recycle_limit = XLogRecycleLimitSegment(last_redo);

    /* The timeline part is ignored: parents' segments go on the same terms. */
    XLogFileName(last_kept, 0, segno, wal_segment_size);
    elog(DEBUG2, "attempting to remove WAL segments older than log file %s", last_kept);

    DIR *dir = AllocateDir(XLOGDIR);
    struct dirent *entry;
    while ((entry = ReadDir(dir, XLOGDIR)) != nullptr) {
        if (!IsXLogFileName(entry->d_name) && !IsPartialXLogFileName(entry->d_name))
            continue;
        if (strncmp(entry->d_name + 8, last_kept + 8, 16) > 0)
            continue;
        if (!XLogArchiveCheckDone(entry->d_name))
            continue;
        UpdateLastRemovedPtr(entry->d_name);
        RemoveXlogFile(entry, recycle_limit, &next_recycle, insert_tli);
    }
    FreeDir(dir);
}

void
RemoveNonParentXlogFiles(XLogRecPtr switchpoint, TimeLineID new_tli)
{
    char last_kept[MAXFNAMELEN];
    char switch_name[MAXFNAMELEN];

    XLogSegNo end_segno = XLByteToPrevSeg(switchpoint, wal_segment_size);
    XLogSegNo recycle_limit = XLByteToSeg(switchpoint, wal_segment_size) + 10;
    XLogFileName(last_kept, new_tli, end_segno, wal_segment_size);
    elog(DEBUG2, "attempting to remove WAL segments newer than log file %s", last_kept);

    qz_snprintf(switch_name, sizeof(switch_name), "%08X", new_tli);
    DIR *dir = AllocateDir(XLOGDIR);
    struct dirent *entry;
    while ((entry = ReadDir(dir, XLOGDIR)) != nullptr) {
        if (!IsXLogFileName(entry->d_name))
            continue;
        /* Files of lower timelines beyond the switch, and not waiting for the archiver. */
        if (strncmp(entry->d_name, switch_name, 8) < 0 &&
            strcmp(entry->d_name + 8, last_kept + 8) > 0 && !XLogArchiveIsReady(entry->d_name))
            RemoveXlogFile(entry, recycle_limit, &end_segno, new_tli);
    }
    FreeDir(dir);
}

void
RemoveTempXlogFiles(void)
{
    char path[MAXQZPATH];

    elog(DEBUG2, "removing all temporary WAL segments");
    DIR *dir = AllocateDir(XLOGDIR);
    struct dirent *entry;
    while ((entry = ReadDir(dir, XLOGDIR)) != nullptr) {
        if (strncmp(entry->d_name, "xlogtemp.", 9) != 0)
            continue;
        qz_snprintf(path, sizeof(path), XLOGDIR "/%s", entry->d_name);
        unlink(path);
        elog(DEBUG2, "removed temporary WAL segment \"%s\"", path);
    }
    FreeDir(dir);
}

void
CheckXLogRemoved(XLogSegNo segno, TimeLineID tli)
{
    int save_errno = errno;
    XLogSegNo last_removed = XLogGetLastRemovedSegno();
    if (segno <= last_removed) {
        char name[MAXFNAMELEN];
        XLogFileName(name, tli, segno, wal_segment_size);
        errno = save_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("requested WAL segment %s has already been removed", name));
    }
    errno = save_errno;
}

XLogSegNo
XLogGetLastRemovedSegno(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogSegNo result = XLogCtl->last_removed_segno;
    SpinLockRelease(&XLogCtl->info_lock);
    return result;
}

XLogSegNo
XLogGetOldestSegno(TimeLineID tli)
{
    XLogSegNo oldest = 0;
    bool found = false;

    DIR *dir = AllocateDir(XLOGDIR);
    struct dirent *entry;
    while ((entry = ReadDir(dir, XLOGDIR)) != nullptr) {
        TimeLineID file_tli;
        XLogSegNo segno;

        if (!IsXLogFileName(entry->d_name))
            continue;
        XLogFromFileName(entry->d_name, &file_tli, &segno, wal_segment_size);
        if (file_tli != tli)
            continue;
        if (!found || segno < oldest) {
            oldest = segno;
            found = true;
        }
    }
    FreeDir(dir);
    return oldest;
}

void
XLogSetReplicationSlotMinimumLSN(XLogRecPtr lsn)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->slot_min_lsn = lsn;
    SpinLockRelease(&XLogCtl->info_lock);
}

XLogRecPtr
XLogGetReplicationSlotMinimumLSN(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogRecPtr result = XLogCtl->slot_min_lsn;
    SpinLockRelease(&XLogCtl->info_lock);
    return result;
}

/* ----------------------------------------------------------------
 * Shared memory and the wal_buffers setting
 * ----------------------------------------------------------------
 */

/* shared_buffers / 32 pages, at most one segment's pages and at least 8. */
static int
XLOGChooseNumBuffers(void)
{
    int buffers = NBuffers / 32;
    if (buffers > wal_segment_size / XLOG_BLCKSZ)
        buffers = wal_segment_size / XLOG_BLCKSZ;
    if (buffers < 8)
        buffers = 8;
    return buffers;
}

bool
check_wal_buffers(int *newval, void **extra, GucSource source)
{
    if (*newval == -1) {
        /* Still unresolved: shared memory sizing resolves it. */
        if (XLOGbuffers == -1)
            return true;
        *newval = XLOGChooseNumBuffers();
    }
    if (*newval < 4)
        *newval = 4;
    return true;
}

/* Stores the automatic value of wal_buffers back into the setting. */
static void
ResolveWalBuffers(void)
{
    if (XLOGbuffers != -1)
        return;
    char buffer[32];
    qz_snprintf(buffer, sizeof(buffer), "%d", XLOGChooseNumBuffers());
    SetConfigOption("wal_buffers", buffer, QZC_OVERHOLD, QZC_S_COMPUTED_DEFAULT);
    if (XLOGbuffers == -1)
        SetConfigOption("wal_buffers", buffer, QZC_OVERHOLD, QZC_S_OVERRIDE);
}

Size
XLOGShmemSize(void)
{
    ResolveWalBuffers();
    Size size = sizeof(XLogSharedState);
    size = add_size(size, mul_size(sizeof(WALInsertLockPadded), NUM_XLOGINSERT_LOCKS + 1));
    size = add_size(size, mul_size(sizeof(uint64), XLOGbuffers));
    size = add_size(size, XLOG_BLCKSZ);
    size = add_size(size, mul_size(XLOG_BLCKSZ, XLOGbuffers));
    /* The shared copy of the control file, created here too. */
    return add_size(size, sizeof(ControlFile));
}

/* A process that creates the log's shared state starts with no copies of its own. */
static void
ResetProcessLogState(void)
{
    RedoRecPtr = InvalidXLogRecPtr;
    doPageWrites = false;
    LogwrtResult.Write = LogwrtResult.Flush = InvalidXLogRecPtr;
    MyLockNo = HeldLockNo = -1;
    holdingAllLocks = false;
    cachedPage = 0;
    cachedPos = nullptr;
    LocalXLogInsertAllowed = -1;
    if (openLogFile >= 0)
        XLogFileClose();
    lastBackgroundFlush = 0;
    ProcLastRecPtr = XactLastRecEnd = InvalidXLogRecPtr;
    ResetRecoveryLocalState();
}

void
XLOGShmemInit(void)
{
    bool found_log, found_control;

    ResolveWalBuffers();
    XLogCtl = (XLogSharedState *) ShmemInitStruct(
        "XLOG Ctl",
        sizeof(XLogSharedState) + sizeof(uint64) * XLOGbuffers +
            sizeof(WALInsertLockPadded) * (NUM_XLOGINSERT_LOCKS + 1) +
            (Size) XLOG_BLCKSZ * (XLOGbuffers + 1),
        &found_log);
    SharedControlFile = (ControlFile *) ShmemInitStruct("Control File", sizeof(ControlFile),
                                                        &found_control);
    if (found_log || found_control) {
        WALInsertLocks = XLogCtl->insertion_locks;
        AttachControlFile(false);
        return;
    }

    ResetProcessLogState();
    memset(XLogCtl, 0, sizeof(XLogSharedState));
    memset(SharedControlFile, 0, sizeof(ControlFile));
    AttachControlFile(true);

    char *cursor = (char *) XLogCtl + sizeof(XLogSharedState);
    XLogCtl->page_ends = (uint64 *) cursor;
    memset(cursor, 0, sizeof(uint64) * XLOGbuffers);
    cursor += sizeof(uint64) * XLOGbuffers;

    cursor = (char *) TYPEALIGN(sizeof(WALInsertLockPadded), cursor);
    WALInsertLocks = XLogCtl->insertion_locks = (WALInsertLockPadded *) cursor;
    for (int i = 0; i < NUM_XLOGINSERT_LOCKS; i++) {
        LWLockInitialize(&WALInsertLocks[i].l.lock, LWTRANCHE_WAL_INSERT);
        WALInsertLocks[i].l.progress = InvalidXLogRecPtr;
        WALInsertLocks[i].l.last_important = InvalidXLogRecPtr;
    }
    cursor += sizeof(WALInsertLockPadded) * NUM_XLOGINSERT_LOCKS;

    cursor = (char *) TYPEALIGN(XLOG_BLCKSZ, cursor);
    XLogCtl->pages = cursor;
    memset(XLogCtl->pages, 0, (Size) XLOG_BLCKSZ * XLOGbuffers);

    XLogCtl->highest_buffer = XLOGbuffers - 1;
    XLogCtl->recovery_state = RECOVERY_STATE_CRASH;
    XLogCtl->install_segment_active = false;
    XLogCtl->walwriter_sleeping = false;
    SpinLockInit(&XLogCtl->position_lock);
    SpinLockInit(&XLogCtl->info_lock);
}

/* ----------------------------------------------------------------
 * The control file
 * ----------------------------------------------------------------
 */

/*
 * The record in force: the process-local copy until the shared segment exists, the shared
 * "Control File" afterwards.
 */
static ControlFile *ControlRecord = nullptr;
static ControlFile *LocalControlFile = nullptr;

/* Fake log positions of unlogged relations start here in a new cluster and after a crash. */
#define FirstNormalUnloggedLSN ((XLogRecPtr) 1000)

/* One before fxid, stepping back over the special ids 0 to 2 of every epoch but the first. */
static FullTransactionId
PreviousFullTransactionId(FullTransactionId fxid)
{
    uint64 value = U64FromFullTransactionId(fxid);
    if (value <= FirstNormalTransactionId)
        return FullTransactionIdFromU64(value > 0 ? value - 1 : 0);
    value--;
    while ((uint32) value < FirstNormalTransactionId)
        value--;
    return FullTransactionIdFromU64(value);
}

static void
InitControlFile(uint64 system_identifier, uint32 data_checksum_version)
{
    char nonce[MOCK_AUTH_NONCE_LEN];

    if (!qz_strong_random(nonce, MOCK_AUTH_NONCE_LEN))
        ereport(PANIC, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("could not generate secret authorization token"));

    memset(ControlRecord, 0, sizeof(ControlFile));
    ControlRecord->system_identifier = system_identifier;
    memcpy(ControlRecord->mock_authentication_nonce, nonce, MOCK_AUTH_NONCE_LEN);
    ControlRecord->state = DB_SHUTDOWNED;
    ControlRecord->unlogged_lsn = FirstNormalUnloggedLSN;

    ControlRecord->max_connections = MaxConnections;
    ControlRecord->max_worker_processes = max_worker_processes;
    ControlRecord->max_wal_senders = max_wal_senders;
    ControlRecord->max_prepared_xacts = max_prepared_xacts;
    ControlRecord->max_locks_per_xact = max_locks_per_transaction;
    ControlRecord->wal_level = wal_level;
    ControlRecord->wal_log_hints = wal_log_hints;
    ControlRecord->track_commit_timestamp = track_commit_timestamp;
    ControlRecord->data_checksum_version = data_checksum_version;
}

/* The CRC-32C of every byte before the crc field. */
static qz_crc32c
ControlFileChecksum(const ControlFile *record)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, record, offsetof(ControlFile, crc));
    FIN_CRC32C(crc);
    return crc;
}

static void
WriteControlFile(void)
{
    ControlRecord->control_version = QZ_CONTROL_VERSION;
    ControlRecord->catalog_version = CATALOG_VERSION_NO;
    ControlRecord->max_align = MAXIMUM_ALIGNOF;
    ControlRecord->float_format = FLOATFORMAT_VALUE;
    ControlRecord->block_size = BLCKSZ;
    ControlRecord->relseg_size = RELSEG_SIZE;
    ControlRecord->wal_block_size = XLOG_BLCKSZ;
    ControlRecord->wal_segment_size = wal_segment_size;
    ControlRecord->name_data_len = NAMEDATALEN;
    ControlRecord->index_max_keys = INDEX_MAX_KEYS;
    ControlRecord->toast_max_chunk_size = CONTROL_TOAST_MAX_CHUNK_SIZE;
    ControlRecord->large_object_chunk_size = CONTROL_LOBLKSIZE;
    ControlRecord->float8_by_value = true;
    ControlRecord->default_char_signedness = true;
    ControlRecord->crc = ControlFileChecksum(ControlRecord);

    alignas(8) char buffer[QZ_CONTROL_FILE_SIZE];
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, ControlRecord, sizeof(ControlFile));

    int fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_EXCL | O_BINARY);
    if (fd < 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not create file \"%s\": %m", XLOG_CONTROL_FILE));

    errno = 0;
    qzstat_report_wait_start(WAIT_EVENT_CONTROL_FILE_WRITE);
    if (write(fd, buffer, sizeof(buffer)) != (ssize_t) sizeof(buffer)) {
        /* A short write without an error code means the disk is full. */
        if (errno == 0)
            errno = ENOSPC;
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", XLOG_CONTROL_FILE));
    }
    qzstat_report_wait_end();

    qzstat_report_wait_start(WAIT_EVENT_CONTROL_FILE_SYNC);
    if (qz_fsync(fd) != 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", XLOG_CONTROL_FILE));
    qzstat_report_wait_end();

    if (close(fd) != 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", XLOG_CONTROL_FILE));
}

/* The FATAL of a record written by an incompatible server. */
[[noreturn]] static void
incompatible_control_file(const char *detail, const char *hint)
{
    ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
            errmsg("database files are incompatible with server"), errdetail_internal("%s", detail),
            errhint("%s", hint));
    qz_unreachable();
}

/* A compile-time constant the cluster was created with must equal this server's. */
static void
check_control_constant(const char *name, uint32 stored, uint32 compiled, const char *hint)
{
    if (stored == compiled)
        return;
    char detail[256];
    qz_snprintf(detail, sizeof(detail),
                _("The database cluster was initialized with %s %d, but the server was compiled "
                  "with %s %d."),
                name, (int) stored, name, (int) compiled);
    incompatible_control_file(detail, hint);
}

static void
ReadControlFile(void)
{
    int fd = BasicOpenFile(XLOG_CONTROL_FILE, O_RDWR | O_BINARY);
    if (fd < 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", XLOG_CONTROL_FILE));

    qzstat_report_wait_start(WAIT_EVENT_CONTROL_FILE_READ);
    ssize_t nread = read(fd, ControlRecord, sizeof(ControlFile));
    qzstat_report_wait_end();
    if (nread != (ssize_t) sizeof(ControlFile)) {
        if (nread < 0)
            ereport(PANIC, errcode_for_file_access(),
                    errmsg("could not read file \"%s\": %m", XLOG_CONTROL_FILE));
        ereport(PANIC, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("could not read file \"%s\": read %d of %zu", XLOG_CONTROL_FILE,
                       (int) nread, sizeof(ControlFile)));
    }
    close(fd);

    const char *mkcluster_hint = _("It looks like you need to mkcluster.");
    const char *recompile_hint = _("It looks like you need to recompile or mkcluster.");
    char detail[256];

    uint32 version = ControlRecord->control_version;
    if (version != QZ_CONTROL_VERSION) {
        /* Written on a machine of the other byte order: the low half reads as zeros. */
        if (version % 65536 == 0 && version / 65536 != 0) {
            qz_snprintf(detail, sizeof(detail),
                        _("The database cluster was initialized with QZ_CONTROL_VERSION %d "
                          "(0x%08x), but the server was compiled with QZ_CONTROL_VERSION %d "
                          "(0x%08x)."),
                        (int) version, version, QZ_CONTROL_VERSION, QZ_CONTROL_VERSION);
            incompatible_control_file(detail,
                                      _("This could be a problem of mismatched byte ordering.  "
                                        "It looks like you need to mkcluster."));
        }
        qz_snprintf(detail, sizeof(detail),
                    _("The database cluster was initialized with QZ_CONTROL_VERSION %d, but the "
                      "server was compiled with QZ_CONTROL_VERSION %d."),
                    (int) version, QZ_CONTROL_VERSION);
        incompatible_control_file(detail, mkcluster_hint);
    }

    if (ControlFileChecksum(ControlRecord) != ControlRecord->crc)
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("incorrect checksum in control file"));

    check_control_constant("CATALOG_VERSION_NO", ControlRecord->catalog_version,
                           CATALOG_VERSION_NO, mkcluster_hint);
    check_control_constant("MAXALIGN", ControlRecord->max_align, MAXIMUM_ALIGNOF,
                           mkcluster_hint);
    /* A NaN fails the comparison too. */
    if (!(ControlRecord->float_format == FLOATFORMAT_VALUE))
        incompatible_control_file(_("The database cluster appears to use a different "
                                    "floating-point number format than the server executable."),
                                  mkcluster_hint);
    check_control_constant("BLCKSZ", ControlRecord->block_size, BLCKSZ, recompile_hint);
    check_control_constant("RELSEG_SIZE", ControlRecord->relseg_size, RELSEG_SIZE,
                           recompile_hint);
    check_control_constant("XLOG_BLCKSZ", ControlRecord->wal_block_size, XLOG_BLCKSZ,
                           recompile_hint);
    check_control_constant("NAMEDATALEN", ControlRecord->name_data_len, NAMEDATALEN,
                           recompile_hint);
    check_control_constant("INDEX_MAX_KEYS", ControlRecord->index_max_keys, INDEX_MAX_KEYS,
                           recompile_hint);
    check_control_constant("TOAST_MAX_CHUNK_SIZE", ControlRecord->toast_max_chunk_size,
                           CONTROL_TOAST_MAX_CHUNK_SIZE, recompile_hint);
    check_control_constant("LOBLKSIZE", ControlRecord->large_object_chunk_size,
                           CONTROL_LOBLKSIZE, recompile_hint);
    if (!ControlRecord->float8_by_value)
        incompatible_control_file(_("The database cluster was initialized without "
                                    "USE_FLOAT8_BYVAL but the server was compiled with "
                                    "USE_FLOAT8_BYVAL."),
                                  recompile_hint);

    wal_segment_size = (int) ControlRecord->wal_segment_size;
    if (!IsValidWalSegSize(ControlRecord->wal_segment_size))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg_plural("invalid WAL segment size in control file (%d byte)",
                              "invalid WAL segment size in control file (%d bytes)",
                              (unsigned long) ControlRecord->wal_segment_size,
                              (int) ControlRecord->wal_segment_size),
                errdetail("The WAL segment size must be a power of two between 1 MB and 1 GB."));

    char value[32];
    qz_snprintf(value, sizeof(value), "%d", wal_segment_size);
    SetConfigOption("wal_segment_size", value, QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);

    int segment_mb = wal_segment_size / (1024 * 1024);
    if (min_wal_size_mb / segment_mb < 2)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("\"%s\" must be at least twice \"%s\"", "min_wal_size",
                       "wal_segment_size"));
    if (max_wal_size_mb / segment_mb < 2)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("\"%s\" must be at least twice \"%s\"", "max_wal_size",
                       "wal_segment_size"));

    /* The usable bytes per segment follow from wal_segment_size wherever they are needed. */
    ComputeCheckpointSegments();

    SetConfigOption("data_checksums", ControlRecord->data_checksum_version != 0 ? "yes" : "no",
                    QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);
}

/* Rewrites the file from the record in force; the caller holds "ControlFile" exclusive. */
static void
RewriteControlFile(void)
{
    update_controlfile(DataDir, ControlRecord, true);
}

void
LocalProcessControlFile(bool reset)
{
    Assert(reset || LocalControlFile == nullptr);
    if (LocalControlFile == nullptr)
        LocalControlFile = (ControlFile *) MemoryContextAlloc(TopMemoryContext,
                                                              sizeof(ControlFile));
    ControlRecord = LocalControlFile;
    ReadControlFile();
}

/* The shared record, created or attached by the log's shared memory. */
static void
AttachControlFile(bool created)
{
    if (created && LocalControlFile != nullptr)
        memcpy(SharedControlFile, LocalControlFile, sizeof(ControlFile));
    if (LocalControlFile != nullptr) {
        pfree(LocalControlFile);
        LocalControlFile = nullptr;
    }
    ControlRecord = SharedControlFile;
}

uint64
GetSystemIdentifier(void)
{
    return ControlRecord->system_identifier;
}

char *
GetMockAuthenticationNonce(void)
{
    /* Connection processes always have the shared record; it is the one in force. */
    ControlFile *record = SharedControlFile != nullptr ? SharedControlFile : ControlRecord;
    Assert(record != nullptr);
    return record->mock_authentication_nonce;
}

bool
GetDefaultCharSignedness(void)
{
    return ControlRecord->default_char_signedness;
}

int
GetActiveWalLevelOnStandby(void)
{
    return ControlRecord->wal_level;
}

void
GetOldestRestartPoint(XLogRecPtr *redo, TimeLineID *timeline)
{
    LWLockAcquire(ControlFileLock, LWMODE_SHARED);
    *redo = ControlRecord->checkpoint_copy.redo;
    *timeline = ControlRecord->checkpoint_copy.timeline;
    LWLockRelease(ControlFileLock);
}

/* The data_checksums setting, which reading the control file publishes. */
bool
DataChecksumsEnabled(void)
{
    return data_checksums;
}

bool
XLogHintBitIsNeeded(void)
{
    return DataChecksumsEnabled() || wal_log_hints;
}

/* ----------------------------------------------------------------
 * Recovery state as every process sees it
 * ----------------------------------------------------------------
 */

/* Once this process has seen recovery done it never reads the shared state again. */
static bool LocalRecoveryInProgress = true;

/* This process's copy of the minimum recovery point, and whether it keeps the point. */
static XLogRecPtr LocalMinRecoveryPoint = InvalidXLogRecPtr;
static TimeLineID LocalMinRecoveryPointTLI = 0;
static bool updateMinRecoveryPoint = true;

bool
RecoveryInProgress(void)
{
    /* The process that replays the log is in recovery whatever it saw before. */
    if (InRecovery)
        return true;
    if (!LocalRecoveryInProgress || XLogCtl == nullptr)
        return false;
    /* Read without a lock: the state only ever moves forward to done. */
    int state = __atomic_load_n(&XLogCtl->recovery_state, __ATOMIC_ACQUIRE);
    LocalRecoveryInProgress = state != RECOVERY_STATE_DONE;
    return LocalRecoveryInProgress;
}

static void
ResetRecoveryLocalState(void)
{
    CheckPointDistanceEstimate = 0;
    PrevCheckPointDistance = 0;
    LocalRecoveryInProgress = true;
    LocalMinRecoveryPoint = InvalidXLogRecPtr;
    LocalMinRecoveryPointTLI = 0;
    updateMinRecoveryPoint = true;
}

RecoveryState
GetRecoveryState(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    RecoveryState state = (RecoveryState) XLogCtl->recovery_state;
    SpinLockRelease(&XLogCtl->info_lock);
    return state;
}

const char *
show_in_hot_standby(void)
{
    return RecoveryInProgress() ? "on" : "off";
}

int
EnableLocalLogInsert(void)
{
    int previous = LocalXLogInsertAllowed;
    LocalXLogInsertAllowed = 1;
    return previous;
}

static void
SetRecoveryState(int state)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    __atomic_store_n(&XLogCtl->recovery_state, state, __ATOMIC_RELEASE);
    SpinLockRelease(&XLogCtl->info_lock);
}

void
UpdateMinRecoveryPoint(XLogRecPtr lsn, bool force)
{
    if (!updateMinRecoveryPoint || (!force && lsn <= LocalMinRecoveryPoint))
        return;

    /* The startup process replays towards the point; it has nothing to raise. */
    if (LocalMinRecoveryPoint == InvalidXLogRecPtr && InRecovery) {
        updateMinRecoveryPoint = false;
        return;
    }

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    LocalMinRecoveryPoint = ControlRecord->min_recovery_point;
    LocalMinRecoveryPointTLI = ControlRecord->min_recovery_point_tli;
    if (LocalMinRecoveryPoint == InvalidXLogRecPtr) {
        updateMinRecoveryPoint = false;
    } else if (force || LocalMinRecoveryPoint < lsn) {
        TimeLineID replay_tli;
        XLogRecPtr new_point = GetCurrentReplayRecPtr(&replay_tli);
        if (!force && new_point < lsn)
            elog(WARNING, "xlog min recovery request %X/%X is past current point %X/%X",
                 LSN_FORMAT_ARGS(lsn), LSN_FORMAT_ARGS(new_point));
        if (ControlRecord->min_recovery_point < new_point) {
            ControlRecord->min_recovery_point = new_point;
            ControlRecord->min_recovery_point_tli = replay_tli;
            RewriteControlFile();
            LocalMinRecoveryPoint = new_point;
            LocalMinRecoveryPointTLI = replay_tli;
            ereport(DEBUG2, errmsg_internal("updated min recovery point to %X/%X on timeline %u",
                                            LSN_FORMAT_ARGS(new_point), replay_tli));
        }
    }
    LWLockRelease(ControlFileLock);
}

void
SwitchIntoArchiveRecovery(XLogRecPtr end_position, TimeLineID timeline)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    ControlRecord->state = DB_IN_ARCHIVE_RECOVERY;
    if (ControlRecord->min_recovery_point < end_position) {
        ControlRecord->min_recovery_point = end_position;
        ControlRecord->min_recovery_point_tli = timeline;
    }
    LocalMinRecoveryPoint = ControlRecord->min_recovery_point;
    LocalMinRecoveryPointTLI = ControlRecord->min_recovery_point_tli;
    updateMinRecoveryPoint = true;
    RewriteControlFile();
    LWLockRelease(ControlFileLock);
    SetRecoveryState(RECOVERY_STATE_ARCHIVE);
}

void
ReachedEndOfBackup(XLogRecPtr end_position, TimeLineID timeline)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    if (ControlRecord->min_recovery_point < end_position) {
        ControlRecord->min_recovery_point = end_position;
        ControlRecord->min_recovery_point_tli = timeline;
    }
    ControlRecord->backup_start_point = InvalidXLogRecPtr;
    ControlRecord->backup_end_point = InvalidXLogRecPtr;
    ControlRecord->backup_end_required = false;
    RewriteControlFile();
    LWLockRelease(ControlFileLock);
}

void
XLogShutdownWalRcv(void)
{
    ShutdownWalRcv();
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    XLogCtl->install_segment_active = false;
    LWLockRelease(ControlFileLock);
}

/* ----------------------------------------------------------------
 * Bootstrap
 * ----------------------------------------------------------------
 */

/* The record header, main-data header and payload of a checkpoint record. */
#define SizeOfCheckpointRecord (SizeOfXLogRecord + 2 + sizeof(CheckPoint))

/*
 * Fills buffer (which must hold SizeOfCheckpointRecord bytes) with a complete checkpoint
 * record of the given kind, CRC included.
 */
static void
BuildCheckpointRecord(char *buffer, const CheckPoint *checkpoint, uint8 info, XLogRecPtr prev)
{
    XLogRecord *record = (XLogRecord *) buffer;
    memset(record, 0, SizeOfXLogRecord);
    record->total_length = SizeOfCheckpointRecord;
    record->prev = prev;
    record->info = info;
    record->rmid = RM_XLOG_ID;
    char *cursor = buffer + SizeOfXLogRecord;
    *cursor++ = (char) BLOCK_ID_DATA_SHORT;
    *cursor++ = (char) sizeof(CheckPoint);
    memcpy(cursor, checkpoint, sizeof(CheckPoint));

    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, buffer + SizeOfXLogRecord, SizeOfCheckpointRecord - SizeOfXLogRecord);
    COMP_CRC32C(crc, buffer, offsetof(XLogRecord, crc));
    FIN_CRC32C(crc);
    record->crc = crc;
}

void
BootStrapXLOG(uint32 data_checksum_version)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    XLogCtl->install_segment_active = true;
    LWLockRelease(ControlFileLock);

    /* Unique enough: the clock to the microsecond and the process id. */
    struct timeval now;
    gettimeofday(&now, nullptr);
    uint64 system_identifier = ((uint64) now.tv_sec) << 32;
    system_identifier |= ((uint64) now.tv_usec) << 12;
    system_identifier |= getpid() & 0xFFF;

    CheckPoint checkpoint;
    memset(&checkpoint, 0, sizeof(checkpoint));
    checkpoint.redo = (XLogRecPtr) wal_segment_size + SizeOfXLogLongPHD;
    checkpoint.timeline = 1;
    checkpoint.prev_timeline = 1;
    checkpoint.full_page_writes = fullPageWrites;
    checkpoint.wal_level = wal_level;
    checkpoint.next_xid = FullTransactionIdFromU64(FirstNormalTransactionId);
    checkpoint.next_oid = FirstGenbkiObjectId;
    checkpoint.next_multi = FirstMultiXactId;
    checkpoint.next_multi_offset = 0;
    checkpoint.oldest_xid = FirstNormalTransactionId;
    checkpoint.oldest_xid_db = Template1DbOid;
    checkpoint.oldest_multi = FirstMultiXactId;
    checkpoint.oldest_multi_db = Template1DbOid;
    checkpoint.time = (int64) time(nullptr);
    checkpoint.oldest_commit_ts_xid = InvalidTransactionId;
    checkpoint.newest_commit_ts_xid = InvalidTransactionId;
    checkpoint.oldest_active_xid = InvalidTransactionId;

    TransamVariables->nextFullXid = checkpoint.next_xid;
    TransamVariables->nextObjectId = checkpoint.next_oid;
    TransamVariables->oidsLogged = 0;
    MultiXactSetNextMXact(checkpoint.next_multi, checkpoint.next_multi_offset);
    AdvanceOldestClogXid(checkpoint.oldest_xid);
    SetTransactionIdLimit(checkpoint.oldest_xid, checkpoint.oldest_xid_db);
    SetMultiXactIdLimit(checkpoint.oldest_multi, checkpoint.oldest_multi_db, true);
    SetCommitTsLimit(InvalidTransactionId, InvalidTransactionId);

    /* The first page: a long header, then the shutdown checkpoint. */
    alignas(XLOG_BLCKSZ) static char page[XLOG_BLCKSZ];
    memset(page, 0, sizeof(page));
    XLogLongPageHeader long_header = (XLogLongPageHeader) page;
    long_header->std.magic = XLOG_PAGE_MAGIC;
    long_header->std.info = PAGEHDR_LONG_HEADER;
    long_header->std.timeline = 1;
    long_header->std.pageaddr = (XLogRecPtr) wal_segment_size;
    long_header->std.rem_len = 0;
    long_header->system_identifier = system_identifier;
    long_header->seg_size = wal_segment_size;
    long_header->blcksz = XLOG_BLCKSZ;
    BuildCheckpointRecord(page + SizeOfXLogLongPHD, &checkpoint, XLOG_CHECKPOINT_SHUTDOWN,
                          InvalidXLogRecPtr);

    int fd = XLogFileInit(1, 1);
    errno = 0;
    qzstat_report_wait_start(WAIT_EVENT_WAL_BOOTSTRAP_WRITE);
    if (write(fd, page, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
        if (errno == 0)
            errno = ENOSPC;
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not write bootstrap write-ahead log file: %m"));
    }
    qzstat_report_wait_end();
    qzstat_report_wait_start(WAIT_EVENT_WAL_BOOTSTRAP_SYNC);
    if (qz_fsync(fd) != 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not fsync bootstrap write-ahead log file: %m"));
    qzstat_report_wait_end();
    if (close(fd) != 0)
        ereport(PANIC, errcode_for_file_access(),
                errmsg("could not close bootstrap write-ahead log file: %m"));

    InitControlFile(system_identifier, data_checksum_version);
    ControlRecord->checkpoint_location = checkpoint.redo;
    ControlRecord->checkpoint_copy = checkpoint;
    ControlRecord->time = checkpoint.time;
    WriteControlFile();

    BootStrapCLOG();
    BootStrapCommitTs();
    BootStrapSUBTRANS();
    BootStrapMultiXact();

    /* Read back as any start reads it, so that what it implies is applied. */
    ReadControlFile();
}

/* ----------------------------------------------------------------
 * Start-up and shutdown
 * ----------------------------------------------------------------
 */

/* "%Y-%m-%d %H:%M:%S %Z" in the log time zone. */
static const char *
format_log_time(int64 seconds)
{
    static char buffer[128];
    qz_time_t stamp = (qz_time_t) seconds;
    qz_strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S %Z", qz_localtime(&stamp, log_timezone));
    return buffer;
}

static void
ValidateXLOGDirectoryStructure(void)
{
    struct stat info;
    if (stat(XLOGDIR, &info) != 0 || !S_ISDIR(info.st_mode))
        ereport(FATAL, errcode_for_file_access(),
                errmsg("required WAL directory \"%s\" does not exist", XLOGDIR));

    const char *const subdirectories[] = {XLOGDIR "/archive_status", XLOGDIR "/summaries"};
    for (const char *path : subdirectories) {
        if (stat(path, &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                ereport(FATAL, errcode_for_file_access(),
                        errmsg("required WAL directory \"%s\" does not exist", path));
            continue;
        }
        ereport(LOG, errmsg("creating missing WAL directory \"%s\"", path));
        if (MakeQZDirectory(path) < 0 && errno != EEXIST)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not create missing directory \"%s\": %m", path));
    }
}

/* The state of the last stop, as the control file says; FATAL for a state no stop leaves. */
static void
ReportLastStop(void)
{
    switch (ControlRecord->state) {
        case DB_SHUTDOWNED:
            ereport(IsUnderOverhold ? LOG : NOTICE,
                    errmsg("database system was shut down at %s",
                           format_log_time(ControlRecord->time)));
            break;
        case DB_SHUTDOWNED_IN_RECOVERY:
            ereport(LOG, errmsg("database system was shut down in recovery at %s",
                                format_log_time(ControlRecord->time)));
            break;
        case DB_SHUTDOWNING:
            ereport(LOG, errmsg("database system shutdown was interrupted; last known up at %s",
                                format_log_time(ControlRecord->time)));
            break;
        case DB_IN_CRASH_RECOVERY:
            ereport(LOG,
                    errmsg("database system was interrupted while in recovery at %s",
                           format_log_time(ControlRecord->time)),
                    errhint("This probably means that some data is corrupted and you will have "
                            "to use the last backup for recovery."));
            break;
        case DB_IN_ARCHIVE_RECOVERY:
            ereport(LOG,
                    errmsg("database system was interrupted while in recovery at log time %s",
                           format_log_time(ControlRecord->checkpoint_copy.time)),
                    errhint("If this has occurred more than once some data might be corrupted "
                            "and you might need to choose an earlier recovery target."));
            break;
        case DB_IN_PRODUCTION:
            ereport(LOG, errmsg("database system was interrupted; last known up at %s",
                                format_log_time(ControlRecord->time)));
            break;
        default:
            ereport(FATAL, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("control file contains invalid database cluster state"));
    }
}

/* The shared counters from a checkpoint, as a start after it must see them. */
static void
RestoreCountersFromCheckpoint(const CheckPoint *checkpoint)
{
    TransamVariables->nextFullXid = checkpoint->next_xid;
    TransamVariables->nextObjectId = checkpoint->next_oid;
    TransamVariables->oidsLogged = 0;
    MultiXactSetNextMXact(checkpoint->next_multi, checkpoint->next_multi_offset);
    AdvanceOldestClogXid(checkpoint->oldest_xid);
    SetTransactionIdLimit(checkpoint->oldest_xid, checkpoint->oldest_xid_db);
    SetMultiXactIdLimit(checkpoint->oldest_multi, checkpoint->oldest_multi_db, true);
    SetCommitTsLimit(checkpoint->oldest_commit_ts_xid, checkpoint->newest_commit_ts_xid);
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->checkpoint_full_xid = U64FromFullTransactionId(checkpoint->next_xid);
    SpinLockRelease(&XLogCtl->info_lock);
}

/*
 * Insertion continues at resume: the valid part of the last page read goes back into its
 * buffer, and everything before resume counts as written and flushed.
 */
static void
PrepareInsertionAt(XLogRecPtr resume, XLogRecPtr last_record, const char *last_page,
                   XLogRecPtr last_page_begin, TimeLineID tli)
{
    XLogCtl->current_byte_pos = LSNToUsableBytePos(resume);
    XLogCtl->prev_byte_pos = LSNToUsableBytePos(last_record);

    XLogRecPtr page_begin = XLogPageStart(resume);
    LWLockAcquire(WALBufMappingLock, LWMODE_EXCLUSIVE);
    if (resume % XLOG_BLCKSZ != 0) {
        int idx = XLogRecPtrToBufIdx(page_begin);
        char *page = XLogCtl->pages + (Size) idx * XLOG_BLCKSZ;
        uint32 valid = resume - page_begin;
        Assert(last_page_begin == page_begin);
        memcpy(page, last_page, valid);
        memset(page + valid, 0, XLOG_BLCKSZ - valid);
        atomic_write(&XLogCtl->page_ends[idx], page_begin + XLOG_BLCKSZ);
        XLogCtl->initialized_upto = page_begin + XLOG_BLCKSZ;
    } else {
        XLogCtl->initialized_upto = resume;
    }
    LWLockRelease(WALBufMappingLock);

    atomic_write(&XLogCtl->inserted_upto, resume);
    atomic_write(&XLogCtl->written_upto, resume);
    atomic_write(&XLogCtl->flushed_upto, resume);
    LogwrtResult.Write = LogwrtResult.Flush = resume;
    XLogCtl->requested_write = XLogCtl->requested_flush = resume;
}

void
StartupXLOG(void)
{
    CurrentResourceOwner = AuxProcessResourceOwner;

    if (ControlRecord->checkpoint_location % XLOG_BLCKSZ < SizeOfXLogShortPHD)
        ereport(FATAL, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("control file contains invalid checkpoint location"));
    ReportLastStop();
    ValidateXLOGDirectoryStructure();
    if (!IsBootstrapProcessingMode())
        begin_startup_progress_phase();

    bool did_crash = false;
    if (ControlRecord->state != DB_SHUTDOWNED &&
        ControlRecord->state != DB_SHUTDOWNED_IN_RECOVERY) {
        RemoveTempXlogFiles();
        SyncDataDirectory();
        did_crash = true;
    }

    bool was_shutdown = false, have_backup_label = false, have_tblspc_map = false;
    InitWalRecovery(ControlRecord, &was_shutdown, &have_backup_label, &have_tblspc_map);

    CheckPoint checkpoint = ControlRecord->checkpoint_copy;
    RestoreCountersFromCheckpoint(&checkpoint);

    RelationCacheInitFileRemove();
    StartupReplicationSlots();
    StartupReorderBuffer();
    StartupCLOG();
    StartupMultiXact();
    if (ControlRecord->track_commit_timestamp)
        StartupCommitTs();
    StartupReplicationOrigin();

    __atomic_store_n(&XLogCtl->unlogged_lsn,
                     ControlRecord->state == DB_SHUTDOWNED ? ControlRecord->unlogged_lsn
                                                           : FirstNormalUnloggedLSN,
                     __ATOMIC_SEQ_CST);

    restoreTwoPhaseData();
    if (did_crash)
        qzstat_discard_stats();
    else
        qzstat_restore_stats();

    RedoRecPtr = XLogCtl->insert_redo = checkpoint.redo;
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->redo = checkpoint.redo;
    SpinLockRelease(&XLogCtl->info_lock);
    bool last_full_page_writes = checkpoint.full_page_writes;
    doPageWrites = last_full_page_writes;

    bool performed_recovery = false;
    if (InRecovery) {
        SetRecoveryState(ArchiveRecoveryRequested ? RECOVERY_STATE_ARCHIVE : RECOVERY_STATE_CRASH);
        LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
        RewriteControlFile();
        LWLockRelease(ControlFileLock);
        if (ArchiveRecoveryRequested) {
            LocalMinRecoveryPoint = ControlRecord->min_recovery_point;
            LocalMinRecoveryPointTLI = ControlRecord->min_recovery_point_tli;
        } else {
            LocalMinRecoveryPoint = InvalidXLogRecPtr;
            LocalMinRecoveryPointTLI = 0;
        }
        CheckRequiredParameterValues();
        PerformWalRecovery();
        performed_recovery = true;
    }

    EndOfWalRecoveryInfo *end_of_recovery = FinishWalRecovery();
    set_ps_display("");

    if (performed_recovery) {
        if (ArchiveRecoveryRequested || ControlRecord->backup_end_required) {
            if (end_of_recovery->endOfLog < LocalMinRecoveryPoint ||
                ControlRecord->backup_start_point != InvalidXLogRecPtr) {
                if (ControlRecord->backup_start_point != InvalidXLogRecPtr ||
                    ControlRecord->backup_end_required)
                    ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("WAL ends before end of online backup"),
                            errhint("All WAL generated while online backup was taken must be "
                                    "available at recovery."));
                ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("WAL ends before consistent recovery point"));
            }
        }
    }

    TransactionId oldest_active = PrescanPreparedTransactions(nullptr, nullptr);
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    XLogCtl->install_segment_active = true;
    LWLockRelease(ControlFileLock);

    /* Only timeline 1 so far: archive recovery, which chooses a new one, is not built. */
    TimeLineID new_tli = end_of_recovery->lastRecTLI;
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->insert_timeline = new_tli;
    XLogCtl->prev_timeline = end_of_recovery->lastRecTLI;
    SpinLockRelease(&XLogCtl->info_lock);

    XLogRecPtr resume = end_of_recovery->endOfLog;
    if (end_of_recovery->missingContrecPtr != InvalidXLogRecPtr)
        resume = end_of_recovery->missingContrecPtr;
    PrepareInsertionAt(resume, end_of_recovery->lastRec, end_of_recovery->lastPage,
                       end_of_recovery->lastPageBeginPtr, new_tli);

    PreallocateNextSegment(resume, new_tli);
    InRecovery = false;
    LWLockAcquire(WALWriteLock, LWMODE_EXCLUSIVE);
    XLogCtl->last_seg_switch_time = (int64) time(nullptr);
    XLogCtl->last_seg_switch_lsn = resume;
    LWLockRelease(WALWriteLock);

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    TransamVariables->latestCompletedFullXid =
        PreviousFullTransactionId(TransamVariables->nextFullXid);
    LWLockRelease(ProcArrayLock);

    /* The hot-standby environment, which would have started it, is not built. */
    StartupSUBTRANS(oldest_active);
    TrimCLOG();
    TrimMultiXact();
    RecoverPreparedTransactions();
    ShutdownWalRecovery();

    EnableLocalLogInsert();
    if (end_of_recovery->abortedRecPtr != InvalidXLogRecPtr)
        CreateOverwriteContrecordRecord(end_of_recovery->abortedRecPtr,
                                        end_of_recovery->missingContrecPtr, new_tli);

    WALInsertLockAcquireAll();
    XLogCtl->full_page_writes = last_full_page_writes;
    WALInsertLockRelease();
    UpdateFullPageWrites();

    if (performed_recovery)
        RequestCheckpoint(CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE | CHECKPOINT_WAIT);

    LogParameterChanges();
    CompleteCommitTsInitialization();

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    ControlRecord->state = DB_IN_PRODUCTION;
    SetRecoveryState(RECOVERY_STATE_DONE);
    RewriteControlFile();
    LWLockRelease(ControlFileLock);

    WalSndWakeup(true, true);
}

void
ShutdownXLOG(int code, Datum arg)
{
    CurrentResourceOwner = AuxProcessResourceOwner;
    ereport(IsUnderOverhold ? LOG : NOTICE, errmsg("shutting down"));

    WalSndInitStopping();
    WalSndWaitStopping();

    if (RecoveryInProgress()) {
        CreateRestartPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE);
    } else {
        if (XLogArchiveMode != ARCHIVE_MODE_OFF)
            RequestXLogSwitch(false);
        CreateCheckPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE);
    }
}

/* ----------------------------------------------------------------
 * Checkpoints and restartpoints
 * ----------------------------------------------------------------
 */


void
ComputeCheckpointSegments(void)
{
    int segment_mb = wal_segment_size / (1024 * 1024);
    if (segment_mb <= 0)
        segment_mb = 1;
    double target = (double) (max_wal_size_mb / segment_mb) / (1.0 + CheckPointCompletionTarget);
    CheckPointSegments = (int) target;
    if (CheckPointSegments < 1)
        CheckPointSegments = 1;
}

void
assign_max_wal_size(int newval, void *extra)
{
    max_wal_size_mb = newval;
    ComputeCheckpointSegments();
}

void
assign_checkpoint_completion_target(double newval, void *extra)
{
    CheckPointCompletionTarget = newval;
    ComputeCheckpointSegments();
}

bool
check_wal_segment_size(int *newval, void **extra, GucSource source)
{
    if (!IsValidWalSegSize(*newval)) {
        GUC_check_errdetail("The WAL segment size must be a power of two between 1 MB and 1 GB.");
        return false;
    }
    return true;
}

bool
XLogCheckpointNeeded(XLogSegNo new_segno)
{
    XLogSegNo redo_segno = XLByteToSeg(RedoRecPtr, wal_segment_size);
    return new_segno >= redo_segno + (uint64) CheckPointSegments - 1;
}

static void
UpdateCheckpointDistance(uint64 bytes)
{
    PrevCheckPointDistance = (double) bytes;
    if (CheckPointDistanceEstimate < (double) bytes)
        CheckPointDistanceEstimate = (double) bytes;
    else
        CheckPointDistanceEstimate = 0.90 * CheckPointDistanceEstimate + 0.10 * (double) bytes;
}

/* Lowers *segno to the oldest segment that slots, summarisation or wal_keep_size still need. */
static void
ComputeKeepSegment(XLogRecPtr position, XLogSegNo *segno)
{
    XLogSegNo current = XLByteToSeg(position, wal_segment_size);
    XLogSegNo candidate = current;

    XLogRecPtr slot_min = XLogGetReplicationSlotMinimumLSN();
    if (slot_min != InvalidXLogRecPtr && slot_min < position) {
        candidate = XLByteToSeg(slot_min, wal_segment_size);
        if (max_slot_wal_keep_size_mb >= 0 && !IsBinaryUpgrade) {
            uint64 limit = ConvertToXSegs(max_slot_wal_keep_size_mb);
            if (current - candidate > limit)
                candidate = current - limit;
        }
    }

    XLogRecPtr unsummarized = GetOldestUnsummarizedLSN(nullptr, nullptr);
    if (unsummarized != InvalidXLogRecPtr) {
        XLogSegNo unsummarized_segno = XLByteToSeg(unsummarized, wal_segment_size);
        if (unsummarized_segno < candidate)
            candidate = unsummarized_segno;
    }

    if (wal_keep_size_mb > 0) {
        uint64 keep = ConvertToXSegs(wal_keep_size_mb);
        if (current - candidate < keep)
            candidate = current <= keep ? 1 : current - keep;
    }

    if (candidate < *segno)
        *segno = candidate;
}

void
PreallocateNextSegment(XLogRecPtr end, TimeLineID tli)
{
    if (!IsInstallXLogFileSegmentActive())
        return;
    uint32 offset = XLogSegmentOffset(end - 1, wal_segment_size);
    if (offset < (uint32) (0.75 * wal_segment_size))
        return;
    bool added;
    char path[MAXQZPATH];
    XLogSegNo segno = XLByteToPrevSeg(end, wal_segment_size) + 1;
    int fd = XLogFileInitInternal(segno, tli, &added, path);
    if (fd >= 0)
        close(fd);
    if (added)
        CheckpointStats.ckpt_segs_added++;
}

static void
LogCheckpointStart(int flags, bool restartpoint)
{
    ereport(LOG, errmsg(restartpoint ? "restartpoint starting:%s%s%s%s%s%s%s%s"
                                     : "checkpoint starting:%s%s%s%s%s%s%s%s",
                        (flags & CHECKPOINT_IS_SHUTDOWN) ? " shutdown" : "",
                        (flags & CHECKPOINT_END_OF_RECOVERY) ? " end-of-recovery" : "",
                        (flags & CHECKPOINT_IMMEDIATE) ? " immediate" : "",
                        (flags & CHECKPOINT_FORCE) ? " force" : "",
                        (flags & CHECKPOINT_WAIT) ? " wait" : "",
                        (flags & CHECKPOINT_CAUSE_XLOG) ? " wal" : "",
                        (flags & CHECKPOINT_CAUSE_TIME) ? " time" : "",
                        (flags & CHECKPOINT_FLUSH_ALL) ? " flush-all" : ""));
}

/* Milliseconds between two times. */
static long
elapsed_ms(TimestampTz start, TimestampTz end)
{
    return end > start ? (long) ((end - start) / 1000) : 0;
}

static void
LogCheckpointEnd(bool restartpoint)
{
    CheckpointStats.ckpt_end_t = GetCurrentTimestamp();
    long write_ms = elapsed_ms(CheckpointStats.ckpt_write_t, CheckpointStats.ckpt_sync_t);
    long sync_ms = elapsed_ms(CheckpointStats.ckpt_sync_t, CheckpointStats.ckpt_sync_end_t);

    if (!log_checkpoints)
        return;

    long total_ms = elapsed_ms(CheckpointStats.ckpt_start_t, CheckpointStats.ckpt_end_t);
    /* Sync times are kept in microseconds and shown rounded up to milliseconds. */
    long longest_ms = (long) ((CheckpointStats.ckpt_longest_sync + 999) / 1000);
    long average_ms = 0;
    if (CheckpointStats.ckpt_sync_rels > 0)
        average_ms = (long) ((CheckpointStats.ckpt_agg_sync_time /
                                  (uint64) CheckpointStats.ckpt_sync_rels +
                              999) /
                             1000);

    ereport(LOG,
            errmsg(restartpoint
                       ? "restartpoint complete: wrote %d buffers (%.1f%%), wrote %d SLRU buffers; "
                         "%d WAL file(s) added, %d removed, %d recycled; write=%ld.%03d s, "
                         "sync=%ld.%03d s, total=%ld.%03d s; sync files=%d, longest=%ld.%03d s, "
                         "average=%ld.%03d s; distance=%d kB, estimate=%d kB; lsn=%X/%X, redo "
                         "lsn=%X/%X"
                       : "checkpoint complete: wrote %d buffers (%.1f%%), wrote %d SLRU buffers; "
                         "%d WAL file(s) added, %d removed, %d recycled; write=%ld.%03d s, "
                         "sync=%ld.%03d s, total=%ld.%03d s; sync files=%d, longest=%ld.%03d s, "
                         "average=%ld.%03d s; distance=%d kB, estimate=%d kB; lsn=%X/%X, redo "
                         "lsn=%X/%X",
                   CheckpointStats.ckpt_bufs_written,
                   (double) CheckpointStats.ckpt_bufs_written * 100 / NBuffers,
                   CheckpointStats.ckpt_slru_written, CheckpointStats.ckpt_segs_added,
                   CheckpointStats.ckpt_segs_removed, CheckpointStats.ckpt_segs_recycled,
                   write_ms / 1000, (int) (write_ms % 1000), sync_ms / 1000,
                   (int) (sync_ms % 1000), total_ms / 1000, (int) (total_ms % 1000),
                   CheckpointStats.ckpt_sync_rels, longest_ms / 1000, (int) (longest_ms % 1000),
                   average_ms / 1000, (int) (average_ms % 1000),
                   (int) (PrevCheckPointDistance / 1024.0),
                   (int) (CheckPointDistanceEstimate / 1024.0),
                   LSN_FORMAT_ARGS(ControlRecord->checkpoint_location),
                   LSN_FORMAT_ARGS(ControlRecord->checkpoint_copy.redo)));
}

static void
set_checkpoint_title(int flags, bool restartpoint, bool reset)
{
    if (!(flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY)))
        return;
    if (reset) {
        set_ps_display("");
        return;
    }
    char title[128];
    qz_snprintf(title, sizeof(title), "performing %s%s%s",
                (flags & CHECKPOINT_END_OF_RECOVERY) ? "end-of-recovery " : "",
                (flags & CHECKPOINT_IS_SHUTDOWN) ? "shutdown " : "",
                restartpoint ? "restartpoint" : "checkpoint");
    set_ps_display(title);
}

/* Waits, absorbing sync requests, until no transaction delays the checkpoint this way. */
static void
WaitForDelayingTransactions(int type, uint32 wait_event)
{
    int count;
    VirtualXactId *vxids = GetVirtualXIDsDelayingChkpt(&count, type);
    if (count > 0) {
        while (HaveVirtualXIDsDelayingChkpt(vxids, count, type)) {
            AbsorbSyncRequests();
            qzstat_report_wait_start(wait_event);
            qz_usleep(10000L);
            qzstat_report_wait_end();
        }
    }
    pfree(vxids);
}

static void
CheckPointSubsystems(XLogRecPtr redo, int flags)
{
    CheckPointRelationMap();
    CheckPointReplicationSlots((flags & CHECKPOINT_IS_SHUTDOWN) != 0);
    CheckPointSnapBuild();
    CheckPointLogicalRewriteHeap();
    CheckPointReplicationOrigin();

    CheckpointStats.ckpt_write_t = GetCurrentTimestamp();
    CheckPointCLOG();
    CheckPointCommitTs();
    CheckPointSUBTRANS();
    CheckPointMultiXact();
    CheckPointPredicate();
    CheckPointBuffers(flags);

    CheckpointStats.ckpt_sync_t = GetCurrentTimestamp();
    ProcessSyncRequests();
    CheckpointStats.ckpt_sync_end_t = GetCurrentTimestamp();

    CheckPointTwoPhase(redo);
}

/* Removes or recycles the segments nobody needs any more, keeping those from keep_from. */
static void
RemoveUnneededSegments(XLogRecPtr keep_position, XLogRecPtr redo, XLogRecPtr end,
                       TimeLineID tli)
{
    XLogSegNo segno = XLByteToSeg(redo, wal_segment_size);
    ComputeKeepSegment(keep_position, &segno);
    XLogSegNo oldest_needed = segno;
    if (InvalidateObsoleteReplicationSlots(RS_INVAL_WAL_REMOVED | RS_INVAL_IDLE_TIMEOUT,
                                           oldest_needed, InvalidOid, InvalidTransactionId)) {
        segno = XLByteToSeg(redo, wal_segment_size);
        ComputeKeepSegment(keep_position, &segno);
    }
    if (segno > 0)
        RemoveOldXlogFiles(segno - 1, redo, end, tli);
}

bool
CreateCheckPoint(int flags)
{
    bool shutdown = (flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY)) != 0;

    if (RecoveryInProgress() && !(flags & CHECKPOINT_END_OF_RECOVERY))
        elog(ERROR, "can't create a checkpoint during recovery");

    memset(&CheckpointStats, 0, sizeof(CheckpointStats));
    CheckpointStats.ckpt_start_t = GetCurrentTimestamp();
    SyncPreCheckpoint();

    START_CRIT_SECTION();

    if (shutdown) {
        LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
        ControlRecord->state = DB_SHUTDOWNING;
        RewriteControlFile();
        LWLockRelease(ControlFileLock);
    }

    CheckPoint checkpoint;
    memset(&checkpoint, 0, sizeof(checkpoint));
    checkpoint.time = (int64) time(nullptr);
    if (!shutdown && wal_level >= WAL_LEVEL_REPLICA)
        checkpoint.oldest_active_xid = GetOldestActiveTransactionId();

    /* Nothing important logged since the last checkpoint: an idle system needs none. */
    XLogRecPtr last_important = GetLastImportantRecPtr();
    if (!(flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_FORCE))) {
        if (last_important == ControlRecord->checkpoint_location) {
            END_CRIT_SECTION();
            ereport(DEBUG1, errmsg_internal("checkpoint skipped because system is idle"));
            return false;
        }
    }

    int previous_insert_allowed = -1;
    if (flags & CHECKPOINT_END_OF_RECOVERY)
        previous_insert_allowed = EnableLocalLogInsert();

    checkpoint.timeline = XLogCtl->insert_timeline;
    if (flags & CHECKPOINT_END_OF_RECOVERY) {
        SpinLockAcquire(&XLogCtl->info_lock);
        checkpoint.prev_timeline = XLogCtl->prev_timeline;
        SpinLockRelease(&XLogCtl->info_lock);
    } else {
        checkpoint.prev_timeline = checkpoint.timeline;
    }

    WALInsertLockAcquireAll();
    checkpoint.full_page_writes = XLogCtl->full_page_writes;
    checkpoint.wal_level = wal_level;
    if (shutdown) {
        XLogRecPtr position = UsableBytePosToLSN(XLogCtl->current_byte_pos);
        /* At a page start the first record comes after the page header. */
        if (position % XLOG_BLCKSZ == 0)
            position += XLogSegmentOffset(position, wal_segment_size) == 0 ? SizeOfXLogLongPHD
                                                                          : SizeOfXLogShortPHD;
        checkpoint.redo = position;
        XLogCtl->insert_redo = RedoRecPtr = position;
    }
    WALInsertLockRelease();

    if (!shutdown) {
        /* Insertion continues meanwhile: the redo record's start is the redo point. */
        int level = wal_level;
        XLogBeginInsert();
        XLogRegisterData(&level, sizeof(level));
        XLogInsert(RM_XLOG_ID, XLOG_CHECKPOINT_REDO);
        checkpoint.redo = RedoRecPtr;
    }

    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->redo = checkpoint.redo;
    SpinLockRelease(&XLogCtl->info_lock);

    if (log_checkpoints)
        LogCheckpointStart(flags, false);
    set_checkpoint_title(flags, false, false);

    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    checkpoint.next_xid = TransamVariables->nextFullXid;
    checkpoint.oldest_xid = TransamVariables->oldestXid;
    checkpoint.oldest_xid_db = TransamVariables->oldestXidDatabase;
    LWLockRelease(XidGenLock);

    LWLockAcquire(CommitTsLock, LWMODE_SHARED);
    checkpoint.oldest_commit_ts_xid = TransamVariables->oldestCommitTsXid;
    checkpoint.newest_commit_ts_xid = TransamVariables->newestCommitTsXid;
    LWLockRelease(CommitTsLock);

    LWLockAcquire(OidGenLock, LWMODE_SHARED);
    checkpoint.next_oid = TransamVariables->nextObjectId;
    if (!shutdown)
        checkpoint.next_oid += TransamVariables->oidsLogged;
    LWLockRelease(OidGenLock);

    MultiXactGetCheckptMulti(shutdown, &checkpoint.next_multi, &checkpoint.next_multi_offset,
                             &checkpoint.oldest_multi, &checkpoint.oldest_multi_db);

    END_CRIT_SECTION();

    WaitForDelayingTransactions(DELAY_CHKPT_START, WAIT_EVENT_CHECKPOINT_DELAY_START);
    CheckPointSubsystems(checkpoint.redo, flags);
    WaitForDelayingTransactions(DELAY_CHKPT_COMPLETE, WAIT_EVENT_CHECKPOINT_DELAY_COMPLETE);

    if (!shutdown && wal_level >= WAL_LEVEL_REPLICA)
        LogStandbySnapshot();

    START_CRIT_SECTION();

    XLogBeginInsert();
    XLogRegisterData(&checkpoint, sizeof(checkpoint));
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, shutdown ? XLOG_CHECKPOINT_SHUTDOWN
                                                     : XLOG_CHECKPOINT_ONLINE);
    XLogRecPtr record_start = ProcLastRecPtr;
    XLogFlush(end);

    if (shutdown) {
        if (flags & CHECKPOINT_END_OF_RECOVERY)
            LocalXLogInsertAllowed = previous_insert_allowed;
        else
            LocalXLogInsertAllowed = 0;
        if (record_start != checkpoint.redo)
            ereport(PANIC, errmsg("concurrent write-ahead log activity while database system is "
                                  "shutting down"));
    }

    XLogRecPtr previous_redo = ControlRecord->checkpoint_copy.redo;

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    if (shutdown)
        ControlRecord->state = DB_SHUTDOWNED;
    ControlRecord->checkpoint_location = record_start;
    ControlRecord->checkpoint_copy = checkpoint;
    ControlRecord->min_recovery_point = InvalidXLogRecPtr;
    ControlRecord->min_recovery_point_tli = 0;
    full_barrier();
    ControlRecord->unlogged_lsn = __atomic_load_n(&XLogCtl->unlogged_lsn, __ATOMIC_SEQ_CST);
    RewriteControlFile();
    LWLockRelease(ControlFileLock);

    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->checkpoint_full_xid = U64FromFullTransactionId(checkpoint.next_xid);
    SpinLockRelease(&XLogCtl->info_lock);

    END_CRIT_SECTION();

    WakeupWalSummarizer();
    SyncPostCheckpoint();

    if (previous_redo != InvalidXLogRecPtr)
        UpdateCheckpointDistance(RedoRecPtr - previous_redo);

    RemoveUnneededSegments(end, RedoRecPtr, end, checkpoint.timeline);

    if (!shutdown)
        PreallocateNextSegment(end, checkpoint.timeline);

    if (!RecoveryInProgress())
        TruncateSUBTRANS(GetOldestTransactionIdConsideredRunning());

    LogCheckpointEnd(false);
    if (shutdown)
        set_checkpoint_title(flags, false, true);
    return true;
}

void
RecoveryRestartPoint(const CheckPoint *checkpoint, XLogReaderState *record)
{
    if (XLogHaveInvalidPages()) {
        ereport(DEBUG2,
                errmsg_internal("could not record restart point at %X/%X because there are "
                                "unresolved references to invalid pages",
                                LSN_FORMAT_ARGS(checkpoint->redo)));
        return;
    }
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->last_checkpoint_pos = record->ReadRecPtr;
    XLogCtl->last_checkpoint_end = record->EndRecPtr;
    XLogCtl->last_checkpoint_copy = *checkpoint;
    SpinLockRelease(&XLogCtl->info_lock);
}

bool
CreateRestartPoint(int flags)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogRecPtr candidate_start = XLogCtl->last_checkpoint_pos;
    XLogRecPtr candidate_end = XLogCtl->last_checkpoint_end;
    CheckPoint candidate = XLogCtl->last_checkpoint_copy;
    SpinLockRelease(&XLogCtl->info_lock);

    if (!RecoveryInProgress()) {
        ereport(DEBUG2, errmsg_internal("skipping restartpoint, recovery has already ended"));
        return false;
    }

    if (candidate_start == InvalidXLogRecPtr ||
        candidate.redo <= ControlRecord->checkpoint_copy.redo) {
        ereport(DEBUG2, errmsg_internal("skipping restartpoint, already performed at %X/%X",
                                        LSN_FORMAT_ARGS(candidate.redo)));
        UpdateMinRecoveryPoint(InvalidXLogRecPtr, true);
        if (flags & CHECKPOINT_IS_SHUTDOWN) {
            LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
            ControlRecord->state = DB_SHUTDOWNED_IN_RECOVERY;
            RewriteControlFile();
            LWLockRelease(ControlFileLock);
        }
        return false;
    }

    WALInsertLockAcquireAll();
    XLogCtl->insert_redo = RedoRecPtr = candidate.redo;
    WALInsertLockRelease();
    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->redo = candidate.redo;
    SpinLockRelease(&XLogCtl->info_lock);

    memset(&CheckpointStats, 0, sizeof(CheckpointStats));
    CheckpointStats.ckpt_start_t = GetCurrentTimestamp();
    if (log_checkpoints)
        LogCheckpointStart(flags, true);
    set_checkpoint_title(flags, true, false);
    CheckPointSubsystems(candidate.redo, flags);

    XLogRecPtr previous_redo = ControlRecord->checkpoint_copy.redo;
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    if (ControlRecord->checkpoint_copy.redo < candidate.redo) {
        ControlRecord->checkpoint_location = candidate_start;
        ControlRecord->checkpoint_copy = candidate;
        if (ControlRecord->state == DB_IN_ARCHIVE_RECOVERY) {
            if (ControlRecord->min_recovery_point < candidate_end) {
                ControlRecord->min_recovery_point = candidate_end;
                ControlRecord->min_recovery_point_tli = candidate.timeline;
                LocalMinRecoveryPoint = candidate_end;
                LocalMinRecoveryPointTLI = candidate.timeline;
            }
            if (flags & CHECKPOINT_IS_SHUTDOWN)
                ControlRecord->state = DB_SHUTDOWNED_IN_RECOVERY;
        }
        RewriteControlFile();
    }
    LWLockRelease(ControlFileLock);

    if (previous_redo != InvalidXLogRecPtr)
        UpdateCheckpointDistance(RedoRecPtr - previous_redo);

    TimeLineID replay_tli;
    XLogRecPtr replay_end = GetXLogReplayRecPtr(&replay_tli);
    XLogRecPtr receive_end = GetWalRcvFlushRecPtr(nullptr, nullptr);
    XLogRecPtr keep_position = receive_end > replay_end ? receive_end : replay_end;
    if (!RecoveryInProgress())
        replay_tli = XLogCtl->insert_timeline;
    RemoveUnneededSegments(keep_position, RedoRecPtr, keep_position, replay_tli);
    PreallocateNextSegment(keep_position, replay_tli);

    if (EnableHotStandby)
        TruncateSUBTRANS(GetOldestTransactionIdConsideredRunning());

    LogCheckpointEnd(true);
    set_checkpoint_title(flags, true, true);

    TimestampTz latest = GetLatestXTime();
    ereport(log_checkpoints ? LOG : DEBUG2,
            errmsg("recovery restart point at %X/%X", LSN_FORMAT_ARGS(candidate.redo)),
            latest != 0 ? errdetail("Last completed transaction was at log time %s.",
                                    timestamptz_to_str(latest))
                        : 0);
    return true;
}

WALAvailability
GetWALAvailability(XLogRecPtr position)
{
    if (position == InvalidXLogRecPtr)
        return WALAVAIL_INVALID_LSN;

    XLogRecPtr current = GetXLogWriteRecPtr();
    XLogSegNo current_segno = XLByteToSeg(current, wal_segment_size);
    XLogSegNo slot_limit = current_segno;
    ComputeKeepSegment(current, &slot_limit);

    XLogSegNo oldest_existing = XLogGetLastRemovedSegno() + 1;
    uint64 keep = ConvertToXSegs(max_wal_size_mb);
    XLogSegNo oldest_within_max = current_segno > keep + 1 ? current_segno - (keep + 1) : 1;

    XLogSegNo target = XLByteToSeg(position, wal_segment_size);
    if (target >= slot_limit)
        return target >= oldest_within_max ? WALAVAIL_RESERVED : WALAVAIL_EXTENDED;
    return target >= oldest_existing ? WALAVAIL_UNRESERVED : WALAVAIL_REMOVED;
}

void
CleanupBackupHistory(void)
{
    DIR *directory = AllocateDir(XLOGDIR);
    struct dirent *entry;
    while ((entry = ReadDir(directory, XLOGDIR)) != nullptr) {
        if (!IsBackupHistoryFileName(entry->d_name))
            continue;
        if (XLogArchiveCheckDone(entry->d_name)) {
            char path[MAXQZPATH];
            elog(DEBUG2, "removing WAL backup history file \"%s\"", entry->d_name);
            qz_snprintf(path, sizeof(path), XLOGDIR "/%s", entry->d_name);
            unlink(path);
            XLogArchiveCleanup(entry->d_name);
        }
    }
    FreeDir(directory);
}

/* ----------------------------------------------------------------
 * Log control records
 * ----------------------------------------------------------------
 */

XLogRecPtr
XLogPutNextOid(Oid nextOid)
{
    XLogBeginInsert();
    XLogRegisterData(&nextOid, sizeof(Oid));
    return XLogInsert(RM_XLOG_ID, XLOG_NEXTOID);
}

XLogRecPtr
XLogRestorePoint(const char *name)
{
    xl_restore_point record;
    memset(&record, 0, sizeof(record));
    record.rp_time = GetCurrentTimestamp();
    strlcpy(record.rp_name, name, MAXFNAMELEN);

    XLogBeginInsert();
    XLogRegisterData(&record, sizeof(record));
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_RESTORE_POINT);
    ereport(LOG, errmsg("restore point \"%s\" created at %X/%X", name, LSN_FORMAT_ARGS(end)));
    return end;
}

XLogRecPtr
CreateEndOfRecoveryRecord(void)
{
    if (!RecoveryInProgress())
        elog(ERROR, "can only be used to end recovery");

    xl_end_of_recovery record;
    memset(&record, 0, sizeof(record));
    record.end_time = GetCurrentTimestamp();
    record.wal_level = wal_level;
    WALInsertLockAcquireAll();
    record.this_timeline = XLogCtl->insert_timeline;
    record.prev_timeline = XLogCtl->prev_timeline;
    WALInsertLockRelease();

    START_CRIT_SECTION();
    XLogBeginInsert();
    XLogRegisterData(&record, sizeof(record));
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_END_OF_RECOVERY);
    XLogFlush(end);

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    ControlRecord->min_recovery_point = end;
    ControlRecord->min_recovery_point_tli = record.this_timeline;
    RewriteControlFile();
    LWLockRelease(ControlFileLock);
    END_CRIT_SECTION();
    return end;
}

XLogRecPtr
CreateOverwriteContrecordRecord(XLogRecPtr aborted, XLogRecPtr page, TimeLineID new_tli)
{
    if (!RecoveryInProgress())
        elog(ERROR, "can only be used at end of recovery");
    if (page % XLOG_BLCKSZ != 0)
        elog(ERROR, "invalid position for missing continuation record %X/%X",
             LSN_FORMAT_ARGS(page));

    XLogRecPtr expected = page + (XLogSegmentOffset(page, wal_segment_size) == 0
                                      ? SizeOfXLogLongPHD
                                      : SizeOfXLogShortPHD);
    XLogRecPtr insert_position = GetXLogInsertRecPtr();
    if (insert_position != expected)
        elog(ERROR, "invalid WAL insert position %X/%X for OVERWRITE_CONTRECORD",
             LSN_FORMAT_ARGS(insert_position));

    xl_overwrite_contrecord record;
    record.overwritten_lsn = aborted;
    record.overwrite_time = GetCurrentTimestamp();

    START_CRIT_SECTION();
    WALInsertLockAcquire();
    XLogPageHeader header = (XLogPageHeader) GetXLogBuffer(page, new_tli);
    header->info |= PAGEHDR_FIRST_IS_OVERWRITE_CONTRECORD;
    WALInsertLockRelease();

    XLogBeginInsert();
    XLogRegisterData(&record, sizeof(record));
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_OVERWRITE_CONTRECORD);
    if (ProcLastRecPtr != expected)
        elog(ERROR, "OVERWRITE_CONTRECORD was inserted to unexpected position %X/%X",
             LSN_FORMAT_ARGS(ProcLastRecPtr));
    XLogFlush(end);
    END_CRIT_SECTION();
    return end;
}

void
UpdateFullPageWrites(void)
{
    if (fullPageWrites == XLogCtl->full_page_writes)
        return;
    bool recovery_in_progress = RecoveryInProgress();

    START_CRIT_SECTION();
    if (fullPageWrites) {
        WALInsertLockAcquireAll();
        XLogCtl->full_page_writes = true;
        WALInsertLockRelease();
    }
    if (XLogStandbyInfoActive() && !recovery_in_progress) {
        bool value = fullPageWrites;
        XLogBeginInsert();
        XLogRegisterData(&value, sizeof(bool));
        XLogInsert(RM_XLOG_ID, XLOG_FPW_CHANGE);
    }
    if (!fullPageWrites) {
        WALInsertLockAcquireAll();
        XLogCtl->full_page_writes = false;
        WALInsertLockRelease();
    }
    END_CRIT_SECTION();
}

void
LogParameterChanges(void)
{
    if (wal_level == ControlRecord->wal_level &&
        wal_log_hints == ControlRecord->wal_log_hints &&
        MaxConnections == ControlRecord->max_connections &&
        max_worker_processes == ControlRecord->max_worker_processes &&
        max_wal_senders == ControlRecord->max_wal_senders &&
        max_prepared_xacts == ControlRecord->max_prepared_xacts &&
        max_locks_per_transaction == ControlRecord->max_locks_per_xact &&
        track_commit_timestamp == ControlRecord->track_commit_timestamp)
        return;

    if (wal_level != ControlRecord->wal_level || XLogIsNeeded()) {
        xl_parameter_change record;
        memset(&record, 0, sizeof(record));
        record.MaxConnections = MaxConnections;
        record.max_worker_processes = max_worker_processes;
        record.max_wal_senders = max_wal_senders;
        record.max_prepared_xacts = max_prepared_xacts;
        record.max_locks_per_xact = max_locks_per_transaction;
        record.wal_level = wal_level;
        record.wal_log_hints = wal_log_hints;
        record.track_commit_timestamp = track_commit_timestamp;
        XLogBeginInsert();
        XLogRegisterData(&record, sizeof(record));
        XLogFlush(XLogInsert(RM_XLOG_ID, XLOG_PARAMETER_CHANGE));
    }

    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    ControlRecord->max_connections = MaxConnections;
    ControlRecord->max_worker_processes = max_worker_processes;
    ControlRecord->max_wal_senders = max_wal_senders;
    ControlRecord->max_prepared_xacts = max_prepared_xacts;
    ControlRecord->max_locks_per_xact = max_locks_per_transaction;
    ControlRecord->wal_level = wal_level;
    ControlRecord->wal_log_hints = wal_log_hints;
    ControlRecord->track_commit_timestamp = track_commit_timestamp;
    RewriteControlFile();
    LWLockRelease(ControlFileLock);
}

void
CheckRequiredParameterValues(void)
{
    if (!ArchiveRecoveryRequested)
        return;
    if (ControlRecord->wal_level == WAL_LEVEL_MINIMAL)
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("WAL was generated with \"wal_level=minimal\", cannot continue recovering"),
                errdetail("This happens if you temporarily set \"wal_level=minimal\" on the "
                          "server."),
                errhint("Use a backup taken after setting \"wal_level\" to higher than "
                        "\"minimal\"."));
    if (EnableHotStandby) {
        RecoveryRequiresIntParameter("max_connections", MaxConnections,
                                     ControlRecord->max_connections);
        RecoveryRequiresIntParameter("max_worker_processes", max_worker_processes,
                                     ControlRecord->max_worker_processes);
        RecoveryRequiresIntParameter("max_wal_senders", max_wal_senders,
                                     ControlRecord->max_wal_senders);
        RecoveryRequiresIntParameter("max_prepared_transactions", max_prepared_xacts,
                                     ControlRecord->max_prepared_xacts);
        RecoveryRequiresIntParameter("max_locks_per_transaction", max_locks_per_transaction,
                                     ControlRecord->max_locks_per_xact);
    }
}

/* The tail that both checkpoint kinds share in replay. */
static void
ReplayCheckpointTail(const CheckPoint *checkpoint, XLogReaderState *record, const char *kind)
{
    LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
    ControlRecord->checkpoint_copy.next_xid = checkpoint->next_xid;
    LWLockRelease(ControlFileLock);

    SpinLockAcquire(&XLogCtl->info_lock);
    XLogCtl->checkpoint_full_xid = U64FromFullTransactionId(checkpoint->next_xid);
    SpinLockRelease(&XLogCtl->info_lock);

    TimeLineID replay_tli;
    (void) GetCurrentReplayRecPtr(&replay_tli);
    if (checkpoint->timeline != replay_tli)
        ereport(PANIC, errmsg("unexpected timeline ID %u (should be %u) in %s checkpoint record",
                              checkpoint->timeline, replay_tli, kind));

    RecoveryRestartPoint(checkpoint, record);
    smgrdestroyall();
}

void
xlog_redo(XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
    const char *data = XLogRecGetData(record);

    switch (info) {
        case XLOG_NEXTOID: {
            Oid next_oid;
            memcpy(&next_oid, data, sizeof(Oid));
            LWLockAcquire(OidGenLock, LWMODE_EXCLUSIVE);
            TransamVariables->nextObjectId = next_oid;
            TransamVariables->oidsLogged = 0;
            LWLockRelease(OidGenLock);
            break;
        }
        case XLOG_CHECKPOINT_SHUTDOWN: {
            CheckPoint checkpoint;
            memcpy(&checkpoint, data, sizeof(CheckPoint));
            LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
            TransamVariables->nextFullXid = checkpoint.next_xid;
            LWLockRelease(XidGenLock);
            LWLockAcquire(OidGenLock, LWMODE_EXCLUSIVE);
            TransamVariables->nextObjectId = checkpoint.next_oid;
            TransamVariables->oidsLogged = 0;
            LWLockRelease(OidGenLock);
            MultiXactSetNextMXact(checkpoint.next_multi, checkpoint.next_multi_offset);
            MultiXactAdvanceOldest(checkpoint.oldest_multi, checkpoint.oldest_multi_db);
            SetTransactionIdLimit(checkpoint.oldest_xid, checkpoint.oldest_xid_db);

            if (ArchiveRecoveryRequested &&
                ControlRecord->backup_start_point != InvalidXLogRecPtr &&
                ControlRecord->backup_end_point == InvalidXLogRecPtr)
                ereport(PANIC, errmsg("online backup was canceled, recovery cannot continue"));

            ReplayCheckpointTail(&checkpoint, record, "shutdown");
            break;
        }
        case XLOG_CHECKPOINT_ONLINE: {
            CheckPoint checkpoint;
            memcpy(&checkpoint, data, sizeof(CheckPoint));
            LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
            if (FullTransactionIdPrecedes(TransamVariables->nextFullXid, checkpoint.next_xid))
                TransamVariables->nextFullXid = checkpoint.next_xid;
            LWLockRelease(XidGenLock);
            MultiXactAdvanceNextMXact(checkpoint.next_multi, checkpoint.next_multi_offset);
            MultiXactAdvanceOldest(checkpoint.oldest_multi, checkpoint.oldest_multi_db);
            if (TransactionIdPrecedes(TransamVariables->oldestXid, checkpoint.oldest_xid))
                SetTransactionIdLimit(checkpoint.oldest_xid, checkpoint.oldest_xid_db);
            ReplayCheckpointTail(&checkpoint, record, "online");
            break;
        }
        case XLOG_END_OF_RECOVERY: {
            xl_end_of_recovery end_record;
            memcpy(&end_record, data, sizeof(end_record));
            TimeLineID replay_tli;
            (void) GetCurrentReplayRecPtr(&replay_tli);
            if (end_record.this_timeline != replay_tli)
                ereport(PANIC,
                        errmsg("unexpected timeline ID %u (should be %u) in end-of-recovery record",
                               end_record.this_timeline, replay_tli));
            break;
        }
        case XLOG_FPI:
        case XLOG_FPI_FOR_HINT:
            for (uint8 block_id = 0; (int) block_id <= XLogRecMaxBlockId(record); block_id++) {
                if (!XLogRecHasBlockImage(record, block_id)) {
                    if (info == XLOG_FPI)
                        elog(ERROR, "XLOG_FPI record did not contain a full-page image");
                    continue;
                }
                Buffer buffer;
                if (XLogReadBufferForRedo(record, block_id, &buffer) != BLK_RESTORED)
                    elog(ERROR, "unexpected XLogReadBufferForRedo result when restoring backup "
                                "block");
                UnlockReleaseBuffer(buffer);
            }
            break;
        case XLOG_PARAMETER_CHANGE: {
            xl_parameter_change change;
            memcpy(&change, data, sizeof(change));
            if (HotStandbyActive() && change.wal_level < WAL_LEVEL_LOGICAL &&
                wal_level >= WAL_LEVEL_LOGICAL)
                InvalidateObsoleteReplicationSlots(RS_INVAL_WAL_LEVEL, 0, InvalidOid,
                                                   InvalidTransactionId);

            LWLockAcquire(ControlFileLock, LWMODE_EXCLUSIVE);
            ControlRecord->max_connections = change.MaxConnections;
            ControlRecord->max_worker_processes = change.max_worker_processes;
            ControlRecord->max_wal_senders = change.max_wal_senders;
            ControlRecord->max_prepared_xacts = change.max_prepared_xacts;
            ControlRecord->max_locks_per_xact = change.max_locks_per_xact;
            ControlRecord->wal_level = change.wal_level;
            ControlRecord->wal_log_hints = change.wal_log_hints;
            if (ArchiveRecoveryRequested) {
                LocalMinRecoveryPoint = ControlRecord->min_recovery_point;
                LocalMinRecoveryPointTLI = ControlRecord->min_recovery_point_tli;
            }
            if (LocalMinRecoveryPoint != InvalidXLogRecPtr &&
                LocalMinRecoveryPoint < record->EndRecPtr) {
                TimeLineID replay_tli;
                (void) GetCurrentReplayRecPtr(&replay_tli);
                ControlRecord->min_recovery_point = record->EndRecPtr;
                ControlRecord->min_recovery_point_tli = replay_tli;
            }
            CommitTsParameterChange(change.track_commit_timestamp,
                                    ControlRecord->track_commit_timestamp);
            ControlRecord->track_commit_timestamp = change.track_commit_timestamp;
            RewriteControlFile();
            LWLockRelease(ControlFileLock);
            CheckRequiredParameterValues();
            break;
        }
        case XLOG_FPW_CHANGE: {
            bool value;
            memcpy(&value, data, sizeof(bool));
            if (!value) {
                SpinLockAcquire(&XLogCtl->info_lock);
                if (XLogCtl->last_fpw_off_pos < record->ReadRecPtr)
                    XLogCtl->last_fpw_off_pos = record->ReadRecPtr;
                SpinLockRelease(&XLogCtl->info_lock);
            }
            lastReplayedFullPageWrites = value;
            break;
        }
        default:
            /* NOOP, SWITCH, RESTORE_POINT, BACKUP_END, OVERWRITE_CONTRECORD, CHECKPOINT_REDO. */
            break;
    }
}

const char *
show_archive_command(void)
{
    return XLogArchiveMode != 0 ? XLogArchiveCommand : "(disabled)";
}

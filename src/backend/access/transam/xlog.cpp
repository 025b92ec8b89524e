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
 * PLACEHOLDER for what the control file, start-up and checkpoints will bring: the server is
 * in recovery only while this process replays the log (InRecovery; there is no shared
 * recovery state yet), StartupXLOG has nothing to replay, the control file is not read
 * (LocalProcessControlFile does nothing), whether pages carry checksums is the
 * data_checksums setting, no checkpoint is ever due (CheckPointSegments stays 1 and the
 * distance estimate 0), and the minimum recovery point is not kept. The record of the next
 * object id is not written yet.
 */
#include "norvex.h"

#include <fcntl.h>
#include <math.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogarchive.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "common/file_utils.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "overhold/checkpointer.h"
#include "qzstat.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/timestamp.h"
#include "utils/wait_event.h"

CheckpointStatsData CheckpointStats;
int CheckPointSegments = 1;

XLogSharedState *XLogCtl = nullptr;
ControlFile *SharedControlFile = nullptr;

XLogRecPtr ProcLastRecPtr = InvalidXLogRecPtr;
XLogRecPtr XactLastRecEnd = InvalidXLogRecPtr;
bool wake_wal_senders = false;

/* The checkpoint code's running estimate of log bytes between checkpoints. */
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
        return;
    }

    ResetProcessLogState();
    memset(XLogCtl, 0, sizeof(XLogSharedState));
    memset(SharedControlFile, 0, sizeof(ControlFile));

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
 * What the control file, start-up and checkpoints will bring
 * ----------------------------------------------------------------
 */

bool
RecoveryInProgress(void)
{
    return InRecovery;
}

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

/* Nothing assigns object ids under a log yet; the record of the next one waits for them. */
void
XLogPutNextOid(Oid nextOid)
{
}

/* There is no log to recover from yet: the start-up has nothing to replay. */
void
StartupXLOG(void)
{
}

/* The control file is not read into memory yet; its presence is checked by the overhold. */
void
LocalProcessControlFile(bool reset)
{
}

void
ShutdownXLOG(int code, Datum arg)
{
}

bool
XLogCheckpointNeeded(XLogSegNo new_segno)
{
    return false;
}

void
UpdateMinRecoveryPoint(XLogRecPtr lsn, bool force)
{
}

void
assign_max_wal_size(int newval, void *extra)
{
}

void
assign_checkpoint_completion_target(double newval, void *extra)
{
}

bool
check_wal_segment_size(int *newval, void **extra, GucSource source)
{
    return true;
}

const char *
show_archive_command(void)
{
    return XLogArchiveMode != 0 ? XLogArchiveCommand : "(disabled)";
}

const char *
show_in_hot_standby(void)
{
    return RecoveryInProgress() ? "on" : "off";
}

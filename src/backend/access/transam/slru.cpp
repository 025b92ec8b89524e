/*
 * slru.cpp
 *    The simple LRU page cache: per-transaction status logs kept in a fixed number of
 *    shared 8,192-byte page buffers and in segment files of 32 pages.
 *
 * Relies on the lightweight locks (bank and buffer locks), the transient-file layer for the
 * segment files, and the checkpointer's sync queue for making written segments durable.
 *
 * Invariants:
 *  - page p is only ever cached in bank p mod nbanks, so one bank lock guards every slot
 *    that may hold it;
 *  - a slot in read or write in progress has its buffer lock held exclusively by the
 *    process doing the I/O; waiting for the I/O is taking that lock after dropping the bank
 *    lock;
 *  - two bank locks are never held together;
 *  - when an I/O fails, the slot is left consistent before the error is raised (a failed
 *    read leaves it empty, a failed write valid and dirty), so a later attempt retries.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/slru.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "port/fileops.h"
#include "qzstat.h"
#include "storage/fd.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/wait_event.h"

/* The open-file cache of one write-all pass. */
#define MAX_WRITEALL_BUFFERS 16

/* The alignment of the page buffers. */
#define SLRU_BUFFER_ALIGN 32

typedef struct SlruWriteAllData
{
    int num_files;
    int fd[MAX_WRITEALL_BUFFERS];
    int64 segno[MAX_WRITEALL_BUFFERS];
} SlruWriteAllData;

typedef SlruWriteAllData *SlruWriteAll;

typedef enum SlruErrorCause
{
    SLRU_OPEN_FAILED,
    SLRU_SEEK_FAILED,
    SLRU_READ_FAILED,
    SLRU_WRITE_FAILED,
    SLRU_FSYNC_FAILED,
    SLRU_CLOSE_FAILED,
} SlruErrorCause;

/* The cause and error number of the last failed I/O, for SlruReportIOError. */
static SlruErrorCause slru_errcause;
static int slru_errno;

int (*slru_close_file)(int fd) = CloseTransientFile;

static void SlruReportIOError(SlruCtl ctl, int64 pageno, TransactionId xid);

/* ----------------------------------------------------------------
 * Sizing and creation
 * ----------------------------------------------------------------
 */

int
SimpleLruAutotuneBuffers(int divisor, int max)
{
    int result = NBuffers / divisor;
    result -= result % SLRU_BANK_SIZE;
    result = Max(result, SLRU_BANK_SIZE);
    return Min(result, max - max % SLRU_BANK_SIZE);
}

Size
SimpleLruShmemSize(int nslots, int nlsns)
{
    int nbanks = nslots / SLRU_BANK_SIZE;

    Size size = MAXALIGN(sizeof(SlruSharedState));
    size += MAXALIGN(nslots * sizeof(char *));
    size += MAXALIGN(nslots * sizeof(SlruPageStatus));
    size += MAXALIGN(nslots * sizeof(bool));
    size += MAXALIGN(nslots * sizeof(int64));
    size += MAXALIGN(nslots * sizeof(int));
    size += MAXALIGN(nbanks * sizeof(int));
    if (nlsns > 0)
        size += MAXALIGN(nslots * nlsns * sizeof(XLogRecPtr));

    /* The padded locks start on a lock-slot boundary. */
    size = TYPEALIGN(LWLOCK_PADDED_SIZE, size);
    size += nslots * sizeof(LWLockPadded);
    size += nbanks * sizeof(LWLockPadded);

    /* The page buffers start on the buffer alignment. */
    size += LWLOCK_PADDED_SIZE + SLRU_BUFFER_ALIGN;
    return size + (Size) nslots * BLCKSZ;
}

/* Hands out the next piece of a block being carved, aligned to align. */
static char *
carve(char **cursor, Size length, Size align)
{
    char *start = (char *) TYPEALIGN(align, *cursor);
    *cursor = start + length;
    return start;
}

void
SimpleLruInit(SlruCtl ctl, const char *name, int nslots, int nlsns, const char *subdir,
              int buffer_tranche_id, int bank_tranche_id, int sync_handler,
              bool long_segment_names)
{
    Assert(nslots > 0 && nslots % SLRU_BANK_SIZE == 0 && nslots <= SLRU_MAX_ALLOWED_BUFFERS);
    int nbanks = nslots / SLRU_BANK_SIZE;

    bool found;
    SlruShared shared =
        (SlruShared) ShmemInitStruct(name, SimpleLruShmemSize(nslots, nlsns), &found);

    if (!found) {
        memset(shared, 0, sizeof(SlruSharedState));
        shared->num_slots = nslots;
        shared->lsn_groups_per_page = nlsns;
        __atomic_store_n(&shared->latest_page_number, (uint64) 0, __ATOMIC_SEQ_CST);
        shared->slru_stats_idx = qzstat_get_slru_index(name);

        char *cursor = (char *) shared + MAXALIGN(sizeof(SlruSharedState));
        shared->page_buffer = (char **) carve(&cursor, nslots * sizeof(char *), MAXIMUM_ALIGNOF);
        shared->page_status = (SlruPageStatus *) carve(&cursor, nslots * sizeof(SlruPageStatus),
                                                       MAXIMUM_ALIGNOF);
        shared->page_dirty = (bool *) carve(&cursor, nslots * sizeof(bool), MAXIMUM_ALIGNOF);
        shared->page_number = (int64 *) carve(&cursor, nslots * sizeof(int64), MAXIMUM_ALIGNOF);
        shared->page_lru_count = (int *) carve(&cursor, nslots * sizeof(int), MAXIMUM_ALIGNOF);
        shared->bank_cur_lru_count = (int *) carve(&cursor, nbanks * sizeof(int), MAXIMUM_ALIGNOF);
        shared->group_lsn = nullptr;
        if (nlsns > 0)
            shared->group_lsn = (XLogRecPtr *) carve(
                &cursor, nslots * nlsns * sizeof(XLogRecPtr), MAXIMUM_ALIGNOF);
        shared->buffer_locks = (LWLockPadded *) carve(&cursor, nslots * sizeof(LWLockPadded),
                                                      LWLOCK_PADDED_SIZE);
        shared->bank_locks = (LWLockPadded *) carve(&cursor, nbanks * sizeof(LWLockPadded),
                                                    LWLOCK_PADDED_SIZE);

        for (int bankno = 0; bankno < nbanks; bankno++) {
            LWLockInitialize(&shared->bank_locks[bankno].lock, bank_tranche_id);
            shared->bank_cur_lru_count[bankno] = 0;
        }
        for (int slotno = 0; slotno < nslots; slotno++) {
            LWLockInitialize(&shared->buffer_locks[slotno].lock, buffer_tranche_id);
            shared->page_buffer[slotno] = carve(&cursor, BLCKSZ, SLRU_BUFFER_ALIGN);
            shared->page_status[slotno] = SLRU_PAGE_EMPTY;
            shared->page_dirty[slotno] = false;
            shared->page_lru_count[slotno] = 0;
        }
        Assert(cursor <= (char *) shared + SimpleLruShmemSize(nslots, nlsns));
    }

    ctl->shared = shared;
    ctl->sync_handler = sync_handler;
    ctl->long_segment_names = long_segment_names;
    ctl->nbanks = (uint16) nbanks;
    strlcpy(ctl->Dir, subdir, sizeof(ctl->Dir));
}

void
SlruPublishBufferCount(const char *name, int *setting, int count)
{
    if (*setting != 0)
        return;
    char text[32];
    qz_snprintf(text, sizeof(text), "%d", count);
    SetConfigOption(name, text, QZC_OVERHOLD, QZC_S_COMPUTED_DEFAULT);
    /* Still 0: an explicit 0 from a stronger source, which the computed value overrides. */
    if (*setting == 0)
        SetConfigOption(name, text, QZC_OVERHOLD, QZC_S_OVERRIDE);
}

bool
check_slru_buffers(const char *name, int *newval)
{
    if (*newval % SLRU_BANK_SIZE == 0)
        return true;
    GUC_check_errdetail("\"%s\" must be a multiple of %d.", name, SLRU_BANK_SIZE);
    return false;
}

/* ----------------------------------------------------------------
 * Slots: recency, choice and waiting
 * ----------------------------------------------------------------
 */

/* A slot used twice in a row does not advance the bank's counter. */
static inline void
SlruRecentlyUsed(SlruShared shared, int slotno)
{
    int bankno = slotno / SLRU_BANK_SIZE;
    int current = shared->bank_cur_lru_count[bankno];
    if (shared->page_lru_count[slotno] != current) {
        shared->bank_cur_lru_count[bankno] = ++current;
        shared->page_lru_count[slotno] = current;
    }
}

static inline void
SlruZeroLSNs(SlruShared shared, int slotno)
{
    if (shared->lsn_groups_per_page > 0)
        memset(&shared->group_lsn[slotno * shared->lsn_groups_per_page], 0,
               shared->lsn_groups_per_page * sizeof(XLogRecPtr));
}

static inline LWLock *
SlruBankLockOfSlot(SlruCtl ctl, int slotno)
{
    return &ctl->shared->bank_locks[slotno / SLRU_BANK_SIZE].lock;
}

/*
 * Waits for the I/O on a slot to end, with the slot's bank lock held exclusively on entry
 * and on return. An I/O whose process failed without cleaning up is cleaned up here.
 */
static void
SlruWaitForIO(SlruCtl ctl, int slotno)
{
    SlruShared shared = ctl->shared;
    LWLock *bank_lock = SlruBankLockOfSlot(ctl, slotno);

    LWLockRelease(bank_lock);
    LWLockAcquire(&shared->buffer_locks[slotno].lock, LWMODE_SHARED);
    LWLockRelease(&shared->buffer_locks[slotno].lock);
    LWLockAcquire(bank_lock, LWMODE_EXCLUSIVE);

    if (shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS ||
        shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS) {
        if (LWLockConditionalAcquire(&shared->buffer_locks[slotno].lock, LWMODE_SHARED)) {
            /* Nobody holds the buffer lock: the I/O failed and was abandoned. */
            if (shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS)
                shared->page_status[slotno] = SLRU_PAGE_EMPTY;
            else {
                shared->page_status[slotno] = SLRU_PAGE_VALID;
                shared->page_dirty[slotno] = true;
            }
            LWLockRelease(&shared->buffer_locks[slotno].lock);
        }
    }
}

static void SlruInternalWritePage(SlruCtl ctl, int slotno, SlruWriteAll fdata);

/*
 * The slot that holds the page, or the one to evict for it (empty or clean); the page's
 * bank lock is held exclusively.
 */
static int
SlruSelectLRUPage(SlruCtl ctl, int64 pageno)
{
    SlruShared shared = ctl->shared;
    int bankno = (int) (pageno % ctl->nbanks);
    int bankstart = bankno * SLRU_BANK_SIZE;
    int bankend = bankstart + SLRU_BANK_SIZE;

    for (;;) {
        for (int slotno = bankstart; slotno < bankend; slotno++)
            if (shared->page_status[slotno] != SLRU_PAGE_EMPTY &&
                shared->page_number[slotno] == pageno)
                return slotno;

        int cur_count = shared->bank_cur_lru_count[bankno]++;
        int best_valid_delta = -1;
        int best_valid_slot = bankstart;
        int64 best_valid_page = 0;
        int best_invalid_delta = -1;
        int best_invalid_slot = bankstart;
        int64 best_invalid_page = 0;
        int64 latest_page = (int64) __atomic_load_n(&shared->latest_page_number,
                                                    __ATOMIC_RELAXED);

        for (int slotno = bankstart; slotno < bankend; slotno++) {
            if (shared->page_status[slotno] == SLRU_PAGE_EMPTY)
                return slotno;

            int delta = cur_count - shared->page_lru_count[slotno];
            if (delta < 0) {
                /* A concurrent touch under a shared lock got ahead of our counter. */
                shared->page_lru_count[slotno] = cur_count;
                delta = 0;
            }
            int64 this_page = shared->page_number[slotno];
            /* The latest page is about to be written to: never evict it. */
            if (this_page == latest_page)
                continue;
            if (shared->page_status[slotno] == SLRU_PAGE_VALID) {
                if (delta > best_valid_delta ||
                    (delta == best_valid_delta && ctl->PagePrecedes(this_page, best_valid_page))) {
                    best_valid_slot = slotno;
                    best_valid_delta = delta;
                    best_valid_page = this_page;
                }
            } else if (delta > best_invalid_delta ||
                       (delta == best_invalid_delta &&
                        ctl->PagePrecedes(this_page, best_invalid_page))) {
                best_invalid_slot = slotno;
                best_invalid_delta = delta;
                best_invalid_page = this_page;
            }
        }

        if (best_valid_delta < 0) {
            SlruWaitForIO(ctl, best_invalid_slot);
            continue;
        }
        if (!shared->page_dirty[best_valid_slot])
            return best_valid_slot;
        SlruInternalWritePage(ctl, best_valid_slot, nullptr);
    }
}

/* ----------------------------------------------------------------
 * File names and physical I/O
 * ----------------------------------------------------------------
 */

int
SlruFileName(SlruCtl ctl, char *path, int64 segno)
{
    if (ctl->long_segment_names)
        return qz_snprintf(path, MAXQZPATH, "%s/%015llX", ctl->Dir, (unsigned long long) segno);
    Assert(segno >= 0 && segno <= (int64) UINT32_MAX);
    return qz_snprintf(path, MAXQZPATH, "%s/%04X", ctl->Dir, (unsigned int) segno);
}

static bool
SlruPhysicalReadPage(SlruCtl ctl, int64 pageno, int slotno)
{
    SlruShared shared = ctl->shared;
    int64 segno = pageno / SLRU_PAGES_PER_SEGMENT;
    off_t offset = (off_t) (pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
    char path[MAXQZPATH];
    SlruFileName(ctl, path, segno);

    int fd = OpenTransientFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT || !InRecovery) {
            slru_errcause = SLRU_OPEN_FAILED;
            slru_errno = errno;
            return false;
        }
        ereport(LOG, errmsg("file \"%s\" doesn't exist, reading as zeroes", path));
        memset(shared->page_buffer[slotno], 0, BLCKSZ);
        return true;
    }

    errno = 0;
    qzstat_report_wait_start(WAIT_EVENT_SLRU_READ);
    ssize_t nread = qz_pread(fd, shared->page_buffer[slotno], BLCKSZ, offset);
    qzstat_report_wait_end();
    if (nread != BLCKSZ) {
        slru_errcause = SLRU_READ_FAILED;
        slru_errno = errno;
        CloseTransientFile(fd);
        return false;
    }

    if (slru_close_file(fd) != 0) {
        slru_errcause = SLRU_CLOSE_FAILED;
        slru_errno = errno;
        return false;
    }
    return true;
}

/*
 * Writes the slot's page to its segment file; false with the cause recorded on failure.
 * Within a batch the descriptor stays open in the batch, which the caller closes.
 */
static bool
SlruPhysicalWritePage(SlruCtl ctl, int64 pageno, int slotno, SlruWriteAll fdata)
{
    SlruShared shared = ctl->shared;
    int64 segno = pageno / SLRU_PAGES_PER_SEGMENT;
    off_t offset = (off_t) (pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
    int fd = -1;

    qzstat_count_slru_page_written(shared->slru_stats_idx);

    /* An asynchronously committed page must not reach disk before its commit records. */
    if (shared->group_lsn != nullptr) {
        XLogRecPtr max_lsn = InvalidXLogRecPtr;
        XLogRecPtr *lsns = &shared->group_lsn[slotno * shared->lsn_groups_per_page];
        for (int i = 0; i < shared->lsn_groups_per_page; i++)
            max_lsn = Max(max_lsn, lsns[i]);
        if (max_lsn != InvalidXLogRecPtr) {
            START_CRIT_SECTION();
            XLogFlush(max_lsn);
            END_CRIT_SECTION();
        }
    }

    if (fdata != nullptr)
        for (int i = 0; i < fdata->num_files; i++)
            if (fdata->segno[i] == segno) {
                fd = fdata->fd[i];
                break;
            }

    if (fd < 0) {
        char path[MAXQZPATH];
        SlruFileName(ctl, path, segno);
        /* Any page of a segment may be the first written: no exclusive create, no truncation. */
        fd = OpenTransientFile(path, O_RDWR | O_CREAT);
        if (fd < 0) {
            slru_errcause = SLRU_OPEN_FAILED;
            slru_errno = errno;
            return false;
        }
        if (fdata != nullptr) {
            if (fdata->num_files < MAX_WRITEALL_BUFFERS) {
                fdata->fd[fdata->num_files] = fd;
                fdata->segno[fdata->num_files] = segno;
                fdata->num_files++;
            } else
                fdata = nullptr; /* the cache is full: this one is a single write */
        }
    }

    errno = 0;
    qzstat_report_wait_start(WAIT_EVENT_SLRU_WRITE);
    ssize_t nwritten = qz_pwrite(fd, shared->page_buffer[slotno], BLCKSZ, offset);
    qzstat_report_wait_end();
    if (nwritten != BLCKSZ) {
        if (errno == 0)
            errno = ENOSPC;
        slru_errcause = SLRU_WRITE_FAILED;
        slru_errno = errno;
        if (fdata == nullptr)
            CloseTransientFile(fd);
        return false;
    }

    if (ctl->sync_handler != SYNC_HANDLER_NONE) {
        FileTag tag;
        memset(&tag, 0, sizeof(tag));
        tag.handler = (int16) ctl->sync_handler;
        tag.segment = (uint64) segno;
        if (!RegisterSyncRequest(&tag, SYNC_REQUEST, false)) {
            /* The checkpointer's queue is full: make the file durable ourselves. */
            qzstat_report_wait_start(WAIT_EVENT_SLRU_SYNC);
            if (qz_fsync(fd) != 0) {
                qzstat_report_wait_end();
                slru_errcause = SLRU_FSYNC_FAILED;
                slru_errno = errno;
                if (fdata == nullptr)
                    CloseTransientFile(fd);
                return false;
            }
            qzstat_report_wait_end();
        }
    }

    if (fdata == nullptr && slru_close_file(fd) != 0) {
        slru_errcause = SLRU_CLOSE_FAILED;
        slru_errno = errno;
        return false;
    }
    return true;
}

static void
SlruReportIOError(SlruCtl ctl, int64 pageno, TransactionId xid)
{
    int64 segno = pageno / SLRU_PAGES_PER_SEGMENT;
    int offset = (int) (pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
    char path[MAXQZPATH];
    SlruFileName(ctl, path, segno);
    errno = slru_errno;

    switch (slru_errcause) {
        case SLRU_OPEN_FAILED:
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not access status of transaction %u", xid),
                    errdetail("Could not open file \"%s\": %m.", path));
            break;
        case SLRU_SEEK_FAILED:
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not access status of transaction %u", xid),
                    errdetail("Could not seek in file \"%s\" to offset %d: %m.", path, offset));
            break;
        case SLRU_READ_FAILED:
            if (errno != 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("Could not read from file \"%s\" at offset %d: %m.", path,
                                  offset));
            else
                ereport(ERROR, errmsg("could not access status of transaction %u", xid),
                        errdetail("Could not read from file \"%s\" at offset %d: read too few bytes.",
                                  path, offset));
            break;
        case SLRU_WRITE_FAILED:
            if (errno != 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("Could not write to file \"%s\" at offset %d: %m.", path,
                                  offset));
            else
                ereport(ERROR, errmsg("could not access status of transaction %u", xid),
                        errdetail("Could not write to file \"%s\" at offset %d: wrote too few bytes.",
                                  path, offset));
            break;
        case SLRU_FSYNC_FAILED:
            ereport(data_sync_elevel(ERROR), errcode_for_file_access(),
                    errmsg("could not access status of transaction %u", xid),
                    errdetail("Could not fsync file \"%s\": %m.", path));
            break;
        case SLRU_CLOSE_FAILED:
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not access status of transaction %u", xid),
                    errdetail("Could not close file \"%s\": %m.", path));
            break;
        default:
            elog(ERROR, "unrecognized SimpleLru error cause: %d", (int) slru_errcause);
            break;
    }
}

/* ----------------------------------------------------------------
 * Reading, zeroing and writing pages
 * ----------------------------------------------------------------
 */

int
SimpleLruZeroPage(SlruCtl ctl, int64 pageno)
{
    SlruShared shared = ctl->shared;
    Assert(LWLockHeldByMeInMode(SimpleLruGetBankLock(ctl, pageno), LWMODE_EXCLUSIVE));

    int slotno = SlruSelectLRUPage(ctl, pageno);
    Assert(shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
           (shared->page_status[slotno] == SLRU_PAGE_VALID && !shared->page_dirty[slotno]) ||
           shared->page_number[slotno] == pageno);

    shared->page_number[slotno] = pageno;
    shared->page_status[slotno] = SLRU_PAGE_VALID;
    shared->page_dirty[slotno] = true;
    SlruRecentlyUsed(shared, slotno);
    memset(shared->page_buffer[slotno], 0, BLCKSZ);
    SlruZeroLSNs(shared, slotno);
    SimpleLruSetLatestPage(ctl, pageno);
    qzstat_count_slru_page_zeroed(shared->slru_stats_idx);
    return slotno;
}

int
SimpleLruReadPage(SlruCtl ctl, int64 pageno, bool write_ok, TransactionId xid)
{
    SlruShared shared = ctl->shared;
    LWLock *bank_lock = SimpleLruGetBankLock(ctl, pageno);
    Assert(LWLockHeldByMeInMode(bank_lock, LWMODE_EXCLUSIVE));

    for (;;) {
        int slotno = SlruSelectLRUPage(ctl, pageno);

        if (shared->page_number[slotno] == pageno &&
            shared->page_status[slotno] != SLRU_PAGE_EMPTY) {
            if (shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS ||
                (shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS && !write_ok)) {
                SlruWaitForIO(ctl, slotno);
                continue;
            }
            SlruRecentlyUsed(shared, slotno);
            qzstat_count_slru_page_hit(shared->slru_stats_idx);
            return slotno;
        }

        /* Claim the slot, then read without the bank lock. */
        shared->page_number[slotno] = pageno;
        shared->page_status[slotno] = SLRU_PAGE_READ_IN_PROGRESS;
        shared->page_dirty[slotno] = false;
        LWLockAcquire(&shared->buffer_locks[slotno].lock, LWMODE_EXCLUSIVE);
        LWLockRelease(bank_lock);

        bool ok = SlruPhysicalReadPage(ctl, pageno, slotno);
        SlruZeroLSNs(shared, slotno);

        LWLockAcquire(bank_lock, LWMODE_EXCLUSIVE);
        Assert(shared->page_number[slotno] == pageno &&
               shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS &&
               !shared->page_dirty[slotno]);
        shared->page_status[slotno] = ok ? SLRU_PAGE_VALID : SLRU_PAGE_EMPTY;
        LWLockRelease(&shared->buffer_locks[slotno].lock);

        if (!ok)
            SlruReportIOError(ctl, pageno, xid);

        SlruRecentlyUsed(shared, slotno);
        qzstat_count_slru_page_read(shared->slru_stats_idx);
        return slotno;
    }
}

int
SimpleLruReadPage_ReadOnly(SlruCtl ctl, int64 pageno, TransactionId xid)
{
    SlruShared shared = ctl->shared;
    LWLock *bank_lock = SimpleLruGetBankLock(ctl, pageno);
    int bankstart = (int) (pageno % ctl->nbanks) * SLRU_BANK_SIZE;
    int bankend = bankstart + SLRU_BANK_SIZE;

    LWLockAcquire(bank_lock, LWMODE_SHARED);
    for (int slotno = bankstart; slotno < bankend; slotno++) {
        if (shared->page_status[slotno] != SLRU_PAGE_EMPTY &&
            shared->page_status[slotno] != SLRU_PAGE_READ_IN_PROGRESS &&
            shared->page_number[slotno] == pageno) {
            /*
             * Under the shared lock the counters may race; a lost update only makes the
             * slot look a little older, which the choice of a victim tolerates.
             */
            SlruRecentlyUsed(shared, slotno);
            qzstat_count_slru_page_hit(shared->slru_stats_idx);
            return slotno;
        }
    }
    LWLockRelease(bank_lock);
    LWLockAcquire(bank_lock, LWMODE_EXCLUSIVE);
    return SimpleLruReadPage(ctl, pageno, true, xid);
}

static void
SlruInternalWritePage(SlruCtl ctl, int slotno, SlruWriteAll fdata)
{
    SlruShared shared = ctl->shared;
    int64 pageno = shared->page_number[slotno];
    LWLock *bank_lock = SlruBankLockOfSlot(ctl, slotno);

    while (shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS &&
           shared->page_number[slotno] == pageno)
        SlruWaitForIO(ctl, slotno);

    if (!shared->page_dirty[slotno] || shared->page_status[slotno] != SLRU_PAGE_VALID ||
        shared->page_number[slotno] != pageno)
        return;

    shared->page_status[slotno] = SLRU_PAGE_WRITE_IN_PROGRESS;
    shared->page_dirty[slotno] = false;
    LWLockAcquire(&shared->buffer_locks[slotno].lock, LWMODE_EXCLUSIVE);
    LWLockRelease(bank_lock);

    bool ok = SlruPhysicalWritePage(ctl, pageno, slotno, fdata);

    /* A batch whose write failed is closed: the error ends the pass. */
    if (!ok && fdata != nullptr) {
        for (int i = 0; i < fdata->num_files; i++)
            CloseTransientFile(fdata->fd[i]);
        fdata->num_files = 0;
    }

    LWLockAcquire(bank_lock, LWMODE_EXCLUSIVE);
    Assert(shared->page_number[slotno] == pageno &&
           shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS);
    if (!ok)
        shared->page_dirty[slotno] = true;
    shared->page_status[slotno] = SLRU_PAGE_VALID;
    LWLockRelease(&shared->buffer_locks[slotno].lock);

    if (!ok)
        SlruReportIOError(ctl, pageno, InvalidTransactionId);

    if (fdata != nullptr) {
        CheckpointStats.ckpt_slru_written++;
        PendingCheckpointerStats.slru_written++;
    }
}

void
SimpleLruWritePage(SlruCtl ctl, int slotno)
{
    Assert(ctl->shared->page_status[slotno] != SLRU_PAGE_EMPTY);
    SlruInternalWritePage(ctl, slotno, nullptr);
}

bool
SimpleLruDoesPhysicalPageExist(SlruCtl ctl, int64 pageno)
{
    int64 segno = pageno / SLRU_PAGES_PER_SEGMENT;
    off_t page_end = (off_t) (pageno % SLRU_PAGES_PER_SEGMENT + 1) * BLCKSZ;
    char path[MAXQZPATH];
    SlruFileName(ctl, path, segno);

    qzstat_count_slru_page_exists(ctl->shared->slru_stats_idx);

    int fd = OpenTransientFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        slru_errcause = SLRU_OPEN_FAILED;
        slru_errno = errno;
        SlruReportIOError(ctl, pageno, InvalidTransactionId);
    }

    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        slru_errcause = SLRU_SEEK_FAILED;
        slru_errno = errno;
        CloseTransientFile(fd);
        SlruReportIOError(ctl, pageno, InvalidTransactionId);
    }

    /*
     * The file was opened and measured: a failing close must not turn that into "absent",
     * or callers would zero and overwrite a page that exists. Raise the close error.
     */
    if (slru_close_file(fd) != 0) {
        slru_errcause = SLRU_CLOSE_FAILED;
        slru_errno = errno;
        SlruReportIOError(ctl, pageno, InvalidTransactionId);
    }
    return end >= page_end;
}

void
SimpleLruWriteAll(SlruCtl ctl, bool allow_redirtied)
{
    SlruShared shared = ctl->shared;
    SlruWriteAllData fdata;
    fdata.num_files = 0;
    int64 pageno = 0;

    qzstat_count_slru_flush(shared->slru_stats_idx);

    int prevbank = 0;
    LWLockAcquire(&shared->bank_locks[0].lock, LWMODE_EXCLUSIVE);
    for (int slotno = 0; slotno < shared->num_slots; slotno++) {
        int curbank = slotno / SLRU_BANK_SIZE;
        if (curbank != prevbank) {
            LWLockRelease(&shared->bank_locks[prevbank].lock);
            LWLockAcquire(&shared->bank_locks[curbank].lock, LWMODE_EXCLUSIVE);
            prevbank = curbank;
        }
        if (shared->page_status[slotno] == SLRU_PAGE_EMPTY)
            continue;
        SlruInternalWritePage(ctl, slotno, &fdata);
    }
    LWLockRelease(&shared->bank_locks[prevbank].lock);

    bool ok = true;
    for (int i = 0; i < fdata.num_files; i++) {
        if (slru_close_file(fdata.fd[i]) != 0) {
            slru_errcause = SLRU_CLOSE_FAILED;
            slru_errno = errno;
            pageno = fdata.segno[i] * SLRU_PAGES_PER_SEGMENT;
            ok = false;
        }
    }
    if (!ok)
        SlruReportIOError(ctl, pageno, InvalidTransactionId);

    if (ctl->sync_handler != SYNC_HANDLER_NONE)
        fsync_fname(ctl->Dir, true);
}

/* ----------------------------------------------------------------
 * Truncation and deletion
 * ----------------------------------------------------------------
 */

/*
 * Drops the cached pages that satisfy the predicate: clean ones become empty, dirty ones are
 * written, busy ones waited for. True when anything was written or waited for (the caller
 * walks again, since the bank lock was released meanwhile).
 */
template <typename Predicate>
static bool
SlruDropCachedPages(SlruCtl ctl, Predicate matches, int *prevbank)
{
    SlruShared shared = ctl->shared;
    bool did_io = false;

    for (int slotno = 0; slotno < shared->num_slots; slotno++) {
        int curbank = slotno / SLRU_BANK_SIZE;
        if (curbank != *prevbank) {
            LWLockRelease(&shared->bank_locks[*prevbank].lock);
            LWLockAcquire(&shared->bank_locks[curbank].lock, LWMODE_EXCLUSIVE);
            *prevbank = curbank;
        }
        if (shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
            !matches(shared->page_number[slotno]))
            continue;
        if (shared->page_status[slotno] == SLRU_PAGE_VALID && !shared->page_dirty[slotno]) {
            shared->page_status[slotno] = SLRU_PAGE_EMPTY;
            continue;
        }
        if (shared->page_status[slotno] == SLRU_PAGE_VALID)
            SlruInternalWritePage(ctl, slotno, nullptr);
        else
            SlruWaitForIO(ctl, slotno);
        did_io = true;
    }
    return did_io;
}

void
SimpleLruTruncate(SlruCtl ctl, int64 cutoffPage)
{
    SlruShared shared = ctl->shared;
    qzstat_count_slru_truncate(shared->slru_stats_idx);

    for (;;) {
        int64 latest = (int64) __atomic_load_n(&shared->latest_page_number, __ATOMIC_RELAXED);
        if (ctl->PagePrecedes(latest, cutoffPage)) {
            ereport(LOG, errmsg("could not truncate directory \"%s\": apparent wraparound",
                                ctl->Dir));
            return;
        }

        int prevbank = 0;
        LWLockAcquire(&shared->bank_locks[0].lock, LWMODE_EXCLUSIVE);
        /* An error leaves the bank lock held; transaction abort releases it. */
        bool did_io = SlruDropCachedPages(
            ctl, [&](int64 page) { return ctl->PagePrecedes(page, cutoffPage); }, &prevbank);
        LWLockRelease(&shared->bank_locks[prevbank].lock);
        if (!did_io)
            break;
    }

    (void) SlruScanDirectory(ctl, SlruScanDirCbDeleteBefore, &cutoffPage);
}

static void
SlruInternalDeleteSegment(SlruCtl ctl, int64 segno)
{
    char path[MAXQZPATH];

    if (ctl->sync_handler != SYNC_HANDLER_NONE) {
        FileTag tag;
        memset(&tag, 0, sizeof(tag));
        tag.handler = (int16) ctl->sync_handler;
        tag.segment = (uint64) segno;
        RegisterSyncRequest(&tag, SYNC_FORGET_REQUEST, true);
    }

    SlruFileName(ctl, path, segno);
    ereport(DEBUG2, errmsg_internal("removing file \"%s\"", path));
    (void) unlink(path);
}

void
SlruDeleteSegment(SlruCtl ctl, int64 segno)
{
    SlruShared shared = ctl->shared;
    int prevbank = 0;

    LWLockAcquire(&shared->bank_locks[0].lock, LWMODE_EXCLUSIVE);
    while (SlruDropCachedPages(
        ctl, [&](int64 page) { return page / SLRU_PAGES_PER_SEGMENT == segno; }, &prevbank)) {
    }
    SlruInternalDeleteSegment(ctl, segno);
    LWLockRelease(&shared->bank_locks[prevbank].lock);
}

/* ----------------------------------------------------------------
 * Directory scans
 * ----------------------------------------------------------------
 */

/* Whether every page of the segment starting at segpage precedes the cutoff. */
static bool
SlruMayDeleteSegment(SlruCtl ctl, int64 segpage, int64 cutoffPage)
{
    int64 seg_last_page = segpage + SLRU_PAGES_PER_SEGMENT - 1;
    return ctl->PagePrecedes(segpage, cutoffPage) && ctl->PagePrecedes(seg_last_page, cutoffPage);
}

bool
SlruScanDirCbReportPresence(SlruCtl ctl, char *filename, int64 segpage, void *data)
{
    return SlruMayDeleteSegment(ctl, segpage, *(int64 *) data);
}

bool
SlruScanDirCbDeleteBefore(SlruCtl ctl, char *filename, int64 segpage, void *data)
{
    if (SlruMayDeleteSegment(ctl, segpage, *(int64 *) data))
        SlruInternalDeleteSegment(ctl, segpage / SLRU_PAGES_PER_SEGMENT);
    return false;
}

bool
SlruScanDirCbDeleteAll(SlruCtl ctl, char *filename, int64 segpage, void *data)
{
    SlruInternalDeleteSegment(ctl, segpage / SLRU_PAGES_PER_SEGMENT);
    return false;
}

/* Whether a directory entry is a segment name of this instance. */
static bool
SlruCorrectSegmentFilenameLength(SlruCtl ctl, size_t len)
{
    if (ctl->long_segment_names)
        return len == 15;
    return len == 4 || len == 5 || len == 6;
}

bool
SlruScanDirectory(SlruCtl ctl, SlruScanCallback callback, void *data)
{
    bool retval = false;
    DIR *dir = AllocateDir(ctl->Dir);
    struct dirent *entry;

    while ((entry = ReadDir(dir, ctl->Dir)) != nullptr) {
        size_t len = strlen(entry->d_name);
        if (!SlruCorrectSegmentFilenameLength(ctl, len) ||
            strspn(entry->d_name, "0123456789ABCDEF") != len)
            continue;

        int64 segno = (int64) strtoull(entry->d_name, nullptr, 16);
        int64 segpage = segno * SLRU_PAGES_PER_SEGMENT;
        ereport(DEBUG2, errmsg_internal("SlruScanDirectory invoking callback on %s/%s", ctl->Dir,
                                        entry->d_name));
        retval = callback(ctl, entry->d_name, segpage, data);
        if (retval)
            break;
    }
    FreeDir(dir);
    return retval;
}

/* ----------------------------------------------------------------
 * Syncs asked by the checkpointer
 * ----------------------------------------------------------------
 */

int
SlruSyncFileTag(SlruCtl ctl, const FileTag *ftag, char *path)
{
    SlruFileName(ctl, path, (int64) ftag->segment);

    int fd = OpenTransientFile(path, O_RDWR);
    if (fd < 0)
        return -1;

    qzstat_report_wait_start(WAIT_EVENT_SLRU_FLUSH_SYNC);
    int result = qz_fsync(fd);
    qzstat_report_wait_end();
    int save_errno = errno;

    CloseTransientFile(fd);
    errno = save_errno;
    return result;
}

/*
 * md.cpp
 *    Relation forks as chains of segment files of RELSEG_SIZE blocks (1 GB): block b of a
 *    fork is block b % RELSEG_SIZE of segment b / RELSEG_SIZE. Segment 0 is the file at the
 *    relation path; segment n is that path followed by ".n".
 *
 * Segments are opened lazily through virtual files and kept open; each entry keeps an array
 * of its open segments per fork, indexed by segment number, in the "MdSmgr" context. Writes
 * of permanent relations are not synced here: each registers a sync request for its segment,
 * which the next checkpoint carries out (or, when that cannot be queued, is synced at once).
 *
 * Invariants:
 *  - every segment before the last active one holds exactly RELSEG_SIZE blocks; the last
 *    active one holds fewer, possibly none; segments after it may exist as empty files left
 *    by truncation and are inactive;
 *  - the open segments of a fork are segments 0 .. n-1, all active, so that the size is
 *    measured from the last open one;
 *  - a segment array grows by reallocation before a segment is opened and is never shrunk
 *    but freed when no segment is open: truncation allocates nothing and may run inside a
 *    critical section;
 *  - on this platform only ENOENT means that a segment file does not exist.
 */
#include "norvex.h"

#include <fcntl.h>

#include "access/xlogutils.h"
#include "commands/tablespace.h"
#include "common/file_utils.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/fd.h"
#include "storage/md.h"
#include "storage/proc.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

/* How _mdfd_getseg treats a missing segment. */
#define EXTENSION_FAIL (1 << 0)            /* an error */
#define EXTENSION_RETURN_NULL (1 << 1)     /* null, with errno ENOENT */
#define EXTENSION_CREATE (1 << 2)          /* create it, filling earlier short segments */
#define EXTENSION_CREATE_RECOVERY (1 << 3) /* the same, only while replaying the log */
#define EXTENSION_DONT_OPEN (1 << 5)       /* only an open segment is returned */

/* The most blocks one vectored read or write transfers. */
#define MD_MAX_TRANSFER_BLOCKS QZ_IOV_MAX

static MemoryContext MdCxt = nullptr;

/* The page written into a short segment before the next one is created. */
alignas(4096) static const char zero_page[BLCKSZ] = {0};

static inline bool
file_possibly_deleted(int error)
{
    return error == ENOENT;
}

static inline int
md_open_flags(void)
{
    int flags = O_RDWR | O_BINARY;

    if (io_direct_flags & DIRECT_IO_DATA)
        flags |= O_DIRECT;
    return flags;
}

static inline SegmentFile *
segment_of(SMgrRelation reln, ForkNumber forknum, int segno)
{
    return &reln->segment_files[forknum][segno];
}

/* The path of a segment, palloc'd. */
static char *
segment_path(SMgrRelation reln, ForkNumber forknum, BlockNumber segno)
{
    RelPathStr path = relpath(reln->locator, forknum);

    if (segno == 0)
        return pstrdup(path.str);
    return psprintf("%s.%u", path.str, segno);
}

/* ----------------------------------------------------------------
 * Segment arrays
 * ----------------------------------------------------------------
 */

/* Makes room for count open segments; allocates (and may fail) before anything is opened. */
static void
reserve_segments(SMgrRelation reln, ForkNumber forknum, int count)
{
    Size size = sizeof(SegmentFile) * count;

    if (reln->segment_files[forknum] == nullptr)
        reln->segment_files[forknum] = (SegmentFile *) MemoryContextAlloc(MdCxt, size);
    else if (count > reln->open_segments[forknum])
        reln->segment_files[forknum] = (SegmentFile *) repalloc(reln->segment_files[forknum], size);
}

/* Sets the number of open segments; never allocates. */
static void
set_open_segments(SMgrRelation reln, ForkNumber forknum, int count)
{
    reln->open_segments[forknum] = count;
    if (count == 0 && reln->segment_files[forknum] != nullptr) {
        pfree(reln->segment_files[forknum]);
        reln->segment_files[forknum] = nullptr;
    }
}

/* Records an opened segment; its number must be the next one. */
static SegmentFile *
record_segment(SMgrRelation reln, ForkNumber forknum, BlockNumber segno, File file)
{
    Assert((int) segno == reln->open_segments[forknum]);
    SegmentFile *segment = segment_of(reln, forknum, (int) segno);

    segment->file = file;
    segment->segment = segno;
    reln->open_segments[forknum] = (int) segno + 1;
    return segment;
}

/* Opens the next segment of the fork; null with errno when it cannot be opened. */
static SegmentFile *
open_segment(SMgrRelation reln, ForkNumber forknum, BlockNumber segno, int extra_flags)
{
    reserve_segments(reln, forknum, (int) segno + 1);

    char *path = segment_path(reln, forknum, segno);
    File file = PathNameOpenFile(path, md_open_flags() | extra_flags);
    int saved_errno = errno;
    pfree(path);
    if (file < 0) {
        errno = saved_errno;
        return nullptr;
    }
    return record_segment(reln, forknum, segno, file);
}

/* Closes the open segments from number keep on. */
static void
close_segments_from(SMgrRelation reln, ForkNumber forknum, int keep)
{
    int count = reln->open_segments[forknum];

    while (count > keep) {
        FileClose(segment_of(reln, forknum, count - 1)->file);
        count--;
        set_open_segments(reln, forknum, count);
    }
}

/* ----------------------------------------------------------------
 * Sync requests of segments
 * ----------------------------------------------------------------
 */

static void
init_md_file_tag(FileTag *tag, RelFileLocator locator, ForkNumber forknum, uint64 segno)
{
    memset(tag, 0, sizeof(*tag));
    tag->handler = SYNC_HANDLER_MD;
    tag->fork = (int16) forknum;
    tag->rlocator = locator;
    tag->segment = segno;
}

/*
 * Has the segment synced at the next checkpoint; when the request cannot be queued, syncs
 * it now.
 */
static void
register_dirty_segment(SMgrRelation reln, ForkNumber forknum, const SegmentFile *segment)
{
    FileTag tag;

    Assert(!SmgrIsTemp(reln));
    init_md_file_tag(&tag, reln->locator.locator, forknum, segment->segment);
    if (RegisterSyncRequest(&tag, SYNC_REQUEST, false))
        return;

    ereport(DEBUG1,
            errmsg_internal("could not forward fsync request because request queue is full"));
    int64 start = qzstat_prepare_io_time(track_io_timing);
    if (FileSync(segment->file, WAIT_EVENT_DATA_FILE_SYNC) < 0)
        ereport(data_sync_elevel(ERROR), errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", FilePathName(segment->file)));
    qzstat_count_io_op_time(IOOBJECT_RELATION, IOCONTEXT_NORMAL, IOOP_FSYNC, start, 1, 0);
}

static void
register_unlink_segment(RelFileLocatorBackend rlocator, ForkNumber forknum, BlockNumber segno)
{
    FileTag tag;

    init_md_file_tag(&tag, rlocator.locator, forknum, segno);
    RegisterSyncRequest(&tag, SYNC_UNLINK_REQUEST, true);
}

static void
register_forget_request(RelFileLocatorBackend rlocator, ForkNumber forknum, BlockNumber segno)
{
    FileTag tag;

    init_md_file_tag(&tag, rlocator.locator, forknum, segno);
    RegisterSyncRequest(&tag, SYNC_FORGET_REQUEST, true);
}

void
ForgetDatabaseSyncRequests(Oid dbid)
{
    FileTag tag;
    RelFileLocator locator = {0, dbid, 0};

    init_md_file_tag(&tag, locator, InvalidForkNumber, InvalidBlockNumber);
    RegisterSyncRequest(&tag, SYNC_FILTER_REQUEST, true);
}

/* ----------------------------------------------------------------
 * Opening, creating, closing
 * ----------------------------------------------------------------
 */

void
mdinit(void)
{
    MdCxt = AllocSetContextCreate(TopMemoryContext, "MdSmgr", MEMCTX_SIZES_DEFAULT);
}

void
mdopen(SMgrRelation reln)
{
    for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
        reln->open_segments[fork] = 0;
        reln->segment_files[fork] = nullptr;
    }
}

void
mdclose(SMgrRelation reln, ForkNumber forknum)
{
    close_segments_from(reln, forknum, 0);
    set_open_segments(reln, forknum, 0);
}

void
mdcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo)
{
    /* Replay may create a fork that is already there. */
    if (isRedo && reln->open_segments[forknum] > 0)
        return;
    Assert(reln->open_segments[forknum] == 0);

    TablespaceCreateDbspace(reln->locator.locator.spcOid, reln->locator.locator.dbOid, isRedo);
    reserve_segments(reln, forknum, 1);

    RelPathStr path = relpath(reln->locator, forknum);
    File file = PathNameOpenFile(path.str, md_open_flags() | O_CREAT | O_EXCL);
    if (file < 0) {
        int create_errno = errno;

        if (isRedo)
            file = PathNameOpenFile(path.str, md_open_flags());
        if (file < 0) {
            errno = create_errno;
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not create file \"%s\": %m", path.str));
        }
    }

    SegmentFile *segment = record_segment(reln, forknum, 0, file);
    if (!SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, segment);
}

/* Segment 0 of the fork, opened when needed; null only with EXTENSION_RETURN_NULL. */
static SegmentFile *
mdopenfork(SMgrRelation reln, ForkNumber forknum, int behavior)
{
    if (reln->open_segments[forknum] > 0)
        return segment_of(reln, forknum, 0);

    SegmentFile *segment = open_segment(reln, forknum, 0, 0);
    if (segment != nullptr)
        return segment;

    if ((behavior & EXTENSION_RETURN_NULL) && file_possibly_deleted(errno))
        return nullptr;
    RelPathStr path = relpath(reln->locator, forknum);
    ereport(ERROR, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path.str));
    return nullptr;
}

bool
mdexists(SMgrRelation reln, ForkNumber forknum)
{
    /* Another process may have removed it since: look again, except during replay. */
    if (!InRecovery)
        mdclose(reln, forknum);
    return mdopenfork(reln, forknum, EXTENSION_RETURN_NULL) != nullptr;
}

/* ----------------------------------------------------------------
 * Removal
 * ----------------------------------------------------------------
 */

/* Truncates a file to nothing; a failure other than a missing file is a WARNING. */
static int
do_truncate(const char *path)
{
    int result = qz_truncate(path, 0);

    if (result < 0 && errno != ENOENT) {
        int saved_errno = errno;

        ereport(WARNING, errcode_for_file_access(),
                errmsg("could not truncate file \"%s\": %m", path));
        errno = saved_errno;
    }
    return result;
}

static void
mdunlinkfork(RelFileLocatorBackend rlocator, ForkNumber forknum, bool isRedo)
{
    RelPathStr path = relpath(rlocator, forknum);
    bool temp = RelFileLocatorBackendIsTemp(rlocator);
    int result;

    if (isRedo || IsBinaryUpgrade || forknum != MAIN_FORKNUM || temp) {
        if (!temp) {
            /* Other processes' descriptors must not keep the space; its sync is moot. */
            result = do_truncate(path.str);
            int saved_errno = errno;
            register_forget_request(rlocator, forknum, 0);
            errno = saved_errno;
        } else {
            result = 0;
        }

        if (result >= 0 || errno != ENOENT) {
            result = file_system_calls.unlink(path.str);
            if (result < 0 && errno != ENOENT) {
                int saved_errno = errno;

                ereport(WARNING, errcode_for_file_access(),
                        errmsg("could not remove file \"%s\": %m", path.str));
                errno = saved_errno;
            }
        }
    } else {
        /*
         * The first segment of a main fork stays, empty, until after the next checkpoint:
         * its relation number cannot be reused before then, so a replay of the log never
         * mistakes a new relation's file for the dropped one's.
         */
        result = do_truncate(path.str);
        int saved_errno = errno;
        register_unlink_segment(rlocator, forknum, 0);
        errno = saved_errno;
    }

    if (result < 0 && errno == ENOENT)
        return;

    /* Later segments go now, inactive ones included: we stop at the first missing one. */
    for (BlockNumber segno = 1;; segno++) {
        char *segpath = psprintf("%s.%u", path.str, segno);

        if (!temp) {
            if (do_truncate(segpath) < 0 && errno == ENOENT) {
                pfree(segpath);
                break;
            }
            int saved_errno = errno;
            register_forget_request(rlocator, forknum, segno);
            errno = saved_errno;
        }

        if (file_system_calls.unlink(segpath) < 0) {
            if (errno != ENOENT)
                ereport(WARNING, errcode_for_file_access(),
                        errmsg("could not remove file \"%s\": %m", segpath));
            pfree(segpath);
            break;
        }
        pfree(segpath);
    }
}

void
mdunlink(RelFileLocatorBackend rlocator, ForkNumber forknum, bool isRedo)
{
    if (forknum == InvalidForkNumber) {
        for (int fork = 0; fork <= MAX_FORKNUM; fork++)
            mdunlinkfork(rlocator, (ForkNumber) fork, isRedo);
    } else {
        mdunlinkfork(rlocator, forknum, isRedo);
    }
}

/* ----------------------------------------------------------------
 * Finding segments
 * ----------------------------------------------------------------
 */

/* Whole blocks in a segment; a partial block at the end does not count. */
static BlockNumber
segment_blocks(const SegmentFile *segment)
{
    off_t length = FileSize(segment->file);

    if (length < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not seek to end of file \"%s\": %m", FilePathName(segment->file)));
    return (BlockNumber) (length / BLCKSZ);
}

/* The segment holding blkno, opened (or created) as behavior says. */
static SegmentFile *
_mdfd_getseg(SMgrRelation reln, ForkNumber forknum, BlockNumber blkno, bool skipFsync,
             int behavior)
{
    BlockNumber target = blkno / RELSEG_SIZE;

    if ((int) target < reln->open_segments[forknum])
        return segment_of(reln, forknum, (int) target);
    if (behavior & EXTENSION_DONT_OPEN)
        return nullptr;

    SegmentFile *segment;
    if (reln->open_segments[forknum] > 0) {
        segment = segment_of(reln, forknum, reln->open_segments[forknum] - 1);
    } else {
        segment = mdopenfork(reln, forknum, behavior);
        if (segment == nullptr)
            return nullptr;
    }

    for (BlockNumber next = (BlockNumber) reln->open_segments[forknum]; next <= target; next++) {
        BlockNumber blocks = segment_blocks(segment);
        int extra_flags = 0;

        Assert(next == segment->segment + 1);
        if (blocks > RELSEG_SIZE)
            elog(FATAL, "segment too big");

        if ((behavior & EXTENSION_CREATE) ||
            (InRecovery && (behavior & EXTENSION_CREATE_RECOVERY))) {
            /* Earlier segments must be full: write a zero page at the end of this one. */
            if (blocks < RELSEG_SIZE)
                mdextend(reln, forknum, next * RELSEG_SIZE - 1, zero_page, skipFsync);
            extra_flags = O_CREAT;
        } else if (blocks < RELSEG_SIZE) {
            if (behavior & EXTENSION_RETURN_NULL) {
                errno = ENOENT;
                return nullptr;
            }
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not open file \"%s\" (target block %u): previous segment is "
                           "only %u blocks",
                           segment_path(reln, forknum, next), blkno, blocks));
        }

        segment = open_segment(reln, forknum, next, extra_flags);
        if (segment == nullptr) {
            if ((behavior & EXTENSION_RETURN_NULL) && file_possibly_deleted(errno))
                return nullptr;
            int saved_errno = errno;
            char *path = segment_path(reln, forknum, next);
            errno = saved_errno;
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not open file \"%s\" (target block %u): %m", path, blkno));
        }
    }
    return segment;
}

/* ----------------------------------------------------------------
 * Extending
 * ----------------------------------------------------------------
 */

static void
refuse_extension_beyond_limit(SMgrRelation reln, ForkNumber forknum, uint64 end)
{
    if (end >= (uint64) InvalidBlockNumber)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("cannot extend file \"%s\" beyond %u blocks",
                       relpath(reln->locator, forknum).str, InvalidBlockNumber));
}

void
mdextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void *buffer,
         bool skipFsync)
{
    /* Block 0xFFFFFFFF would make the fork's size unrepresentable. */
    refuse_extension_beyond_limit(reln, forknum, (uint64) blocknum);

    SegmentFile *segment = _mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_CREATE);
    off_t position = (off_t) BLCKSZ * (blocknum % RELSEG_SIZE);

    ssize_t written = FileWrite(segment->file, buffer, BLCKSZ, position,
                                WAIT_EVENT_DATA_FILE_EXTEND);
    if (written != BLCKSZ) {
        if (written < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not extend file \"%s\": %m", FilePathName(segment->file)),
                    errhint("Check free disk space."));
        ereport(ERROR, errcode(ERRCODE_DISK_FULL),
                errmsg("could not extend file \"%s\": wrote only %d of %d bytes at block %u",
                       FilePathName(segment->file), (int) written, BLCKSZ, blocknum),
                errhint("Check free disk space."));
    }

    if (!skipFsync && !SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, segment);
}

void
mdzeroextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks,
             bool skipFsync)
{
    refuse_extension_beyond_limit(reln, forknum, (uint64) blocknum + (uint64) nblocks);

    BlockNumber current = blocknum;
    int remaining = nblocks;
    while (remaining > 0) {
        /* One segment at a time: a run never crosses a segment's end. */
        BlockNumber in_segment = current % RELSEG_SIZE;
        int count = (int) Min((BlockNumber) remaining, RELSEG_SIZE - in_segment);
        SegmentFile *segment = _mdfd_getseg(reln, forknum, current, skipFsync, EXTENSION_CREATE);

        if (FileZero(segment->file, (off_t) BLCKSZ * in_segment, (off_t) BLCKSZ * count,
                     WAIT_EVENT_DATA_FILE_EXTEND) != 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not extend file \"%s\": %m", FilePathName(segment->file)),
                    errhint("Check free disk space."));

        if (!skipFsync && !SmgrIsTemp(reln))
            register_dirty_segment(reln, forknum, segment);
        remaining -= count;
        current += count;
    }
}

bool
mdprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks)
{
    return true;
}

uint32
mdmaxcombine(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum)
{
    return RELSEG_SIZE - blocknum % RELSEG_SIZE;
}

/* ----------------------------------------------------------------
 * Reading and writing
 * ----------------------------------------------------------------
 */

/* The transfer vector of the buffers, adjacent buffers merged; its length. */
static int
buffers_to_vector(struct iovec *vector, void **buffers, BlockNumber nblocks)
{
    int count = 0;

    for (BlockNumber i = 0; i < nblocks; i++) {
        if (count > 0 &&
            (char *) vector[count - 1].iov_base + vector[count - 1].iov_len == buffers[i]) {
            vector[count - 1].iov_len += BLCKSZ;
        } else {
            vector[count].iov_base = buffers[i];
            vector[count].iov_len = BLCKSZ;
            count++;
        }
    }
    return count;
}

/* The segment of a transfer that must stay inside it and within one vector. */
static SegmentFile *
transfer_segment(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                 BlockNumber nblocks, bool skipFsync, const char *crossing_message)
{
    SegmentFile *segment = _mdfd_getseg(reln, forknum, blocknum, skipFsync,
                                        EXTENSION_FAIL | EXTENSION_CREATE_RECOVERY);
    BlockNumber room = RELSEG_SIZE - blocknum % RELSEG_SIZE;

    if (nblocks > room || nblocks > MD_MAX_TRANSFER_BLOCKS)
        elog(ERROR, "%s", crossing_message);
    return segment;
}

void
mdreadv(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void **buffers,
        BlockNumber nblocks)
{
    SegmentFile *segment =
        transfer_segment(reln, forknum, blocknum, nblocks, false, "read crosses segment boundary");
    struct iovec vector[MD_MAX_TRANSFER_BLOCKS];
    int count = buffers_to_vector(vector, buffers, nblocks);
    off_t position = (off_t) BLCKSZ * (blocknum % RELSEG_SIZE);
    size_t wanted = (size_t) nblocks * BLCKSZ;
    size_t transferred = 0;

    for (;;) {
        ssize_t got = FileReadV(segment->file, vector, count, position, WAIT_EVENT_DATA_FILE_READ);

        if (got < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not read blocks %u..%u in file \"%s\": %m", blocknum,
                           blocknum + nblocks - 1, FilePathName(segment->file)));
        if (got == 0) {
            /*
             * The file ends early. Replay may read past the end of a fork that a later record
             * truncates, and the setting asks damaged pages to be read as zeros.
             */
            if (!zero_damaged_pages && !InRecovery)
                ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read blocks %u..%u in file \"%s\": read only %zu of "
                               "%zu bytes",
                               blocknum, blocknum + nblocks - 1, FilePathName(segment->file),
                               transferred, wanted));
            for (BlockNumber i = (BlockNumber) (transferred / BLCKSZ); i < nblocks; i++)
                memset(buffers[i], 0, BLCKSZ);
            return;
        }

        transferred += (size_t) got;
        if (transferred == wanted)
            return;
        position += got;
        count = compute_remaining_iovec(vector, vector, count, (size_t) got);
    }
}

void
mdstartreadv(AioHandle *ioh, SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
             void **buffers, BlockNumber nblocks)
{
    SegmentFile *segment = _mdfd_getseg(reln, forknum, blocknum, false,
                                        EXTENSION_FAIL | EXTENSION_CREATE_RECOVERY);
    if (nblocks > RELSEG_SIZE - blocknum % RELSEG_SIZE || nblocks > MD_MAX_TRANSFER_BLOCKS)
        elog(ERROR, "read crossing segment boundary");

    struct iovec *vector;
    qzaio_io_get_iovec(ioh, &vector);
    int count = buffers_to_vector(vector, buffers, nblocks);
    off_t position = (off_t) BLCKSZ * (blocknum % RELSEG_SIZE);

    if (!(io_direct_flags & DIRECT_IO_DATA))
        qzaio_io_set_flag(ioh, AIO_HF_BUFFERED);
    qzaio_io_set_target_smgr(ioh, reln, forknum, blocknum, (int) nblocks, false);
    qzaio_io_register_callbacks(ioh, AIO_CB_MD_READV, 0);

    if (FileStartReadV(ioh, segment->file, count, position, WAIT_EVENT_DATA_FILE_READ) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not start reading blocks %u..%u in file \"%s\": %m", blocknum,
                       blocknum + nblocks - 1, FilePathName(segment->file)));
}

/*
 * Shared completion of an asynchronous read: turns the raw byte count into whole blocks, and
 * a failure into an error result that the issuer reports. Runs in whichever process
 * completes the read, so it reports only to the server log.
 */
static AioResult
md_readv_complete(AioHandle *ioh, AioResult prior_result, uint8 cb_data)
{
    AioTargetData *target = qzaio_io_get_target_data(ioh);
    AioResult result = prior_result;

    if (prior_result.result < 0) {
        result.status = AIO_RS_ERROR;
        result.id = AIO_CB_MD_READV;
        result.error_data = (uint32) -prior_result.result;
        result.result = 0;
        qzaio_result_report(result, target, LOG_SERVER_ONLY);
        return result;
    }
    result.result = prior_result.result / BLCKSZ;
    if (result.result == 0) {
        result.status = AIO_RS_ERROR;
        result.id = AIO_CB_MD_READV;
        result.error_data = 0;
        qzaio_result_report(result, target, LOG_SERVER_ONLY);
        return result;
    }
    if ((BlockNumber) result.result < target->smgr.nblocks && result.status != AIO_RS_ERROR) {
        result.status = AIO_RS_PARTIAL;
        result.id = AIO_CB_MD_READV;
    }
    return result;
}

static void
md_readv_report(AioResult result, const AioTargetData *target, int elevel)
{
    ProcNumber backend = target->smgr.is_temp ? MyProcNumber : INVALID_PROC_NUMBER;
    RelPathStr path =
        relpathbackend(target->smgr.rlocator, backend, (ForkNumber) target->smgr.fork);
    BlockNumber first = target->smgr.block;
    BlockNumber last = first + target->smgr.nblocks - 1;

    if (result.error_data != 0) {
        errno = (int) result.error_data;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not read blocks %u..%u in file \"%s\": %m", first, last,
                       path.str));
    } else {
        ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("could not read blocks %u..%u in file \"%s\": read only %zu of %zu bytes",
                       first, last, path.str, (size_t) result.result * BLCKSZ,
                       (size_t) target->smgr.nblocks * BLCKSZ));
    }
}

const AioHandleCallbacks aio_md_readv_cb = {
    nullptr,
    md_readv_complete,
    nullptr,
    md_readv_report,
};

void
mdwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void **buffers,
         BlockNumber nblocks, bool skipFsync)
{
    SegmentFile *segment = transfer_segment(reln, forknum, blocknum, nblocks, skipFsync,
                                            "write crosses segment boundary");
    struct iovec vector[MD_MAX_TRANSFER_BLOCKS];
    int count = buffers_to_vector(vector, (void **) buffers, nblocks);
    off_t position = (off_t) BLCKSZ * (blocknum % RELSEG_SIZE);
    size_t wanted = (size_t) nblocks * BLCKSZ;
    size_t transferred = 0;

    for (;;) {
        ssize_t written =
            FileWriteV(segment->file, vector, count, position, WAIT_EVENT_DATA_FILE_WRITE);

        /* A write that makes no progress would repeat forever: the disk is full. */
        if (written <= 0) {
            bool no_space = errno == ENOSPC;

            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not write blocks %u..%u in file \"%s\": %m", blocknum,
                           blocknum + nblocks - 1, FilePathName(segment->file)),
                    no_space ? errhint("Check free disk space.") : 0);
        }

        transferred += (size_t) written;
        if (transferred == wanted)
            break;
        position += written;
        count = compute_remaining_iovec(vector, vector, count, (size_t) written);
    }

    if (!skipFsync && !SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, segment);
}

void
mdwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks)
{
    while (nblocks > 0) {
        SegmentFile *segment =
            _mdfd_getseg(reln, forknum, blocknum, true, EXTENSION_DONT_OPEN);

        /* Nothing written through this entry is left to push out. */
        if (segment == nullptr)
            return;

        BlockNumber count = Min(nblocks, RELSEG_SIZE - blocknum % RELSEG_SIZE);
        FileWriteback(segment->file, (off_t) BLCKSZ * (blocknum % RELSEG_SIZE),
                      (off_t) BLCKSZ * count, WAIT_EVENT_DATA_FILE_FLUSH);
        nblocks -= count;
        blocknum += count;
    }
}

/* ----------------------------------------------------------------
 * Size and truncation
 * ----------------------------------------------------------------
 */

BlockNumber
mdnblocks(SMgrRelation reln, ForkNumber forknum)
{
    mdopenfork(reln, forknum, EXTENSION_FAIL);

    /* Earlier segments are full: start measuring from the last open one. */
    BlockNumber segno = (BlockNumber) reln->open_segments[forknum] - 1;
    SegmentFile *segment = segment_of(reln, forknum, (int) segno);
    for (;;) {
        BlockNumber blocks = segment_blocks(segment);

        if (blocks > RELSEG_SIZE)
            elog(FATAL, "segment too big");
        if (blocks < RELSEG_SIZE)
            return segno * RELSEG_SIZE + blocks;

        /* A full segment: the fork goes on if the next one exists. */
        segno++;
        segment = open_segment(reln, forknum, segno, 0);
        if (segment == nullptr) {
            if (!file_possibly_deleted(errno)) {
                int saved_errno = errno;
                char *path = segment_path(reln, forknum, segno);
                errno = saved_errno;
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not open file \"%s\": %m", path));
            }
            return segno * RELSEG_SIZE;
        }
    }
}

void
mdtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber old_blocks, BlockNumber nblocks)
{
    if (nblocks > old_blocks) {
        /* Replay may find the fork already shorter than a later record knew it. */
        if (InRecovery)
            return;
        ereport(ERROR, errmsg("could not truncate file \"%s\" to %u blocks: it's only %u blocks now",
                              relpath(reln->locator, forknum).str, nblocks, old_blocks));
    }
    if (nblocks == old_blocks)
        return;

    /* From the last open segment back; segment 0 is never removed. */
    for (int open = reln->open_segments[forknum]; open > 0; open--) {
        SegmentFile *segment = segment_of(reln, forknum, open - 1);
        BlockNumber prior = (BlockNumber) (open - 1) * RELSEG_SIZE;

        if (prior > nblocks) {
            /* Wholly cut off: emptied and closed; the file stays, inactive. */
            if (FileTruncate(segment->file, 0, WAIT_EVENT_DATA_FILE_TRUNCATE) < 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not truncate file \"%s\": %m", FilePathName(segment->file)));
            if (!SmgrIsTemp(reln))
                register_dirty_segment(reln, forknum, segment);
            Assert(open > 1);
            FileClose(segment->file);
            set_open_segments(reln, forknum, open - 1);
        } else if (prior + RELSEG_SIZE > nblocks) {
            /* The new last active segment. */
            BlockNumber last_blocks = nblocks - prior;

            if (FileTruncate(segment->file, (off_t) last_blocks * BLCKSZ,
                             WAIT_EVENT_DATA_FILE_TRUNCATE) < 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not truncate file \"%s\" to %u blocks: %m",
                               FilePathName(segment->file), nblocks));
            if (!SmgrIsTemp(reln))
                register_dirty_segment(reln, forknum, segment);
        } else {
            break;
        }
    }
}

/* ----------------------------------------------------------------
 * Syncing a whole fork
 * ----------------------------------------------------------------
 */

/*
 * Opens the inactive segments after the active ones, applies action to every segment from
 * the last to the first, closing each inactive one after its turn. On an ERROR the inactive
 * segments are closed again, so that the fork's size is still measured from an active one.
 */
static void
for_each_segment_backwards(SMgrRelation reln, ForkNumber forknum,
                           void (*action)(SMgrRelation, ForkNumber, const SegmentFile *))
{
    mdnblocks(reln, forknum); /* opens every active segment */
    int active = reln->open_segments[forknum];

    QZ_TRY();
    {
        BlockNumber segno = (BlockNumber) active;
        while (open_segment(reln, forknum, segno, 0) != nullptr)
            segno++;

        for (int open = reln->open_segments[forknum]; open > 0; open--) {
            action(reln, forknum, segment_of(reln, forknum, open - 1));
            if (open > active)
                close_segments_from(reln, forknum, open - 1);
        }
    }
    QZ_CATCH();
    {
        close_segments_from(reln, forknum, active);
        qz_re_throw();
    }
    QZ_END_TRY();
}

static void
sync_segment_now(SMgrRelation reln, ForkNumber forknum, const SegmentFile *segment)
{
    if (FileSync(segment->file, WAIT_EVENT_DATA_FILE_IMMEDIATE_SYNC) < 0)
        ereport(data_sync_elevel(ERROR), errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", FilePathName(segment->file)));
}

void
mdimmedsync(SMgrRelation reln, ForkNumber forknum)
{
    for_each_segment_backwards(reln, forknum, sync_segment_now);
}

void
mdregistersync(SMgrRelation reln, ForkNumber forknum)
{
    for_each_segment_backwards(reln, forknum, register_dirty_segment);
}

int
mdfd(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, uint32 *off)
{
    mdopenfork(reln, forknum, EXTENSION_FAIL);
    SegmentFile *segment = _mdfd_getseg(reln, forknum, blocknum, false, EXTENSION_FAIL);

    *off = (uint32) (BLCKSZ * (blocknum % RELSEG_SIZE));
    return FileGetRawDesc(segment->file);
}

/* ----------------------------------------------------------------
 * The sync handler of relation segments
 * ----------------------------------------------------------------
 */

int
mdsyncfiletag(const FileTag *ftag, char *path)
{
    SMgrRelation reln = smgropen(ftag->rlocator, INVALID_PROC_NUMBER);
    ForkNumber forknum = (ForkNumber) ftag->fork;
    File file;
    bool opened_here = false;

    if (ftag->segment < (uint64) reln->open_segments[forknum]) {
        file = segment_of(reln, forknum, (int) ftag->segment)->file;
    } else {
        char *segpath = segment_path(reln, forknum, (BlockNumber) ftag->segment);

        file = PathNameOpenFile(segpath, md_open_flags());
        int saved_errno = errno;
        strlcpy(path, segpath, MAXQZPATH);
        pfree(segpath);
        if (file < 0) {
            errno = saved_errno;
            return -1;
        }
        opened_here = true;
    }
    strlcpy(path, FilePathName(file), MAXQZPATH);

    int64 start = qzstat_prepare_io_time(track_io_timing);
    int result = FileSync(file, WAIT_EVENT_DATA_FILE_SYNC);
    int saved_errno = errno;
    if (opened_here)
        FileClose(file);
    qzstat_count_io_op_time(IOOBJECT_RELATION, IOCONTEXT_NORMAL, IOOP_FSYNC, start, 1, 0);
    errno = saved_errno;
    return result;
}

int
mdunlinkfiletag(const FileTag *ftag, char *path)
{
    /* Only the first segment of a main fork is ever removed this way. */
    RelPathStr relation_path = relpathperm(ftag->rlocator, MAIN_FORKNUM);

    strlcpy(path, relation_path.str, MAXQZPATH);
    return file_system_calls.unlink(path);
}

bool
mdfiletagmatches(const FileTag *ftag, const FileTag *candidate)
{
    /* Filter requests drop everything of one database. */
    return ftag->rlocator.dbOid == candidate->rlocator.dbOid;
}

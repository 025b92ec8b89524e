/*
 * wal_reset.cpp
 *    The log directory of a cluster being reset: where the existing log ends, removal of its
 *    segments, archive-status files and summaries, and the first segment of the new log,
 *    which holds one shutdown checkpoint record matching the rewritten control record.
 *
 * Relies on the program state of qz_resetwal.h and on the current directory being the data
 * directory.
 *
 * Invariants:
 *  - The new log starts beyond every segment that was ever written (whole or partial), so
 *    no position the old log used can be reused with different contents.
 *  - Only names of the exact recognised forms are deleted; anything else in the log
 *    directories (history files, lower-case names, stray files) stays.
 *  - The new segment is written as whole pages from one aligned buffer and flushed before
 *    the program reports success.
 */
#include "qz_frontend.h"

#include "qz_resetwal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "access/rmgr.h"
#include "datum.h" /* the log header's time types use Datum */
#include "access/xlog_internal.h"
#include "access/xlogrecord.h"
#include "common/logging.h"
#include "port/qz_crc32c.h"

#define ARCHIVE_STATUS_DIR XLOGDIR "/archive_status"
#define SUMMARIES_DIR XLOGDIR "/summaries"

/* Hexadecimal digits of a log summary name: two 64-bit positions and a timeline. */
#define SUMMARY_NAME_DIGITS 40

[[noreturn]] static void
wal_reset_fatal(const char *format, const char *path)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, format, path);
    exit(1);
}

/*
 * Calls visit for every entry of directory whose name is_wanted accepts. Errors of the walk
 * itself end the program.
 */
template<typename Filter, typename Visit>
static void
walk_log_directory(const char *directory, Filter is_wanted, Visit visit)
{
    DIR *dir = opendir(directory);
    if (dir == nullptr)
        wal_reset_fatal(_("could not open directory \"%s\": %m"), directory);

    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (is_wanted(entry->d_name))
            visit(directory, entry->d_name);
    }
    if (errno != 0)
        wal_reset_fatal(_("could not read directory \"%s\": %m"), directory);
    if (closedir(dir) != 0)
        wal_reset_fatal(_("could not close directory \"%s\": %m"), directory);
}

static void
delete_entry(const char *directory, const char *name)
{
    char path[MAXQZPATH];

    qz_snprintf(path, sizeof(path), "%s/%s", directory, name);
    if (qzunlink(path) != 0)
        wal_reset_fatal(_("could not delete file \"%s\": %m"), path);
}

static bool
is_segment_or_partial_name(const char *name)
{
    return IsXLogFileName(name) || IsPartialXLogFileName(name);
}

/* digits upper-case hexadecimal digits, not followed by another, then exactly one suffix. */
static bool
has_hex_prefix_and_suffix(const char *name, size_t digits, const char *const *suffixes)
{
    if (strlen(name) < digits || !IsUpperHexString(name, digits) ||
        IsUpperHexString(name + digits, 1))
        return false;
    for (const char *const *suffix = suffixes; *suffix != nullptr; suffix++) {
        if (strcmp(name + digits, *suffix) == 0)
            return true;
    }
    return false;
}

static bool
is_archive_status_name(const char *name)
{
    static const char *const suffixes[] = {".ready", ".done", ".partial.ready",
                                           ".partial.done", nullptr};
    return has_hex_prefix_and_suffix(name, XLOG_FNAME_LEN, suffixes);
}

static bool
is_summary_name(const char *name)
{
    static const char *const suffixes[] = {".summary", nullptr};
    return has_hex_prefix_and_suffix(name, SUMMARY_NAME_DIGITS, suffixes);
}

void
scan_log_directory_end(void)
{
    /* Names count in segments of the size the old log was written with. */
    int old_segment_size = (int) reset_control.wal_segment_size;
    XLogSegNo newest = XLByteToSeg(reset_control.checkpoint_copy.redo, old_segment_size);

    walk_log_directory(XLOGDIR, is_segment_or_partial_name,
                       [&](const char *, const char *name) {
                           TimeLineID timeline;
                           XLogSegNo segment;
                           XLogFromFileName(name, &timeline, &segment, old_segment_size);
                           if (segment > newest)
                               newest = segment;
                       });

    /* The first boundary of the new size after the end of the newest segment, plus one. */
    reset_new_segment = ((newest + 1) * (uint64) old_segment_size - 1) /
                            (uint64) reset_segment_size +
                        1;
}

void
remove_log_segments(void)
{
    walk_log_directory(XLOGDIR, is_segment_or_partial_name, delete_entry);
}

void
remove_archive_status_files(void)
{
    walk_log_directory(ARCHIVE_STATUS_DIR, is_archive_status_name, delete_entry);
}

void
remove_log_summaries(void)
{
    walk_log_directory(SUMMARIES_DIR, is_summary_name, delete_entry);
}

/* Fills page with the segment's long header and the shutdown checkpoint record after it. */
static void
build_first_page(char *page)
{
    const CheckPoint &checkpoint = reset_control.checkpoint_copy;

    memset(page, 0, XLOG_BLCKSZ);
    auto *header = (XLogLongPageHeader) page;
    header->std.magic = XLOG_PAGE_MAGIC;
    header->std.info = PAGEHDR_LONG_HEADER;
    header->std.timeline = checkpoint.timeline;
    header->std.pageaddr = checkpoint.redo - SizeOfXLogLongPHD;
    header->system_identifier = reset_control.system_identifier;
    header->seg_size = (uint32) reset_segment_size;
    header->blcksz = XLOG_BLCKSZ;

    auto *record = (XLogRecord *) (page + SizeOfXLogLongPHD);
    record->total_length = SizeOfXLogRecord + 2 + sizeof(CheckPoint);
    record->xid = 0;
    record->prev = 0;
    record->info = XLOG_CHECKPOINT_SHUTDOWN;
    record->rmid = RM_XLOG_ID;

    char *data = page + SizeOfXLogLongPHD + SizeOfXLogRecord;
    data[0] = (char) BLOCK_ID_DATA_SHORT;
    data[1] = (char) sizeof(CheckPoint);
    memcpy(data + 2, &checkpoint, sizeof(CheckPoint));

    /* The CRC covers the data first, then the header up to the CRC field. */
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, data, 2 + sizeof(CheckPoint));
    COMP_CRC32C(crc, record, offsetof(XLogRecord, crc));
    FIN_CRC32C(crc);
    record->crc = crc;
}

void
write_first_log_segment(void)
{
    alignas(4096) static char page[XLOG_BLCKSZ];
    char path[MAXQZPATH];

    build_first_page(page);

    XLogFilePath(path, reset_control.checkpoint_copy.timeline, reset_new_segment,
                 reset_segment_size);
    (void) unlink(path);
    int fd = qzwin32_open(path, O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0600);
    if (fd < 0)
        wal_reset_fatal(_("could not open file \"%s\": %m"), path);

    errno = 0;
    for (int64 written = 0; written < reset_segment_size; written += XLOG_BLCKSZ) {
        if (write(fd, page, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
            /* A short write without an error number means the disk is full. */
            if (errno == 0)
                errno = ENOSPC;
            wal_reset_fatal(_("could not write file \"%s\": %m"), path);
        }
        /* Only the first page holds anything. */
        if (written == 0)
            memset(page, 0, XLOG_BLCKSZ);
    }

    if (fsync(fd) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("fsync error: %m"));
        exit(1);
    }
    close(fd);
}

/*
 * access/xlog_internal.h
 *    The log stream as stored: page headers, segment arithmetic, segment file names, and
 *    the conversions between usable bytes (the stream without page headers, the unit in
 *    which insertion reserves space) and log positions.
 *
 * The stream is cut into XLOG_BLCKSZ pages; every page starts with a 24-byte header, the
 * first page of each segment with a 40-byte one that also names the cluster, the segment
 * size and the page size. A record never starts at a page's first byte, and a record that
 * ends exactly at a page end does not claim the next page's header (the end form of the
 * conversion). Segment sizes are powers of two from 1 MB to 1 GB.
 */
#ifndef ACCESS_XLOG_INTERNAL_H
#define ACCESS_XLOG_INTERNAL_H

#include "access/xlogdefs.h"
#include "utils/timestamp.h"

/* Pages of the log. */
#define XLOG_BLCKSZ 8192
#define XLOG_PAGE_MAGIC 0xD118

/* Segment sizes a cluster may have. */
#define WalSegMinSize (1024 * 1024)
#define WalSegMaxSize (1024 * 1024 * 1024)
#define IsPowerOf2(x) ((x) > 0 && ((x) & ((x) - 1)) == 0)
#define IsValidWalSegSize(size) \
    (IsPowerOf2(size) && (size) >= WalSegMinSize && (size) <= WalSegMaxSize)

/* The header of every page: 24 bytes. */
typedef struct XLogPageHeaderData
{
    uint16 magic;          /* XLOG_PAGE_MAGIC */
    uint16 info;           /* PAGEHDR_* flags */
    TimeLineID timeline;   /* of the writer when the page was initialised */
    XLogRecPtr pageaddr;   /* position of the page's first byte */
    uint32 rem_len;        /* bytes still to come of a record continued onto this page */
    uint32 padding;        /* always zero */
} XLogPageHeaderData;

typedef XLogPageHeaderData *XLogPageHeader;

#define SizeOfXLogShortPHD 24

StaticAssertDecl(sizeof(XLogPageHeaderData) == SizeOfXLogShortPHD, "page header is 24 bytes");
StaticAssertDecl(offsetof(XLogPageHeaderData, timeline) == 4, "page header layout");
StaticAssertDecl(offsetof(XLogPageHeaderData, pageaddr) == 8, "page header layout");
StaticAssertDecl(offsetof(XLogPageHeaderData, rem_len) == 16, "page header layout");

/* The header of a segment's first page: 40 bytes. */
typedef struct XLogLongPageHeaderData
{
    XLogPageHeaderData std;
    uint64 system_identifier; /* of the cluster, from the control file */
    uint32 seg_size;          /* segment size in bytes */
    uint32 blcksz;            /* XLOG_BLCKSZ */
} XLogLongPageHeaderData;

typedef XLogLongPageHeaderData *XLogLongPageHeader;

#define SizeOfXLogLongPHD 40

StaticAssertDecl(sizeof(XLogLongPageHeaderData) == SizeOfXLogLongPHD,
                 "long page header is 40 bytes");
StaticAssertDecl(offsetof(XLogLongPageHeaderData, seg_size) == 32, "long page header layout");

/* Page flags. */
#define PAGEHDR_FIRST_IS_CONTRECORD 0x0001
#define PAGEHDR_LONG_HEADER 0x0002
#define PAGEHDR_BKP_REMOVABLE 0x0004
#define PAGEHDR_FIRST_IS_OVERWRITE_CONTRECORD 0x0008
#define PAGEHDR_ALL_FLAGS 0x000F

/* The header size of the page holding a position. */
#define XLogPageHeaderSize(hdr) \
    (((hdr)->info & PAGEHDR_LONG_HEADER) ? SizeOfXLogLongPHD : SizeOfXLogShortPHD)

/* Record starts and lengths in the stream are multiples of 8. */
#define XLOG_ALIGN(len) TYPEALIGN(8, (len))

/* Kinds of the log's own records (resource manager 0, "XLOG"). */
#include "access/rmgr.h"
#define XLOG_CHECKPOINT_SHUTDOWN 0x00
#define XLOG_CHECKPOINT_ONLINE 0x10
#define XLOG_NOOP 0x20
#define XLOG_NEXTOID 0x30
#define XLOG_SWITCH 0x40
#define XLOG_BACKUP_END 0x50
#define XLOG_PARAMETER_CHANGE 0x60
#define XLOG_RESTORE_POINT 0x70
#define XLOG_FPW_CHANGE 0x80
#define XLOG_END_OF_RECOVERY 0x90
#define XLOG_FPI_FOR_HINT 0xA0
#define XLOG_FPI 0xB0
#define XLOG_OVERWRITE_CONTRECORD 0xD0
#define XLOG_CHECKPOINT_REDO 0xE0

/* Payload of PARAMETER_CHANGE: the settings a standby must match. */
typedef struct xl_parameter_change
{
    int MaxConnections;
    int max_worker_processes;
    int max_wal_senders;
    int max_prepared_xacts;
    int max_locks_per_xact;
    int wal_level;
    bool wal_log_hints;
    bool track_commit_timestamp;
} xl_parameter_change;

StaticAssertDecl(sizeof(xl_parameter_change) == 28, "PARAMETER_CHANGE payload is 28 bytes");

/* Payload of RESTORE_POINT; longer names are cut to 63 characters. */
typedef struct xl_restore_point
{
    TimestampTz rp_time;
    char rp_name[64];
} xl_restore_point;

StaticAssertDecl(sizeof(xl_restore_point) == 72, "RESTORE_POINT payload is 72 bytes");

/* Payload of END_OF_RECOVERY. */
typedef struct xl_end_of_recovery
{
    TimestampTz end_time;
    TimeLineID this_timeline;
    TimeLineID prev_timeline;
    int wal_level;
} xl_end_of_recovery;

StaticAssertDecl(sizeof(xl_end_of_recovery) == 24, "END_OF_RECOVERY payload is 24 bytes");

/* Payload of OVERWRITE_CONTRECORD. */
typedef struct xl_overwrite_contrecord
{
    XLogRecPtr overwritten_lsn;
    TimestampTz overwrite_time;
} xl_overwrite_contrecord;

StaticAssertDecl(sizeof(xl_overwrite_contrecord) == 16, "OVERWRITE_CONTRECORD is 16 bytes");

struct XLogReaderState;
struct StringInfoData;

/* Replay and description of the XLOG manager's records. */
void xlog_redo(struct XLogReaderState *record);
void xlog_desc(struct StringInfoData *buf, struct XLogReaderState *record);
const char *xlog_identify(uint8 info);

/* Segment arithmetic; segsize is the cluster's segment size in bytes. */
static inline XLogSegNo
XLByteToSeg(XLogRecPtr position, int segsize)
{
    return position / (uint64) segsize;
}

/* The segment of an end position: one ending at a boundary belongs to the segment before. */
static inline XLogSegNo
XLByteToPrevSeg(XLogRecPtr position, int segsize)
{
    return (position - 1) / (uint64) segsize;
}

static inline uint32
XLogSegmentOffset(XLogRecPtr position, int segsize)
{
    return (uint32) (position & ((uint64) segsize - 1));
}

static inline XLogRecPtr
XLogSegNoOffsetToRecPtr(XLogSegNo segno, uint32 offset, int segsize)
{
    return segno * (uint64) segsize + offset;
}

static inline XLogRecPtr
XLogPageStart(XLogRecPtr position)
{
    return position - position % XLOG_BLCKSZ;
}

static inline bool
XLByteInSeg(XLogRecPtr position, XLogSegNo segno, int segsize)
{
    return position / (uint64) segsize == segno;
}

/* Usable bytes of one segment: every page but its header, and the long header's extra 16. */
static inline uint64
UsableBytesInSegment(int segsize)
{
    return (uint64) (segsize / XLOG_BLCKSZ) * (XLOG_BLCKSZ - SizeOfXLogShortPHD) -
           (SizeOfXLogLongPHD - SizeOfXLogShortPHD);
}

/*
 * A usable-byte position as a log position. The start form places a position that falls
 * on a page boundary after that page's header; the end form leaves it at the boundary.
 */
static inline XLogRecPtr
UsableBytePosToLSNForSize(uint64 bytepos, int segsize, bool end_form)
{
    const uint64 usable_page = XLOG_BLCKSZ - SizeOfXLogShortPHD;
    const uint64 usable_first_page = XLOG_BLCKSZ - SizeOfXLogLongPHD;
    uint64 segment = bytepos / UsableBytesInSegment(segsize);
    uint64 rest = bytepos % UsableBytesInSegment(segsize);
    uint64 segment_start = segment * (uint64) segsize;

    if (rest < usable_first_page) {
        if (end_form && rest == 0)
            return segment_start;
        return segment_start + SizeOfXLogLongPHD + rest;
    }
    rest -= usable_first_page;
    uint64 page_start = segment_start + XLOG_BLCKSZ + (rest / usable_page) * XLOG_BLCKSZ;
    if (end_form && rest % usable_page == 0)
        return page_start;
    return page_start + SizeOfXLogShortPHD + rest % usable_page;
}

/* A log position as a usable-byte position; inside a page header it counts as the header's end. */
static inline uint64
LSNToUsableBytePosForSize(XLogRecPtr position, int segsize)
{
    uint64 segment = position / (uint64) segsize;
    uint64 page = (position % (uint64) segsize) / XLOG_BLCKSZ;
    uint64 offset = position % XLOG_BLCKSZ;
    uint64 result = segment * UsableBytesInSegment(segsize);

    if (page == 0)
        return result + (offset > 0 ? offset - SizeOfXLogLongPHD : 0);
    return result + (XLOG_BLCKSZ - SizeOfXLogLongPHD) +
           (page - 1) * (XLOG_BLCKSZ - SizeOfXLogShortPHD) +
           (offset > 0 ? offset - SizeOfXLogShortPHD : 0);
}

/* Names in the log directory. */
#define XLOGDIR "qz_wal"
#define XLOG_FNAME_LEN 24
#define MAXFNAMELEN 64

/* Segments per value of the name's middle part. */
#define XLogSegmentsPerXLogId(segsize) (UINT64CONST(0x100000000) / (segsize))

static inline void
XLogFileName(char *fname, TimeLineID timeline, XLogSegNo segno, int segsize)
{
    qz_snprintf(fname, MAXFNAMELEN, "%08X%08X%08X", timeline,
             (uint32) (segno / XLogSegmentsPerXLogId(segsize)),
             (uint32) (segno % XLogSegmentsPerXLogId(segsize)));
}

static inline bool
IsUpperHexString(const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F')))
            return false;
    return true;
}

/* Exactly 24 upper-case hexadecimal digits. */
static inline bool
IsXLogFileName(const char *fname)
{
    return strlen(fname) == XLOG_FNAME_LEN && IsUpperHexString(fname, XLOG_FNAME_LEN);
}

static inline bool
IsPartialXLogFileName(const char *fname)
{
    return strlen(fname) == XLOG_FNAME_LEN + strlen(".partial") &&
           IsUpperHexString(fname, XLOG_FNAME_LEN) &&
           strcmp(fname + XLOG_FNAME_LEN, ".partial") == 0;
}

static inline bool
IsBackupHistoryFileName(const char *fname)
{
    size_t length = strlen(fname);
    return length > XLOG_FNAME_LEN && IsUpperHexString(fname, XLOG_FNAME_LEN) &&
           strcmp(fname + length - strlen(".backup"), ".backup") == 0;
}

static inline bool
IsTLHistoryFileName(const char *fname)
{
    return strlen(fname) == 8 + strlen(".history") && IsUpperHexString(fname, 8) &&
           strcmp(fname + 8, ".history") == 0;
}

/* Reads a segment name back into its timeline and segment number. */
static inline void
XLogFromFileName(const char *fname, TimeLineID *timeline, XLogSegNo *segno, int segsize)
{
    uint32 log_id, seg_id;
    sscanf(fname, "%08X%08X%08X", timeline, &log_id, &seg_id);
    *segno = (uint64) log_id * XLogSegmentsPerXLogId(segsize) + seg_id;
}

static inline void
XLogFilePath(char *path, TimeLineID timeline, XLogSegNo segno, int segsize)
{
    qz_snprintf(path, MAXQZPATH, XLOGDIR "/%08X%08X%08X", timeline,
             (uint32) (segno / XLogSegmentsPerXLogId(segsize)),
             (uint32) (segno % XLogSegmentsPerXLogId(segsize)));
}

#endif /* ACCESS_XLOG_INTERNAL_H */

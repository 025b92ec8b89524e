/*
 * access/xlogctl.h
 *    The log's shared state, "XLOG Ctl": the reservation counters, the insertion locks, the
 *    buffer pages and their page ends, and the written and flushed positions.
 *
 * Visible to the code that brings the log up (start-up, which sets the first insertion
 * position and timeline) and to tests that set it up directly; everyone else goes through
 * access/xlog.h.
 *
 * Protection, field by field: the position lock guards the two byte positions; the
 * information spinlock the requested positions, the redo copy, the async commit position,
 * the slot minimum, the last removed segment, the timelines and the recovery state; the
 * insertion locks (all to change, any to read) the insert redo position, the full-page
 * writes flag and the backup counters; "WALWrite" the last switch time and position;
 * "WALBufMapping" the initialised-up-to position and changes of the page ends. The
 * inserted, written and flushed positions and the page ends are atomics read without locks;
 * flushed-up-to never passes written-up-to.
 */
#ifndef ACCESS_XLOGCTL_H
#define ACCESS_XLOGCTL_H

#include "access/xlogdefs.h"
#include "catalog/qz_control.h"
#include "storage/lwlock.h"
#include "storage/s_lock.h"

#define NUM_XLOGINSERT_LOCKS 8

typedef struct WALInsertLock
{
    LWLock lock;
    uint64 progress;             /* how far the holder has inserted; 0 = not known */
    XLogRecPtr last_important;   /* start of the last important record under this lock */
} WALInsertLock;

/* One slot per cache line pair, so that inserters on different locks never share a line. */
typedef union WALInsertLockPadded
{
    WALInsertLock l;
    char pad[128];
} WALInsertLockPadded;


typedef struct XLogSharedState
{
    slock_t position_lock;
    uint64 current_byte_pos; /* end of the reserved space, in usable bytes */
    uint64 prev_byte_pos;    /* start of the most recently reserved record */
    char separation[128];    /* keeps the two hot counters on their own line */

    XLogRecPtr insert_redo;  /* redo position for image decisions */
    bool full_page_writes;
    int32 running_backups;
    XLogRecPtr last_backup_start;
    WALInsertLockPadded *insertion_locks;

    XLogRecPtr requested_write;
    XLogRecPtr requested_flush;
    XLogRecPtr redo;
    uint64 checkpoint_full_xid;
    XLogRecPtr async_xact_lsn;
    XLogRecPtr slot_min_lsn;
    XLogSegNo last_removed_segno;

    uint64 unlogged_lsn;     /* atomic */

    int64 last_seg_switch_time;
    XLogRecPtr last_seg_switch_lsn;

    uint64 inserted_upto;    /* atomic */
    uint64 written_upto;     /* atomic */
    uint64 flushed_upto;     /* atomic */

    XLogRecPtr initialized_upto;
    char *pages;             /* wal_buffers pages, aligned to XLOG_BLCKSZ */
    uint64 *page_ends;       /* atomics: position just past the page each slot holds */
    int highest_buffer;      /* wal_buffers - 1 */

    TimeLineID insert_timeline;
    TimeLineID prev_timeline;
    int recovery_state;
    bool install_segment_active;
    bool walwriter_sleeping;

    XLogRecPtr last_checkpoint_pos;
    XLogRecPtr last_checkpoint_end;
    CheckPoint last_checkpoint_copy;
    XLogRecPtr last_fpw_off_pos;

    slock_t info_lock;
} XLogSharedState;

extern QZ_EXPORT XLogSharedState *XLogCtl;

/* The shared copy of the control file, "Control File". */
extern QZ_EXPORT ControlFile *SharedControlFile;

/*
 * Places the insertion point at a record start position on a timeline: the page holding
 * it is initialised (its earlier bytes zero) and everything before it counts as written
 * and flushed. What start-up does once it knows where the log ends.
 */
void XLogStartInsertionAt(XLogRecPtr start, TimeLineID tli);

#endif /* ACCESS_XLOGCTL_H */

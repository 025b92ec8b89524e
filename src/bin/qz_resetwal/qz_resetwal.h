/*
 * qz_resetwal.h
 *    The state of one run of the log reset program: the control record being rebuilt, the
 *    segment size of the new log and the segment it starts with, and whether the control
 *    values could be trusted. The program works in the data directory as its current
 *    directory, one thread, one run per process.
 */
#ifndef QZ_RESETWAL_H
#define QZ_RESETWAL_H

#include "qz_frontend.h"

#include "access/xlogdefs.h"
#include "catalog/qz_control.h"

/* The control values asked for on the command line; each says whether it was given. */
typedef struct ResetOverrides
{
    uint32 xid_epoch;                    /* 0xFFFFFFFF: not given */
    TransactionId oldest_xid;            /* 0: not given */
    TransactionId next_xid;              /* 0: not given */
    TransactionId oldest_commit_ts_xid;  /* 0: not given */
    TransactionId newest_commit_ts_xid;  /* 0: not given */
    Oid next_oid;                        /* 0: not given */
    MultiXactId next_multi;
    MultiXactId oldest_multi;
    bool multi_ids_given;
    MultiXactOffset next_multi_offset;
    bool multi_offset_given;
    TimeLineID min_timeline;             /* from the first-log-file option; 0: not given */
    XLogSegNo min_segment;               /* likewise, in segments of the size in effect */
    const char *next_wal_file;           /* the first-log-file option as typed, or null */
    int wal_segment_size;                /* bytes; 0: not given */
    int char_signedness;                 /* -1 not given, 0 unsigned, 1 signed */
} ResetOverrides;

/* The control record as read or guessed, changed in place and written back whole. */
extern ControlFile reset_control;
/* The values were built by the program or failed their CRC: using them needs --force. */
extern bool reset_values_guessed;
/* The segment size of the new log: the option's, else the control record's. */
extern int reset_segment_size;
/* The segment the new log starts with, in segments of reset_segment_size. */
extern XLogSegNo reset_new_segment;

/* The control record: read, guessed, shown, changed and written back. */
bool load_control_file(void);
void make_guessed_control_values(void);
void show_current_values(void);
void apply_overrides(const ResetOverrides *overrides);
void show_values_to_change(const ResetOverrides *overrides);
void write_reset_control_file(void);

/* The log directory and its neighbours; each ends the program after a message on failure. */
void scan_log_directory_end(void);
void remove_log_segments(void);
void remove_archive_status_files(void);
void remove_log_summaries(void);
void write_first_log_segment(void);

#endif /* QZ_RESETWAL_H */

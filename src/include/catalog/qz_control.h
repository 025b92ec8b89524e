/*
 * catalog/qz_control.h
 *    The control file "global/qz_control": the record that says what state the cluster is
 *    in, where recovery must start, and which compile-time constants its data files were
 *    written with.
 *
 * This layout is a storage format read by the server and by the cluster tools: the field
 * offsets are fixed (checked below) and the file is the 296-byte record followed by zeros
 * up to 8,192 bytes. The CRC-32C at the end covers every byte before it.
 */
#ifndef CATALOG_QZ_CONTROL_H
#define CATALOG_QZ_CONTROL_H

#include "access/transam.h"
#include "access/xlogdefs.h"

/* Version of this record's layout. */
#define QZ_CONTROL_VERSION 1800

/* Bytes of the file; the record is padded with zeros to this size. */
#define QZ_CONTROL_FILE_SIZE 8192

/* The value stored to detect a different floating-point format. */
#define FLOATFORMAT_VALUE 1234567.0

/* Chunk sizes the data files depend on: out-of-line values and large objects. */
#define CONTROL_TOAST_MAX_CHUNK_SIZE 1996
#define CONTROL_LOBLKSIZE 2048

/* The file, relative to the data directory. */
#define XLOG_CONTROL_FILE "global/qz_control"

/* Size of the random nonce that makes challenges for unknown users believable. */
#define MOCK_AUTH_NONCE_LEN 32

/* The payload of a checkpoint record, copied into the control file. */
typedef struct CheckPoint
{
    XLogRecPtr redo;              /* where replay starts for this checkpoint */
    TimeLineID timeline;          /* timeline the record was written on */
    TimeLineID prev_timeline;     /* previous timeline; equal except at a timeline switch */
    bool full_page_writes;
    int wal_level;                /* 0 minimal, 1 replica, 2 logical */
    FullTransactionId next_xid;   /* next transaction id to assign */
    Oid next_oid;
    MultiXactId next_multi;
    MultiXactOffset next_multi_offset;
    TransactionId oldest_xid;     /* oldest unfrozen transaction id in the cluster */
    Oid oldest_xid_db;
    MultiXactId oldest_multi;     /* oldest multixact id still needed */
    Oid oldest_multi_db;
    int64 time;                   /* seconds since 1970-01-01 00:00 UTC */
    TransactionId oldest_commit_ts_xid;
    TransactionId newest_commit_ts_xid;
    TransactionId oldest_active_xid; /* oldest running at the checkpoint's start */
} CheckPoint;

/* Database states of the control file. */
typedef enum DBState
{
    DB_STARTUP = 0,
    DB_SHUTDOWNED,
    DB_SHUTDOWNED_IN_RECOVERY,
    DB_SHUTDOWNING,
    DB_IN_CRASH_RECOVERY,
    DB_IN_ARCHIVE_RECOVERY,
    DB_IN_PRODUCTION,
} DBState;

typedef struct ControlFile
{
    uint64 system_identifier;     /* chosen once at cluster creation */
    uint32 control_version;       /* QZ_CONTROL_VERSION */
    uint32 catalog_version;       /* CATALOG_VERSION_NO of the creating server */
    DBState state;
    int64 time;                   /* last rewrite, seconds since 1970-01-01 00:00 UTC */
    XLogRecPtr checkpoint_location; /* the latest checkpoint record */
    CheckPoint checkpoint_copy;   /* its payload */
    XLogRecPtr unlogged_lsn;      /* fake log positions of unlogged relations */
    XLogRecPtr min_recovery_point; /* replay must reach this before consistency */
    TimeLineID min_recovery_point_tli;
    XLogRecPtr backup_start_point;
    XLogRecPtr backup_end_point;
    bool backup_end_required;
    int wal_level;                /* settings a standby must match */
    bool wal_log_hints;
    int max_connections;
    int max_worker_processes;
    int max_wal_senders;
    int max_prepared_xacts;
    int max_locks_per_xact;
    bool track_commit_timestamp;
    uint32 max_align;             /* compile-time constants of the data files */
    double float_format;          /* 1234567.0 */
    uint32 block_size;
    uint32 relseg_size;
    uint32 wal_block_size;
    uint32 wal_segment_size;
    uint32 name_data_len;
    uint32 index_max_keys;
    uint32 toast_max_chunk_size;
    uint32 large_object_chunk_size;
    bool float8_by_value;
    uint32 data_checksum_version; /* 0: data page checksums off */
    bool default_char_signedness;
    char mock_authentication_nonce[MOCK_AUTH_NONCE_LEN];
    uint32 crc;                   /* CRC-32C of every byte before this field */
} ControlFile;

/* The format: every offset and both sizes are fixed. */
StaticAssertDecl(sizeof(CheckPoint) == 88, "CheckPoint is 88 bytes");
StaticAssertDecl(offsetof(CheckPoint, redo) == 0, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, timeline) == 8, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, prev_timeline) == 12, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, full_page_writes) == 16, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, wal_level) == 20, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, next_xid) == 24, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, next_oid) == 32, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, next_multi) == 36, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, next_multi_offset) == 40, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_xid) == 44, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_xid_db) == 48, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_multi) == 52, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_multi_db) == 56, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, time) == 64, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_commit_ts_xid) == 72, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, newest_commit_ts_xid) == 76, "CheckPoint layout");
StaticAssertDecl(offsetof(CheckPoint, oldest_active_xid) == 80, "CheckPoint layout");
StaticAssertDecl(sizeof(ControlFile) == 296, "ControlFile is 296 bytes");
StaticAssertDecl(offsetof(ControlFile, system_identifier) == 0, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, control_version) == 8, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, catalog_version) == 12, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, state) == 16, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, time) == 24, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, checkpoint_location) == 32, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, checkpoint_copy) == 40, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, unlogged_lsn) == 128, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, min_recovery_point) == 136, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, min_recovery_point_tli) == 144, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, backup_start_point) == 152, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, backup_end_point) == 160, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, backup_end_required) == 168, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, wal_level) == 172, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, wal_log_hints) == 176, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_connections) == 180, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_worker_processes) == 184, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_wal_senders) == 188, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_prepared_xacts) == 192, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_locks_per_xact) == 196, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, track_commit_timestamp) == 200, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, max_align) == 204, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, float_format) == 208, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, block_size) == 216, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, relseg_size) == 220, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, wal_block_size) == 224, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, wal_segment_size) == 228, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, name_data_len) == 232, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, index_max_keys) == 236, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, toast_max_chunk_size) == 240, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, large_object_chunk_size) == 244, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, float8_by_value) == 248, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, data_checksum_version) == 252, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, default_char_signedness) == 256, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, mock_authentication_nonce) == 257, "ControlFile layout");
StaticAssertDecl(offsetof(ControlFile, crc) == 292, "ControlFile layout");
StaticAssertDecl(sizeof(DBState) == 4, "state is 4 bytes");

#endif /* CATALOG_QZ_CONTROL_H */

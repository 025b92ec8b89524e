/*
 * control_values.cpp
 *    The control record of a cluster whose log is being reset: read and checked, or built
 *    from plausible values when it cannot be used, shown, changed by the command-line
 *    overrides and written back pointing at the checkpoint of the new log.
 *
 * Relies on the program state of qz_resetwal.h, the current directory being the data
 * directory, and the shared control-file writer.
 *
 * Invariant: a record that is damaged but readable keeps its values and is only marked as
 * guessed; a record that cannot be read at all is replaced whole by guessed values. Either
 * way nothing is written unless the run is forced.
 */
#include "qz_frontend.h"

#include "qz_resetwal.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "datum.h" /* the log header's time types use Datum */
#include "access/xlog_internal.h"
#include "catalog/catversion.h"
#include "common/controldata_utils.h"
#include "common/logging.h"
#include "port/qz_crc32c.h"

ControlFile reset_control;
bool reset_values_guessed = false;
int reset_segment_size = 0;
XLogSegNo reset_new_segment = 0;

/* The log segment size of a cluster made with the defaults. */
#define DEFAULT_WAL_SEGMENT_SIZE (16 * 1024 * 1024)

bool
load_control_file(void)
{
    int fd = qzwin32_open(XLOG_CONTROL_FILE, O_RDONLY | O_BINARY, 0);
    if (fd < 0) {
        bool is_missing = errno == ENOENT;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open file \"%s\" for reading: %m"),
                       XLOG_CONTROL_FILE);
        if (is_missing)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT,
                           _("If you are sure the data directory path is correct, execute\n"
                             "  touch %s\n"
                             "and try again."),
                           XLOG_CONTROL_FILE);
        exit(1);
    }

    char *buffer = (char *) fe_malloc(QZ_CONTROL_FILE_SIZE);
    ssize_t length = read(fd, buffer, QZ_CONTROL_FILE_SIZE);
    if (length < 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not read file \"%s\": %m"),
                       XLOG_CONTROL_FILE);
        exit(1);
    }
    close(fd);

    ControlFile record;
    uint32 version = 0;
    if ((size_t) length >= sizeof(ControlFile)) {
        memcpy(&record, buffer, sizeof(ControlFile));
        version = record.control_version;
    }
    fe_free(buffer);
    if ((size_t) length < sizeof(ControlFile) || version != QZ_CONTROL_VERSION) {
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       _("qz_control exists but is broken or wrong version; ignoring it"));
        return false;
    }

    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, &record, offsetof(ControlFile, crc));
    FIN_CRC32C(crc);
    if (!EQ_CRC32C(crc, record.crc)) {
        /* The values may still be right; using them needs --force. */
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       _("qz_control exists but has invalid CRC; proceed with caution"));
        reset_values_guessed = true;
    }

    reset_control = record;

    int segment_size = (int) reset_control.wal_segment_size;
    if (!IsValidWalSegSize(reset_control.wal_segment_size)) {
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       ngettext("qz_control specifies invalid WAL segment size (%d byte); "
                                "proceed with caution",
                                "qz_control specifies invalid WAL segment size (%d bytes); "
                                "proceed with caution",
                                (unsigned long) reset_control.wal_segment_size),
                       segment_size);
        return false;
    }
    return true;
}

void
make_guessed_control_values(void)
{
    struct timeval now;

    reset_values_guessed = true;
    memset(&reset_control, 0, sizeof(reset_control));
    gettimeofday(&now, nullptr);

    /* Unique enough: the time to the microsecond and a little of the process id. */
    reset_control.system_identifier = ((uint64) now.tv_sec << 32) |
                                      ((uint64) now.tv_usec << 12) | (uint64) (getpid() & 0xFFF);
    reset_control.control_version = QZ_CONTROL_VERSION;
    reset_control.catalog_version = CATALOG_VERSION_NO;

    CheckPoint &checkpoint = reset_control.checkpoint_copy;
    checkpoint.redo = SizeOfXLogLongPHD;
    checkpoint.timeline = 1;
    checkpoint.prev_timeline = 1;
    checkpoint.full_page_writes = false;
    checkpoint.next_xid = FullTransactionIdFromEpochAndXid(0, FirstNormalTransactionId);
    checkpoint.next_oid = FirstGenbkiObjectId;
    checkpoint.next_multi = FirstMultiXactId;
    checkpoint.next_multi_offset = 0;
    checkpoint.oldest_xid = FirstNormalTransactionId;
    checkpoint.oldest_xid_db = InvalidOid;
    checkpoint.oldest_multi = FirstMultiXactId;
    checkpoint.oldest_multi_db = InvalidOid;
    checkpoint.oldest_active_xid = InvalidTransactionId;
    checkpoint.time = (int64) now.tv_sec;

    reset_control.state = DB_SHUTDOWNED;
    reset_control.time = (int64) now.tv_sec;
    reset_control.checkpoint_location = checkpoint.redo;
    reset_control.unlogged_lsn = 1000;

    reset_control.wal_level = 0;
    reset_control.wal_log_hints = false;
    reset_control.track_commit_timestamp = false;
    reset_control.max_connections = 100;
    reset_control.max_wal_senders = 10;
    reset_control.max_worker_processes = 8;
    reset_control.max_prepared_xacts = 0;
    reset_control.max_locks_per_xact = 64;

    reset_control.max_align = MAXIMUM_ALIGNOF;
    reset_control.float_format = FLOATFORMAT_VALUE;
    reset_control.block_size = BLCKSZ;
    reset_control.relseg_size = RELSEG_SIZE;
    reset_control.wal_block_size = XLOG_BLCKSZ;
    reset_control.wal_segment_size = DEFAULT_WAL_SEGMENT_SIZE;
    reset_control.name_data_len = NAMEDATALEN;
    reset_control.index_max_keys = INDEX_MAX_KEYS;
    reset_control.toast_max_chunk_size = CONTROL_TOAST_MAX_CHUNK_SIZE;
    reset_control.large_object_chunk_size = CONTROL_LOBLKSIZE;
    reset_control.float8_by_value = true;
}

void
show_current_values(void)
{
    const CheckPoint &checkpoint = reset_control.checkpoint_copy;

    if (reset_values_guessed)
        qz_printf(_("Guessed qz_control values:\n\n"));
    else
        qz_printf(_("Current qz_control values:\n\n"));

    qz_printf(_("qz_control version number:            %u\n"), reset_control.control_version);
    qz_printf(_("Catalog version number:               %u\n"), reset_control.catalog_version);
    qz_printf(_("Database system identifier:           %llu\n"),
              (unsigned long long) reset_control.system_identifier);
    qz_printf(_("Latest checkpoint's TimeLineID:       %u\n"), checkpoint.timeline);
    qz_printf(_("Latest checkpoint's full_page_writes: %s\n"),
              checkpoint.full_page_writes ? _("on") : _("off"));
    qz_printf(_("Latest checkpoint's NextXID:          %u:%u\n"),
              EpochFromFullTransactionId(checkpoint.next_xid),
              XidFromFullTransactionId(checkpoint.next_xid));
    qz_printf(_("Latest checkpoint's NextOID:          %u\n"), checkpoint.next_oid);
    qz_printf(_("Latest checkpoint's NextMultiXactId:  %u\n"), checkpoint.next_multi);
    qz_printf(_("Latest checkpoint's NextMultiOffset:  %u\n"), checkpoint.next_multi_offset);
    qz_printf(_("Latest checkpoint's oldestXID:        %u\n"), checkpoint.oldest_xid);
    qz_printf(_("Latest checkpoint's oldestXID's DB:   %u\n"), checkpoint.oldest_xid_db);
    qz_printf(_("Latest checkpoint's oldestActiveXID:  %u\n"), checkpoint.oldest_active_xid);
    qz_printf(_("Latest checkpoint's oldestMultiXid:   %u\n"), checkpoint.oldest_multi);
    qz_printf(_("Latest checkpoint's oldestMulti's DB: %u\n"), checkpoint.oldest_multi_db);
    qz_printf(_("Latest checkpoint's oldestCommitTsXid:%u\n"), checkpoint.oldest_commit_ts_xid);
    qz_printf(_("Latest checkpoint's newestCommitTsXid:%u\n"), checkpoint.newest_commit_ts_xid);
    qz_printf(_("Maximum data alignment:               %u\n"), reset_control.max_align);
    qz_printf(_("Database block size:                  %u\n"), reset_control.block_size);
    qz_printf(_("Blocks per segment of large relation: %u\n"), reset_control.relseg_size);
    qz_printf(_("WAL block size:                       %u\n"), reset_control.wal_block_size);
    qz_printf(_("Bytes per WAL segment:                %u\n"), reset_control.wal_segment_size);
    qz_printf(_("Maximum length of identifiers:        %u\n"), reset_control.name_data_len);
    qz_printf(_("Maximum columns in an index:          %u\n"), reset_control.index_max_keys);
    qz_printf(_("Maximum size of a TOAST chunk:        %u\n"),
              reset_control.toast_max_chunk_size);
    qz_printf(_("Size of a large-object chunk:         %u\n"),
              reset_control.large_object_chunk_size);
    qz_printf(_("Date/time type storage:               %s\n"), _("64-bit integers"));
    qz_printf(_("Float8 argument passing:              %s\n"),
              reset_control.float8_by_value ? _("by value") : _("by reference"));
    qz_printf(_("Data page checksum version:           %u\n"),
              reset_control.data_checksum_version);
    qz_printf(_("Default char data signedness:         %s\n"),
              reset_control.default_char_signedness ? _("signed") : _("unsigned"));
}

void
apply_overrides(const ResetOverrides *overrides)
{
    CheckPoint &checkpoint = reset_control.checkpoint_copy;

    if (overrides->xid_epoch != 0xFFFFFFFF)
        checkpoint.next_xid = FullTransactionIdFromEpochAndXid(
            overrides->xid_epoch, XidFromFullTransactionId(checkpoint.next_xid));
    if (overrides->oldest_xid != 0) {
        checkpoint.oldest_xid = overrides->oldest_xid;
        checkpoint.oldest_xid_db = InvalidOid;
    }
    if (overrides->next_xid != 0)
        checkpoint.next_xid = FullTransactionIdFromEpochAndXid(
            EpochFromFullTransactionId(checkpoint.next_xid), overrides->next_xid);
    if (overrides->oldest_commit_ts_xid != 0)
        checkpoint.oldest_commit_ts_xid = overrides->oldest_commit_ts_xid;
    if (overrides->newest_commit_ts_xid != 0)
        checkpoint.newest_commit_ts_xid = overrides->newest_commit_ts_xid;
    if (overrides->next_oid != 0)
        checkpoint.next_oid = overrides->next_oid;
    if (overrides->multi_ids_given) {
        checkpoint.next_multi = overrides->next_multi;
        checkpoint.oldest_multi = overrides->oldest_multi;
        checkpoint.oldest_multi_db = InvalidOid;
    }
    if (overrides->multi_offset_given)
        checkpoint.next_multi_offset = overrides->next_multi_offset;
    if (overrides->min_timeline > checkpoint.timeline) {
        checkpoint.timeline = overrides->min_timeline;
        checkpoint.prev_timeline = overrides->min_timeline;
    }
    if (overrides->wal_segment_size != 0)
        reset_control.wal_segment_size = (uint32) overrides->wal_segment_size;
    if (overrides->char_signedness != -1)
        reset_control.default_char_signedness = overrides->char_signedness == 1;
    /* The new log never starts before the end of the old one. */
    if (overrides->min_segment > reset_new_segment)
        reset_new_segment = overrides->min_segment;
}

void
show_values_to_change(const ResetOverrides *overrides)
{
    const CheckPoint &checkpoint = reset_control.checkpoint_copy;
    char segment_name[MAXFNAMELEN];

    qz_printf("\n\n");
    qz_printf(_("Values to be changed:\n\n"));
    XLogFileName(segment_name, checkpoint.timeline, reset_new_segment, reset_segment_size);
    qz_printf(_("First log segment after reset:        %s\n"), segment_name);

    if (overrides->multi_ids_given) {
        qz_printf(_("NextMultiXactId:                      %u\n"), checkpoint.next_multi);
        qz_printf(_("OldestMultiXid:                       %u\n"), checkpoint.oldest_multi);
        qz_printf(_("OldestMulti's DB:                     %u\n"), checkpoint.oldest_multi_db);
    }
    if (overrides->multi_offset_given)
        qz_printf(_("NextMultiOffset:                      %u\n"), checkpoint.next_multi_offset);
    if (overrides->next_oid != 0)
        qz_printf(_("NextOID:                              %u\n"), checkpoint.next_oid);
    if (overrides->next_xid != 0)
        qz_printf(_("NextXID:                              %u\n"),
                  XidFromFullTransactionId(checkpoint.next_xid));
    if (overrides->oldest_xid != 0) {
        qz_printf(_("OldestXID:                            %u\n"), checkpoint.oldest_xid);
        qz_printf(_("OldestXID's DB:                       %u\n"), checkpoint.oldest_xid_db);
    }
    if (overrides->xid_epoch != 0xFFFFFFFF)
        qz_printf(_("NextXID epoch:                        %u\n"),
                  EpochFromFullTransactionId(checkpoint.next_xid));
    if (overrides->oldest_commit_ts_xid != 0)
        qz_printf(_("oldestCommitTsXid:                    %u\n"),
                  checkpoint.oldest_commit_ts_xid);
    if (overrides->newest_commit_ts_xid != 0)
        qz_printf(_("newestCommitTsXid:                    %u\n"),
                  checkpoint.newest_commit_ts_xid);
    if (overrides->wal_segment_size != 0)
        qz_printf(_("Bytes per WAL segment:                %u\n"),
                  reset_control.wal_segment_size);
}

void
write_reset_control_file(void)
{
    CheckPoint &checkpoint = reset_control.checkpoint_copy;

    /* The checkpoint record is the first record of the new log's first segment. */
    checkpoint.redo = XLogSegNoOffsetToRecPtr(reset_new_segment, SizeOfXLogLongPHD,
                                              reset_segment_size);
    checkpoint.time = (int64) time(nullptr);
    reset_control.checkpoint_location = checkpoint.redo;
    reset_control.state = DB_SHUTDOWNED;

    /* Nothing of the old log is left to recover to or from. */
    reset_control.min_recovery_point = 0;
    reset_control.min_recovery_point_tli = 0;
    reset_control.backup_start_point = 0;
    reset_control.backup_end_point = 0;
    reset_control.backup_end_required = false;

    /*
     * Settings that standbys must match are set to values any server accepts; the server
     * records its own on its next start.
     */
    reset_control.wal_level = 0;
    reset_control.wal_log_hints = false;
    reset_control.track_commit_timestamp = false;
    reset_control.max_connections = 100;
    reset_control.max_wal_senders = 10;
    reset_control.max_worker_processes = 8;
    reset_control.max_prepared_xacts = 0;
    reset_control.max_locks_per_xact = 64;

    update_controlfile(".", &reset_control, true);
}

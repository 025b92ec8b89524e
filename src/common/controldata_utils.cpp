/*
 * controldata_utils.cpp
 *    Reading the control file "global/qz_control" with its CRC check, and rewriting it in
 *    place with a fresh time stamp and CRC.
 *
 * Relies on: CRC-32C; in the server, the transient-file and flush services of the storage
 * layer and the process's wait-event word; in client programs, plain descriptors and the
 * logging routine.
 *
 * Invariants: the rewrite always writes the whole 8,192-byte image from offset 0 in one
 * write, so a reader never sees a record mixed from two versions except through a torn
 * write, which the CRC catches. A bad CRC is not an error here: the caller decides what a
 * damaged record means.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#include "storage/fd.h"
#include "utils/wait_event.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#endif

#include <ctime>

#include "common/controldata_utils.h"
#include "common/file_perm.h"
#include "port/qz_crc32c.h"

/* How often a client re-reads a record whose CRC does not match, and how long it waits. */
#define CRC_RETRIES 10
#define CRC_RETRY_WAIT_USEC 10000L

/*
 * A failure to read or write: ERROR (reading) or PANIC (writing) in the server; in client
 * programs an error through the logging routine and exit status 1.
 */
#ifndef QZ_FRONTEND
#define read_failure(code, ...) ereport(ERROR, code, errmsg(__VA_ARGS__))
#define write_failure(...) ereport(PANIC, errcode_for_file_access(), errmsg(__VA_ARGS__))
#else
#define read_failure(code, ...) client_failure(__VA_ARGS__)
#define write_failure(...) client_failure(__VA_ARGS__)

static void client_failure(const char *fmt, ...) qz_attribute_printf(1, 2);

static void
client_failure(const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    fe_log_message_v(QZ_LOG_ERROR, QZ_LOG_PRIMARY, fmt, args);
    va_end(args);
    exit(1);
}
#endif

/* The CRC-32C of the record's bytes before its CRC field. */
static qz_crc32c
control_record_crc(const ControlFile *record)
{
    qz_crc32c crc;

    INIT_CRC32C(crc);
    COMP_CRC32C(crc, record, offsetof(ControlFile, crc));
    FIN_CRC32C(crc);
    return crc;
}

/* Reads the record into *record; failures do not return. */
static void
read_control_record(const char *path, ControlFile *record)
{
#ifndef QZ_FRONTEND
    int fd = OpenTransientFile(path, O_RDONLY | O_BINARY);
#else
    int fd = qzwin32_open(path, O_RDONLY | O_BINARY);
#endif
    if (fd < 0)
        read_failure(errcode_for_file_access(), "could not open file \"%s\" for reading: %m",
                     path);

    ssize_t bytes_read = read(fd, record, sizeof(ControlFile));
    if (bytes_read != (ssize_t) sizeof(ControlFile)) {
        if (bytes_read < 0)
            read_failure(errcode_for_file_access(), "could not read file \"%s\": %m", path);
        else
            read_failure(errcode(ERRCODE_DATA_CORRUPTED),
                         "could not read file \"%s\": read %d of %zu", path, (int) bytes_read,
                         sizeof(ControlFile));
    }

#ifndef QZ_FRONTEND
    int rc = CloseTransientFile(fd);
#else
    int rc = close(fd);
#endif
    if (rc != 0)
        read_failure(errcode_for_file_access(), "could not close file \"%s\": %m", path);
}

ControlFile *
get_controlfile_by_exact_path(const char *ControlFilePath, bool *crc_ok_p)
{
    ControlFile *record = palloc_object(ControlFile);
    qz_crc32c crc;

#ifndef QZ_FRONTEND
    read_control_record(ControlFilePath, record);
    crc = control_record_crc(record);
    *crc_ok_p = EQ_CRC32C(crc, record->crc);
#else
    /*
     * The server may be rewriting the file while we read it: a mismatch is read again,
     * until the CRC matches, or two reads compute the same CRC (the content is stable, so
     * it really is damaged), or the retries are spent.
     */
    qz_crc32c previous_crc = 0;
    for (int attempt = 0;; attempt++) {
        read_control_record(ControlFilePath, record);
        crc = control_record_crc(record);
        *crc_ok_p = EQ_CRC32C(crc, record->crc);
        if (*crc_ok_p || (attempt > 0 && EQ_CRC32C(crc, previous_crc)) ||
            attempt >= CRC_RETRIES)
            break;
        previous_crc = crc;
        fe_usleep(CRC_RETRY_WAIT_USEC);
    }
#endif

    /*
     * A version whose low half is zero while its high half is not was written with the
     * other byte order: every other field of the record is then misread too.
     */
    if (record->control_version % 65536 == 0 && record->control_version / 65536 != 0) {
#ifndef QZ_FRONTEND
        elog(ERROR, "%s", _("byte ordering mismatch"));
#else
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       "possible byte ordering mismatch\n"
                       "The byte ordering used to store the qz_control file might not match "
                       "the one\n"
                       "used by this program.  In that case the results below would be "
                       "incorrect, and\n"
                       "the NorvexDB installation would be incompatible with this data "
                       "directory.");
#endif
    }

    return record;
}

ControlFile *
get_controlfile(const char *DataDir, bool *crc_ok_p)
{
    char path[MAXQZPATH];

    qz_snprintf(path, sizeof(path), "%s/%s", DataDir, XLOG_CONTROL_FILE);
    return get_controlfile_by_exact_path(path, crc_ok_p);
}

void
update_controlfile(const char *DataDir, ControlFile *record, bool do_sync)
{
    char buffer[QZ_CONTROL_FILE_SIZE];
    char path[MAXQZPATH];

    record->time = (int64) time(nullptr);
    record->crc = control_record_crc(record);

    /* The record, then zeros: bytes beyond it are never left from an older file. */
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, record, sizeof(*record));

    qz_snprintf(path, sizeof(path), "%s/%s", DataDir, XLOG_CONTROL_FILE);

#ifndef QZ_FRONTEND
    int fd = BasicOpenFile(path, O_RDWR | O_BINARY);
#else
    int fd = qzwin32_open(path, O_WRONLY | O_BINARY, qz_file_create_mode);
#endif
    if (fd < 0)
        write_failure("could not open file \"%s\": %m", path);

    errno = 0;
#ifndef QZ_FRONTEND
    *my_wait_event_info = WAIT_EVENT_CONTROL_FILE_WRITE_UPDATE;
#endif
    if (write(fd, buffer, sizeof(buffer)) != (ssize_t) sizeof(buffer)) {
        /* A short write without an error number ran out of disk space. */
        if (errno == 0)
            errno = ENOSPC;
        write_failure("could not write file \"%s\": %m", path);
    }
#ifndef QZ_FRONTEND
    *my_wait_event_info = 0;
#endif

    if (do_sync) {
#ifndef QZ_FRONTEND
        *my_wait_event_info = WAIT_EVENT_CONTROL_FILE_SYNC_UPDATE;
        int rc = qz_fsync(fd);
        *my_wait_event_info = 0;
#else
        int rc = fsync(fd);
#endif
        if (rc != 0)
            write_failure("could not fsync file \"%s\": %m", path);
    }

    if (close(fd) != 0)
        write_failure("could not close file \"%s\": %m", path);
}

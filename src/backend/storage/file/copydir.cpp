/*
 * copydir.cpp
 *    Copying files and whole directories inside the data directory: databases created by
 *    copying their directory, databases moved to another tablespace, and the init forks of
 *    unlogged relations copied over their main forks at start-up.
 *
 * copy_file never overwrites: the destination must not exist. A copy that fails half-way
 * leaves what it wrote behind; the caller's abort or recovery removes it. copydir makes its
 * result durable (each file, then the directory) unless fsync is off; copy_file leaves the
 * flush to its caller.
 */
#include "norvex.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/file_utils.h"
#include "miscadmin.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

/* One read of a copy: eight pages. */
#define COPY_BUFFER_BYTES (8 * BLCKSZ)

/* Bytes copied between two write-back hints. */
#define WRITEBACK_DISTANCE (1024 * 1024)

void
copy_file(const char *fromfile, const char *tofile)
{
    char *buffer = (char *) palloc(COPY_BUFFER_BYTES);

    int source = OpenTransientFile(fromfile, O_RDONLY | O_BINARY);
    if (source < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", fromfile));
    int destination = OpenTransientFile(tofile, O_RDWR | O_CREAT | O_EXCL | O_BINARY);
    if (destination < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not create file \"%s\": %m", tofile));

    off_t offset = 0;
    off_t flushed_up_to = 0;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (offset - flushed_up_to >= WRITEBACK_DISTANCE) {
            qz_flush_data(destination, flushed_up_to, offset - flushed_up_to);
            flushed_up_to = offset;
        }

        qzstat_report_wait_start(WAIT_EVENT_COPY_FILE_READ);
        ssize_t nbytes = read(source, buffer, COPY_BUFFER_BYTES);
        qzstat_report_wait_end();
        if (nbytes < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not read file \"%s\": %m", fromfile));
        if (nbytes == 0)
            break;

        errno = 0;
        qzstat_report_wait_start(WAIT_EVENT_COPY_FILE_WRITE);
        ssize_t written = write(destination, buffer, (size_t) nbytes);
        qzstat_report_wait_end();
        if (written != nbytes) {
            /* A short write that set no error means the disk is full. */
            if (errno == 0)
                errno = ENOSPC;
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not write to file \"%s\": %m", tofile));
        }
        offset += nbytes;
    }
    if (offset > flushed_up_to)
        qz_flush_data(destination, flushed_up_to, offset - flushed_up_to);

    if (CloseTransientFile(destination) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", tofile));
    if (CloseTransientFile(source) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", fromfile));
    pfree(buffer);
}

void
copydir(const char *fromdir, const char *todir, bool recurse)
{
    char frompath[MAXQZPATH];
    char topath[MAXQZPATH];

    if (MakeQZDirectory(todir) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not create directory \"%s\": %m", todir));

    DIR *directory = AllocateDir(fromdir);
    struct dirent *entry;
    while ((entry = ReadDir(directory, fromdir)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        qz_snprintf(frompath, sizeof(frompath), "%s/%s", fromdir, entry->d_name);
        qz_snprintf(topath, sizeof(topath), "%s/%s", todir, entry->d_name);

        QzFileType type = get_dirent_type(frompath, entry, false, ERROR);
        if (type == QZFILETYPE_DIR) {
            if (recurse)
                copydir(frompath, topath, true);
        } else if (type == QZFILETYPE_REG) {
            copy_file(frompath, topath);
        }
        /* Links and special files are not part of a database's contents. */
    }
    FreeDir(directory);

    if (!enableFsync)
        return;

    /* Subdirectories flushed themselves in their own calls. */
    directory = AllocateDir(todir);
    while ((entry = ReadDir(directory, todir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        qz_snprintf(topath, sizeof(topath), "%s/%s", todir, entry->d_name);
        if (get_dirent_type(topath, entry, false, ERROR) == QZFILETYPE_REG)
            fsync_fname(topath, false);
    }
    FreeDir(directory);

    fsync_fname(todir, true);
}

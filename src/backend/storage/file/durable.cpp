/*
 * durable.cpp
 *    Getting changes to stable storage: flushing descriptors, files and directories by name,
 *    renaming and removing files so that the change survives a crash, the error level of a
 *    failed data flush, and the flush of the whole data directory before crash recovery.
 *
 * A new or renamed name is durable only once its directory has been flushed: on this
 * platform a directory flush opens the directory and syncs it. Descriptors opened here are
 * tracked descriptors, so an ERROR never leaks one.
 *
 * Relies on the settings fsync and data_sync_retry. Invariant: durable_rename flushes the
 * old file before the rename, so that whichever name survives a crash names complete data.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/file_perm.h"
#include "common/file_utils.h"
#include "miscadmin.h"
#include "overhold/startup.h"
#include "storage/fd.h"
#include "utils/guc.h"

/* ----------------------------------------------------------------
 * Flushing descriptors
 * ----------------------------------------------------------------
 */

int
qz_fsync(int fd)
{
    return qz_fsync_no_writethrough(fd);
}

int
qz_fsync_no_writethrough(int fd)
{
    if (!enableFsync)
        return 0;

    int result;
    do {
        result = file_system_calls.fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

int
qz_fsync_writethrough(int fd)
{
    if (!enableFsync)
        return 0;
    errno = ENOSYS;
    return -1;
}

int
qz_fdatasync(int fd)
{
    if (!enableFsync)
        return 0;

    int result;
    do {
        result = fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

void
qz_flush_data(int fd, off_t offset, off_t nbytes)
{
    /* Writeback is left to the kernel: there is no early-writeback request to make. */
}

int
data_sync_elevel(int elevel)
{
    /*
     * After a failed flush the kernel may have dropped the dirty data and a retry may then
     * "succeed" with the data lost: unless told otherwise, stop and recover from the log.
     */
    return data_sync_retry ? elevel : PANIC;
}

/* ----------------------------------------------------------------
 * Flushing by name
 * ----------------------------------------------------------------
 */

int
fsync_fname_ext(const char *fname, bool isdir, bool ignore_perm, int elevel)
{
    int flags = (isdir ? O_RDONLY : O_RDWR) | O_BINARY;
    int fd = OpenTransientFile(fname, flags);

    if (fd < 0) {
        /* Without permission to open it for writing, a file cannot be ours to flush. */
        if (isdir && (errno == EISDIR || errno == EACCES))
            return 0;
        if (ignore_perm && errno == EACCES)
            return 0;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", fname));
        return -1;
    }

    /* Some file systems cannot flush directories; that is no failure. */
    if (qz_fsync(fd) != 0 && !(isdir && (errno == EBADF || errno == EINVAL))) {
        int saved_errno = errno;

        (void) CloseTransientFile(fd);
        errno = saved_errno;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not fsync file \"%s\": %m", fname));
        return -1;
    }

    if (CloseTransientFile(fd) != 0) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", fname));
        return -1;
    }
    return 0;
}

void
fsync_fname(const char *fname, bool isdir)
{
    fsync_fname_ext(fname, isdir, false, data_sync_elevel(ERROR));
}

/* Flushes the directory that holds path ("." for a bare name). */
static int
SyncParentDirectory(const char *path, int elevel)
{
    char parent[MAXQZPATH];

    strlcpy(parent, path, sizeof(parent));
    get_parent_directory(parent);
    if (parent[0] == '\0')
        strlcpy(parent, ".", sizeof(parent));
    return fsync_fname_ext(parent, true, false, elevel);
}

int
durable_rename(const char *oldfile, const char *newfile, int elevel)
{
    /* The data under the old name first, so that the new name never names less. */
    if (fsync_fname_ext(oldfile, false, false, elevel) != 0)
        return -1;

    /* A file about to be replaced is flushed too, so that its own state is settled. */
    int fd = OpenTransientFile(newfile, O_RDWR | O_BINARY);
    if (fd < 0) {
        if (errno != ENOENT) {
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not open file \"%s\": %m", newfile));
            return -1;
        }
    } else {
        if (qz_fsync(fd) != 0) {
            int saved_errno = errno;

            CloseTransientFile(fd);
            errno = saved_errno;
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not fsync file \"%s\": %m", newfile));
            return -1;
        }
        if (CloseTransientFile(fd) != 0) {
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not close file \"%s\": %m", newfile));
            return -1;
        }
    }

    if (file_system_calls.rename(oldfile, newfile) < 0) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not rename file \"%s\" to \"%s\": %m", oldfile, newfile));
        return -1;
    }

    /* The rename itself is durable once the directory is flushed. */
    if (fsync_fname_ext(newfile, false, false, elevel) != 0)
        return -1;
    if (SyncParentDirectory(newfile, elevel) != 0)
        return -1;
    return 0;
}

int
durable_unlink(const char *fname, int elevel)
{
    if (file_system_calls.unlink(fname) < 0) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not remove file \"%s\": %m", fname));
        return -1;
    }
    if (SyncParentDirectory(fname, elevel) != 0)
        return -1;
    return 0;
}

/* ----------------------------------------------------------------
 * The data directory
 * ----------------------------------------------------------------
 */

typedef void (*DirectoryAction)(const char *path, bool isdir, int elevel);

/*
 * Applies action to every regular file below path and to every directory (after its
 * contents). Links are followed only at the top when follow_links is set.
 */
static void
VisitDirectoryTree(const char *path, DirectoryAction action, bool follow_links, int elevel)
{
    DIR *dir = AllocateDir(path);
    struct dirent *entry;

    while ((entry = ReadDirExtended(dir, path, elevel)) != nullptr) {
        char subpath[MAXQZPATH * 2];

        CHECK_FOR_INTERRUPTS();
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;

        qz_snprintf(subpath, sizeof(subpath), "%s/%s", path, entry->d_name);
        switch (get_dirent_type(subpath, entry, follow_links, elevel)) {
            case QZFILETYPE_REG:
                action(subpath, false, elevel);
                break;
            case QZFILETYPE_DIR:
                VisitDirectoryTree(subpath, action, false, elevel);
                break;
            default:
                /* Errors were reported by get_dirent_type; other kinds are not ours. */
                break;
        }
    }

    /* A directory that could not be read was reported already. */
    if (dir != nullptr)
        action(path, true, elevel);
    FreeDir(dir);
}

void
walkdir(const char *path, void (*action)(const char *fname, bool isdir, int elevel),
        bool process_symlinks, int elevel)
{
    VisitDirectoryTree(path, action, process_symlinks, elevel);
}

static void
datadir_fsync_fname(const char *path, bool isdir, int elevel)
{
    long seconds;
    int microseconds;

    if (has_startup_progress_timeout_expired(&seconds, &microseconds))
        ereport(LOG, errmsg("syncing data directory (fsync), elapsed time: %ld.%02d s, "
                            "current path: %s",
                            seconds, microseconds / 10000, path));

    /* Files we may not write (links into read-only places) are not ours to flush. */
    fsync_fname_ext(path, isdir, true, elevel);
}

void
SyncDataDirectory(void)
{
    if (!enableFsync)
        return;

    /* The log directory may be a link to another file system: walk it separately. */
    bool wal_is_link = false;
    struct stat status;
    if (_qzlstat64("qz_wal", &status) < 0)
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not stat file \"%s\": %m", "qz_wal"));
    else if (S_ISLNK(status.st_mode))
        wal_is_link = true;

    begin_startup_progress_phase();

    /* Tablespace links are followed through "qz_tblspc" alone, so nothing is done twice. */
    VisitDirectoryTree(".", datadir_fsync_fname, false, LOG);
    if (wal_is_link)
        VisitDirectoryTree("qz_wal", datadir_fsync_fname, false, LOG);
    VisitDirectoryTree("qz_tblspc", datadir_fsync_fname, true, LOG);
}

/* ----------------------------------------------------------------
 * Small utilities
 * ----------------------------------------------------------------
 */

bool
qz_file_exists(const char *name)
{
    struct stat status;

    if (_qzstat64(name, &status) == 0)
        return !S_ISDIR(status.st_mode);
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not access file \"%s\": %m", name));
    return false;
}

int
qz_truncate(const char *path, off_t length)
{
    int fd = OpenTransientFile(path, O_RDWR | O_BINARY);
    if (fd < 0)
        return -1;

    int result;
    do {
        result = file_system_calls.ftruncate(fd, length);
    } while (result != 0 && errno == EINTR);

    int saved_errno = errno;
    CloseTransientFile(fd);
    errno = saved_errno;
    return result;
}

int
MakeQZDirectory(const char *directoryName)
{
    return mkdir(directoryName, (mode_t) qz_dir_create_mode);
}

/*
 * file_sync.cpp
 *    Durability for tools that write data directories and backups. A flush that fails is
 *    fatal: the kernel may have dropped the dirty pages, so trying again could report success
 *    for data that is gone.
 */
#include "qz_frontend.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_support/file_sync.h"
#include "common/file_utils.h"
#include "common/logging.h"
#include "port/fileops.h"
#include "port/path.h"

[[noreturn]] static void
fatal_flush_failure(const char *path)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not fsync file \"%s\": %m"), path);
    exit(1);
}

int
fe_fsync_file(const char *path, bool is_dir)
{
    int fd = open(path, is_dir ? O_RDONLY : O_RDWR, 0);

    if (fd < 0) {
        if (errno == EACCES || (is_dir && errno == EISDIR))
            return 0;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open file \"%s\": %m"), path);
        return -1;
    }
    /* Some file systems cannot flush a directory; that is no loss of data. */
    if (fsync(fd) != 0 && !(is_dir && (errno == EBADF || errno == EINVAL))) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        fatal_flush_failure(path);
    }
    close(fd);
    return 0;
}

int
fe_fsync_parent_dir(const char *path)
{
    char parent[MAXQZPATH];

    strlcpy(parent, path, sizeof(parent));
    get_parent_directory(parent);
    if (parent[0] == '\0')
        strlcpy(parent, ".", sizeof(parent));
    return fe_fsync_file(parent, true);
}

int
fe_durable_rename(const char *oldfile, const char *newfile)
{
    /* The old file's contents must be on disk before its new name can be. */
    if (fe_fsync_file(oldfile, false) != 0)
        return -1;

    int fd = open(newfile, O_RDWR, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open file \"%s\": %m"),
                           newfile);
            return -1;
        }
    } else {
        if (fsync(fd) != 0) {
            int save_errno = errno;
            close(fd);
            errno = save_errno;
            fatal_flush_failure(newfile);
        }
        close(fd);
    }

    if (qzrename(oldfile, newfile) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("could not rename file \"%s\" to \"%s\": %m"), oldfile, newfile);
        return -1;
    }

    if (fe_fsync_file(newfile, false) != 0)
        return -1;
    if (fe_fsync_parent_dir(newfile) != 0)
        return -1;
    return 0;
}

void
walk_directory(const char *path, int (*action)(const char *fname, bool isdir),
               bool process_symlinks, const char *exclude_dir)
{
    if (exclude_dir != nullptr && strcmp(exclude_dir, path) == 0)
        return;

    DIR *dir = opendir(path);
    if (dir == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open directory \"%s\": %m"),
                       path);
        return;
    }

    struct dirent *de;
    errno = 0;
    while ((de = readdir(dir)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) {
            errno = 0;
            continue;
        }

        char subpath[MAXQZPATH * 2];
        qz_snprintf(subpath, sizeof(subpath), "%s/%s", path, de->d_name);

        switch (get_dirent_type(subpath, de, process_symlinks, QZ_LOG_ERROR)) {
        case QZFILETYPE_REG:
            (*action)(subpath, false);
            break;
        case QZFILETYPE_DIR:
            /* Links below the top are not followed: they lead out of the tree walked. */
            walk_directory(subpath, action, false, exclude_dir);
            break;
        default:
            break;
        }
        errno = 0;
    }
    if (errno != 0)
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not read directory \"%s\": %m"),
                       path);
    (void) closedir(dir);

    (*action)(path, true);
}

static int
fsync_action(const char *fname, bool isdir)
{
    return fe_fsync_file(fname, isdir);
}

[[noreturn]] static void
refuse_syncfs(void)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                   _("this build does not support sync method \"%s\""), "syncfs");
    exit(1);
}

void
fe_sync_dir_recursive(const char *dir, DataDirSyncMethod sync_method)
{
    switch (sync_method) {
    case DATA_DIR_SYNC_METHOD_FSYNC:
        walk_directory(dir, fsync_action, false, nullptr);
        break;
    case DATA_DIR_SYNC_METHOD_SYNCFS:
        refuse_syncfs();
    }
}

void
fe_sync_data_directory(const char *qzdata, int serverVersion, DataDirSyncMethod sync_method,
                       bool sync_data_files)
{
    char wal_dir[MAXQZPATH];
    char tblspc_dir[MAXQZPATH];
    bool wal_is_link = false;

    qz_snprintf(wal_dir, sizeof(wal_dir), "%s/%s", qzdata,
                serverVersion < 100000 ? "qz_xlog" : "qz_wal");
    qz_snprintf(tblspc_dir, sizeof(tblspc_dir), "%s/qz_tblspc", qzdata);

    struct stat st;
    if (lstat(wal_dir, &st) < 0)
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not stat file \"%s\": %m"),
                       wal_dir);
    else if (S_ISLNK(st.st_mode))
        wal_is_link = true;

    switch (sync_method) {
    case DATA_DIR_SYNC_METHOD_SYNCFS:
        refuse_syncfs();
    case DATA_DIR_SYNC_METHOD_FSYNC: {
        char *exclude_dir = nullptr;

        if (!sync_data_files)
            exclude_dir = psprintf("%s/base", qzdata);

        walk_directory(qzdata, fsync_action, false, exclude_dir);
        if (wal_is_link)
            walk_directory(wal_dir, fsync_action, false, nullptr);
        /* Through qz_tblspc's links, this reaches every tablespace's files. */
        if (sync_data_files)
            walk_directory(tblspc_dir, fsync_action, true, nullptr);

        fe_free(exclude_dir);
        break;
    }
    }
}

/*
 * client_support/file_sync.h
 *    Making what a tool wrote durable before it reports success: flushing files and their
 *    directories, crash-safe renames and flushing a whole data directory.
 */
#ifndef CLIENT_SUPPORT_FILE_SYNC_H
#define CLIENT_SUPPORT_FILE_SYNC_H

#include "qz_frontend.h"

#include "client_support/option_utils.h"

/*
 * Flushes one file or directory: 0 on success or when it cannot be opened for lack of
 * access, -1 (logged) when it cannot be opened otherwise. A failed flush ends the program,
 * since what is on disk is then unknown.
 */
int fe_fsync_file(const char *path, bool is_dir);

/* Flushes the directory holding path ("." for a bare name). */
int fe_fsync_parent_dir(const char *path);

/* Renames oldfile to newfile so that after a crash one of the two is whole on disk. */
int fe_durable_rename(const char *oldfile, const char *newfile);

/* Flushes every file below dir and dir itself. */
void fe_sync_dir_recursive(const char *dir, DataDirSyncMethod sync_method);

/*
 * Flushes a data directory: everything below it (the base directory only with
 * sync_data_files), a linked log directory, and the tablespaces reached through qz_tblspc
 * with sync_data_files.
 */
void fe_sync_data_directory(const char *qzdata, int serverVersion, DataDirSyncMethod sync_method,
                            bool sync_data_files);

/*
 * Calls action on every regular file below path, then on path itself as a directory;
 * subdirectories are walked first. exclude_dir, when given, is a path skipped with all it
 * holds.
 */
void walk_directory(const char *path, int (*action)(const char *fname, bool isdir),
                    bool process_symlinks, const char *exclude_dir);

#endif /* CLIENT_SUPPORT_FILE_SYNC_H */

/*
 * storage/fd.h
 *    The server's file and directory handles: files and directories opened for the length
 *    of a transaction are recorded so that an error cannot leak them, and opening copes
 *    with the process's descriptor limit.
 */
#ifndef STORAGE_FD_H
#define STORAGE_FD_H

#include <dirent.h>

/* Directory streams recorded with the current transaction; FreeDir closes them. */
DIR *AllocateDir(const char *dirname);
struct dirent *ReadDir(DIR *dir, const char *dirname);
struct dirent *ReadDirExtended(DIR *dir, const char *dirname, int elevel);
int FreeDir(DIR *dir);

/* Descriptors recorded with the current transaction; CloseTransientFile closes them. */
int OpenTransientFile(const char *fileName, int fileFlags);
int CloseTransientFile(int fd);

/* A descriptor opened with the data directory's creation mode and not recorded. */
int BasicOpenFile(const char *fileName, int fileFlags);

/*
 * Whether the path names an existing file that is not a directory: false when it is missing,
 * a component of it is missing or access is denied; any other failure raises an error.
 */
bool qz_file_exists(const char *name);

/* Flushes a descriptor to stable storage; 0, or non-zero with errno set. */
int qz_fsync(int fd);

#endif /* STORAGE_FD_H */

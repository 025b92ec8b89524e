/*
 * storage/fd.h
 *    The server's file and directory handles: files and directories opened for the length
 *    of a transaction are recorded so that an error cannot leak them, and opening copes
 *    with the process's descriptor limit.
 */
#ifndef STORAGE_FD_H
#define STORAGE_FD_H

#include <dirent.h>

/* Streams recorded with the current transaction; FreeFile closes them (non-zero on failure). */
FILE *AllocateFile(const char *name, const char *mode);
int FreeFile(FILE *file);

/*
 * Renames oldfile to newfile so that the rename survives a crash (the file is synced before,
 * the directory after); failures are reported at elevel and give a non-zero result.
 */
int durable_rename(const char *oldfile, const char *newfile, int elevel);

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

/* Sets up the process's virtual file descriptors. */
void InitFileAccess(void);
/* Sets up temporary-file tracking; its exit hook removes the files and counts them. */
void InitTemporaryFileAccess(void);

#endif /* STORAGE_FD_H */

/*
 * storage/fd.h
 *    The server's file layer, private to each process:
 *     - virtual files (File): small handles that stay valid while the real descriptor behind
 *       them is closed and reopened on demand, so that a process may use far more files than
 *       it may hold open; the least recently used ones are closed when the budget is spent;
 *     - tracked descriptors (streams, pipes, directories, raw descriptors) that are closed
 *       automatically at the end of the (sub)transaction that opened them;
 *     - external descriptors: a count of descriptors held elsewhere inside the same budget;
 *     - the durable-storage primitives: flushing descriptors and files by name, renames and
 *       removals that survive a crash, and the start-up flush of the data directory.
 *
 * The budget, max_safe_fds, is measured once at start. Offsets are 64-bit.
 */
#ifndef STORAGE_FD_H
#define STORAGE_FD_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/uio.h>

/* A virtual file: an index into the process's table, greater than 0 when valid. */
typedef int File;

/* Descriptors the process may use in all; 48 until measured at start. */
extern QZ_EXPORT int max_safe_fds;

/* Kinds of file opened with direct I/O, from the setting debug_io_direct. */
#define DIRECT_IO_DATA 0x01
#define DIRECT_IO_WAL 0x02
#define DIRECT_IO_WAL_INIT 0x04
extern QZ_EXPORT int io_direct_flags;

/* State bits of a virtual file, set by the temporary-file layer. */
#define FILE_STATE_DELETE_ON_CLOSE 0x01  /* unlink it when it is closed */
#define FILE_STATE_CLOSE_AT_XACT_END 0x02 /* close it at the end of the transaction */
#define FILE_STATE_TEMP_LIMITED 0x04      /* its size counts against temp_file_limit */

/* Descriptors kept free for the C library and others; the least budget start-up accepts. */
#define RESERVED_DESCRIPTORS 10
#define MIN_FREE_DESCRIPTORS 48

/* ----------------------------------------------------------------
 * Virtual files
 * ----------------------------------------------------------------
 */

/*
 * Opens a virtual file (created with mode 0600, or fileMode); -1 with errno on failure.
 * The flags are open(2)'s; O_CREAT, O_TRUNC and O_EXCL apply to this first open only.
 */
File PathNameOpenFile(const char *fileName, int fileFlags);
File PathNameOpenFilePerm(const char *fileName, int fileFlags, mode_t fileMode);
void FileClose(File file);

/*
 * I/O on virtual files: each reopens the file when needed (returning -1 if that fails) and
 * shows wait_event_info as the process's wait event around the system call. Reads and
 * writes return the bytes transferred, possibly fewer than asked, or -1 with errno; after a
 * short write errno is ENOSPC. The rest return 0 or -1 with errno.
 */
ssize_t FileReadV(File file, const struct iovec *iov, int iovcnt, off_t offset,
                  uint32 wait_event_info);
ssize_t FileWriteV(File file, const struct iovec *iov, int iovcnt, off_t offset,
                   uint32 wait_event_info);
/* Starts an asynchronous vectored read of the file (the vector is the handle's). */
int FileStartReadV(struct AioHandle *ioh, File file, int iovcnt, off_t offset,
                   uint32 wait_event_info);
int FileSync(File file, uint32 wait_event_info);
int FileZero(File file, off_t offset, off_t amount, uint32 wait_event_info);
int FileFallocate(File file, off_t offset, off_t amount, uint32 wait_event_info);
int FileTruncate(File file, off_t offset, uint32 wait_event_info);
int FilePrefetch(File file, off_t offset, off_t amount, uint32 wait_event_info);
void FileWriteback(File file, off_t offset, off_t nbytes, uint32 wait_event_info);
/* The size in bytes, or -1 with errno. */
off_t FileSize(File file);

static inline ssize_t
FileRead(File file, void *buffer, size_t amount, off_t offset, uint32 wait_event_info)
{
    struct iovec vector = {buffer, amount};

    return FileReadV(file, &vector, 1, offset, wait_event_info);
}

static inline ssize_t
FileWrite(File file, const void *buffer, size_t amount, off_t offset, uint32 wait_event_info)
{
    struct iovec vector = {(void *) buffer, amount};

    return FileWriteV(file, &vector, 1, offset, wait_event_info);
}

/* What the file was opened with; the descriptor after reopening it if needed (or -1). */
char *FilePathName(File file);
int FileGetRawDesc(File file);
int FileGetRawFlags(File file);
mode_t FileGetRawMode(File file);

/* Adds FILE_STATE_* bits to a virtual file. */
void FileSetStateFlags(File file, uint16 flags);

/*
 * Puts a virtual file under the current resource owner, which closes it when released, and
 * marks it to be closed at the end of the transaction.
 */
void RegisterTransactionFile(File file);

/* Closes the real descriptor of every virtual file; they reopen on their next use. */
void closeAllVfds(void);

/* ----------------------------------------------------------------
 * Tracked descriptors, closed at the end of the (sub)transaction that opened them
 * ----------------------------------------------------------------
 */

/* Streams; FreeFile closes one (the fclose result). */
FILE *AllocateFile(const char *name, const char *mode);
int FreeFile(FILE *file);

/* Pipes from a shell command; ClosePipeStream gives the command's exit status. */
FILE *OpenPipeStream(const char *command, const char *mode);
int ClosePipeStream(FILE *file);

/*
 * Directory streams. AllocateDir's failure is reported by the first ReadDir (at ERROR) or
 * ReadDirExtended (at elevel, then null); FreeDir accepts null.
 */
DIR *AllocateDir(const char *dirname);
struct dirent *ReadDir(DIR *dir, const char *dirname);
struct dirent *ReadDirExtended(DIR *dir, const char *dirname, int elevel);
int FreeDir(DIR *dir);

/* Raw descriptors (mode 0600 or fileMode for new files); -1 with errno on failure. */
int OpenTransientFile(const char *fileName, int fileFlags);
int OpenTransientFilePerm(const char *fileName, int fileFlags, mode_t fileMode);
int CloseTransientFile(int fd);

/*
 * A descriptor that is not tracked at all; when the process is out of descriptors, virtual
 * files are closed to make room and the open is retried.
 */
int BasicOpenFile(const char *fileName, int fileFlags);
int BasicOpenFilePerm(const char *fileName, int fileFlags, mode_t fileMode);

/* ----------------------------------------------------------------
 * External descriptors
 * ----------------------------------------------------------------
 */

/* Counts one more unless a third of the budget is held already (then false, EMFILE). */
bool AcquireExternalFD(void);
/* Counts one more unconditionally, after closing virtual files to make room. */
void ReserveExternalFD(void);
void ReleaseExternalFD(void);

/* ----------------------------------------------------------------
 * Process set-up and transaction end
 * ----------------------------------------------------------------
 */

/* Measures the descriptor budget (FATAL when it is too small); before children start. */
void set_max_safe_fds(void);
/* Sets up the process's table of virtual files; before anything is opened. */
void InitFileAccess(void);
/* Registers the closing of temporary files and tracked descriptors at process exit. */
void InitTemporaryFileAccess(void);

void AtEOXact_Files(bool isCommit);
void AtEOSubXact_Files(bool isCommit, uint32 mySubid, uint32 parentSubid);

/* ----------------------------------------------------------------
 * Temporary files
 * ----------------------------------------------------------------
 */

/* The name of every temporary-file directory, and the prefix of every temporary file. */
#define QZ_TEMP_FILES_DIR "qzsql_tmp"
#define QZ_TEMP_FILE_PREFIX "qzsql_tmp"

/*
 * The tablespaces temporary files of this transaction go to, in rotation from a random
 * start; an entry 0 stands for the database's default tablespace. The array is the
 * caller's and is forgotten at transaction end.
 */
void SetTempTablespaces(Oid *tableSpaces, int numSpaces);
bool TempTablespacesAreSet(void);
/* Copies up to numSpaces entries of the list; the number copied (0 when none is set). */
int GetTempTablespaces(Oid *tableSpaces, int numSpaces);
/* The next tablespace of the rotation, or 0 (the default) when the list is empty. */
Oid GetNextTempTableSpace(void);
/* The temporary-file directory of a tablespace, into a buffer of MAXQZPATH bytes. */
void TempTablespacePath(char *path, Oid tablespace);

/*
 * A new anonymous temporary file, deleted when it is closed. Unless it spans transactions
 * it belongs to the current resource owner and goes to the next temporary tablespace.
 */
File OpenTemporaryFile(bool interXact);

/*
 * Named temporary files, for sets of files that several processes share: they count
 * against temp_file_limit and are closed with their resource owner, but only deleted by
 * name.
 */
void PathNameCreateTemporaryDir(const char *basedir, const char *directory);
void PathNameDeleteTemporaryDir(const char *dirname);
/* Creates or truncates the file; with !error_on_failure a failure returns a value <= 0. */
File PathNameCreateTemporaryFile(const char *path, bool error_on_failure);
/* Opens an existing file; a missing one gives a value <= 0 with errno ENOENT. */
File PathNameOpenTemporaryFile(const char *path, int mode);
/* Whether the file was there and is removed now. */
bool PathNameDeleteTemporaryFile(const char *path, bool error_on_failure);

/* The report of a temporary file that was removed: statistics and log_temp_files. */
void ReportTemporaryFileUsage(const char *path, off_t size);

/* Start-up removal of the temporary files and temporary relations crashed processes left. */
void RemoveQzTempFiles(void);
void RemoveQzTempFilesInDir(const char *tmpdirname, bool missing_ok, bool unlink_all);
/* Whether a file name is that of a temporary relation's segment: t<n>_<n>[_fork][.<n>]. */
bool looks_like_temp_rel_name(const char *name);

/*
 * Applies action to every regular file below path and to every directory after its
 * contents; links are followed only at the top when process_symlinks is set. Failures are
 * reported at elevel.
 */
void walkdir(const char *path, void (*action)(const char *fname, bool isdir, int elevel),
             bool process_symlinks, int elevel);

/* ----------------------------------------------------------------
 * Durable storage
 * ----------------------------------------------------------------
 */

/* Flushes a descriptor (nothing when the setting fsync is off); 0, or -1 with errno. */
int qz_fsync(int fd);
int qz_fsync_no_writethrough(int fd);
int qz_fsync_writethrough(int fd);
int qz_fdatasync(int fd);
/* Asks for writeback of a range; nothing to do on this platform. */
void qz_flush_data(int fd, off_t offset, off_t nbytes);

/*
 * Flushes a file or directory by name. Failures are reported at elevel and give -1; with
 * ignore_perm a file that cannot be opened for lack of permission is skipped.
 * fsync_fname reports at data_sync_elevel(ERROR).
 */
void fsync_fname(const char *fname, bool isdir);
int fsync_fname_ext(const char *fname, bool isdir, bool ignore_perm, int elevel);

/*
 * Renames oldfile to newfile so that after a crash one of the two names holds the complete
 * file: the file is flushed before the rename, the new name and its directory after.
 */
int durable_rename(const char *oldfile, const char *newfile, int elevel);
/* Removes a file and flushes its directory. */
int durable_unlink(const char *fname, int elevel);

/* The level of a failed data flush: elevel with data_sync_retry, else PANIC. */
int data_sync_elevel(int elevel);

/* Flushes every file of the data directory and the tablespaces; before crash recovery. */
void SyncDataDirectory(void);

/*
 * Whether the path names an existing file that is not a directory: false when it is missing,
 * a component of it is missing or access is denied; any other failure raises an error.
 */
bool qz_file_exists(const char *name);
/* Truncates a file by name; 0, or -1 with errno. */
int qz_truncate(const char *path, off_t length);
/* Creates a directory with the data directory's mode; 0, or -1 with errno. */
int MakeQZDirectory(const char *directoryName);

/* ----------------------------------------------------------------
 * Fault injection
 * ----------------------------------------------------------------
 */

/*
 * The system calls the file layer makes. They go through these pointers so that fault tests
 * can make one fail (a full disk, an I/O error) or stop the process between two steps of a
 * durable operation; the server never changes them.
 */
typedef struct FileSystemCalls
{
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*preadv)(int fd, const struct iovec *iov, int iovcnt, off_t offset);
    ssize_t (*pwritev)(int fd, const struct iovec *iov, int iovcnt, off_t offset);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
} FileSystemCalls;

extern QZ_EXPORT FileSystemCalls file_system_calls;
/* The system's own calls, for restoring them. */
extern QZ_EXPORT const FileSystemCalls default_file_system_calls;

#endif /* STORAGE_FD_H */

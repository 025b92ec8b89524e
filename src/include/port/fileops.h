/*
 * port/fileops.h
 *    File and directory services with the properties the rest of the system relies on:
 *    files that another process may rename or unlink while they are open, positioned I/O
 *    on 64-bit offsets, data-only flush, symbolic links, status with 64-bit times, directory
 *    scanning, recursive directory creation and emptiness checks.
 *
 * Everything reports failure through errno and a -1 or null result. The POSIX services
 * already behave as the system needs (open files can be renamed and unlinked, symbolic
 * links are native), so most routines here are thin; none of them retries or sleeps.
 * fdatasync, link, mkdtemp and the directory-stream calls are the platform's own.
 */
#ifndef PORT_FILEOPS_H
#define PORT_FILEOPS_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

/* Translation modes of descriptors do not exist on this platform. */
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_TEXT
#define O_TEXT 0
#endif

/*
 * Opens a file descriptor; with O_CREAT the third argument is the creation mode (as for
 * open). The system's own code opens every descriptor and stream through these two.
 */
int qzwin32_open(const char *path, int flags, ...);
FILE *qzwin32_fopen(const char *path, const char *mode);

/* Status of a path (following links), of a link itself, of a descriptor; 0 or -1. */
int _qzstat64(const char *path, struct stat *buf);
int _qzlstat64(const char *path, struct stat *buf);
int _qzfstat64(int fd, struct stat *buf);

/* Seek and tell with 64-bit offsets, on streams of seekable files only (else ESPIPE). */
int _qzfseeko64(FILE *stream, int64 offset, int origin);
int64 _qzftello64(FILE *stream);

/*
 * Read or write at a 64-bit offset, at most QZ_MAX_IO_CHUNK bytes per call; the count
 * transferred (0 at end of file), or -1. The descriptor's file position is not used.
 */
#define QZ_MAX_IO_CHUNK ((size_t) 0x40000000)
ssize_t qz_pread(int fd, void *buf, size_t size, int64 offset);
ssize_t qz_pwrite(int fd, const void *buf, size_t size, int64 offset);

/* Rename replacing an existing target; remove a file or a symbolic link; 0 or -1. */
int qzrename(const char *from, const char *to);
int qzunlink(const char *path);

/* Symbolic links (tablespace links, for instance). */
int qzsymlink(const char *target, const char *linkpath);
/* The target of a link, terminated, into buf; its length, or -1 (ENAMETOOLONG if cut). */
int qzreadlink(const char *path, char *buf, size_t size);

/*
 * Creates a directory and any missing parents. path must be canonical; a trailing "/" is
 * removed from the caller's string. Intermediate directories get at least owner write and
 * search permission whatever the file-creation mask says.
 */
int qz_mkdir_p(char *path, int omode);

/*
 * 0 missing, 1 empty, 2 holds only hidden (dot-prefixed) entries and maybe lost+found,
 * 3 holds only lost+found, 4 holds other entries, -1 error (errno set).
 */
int qz_check_dir(const char *dir);

#endif /* PORT_FILEOPS_H */

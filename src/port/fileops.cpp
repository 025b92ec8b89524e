/*
 * fileops.cpp
 *    Opening files and streams, file status, 64-bit seek and tell, positioned I/O, rename,
 *    unlink and symbolic links.
 *
 * Relies on: the POSIX file services, whose semantics already give what the system needs:
 * a file stays usable by its holders after another process renames or unlinks it, links
 * are native, offsets and times are 64-bit. Nothing here waits for another process to let
 * go of a file.
 *
 * Invariant: every routine reports failure as -1 (or null) with errno set by the failing
 * call, never by clean-up done afterwards.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cstdarg>

int
qzwin32_open(const char *path, int flags, ...)
{
    mode_t mode = 0;

    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;

        va_start(args, flags);
        mode = (mode_t) va_arg(args, int);
        va_end(args);
    }
    return open(path, flags, mode);
}

/*
 * Open flags from a stream mode: "r" read, "r+" read-write; "w" write and "w+" read-write,
 * both creating and truncating; "a" appends, creating the file ("a+" also reads). "b" and
 * "t" select nothing here.
 */
static int
stream_mode_to_flags(const char *mode)
{
    bool plus = strchr(mode, '+') != nullptr;

    switch (mode[0]) {
        case 'r':
            return plus ? O_RDWR : O_RDONLY;
        case 'w':
            return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        case 'a':
            return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        default:
            return -1;
    }
}

FILE *
qzwin32_fopen(const char *path, const char *mode)
{
    int flags = stream_mode_to_flags(mode);

    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }

    /* A new file gets what fopen would give it: everything the creation mask allows. */
    int fd = qzwin32_open(path, flags, 0666);
    if (fd < 0)
        return nullptr;

    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) {
        int saved_errno = errno;
        close(fd);
        errno = saved_errno;
    }
    return stream;
}

int
_qzstat64(const char *path, struct stat *buf)
{
    return stat(path, buf);
}

int
_qzlstat64(const char *path, struct stat *buf)
{
    return lstat(path, buf);
}

int
_qzfstat64(int fd, struct stat *buf)
{
    if (buf == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return fstat(fd, buf);
}

/*
 * Only files on disk have positions: a terminal, pipe or socket has none (ESPIPE), and
 * anything else (a directory stream) is not something to seek in (EINVAL).
 */
static bool
stream_is_seekable(FILE *stream)
{
    struct stat st;

    if (fstat(fileno(stream), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return true;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        errno = ESPIPE;
    else
        errno = EINVAL;
    return false;
}

int
_qzfseeko64(FILE *stream, int64 offset, int origin)
{
    if (!stream_is_seekable(stream))
        return -1;
    return fseeko(stream, (off_t) offset, origin);
}

int64
_qzftello64(FILE *stream)
{
    if (!stream_is_seekable(stream))
        return -1;
    return (int64) ftello(stream);
}

ssize_t
qz_pread(int fd, void *buf, size_t size, int64 offset)
{
    return pread(fd, buf, Min(size, QZ_MAX_IO_CHUNK), (off_t) offset);
}

ssize_t
qz_pwrite(int fd, const void *buf, size_t size, int64 offset)
{
    return pwrite(fd, buf, Min(size, QZ_MAX_IO_CHUNK), (off_t) offset);
}

int
qzrename(const char *from, const char *to)
{
    return rename(from, to);
}

/* unlink removes a symbolic link itself, never what it points to. */
int
qzunlink(const char *path)
{
    return unlink(path);
}

int
qzsymlink(const char *target, const char *linkpath)
{
    return symlink(target, linkpath);
}

/*
 * readlink neither terminates nor says that it cut the target short; a target that fills
 * the whole buffer may have been cut, and is refused rather than returned truncated.
 */
int
qzreadlink(const char *path, char *buf, size_t size)
{
    ssize_t length = readlink(path, buf, size);

    if (length < 0)
        return -1;
    if ((size_t) length >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    buf[length] = '\0';
    return (int) length;
}

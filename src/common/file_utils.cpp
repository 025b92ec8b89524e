/*
 * file_utils.cpp
 *    The type of a directory entry, positioned vectored writes that carry on after short
 *    writes, and writing runs of zeros.
 *
 * Relies on: pwritev with 64-bit offsets; lstat/stat for entries whose type the scan did
 * not supply.
 *
 * Invariant: qz_pwritev_with_retry either writes every byte of its vectors or fails; a
 * caller never has to handle a short write.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#include "utils/elog.h" /* report levels */
#endif

#include "common/file_utils.h"

/* Zeros are written in blocks of one data page, from a block aligned for direct I/O. */
#define ZERO_BLOCK_SIZE 8192
#define DIRECT_IO_ALIGNMENT 4096

QzFileType
get_dirent_type(const char *path, const struct dirent *de, bool look_through_symlinks,
                int elevel)
{
    if (de->d_type == DT_REG)
        return QZFILETYPE_REG;
    if (de->d_type == DT_DIR)
        return QZFILETYPE_DIR;
    if (de->d_type == DT_LNK && !look_through_symlinks)
        return QZFILETYPE_LNK;

    /* The scan did not say, or the link is to be followed: ask the file system. */
    struct stat st;
    int rc = look_through_symlinks ? stat(path, &st) : lstat(path, &st);
    if (rc < 0) {
#ifndef QZ_FRONTEND
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not stat file \"%s\": %m", path));
#else
        fe_log_message(elevel >= ERROR ? QZ_LOG_ERROR : QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       "could not stat file \"%s\": %m", path);
#endif
        return QZFILETYPE_ERROR;
    }

    if (S_ISREG(st.st_mode))
        return QZFILETYPE_REG;
    if (S_ISDIR(st.st_mode))
        return QZFILETYPE_DIR;
    if (S_ISLNK(st.st_mode))
        return QZFILETYPE_LNK;
    return QZFILETYPE_UNKNOWN;
}

int
compute_remaining_iovec(struct iovec *destination, const struct iovec *source, int iovcnt,
                        size_t transferred)
{
    /* Skip the vectors that went through whole, empty ones included. */
    while (iovcnt > 0 && source->iov_len <= transferred) {
        transferred -= source->iov_len;
        source++;
        iovcnt--;
    }
    if (iovcnt == 0) {
        Assert(transferred == 0);
        return 0;
    }

    if (source != destination)
        memmove(destination, source, sizeof(*source) * iovcnt);

    /* The first remaining vector may have gone through in part. */
    Assert(destination->iov_len > transferred);
    destination->iov_base = (char *) destination->iov_base + transferred;
    destination->iov_len -= transferred;
    return iovcnt;
}

ssize_t
qz_pwritev_with_retry(int fd, const struct iovec *iov, int iovcnt, int64 offset)
{
    struct iovec remaining[QZ_IOV_MAX];
    ssize_t total = 0;

    if (iovcnt > QZ_IOV_MAX) {
        errno = EINVAL;
        return -1;
    }

    for (;;) {
        ssize_t written = pwritev(fd, iov, iovcnt, (off_t) offset);
        if (written < 0)
            return -1;

        total += written;
        offset += written;
        iovcnt = compute_remaining_iovec(remaining, iov, iovcnt, (size_t) written);
        if (iovcnt == 0)
            return total;
        iov = remaining;
    }
}

ssize_t
qz_pwrite_zeros(int fd, size_t amount, int64 offset)
{
    alignas(DIRECT_IO_ALIGNMENT) static const char zero_block[ZERO_BLOCK_SIZE] = {0};
    struct iovec vectors[QZ_IOV_MAX];
    ssize_t total = 0;

    while (amount > 0) {
        int count = 0;

        for (; count < QZ_IOV_MAX && amount > 0; count++) {
            size_t length = Min(amount, (size_t) ZERO_BLOCK_SIZE);

            /* The block is only read from. */
            vectors[count].iov_base = (void *) zero_block;
            vectors[count].iov_len = length;
            amount -= length;
        }

        ssize_t written = qz_pwritev_with_retry(fd, vectors, count, offset);
        if (written < 0)
            return -1;
        offset += written;
        total += written;
    }
    return total;
}

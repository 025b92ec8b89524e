/*
 * common/file_utils.h
 *    The type of a directory entry, positioned vectored writes that finish short writes,
 *    and writing runs of zeros.
 */
#ifndef COMMON_FILE_UTILS_H
#define COMMON_FILE_UTILS_H

#include <dirent.h>
#include <sys/uio.h>

typedef enum QzFileType
{
    QZFILETYPE_ERROR = 0,
    QZFILETYPE_UNKNOWN,
    QZFILETYPE_REG,
    QZFILETYPE_DIR,
    QZFILETYPE_LNK,
} QzFileType;

/*
 * The type of entry de of a directory scan, path being its full path. Links are followed
 * only with look_through_symlinks. A failure to examine the file is reported at elevel and
 * gives QZFILETYPE_ERROR.
 */
QzFileType get_dirent_type(const char *path, const struct dirent *de, bool look_through_symlinks,
                           int elevel);

/* Most vectors one write takes. */
#define QZ_IOV_MAX 16

/*
 * After transferred bytes of the iovcnt vectors of source went through, the vectors still
 * to write into destination (which may be source), the first one shortened; their count.
 */
int compute_remaining_iovec(struct iovec *destination, const struct iovec *source, int iovcnt,
                            size_t transferred);

/*
 * Writes all of at most QZ_IOV_MAX vectors at offset, retrying after short writes; the
 * bytes written, or -1 with errno.
 */
ssize_t qz_pwritev_with_retry(int fd, const struct iovec *iov, int iovcnt, int64 offset);

/* Writes amount zero bytes at offset; the bytes written, or -1 with errno. */
ssize_t qz_pwrite_zeros(int fd, size_t amount, int64 offset);

#endif /* COMMON_FILE_UTILS_H */

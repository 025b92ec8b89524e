/*
 * strerror.cpp
 *    Texts of operating-system error numbers, for "%m" and for messages that show an error
 *    number.
 *
 * Relies on: the C library's strerror_r; error numbers are the platform's native values,
 * socket errors included, so one routine describes every error that lands in errno.
 *
 * Invariant: the result is never empty. A number the C library cannot describe gets its
 * symbolic name, and a number nobody knows gets "operating system error %d".
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

/* The symbolic name of an error number, or null. */
static const char *
get_errno_symbol(int errnum)
{
    switch (errnum) {
        case E2BIG: return "E2BIG";
        case EACCES: return "EACCES";
        case EADDRINUSE: return "EADDRINUSE";
        case EADDRNOTAVAIL: return "EADDRNOTAVAIL";
        case EAFNOSUPPORT: return "EAFNOSUPPORT";
        case EAGAIN: return "EAGAIN";
        case EALREADY: return "EALREADY";
        case EBADF: return "EBADF";
        case EBADMSG: return "EBADMSG";
        case EBUSY: return "EBUSY";
        case ECHILD: return "ECHILD";
        case ECONNABORTED: return "ECONNABORTED";
        case ECONNREFUSED: return "ECONNREFUSED";
        case ECONNRESET: return "ECONNRESET";
        case EDEADLK: return "EDEADLK";
        case EDOM: return "EDOM";
        case EEXIST: return "EEXIST";
        case EFAULT: return "EFAULT";
        case EFBIG: return "EFBIG";
        case EHOSTDOWN: return "EHOSTDOWN";
        case EHOSTUNREACH: return "EHOSTUNREACH";
        case EIDRM: return "EIDRM";
        case EINPROGRESS: return "EINPROGRESS";
        case EINTR: return "EINTR";
        case EINVAL: return "EINVAL";
        case EIO: return "EIO";
        case EISCONN: return "EISCONN";
        case EISDIR: return "EISDIR";
        case ELOOP: return "ELOOP";
        case EMFILE: return "EMFILE";
        case EMLINK: return "EMLINK";
        case EMSGSIZE: return "EMSGSIZE";
        case ENAMETOOLONG: return "ENAMETOOLONG";
        case ENETDOWN: return "ENETDOWN";
        case ENETRESET: return "ENETRESET";
        case ENETUNREACH: return "ENETUNREACH";
        case ENFILE: return "ENFILE";
        case ENOBUFS: return "ENOBUFS";
        case ENODEV: return "ENODEV";
        case ENOENT: return "ENOENT";
        case ENOEXEC: return "ENOEXEC";
        case ENOMEM: return "ENOMEM";
        case ENOSPC: return "ENOSPC";
        case ENOSYS: return "ENOSYS";
        case ENOTCONN: return "ENOTCONN";
        case ENOTDIR: return "ENOTDIR";
        case ENOTEMPTY: return "ENOTEMPTY";
        case ENOTSOCK: return "ENOTSOCK";
        case ENOTSUP: return "ENOTSUP"; /* same value as EOPNOTSUPP here */
        case ENOTTY: return "ENOTTY";
        case ENXIO: return "ENXIO";
        case EOVERFLOW: return "EOVERFLOW";
        case EPERM: return "EPERM";
        case EPIPE: return "EPIPE";
        case EPROTONOSUPPORT: return "EPROTONOSUPPORT";
        case ERANGE: return "ERANGE";
        case EROFS: return "EROFS";
        case ESRCH: return "ESRCH";
        case ETIMEDOUT: return "ETIMEDOUT";
        case ETXTBSY: return "ETXTBSY";
        case EXDEV: return "EXDEV";
        default: return nullptr;
    }
}

/*
 * The C library's text, or null when it has none: glibc answers "Unknown error %d" for a
 * number it does not know, which tells the reader nothing the fallback would not.
 */
static const char *
library_error_text(int errnum, char *buf, size_t buflen)
{
    const char *text = strerror_r(errnum, buf, buflen);

    if (text == nullptr || text[0] == '\0' || text[0] == '?')
        return nullptr;
    if (strncmp(text, "Unknown error", 13) == 0)
        return nullptr;
    return text;
}

char *
qz_strerror_r(int errnum, char *buf, size_t buflen)
{
    const char *text = library_error_text(errnum, buf, buflen);

    if (text == nullptr)
        text = get_errno_symbol(errnum);
    if (text == nullptr) {
        qz_snprintf(buf, buflen, _("operating system error %d"), errnum);
        return buf;
    }
    if (text != buf)
        strlcpy(buf, text, buflen);
    return buf;
}

char *
qz_strerror(int errnum)
{
    static char errorstr_buf[256];

    return qz_strerror_r(errnum, errorstr_buf, sizeof(errorstr_buf));
}

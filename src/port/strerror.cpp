/*
 * strerror.cpp
 *    Operating-system error texts for "%m" and for messages that show an error number.
 *
 * Until the full error-text service exists this gives the C library's text, or
 * "operating system error %d" for a number the library does not know.
 */
#include "qzbase.h"

char *
qz_strerror_r(int errnum, char *buf, size_t buflen)
{
    const char *text = strerror_r(errnum, buf, buflen);

    if (text == nullptr || *text == '\0' || strncmp(text, "Unknown error", 13) == 0) {
        qz_snprintf(buf, buflen, "operating system error %d", errnum);
        return buf;
    }
    if (text != buf)
        qz_snprintf(buf, buflen, "%s", text);
    return buf;
}

char *
qz_strerror(int errnum)
{
    static thread_local char errorstr_buf[256];

    return qz_strerror_r(errnum, errorstr_buf, sizeof(errorstr_buf));
}

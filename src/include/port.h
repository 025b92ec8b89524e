/*
 * port.h
 *    Declarations of the portability routines shared by every program: the system's own
 *    printf family, the operating-system error texts it uses for "%m", and (through the
 *    headers included at the end) the rest of the port layer.
 *
 * The C library's printf family is never used to format text: qz_snprintf and relatives
 * accept the same conversions everywhere (positional arguments, "%m", fixed texts for NaN
 * and infinities) and return C99 results.
 */
#ifndef QZ_PORT_H
#define QZ_PORT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

/*
 * Formatted output (src/port/snprintf.cpp). The string forms store at most count - 1 bytes
 * and always a terminator, and return the length the whole output needs (count may be 0, and
 * then str may be null); the stream forms return the bytes written. On a bad format every
 * form returns -1 with errno EINVAL, the string forms keeping what was formatted before it.
 * qz_strfromd writes one double in "%g" style with 1 to 32 significant digits.
 */
int qz_vsnprintf(char *str, size_t count, const char *fmt, va_list args) qz_attribute_printf(3, 0);
int qz_snprintf(char *str, size_t count, const char *fmt, ...) qz_attribute_printf(3, 4);
int qz_vsprintf(char *str, const char *fmt, va_list args) qz_attribute_printf(2, 0);
int qz_sprintf(char *str, const char *fmt, ...) qz_attribute_printf(2, 3);
int qz_vfprintf(FILE *stream, const char *fmt, va_list args) qz_attribute_printf(2, 0);
int qz_fprintf(FILE *stream, const char *fmt, ...) qz_attribute_printf(2, 3);
int qz_vprintf(const char *fmt, va_list args) qz_attribute_printf(1, 0);
int qz_printf(const char *fmt, ...) qz_attribute_printf(1, 2);
int qz_strfromd(char *str, size_t count, int precision, double value);

/* Operating-system error texts (src/port/strerror.cpp). */
char *qz_strerror(int errnum);
char *qz_strerror_r(int errnum, char *buf, size_t buflen);


/*
 * The rest of the port layer, one header per area: paths, executables, the file, process,
 * signal and environment services, string and locale routines and child exit statuses.
 * The network address routines have their own headers (port/net.h, common/ip.h).
 */
#include "port/path.h"
#include "port/exec.h"
#include "port/fileops.h"
#include "port/process.h"
#include "port/qz_strings.h"
#include "port/chklocale.h"
#include "port/wait_error.h"
#include "common/username.h"

#endif /* QZ_PORT_H */

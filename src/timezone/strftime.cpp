/*
 * strftime.cpp
 *    Formatting of broken-down time.
 *
 * PLACEHOLDER until the time-zone library exists: the C library's strftime does the work
 * (the process's time formatting is the "C" locale).
 */
#include "norvex.h"

#include <ctime>

#include "qztime.h"

size_t
qz_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t)
{
    struct tm value = {};

    value.tm_sec = t->tm_sec;
    value.tm_min = t->tm_min;
    value.tm_hour = t->tm_hour;
    value.tm_mday = t->tm_mday;
    value.tm_mon = t->tm_mon;
    value.tm_year = t->tm_year;
    value.tm_wday = t->tm_wday;
    value.tm_yday = t->tm_yday;
    value.tm_isdst = t->tm_isdst;
    value.tm_gmtoff = t->tm_gmtoff;
    value.tm_zone = t->tm_zone;

    size_t count = strftime(s, maxsize, format, &value);
    if (count == 0 && maxsize > 0)
        errno = ERANGE;
    return count;
}

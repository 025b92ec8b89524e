/*
 * qztime.h
 *    The system's own time-zone library: zones, broken-down time and strftime.
 *
 * PLACEHOLDER until the time-zone library exists: a zone is only a name; "GMT" and "UTC"
 * convert as UTC and any other zone as the process's local zone of the C library.
 */
#ifndef QZTIME_H
#define QZTIME_H

/* Seconds since 1970-01-01 00:00:00 UTC. */
typedef int64 qz_time_t;

typedef struct BrokenDownTime
{
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;         /* 0-11 */
    int tm_year;        /* year - 1900 */
    int tm_wday;        /* 0 = Sunday */
    int tm_yday;        /* 0-365 */
    int tm_isdst;
    long int tm_gmtoff; /* seconds east of Greenwich */
    const char *tm_zone;
} BrokenDownTime;

typedef struct qz_tz
{
    char TZname[256];
} qz_tz;

extern QZ_EXPORT qz_tz *session_timezone;
extern QZ_EXPORT qz_tz *log_timezone;

/* Points session_timezone and log_timezone at "GMT", before any setting is read. */
void qz_timezone_initialize(void);

/* The broken-down time in a zone, in one static record that the next call overwrites. */
BrokenDownTime *qz_localtime(const qz_time_t *timep, const qz_tz *tz);

/* strftime in the C locale; 0 with errno ERANGE when the text and its NUL do not fit. */
size_t qz_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t);

#endif /* QZTIME_H */

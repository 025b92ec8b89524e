/*
 * qztime.h
 *    The system's own time-zone library: zones loaded from the compiled zone files under
 *    the share directory (or parsed from POSIX zone strings), conversion of time values to
 *    broken-down local or UTC time, the zone facts the date/time types need, and strftime
 *    in the C locale.
 *
 * Zones are cached for the life of the process and never freed, so callers keep plain
 * pointers to them. qz_localtime and qz_gmtime share one static result that the next call
 * of either overwrites. Everything here is single-threaded, per process.
 */
#ifndef QZTIME_H
#define QZTIME_H

/* Seconds since 1970-01-01 00:00:00 UTC. */
typedef int64 qz_time_t;

typedef struct BrokenDownTime
{
    int32 tm_sec;       /* 0-60 (60 only during a positive leap second) */
    int32 tm_min;       /* 0-59 */
    int32 tm_hour;      /* 0-23 */
    int32 tm_mday;      /* 1-31 */
    int32 tm_mon;       /* 0-11 */
    int32 tm_year;      /* year - 1900 */
    int32 tm_wday;      /* 0 = Sunday */
    int32 tm_yday;      /* 0-365 */
    int32 tm_isdst;     /* 0, 1; negative when unknown */
    int32 tm_gmtoff;    /* seconds east of Greenwich */
    const char *tm_zone; /* abbreviation, inside the zone or static */
} BrokenDownTime;

/* A loaded zone (timezone/qztz.h has its layout). */
typedef struct qz_tz qz_tz;

/* A walk over every zone file (timezone/qztz.h). */
typedef struct ZoneEnumeration ZoneEnumeration;

/* Longest zone name. */
#define TZ_STRLEN_MAX 255

/* The zone of the session's date/time values and the zone of log output. */
extern QZ_EXPORT qz_tz *session_timezone;
extern QZ_EXPORT qz_tz *log_timezone;

/* The zone of a name (file, or POSIX string); null when unknown or too long. */
qz_tz *qz_tzset(const char *tzname);
/* A zone of a fixed offset in seconds, positive west of Greenwich. */
qz_tz *qz_tzset_offset(long gmtoffset);
/* Makes both process zones "GMT" (before any configuration is read). */
void qz_timezone_initialize(void);

/* The broken-down time in a zone, in one static record that the next call overwrites. */
BrokenDownTime *qz_localtime(const qz_time_t *timep, const qz_tz *tz);
BrokenDownTime *qz_gmtime(const qz_time_t *timep);

/*
 * The next offset change after *timep: 1 with everything set, 0 with only the "before"
 * values set when no change follows, -1 on failure.
 */
int qz_next_dst_boundary(const qz_time_t *timep, int32 *before_gmtoff, int *before_isdst,
                         qz_time_t *boundary, int32 *after_gmtoff, int *after_isdst,
                         const qz_tz *tz);
bool qz_interpret_timezone_abbrev(const char *abbrev, const qz_time_t *timep, int32 *gmtoff,
                                  int *isdst, const qz_tz *tz);
bool qz_timezone_abbrev_is_known(const char *abbrev, bool *isfixed, int32 *gmtoff, int *isdst,
                                 const qz_tz *tz);
const char *qz_get_next_timezone_abbrev(int *indx, const qz_tz *tz);
bool qz_get_timezone_offset(const qz_tz *tz, int32 *gmtoff);
const char *qz_get_timezone_name(const qz_tz *tz);
bool qz_tz_acceptable(qz_tz *tz);

ZoneEnumeration *qz_tzenumerate_start(void);
qz_tz *qz_tzenumerate_next(ZoneEnumeration *dir);
void qz_tzenumerate_end(ZoneEnumeration *dir);

/* strftime in the C locale; 0 with errno ERANGE when the text and its NUL do not fit. */
size_t qz_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t);

#endif /* QZTIME_H */

/*
 * timezone/qztz.h
 *    Inside the time-zone library: the compiled rules of a zone, the zone record the cache
 *    holds, and the loaders of zone files and POSIX zone strings.
 *
 * The limits below bound what a zone file may hold; a file beyond them is refused rather
 * than truncated, so a loaded zone is always complete.
 */
#ifndef TIMEZONE_QZTZ_H
#define TIMEZONE_QZTZ_H

#include "qztime.h"

#define TZ_MAX_TIMES 2000   /* transitions */
#define TZ_MAX_TYPES 256    /* kinds of local time */
#define TZ_MAX_CHARS 50     /* abbreviation characters a file may hold */
#define TZ_MAX_LEAPS 50     /* leap-second records */
#define TZ_CHARS_SIZE 512   /* room for abbreviations, also of long POSIX names */

/* Seconds in 400 Gregorian years, the cycle after which the calendar repeats. */
#define YEARSPERREPEAT 400
#define SECSPERREPEAT INT64CONST(12622780800)

/* One kind of local time of a zone. */
typedef struct LocalTimeType
{
    int32 tt_utoff;     /* UTC offset in seconds, positive east */
    bool tt_isdst;      /* daylight time */
    int32 tt_desigidx;  /* abbreviation: index into the zone's characters */
    bool tt_ttisstd;    /* transition times given in standard time */
    bool tt_ttisut;     /* transition times given in universal time */
} LocalTimeType;

typedef struct LeapSecondRecord
{
    qz_time_t ls_trans; /* when the correction changes */
    int64 ls_corr;      /* cumulative correction in seconds */
} LeapSecondRecord;

/* The compiled rules of one zone. */
typedef struct ZoneRuleState
{
    int32 leapcnt;
    int32 timecnt;
    int32 typecnt;
    int32 charcnt;
    /* Times before the first / after the last transition fold by 400-year cycles. */
    bool goback;
    bool goahead;
    qz_time_t ats[TZ_MAX_TIMES];          /* transition times, ascending */
    unsigned char types[TZ_MAX_TIMES];    /* type in force from each transition */
    LocalTimeType ttis[TZ_MAX_TYPES];
    char chars[TZ_CHARS_SIZE];            /* NUL-terminated abbreviations end to end */
    LeapSecondRecord lsis[TZ_MAX_LEAPS];
    int32 defaulttype;                    /* type before the first transition */
} ZoneRuleState;

struct qz_tz
{
    char TZname[TZ_STRLEN_MAX + 1]; /* canonical name */
    ZoneRuleState state;
};

/*
 * Loads a zone file by its name relative to the zone directory: 0, ENOENT when it cannot
 * be opened, EINVAL when it is not a valid zone file, or the read error. canonname (null,
 * or 256 bytes) receives the name as the directory spells it; doextend applies the rule
 * string at the file's end to times after its last transition.
 */
int tzload(const char *name, char *canonname, ZoneRuleState *sp, bool doextend);

/* Parses a POSIX zone string; lastditch takes the whole text as a name at offset 0. */
bool tzparse(const char *name, ZoneRuleState *sp, bool lastditch);

/*
 * Opens a zone file by relative name, read-only; -1 when it is not there. With canonname
 * (256 bytes) each component is matched ignoring ASCII case and its true spelling copied.
 */
int qz_open_tzfile(const char *name, char *canonname);

/* The zone directory: the share directory's "timezone". */
const char *qz_TZDIR(void);

#endif /* TIMEZONE_QZTZ_H */

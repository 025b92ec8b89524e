/*
 * localtime.cpp
 *    The rules of a zone and conversion of time values with them: reading compiled zone
 *    files (TZif, versions 1 and later), parsing POSIX zone strings into transitions,
 *    conversion to broken-down local and UTC time, and the zone facts the date/time types
 *    ask for (next offset change, meaning of an abbreviation, fixed offset).
 *
 * Relies on the zone directory and file opening of qztz.cpp and on nothing of the
 * operating system's own time-zone handling.
 *
 * Invariants of a loaded ZoneRuleState:
 *  - counts within the TZ_MAX_* limits, at least one type, transition times strictly
 *    ascending, every transition's type and every type's abbreviation index valid;
 *  - goback/goahead are set only when the table repeats itself exactly 400 Gregorian years
 *    apart at that end, so folding a time by whole cycles gives the right local time;
 *  - the loaders never raise errors: they return an error number or false and leave the
 *    caller's state unspecified, so callers load into scratch state before publishing it.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "timezone/qztz.h"

#define SECSPERMIN 60
#define MINSPERHOUR 60
#define SECSPERHOUR 3600
#define HOURSPERDAY 24
#define DAYSPERWEEK 7
#define SECSPERDAY 86400
#define MONSPERYEAR 12
#define EPOCH_YEAR 1970
#define TM_YEAR_BASE 1900

/* Sizes of the stored file: header, and the most one read takes in. */
#define TZ_HEADER_SIZE 44
#define TZ_READ_SIZE 54968

/* The rule used when a POSIX string names daylight time but gives no rule. */
#define TZDEFRULESTRING ",M3.2.0,M11.1.0"

/* One date of a POSIX rule. */
typedef enum RuleKind
{
    JULIAN_DAY,             /* Jn: 1-365, February 29 never counted */
    DAY_OF_YEAR,            /* n: 0-365, February 29 counted */
    MONTH_NTH_DAY_OF_WEEK,  /* Mm.w.d */
} RuleKind;

typedef struct TransitionRule
{
    RuleKind r_type;
    int r_day;      /* day number, or weekday 0-6 */
    int r_week;     /* 1-5, 5 = last */
    int r_mon;      /* 1-12 */
    int32 r_time;   /* local time of day in seconds */
} TransitionRule;

/* What a load needs beside the caller's state, taken from the C heap for the load only. */
typedef struct LoadScratch
{
    unsigned char buffer[TZ_READ_SIZE];
    ZoneRuleState footer; /* the rule string at the end of the file, parsed */
} LoadScratch;

/* The result of qz_localtime and qz_gmtime. */
static BrokenDownTime shared_result;

/* The UTC rules of qz_gmtime, made on first use. */
static ZoneRuleState *gmt_state = nullptr;

static const int month_lengths[2][MONSPERYEAR] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

static inline bool
is_leap_year(int64 year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

static inline int
year_length(int64 year)
{
    return is_leap_year(year) ? 366 : 365;
}

static inline int64
floor_div(int64 a, int64 b)
{
    int64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

/* Days from 1970-01-01 to the given date of the proleptic Gregorian calendar. */
static int64
days_from_civil(int64 year, int month, int day)
{
    /* Count from March, so that the leap day ends a (400-year) era's year. */
    year -= month <= 2;
    int64 era = floor_div(year, 400);
    int64 year_of_era = year - era * 400;
    int64 day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

/* ---------------------------------------------------------------------------------------
 * Zone files
 * --------------------------------------------------------------------------------------- */

static inline int32
decode32(const unsigned char *p)
{
    return (int32) (((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) |
                    (uint32) p[3]);
}

static inline int64
decode64(const unsigned char *p)
{
    uint64 value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | p[i];
    return (int64) value;
}

static inline int64
decode_time(const unsigned char *p, int time_size)
{
    return time_size == 4 ? decode32(p) : decode64(p);
}

static bool
types_equivalent(const ZoneRuleState *sp, int a, int b)
{
    const LocalTimeType *ap = &sp->ttis[a];
    const LocalTimeType *bp = &sp->ttis[b];

    return ap->tt_utoff == bp->tt_utoff && ap->tt_isdst == bp->tt_isdst &&
           ap->tt_ttisstd == bp->tt_ttisstd && ap->tt_ttisut == bp->tt_ttisut &&
           strcmp(&sp->chars[ap->tt_desigidx], &sp->chars[bp->tt_desigidx]) == 0;
}

/* The leap-second correction in force at time t. */
static int64
leap_correction(const ZoneRuleState *sp, qz_time_t t)
{
    for (int i = sp->leapcnt - 1; i >= 0; i--)
        if (t >= sp->lsis[i].ls_trans)
            return sp->lsis[i].ls_corr;
    return 0;
}

/*
 * Parses one data part (header and data) of a zone file with the given size of time
 * fields. Returns 0 and advances *data and *remaining past the part, or EINVAL.
 */
static int
parse_data_part(const unsigned char **data, ssize_t *remaining, int time_size,
                ZoneRuleState *sp)
{
    const unsigned char *p = *data;

    if (*remaining < TZ_HEADER_SIZE)
        return EINVAL;

    int32 ttisutcnt = decode32(p + 20);
    int32 ttisstdcnt = decode32(p + 24);
    int32 leapcnt = decode32(p + 28);
    int32 timecnt = decode32(p + 32);
    int32 typecnt = decode32(p + 36);
    int32 charcnt = decode32(p + 40);

    if (leapcnt < 0 || leapcnt >= TZ_MAX_LEAPS || typecnt < 0 || typecnt >= TZ_MAX_TYPES ||
        timecnt < 0 || timecnt >= TZ_MAX_TIMES || charcnt < 0 || charcnt >= TZ_MAX_CHARS ||
        (ttisstdcnt != typecnt && ttisstdcnt != 0) || (ttisutcnt != typecnt && ttisutcnt != 0))
        return EINVAL;

    /* The counts are bounded above, so this cannot overflow. */
    ssize_t needed = TZ_HEADER_SIZE + (ssize_t) timecnt * (time_size + 1) + typecnt * 6 +
                     charcnt + (ssize_t) leapcnt * (time_size + 4) + ttisstdcnt + ttisutcnt;
    if (*remaining < needed)
        return EINVAL;
    p += TZ_HEADER_SIZE;

    const unsigned char *times = p;
    const unsigned char *type_indexes = p + (ssize_t) timecnt * time_size;
    p = type_indexes + timecnt;

    /*
     * Transitions: a time equal to the one kept last replaces it (the later entry wins);
     * a smaller one makes the file invalid.
     */
    int kept = 0;
    for (int i = 0; i < timecnt; i++) {
        qz_time_t at = decode_time(times + (ssize_t) i * time_size, time_size);
        unsigned char type = type_indexes[i];

        if (type >= typecnt)
            return EINVAL;
        if (kept > 0 && at <= sp->ats[kept - 1]) {
            if (at < sp->ats[kept - 1])
                return EINVAL;
            kept--;
        }
        sp->ats[kept] = at;
        sp->types[kept] = type;
        kept++;
    }
    sp->timecnt = kept;

    sp->typecnt = typecnt;
    for (int i = 0; i < typecnt; i++) {
        LocalTimeType *ttisp = &sp->ttis[i];

        ttisp->tt_utoff = decode32(p);
        if (p[4] > 1)
            return EINVAL;
        ttisp->tt_isdst = p[4] != 0;
        if (p[5] >= charcnt)
            return EINVAL;
        ttisp->tt_desigidx = p[5];
        ttisp->tt_ttisstd = false;
        ttisp->tt_ttisut = false;
        p += 6;
    }

    sp->charcnt = charcnt;
    memcpy(sp->chars, p, charcnt);
    sp->chars[charcnt] = '\0';
    p += charcnt;

    /* Leap seconds come at least 28 days apart and change the correction by one. */
    qz_time_t previous_trans = 0;
    int64 previous_corr = 0;
    sp->leapcnt = leapcnt;
    for (int i = 0; i < leapcnt; i++) {
        qz_time_t trans = decode_time(p, time_size);
        int64 corr = decode32(p + time_size);

        p += time_size + 4;
        if (trans < 0 || trans - previous_trans < 28 * SECSPERDAY - 1)
            return EINVAL;
        if (corr != previous_corr - 1 && corr != previous_corr + 1)
            return EINVAL;
        sp->lsis[i].ls_trans = trans;
        sp->lsis[i].ls_corr = corr;
        previous_trans = trans;
        previous_corr = corr;
    }

    for (int i = 0; i < ttisstdcnt; i++) {
        if (p[i] > 1)
            return EINVAL;
        sp->ttis[i].tt_ttisstd = p[i] != 0;
    }
    p += ttisstdcnt;
    for (int i = 0; i < ttisutcnt; i++) {
        if (p[i] > 1)
            return EINVAL;
        sp->ttis[i].tt_ttisut = p[i] != 0;
    }
    p += ttisutcnt;

    *remaining -= p - *data;
    *data = p;
    return 0;
}

/*
 * Applies the rule string of a file's footer to the times after the file's last
 * transition. The footer's abbreviations must all find a place among the file's; if one
 * does not, the zone stays as the file gave it.
 */
static void
apply_footer(ZoneRuleState *sp, ZoneRuleState *ts)
{
    int charcnt = sp->charcnt;

    for (int i = 0; i < ts->typecnt; i++) {
        const char *abbrev = &ts->chars[ts->ttis[i].tt_desigidx];
        int position;

        /* Any existing text that ends the same way serves, even inside another name. */
        for (position = 0; position < charcnt; position++)
            if (strcmp(&sp->chars[position], abbrev) == 0)
                break;

        if (position == charcnt) {
            int length = (int) strlen(abbrev);

            if (charcnt + length >= TZ_MAX_CHARS)
                return;
            memcpy(&sp->chars[charcnt], abbrev, length + 1);
            charcnt += length + 1;
        }
        ts->ttis[i].tt_desigidx = position;
    }
    sp->charcnt = charcnt;

    /* Trailing transitions that change nothing would only hide where the rule starts. */
    while (sp->timecnt > 1 && sp->types[sp->timecnt - 1] == sp->types[sp->timecnt - 2])
        sp->timecnt--;

    int i = 0;
    while (i < ts->timecnt && sp->timecnt > 0 &&
           ts->ats[i] + leap_correction(sp, ts->ats[i]) <= sp->ats[sp->timecnt - 1])
        i++;
    for (; i < ts->timecnt && sp->timecnt < TZ_MAX_TIMES; i++) {
        sp->ats[sp->timecnt] = ts->ats[i] + leap_correction(sp, ts->ats[i]);
        sp->types[sp->timecnt] = (unsigned char) (sp->typecnt + ts->types[i]);
        sp->timecnt++;
    }
    for (int j = 0; j < ts->typecnt; j++)
        sp->ttis[sp->typecnt++] = ts->ttis[j];
}

/* Sets goback/goahead and the default type once the tables are complete. */
static void
finish_state(ZoneRuleState *sp)
{
    sp->goback = false;
    sp->goahead = false;
    if (sp->timecnt > 1) {
        for (int i = 1; i < sp->timecnt; i++)
            if (types_equivalent(sp, sp->types[i], sp->types[0]) &&
                sp->ats[i] - sp->ats[0] == SECSPERREPEAT) {
                sp->goback = true;
                break;
            }
        int last = sp->timecnt - 1;
        for (int i = last - 1; i >= 0; i--)
            if (types_equivalent(sp, sp->types[last], sp->types[i]) &&
                sp->ats[last] - sp->ats[i] == SECSPERREPEAT) {
                sp->goahead = true;
                break;
            }
    }

    /*
     * Before the first transition: type 0 when no transition uses it. Otherwise its use
     * before the transitions is ambiguous: prefer the standard type that precedes a first
     * transition into daylight time, then the first standard type, then type 0.
     */
    bool type0_used = false;
    for (int i = 0; i < sp->timecnt; i++)
        if (sp->types[i] == 0) {
            type0_used = true;
            break;
        }
    int defaulttype = type0_used ? -1 : 0;
    if (defaulttype < 0 && sp->timecnt > 0 && sp->ttis[sp->types[0]].tt_isdst) {
        for (int i = sp->types[0] - 1; i >= 0; i--)
            if (!sp->ttis[i].tt_isdst) {
                defaulttype = i;
                break;
            }
    }
    if (defaulttype < 0) {
        defaulttype = 0;
        for (int i = 0; i < sp->typecnt; i++)
            if (!sp->ttis[i].tt_isdst) {
                defaulttype = i;
                break;
            }
    }
    sp->defaulttype = defaulttype;
}

static int
load_zone_file(const char *name, char *canonname, ZoneRuleState *sp, bool doextend,
               LoadScratch *scratch)
{
    if (name[0] == ':')
        name++;

    int fd = qz_open_tzfile(name, canonname);
    if (fd < 0)
        return ENOENT;

    ssize_t nread = read(fd, scratch->buffer, TZ_READ_SIZE);
    int read_errno = errno;
    if (close(fd) != 0 && nread >= 0)
        return errno;
    if (nread < 0)
        return read_errno;
    if (nread < TZ_HEADER_SIZE)
        return EINVAL;

    const unsigned char *data = scratch->buffer;
    ssize_t remaining = nread;
    bool has_64bit_part = scratch->buffer[4] != '\0';

    /* A version 2+ file repeats its data with 64-bit times: that part replaces the first. */
    int result = parse_data_part(&data, &remaining, 4, sp);
    if (result == 0 && has_64bit_part)
        result = parse_data_part(&data, &remaining, 8, sp);
    if (result != 0)
        return result;

    /* The footer: "\n" rule string "\n". */
    if (doextend && remaining > 2 && data[0] == '\n' && data[remaining - 1] == '\n' &&
        sp->typecnt + 2 <= TZ_MAX_TYPES) {
        char *footer = (char *) &scratch->buffer[data - scratch->buffer];

        footer[remaining - 1] = '\0';
        if (tzparse(footer + 1, &scratch->footer, false))
            apply_footer(sp, &scratch->footer);
    }

    if (sp->typecnt == 0)
        return EINVAL;

    finish_state(sp);
    return 0;
}

int
tzload(const char *name, char *canonname, ZoneRuleState *sp, bool doextend)
{
    LoadScratch *scratch = (LoadScratch *) malloc(sizeof(LoadScratch));

    if (scratch == nullptr)
        return errno;
    int result = load_zone_file(name, canonname, sp, doextend, scratch);
    free(scratch);
    return result;
}

/* ---------------------------------------------------------------------------------------
 * POSIX zone strings
 * --------------------------------------------------------------------------------------- */

static inline bool
is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* An unquoted name runs up to a digit, ",", "-", "+" or the end. */
static const char *
scan_name(const char *s)
{
    while (*s != '\0' && !is_digit(*s) && *s != ',' && *s != '-' && *s != '+')
        s++;
    return s;
}

static const char *
scan_quoted_name(const char *s, char delimiter)
{
    while (*s != '\0' && *s != delimiter)
        s++;
    return s;
}

static const char *
parse_number(const char *s, int *number, int min, int max)
{
    if (!is_digit(*s))
        return nullptr;
    int value = 0;
    do {
        value = value * 10 + (*s++ - '0');
        if (value > max)
            return nullptr;
    } while (is_digit(*s));
    if (value < min)
        return nullptr;
    *number = value;
    return s;
}

/* hh[:mm[:ss]], hours 0-167. */
static const char *
parse_seconds(const char *s, int32 *seconds)
{
    int number;

    s = parse_number(s, &number, 0, HOURSPERDAY * DAYSPERWEEK - 1);
    if (s == nullptr)
        return nullptr;
    *seconds = number * SECSPERHOUR;
    if (*s == ':') {
        s = parse_number(s + 1, &number, 0, MINSPERHOUR - 1);
        if (s == nullptr)
            return nullptr;
        *seconds += number * SECSPERMIN;
        if (*s == ':') {
            /* 60 allows for a leap second. */
            s = parse_number(s + 1, &number, 0, SECSPERMIN);
            if (s == nullptr)
                return nullptr;
            *seconds += number;
        }
    }
    return s;
}

/* [+|-]hh[:mm[:ss]]; positive west of Greenwich. */
static const char *
parse_offset(const char *s, int32 *offset)
{
    bool negative = false;

    if (*s == '-') {
        negative = true;
        s++;
    } else if (*s == '+')
        s++;
    s = parse_seconds(s, offset);
    if (s != nullptr && negative)
        *offset = -*offset;
    return s;
}

static const char *
parse_rule(const char *s, TransitionRule *rule)
{
    if (*s == 'J') {
        rule->r_type = JULIAN_DAY;
        s = parse_number(s + 1, &rule->r_day, 1, 365);
    } else if (*s == 'M') {
        rule->r_type = MONTH_NTH_DAY_OF_WEEK;
        s = parse_number(s + 1, &rule->r_mon, 1, MONSPERYEAR);
        if (s == nullptr || *s++ != '.')
            return nullptr;
        s = parse_number(s, &rule->r_week, 1, 5);
        if (s == nullptr || *s++ != '.')
            return nullptr;
        s = parse_number(s, &rule->r_day, 0, DAYSPERWEEK - 1);
    } else if (is_digit(*s)) {
        rule->r_type = DAY_OF_YEAR;
        s = parse_number(s, &rule->r_day, 0, 365);
    } else
        return nullptr;
    if (s == nullptr)
        return nullptr;

    if (*s == '/')
        return parse_offset(s + 1, &rule->r_time);
    rule->r_time = 2 * SECSPERHOUR;
    return s;
}

/*
 * Seconds from the start of the year (UTC) to the rule's moment, given the UTC offset
 * (positive west) in force just before it.
 */
static int32
rule_moment_in_year(int year, const TransitionRule *rule, int32 offset)
{
    bool leap = is_leap_year(year);
    int32 day = 0;

    switch (rule->r_type) {
        case JULIAN_DAY:
            /* February 29 is not counted: from March on, skip it in a leap year. */
            day = rule->r_day - 1;
            if (leap && rule->r_day >= 60)
                day++;
            break;
        case DAY_OF_YEAR:
            day = rule->r_day;
            break;
        case MONTH_NTH_DAY_OF_WEEK: {
            int first_weekday = (int) ((days_from_civil(year, rule->r_mon, 1) % 7 + 11) % 7);
            int mday = rule->r_day - first_weekday;
            if (mday < 0)
                mday += DAYSPERWEEK;
            /* Step by weeks while the next one stays within the month; week 5 = last. */
            for (int week = 1; week < rule->r_week; week++) {
                if (mday + DAYSPERWEEK >= month_lengths[leap][rule->r_mon - 1])
                    break;
                mday += DAYSPERWEEK;
            }
            day = mday;
            for (int month = 0; month < rule->r_mon - 1; month++)
                day += month_lengths[leap][month];
            break;
        }
    }
    return day * SECSPERDAY + rule->r_time + offset;
}

static void
set_type(LocalTimeType *ttisp, int32 utoff, bool isdst, int32 desigidx)
{
    ttisp->tt_utoff = utoff;
    ttisp->tt_isdst = isdst;
    ttisp->tt_desigidx = desigidx;
    ttisp->tt_ttisstd = false;
    ttisp->tt_ttisut = false;
}

/*
 * Two transitions a year from 200 years before 1970 on; after each year with transitions
 * the limit moves to 401 years later, so the table ends up covering more than one
 * 400-year cycle (and folding handles everything beyond) unless the transition limit
 * stops it first.
 */
static void
generate_transitions(ZoneRuleState *sp, const TransitionRule *start, const TransitionRule *end,
                     int32 stdoffset, int32 dstoffset)
{
    int first_year = EPOCH_YEAR - YEARSPERREPEAT / 2;
    int year_limit = first_year + YEARSPERREPEAT + 1;
    qz_time_t janfirst = days_from_civil(first_year, 1, 1) * SECSPERDAY;
    int timecnt = 0;
    int year;

    for (year = first_year; year < year_limit; year++) {
        int32 starttime = rule_moment_in_year(year, start, stdoffset);
        int32 endtime = rule_moment_in_year(year, end, dstoffset);
        int32 yearsecs = year_length(year) * SECSPERDAY;
        /* Southern hemisphere: daylight time spans the new year. */
        bool reversed = endtime < starttime;

        if (reversed) {
            int32 swap = starttime;
            starttime = endtime;
            endtime = swap;
        }
        if (reversed ||
            (starttime < endtime && endtime - starttime < yearsecs + (stdoffset - dstoffset))) {
            if (timecnt > TZ_MAX_TIMES - 2)
                break;
            sp->ats[timecnt] = janfirst + starttime;
            sp->types[timecnt++] = !reversed;
            sp->ats[timecnt] = janfirst + endtime;
            sp->types[timecnt++] = reversed;
            year_limit = year + YEARSPERREPEAT + 1;
        }
        janfirst += yearsecs;
    }

    sp->timecnt = timecnt;
    if (timecnt == 0) {
        /* Daylight time all year round. */
        sp->ttis[0] = sp->ttis[1];
        sp->typecnt = 1;
    } else if (year - first_year > YEARSPERREPEAT)
        sp->goback = sp->goahead = true;
}

bool
tzparse(const char *name, ZoneRuleState *sp, bool lastditch)
{
    const char *stdname = name;
    const char *dstname = nullptr;
    size_t stdlen;
    size_t dstlen = 0;
    int32 stdoffset;
    int32 dstoffset = 0;

    if (lastditch) {
        stdlen = strlen(name);
        name += stdlen;
        stdoffset = 0;
    } else {
        if (*name == '<') {
            stdname = ++name;
            name = scan_quoted_name(name, '>');
            if (*name != '>')
                return false;
            stdlen = name - stdname;
            name++;
        } else {
            name = scan_name(name);
            stdlen = name - stdname;
        }
        if (*name == '\0')
            return false;
        name = parse_offset(name, &stdoffset);
        if (name == nullptr)
            return false;
    }

    size_t charcnt = stdlen + 1;
    if (charcnt > sizeof(sp->chars))
        return false;

    sp->leapcnt = 0;
    sp->goback = false;
    sp->goahead = false;
    sp->defaulttype = 0;

    if (*name != '\0') {
        if (*name == '<') {
            dstname = ++name;
            name = scan_quoted_name(name, '>');
            if (*name != '>')
                return false;
            dstlen = name - dstname;
            name++;
        } else {
            dstname = name;
            name = scan_name(name);
            dstlen = name - dstname;
        }
        if (dstlen == 0)
            return false;
        charcnt += dstlen + 1;
        if (charcnt > sizeof(sp->chars))
            return false;

        if (*name != '\0' && *name != ',' && *name != ';') {
            name = parse_offset(name, &dstoffset);
            if (name == nullptr)
                return false;
        } else
            dstoffset = stdoffset - SECSPERHOUR;

        if (*name == '\0')
            name = TZDEFRULESTRING;
        if (*name != ',' && *name != ';')
            return false;

        TransitionRule start;
        TransitionRule end;
        name = parse_rule(name + 1, &start);
        if (name == nullptr || *name++ != ',')
            return false;
        name = parse_rule(name, &end);
        if (name == nullptr || *name != '\0')
            return false;

        sp->typecnt = 2;
        set_type(&sp->ttis[0], -stdoffset, false, 0);
        set_type(&sp->ttis[1], -dstoffset, true, (int32) stdlen + 1);
        generate_transitions(sp, &start, &end, stdoffset, dstoffset);
    } else {
        sp->typecnt = 1;
        sp->timecnt = 0;
        set_type(&sp->ttis[0], -stdoffset, false, 0);
    }

    sp->charcnt = (int32) charcnt;
    memcpy(sp->chars, stdname, stdlen);
    sp->chars[stdlen] = '\0';
    if (dstlen != 0) {
        memcpy(&sp->chars[stdlen + 1], dstname, dstlen);
        sp->chars[stdlen + 1 + dstlen] = '\0';
    }
    return true;
}

/* ---------------------------------------------------------------------------------------
 * Conversion
 * --------------------------------------------------------------------------------------- */

/*
 * The broken-down time of t at the given UTC offset, taking the zone's leap seconds into
 * account; null with errno EOVERFLOW when the year does not fit.
 */
static BrokenDownTime *
timesub(const qz_time_t *timep, int32 offset, const ZoneRuleState *sp, BrokenDownTime *tmp)
{
    qz_time_t t = *timep;
    int64 corr = 0;
    bool positive_leap = false;

    for (int i = (sp != nullptr ? sp->leapcnt : 0) - 1; i >= 0; i--) {
        if (t >= sp->lsis[i].ls_trans) {
            corr = sp->lsis[i].ls_corr;
            /* At the moment of an added second the clock reads :60. */
            positive_leap = t == sp->lsis[i].ls_trans &&
                            (i == 0 ? 0 : sp->lsis[i - 1].ls_corr) < corr;
            break;
        }
    }

    /* Days and seconds separately, so that nothing overflows near the ends of the range. */
    int64 days = floor_div(t, SECSPERDAY);
    int64 seconds = t - days * SECSPERDAY + offset - corr;
    days += floor_div(seconds, SECSPERDAY);
    seconds -= floor_div(seconds, SECSPERDAY) * SECSPERDAY;

    /* The civil date of a day count (proleptic Gregorian, eras of 400 years). */
    int64 shifted = days + 719468;
    int64 era = floor_div(shifted, 146097);
    int64 day_of_era = shifted - era * 146097;
    int64 year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
                         day_of_era / 146096) / 365;
    int64 day_of_march_year = day_of_era - (365 * year_of_era + year_of_era / 4 -
                                            year_of_era / 100);
    int64 month_from_march = (5 * day_of_march_year + 2) / 153;
    int mday = (int) (day_of_march_year - (153 * month_from_march + 2) / 5 + 1);
    int month = (int) (month_from_march < 10 ? month_from_march + 2 : month_from_march - 10);
    int64 year = year_of_era + era * 400 + (month <= 1);

    if (year - TM_YEAR_BASE < INT_MIN || year - TM_YEAR_BASE > INT_MAX) {
        errno = EOVERFLOW;
        return nullptr;
    }

    int yday = mday - 1;
    for (int m = 0; m < month; m++)
        yday += month_lengths[is_leap_year(year)][m];

    tmp->tm_year = (int32) (year - TM_YEAR_BASE);
    tmp->tm_mon = month;
    tmp->tm_mday = mday;
    tmp->tm_yday = yday;
    /* 1970-01-01 was a Thursday. */
    tmp->tm_wday = (int32) ((days % DAYSPERWEEK + DAYSPERWEEK + 4) % DAYSPERWEEK);
    tmp->tm_hour = (int32) (seconds / SECSPERHOUR);
    tmp->tm_min = (int32) (seconds % SECSPERHOUR / SECSPERMIN);
    tmp->tm_sec = (int32) (seconds % SECSPERMIN) + (positive_leap ? 1 : 0);
    tmp->tm_gmtoff = offset;
    return tmp;
}

/*
 * Moves t by whole 400-year cycles into the span of the zone's transitions (which repeat
 * with that period at the end t lies beyond). False when that is impossible; *cycles is
 * positive when the time moved later.
 */
static bool
fold_into_table(const ZoneRuleState *sp, qz_time_t t, qz_time_t *folded, int64 *cycles)
{
    qz_time_t first = sp->ats[0];
    qz_time_t last = sp->ats[sp->timecnt - 1];
    bool before = t < first;
    int64 distance;
    int64 shift;

    if (before ? __builtin_sub_overflow(first, t, &distance)
               : __builtin_sub_overflow(t, last, &distance))
        return false;
    int64 count = (distance - 1) / SECSPERREPEAT + 1;
    if (__builtin_mul_overflow(count, SECSPERREPEAT, &shift))
        return false;
    if (before ? __builtin_add_overflow(t, shift, folded)
               : __builtin_sub_overflow(t, shift, folded))
        return false;
    if (*folded < first || *folded > last)
        return false;
    *cycles = before ? count : -count;
    return true;
}

static inline bool
needs_folding(const ZoneRuleState *sp, qz_time_t t)
{
    return sp->timecnt > 0 && ((sp->goback && t < sp->ats[0]) ||
                               (sp->goahead && t > sp->ats[sp->timecnt - 1]));
}

/* Index of the first transition later than t (timecnt when there is none). */
static int
first_transition_after(const ZoneRuleState *sp, qz_time_t t)
{
    int lo = 0;
    int hi = sp->timecnt;

    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (t < sp->ats[mid])
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

static BrokenDownTime *
localsub(const ZoneRuleState *sp, const qz_time_t *timep, BrokenDownTime *tmp)
{
    qz_time_t t = *timep;

    if (needs_folding(sp, t)) {
        qz_time_t folded;
        int64 cycles;

        if (!fold_into_table(sp, t, &folded, &cycles))
            return nullptr;
        BrokenDownTime *result = localsub(sp, &folded, tmp);
        if (result == nullptr)
            return nullptr;
        int64 year = (int64) result->tm_year - cycles * YEARSPERREPEAT;
        if (year < INT_MIN || year > INT_MAX) {
            errno = EOVERFLOW;
            return nullptr;
        }
        result->tm_year = (int32) year;
        return result;
    }

    int type;
    if (sp->timecnt == 0 || t < sp->ats[0])
        type = sp->defaulttype;
    else
        type = sp->types[first_transition_after(sp, t) - 1];

    const LocalTimeType *ttisp = &sp->ttis[type];
    BrokenDownTime *result = timesub(&t, ttisp->tt_utoff, sp, tmp);
    if (result != nullptr) {
        result->tm_isdst = ttisp->tt_isdst;
        result->tm_zone = &sp->chars[ttisp->tt_desigidx];
    }
    return result;
}

BrokenDownTime *
qz_localtime(const qz_time_t *timep, const qz_tz *tz)
{
    return localsub(&tz->state, timep, &shared_result);
}

BrokenDownTime *
qz_gmtime(const qz_time_t *timep)
{
    if (gmt_state == nullptr) {
        ZoneRuleState *state = (ZoneRuleState *) malloc(sizeof(ZoneRuleState));
        if (state == nullptr)
            return nullptr;
        if (tzload("GMT", nullptr, state, true) != 0)
            tzparse("GMT", state, true);
        gmt_state = state;
    }

    BrokenDownTime *result = timesub(timep, 0, gmt_state, &shared_result);
    if (result != nullptr) {
        result->tm_isdst = 0;
        result->tm_zone = gmt_state->chars;
    }
    return result;
}

/* ---------------------------------------------------------------------------------------
 * Zone facts for the date/time types
 * --------------------------------------------------------------------------------------- */

int
qz_next_dst_boundary(const qz_time_t *timep, int32 *before_gmtoff, int *before_isdst,
                     qz_time_t *boundary, int32 *after_gmtoff, int *after_isdst,
                     const qz_tz *tz)
{
    const ZoneRuleState *sp = &tz->state;
    qz_time_t t = *timep;
    const LocalTimeType *ttisp;

    if (sp->timecnt == 0) {
        ttisp = &sp->ttis[sp->defaulttype];
        *before_gmtoff = ttisp->tt_utoff;
        *before_isdst = ttisp->tt_isdst;
        return 0;
    }

    if (needs_folding(sp, t)) {
        qz_time_t folded;
        int64 cycles;

        if (!fold_into_table(sp, t, &folded, &cycles))
            return -1;
        int result = qz_next_dst_boundary(&folded, before_gmtoff, before_isdst, boundary,
                                          after_gmtoff, after_isdst, tz);
        /* The same shift back (cycles * SECSPERREPEAT did not overflow when folding). */
        if (result == 1 && __builtin_sub_overflow(*boundary, cycles * SECSPERREPEAT, boundary))
            return -1;
        return result;
    }

    if (t >= sp->ats[sp->timecnt - 1]) {
        ttisp = &sp->ttis[sp->types[sp->timecnt - 1]];
        *before_gmtoff = ttisp->tt_utoff;
        *before_isdst = ttisp->tt_isdst;
        return 0;
    }

    const LocalTimeType *before;
    int next;
    if (t < sp->ats[0]) {
        before = &sp->ttis[sp->defaulttype];
        next = 0;
    } else {
        next = first_transition_after(sp, t);
        before = &sp->ttis[sp->types[next - 1]];
    }
    const LocalTimeType *after = &sp->ttis[sp->types[next]];
    *before_gmtoff = before->tt_utoff;
    *before_isdst = before->tt_isdst;
    *boundary = sp->ats[next];
    *after_gmtoff = after->tt_utoff;
    *after_isdst = after->tt_isdst;
    return 1;
}

/* Position of abbrev among the zone's abbreviations (whole strings only), or -1. */
static int
find_abbreviation(const ZoneRuleState *sp, const char *abbrev)
{
    int position = 0;

    while (position < sp->charcnt) {
        if (strcmp(abbrev, &sp->chars[position]) == 0)
            return position;
        position += (int) strlen(&sp->chars[position]) + 1;
    }
    return -1;
}

bool
qz_interpret_timezone_abbrev(const char *abbrev, const qz_time_t *timep, int32 *gmtoff,
                             int *isdst, const qz_tz *tz)
{
    const ZoneRuleState *sp = &tz->state;
    int position = find_abbreviation(sp, abbrev);

    if (position < 0)
        return false;

    /* The meaning nearest before the time, else the default type's, else the next one. */
    int cutoff = first_transition_after(sp, *timep);
    const LocalTimeType *ttisp;

    for (int i = cutoff - 1; i >= 0; i--) {
        ttisp = &sp->ttis[sp->types[i]];
        if (ttisp->tt_desigidx == position)
            goto found;
    }
    ttisp = &sp->ttis[sp->defaulttype];
    if (ttisp->tt_desigidx == position)
        goto found;
    for (int i = cutoff; i < sp->timecnt; i++) {
        ttisp = &sp->ttis[sp->types[i]];
        if (ttisp->tt_desigidx == position)
            goto found;
    }
    return false;

found:
    *gmtoff = ttisp->tt_utoff;
    *isdst = ttisp->tt_isdst;
    return true;
}

bool
qz_timezone_abbrev_is_known(const char *abbrev, bool *isfixed, int32 *gmtoff, int *isdst,
                            const qz_tz *tz)
{
    const ZoneRuleState *sp = &tz->state;
    int position = find_abbreviation(sp, abbrev);
    bool known = false;

    if (position < 0)
        return false;

    for (int i = 0; i < sp->typecnt; i++) {
        const LocalTimeType *ttisp = &sp->ttis[i];

        if (ttisp->tt_desigidx != position)
            continue;
        if (!known) {
            known = true;
            *isfixed = true;
            *gmtoff = ttisp->tt_utoff;
            *isdst = ttisp->tt_isdst;
        } else if (ttisp->tt_utoff != *gmtoff || ttisp->tt_isdst != (*isdst != 0)) {
            *isfixed = false;
            break;
        }
    }
    return known;
}

const char *
qz_get_next_timezone_abbrev(int *indx, const qz_tz *tz)
{
    const ZoneRuleState *sp = &tz->state;
    int position = *indx;

    if (position < 0 || position >= sp->charcnt)
        return nullptr;
    const char *abbrev = &sp->chars[position];
    *indx = position + (int) strlen(abbrev) + 1;
    return abbrev;
}

bool
qz_get_timezone_offset(const qz_tz *tz, int32 *gmtoff)
{
    const ZoneRuleState *sp = &tz->state;

    if (sp->typecnt == 0)
        return false;
    for (int i = 1; i < sp->typecnt; i++)
        if (sp->ttis[i].tt_utoff != sp->ttis[0].tt_utoff)
            return false;
    *gmtoff = sp->ttis[0].tt_utoff;
    return true;
}

const char *
qz_get_timezone_name(const qz_tz *tz)
{
    return tz != nullptr ? tz->TZname : nullptr;
}

bool
qz_tz_acceptable(qz_tz *tz)
{
    /* A zone that keeps leap seconds does not show :00 at 2000-01-01 00:00:00 UTC. */
    qz_time_t time2000 = INT64CONST(946684800);
    BrokenDownTime *tt = qz_localtime(&time2000, tz);

    return tt != nullptr && tt->tm_sec == 0;
}

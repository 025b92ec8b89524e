/*
 * datetime.cpp
 *    Date and time text: the tokenizer and field parsers, the decoders of date-times and
 *    times of day, the keyword tables with their lookup, the installed time-zone
 *    abbreviations, the zone offset of a local time, the Julian-day calendar, the text
 *    encoders of every date, time and interval style, and the decoders of interval text
 *    (the traditional and SQL-standard forms, and ISO 8601 durations).
 *
 * Relies on the time-zone library (qztime.h) for zone rules, on the transaction start time
 * for "now", and on the DateStyle, DateOrder and IntervalStyle settings.
 *
 * Invariants:
 *  - Decoding never raises and never allocates: every parser returns 0 or a negative
 *    PARSE_ code and writes only into the caller's buffers and fields. The only errors
 *    raised on the way are those of the current-time cache and of zone loading.
 *  - The keyword tables are sorted in strictly increasing byte order of their tokens (the
 *    generator refuses anything else, and CheckDateTokenTables checks again at start-up),
 *    because every lookup bisects them.
 *  - A position cache slot only ever holds a row of its own table; an abbreviation cache
 *    entry is either all zero (empty) or a complete answer for its word. Both caches are
 *    filled only after a lookup succeeded, so an error in the middle leaves them as they
 *    were.
 *  - The current-time cache is keyed by the transaction start time and the session zone;
 *    its zone key is cleared before the breakdown, so a breakdown that raises leaves the
 *    cache empty rather than half written.
 */
#include "norvex.h"

#include <cctype>
#include <cmath>

#include "access/xact.h"
#include "common/int.h"
#include "common/string.h"
#include "miscadmin.h"
#include "nodes/miscnodes.h"
#include "parser/scansup.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "varatt.h"

/* The keyword tables datetktbl and deltatktbl, generated from datetime_keywords.dat. */
#include "utils/datetime_keywords.inc"

StaticAssertDecl(sizeof(DateToken) == 16, "DateToken is 16 bytes");
StaticAssertDecl(offsetof(AbbrevSetBlock, abbrevs) == 12, "rows follow the 12-byte header");

/* Longest zone abbreviation written by the encoders. */
#define MAXTZLEN 10

/* ----------------------------------------------------------------
 * Calendar
 * ----------------------------------------------------------------
 */

/* Days of each month, by leap year; the 13th entry is 0. */
static const int day_tab[2][13] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
};

static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};

/* The leap rule applies to the astronomical year, so 1 BC (year 0) is a leap year. */
static inline bool
is_leap_year(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int
days_in_month(int year, int month)
{
    return day_tab[is_leap_year(year)][month - 1];
}

int
date2j(int year, int month, int day)
{
    if (month > 2) {
        month += 1;
        year += 4800;
    } else {
        month += 13;
        year += 4799;
    }

    int century = year / 100;
    int julian = year * 365 - 32167;
    julian += year / 4 - century + century / 4;
    julian += 7834 * month / 256 + day;
    return julian;
}

/* Unsigned arithmetic serves every day from -32044 upward, the whole date range. */
void
j2date(int jd, int *year, int *month, int *day)
{
    uint32 julian = (uint32) jd + 32044;
    uint32 quad = julian / 146097;
    uint32 extra = (julian - quad * 146097) * 4 + 3;

    julian += 60 + quad * 3 + extra / 146097;
    quad = julian / 1461;
    julian -= quad * 1461;
    int y = (int) (julian * 4 / 1461);
    julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
    y += (int) (quad * 4);
    *year = y - 4800;
    quad = julian * 2141 / 65536;
    *day = (int) (julian - 7834 * quad / 256);
    *month = (int) ((quad + 10) % 12 + 1);
}

int
j2day(int date)
{
    date += 1;
    date %= 7;
    if (date < 0)
        date += 7;
    return date;
}

/* ----------------------------------------------------------------
 * Encoders
 * ----------------------------------------------------------------
 */

/* Writes the decimal digits of value (no terminator) and returns the end. */
static char *
write_unsigned(char *cp, uint32 value)
{
    char digits[10];
    int count = 0;

    do {
        digits[count++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *cp++ = digits[--count];
    return cp;
}

/* The same, zero-padded to at least width digits; wider values are written whole. */
static char *
write_unsigned_padded(char *cp, uint32 value, int width)
{
    char digits[10];
    int count = 0;

    do {
        digits[count++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; pad++)
        *cp++ = '0';
    while (count > 0)
        *cp++ = digits[--count];
    return cp;
}

static inline uint32
absolute(int value)
{
    return value < 0 ? 0u - (uint32) value : (uint32) value;
}

/*
 * Writes |sec| (two digits when fillzeros) and, for a nonzero fraction, a point and
 * precision digits of |fsec| with trailing zeros dropped; a fraction too wide for that many
 * digits is written whole. Returns the end; no terminator.
 */
static char *
WriteSecondsAndFraction(char *cp, int sec, fsec_t fsec, int precision, bool fillzeros)
{
    uint32 seconds = absolute(sec);
    uint32 fraction = absolute(fsec);

    cp = fillzeros ? write_unsigned_padded(cp, seconds, 2) : write_unsigned(cp, seconds);
    if (fraction == 0)
        return cp;

    *cp++ = '.';
    char *end = cp + precision;
    uint32 value = fraction;
    bool got_nonzero = false;
    /* From the right, so that trailing zeros can be left out. */
    for (int position = precision - 1; position >= 0; position--) {
        uint32 digit = value % 10;
        value /= 10;
        if (digit != 0)
            got_nonzero = true;
        if (got_nonzero)
            cp[position] = (char) ('0' + digit);
        else
            end = cp + position;
    }
    if (value != 0)
        return write_unsigned(cp, fraction);
    return end;
}

/* Writes the offset tz (seconds west) as +hh[:mi[:ss]], east printing '+'. */
static char *
WriteZoneOffset(char *cp, int tz, int style)
{
    uint32 seconds = absolute(tz);
    uint32 hours = seconds / SECS_PER_HOUR;
    uint32 minutes = (seconds / SECS_PER_MINUTE) % MINS_PER_HOUR;
    seconds %= SECS_PER_MINUTE;

    *cp++ = (tz <= 0) ? '+' : '-';
    cp = write_unsigned_padded(cp, hours, 2);
    if (seconds != 0) {
        *cp++ = ':';
        cp = write_unsigned_padded(cp, minutes, 2);
        *cp++ = ':';
        cp = write_unsigned_padded(cp, seconds, 2);
    } else if (minutes != 0 || style == USE_XSD_DATES) {
        *cp++ = ':';
        cp = write_unsigned_padded(cp, minutes, 2);
    }
    return cp;
}

/* The year as printed: astronomical years <= 0 print as BC years, at least 4 digits. */
static char *
WriteYear(char *cp, int year)
{
    return write_unsigned_padded(cp, (uint32) (year > 0 ? year : -(year - 1)), 4);
}

static char *
WriteTwoDigits(char *cp, int value)
{
    return write_unsigned_padded(cp, absolute(value), 2);
}

void
EncodeSpecialDate(DateADT dt, char *str)
{
    if (DATE_IS_NOBEGIN(dt))
        strcpy(str, "-infinity");
    else if (DATE_IS_NOEND(dt))
        strcpy(str, "infinity");
    else
        elog(ERROR, "invalid argument for EncodeSpecialDate");
}

void
EncodeDateOnly(BrokenDownTime *tm, int style, char *str)
{
    char *cp = str;

    Assert(tm->tm_mon >= 1 && tm->tm_mon <= MONTHS_PER_YEAR);
    switch (style) {
        case USE_ISO_DATES:
        case USE_XSD_DATES:
            cp = WriteYear(cp, tm->tm_year);
            *cp++ = '-';
            cp = WriteTwoDigits(cp, tm->tm_mon);
            *cp++ = '-';
            cp = WriteTwoDigits(cp, tm->tm_mday);
            break;
        case USE_SQL_DATES:
        case USE_GERMAN_DATES:
        default: {
            char separator = style == USE_SQL_DATES ? '/' : style == USE_GERMAN_DATES ? '.' : '-';
            bool day_first = style == USE_GERMAN_DATES || DateOrder == DATEORDER_DMY;
            cp = WriteTwoDigits(cp, day_first ? tm->tm_mday : tm->tm_mon);
            *cp++ = separator;
            cp = WriteTwoDigits(cp, day_first ? tm->tm_mon : tm->tm_mday);
            *cp++ = separator;
            cp = WriteYear(cp, tm->tm_year);
            break;
        }
    }
    if (tm->tm_year <= 0) {
        memcpy(cp, " BC", 3);
        cp += 3;
    }
    *cp = '\0';
}

/* HH:MI:SS[.f] with zero-filled seconds. */
static char *
WriteClockTime(char *cp, const BrokenDownTime *tm, fsec_t fsec)
{
    cp = WriteTwoDigits(cp, tm->tm_hour);
    *cp++ = ':';
    cp = WriteTwoDigits(cp, tm->tm_min);
    *cp++ = ':';
    return WriteSecondsAndFraction(cp, tm->tm_sec, fsec, MAX_TIMESTAMP_PRECISION, true);
}

void
EncodeTimeOnly(BrokenDownTime *tm, fsec_t fsec, bool print_tz, int tz, int style, char *str)
{
    char *cp = WriteClockTime(str, tm, fsec);
    if (print_tz)
        cp = WriteZoneOffset(cp, tz, style);
    *cp = '\0';
}

/* " abbreviation" (at most MAXTZLEN characters of it) when given, else the offset. */
static char *
WriteZoneText(char *cp, int tz, const char *tzn, int style, bool blank_before_offset)
{
    if (tzn != nullptr) {
        *cp++ = ' ';
        size_t length = strnlen(tzn, MAXTZLEN);
        memcpy(cp, tzn, length);
        return cp + length;
    }
    if (blank_before_offset)
        *cp++ = ' ';
    return WriteZoneOffset(cp, tz, style);
}

void
EncodeDateTime(BrokenDownTime *tm, fsec_t fsec, bool print_tz, int tz, const char *tzn,
               int style, char *str)
{
    char *cp = str;

    Assert(tm->tm_mon >= 1 && tm->tm_mon <= MONTHS_PER_YEAR);
    /* A negative daylight flag means the zone is unknown: nothing to print. */
    if (tm->tm_isdst < 0)
        print_tz = false;

    switch (style) {
        case USE_ISO_DATES:
        case USE_XSD_DATES:
            cp = WriteYear(cp, tm->tm_year);
            *cp++ = '-';
            cp = WriteTwoDigits(cp, tm->tm_mon);
            *cp++ = '-';
            cp = WriteTwoDigits(cp, tm->tm_mday);
            *cp++ = style == USE_ISO_DATES ? ' ' : 'T';
            cp = WriteClockTime(cp, tm, fsec);
            if (print_tz)
                cp = WriteZoneOffset(cp, tz, style);
            break;

        case USE_SQL_DATES:
        case USE_GERMAN_DATES: {
            char separator = style == USE_SQL_DATES ? '/' : '.';
            bool day_first = style == USE_GERMAN_DATES || DateOrder == DATEORDER_DMY;
            cp = WriteTwoDigits(cp, day_first ? tm->tm_mday : tm->tm_mon);
            *cp++ = separator;
            cp = WriteTwoDigits(cp, day_first ? tm->tm_mon : tm->tm_mday);
            *cp++ = separator;
            cp = WriteYear(cp, tm->tm_year);
            *cp++ = ' ';
            cp = WriteClockTime(cp, tm, fsec);
            if (print_tz)
                cp = WriteZoneText(cp, tz, tzn, style, false);
            break;
        }

        case USE_NORVEX_DATES:
        default:
            /* The weekday is part of this style, so it is computed here. */
            tm->tm_wday = j2day(date2j(tm->tm_year, tm->tm_mon, tm->tm_mday));
            memcpy(cp, days[tm->tm_wday], 3);
            cp += 3;
            *cp++ = ' ';
            if (DateOrder == DATEORDER_DMY) {
                cp = WriteTwoDigits(cp, tm->tm_mday);
                *cp++ = ' ';
                memcpy(cp, months[tm->tm_mon - 1], 3);
                cp += 3;
            } else {
                memcpy(cp, months[tm->tm_mon - 1], 3);
                cp += 3;
                *cp++ = ' ';
                cp = WriteTwoDigits(cp, tm->tm_mday);
            }
            *cp++ = ' ';
            cp = WriteClockTime(cp, tm, fsec);
            *cp++ = ' ';
            cp = WriteYear(cp, tm->tm_year);
            if (print_tz)
                cp = WriteZoneText(cp, tz, tzn, style, true);
            break;
    }
    if (tm->tm_year <= 0) {
        memcpy(cp, " BC", 3);
        cp += 3;
    }
    *cp = '\0';
}

/* An ISO 8601 part: "<value><unit letter>" when the value is nonzero. */
static char *
WriteIsoIntervalPart(char *cp, int64 value, char units)
{
    if (value == 0)
        return cp;
    qz_sprintf(cp, "%lld%c", (long long) value, units);
    return cp + strlen(cp);
}

/* A part of the default style: "[ ][+]<value> <unit>[s]"; '+' after a negative part. */
static char *
WriteTraditionalIntervalPart(char *cp, int value, const char *units, bool *is_zero,
                             bool *is_before)
{
    if (value == 0)
        return cp;
    qz_sprintf(cp, "%s%s%d %s%s", (!*is_zero) ? " " : "", (*is_before && value > 0) ? "+" : "",
               value, units, (value != 1) ? "s" : "");
    /* Each part's sign is told by the part, so the next positive part shows its '+'. */
    *is_before = (value < 0);
    *is_zero = false;
    return cp + strlen(cp);
}

/*
 * A part of the verbose style: the first nonzero part decides "ago" and is written without
 * its sign; later parts are written relative to it.
 */
static char *
WriteVerboseIntervalPart(char *cp, int64 value, const char *units, bool *is_zero,
                         bool *is_before)
{
    if (value == 0)
        return cp;
    if (*is_zero) {
        *is_before = (value < 0);
        value = value < 0 ? -value : value;
    } else if (*is_before) {
        value = -value;
    }
    qz_sprintf(cp, " %lld %s%s", (long long) value, units, (value == 1) ? "" : "s");
    *is_zero = false;
    return cp + strlen(cp);
}

void
EncodeInterval(BrokenDownInterval *itm, int style, char *str)
{
    char *cp = str;
    int year = itm->tm_year;
    int mon = itm->tm_mon;
    int64 mday = itm->tm_mday;
    int64 hour = itm->tm_hour;
    int min = itm->tm_min;
    int sec = itm->tm_sec;
    int fsec = itm->tm_usec;
    bool is_before = false;
    bool is_zero = true;

    switch (style) {
        case INTSTYLE_SQL_STANDARD: {
            bool has_negative = year < 0 || mon < 0 || mday < 0 || hour < 0 || min < 0 ||
                                sec < 0 || fsec < 0;
            bool has_positive = year > 0 || mon > 0 || mday > 0 || hour > 0 || min > 0 ||
                                sec > 0 || fsec > 0;
            bool has_year_month = year != 0 || mon != 0;
            bool has_day_time = mday != 0 || hour != 0 || min != 0 || sec != 0 || fsec != 0;
            bool is_standard = !(has_negative && has_positive) &&
                               !(has_year_month && has_day_time);

            /* A standard value carries at most one sign, in front. */
            if (has_negative && is_standard) {
                *cp++ = '-';
                year = -year;
                mon = -mon;
                mday = -mday;
                hour = -hour;
                min = -min;
                sec = -sec;
                fsec = -fsec;
            }

            if (!has_negative && !has_positive) {
                strcpy(cp, "0");
            } else if (!is_standard) {
                /* Mixed signs or both kinds of fields: every part with its own sign. */
                char year_sign = (year < 0 || mon < 0) ? '-' : '+';
                char day_sign = (mday < 0) ? '-' : '+';
                char time_sign = (hour < 0 || min < 0 || sec < 0 || fsec < 0) ? '-' : '+';

                qz_sprintf(cp, "%c%d-%d %c%lld %c%lld:%02d:", year_sign, (int) absolute(year),
                           (int) absolute(mon), day_sign, (long long) (mday < 0 ? -mday : mday),
                           time_sign, (long long) (hour < 0 ? -hour : hour),
                           (int) absolute(min));
                cp += strlen(cp);
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, true);
                *cp = '\0';
            } else if (has_year_month) {
                qz_sprintf(cp, "%d-%d", year, mon);
            } else if (mday != 0) {
                qz_sprintf(cp, "%lld %lld:%02d:", (long long) mday, (long long) hour, min);
                cp += strlen(cp);
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, true);
                *cp = '\0';
            } else {
                qz_sprintf(cp, "%lld:%02d:", (long long) hour, min);
                cp += strlen(cp);
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, true);
                *cp = '\0';
            }
            break;
        }

        case INTSTYLE_ISO_8601:
            if (year == 0 && mon == 0 && mday == 0 && hour == 0 && min == 0 && sec == 0 &&
                fsec == 0) {
                strcpy(cp, "PT0S");
                break;
            }
            *cp++ = 'P';
            cp = WriteIsoIntervalPart(cp, year, 'Y');
            cp = WriteIsoIntervalPart(cp, mon, 'M');
            cp = WriteIsoIntervalPart(cp, mday, 'D');
            if (hour != 0 || min != 0 || sec != 0 || fsec != 0)
                *cp++ = 'T';
            cp = WriteIsoIntervalPart(cp, hour, 'H');
            cp = WriteIsoIntervalPart(cp, min, 'M');
            if (sec != 0 || fsec != 0) {
                if (sec < 0 || fsec < 0)
                    *cp++ = '-';
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, false);
                *cp++ = 'S';
            }
            *cp = '\0';
            break;

        case INTSTYLE_NORVEX:
            cp = WriteTraditionalIntervalPart(cp, year, "year", &is_zero, &is_before);
            cp = WriteTraditionalIntervalPart(cp, mon, "mon", &is_zero, &is_before);
            cp = WriteTraditionalIntervalPart(cp, (int) mday, "day", &is_zero, &is_before);
            if (is_zero || hour != 0 || min != 0 || sec != 0 || fsec != 0) {
                bool minus = hour < 0 || min < 0 || sec < 0 || fsec < 0;

                qz_sprintf(cp, "%s%s%02lld:%02d:", is_zero ? "" : " ",
                           minus ? "-" : (is_before ? "+" : ""),
                           (long long) (hour < 0 ? -hour : hour), (int) absolute(min));
                cp += strlen(cp);
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, true);
                *cp = '\0';
            }
            break;

        case INTSTYLE_NORVEX_VERBOSE:
        default:
            strcpy(cp, "@");
            cp++;
            cp = WriteVerboseIntervalPart(cp, year, "year", &is_zero, &is_before);
            cp = WriteVerboseIntervalPart(cp, mon, "mon", &is_zero, &is_before);
            cp = WriteVerboseIntervalPart(cp, mday, "day", &is_zero, &is_before);
            cp = WriteVerboseIntervalPart(cp, hour, "hour", &is_zero, &is_before);
            cp = WriteVerboseIntervalPart(cp, min, "min", &is_zero, &is_before);
            if (sec != 0 || fsec != 0) {
                *cp++ = ' ';
                if (sec < 0 || (sec == 0 && fsec < 0)) {
                    if (is_zero)
                        is_before = true;
                    else if (!is_before)
                        *cp++ = '-';
                } else if (is_before) {
                    *cp++ = '-';
                }
                cp = WriteSecondsAndFraction(cp, sec, fsec, MAX_TIMESTAMP_PRECISION, false);
                qz_sprintf(cp, " sec%s", (absolute(sec) != 1 || fsec != 0) ? "s" : "");
                cp += strlen(cp);
                is_zero = false;
            }
            *cp = '\0';
            if (is_zero)
                strcat(cp, " 0");
            if (is_before)
                strcat(cp, " ago");
            break;
    }
}

/* ----------------------------------------------------------------
 * Keyword tables
 * ----------------------------------------------------------------
 */

/* The last row each field position found, per table: inputs tend to repeat their shape. */
static const DateToken *datecache[MAXDATEFIELDS];
static const DateToken *deltacache[MAXDATEFIELDS];

/* Bisection over sorted rows, comparing at most TOKMAXLEN characters. */
static const DateToken *
datebsearch(const char *key, const DateToken *base, int nel)
{
    if (nel <= 0)
        return nullptr;

    const DateToken *last = base + nel - 1;
    while (last >= base) {
        const DateToken *position = base + ((last - base) >> 1);
        /* The first character settles most probes without a string comparison. */
        int result = (int) key[0] - (int) position->token[0];
        if (result == 0) {
            result = strncmp(key, position->token, TOKMAXLEN);
            if (result == 0)
                return position;
        }
        if (result < 0)
            last = position - 1;
        else
            base = position + 1;
    }
    return nullptr;
}

/* The row for lowtoken through a position cache; the slot keeps what was found. */
static int
cached_keyword_lookup(const DateToken **slot, const DateToken *table, int count,
                      const char *lowtoken, int *val)
{
    const DateToken *row = *slot;

    if (row == nullptr || strncmp(lowtoken, row->token, TOKMAXLEN) != 0)
        row = datebsearch(lowtoken, table, count);
    if (row == nullptr) {
        *val = 0;
        return TOK_UNKNOWN;
    }
    *slot = row;
    *val = row->value;
    return row->type;
}

int
DecodeSpecial(int field, const char *lowtoken, int *val)
{
    Assert(field >= 0 && field < MAXDATEFIELDS);
    return cached_keyword_lookup(&datecache[field], datetktbl, szdatetktbl, lowtoken, val);
}

int
DecodeUnits(int field, const char *lowtoken, int *val)
{
    Assert(field >= 0 && field < MAXDATEFIELDS);
    return cached_keyword_lookup(&deltacache[field], deltatktbl, szdeltatktbl, lowtoken, val);
}

int
DecodeUnitText(const struct varlena *units, bool with_special, char **lowunits, int *val)
{
    *lowunits = downcase_truncate_identifier(VARDATA_ANY(units), (int) VARSIZE_ANY_EXHDR(units),
                                             false);
    int type = DecodeUnits(0, *lowunits, val);
    if (type == TOK_UNKNOWN && with_special)
        type = DecodeSpecial(0, *lowunits, val);
    return type;
}

bool
CheckDateTokenTable(const char *tablename, const DateToken *base, int nel)
{
    bool ok = true;

    for (int i = 0; i < nel; i++) {
        /* A token filling its whole array has no terminator: report, and stop here. */
        if (strnlen(base[i].token, TOKMAXLEN + 1) > TOKMAXLEN) {
            elog(LOG, "token too long in %s table: \"%.*s\"", tablename, TOKMAXLEN + 1,
                 base[i].token);
            return false;
        }
        if (i > 0 && strcmp(base[i - 1].token, base[i].token) >= 0) {
            elog(LOG, "ordering error in %s table: \"%s\" >= \"%s\"", tablename,
                 base[i - 1].token, base[i].token);
            ok = false;
        }
    }
    return ok;
}

bool
CheckDateTokenTables(void)
{
    bool ok = CheckDateTokenTable("datetktbl", datetktbl, szdatetktbl);
    ok = CheckDateTokenTable("deltatktbl", deltatktbl, szdeltatktbl) && ok;
    return ok;
}

/* ----------------------------------------------------------------
 * Installed time-zone abbreviations
 * ----------------------------------------------------------------
 */

/* One cached answer of DecodeTimezoneAbbrev; all zero when empty. */
typedef struct AbbrevCacheEntry
{
    char abbrev[TOKMAXLEN + 1]; /* cut to TOKMAXLEN, always terminated */
    char ftype;                 /* TOK_ZONE, TOK_DST_ZONE or TOK_DYN_ZONE */
    int offset;                 /* seconds east, fixed abbreviations */
    qz_tz *tz;                  /* the zone of a dynamic abbreviation */
} AbbrevCacheEntry;

/* The set the timezone_abbreviations setting installed (owned by the settings). */
static AbbrevSetBlock *zoneabbrevtbl = nullptr;

/* Answers by field position, cleared on every install and session zone change. */
static AbbrevCacheEntry tzabbrevcache[MAXDATEFIELDS];

static size_t
zone_record_size(const char *zone_name)
{
    return MAXALIGN(offsetof(AbbrevZoneRef, zone_name) + strlen(zone_name) + 1);
}

AbbrevSetBlock *
ConvertTimeZoneAbbrevs(const TzAbbrevEntry *entries, int count)
{
    size_t size = MAXALIGN(offsetof(AbbrevSetBlock, abbrevs) + count * sizeof(DateToken));
    for (int i = 0; i < count; i++) {
        if (entries[i].zone != nullptr)
            size += zone_record_size(entries[i].zone);
    }

    AbbrevSetBlock *block = (AbbrevSetBlock *) guc_malloc(LOG, size);
    if (block == nullptr)
        return nullptr;
    memset(block, 0, size);
    block->total_size = (int64) size;
    block->count = count;

    size_t next_record = MAXALIGN(offsetof(AbbrevSetBlock, abbrevs) + count * sizeof(DateToken));
    for (int i = 0; i < count; i++) {
        const TzAbbrevEntry *entry = &entries[i];
        DateToken *row = &block->abbrevs[i];

        strlcpy(row->token, entry->abbreviation, sizeof(row->token));
        if (entry->zone != nullptr) {
            AbbrevZoneRef *record = (AbbrevZoneRef *) ((char *) block + next_record);
            record->zone = nullptr;
            strcpy(record->zone_name, entry->zone);
            row->type = TOK_DYN_ZONE;
            row->value = (int32) next_record;
            next_record += zone_record_size(entry->zone);
        } else {
            row->type = entry->is_daylight ? TOK_DST_ZONE : TOK_ZONE;
            row->value = entry->offset_seconds;
        }
    }
    Assert(next_record == size);
    return block;
}

void
InstallTimeZoneAbbrevs(AbbrevSetBlock *tbl)
{
    zoneabbrevtbl = tbl;
    ClearTimeZoneAbbrevCache();
}

void
ClearTimeZoneAbbrevCache(void)
{
    memset(tzabbrevcache, 0, sizeof(tzabbrevcache));
}

/*
 * The zone of a dynamic row, loaded on first use and kept in the set for its lifetime.
 * Null, with the names filled into extra, when the configured zone does not exist; that is
 * not remembered, so the next use tries again.
 */
static qz_tz *
ResolveDynamicAbbrevZone(AbbrevSetBlock *tbl, const DateToken *row, DateTimeErrorDetail *extra)
{
    AbbrevZoneRef *record = (AbbrevZoneRef *) ((char *) tbl + row->value);

    if (record->zone == nullptr)
        record->zone = qz_tzset(record->zone_name);
    if (record->zone == nullptr) {
        extra->zone_name = record->zone_name;
        extra->abbrev = row->token;
    }
    return record->zone;
}

/* Copies at most TZ_STRLEN_MAX characters of an abbreviation in upper case. */
static void
upper_abbreviation(const char *abbrev, char *upper)
{
    int length = 0;

    while (abbrev[length] != '\0' && length < TZ_STRLEN_MAX) {
        upper[length] = (char) qz_toupper((unsigned char) abbrev[length]);
        length++;
    }
    upper[length] = '\0';
}

/* Whether the session zone ever uses the (lower-case) abbreviation, and what it means. */
static bool
session_zone_abbrev(const char *lowtoken, bool *isfixed, int32 *gmtoff, int *isdst)
{
    char upper[TZ_STRLEN_MAX + 1];

    if (session_timezone == nullptr)
        return false;
    upper_abbreviation(lowtoken, upper);
    return qz_timezone_abbrev_is_known(upper, isfixed, gmtoff, isdst, session_timezone);
}

int
DecodeTimezoneAbbrev(int field, const char *lowtoken, int *ftype, int *offset, qz_tz **tz,
                     DateTimeErrorDetail *extra)
{
    Assert(field >= 0 && field < MAXDATEFIELDS);
    AbbrevCacheEntry *entry = &tzabbrevcache[field];

    if (entry->abbrev[0] != '\0' && strncmp(lowtoken, entry->abbrev, TOKMAXLEN) == 0) {
        *ftype = entry->ftype;
        *offset = entry->offset;
        *tz = entry->tz;
        return 0;
    }

    /* The session zone's own abbreviations take precedence over the installed set. */
    bool isfixed;
    int32 gmtoff;
    int isdst;
    if (session_zone_abbrev(lowtoken, &isfixed, &gmtoff, &isdst)) {
        if (isfixed) {
            *ftype = isdst ? TOK_DST_ZONE : TOK_ZONE;
            *offset = gmtoff;
            *tz = nullptr;
        } else {
            *ftype = TOK_DYN_ZONE;
            *offset = 0;
            *tz = session_timezone;
        }
    } else {
        const DateToken *row = nullptr;
        if (zoneabbrevtbl != nullptr)
            row = datebsearch(lowtoken, zoneabbrevtbl->abbrevs, zoneabbrevtbl->count);
        if (row == nullptr) {
            *ftype = TOK_UNKNOWN;
            *offset = 0;
            *tz = nullptr;
            return 0;
        }
        *ftype = row->type;
        if (row->type == TOK_DYN_ZONE) {
            *offset = 0;
            *tz = ResolveDynamicAbbrevZone(zoneabbrevtbl, row, extra);
            if (*tz == nullptr)
                return PARSE_BAD_ABBREV_ZONE;
        } else {
            *offset = row->value;
            *tz = nullptr;
        }
    }

    strlcpy(entry->abbrev, lowtoken, sizeof(entry->abbrev));
    entry->ftype = (char) *ftype;
    entry->offset = *offset;
    entry->tz = *tz;
    return 0;
}

int
DecodeTimezoneAbbrevPrefix(const char *str, int *offset, qz_tz **tz)
{
    char lowtoken[TOKMAXLEN + 1];
    int length;

    *offset = 0;
    *tz = nullptr;
    for (length = 0; length < TOKMAXLEN; length++) {
        if (!isalpha((unsigned char) str[length]))
            break;
        lowtoken[length] = (char) qz_tolower((unsigned char) str[length]);
    }

    /* The longest leading abbreviation wins. */
    for (; length > 0; length--) {
        lowtoken[length] = '\0';

        bool isfixed;
        int32 gmtoff;
        int isdst;
        if (session_zone_abbrev(lowtoken, &isfixed, &gmtoff, &isdst)) {
            if (isfixed)
                *offset = gmtoff;
            else
                *tz = session_timezone;
            return length;
        }

        if (zoneabbrevtbl == nullptr)
            continue;
        const DateToken *row = datebsearch(lowtoken, zoneabbrevtbl->abbrevs, zoneabbrevtbl->count);
        if (row == nullptr)
            continue;
        if (row->type == TOK_DYN_ZONE) {
            DateTimeErrorDetail extra;
            qz_tz *zone = ResolveDynamicAbbrevZone(zoneabbrevtbl, row, &extra);
            if (zone == nullptr)
                continue;
            *tz = zone;
            return length;
        }
        *offset = row->value;
        return length;
    }
    return -1;
}

int
DecodeTimezoneName(const char *tzname, int *offset, qz_tz **tz)
{
    char *lowzone = downcase_truncate_identifier(tzname, (int) strlen(tzname), false);
    DateTimeErrorDetail extra;
    int type;

    int dterr = DecodeTimezoneAbbrev(0, lowzone, &type, offset, tz, &extra);
    if (dterr != 0)
        DateTimeParseError(dterr, &extra, nullptr, nullptr, nullptr);

    if (type == TOK_ZONE || type == TOK_DST_ZONE)
        return TZNAME_FIXED_OFFSET;
    if (type == TOK_DYN_ZONE)
        return TZNAME_DYNTZ;

    /* Not an abbreviation: a full zone name, looked up as given. */
    *tz = qz_tzset(tzname);
    if (*tz == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("time zone \"%s\" not recognized", tzname));
    return TZNAME_ZONE;
}

qz_tz *
DecodeTimezoneNameToTz(const char *tzname)
{
    int offset;
    qz_tz *result;

    if (DecodeTimezoneName(tzname, &offset, &result) == TZNAME_FIXED_OFFSET)
        result = qz_tzset_offset(-offset); /* the library takes seconds west */
    return result;
}

/* ----------------------------------------------------------------
 * Zone offsets of local times
 * ----------------------------------------------------------------
 */

/* The answer for fields no zone rule can place: UTC, standard time. */
static int
TakenAsUtc(BrokenDownTime *tm, qz_time_t *utc_time)
{
    tm->tm_isdst = 0;
    *utc_time = 0;
    return 0;
}

/*
 * The tz of local fields in a zone, with the daylight flag set in tm and the UTC time in
 * *utc_time. In a spring-forward gap the offset in force before the change applies (the
 * result lies after the change); in a fall-back overlap the offset after it. Fields that
 * calendar arithmetic cannot handle are taken as UTC.
 */
static int
ComputeZoneOffset(BrokenDownTime *tm, qz_tz *tzp, qz_time_t *utc_time)
{
    qz_time_t local;
    qz_time_t probe;

    /* Fields the calendar cannot handle, or whose seconds overflow, are taken as UTC. */
    if (!IS_VALID_JULIAN(tm->tm_year, tm->tm_mon))
        return TakenAsUtc(tm, utc_time);
    int64 day = (int64) date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - UNIX_EPOCH_JDATE;
    int64 seconds_of_day =
        ((int64) tm->tm_hour * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE + tm->tm_sec;
    if (__builtin_mul_overflow(day, (int64) SECS_PER_DAY, &local) ||
        __builtin_add_overflow(local, seconds_of_day, &local) ||
        __builtin_sub_overflow(local, (int64) SECS_PER_DAY, &probe))
        return TakenAsUtc(tm, utc_time);

    /* From a day before, so that a change during the local day itself is seen. */
    qz_time_t boundary;
    int32 before_gmtoff;
    int32 after_gmtoff;
    int before_isdst;
    int after_isdst;
    int result = qz_next_dst_boundary(&probe, &before_gmtoff, &before_isdst, &boundary,
                                      &after_gmtoff, &after_isdst, tzp);
    if (result < 0)
        return TakenAsUtc(tm, utc_time);
    if (result == 0) {
        tm->tm_isdst = before_isdst;
        *utc_time = local - before_gmtoff;
        return -(int) before_gmtoff;
    }

    qz_time_t before_time;
    qz_time_t after_time;
    if (__builtin_sub_overflow(local, (int64) before_gmtoff, &before_time) ||
        __builtin_sub_overflow(local, (int64) after_gmtoff, &after_time))
        return TakenAsUtc(tm, utc_time);

    bool use_before;
    if (before_time < boundary && after_time < boundary)
        use_before = true; /* wholly before the change */
    else if (before_time > boundary && after_time >= boundary)
        use_before = false; /* wholly after it */
    else
        /* In a gap the reading does not exist: the earlier offset puts it after the change.
         * In an overlap it exists twice: the later offset is taken. */
        use_before = before_time > after_time;

    if (use_before) {
        tm->tm_isdst = before_isdst;
        *utc_time = before_time;
        return -(int) before_gmtoff;
    }
    tm->tm_isdst = after_isdst;
    *utc_time = after_time;
    return -(int) after_gmtoff;
}

int
DetermineTimeZoneOffset(BrokenDownTime *tm, qz_tz *tzp)
{
    qz_time_t ignored;
    return ComputeZoneOffset(tm, tzp, &ignored);
}

/* What an abbreviation meant at a UTC time in a zone: tz and daylight flag. */
static bool
InterpretAbbrevAtTime(qz_time_t t, const char *abbr, qz_tz *tzp, int *offset, int *isdst)
{
    char upper[TZ_STRLEN_MAX + 1];
    int32 gmtoff;

    upper_abbreviation(abbr, upper);
    if (!qz_interpret_timezone_abbrev(upper, &t, &gmtoff, isdst, tzp))
        return false;
    *offset = -(int) gmtoff;
    return true;
}

int
DetermineTimeZoneAbbrevOffset(BrokenDownTime *tm, const char *abbr, qz_tz *tzp)
{
    qz_time_t probe;
    int zone_offset = ComputeZoneOffset(tm, tzp, &probe);
    int abbr_offset;
    int abbr_isdst;

    if (InterpretAbbrevAtTime(probe, abbr, tzp, &abbr_offset, &abbr_isdst)) {
        tm->tm_isdst = abbr_isdst;
        return abbr_offset;
    }
    return zone_offset;
}

int
DetermineTimeZoneAbbrevOffsetTS(TimestampTz ts, const char *abbr, qz_tz *tzp, int *isdst)
{
    int abbr_offset;

    if (InterpretAbbrevAtTime(timestamptz_to_time_t(ts), abbr, tzp, &abbr_offset, isdst))
        return abbr_offset;

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    if (timestamp2tm(ts, &tz, &tm, &fsec, nullptr, tzp) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    int zone_offset = DetermineTimeZoneOffset(&tm, tzp);
    *isdst = tm.tm_isdst;
    return zone_offset;
}

/* ----------------------------------------------------------------
 * Tokenizer
 * ----------------------------------------------------------------
 */

/* Appends one character, keeping room for the field's terminator. */
#define APPEND_CHAR(bufptr, end, newchar)                                        \
    do {                                                                         \
        if (((bufptr) + 1) >= (end))                                             \
            return PARSE_BAD_FORMAT;                                             \
        *(bufptr)++ = (newchar);                                                 \
    } while (0)

static inline bool
is_digit(char ch)
{
    return isdigit((unsigned char) ch) != 0;
}

static inline bool
is_alpha(char ch)
{
    return isalpha((unsigned char) ch) != 0;
}

static inline bool
is_alnum(char ch)
{
    return isalnum((unsigned char) ch) != 0;
}

static inline char
lower(char ch)
{
    return (char) qz_tolower((unsigned char) ch);
}

int
ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
              int maxfields, int *numfields)
{
    int nf = 0;
    const char *cp = timestr;
    char *bufp = workbuf;
    const char *bufend = workbuf + buflen;

    while (*cp != '\0') {
        if (isspace((unsigned char) *cp)) {
            cp++;
            continue;
        }
        /* Something remains and every slot is taken, even if it would only be skipped. */
        if (nf >= maxfields)
            return PARSE_BAD_FORMAT;
        field[nf] = bufp;

        if (is_digit(*cp)) {
            APPEND_CHAR(bufp, bufend, *cp++);
            while (is_digit(*cp))
                APPEND_CHAR(bufp, bufend, *cp++);

            if (*cp == ':') {
                ftype[nf] = FIELD_TIME;
                APPEND_CHAR(bufp, bufend, *cp++);
                while (is_digit(*cp) || *cp == ':' || *cp == '.')
                    APPEND_CHAR(bufp, bufend, *cp++);
            } else if (*cp == '-' || *cp == '/' || *cp == '.') {
                char delimiter = *cp;
                APPEND_CHAR(bufp, bufend, *cp++);
                if (is_digit(*cp)) {
                    /* "1.5" is a number, "2020-01" and "2020.01.01" are dates. */
                    ftype[nf] = (delimiter == '.') ? FIELD_NUMBER : FIELD_DATE;
                    while (is_digit(*cp))
                        APPEND_CHAR(bufp, bufend, *cp++);
                    if (*cp == delimiter) {
                        ftype[nf] = FIELD_DATE;
                        APPEND_CHAR(bufp, bufend, *cp++);
                        while (is_digit(*cp) || *cp == delimiter)
                            APPEND_CHAR(bufp, bufend, *cp++);
                    }
                } else {
                    /* A month name inside the date: "15-jan-2020". */
                    ftype[nf] = FIELD_DATE;
                    while (is_alnum(*cp) || *cp == delimiter)
                        APPEND_CHAR(bufp, bufend, lower(*cp++));
                }
            } else {
                ftype[nf] = FIELD_NUMBER;
            }
        } else if (*cp == '.') {
            APPEND_CHAR(bufp, bufend, *cp++);
            while (is_digit(*cp))
                APPEND_CHAR(bufp, bufend, *cp++);
            ftype[nf] = FIELD_NUMBER;
        } else if (is_alpha(*cp)) {
            ftype[nf] = FIELD_WORD;
            APPEND_CHAR(bufp, bufend, lower(*cp++));
            while (is_alpha(*cp))
                APPEND_CHAR(bufp, bufend, lower(*cp++));

            /*
             * Punctuation makes a zone name or a date of the word ("america/new_york",
             * "jan-05"); so do a sign or a digit unless the word is a keyword ("utc+3" is a
             * zone, "j2451545" the unit j and a number). Abbreviations are not consulted.
             */
            bool is_date = false;
            if (*cp == '-' || *cp == '/' || *cp == '.') {
                is_date = true;
            } else if (*cp == '+' || is_digit(*cp)) {
                *bufp = '\0';
                is_date = datebsearch(field[nf], datetktbl, szdatetktbl) == nullptr;
            }
            if (is_date) {
                ftype[nf] = FIELD_DATE;
                do {
                    APPEND_CHAR(bufp, bufend, lower(*cp++));
                } while (*cp == '+' || *cp == '-' || *cp == '/' || *cp == '_' || *cp == '.' ||
                         *cp == ':' || is_alnum(*cp));
            }
        } else if (*cp == '+' || *cp == '-') {
            APPEND_CHAR(bufp, bufend, *cp++);
            while (isspace((unsigned char) *cp))
                cp++;
            if (is_digit(*cp)) {
                ftype[nf] = FIELD_ZONE;
                APPEND_CHAR(bufp, bufend, *cp++);
                while (is_digit(*cp) || *cp == ':' || *cp == '.' || *cp == '-')
                    APPEND_CHAR(bufp, bufend, *cp++);
            } else if (is_alpha(*cp)) {
                ftype[nf] = FIELD_SIGNED_WORD;
                APPEND_CHAR(bufp, bufend, lower(*cp++));
                while (is_alpha(*cp))
                    APPEND_CHAR(bufp, bufend, lower(*cp++));
            } else {
                return PARSE_BAD_FORMAT;
            }
        } else if (ispunct((unsigned char) *cp)) {
            /* Other punctuation only separates fields. */
            cp++;
            continue;
        } else {
            return PARSE_BAD_FORMAT;
        }

        APPEND_CHAR(bufp, bufend, '\0');
        nf++;
    }

    *numfields = nf;
    return 0;
}

/* ----------------------------------------------------------------
 * Field parsers
 * ----------------------------------------------------------------
 */

/* A decimal int at str; *result untouched and false when it does not fit 32 bits. */
static bool
parse_int32(const char *str, char **end, int *result)
{
    errno = 0;
    int value = strtoint(str, end, 10);
    if (errno == ERANGE)
        return false;
    *result = value;
    return true;
}

int
ReadDecimalFraction(const char *cp, double *frac)
{
    Assert(*cp == '.');
    if (cp[1] == '\0') {
        *frac = 0;
        return 0;
    }
    if (strspn(cp + 1, "0123456789") != strlen(cp + 1))
        return PARSE_BAD_FORMAT;

    errno = 0;
    *frac = strtod(cp, nullptr);
    if (errno != 0)
        return PARSE_BAD_FORMAT;
    return 0;
}

int
ReadSecondFraction(const char *cp, fsec_t *fsec)
{
    double frac;
    int dterr = ReadDecimalFraction(cp, &frac);

    if (dterr != 0)
        return dterr;
    *fsec = (fsec_t) rint(frac * 1000000);
    return 0;
}

int
DecodeTimezone(const char *str, int *tzp)
{
    int hours;
    int minutes = 0;
    int seconds = 0;
    char *cp;

    if (*str != '+' && *str != '-')
        return PARSE_BAD_FORMAT;

    if (!parse_int32(str + 1, &cp, &hours))
        return PARSE_ZONE_OFFSET_OVERFLOW;
    if (*cp == ':') {
        if (!parse_int32(cp + 1, &cp, &minutes))
            return PARSE_ZONE_OFFSET_OVERFLOW;
        if (*cp == ':' && !parse_int32(cp + 1, &cp, &seconds))
            return PARSE_ZONE_OFFSET_OVERFLOW;
    } else if (*cp == '\0' && strlen(str) > 3) {
        /* "+0530": hours and minutes run together. */
        minutes = hours % 100;
        hours /= 100;
    }

    if (hours < 0 || hours > 15)
        return PARSE_ZONE_OFFSET_OVERFLOW;
    if (minutes < 0 || minutes >= MINS_PER_HOUR)
        return PARSE_ZONE_OFFSET_OVERFLOW;
    if (seconds < 0 || seconds >= SECS_PER_MINUTE)
        return PARSE_ZONE_OFFSET_OVERFLOW;

    int tz = (hours * MINS_PER_HOUR + minutes) * SECS_PER_MINUTE + seconds;
    if (*str == '-')
        tz = -tz;
    *tzp = -tz; /* west of Greenwich is positive */

    if (*cp != '\0')
        return PARSE_BAD_FORMAT;
    return 0;
}

int
ValidateDate(int fmask, bool isjulian, bool is2digits, bool bc, BrokenDownTime *tm)
{
    if (fmask & TOKEN_MASK(TOK_YEAR)) {
        if (isjulian) {
            /* A Julian day gave an astronomical year already. */
        } else if (bc) {
            if (tm->tm_year <= 0)
                return PARSE_FIELD_OVERFLOW;
            tm->tm_year = -(tm->tm_year - 1); /* 1 BC is year 0 */
        } else if (is2digits) {
            if (tm->tm_year < 0)
                return PARSE_FIELD_OVERFLOW;
            if (tm->tm_year < 70)
                tm->tm_year += 2000;
            else if (tm->tm_year < 100)
                tm->tm_year += 1900;
        } else if (tm->tm_year <= 0) {
            return PARSE_FIELD_OVERFLOW;
        }
    }

    if (fmask & TOKEN_MASK(TOK_DOY)) {
        /* Calendar arithmetic on a year it cannot handle would wrap into a wrong date. */
        if (!IS_VALID_JULIAN(tm->tm_year, 1))
            return PARSE_FIELD_OVERFLOW;
        j2date(date2j(tm->tm_year, 1, 1) + tm->tm_yday - 1, &tm->tm_year, &tm->tm_mon,
               &tm->tm_mday);
    }

    if ((fmask & TOKEN_MASK(TOK_MONTH)) && (tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR))
        return PARSE_MONTH_DAY_OVERFLOW;
    if ((fmask & TOKEN_MASK(TOK_DAY)) && (tm->tm_mday < 1 || tm->tm_mday > 31))
        return PARSE_MONTH_DAY_OVERFLOW;

    if ((fmask & DATE_FIELDS_MASK) == DATE_FIELDS_MASK &&
        tm->tm_mday > day_tab[is_leap_year(tm->tm_year)][tm->tm_mon - 1])
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

bool
time_overflows(int hour, int min, int sec, fsec_t fsec)
{
    if (hour < 0 || hour > HOURS_PER_DAY || min < 0 || min >= MINS_PER_HOUR || sec < 0 ||
        sec > SECS_PER_MINUTE || fsec < 0 || fsec > USECS_PER_SEC)
        return true;
    /* 24:00:00 is the last time of a day; a leap second only where the day has room. */
    if ((((((int64) hour * MINS_PER_HOUR) + min) * SECS_PER_MINUTE) + sec) * USECS_PER_SEC +
            fsec > USECS_PER_DAY)
        return true;
    return false;
}

int
DecodeDateField(char *str, int fmask, int *tmask, bool *is2digits, BrokenDownTime *tm)
{
    char *subfield[MAXDATEFIELDS];
    int count = 0;
    bool have_text_month = false;
    int dmask;

    *tmask = 0;

    /* Cut into runs of digits and runs of letters; the separator after each is consumed. */
    while (*str != '\0' && count < MAXDATEFIELDS) {
        while (*str != '\0' && !is_alnum(*str))
            str++;
        if (*str == '\0')
            return PARSE_BAD_FORMAT;

        subfield[count] = str;
        if (is_digit(*str)) {
            while (is_digit(*str))
                str++;
        } else {
            while (is_alpha(*str))
                str++;
        }
        if (*str != '\0')
            *str++ = '\0';
        count++;
    }

    /* Month names first, so that the numbers know whether the month is taken. */
    for (int i = 0; i < count; i++) {
        if (!is_alpha(*subfield[i]))
            continue;

        int val;
        int type = DecodeSpecial(i, subfield[i], &val);
        if (type == TOK_IGNORE)
            continue;
        if (type != TOK_MONTH)
            return PARSE_BAD_FORMAT;
        tm->tm_mon = val;
        have_text_month = true;

        dmask = TOKEN_MASK(type);
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
    }

    for (int i = 0; i < count; i++) {
        if (!is_digit(*subfield[i]))
            continue;

        int length = (int) strlen(subfield[i]);
        if (length <= 0)
            return PARSE_BAD_FORMAT;
        fsec_t fsec;
        int dterr = DecodeDigitField(length, subfield[i], have_text_month, fmask, &dmask, tm,
                                     &fsec, is2digits);
        if (dterr != 0)
            return dterr;
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
    }

    /*
     * The date must be complete once this field is read. Only the date bits count: a
     * weekday or a time of day seen before the field does not make it incomplete.
     */
    if ((fmask & DATE_FIELDS_MASK) != DATE_FIELDS_MASK)
        return PARSE_BAD_FORMAT;
    return 0;
}

int
DecodeDigitField(int flen, char *str, bool haveTextMonth, int fmask, int *tmask,
                 BrokenDownTime *tm, fsec_t *fsec, bool *is2digits)
{
    int val;
    char *cp;

    *tmask = 0;
    if (!parse_int32(str, &cp, &val))
        return PARSE_FIELD_OVERFLOW;
    if (cp == str)
        return PARSE_BAD_FORMAT;

    if (*cp == '.') {
        /* A long number with a point is a run-together date or time with a fraction. */
        if (cp - str > 2) {
            int dterr = DecodeRunTogetherNumber(flen, str, (fmask | DATE_FIELDS_MASK), tmask,
                                                tm, fsec, is2digits);
            return dterr < 0 ? dterr : 0;
        }
        int dterr = ReadSecondFraction(cp, fsec);
        if (dterr != 0)
            return dterr;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }

    /* Three digits after a lone year: the day of that year. */
    if (flen == 3 && (fmask & DATE_FIELDS_MASK) == TOKEN_MASK(TOK_YEAR) && val >= 1 &&
        val <= 366) {
        *tmask = TOKEN_MASK(TOK_DOY) | TOKEN_MASK(TOK_MONTH) | TOKEN_MASK(TOK_DAY);
        tm->tm_yday = val;
        return 0;
    }

    switch (fmask & DATE_FIELDS_MASK) {
        case 0:
            if (flen >= 3 || DateOrder == DATEORDER_YMD) {
                *tmask = TOKEN_MASK(TOK_YEAR);
                tm->tm_year = val;
            } else if (DateOrder == DATEORDER_DMY) {
                *tmask = TOKEN_MASK(TOK_DAY);
                tm->tm_mday = val;
            } else {
                *tmask = TOKEN_MASK(TOK_MONTH);
                tm->tm_mon = val;
            }
            break;

        case TOKEN_MASK(TOK_YEAR):
            *tmask = TOKEN_MASK(TOK_MONTH);
            tm->tm_mon = val;
            break;

        case TOKEN_MASK(TOK_MONTH):
            if (haveTextMonth && (flen >= 3 || DateOrder == DATEORDER_YMD)) {
                *tmask = TOKEN_MASK(TOK_YEAR);
                tm->tm_year = val;
            } else {
                *tmask = TOKEN_MASK(TOK_DAY);
                tm->tm_mday = val;
            }
            break;

        case TOKEN_MASK(TOK_YEAR) | TOKEN_MASK(TOK_MONTH):
            if (haveTextMonth && flen >= 3 && *is2digits) {
                /* "05 jan 2002": the short number taken for the year was the day. */
                *tmask = TOKEN_MASK(TOK_DAY);
                tm->tm_mday = tm->tm_year;
                tm->tm_year = val;
                *is2digits = false;
            } else {
                *tmask = TOKEN_MASK(TOK_DAY);
                tm->tm_mday = val;
            }
            break;

        case TOKEN_MASK(TOK_DAY):
            *tmask = TOKEN_MASK(TOK_MONTH);
            tm->tm_mon = val;
            break;

        case TOKEN_MASK(TOK_MONTH) | TOKEN_MASK(TOK_DAY):
            *tmask = TOKEN_MASK(TOK_YEAR);
            tm->tm_year = val;
            break;

        case DATE_FIELDS_MASK: {
            /* The date is complete: the number is a run-together time. */
            int dterr = DecodeRunTogetherNumber(flen, str, fmask, tmask, tm, fsec, is2digits);
            return dterr < 0 ? dterr : 0;
        }

        default:
            return PARSE_BAD_FORMAT;
    }

    if (*tmask == TOKEN_MASK(TOK_YEAR))
        *is2digits = (flen <= 2);
    return 0;
}

/* The number in str[start, end) (at most 9 digits, so it always fits). */
static int
digits_value(const char *str, int start, int end)
{
    int value = 0;
    for (int i = start; i < end; i++)
        value = value * 10 + (str[i] - '0');
    return value;
}

int
DecodeRunTogetherNumber(int len, char *str, int fmask, int *tmask, BrokenDownTime *tm,
                        fsec_t *fsec, bool *is2digits)
{
    for (const char *cp = str; *cp != '\0'; cp++) {
        if (!is_digit(*cp) && *cp != '.')
            return PARSE_BAD_FORMAT;
    }

    char *point = strchr(str, '.');
    if (point != nullptr) {
        /* With a fraction it can only be a time. */
        int dterr = ReadSecondFraction(point, fsec);
        if (dterr != 0)
            return dterr;
        *point = '\0';
        len = (int) strlen(str);
    } else if ((fmask & DATE_FIELDS_MASK) != DATE_FIELDS_MASK && len >= 6) {
        /* yyyymmdd, yymmdd and longer years: the last four digits are month and day. */
        int year;
        char *end;
        char saved = str[len - 4];
        str[len - 4] = '\0';
        bool fits = parse_int32(str, &end, &year);
        str[len - 4] = saved;
        if (!fits)
            return PARSE_FIELD_OVERFLOW;
        *tmask = DATE_FIELDS_MASK;
        tm->tm_year = year;
        tm->tm_mon = digits_value(str, len - 4, len - 2);
        tm->tm_mday = digits_value(str, len - 2, len);
        if (len - 4 == 2)
            *is2digits = true;
        return DV_DATE;
    }

    if ((fmask & TIME_FIELDS_MASK) != TIME_FIELDS_MASK) {
        if (len == 6) {
            *tmask = TIME_FIELDS_MASK;
            tm->tm_hour = digits_value(str, 0, 2);
            tm->tm_min = digits_value(str, 2, 4);
            tm->tm_sec = digits_value(str, 4, 6);
            return DV_TIME;
        }
        if (len == 4) {
            *tmask = TIME_FIELDS_MASK;
            tm->tm_hour = digits_value(str, 0, 2);
            tm->tm_min = digits_value(str, 2, 4);
            tm->tm_sec = 0;
            return DV_TIME;
        }
    }
    return PARSE_BAD_FORMAT;
}

int
ParseClockTime(char *str, int fmask, int range, int *tmask, int64 *hour, int *min, int *sec,
               fsec_t *fsec)
{
    char *cp;
    int64 hours;
    int minutes;
    int seconds = 0;

    *tmask = TIME_FIELDS_MASK;
    *fsec = 0;

    errno = 0;
    hours = strtoll(str, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    if (*cp != ':')
        return PARSE_BAD_FORMAT;
    if (!parse_int32(cp + 1, &cp, &minutes))
        return PARSE_FIELD_OVERFLOW;

    if (*cp == '\0') {
        /* Two numbers read as minutes and seconds only when the range says so. */
        if (range == (INTERVAL_MASK(TOK_MINUTE) | INTERVAL_MASK(TOK_SECOND))) {
            if (hours > QZ_INT32_MAX || hours < QZ_INT32_MIN)
                return PARSE_FIELD_OVERFLOW;
            seconds = minutes;
            minutes = (int) hours;
            hours = 0;
        }
    } else if (*cp == '.') {
        /* "mm:ss.fff" always: a fraction belongs to seconds. */
        int dterr = ReadSecondFraction(cp, fsec);
        if (dterr != 0)
            return dterr;
        if (hours > QZ_INT32_MAX || hours < QZ_INT32_MIN)
            return PARSE_FIELD_OVERFLOW;
        seconds = minutes;
        minutes = (int) hours;
        hours = 0;
    } else if (*cp == ':') {
        if (!parse_int32(cp + 1, &cp, &seconds))
            return PARSE_FIELD_OVERFLOW;
        if (*cp == '.') {
            int dterr = ReadSecondFraction(cp, fsec);
            if (dterr != 0)
                return dterr;
        } else if (*cp != '\0') {
            return PARSE_BAD_FORMAT;
        }
    } else {
        return PARSE_BAD_FORMAT;
    }

    if (hours < 0 || minutes < 0 || minutes > MINS_PER_HOUR - 1 || seconds < 0 ||
        seconds > SECS_PER_MINUTE || *fsec < 0 || *fsec > USECS_PER_SEC)
        return PARSE_FIELD_OVERFLOW;

    *hour = hours;
    *min = minutes;
    *sec = seconds;
    return 0;
}

int
DecodeTimeOfDayField(char *str, int fmask, int range, int *tmask, BrokenDownTime *tm,
                     fsec_t *fsec)
{
    int64 hours;
    int dterr = ParseClockTime(str, fmask, range, tmask, &hours, &tm->tm_min, &tm->tm_sec,
                               fsec);
    if (dterr != 0)
        return dterr;
    if (hours > QZ_INT32_MAX)
        return PARSE_FIELD_OVERFLOW;
    tm->tm_hour = (int) hours;
    return 0;
}

/* ----------------------------------------------------------------
 * Errors and the current time
 * ----------------------------------------------------------------
 */

void
DateTimeParseError(int dterr, DateTimeErrorDetail *extra, const char *str, const char *datatype,
                   Node *escontext)
{
    switch (dterr) {
        case PARSE_FIELD_OVERFLOW:
            errsave(escontext, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("date/time field value out of range: \"%s\"", str));
            break;
        case PARSE_MONTH_DAY_OVERFLOW:
            errsave(escontext, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("date/time field value out of range: \"%s\"", str),
                    errhint("Perhaps you need a different \"DateStyle\" setting."));
            break;
        case PARSE_INTERVAL_OVERFLOW:
            errsave(escontext, errcode(ERRCODE_INTERVAL_FIELD_OVERFLOW),
                    errmsg("interval field value out of range: \"%s\"", str));
            break;
        case PARSE_ZONE_OFFSET_OVERFLOW:
            errsave(escontext, errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                    errmsg("time zone displacement out of range: \"%s\"", str));
            break;
        case PARSE_UNKNOWN_ZONE:
            errsave(escontext, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("time zone \"%s\" not recognized", extra->zone_name));
            break;
        case PARSE_BAD_ABBREV_ZONE:
            errsave(escontext, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("time zone \"%s\" not recognized", extra->zone_name),
                    errdetail("This time zone name appears in the configuration file for time "
                              "zone abbreviation \"%s\".",
                              extra->abbrev));
            break;
        case PARSE_BAD_FORMAT:
        default:
            errsave(escontext, errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("invalid input syntax for type %s: \"%s\"", datatype, str));
            break;
    }
}

/* The transaction start time broken down in the session zone, kept for repeated use. */
static TimestampTz current_time_key = 0;
static qz_tz *current_time_zone = nullptr;
static BrokenDownTime current_time_fields;
static fsec_t current_time_fsec;
static int current_time_tz;

void
GetCurrentTimeUsec(BrokenDownTime *tm, fsec_t *fsec, int *tzp)
{
    TimestampTz start = GetCurrentTransactionStartTimestamp();

    if (start != current_time_key || current_time_zone != session_timezone ||
        current_time_zone == nullptr) {
        /* Invalidate first: a breakdown that raises must not leave a stale key behind. */
        current_time_zone = nullptr;
        if (timestamp2tm(start, &current_time_tz, &current_time_fields, &current_time_fsec,
                         nullptr, session_timezone) != 0)
            ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("timestamp out of range"));
        current_time_key = start;
        current_time_zone = session_timezone;
    }
    *tm = current_time_fields;
    *fsec = current_time_fsec;
    if (tzp != nullptr)
        *tzp = current_time_tz;
}

void
GetCurrentDateTime(BrokenDownTime *tm)
{
    fsec_t fsec;
    GetCurrentTimeUsec(tm, &fsec, nullptr);
}

/* ----------------------------------------------------------------
 * Decoders
 * ----------------------------------------------------------------
 */

#define ZONE_BIT TOKEN_MASK(TOK_ZONE)
#define DST_MODIFIER_BIT TOKEN_MASK(TOK_DST_MODIFIER)

/* The field after "julian" or "t": a Julian day (with a day fraction) or an hhmmss time. */
static int
DecodePrefixedNumber(char *str, int ptype, int fmask, int *tmask, BrokenDownTime *tm,
                     fsec_t *fsec, bool *isjulian, bool *is2digits)
{
    char *cp;
    int value;

    if (!parse_int32(str, &cp, &value))
        return PARSE_FIELD_OVERFLOW;
    if (*cp != '.' && *cp != '\0')
        return PARSE_BAD_FORMAT;

    switch (ptype) {
        case DV_JULIAN: {
            if (value < 0)
                return PARSE_FIELD_OVERFLOW;
            *tmask = DATE_FIELDS_MASK;
            j2date(value, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
            *isjulian = true;
            if (*cp == '.') {
                double fraction;
                int dterr = ReadDecimalFraction(cp, &fraction);
                if (dterr != 0)
                    return dterr;
                dt2time((Timestamp) (fraction * USECS_PER_DAY), &tm->tm_hour, &tm->tm_min,
                        &tm->tm_sec, fsec);
                *tmask |= TIME_FIELDS_MASK;
            }
            return 0;
        }
        case DV_TIME: {
            int dterr = DecodeRunTogetherNumber((int) strlen(str), str,
                                                (fmask | DATE_FIELDS_MASK), tmask, tm, fsec,
                                                is2digits);
            if (dterr < 0)
                return dterr;
            if (*tmask != TIME_FIELDS_MASK)
                return PARSE_BAD_FORMAT;
            return 0;
        }
        default:
            return PARSE_BAD_FORMAT;
    }
}

/* "040506-05": a run-together time with a trailing numeric zone. */
static int
DecodeTimeWithZone(char *str, int fmask, int *tmask, BrokenDownTime *tm, fsec_t *fsec,
                   bool *is2digits, int *tzp)
{
    if ((fmask & TIME_FIELDS_MASK) == TIME_FIELDS_MASK)
        return PARSE_BAD_FORMAT;
    char *cp = strchr(str, '-');
    if (cp == nullptr)
        return PARSE_BAD_FORMAT;
    int dterr = DecodeTimezone(cp, tzp);
    if (dterr != 0)
        return dterr;
    *cp = '\0';
    dterr = DecodeRunTogetherNumber((int) strlen(str), str, fmask, tmask, tm, fsec, is2digits);
    if (dterr < 0)
        return dterr;
    *tmask |= ZONE_BIT;
    return 0;
}

/* The zone words common to both decoders; false when type is none of them. */
static bool
DecodeZoneWord(int type, int val, qz_tz *valtz, char *word, int *tmask, BrokenDownTime *tm,
               int *tzp, qz_tz **abbrev_tz, char **abbrev, int *dterr)
{
    *dterr = 0;
    switch (type) {
        case TOK_DST_MODIFIER:
            /* "EST DST": standard time moved one hour; refused after a daylight zone. */
            *tmask |= TOKEN_MASK(TOK_DST_ZONE);
            tm->tm_isdst = 1;
            if (tzp == nullptr)
                *dterr = PARSE_BAD_FORMAT;
            else
                *tzp -= val;
            return true;
        case TOK_DST_ZONE:
            *tmask |= ZONE_BIT;
            tm->tm_isdst = 1;
            if (tzp == nullptr)
                *dterr = PARSE_BAD_FORMAT;
            else
                *tzp = -val;
            return true;
        case TOK_ZONE:
            tm->tm_isdst = 0;
            if (tzp == nullptr)
                *dterr = PARSE_BAD_FORMAT;
            else
                *tzp = -val;
            return true;
        case TOK_DYN_ZONE:
            *tmask |= ZONE_BIT;
            if (tzp == nullptr) {
                *dterr = PARSE_BAD_FORMAT;
            } else {
                *abbrev_tz = valtz;
                *abbrev = word;
            }
            return true;
        default:
            return false;
    }
}

/* AM and PM move the hour to the 24-hour clock. */
static int
ApplyMeridian(int mer, BrokenDownTime *tm)
{
    if (mer != HR24 && tm->tm_hour > HOURS_PER_DAY / 2)
        return PARSE_FIELD_OVERFLOW;
    if (mer == AM && tm->tm_hour == HOURS_PER_DAY / 2)
        tm->tm_hour = 0;
    else if (mer == PM && tm->tm_hour != HOURS_PER_DAY / 2)
        tm->tm_hour += HOURS_PER_DAY / 2;
    return 0;
}

int
DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec,
               int *tzp, DateTimeErrorDetail *extra)
{
    int fmask = 0;
    int tmask;
    int ptype = 0; /* the unit a preceding word announced */
    int mer = HR24;
    bool have_text_month = false;
    bool isjulian = false;
    bool is2digits = false;
    bool bc = false;
    qz_tz *named_tz = nullptr;
    qz_tz *abbrev_tz = nullptr;
    char *abbrev = nullptr;
    int dterr;

    *dtype = DV_DATE;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
    tm->tm_isdst = -1;
    if (tzp != nullptr)
        *tzp = 0;

    for (int i = 0; i < nf; i++) {
        switch (ftype[i]) {
            case FIELD_DATE:
                if (ptype == DV_JULIAN) {
                    /* "julian 2451545-05": a Julian day with a numeric zone. */
                    char *cp;
                    int julian;
                    if (tzp == nullptr)
                        return PARSE_BAD_FORMAT;
                    if (!parse_int32(field[i], &cp, &julian) || julian < 0)
                        return PARSE_FIELD_OVERFLOW;
                    j2date(julian, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
                    isjulian = true;
                    dterr = DecodeTimezone(cp, tzp);
                    if (dterr != 0)
                        return dterr;
                    tmask = DATE_FIELDS_MASK | TIME_FIELDS_MASK | ZONE_BIT;
                    ptype = 0;
                } else if (ptype != 0 ||
                           (fmask & (TOKEN_MASK(TOK_MONTH) | TOKEN_MASK(TOK_DAY))) ==
                               (TOKEN_MASK(TOK_MONTH) | TOKEN_MASK(TOK_DAY))) {
                    /* After the date: a time with a zone, or a zone name. */
                    if (tzp == nullptr)
                        return PARSE_BAD_FORMAT;
                    if (is_digit(*field[i]) || ptype != 0) {
                        if (ptype != 0) {
                            if (ptype != DV_TIME)
                                return PARSE_BAD_FORMAT;
                            ptype = 0;
                        }
                        dterr = DecodeTimeWithZone(field[i], fmask, &tmask, tm, fsec,
                                                   &is2digits, tzp);
                        if (dterr != 0)
                            return dterr;
                    } else {
                        named_tz = qz_tzset(field[i]);
                        if (named_tz == nullptr) {
                            extra->zone_name = field[i];
                            extra->abbrev = nullptr;
                            return PARSE_UNKNOWN_ZONE;
                        }
                        tmask = ZONE_BIT;
                    }
                } else {
                    dterr = DecodeDateField(field[i], fmask, &tmask, &is2digits, tm);
                    if (dterr != 0)
                        return dterr;
                }
                break;

            case FIELD_TIME:
                if (ptype != 0) {
                    if (ptype != DV_TIME)
                        return PARSE_BAD_FORMAT;
                    ptype = 0;
                }
                dterr = DecodeTimeOfDayField(field[i], fmask, INTERVAL_FULL_RANGE, &tmask, tm,
                                             fsec);
                if (dterr != 0)
                    return dterr;
                if (time_overflows(tm->tm_hour, tm->tm_min, tm->tm_sec, *fsec))
                    return PARSE_FIELD_OVERFLOW;
                break;

            case FIELD_ZONE: {
                int tz;
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                dterr = DecodeTimezone(field[i], &tz);
                if (dterr != 0)
                    return dterr;
                *tzp = tz;
                tmask = ZONE_BIT;
                break;
            }

            case FIELD_NUMBER:
                if (ptype != 0) {
                    dterr = DecodePrefixedNumber(field[i], ptype, fmask, &tmask, tm, fsec,
                                                 &isjulian, &is2digits);
                    if (dterr != 0)
                        return dterr;
                    ptype = 0;
                    *dtype = DV_DATE;
                } else {
                    int flen = (int) strlen(field[i]);
                    char *cp = strchr(field[i], '.');

                    if (cp != nullptr && !(fmask & DATE_FIELDS_MASK)) {
                        /* "2001.359" or "2001.12.25": a date. */
                        dterr = DecodeDateField(field[i], fmask, &tmask, &is2digits, tm);
                        if (dterr != 0)
                            return dterr;
                    } else if ((cp != nullptr && flen - (int) strlen(cp) > 2) ||
                               (flen >= 6 && (!(fmask & DATE_FIELDS_MASK) ||
                                              !(fmask & TIME_FIELDS_MASK)))) {
                        /* Digits run together: a date or a time. */
                        dterr = DecodeRunTogetherNumber(flen, field[i], fmask, &tmask, tm, fsec,
                                                        &is2digits);
                        if (dterr < 0)
                            return dterr;
                    } else {
                        dterr = DecodeDigitField(flen, field[i], have_text_month, fmask, &tmask,
                                                 tm, fsec, &is2digits);
                        if (dterr != 0)
                            return dterr;
                    }
                }
                break;

            case FIELD_WORD:
            case FIELD_SIGNED_WORD: {
                int type;
                int val;
                qz_tz *valtz;

                /* Zone abbreviations take precedence over keywords. */
                dterr = DecodeTimezoneAbbrev(i, field[i], &type, &val, &valtz, extra);
                if (dterr != 0)
                    return dterr;
                if (type == TOK_UNKNOWN)
                    type = DecodeSpecial(i, field[i], &val);
                if (type == TOK_IGNORE)
                    continue;

                tmask = TOKEN_MASK(type);
                if (DecodeZoneWord(type, val, valtz, field[i], &tmask, tm, tzp, &abbrev_tz,
                                   &abbrev, &dterr)) {
                    if (dterr != 0)
                        return dterr;
                    break;
                }
                switch (type) {
                    case TOK_RESERVED:
                        switch (val) {
                            case DV_NOW:
                                tmask = DATE_FIELDS_MASK | TIME_FIELDS_MASK | ZONE_BIT;
                                *dtype = DV_DATE;
                                GetCurrentTimeUsec(tm, fsec, tzp);
                                break;
                            case DV_YESTERDAY:
                            case DV_TODAY:
                            case DV_TOMORROW: {
                                BrokenDownTime today;
                                int shift = val == DV_YESTERDAY ? -1 : val == DV_TOMORROW ? 1 : 0;
                                tmask = DATE_FIELDS_MASK;
                                *dtype = DV_DATE;
                                GetCurrentDateTime(&today);
                                j2date(date2j(today.tm_year, today.tm_mon, today.tm_mday) + shift,
                                       &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
                                break;
                            }
                            case DV_ZULU:
                                tmask = TIME_FIELDS_MASK | ZONE_BIT;
                                *dtype = DV_DATE;
                                tm->tm_hour = 0;
                                tm->tm_min = 0;
                                tm->tm_sec = 0;
                                if (tzp != nullptr)
                                    *tzp = 0;
                                break;
                            case DV_EPOCH:
                            case DV_LATE:
                            case DV_EARLY:
                                /* They stand for a whole value, zone included. */
                                tmask = DATE_FIELDS_MASK | TIME_FIELDS_MASK | ZONE_BIT;
                                *dtype = val;
                                break;
                            default:
                                elog(ERROR, "unrecognized RESERV datetime token: %d", val);
                        }
                        break;

                    case TOK_MONTH:
                        /* "5 jan" in MDY: the number taken for the month was the day. */
                        if ((fmask & TOKEN_MASK(TOK_MONTH)) && !have_text_month &&
                            !(fmask & TOKEN_MASK(TOK_DAY)) && tm->tm_mon >= 1 &&
                            tm->tm_mon <= 31) {
                            tm->tm_mday = tm->tm_mon;
                            tmask = TOKEN_MASK(TOK_DAY);
                        }
                        have_text_month = true;
                        tm->tm_mon = val;
                        break;

                    case TOK_AMPM:
                        mer = val;
                        break;
                    case TOK_ERA:
                        bc = (val == BC);
                        break;
                    case TOK_DOW:
                        tm->tm_wday = val; /* not checked against the date */
                        break;

                    case TOK_UNITS:
                        tmask = 0;
                        if (ptype != 0)
                            return PARSE_BAD_FORMAT;
                        ptype = val;
                        break;

                    case TOK_ISOTIME:
                        /* "t" only after a complete date. */
                        tmask = 0;
                        if ((fmask & DATE_FIELDS_MASK) != DATE_FIELDS_MASK || ptype != 0)
                            return PARSE_BAD_FORMAT;
                        ptype = val;
                        break;

                    case TOK_UNKNOWN:
                        /* Perhaps an all-letter zone name ("utc", "zulu"). */
                        named_tz = qz_tzset(field[i]);
                        if (named_tz == nullptr)
                            return PARSE_BAD_FORMAT;
                        tmask = ZONE_BIT;
                        break;

                    default:
                        return PARSE_BAD_FORMAT;
                }
                break;
            }

            default:
                return PARSE_BAD_FORMAT;
        }

        /* Each component may be given once. */
        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    if (ptype != 0)
        return PARSE_BAD_FORMAT;

    /* Epoch and the infinities stand alone; the fields are not used. */
    if (*dtype != DV_DATE)
        return 0;

    dterr = ValidateDate(fmask, isjulian, is2digits, bc, tm);
    if (dterr != 0)
        return dterr;
    dterr = ApplyMeridian(mer, tm);
    if (dterr != 0)
        return dterr;
    /*
     * A clock time is checked where it is read, but digits run together ("256199") are
     * not: without this, minutes and seconds beyond their range would silently carry into
     * the next hour or day.
     */
    if (time_overflows(tm->tm_hour, tm->tm_min, tm->tm_sec, *fsec))
        return PARSE_FIELD_OVERFLOW;

    if ((fmask & DATE_FIELDS_MASK) != DATE_FIELDS_MASK) {
        if ((fmask & TIME_FIELDS_MASK) == TIME_FIELDS_MASK)
            return 1;
        return PARSE_BAD_FORMAT;
    }

    /* A zone whose offset depends on the date is resolved now that the date is known. */
    if (named_tz != nullptr) {
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        *tzp = DetermineTimeZoneOffset(tm, named_tz);
    }
    if (abbrev_tz != nullptr) {
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        *tzp = DetermineTimeZoneAbbrevOffset(tm, abbrev, abbrev_tz);
    }
    if (tzp != nullptr && !(fmask & ZONE_BIT)) {
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        *tzp = DetermineTimeZoneOffset(tm, session_timezone);
    }
    return 0;
}

/*
 * The date at which a zone is asked about a time of day: the date given (all of it), or
 * today when none is. False for a partial date.
 */
static bool
ZoneProbeDate(int fmask, const BrokenDownTime *tm, BrokenDownTime *probe)
{
    if ((fmask & DATE_FIELDS_MASK) == DATE_FIELDS_MASK) {
        probe->tm_year = tm->tm_year;
        probe->tm_mon = tm->tm_mon;
        probe->tm_mday = tm->tm_mday;
    } else if ((fmask & DATE_FIELDS_MASK) == 0) {
        GetCurrentDateTime(probe);
    } else {
        return false;
    }
    probe->tm_hour = tm->tm_hour;
    probe->tm_min = tm->tm_min;
    probe->tm_sec = tm->tm_sec;
    return true;
}

int
DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec,
               int *tzp, DateTimeErrorDetail *extra)
{
    int fmask = 0;
    int tmask;
    int ptype = 0;
    int mer = HR24;
    bool isjulian = false;
    bool is2digits = false;
    bool bc = false;
    qz_tz *named_tz = nullptr;
    qz_tz *abbrev_tz = nullptr;
    char *abbrev = nullptr;
    int dterr;

    *dtype = DV_TIME;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
    tm->tm_isdst = -1;
    if (tzp != nullptr)
        *tzp = 0;

    for (int i = 0; i < nf; i++) {
        switch (ftype[i]) {
            case FIELD_DATE:
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                if (i == 0 && nf >= 2 &&
                    (ftype[nf - 1] == FIELD_DATE || ftype[1] == FIELD_TIME)) {
                    /* A leading date, accepted to fix the zone's offset. */
                    dterr = DecodeDateField(field[i], fmask, &tmask, &is2digits, tm);
                    if (dterr != 0)
                        return dterr;
                } else if (is_digit(*field[i])) {
                    dterr = DecodeTimeWithZone(field[i], (fmask | DATE_FIELDS_MASK), &tmask, tm,
                                               fsec, &is2digits, tzp);
                    if (dterr != 0)
                        return dterr;
                } else {
                    named_tz = qz_tzset(field[i]);
                    if (named_tz == nullptr) {
                        extra->zone_name = field[i];
                        extra->abbrev = nullptr;
                        return PARSE_UNKNOWN_ZONE;
                    }
                    tmask = ZONE_BIT;
                }
                break;

            case FIELD_TIME:
                if (ptype != 0) {
                    if (ptype != DV_TIME)
                        return PARSE_BAD_FORMAT;
                    ptype = 0;
                }
                dterr = DecodeTimeOfDayField(field[i], (fmask | DATE_FIELDS_MASK),
                                             INTERVAL_FULL_RANGE, &tmask, tm, fsec);
                if (dterr != 0)
                    return dterr;
                break;

            case FIELD_ZONE: {
                int tz;
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                dterr = DecodeTimezone(field[i], &tz);
                if (dterr != 0)
                    return dterr;
                *tzp = tz;
                tmask = ZONE_BIT;
                break;
            }

            case FIELD_NUMBER:
                if (ptype != 0) {
                    if (ptype == DV_JULIAN && tzp == nullptr)
                        return PARSE_BAD_FORMAT;
                    dterr = DecodePrefixedNumber(field[i], ptype, fmask, &tmask, tm, fsec,
                                                 &isjulian, &is2digits);
                    if (dterr != 0)
                        return dterr;
                    ptype = 0;
                } else {
                    int flen = (int) strlen(field[i]);
                    char *cp = strchr(field[i], '.');

                    if (cp != nullptr) {
                        if (i == 0 && nf >= 2 && ftype[nf - 1] == FIELD_DATE) {
                            dterr = DecodeDateField(field[i], fmask, &tmask, &is2digits, tm);
                            if (dterr != 0)
                                return dterr;
                        } else if (flen - (int) strlen(cp) > 2) {
                            dterr = DecodeRunTogetherNumber(flen, field[i],
                                                            (fmask | DATE_FIELDS_MASK), &tmask,
                                                            tm, fsec, &is2digits);
                            if (dterr < 0)
                                return dterr;
                        } else {
                            return PARSE_BAD_FORMAT;
                        }
                    } else if (flen > 4) {
                        dterr = DecodeRunTogetherNumber(flen, field[i], fmask, &tmask, tm, fsec,
                                                        &is2digits);
                        if (dterr < 0)
                            return dterr;
                    } else {
                        dterr = DecodeDigitField(flen, field[i], false, (fmask | DATE_FIELDS_MASK),
                                                 &tmask, tm, fsec, &is2digits);
                        if (dterr != 0)
                            return dterr;
                    }
                }
                break;

            case FIELD_WORD:
            case FIELD_SIGNED_WORD: {
                int type;
                int val;
                qz_tz *valtz;

                dterr = DecodeTimezoneAbbrev(i, field[i], &type, &val, &valtz, extra);
                if (dterr != 0)
                    return dterr;
                if (type == TOK_UNKNOWN)
                    type = DecodeSpecial(i, field[i], &val);
                if (type == TOK_IGNORE)
                    continue;

                tmask = TOKEN_MASK(type);
                if (DecodeZoneWord(type, val, valtz, field[i], &tmask, tm, tzp, &abbrev_tz,
                                   &abbrev, &dterr)) {
                    if (dterr != 0)
                        return dterr;
                    break;
                }
                switch (type) {
                    case TOK_RESERVED:
                        switch (val) {
                            case DV_NOW:
                                /* The time of day only; no zone is taken from it. */
                                tmask = TIME_FIELDS_MASK;
                                *dtype = DV_TIME;
                                GetCurrentTimeUsec(tm, fsec, nullptr);
                                break;
                            case DV_ZULU:
                                tmask = TIME_FIELDS_MASK | ZONE_BIT;
                                *dtype = DV_TIME;
                                tm->tm_hour = 0;
                                tm->tm_min = 0;
                                tm->tm_sec = 0;
                                tm->tm_isdst = 0;
                                break;
                            default:
                                return PARSE_BAD_FORMAT;
                        }
                        break;

                    case TOK_AMPM:
                        mer = val;
                        break;
                    case TOK_ERA:
                        bc = (val == BC);
                        break;

                    case TOK_UNITS:
                        tmask = 0;
                        if (ptype != 0)
                            return PARSE_BAD_FORMAT;
                        ptype = val;
                        break;

                    case TOK_ISOTIME:
                        tmask = 0;
                        if (ptype != 0)
                            return PARSE_BAD_FORMAT;
                        ptype = val;
                        break;

                    case TOK_UNKNOWN:
                        named_tz = qz_tzset(field[i]);
                        if (named_tz == nullptr)
                            return PARSE_BAD_FORMAT;
                        tmask = ZONE_BIT;
                        break;

                    default:
                        /* Month and weekday names among them: a time has no date. */
                        return PARSE_BAD_FORMAT;
                }
                break;
            }

            default:
                return PARSE_BAD_FORMAT;
        }

        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    if (ptype != 0)
        return PARSE_BAD_FORMAT;

    dterr = ValidateDate(fmask, isjulian, is2digits, bc, tm);
    if (dterr != 0)
        return dterr;
    dterr = ApplyMeridian(mer, tm);
    if (dterr != 0)
        return dterr;
    if (time_overflows(tm->tm_hour, tm->tm_min, tm->tm_sec, *fsec))
        return PARSE_FIELD_OVERFLOW;
    if ((fmask & TIME_FIELDS_MASK) != TIME_FIELDS_MASK)
        return PARSE_BAD_FORMAT;

    if (named_tz != nullptr) {
        int32 gmtoff;
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        if (qz_get_timezone_offset(named_tz, &gmtoff)) {
            *tzp = -(int) gmtoff;
        } else {
            /* A zone with daylight rules needs the date to know its offset. */
            if ((fmask & DATE_FIELDS_MASK) != DATE_FIELDS_MASK)
                return PARSE_BAD_FORMAT;
            *tzp = DetermineTimeZoneOffset(tm, named_tz);
        }
    }

    if (abbrev_tz != nullptr) {
        BrokenDownTime probe;
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        if (!ZoneProbeDate(fmask, tm, &probe))
            return PARSE_BAD_FORMAT;
        *tzp = DetermineTimeZoneAbbrevOffset(&probe, abbrev, abbrev_tz);
        tm->tm_isdst = probe.tm_isdst;
    }

    if (tzp != nullptr && !(fmask & ZONE_BIT)) {
        BrokenDownTime probe;
        if (fmask & DST_MODIFIER_BIT)
            return PARSE_BAD_FORMAT;
        if (!ZoneProbeDate(fmask, tm, &probe))
            return PARSE_BAD_FORMAT;
        *tzp = DetermineTimeZoneOffset(&probe, session_timezone);
        tm->tm_isdst = probe.tm_isdst;
    }
    return 0;
}

/* ----------------------------------------------------------------
 * Interval decoding
 *
 * Both decoders only add to the accumulators of a BrokenDownIntervalInput, through the
 * checked adders below; each adder returns false on overflow and the decoder then returns
 * PARSE_FIELD_OVERFLOW. The accumulators are undefined after a failure.
 * ----------------------------------------------------------------
 */

/* Unit states of DecodeInterval beside the DV_ unit codes (which start at 2). */
#define UNIT_UNRESOLVED 0 /* chosen from the field range when a number arrives */
#define UNIT_NONE 1       /* "ago" was read: no number may stand directly before it */

static void
ClearIntervalInput(BrokenDownIntervalInput *itm_in)
{
    itm_in->tm_usec = 0;
    itm_in->tm_mday = 0;
    itm_in->tm_mon = 0;
    itm_in->tm_year = 0;
}

/* fraction x scale microseconds, rounded to the nearest; exact halves go toward zero. */
static bool
AddFractionalMicroseconds(BrokenDownIntervalInput *itm_in, double fraction, int64 scale)
{
    if (fraction == 0)
        return true;
    double scaled = fraction * scale;
    int64 micros = (int64) scaled;
    if (scaled - micros > 0.5)
        micros++;
    else if (scaled - micros < -0.5)
        micros--;
    return !qz_add_s64_overflow(itm_in->tm_usec, micros, &itm_in->tm_usec);
}

static bool
AddScaledMicroseconds(BrokenDownIntervalInput *itm_in, int64 value, double fraction,
                      int64 scale)
{
    int64 micros;
    if (qz_mul_s64_overflow(value, scale, &micros) ||
        qz_add_s64_overflow(itm_in->tm_usec, micros, &itm_in->tm_usec))
        return false;
    return AddFractionalMicroseconds(itm_in, fraction, scale);
}

/* value x scale added to a 32-bit accumulator; value itself must fit 32 bits. */
static bool
AddScaledInt32(int32 *accumulator, int64 value, int scale)
{
    int32 scaled;
    if (value < QZ_INT32_MIN || value > QZ_INT32_MAX)
        return false;
    if (qz_mul_s32_overflow((int32) value, scale, &scaled))
        return false;
    return !qz_add_s32_overflow(*accumulator, scaled, accumulator);
}

static bool
AddScaledDays(BrokenDownIntervalInput *itm_in, int64 value, int scale)
{
    return AddScaledInt32(&itm_in->tm_mday, value, scale);
}

/* fraction x scale days: the whole days to days, the rest to microseconds. */
static bool
AddFractionalDays(BrokenDownIntervalInput *itm_in, double fraction, int scale)
{
    if (fraction == 0)
        return true;
    double days = fraction * scale;
    int whole_days = (int) days;
    if (qz_add_s32_overflow(itm_in->tm_mday, whole_days, &itm_in->tm_mday))
        return false;
    return AddFractionalMicroseconds(itm_in, days - whole_days, USECS_PER_DAY);
}

static bool
AddMonths(BrokenDownIntervalInput *itm_in, int64 value)
{
    return AddScaledInt32(&itm_in->tm_mon, value, 1);
}

static bool
AddScaledYears(BrokenDownIntervalInput *itm_in, int64 value, int scale)
{
    return AddScaledInt32(&itm_in->tm_year, value, scale);
}

/* fraction x scale years, as whole months (rounded). */
static bool
AddFractionalYears(BrokenDownIntervalInput *itm_in, double fraction, int scale)
{
    if (fraction == 0)
        return true;
    int32 months = (int32) rint(fraction * scale * MONTHS_PER_YEAR);
    return !qz_add_s32_overflow(itm_in->tm_mon, months, &itm_in->tm_mon);
}

/* A clock time "h:mm[:ss[.f]]" in microseconds. */
static int
DecodeIntervalClockField(char *str, int fmask, int range, int *tmask, int64 *clock_micros)
{
    int64 hours;
    int minutes;
    int seconds;
    fsec_t fsec;
    int dterr = ParseClockTime(str, fmask, range, tmask, &hours, &minutes, &seconds, &fsec);
    if (dterr != 0)
        return dterr;

    int64 micros = fsec;
    int64 part;
    if (qz_mul_s64_overflow(hours, USECS_PER_HOUR, &part) ||
        qz_add_s64_overflow(micros, part, &micros) ||
        qz_mul_s64_overflow(minutes, USECS_PER_MINUTE, &part) ||
        qz_add_s64_overflow(micros, part, &micros) ||
        qz_mul_s64_overflow(seconds, USECS_PER_SEC, &part) ||
        qz_add_s64_overflow(micros, part, &micros))
        return PARSE_FIELD_OVERFLOW;
    *clock_micros = micros;
    return 0;
}

/*
 * Adds a clock time with its sign. No other time unit can have been read (their field
 * bits overlap the clock's), but the fraction of a day, week or month before it in the
 * text can: "02:00 1.5 days" is 1 day 14:00, the same as "1.5 days 02:00".
 */
static int
AddIntervalClockTime(BrokenDownIntervalInput *itm_in, int64 clock_micros, bool negative,
                     bool force_negative)
{
    if (negative) {
        if (clock_micros == QZ_INT64_MIN)
            return PARSE_FIELD_OVERFLOW;
        clock_micros = -clock_micros;
    }
    if (force_negative && clock_micros > 0)
        clock_micros = -clock_micros;
    if (qz_add_s64_overflow(itm_in->tm_usec, clock_micros, &itm_in->tm_usec))
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

/* The unit of a bare number under a field range: the range's least significant field. */
static int
UnitOfRange(int range)
{
    switch (range) {
        case INTERVAL_MASK(TOK_YEAR):
            return DV_YEAR;
        case INTERVAL_MASK(TOK_MONTH):
        case INTERVAL_MASK(TOK_YEAR) | INTERVAL_MASK(TOK_MONTH):
            return DV_MONTH;
        case INTERVAL_MASK(TOK_DAY):
            return DV_DAY;
        case INTERVAL_MASK(TOK_HOUR):
        case INTERVAL_MASK(TOK_DAY) | INTERVAL_MASK(TOK_HOUR):
            return DV_HOUR;
        case INTERVAL_MASK(TOK_MINUTE):
        case INTERVAL_MASK(TOK_HOUR) | INTERVAL_MASK(TOK_MINUTE):
        case INTERVAL_MASK(TOK_DAY) | INTERVAL_MASK(TOK_HOUR) | INTERVAL_MASK(TOK_MINUTE):
            return DV_MINUTE;
        default:
            return DV_SECOND;
    }
}

/*
 * A number field "[-]n", "[-]n.f" or the year-month form "[-]y-m", read into a whole value
 * and a fraction that carry the field's sign. *unit becomes DV_MONTH for the year-month form.
 */
static int
ReadIntervalNumber(char *str, int *unit, int64 *value, double *fraction)
{
    char *cp;
    bool negative = (*str == '-');

    errno = 0;
    *value = strtoll(str, &cp, 10);
    if (errno == ERANGE)
        return PARSE_FIELD_OVERFLOW;
    *fraction = 0;

    if (*cp == '-') {
        int months;
        if (!parse_int32(cp + 1, &cp, &months) || months < 0 || months >= MONTHS_PER_YEAR)
            return PARSE_FIELD_OVERFLOW;
        if (*cp != '\0')
            return PARSE_BAD_FORMAT;
        if (negative)
            months = -months;
        if (qz_mul_s64_overflow(*value, MONTHS_PER_YEAR, value) ||
            qz_add_s64_overflow(*value, months, value))
            return PARSE_FIELD_OVERFLOW;
        *unit = DV_MONTH;
    } else if (*cp == '.') {
        int dterr = ReadDecimalFraction(cp, fraction);
        if (dterr != 0)
            return dterr;
        /* "-0.5": the whole part lost the sign, the fraction keeps it. */
        if (negative)
            *fraction = -*fraction;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }
    return 0;
}

/* Adds a number in a unit; *tmask receives the unit's field bits. */
static int
ApplyIntervalUnit(int unit, int64 value, double fraction, int *tmask,
                  BrokenDownIntervalInput *itm_in)
{
    bool fits;

    switch (unit) {
        case DV_MICROSECOND:
            fits = AddScaledMicroseconds(itm_in, value, fraction, 1);
            *tmask = TOKEN_MASK(TOK_MICROSECOND);
            break;
        case DV_MILLISECOND:
            fits = AddScaledMicroseconds(itm_in, value, fraction, 1000);
            *tmask = TOKEN_MASK(TOK_MILLISECOND);
            break;
        case DV_SECOND:
            fits = AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_SEC);
            /* A fractional second also fills the sub-second fields. */
            *tmask = TOKEN_MASK(TOK_SECOND);
            if (fraction != 0)
                *tmask |= TOKEN_MASK(TOK_MILLISECOND) | TOKEN_MASK(TOK_MICROSECOND);
            break;
        case DV_MINUTE:
            fits = AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_MINUTE);
            *tmask = TOKEN_MASK(TOK_MINUTE);
            break;
        case DV_HOUR:
            fits = AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_HOUR);
            *tmask = TOKEN_MASK(TOK_HOUR);
            break;
        case DV_DAY:
            fits = AddScaledDays(itm_in, value, 1) &&
                   AddFractionalMicroseconds(itm_in, fraction, USECS_PER_DAY);
            *tmask = TOKEN_MASK(TOK_DAY);
            break;
        case DV_WEEK:
            fits = AddScaledDays(itm_in, value, 7) && AddFractionalDays(itm_in, fraction, 7);
            *tmask = TOKEN_MASK(TOK_WEEK);
            break;
        case DV_MONTH:
            fits = AddMonths(itm_in, value) &&
                   AddFractionalDays(itm_in, fraction, DAYS_PER_MONTH);
            *tmask = TOKEN_MASK(TOK_MONTH);
            break;
        case DV_YEAR:
            fits = AddScaledYears(itm_in, value, 1) && AddFractionalYears(itm_in, fraction, 1);
            *tmask = TOKEN_MASK(TOK_YEAR);
            break;
        case DV_DECADE:
            fits = AddScaledYears(itm_in, value, 10) &&
                   AddFractionalYears(itm_in, fraction, 10);
            *tmask = TOKEN_MASK(TOK_DECADE);
            break;
        case DV_CENTURY:
            fits = AddScaledYears(itm_in, value, 100) &&
                   AddFractionalYears(itm_in, fraction, 100);
            *tmask = TOKEN_MASK(TOK_CENTURY);
            break;
        case DV_MILLENNIUM:
            fits = AddScaledYears(itm_in, value, 1000) &&
                   AddFractionalYears(itm_in, fraction, 1000);
            *tmask = TOKEN_MASK(TOK_MILLENNIUM);
            break;
        default:
            return PARSE_BAD_FORMAT;
    }
    return fits ? 0 : PARSE_FIELD_OVERFLOW;
}

/*
 * The SQL-standard reading of a leading minus: "-1 2:00:00" is minus one day and two
 * hours, but only when no other field carries a sign of its own.
 */
static bool
LeadingSignAppliesToAll(char **field, int nf)
{
    if (IntervalStyle != INTSTYLE_SQL_STANDARD || nf == 0 || *field[0] != '-')
        return false;
    for (int i = 1; i < nf; i++) {
        if (*field[i] == '-' || *field[i] == '+')
            return false;
    }
    return true;
}

/*
 * Fields are read from the last to the first, because a unit word follows its number: the
 * unit seen last applies to the next number read. A clock time or an hour count makes the
 * number before it a day count ("3 4:05:06").
 */
int
DecodeInterval(char **field, int *ftype, int nf, int range, int *dtype,
               BrokenDownIntervalInput *itm_in)
{
    bool force_negative = LeadingSignAppliesToAll(field, nf);
    bool is_ago = false;
    bool unit_pending = false; /* a unit word is waiting for its number */
    int unit = UNIT_UNRESOLVED;
    int fmask = 0;
    int tmask;
    int dterr;

    *dtype = DV_INTERVAL;
    ClearIntervalInput(itm_in);

    for (int i = nf - 1; i >= 0; i--) {
        switch (ftype[i]) {
            case FIELD_TIME: {
                int64 clock_micros;
                dterr = DecodeIntervalClockField(field[i], fmask, range, &tmask, &clock_micros);
                if (dterr == 0)
                    dterr = AddIntervalClockTime(itm_in, clock_micros, false, force_negative);
                if (dterr != 0)
                    return dterr;
                unit = DV_DAY;
                unit_pending = false;
                break;
            }

            case FIELD_ZONE: {
                /* A signed clock time ("-1:30"); other signed fields are numbers. */
                int64 clock_micros;
                if (strchr(field[i] + 1, ':') != nullptr &&
                    DecodeIntervalClockField(field[i] + 1, fmask, range, &tmask,
                                             &clock_micros) == 0) {
                    dterr = AddIntervalClockTime(itm_in, clock_micros, *field[i] == '-',
                                                 force_negative);
                    if (dterr != 0)
                        return dterr;
                    unit = DV_DAY;
                    unit_pending = false;
                    break;
                }
            }
                [[fallthrough]];

            case FIELD_DATE:
            case FIELD_NUMBER: {
                int64 value;
                double fraction;

                if (unit == UNIT_UNRESOLVED)
                    unit = UnitOfRange(range);
                dterr = ReadIntervalNumber(field[i], &unit, &value, &fraction);
                if (dterr != 0)
                    return dterr;
                if (force_negative) {
                    if (value > 0)
                        value = -value;
                    if (fraction > 0)
                        fraction = -fraction;
                }
                dterr = ApplyIntervalUnit(unit, value, fraction, &tmask, itm_in);
                if (dterr != 0)
                    return dterr;
                if (unit == DV_HOUR)
                    unit = DV_DAY;
                unit_pending = false;
                break;
            }

            case FIELD_WORD:
            case FIELD_SIGNED_WORD: {
                int value;
                int type;

                if (unit_pending)
                    return PARSE_BAD_FORMAT; /* two unit words in a row */
                type = DecodeUnits(i, field[i], &value);
                if (type == TOK_UNKNOWN)
                    type = DecodeSpecial(i, field[i], &value);

                tmask = 0;
                switch (type) {
                    case TOK_IGNORE:
                        continue;
                    case TOK_UNITS:
                        unit = value;
                        unit_pending = true;
                        break;
                    case TOK_AGO:
                        if (i != nf - 1)
                            return PARSE_BAD_FORMAT;
                        is_ago = true;
                        unit = UNIT_NONE;
                        break;
                    case TOK_RESERVED:
                        tmask = DATE_FIELDS_MASK | TIME_FIELDS_MASK;
                        if ((value != DV_LATE && value != DV_EARLY) || i != nf - 1)
                            return PARSE_BAD_FORMAT;
                        *dtype = value;
                        break;
                    default:
                        return PARSE_BAD_FORMAT;
                }
                break;
            }

            default:
                return PARSE_BAD_FORMAT;
        }

        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    if (fmask == 0 || unit_pending)
        return PARSE_BAD_FORMAT;

    if (is_ago) {
        if (itm_in->tm_usec == QZ_INT64_MIN || itm_in->tm_mday == QZ_INT32_MIN ||
            itm_in->tm_mon == QZ_INT32_MIN || itm_in->tm_year == QZ_INT32_MIN)
            return PARSE_FIELD_OVERFLOW;
        itm_in->tm_usec = -itm_in->tm_usec;
        itm_in->tm_mday = -itm_in->tm_mday;
        itm_in->tm_mon = -itm_in->tm_mon;
        itm_in->tm_year = -itm_in->tm_year;
    }
    return 0;
}

/* The number of digits of a number, after an optional leading '-'. */
static int
CountISODigits(const char *str)
{
    const char *cp = str;
    if (*cp == '-')
        cp++;
    int digits = 0;
    while (is_digit(cp[digits]))
        digits++;
    return digits;
}

/*
 * A decimal number of an ISO 8601 duration, split into its whole part (truncated toward
 * zero) and the remaining fraction; *end is the character after it.
 */
static int
ReadIsoNumber(const char *str, const char **end, int64 *whole, double *fraction)
{
    if (!(is_digit(*str) || *str == '-' || *str == '.'))
        return PARSE_BAD_FORMAT;

    char *cp;
    errno = 0;
    double value = strtod(str, &cp);
    if (cp == str || errno != 0)
        return PARSE_BAD_FORMAT;
    /* Far beyond every field's range, and a safe conversion to int64. */
    if (std::isnan(value) || value < -1e15 || value > 1e15)
        return PARSE_FIELD_OVERFLOW;
    *whole = (int64) value;
    *fraction = value - (double) *whole;
    *end = cp;
    return 0;
}

/* "YYYY-MM-DD" after its year number; then the end, or 'T' (*in_time_part set). */
static int
DecodeIsoExtendedDate(const char **strp, char designator, int64 value, double fraction,
                      bool *in_time_part, BrokenDownIntervalInput *itm_in)
{
    const char *str = *strp;

    if (!AddScaledYears(itm_in, value, 1) || !AddFractionalYears(itm_in, fraction, 1))
        return PARSE_FIELD_OVERFLOW;
    if (designator == '\0')
        return 0;
    if (designator == 'T') {
        *in_time_part = true;
        return 0;
    }

    int dterr = ReadIsoNumber(str, &str, &value, &fraction);
    if (dterr != 0)
        return dterr;
    if (!AddMonths(itm_in, value) || !AddFractionalDays(itm_in, fraction, DAYS_PER_MONTH))
        return PARSE_FIELD_OVERFLOW;
    designator = *str;
    if (designator == '\0') {
        *strp = str;
        return 0;
    }
    str++;
    if (designator == 'T') {
        *in_time_part = true;
        *strp = str;
        return 0;
    }
    if (designator != '-')
        return PARSE_BAD_FORMAT;

    dterr = ReadIsoNumber(str, &str, &value, &fraction);
    if (dterr != 0)
        return dterr;
    if (!AddScaledDays(itm_in, value, 1) ||
        !AddFractionalMicroseconds(itm_in, fraction, USECS_PER_DAY))
        return PARSE_FIELD_OVERFLOW;
    if (*str == 'T') {
        *in_time_part = true;
        str++;
    } else if (*str != '\0') {
        return PARSE_BAD_FORMAT;
    }
    *strp = str;
    return 0;
}

/* "hh:mm:ss" after its hour number; the text must end after it. */
static int
DecodeIsoExtendedTime(const char *str, char designator, int64 value, double fraction,
                      BrokenDownIntervalInput *itm_in)
{
    if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_HOUR))
        return PARSE_FIELD_OVERFLOW;
    if (designator == '\0')
        return 0;

    int dterr = ReadIsoNumber(str, &str, &value, &fraction);
    if (dterr != 0)
        return dterr;
    if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_MINUTE))
        return PARSE_FIELD_OVERFLOW;
    if (*str == '\0')
        return 0;
    if (*str != ':')
        return PARSE_BAD_FORMAT;

    dterr = ReadIsoNumber(str + 1, &str, &value, &fraction);
    if (dterr != 0)
        return dterr;
    if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_SEC))
        return PARSE_FIELD_OVERFLOW;
    return (*str == '\0') ? 0 : PARSE_BAD_FORMAT;
}

/*
 * Designator form "PnYnMnWnDTnHnMnS" (numbers may carry fractions and signs) and the
 * alternative forms "PYYYYMMDDThhmmss" and "PYYYY-MM-DDThh:mm:ss". A 'T' starts the time
 * part; an alternative form must stand alone within its part.
 */
int
DecodeISO8601Interval(const char *str, int *dtype, BrokenDownIntervalInput *itm_in)
{
    bool in_date_part = true;
    bool have_field = false;

    *dtype = DV_INTERVAL;
    ClearIntervalInput(itm_in);

    if (strlen(str) < 2 || str[0] != 'P')
        return PARSE_BAD_FORMAT;
    str++;

    while (*str != '\0') {
        if (*str == 'T') {
            in_date_part = false;
            have_field = false;
            str++;
            continue;
        }

        const char *number_start = str;
        int64 value;
        double fraction;
        int dterr = ReadIsoNumber(str, &str, &value, &fraction);
        if (dterr != 0)
            return dterr;
        char designator = *str;
        if (designator != '\0')
            str++;

        if (in_date_part) {
            switch (designator) {
                case 'Y':
                    if (!AddScaledYears(itm_in, value, 1) ||
                        !AddFractionalYears(itm_in, fraction, 1))
                        return PARSE_FIELD_OVERFLOW;
                    have_field = true;
                    continue;
                case 'M':
                    if (!AddMonths(itm_in, value) ||
                        !AddFractionalDays(itm_in, fraction, DAYS_PER_MONTH))
                        return PARSE_FIELD_OVERFLOW;
                    have_field = true;
                    continue;
                case 'W':
                    if (!AddScaledDays(itm_in, value, 7) ||
                        !AddFractionalDays(itm_in, fraction, 7))
                        return PARSE_FIELD_OVERFLOW;
                    have_field = true;
                    continue;
                case 'D':
                    if (!AddScaledDays(itm_in, value, 1) ||
                        !AddFractionalMicroseconds(itm_in, fraction, USECS_PER_DAY))
                        return PARSE_FIELD_OVERFLOW;
                    have_field = true;
                    continue;
                case '\0':
                case 'T':
                case '-':
                    break;
                default:
                    return PARSE_BAD_FORMAT;
            }

            if (have_field)
                return PARSE_BAD_FORMAT;
            if (designator != '-' && CountISODigits(number_start) == 8) {
                /* YYYYMMDD, with a fraction of a day. */
                if (qz_add_s32_overflow(itm_in->tm_year, (int32) (value / 10000),
                                        &itm_in->tm_year) ||
                    qz_add_s32_overflow(itm_in->tm_mon, (int32) ((value / 100) % 100),
                                        &itm_in->tm_mon) ||
                    qz_add_s32_overflow(itm_in->tm_mday, (int32) (value % 100),
                                        &itm_in->tm_mday) ||
                    !AddFractionalMicroseconds(itm_in, fraction, USECS_PER_DAY))
                    return PARSE_FIELD_OVERFLOW;
                if (designator == '\0')
                    return 0;
                in_date_part = false;
                have_field = false;
                continue;
            }

            bool in_time_part = false;
            dterr = DecodeIsoExtendedDate(&str, designator, value, fraction, &in_time_part,
                                          itm_in);
            if (dterr != 0)
                return dterr;
            if (!in_time_part)
                return 0;
            in_date_part = false;
            have_field = false;
            continue;
        }

        switch (designator) {
            case 'H':
                if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_HOUR))
                    return PARSE_FIELD_OVERFLOW;
                have_field = true;
                continue;
            case 'M':
                if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_MINUTE))
                    return PARSE_FIELD_OVERFLOW;
                have_field = true;
                continue;
            case 'S':
                if (!AddScaledMicroseconds(itm_in, value, fraction, USECS_PER_SEC))
                    return PARSE_FIELD_OVERFLOW;
                have_field = true;
                continue;
            case '\0':
            case ':':
                break;
            default:
                return PARSE_BAD_FORMAT;
        }

        if (have_field)
            return PARSE_BAD_FORMAT;
        if (designator == '\0' && CountISODigits(number_start) == 6) {
            /* hhmmss, with a fraction of a second. */
            if (!AddScaledMicroseconds(itm_in, value / 10000, 0, USECS_PER_HOUR) ||
                !AddScaledMicroseconds(itm_in, (value / 100) % 100, 0, USECS_PER_MINUTE) ||
                !AddScaledMicroseconds(itm_in, value % 100, 0, USECS_PER_SEC) ||
                !AddFractionalMicroseconds(itm_in, fraction, USECS_PER_SEC))
                return PARSE_FIELD_OVERFLOW;
            return 0;
        }
        return DecodeIsoExtendedTime(str, designator, value, fraction, itm_in);
    }
    return 0;
}

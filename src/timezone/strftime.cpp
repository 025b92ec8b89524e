/*
 * strftime.cpp
 *    Formatting of broken-down time in the C locale (English names, no locale lookups), for
 *    log lines, log-file names, backup labels and manifests.
 *
 * Relies only on the system's own formatted output.
 *
 * Invariants: output never passes the end of the caller's buffer; when the text and its
 * terminating NUL do not fit, the result is 0 with errno ERANGE. Years are computed in 64
 * bits, so no field value makes the arithmetic overflow.
 */
#include "norvex.h"

#include "qztime.h"

#define TM_YEAR_BASE 1900
#define DAYSPERWEEK 7

static const char *const month_abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const month_names[] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
static const char *const weekday_abbreviations[] = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
static const char *const weekday_names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

/* The output position and its end; appends stop silently at the end. */
typedef struct OutputCursor
{
    char *position;
    const char *end;
} OutputCursor;

static void format_into(const char *format, const BrokenDownTime *t, OutputCursor *out);

static void
append_text(OutputCursor *out, const char *text)
{
    while (out->position < out->end && *text != '\0')
        *out->position++ = *text++;
}

/*
 * A decimal number as printf's "%0<width>d" (pad '0') or "%<width>d" (pad ' ') writes it;
 * done by hand because every log line formats half a dozen of them.
 */
static void
append_number(OutputCursor *out, int64 value, int width, char pad)
{
    char digits[24];
    int count = 0;
    uint64 magnitude = value < 0 ? 0 - (uint64) value : (uint64) value;

    do {
        digits[count++] = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    int fill = width - count - (value < 0 ? 1 : 0);
    if (pad == ' ')
        for (; fill > 0; fill--)
            append_text(out, " ");
    if (value < 0)
        append_text(out, "-");
    for (; fill > 0; fill--)
        append_text(out, "0");
    while (count > 0 && out->position < out->end)
        *out->position++ = digits[--count];
}

static bool
is_leap_year(int64 year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

/*
 * A year split into a century part and a remainder of the same sign: the century as
 * "%02d" (or "-0" for a negative year above -100), the remainder's magnitude as "%02d".
 */
static void
append_year_parts(OutputCursor *out, int64 year, bool century, bool remainder)
{
    int64 high = year / 100;
    int64 low = year % 100;

    if (century) {
        if (high == 0 && low < 0)
            append_text(out, "-0");
        else
            append_number(out, high, 2, '0');
    }
    if (remainder)
        append_number(out, low < 0 ? -low : low, 2, '0');
}

/* The ISO 8601 week-based year and week of a date. */
static void
iso_week(const BrokenDownTime *t, int64 *iso_year, int *week)
{
    int64 year = (int64) t->tm_year + TM_YEAR_BASE;
    int weekday_from_monday = (t->tm_wday + 6) % DAYSPERWEEK;
    /* The week belongs to the year that holds its Thursday. */
    int64 thursday = (int64) t->tm_yday - weekday_from_monday + 3;

    if (thursday < 0) {
        year--;
        thursday += is_leap_year(year) ? 366 : 365;
    } else if (thursday >= (is_leap_year(year) ? 366 : 365)) {
        thursday -= is_leap_year(year) ? 366 : 365;
        year++;
    }
    *iso_year = year;
    *week = (int) (thursday / DAYSPERWEEK) + 1;
}

/* One conversion; format points at its character. */
static void
convert(char conversion, const BrokenDownTime *t, OutputCursor *out)
{
    int64 year = (int64) t->tm_year + TM_YEAR_BASE;

    switch (conversion) {
        case 'A':
            append_text(out, (t->tm_wday < 0 || t->tm_wday >= DAYSPERWEEK)
                                 ? "?" : weekday_names[t->tm_wday]);
            break;
        case 'a':
            append_text(out, (t->tm_wday < 0 || t->tm_wday >= DAYSPERWEEK)
                                 ? "?" : weekday_abbreviations[t->tm_wday]);
            break;
        case 'B':
            append_text(out, (t->tm_mon < 0 || t->tm_mon >= 12) ? "?" : month_names[t->tm_mon]);
            break;
        case 'b':
        case 'h':
            append_text(out, (t->tm_mon < 0 || t->tm_mon >= 12)
                                 ? "?" : month_abbreviations[t->tm_mon]);
            break;
        case 'C':
            append_year_parts(out, year, true, false);
            break;
        case 'c':
            format_into("%a %b %e %T %Y", t, out);
            break;
        case 'D':
        case 'x':
            format_into("%m/%d/%y", t, out);
            break;
        case 'd':
            append_number(out, t->tm_mday, 2, '0');
            break;
        case 'e':
            append_number(out, t->tm_mday, 2, ' ');
            break;
        case 'F':
            format_into("%Y-%m-%d", t, out);
            break;
        case 'G':
        case 'g':
        case 'V': {
            int64 iso_year;
            int week;

            iso_week(t, &iso_year, &week);
            if (conversion == 'V')
                append_number(out, week, 2, '0');
            else if (conversion == 'G')
                append_year_parts(out, iso_year, true, true);
            else
                append_year_parts(out, iso_year, false, true);
            break;
        }
        case 'H':
            append_number(out, t->tm_hour, 2, '0');
            break;
        case 'k':
            append_number(out, t->tm_hour, 2, ' ');
            break;
        case 'I':
            append_number(out, (t->tm_hour % 12) ? (t->tm_hour % 12) : 12, 2, '0');
            break;
        case 'l':
            append_number(out, (t->tm_hour % 12) ? (t->tm_hour % 12) : 12, 2, ' ');
            break;
        case 'j':
            append_number(out, (int64) t->tm_yday + 1, 3, '0');
            break;
        case 'M':
            append_number(out, t->tm_min, 2, '0');
            break;
        case 'm':
            append_number(out, (int64) t->tm_mon + 1, 2, '0');
            break;
        case 'n':
            append_text(out, "\n");
            break;
        case 'p':
            append_text(out, t->tm_hour >= 12 ? "PM" : "AM");
            break;
        case 'R':
            format_into("%H:%M", t, out);
            break;
        case 'r':
            format_into("%I:%M:%S %p", t, out);
            break;
        case 'S':
            append_number(out, t->tm_sec, 2, '0');
            break;
        case 'T':
        case 'X':
            format_into("%H:%M:%S", t, out);
            break;
        case 't':
            append_text(out, "\t");
            break;
        case 'U':
            append_number(out, ((int64) t->tm_yday + DAYSPERWEEK - t->tm_wday) / DAYSPERWEEK, 2,
                          '0');
            break;
        case 'W':
            append_number(out,
                          ((int64) t->tm_yday + DAYSPERWEEK -
                           (t->tm_wday ? (t->tm_wday - 1) : (DAYSPERWEEK - 1))) / DAYSPERWEEK,
                          2, '0');
            break;
        case 'u':
            append_number(out, t->tm_wday ? t->tm_wday : DAYSPERWEEK, 0, ' ');
            break;
        case 'w':
            append_number(out, t->tm_wday, 0, ' ');
            break;
        case 'v':
            format_into("%e-%b-%Y", t, out);
            break;
        case 'Y':
            append_year_parts(out, year, true, true);
            break;
        case 'y':
            append_number(out, year % 100 < 0 ? -(year % 100) : year % 100, 2, '0');
            break;
        case 'Z':
            if (t->tm_zone != nullptr)
                append_text(out, t->tm_zone);
            break;
        case 'z': {
            if (t->tm_isdst < 0)
                break;
            int64 offset = t->tm_gmtoff;
            const char *sign = "+";
            if (offset < 0) {
                sign = "-";
                offset = -offset;
            } else if (offset == 0 && t->tm_zone != nullptr && t->tm_zone[0] == '-')
                sign = "-"; /* local time unspecified, by convention */
            append_text(out, sign);
            offset /= 60;
            append_number(out, (offset / 60) * 100 + offset % 60, 4, '0');
            break;
        }
        case '+':
            format_into("%a %b %e %H:%M:%S %Z %Y", t, out);
            break;
        default: {
            /* Any other character stands for itself ("%%" gives "%"). */
            char text[2] = {conversion, '\0'};
            append_text(out, text);
            break;
        }
    }
}

static void
format_into(const char *format, const BrokenDownTime *t, OutputCursor *out)
{
    for (; *format != '\0'; format++) {
        if (*format != '%') {
            if (out->position < out->end)
                *out->position++ = *format;
            continue;
        }
        if (format[1] == '\0') {
            append_text(out, "%");
            break;
        }
        format++;
        /* E and O modifiers ask for alternative forms, which the C locale lacks. */
        if ((*format == 'E' || *format == 'O') && format[1] != '\0')
            format++;
        convert(*format, t, out);
    }
}

size_t
qz_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t)
{
    OutputCursor out = {s, s + maxsize};

    format_into(format, t, &out);
    if (out.position == out.end) {
        errno = ERANGE;
        return 0;
    }
    *out.position = '\0';
    return out.position - s;
}

/*
 * utils/datetime.h
 *    Date and time text: the vocabulary of decoding (field kinds, token types, field masks,
 *    value codes, result codes), the keyword tables and the installed time-zone
 *    abbreviations, the tokenizer and the decoders, the zone offset of a local time, the
 *    Julian-day calendar and the text encoders of every output style.
 *
 * Decoding never raises: every decoding routine returns 0 or a small negative PARSE_ code,
 * and the input function words a nonzero code with DateTimeParseError, which throws or
 * records it in the caller's error-save context. Calendar fields travel in a BrokenDownTime
 * with the astronomical year (0 is 1 BC) and the month 1-12, the fraction beside it in
 * microseconds, and zone offsets as seconds west of Greenwich (tz).
 */
#ifndef UTILS_DATETIME_H
#define UTILS_DATETIME_H

#include "qztime.h"
#include "utils/date.h"
#include "utils/timestamp.h"
#include "utils/tzparser.h"

/* ----------------------------------------------------------------
 * Limits
 * ----------------------------------------------------------------
 */

/* Longest date/time text, and the size of every work and output buffer (plus 1). */
#define MAXDATELEN 128
/* Fields of one input. */
#define MAXDATEFIELDS 25
/* Longest stored token, in characters (longer words are compared on their first 10). */
#define TOKMAXLEN 10

/* ----------------------------------------------------------------
 * Field kinds of the tokenizer
 * ----------------------------------------------------------------
 */
#define FIELD_NUMBER 0      /* digits, with at most one point, or a point and digits */
#define FIELD_WORD 1        /* letters, lower-cased */
#define FIELD_DATE 2        /* a date with separators, or a word with punctuation */
#define FIELD_TIME 3        /* digits, a colon, more digits, colons and points */
#define FIELD_ZONE 4        /* a sign and digits, colons, points and hyphens */
#define FIELD_SIGNED_WORD 6 /* a sign and letters ("+infinity") */

/* ----------------------------------------------------------------
 * Token types: the type column of the keyword tables; each is also a bit position of
 * the decoders' field masks.
 * ----------------------------------------------------------------
 */
#define TOK_RESERVED 0
#define TOK_MONTH 1
#define TOK_YEAR 2
#define TOK_DAY 3
#define TOK_ZONE 5     /* fixed offset, standard time */
#define TOK_DST_ZONE 6 /* fixed offset, daylight-saving time */
#define TOK_DYN_ZONE 7 /* offset depends on the date: resolved through a zone */
#define TOK_IGNORE 8
#define TOK_AMPM 9
#define TOK_HOUR 10
#define TOK_MINUTE 11
#define TOK_SECOND 12
#define TOK_MILLISECOND 13
#define TOK_MICROSECOND 14
#define TOK_DOY 15
#define TOK_DOW 16
#define TOK_UNITS 17
#define TOK_ERA 18
#define TOK_AGO 19
#define TOK_ISOTIME 23
#define TOK_WEEK 24
#define TOK_DECADE 25
#define TOK_CENTURY 26
#define TOK_MILLENNIUM 27
#define TOK_DST_MODIFIER 28
#define TOK_UNKNOWN 31

/* The mask bit of a token type. */
#define TOKEN_MASK(t) (1 << (t))
#define DATE_FIELDS_MASK (TOKEN_MASK(TOK_YEAR) | TOKEN_MASK(TOK_MONTH) | TOKEN_MASK(TOK_DAY))
#define TIME_FIELDS_MASK                                                         \
    (TOKEN_MASK(TOK_HOUR) | TOKEN_MASK(TOK_MINUTE) | TOKEN_MASK(TOK_SECOND) |    \
     TOKEN_MASK(TOK_MILLISECOND) | TOKEN_MASK(TOK_MICROSECOND))
#define ALL_FIELDS_MASK (DATE_FIELDS_MASK | TIME_FIELDS_MASK)

/* Interval field ranges use the same bits; the full range allows every field. */
#define INTERVAL_MASK(b) (1 << (b))
#define INTERVAL_FULL_RANGE (0x7FFF)

/* ----------------------------------------------------------------
 * Value codes: keyword values, decoder result kinds and unit codes share one space
 * ----------------------------------------------------------------
 */
#define DV_DATE 2
#define DV_TIME 3
#define DV_ZONE 4
#define DV_EARLY 9 /* -infinity */
#define DV_LATE 10 /* infinity */
#define DV_EPOCH 11
#define DV_NOW 12
#define DV_YESTERDAY 13
#define DV_TODAY 14
#define DV_TOMORROW 15
#define DV_ZULU 16
#define DV_INTERVAL 17
#define DV_SECOND 18
#define DV_MINUTE 19
#define DV_HOUR 20
#define DV_DAY 21
#define DV_WEEK 22
#define DV_MONTH 23
#define DV_QUARTER 24
#define DV_YEAR 25
#define DV_DECADE 26
#define DV_CENTURY 27
#define DV_MILLENNIUM 28
#define DV_MILLISECOND 29
#define DV_MICROSECOND 30
#define DV_JULIAN 31
#define DV_DOW 32
#define DV_DOY 33
#define DV_ZONE_HOUR 34
#define DV_ZONE_MINUTE 35
#define DV_ISOYEAR 36
#define DV_ISODOW 37

/* Meridian and era values. */
#define AM 0
#define PM 1
#define HR24 2
#define AD 0
#define BC 1

/* ----------------------------------------------------------------
 * Result codes of the decoding routines
 * ----------------------------------------------------------------
 */
#define PARSE_BAD_FORMAT (-1)
#define PARSE_FIELD_OVERFLOW (-2)
#define PARSE_MONTH_DAY_OVERFLOW (-3) /* the hint suggests another field order */
#define PARSE_INTERVAL_OVERFLOW (-4)
#define PARSE_ZONE_OFFSET_OVERFLOW (-5)
#define PARSE_UNKNOWN_ZONE (-6)
#define PARSE_BAD_ABBREV_ZONE (-7)

/* The names behind the zone errors, for DateTimeParseError. */
typedef struct DateTimeErrorDetail
{
    const char *zone_name; /* the zone name that was not found */
    const char *abbrev;    /* the abbreviation that referred to it, or null */
} DateTimeErrorDetail;

/* ----------------------------------------------------------------
 * Keyword rows and the installed abbreviation set
 * ----------------------------------------------------------------
 */

/* One keyword or abbreviation row. */
typedef struct DateToken
{
    char token[TOKMAXLEN + 1]; /* lower case, cut to 10 characters, terminated */
    char type;                 /* a TOK_ value */
    int32 value;               /* a value code, an offset in seconds east, or a byte offset */
} DateToken;

/* The zone of a dynamic abbreviation, stored after the rows of its set. */
typedef struct AbbrevZoneRef
{
    struct qz_tz *zone; /* resolved on first use; null until then */
    char zone_name[];   /* terminated */
} AbbrevZoneRef;

/* An installed abbreviation set: one block, rows sorted by token. */
typedef struct AbbrevSetBlock
{
    int64 total_size; /* bytes of the whole block */
    int32 count;      /* rows */
    DateToken abbrevs[];
} AbbrevSetBlock;

/* The two keyword tables (sorted by token) and their row counts. */
extern const DateToken datetktbl[];
extern const int szdatetktbl;
extern const DateToken deltatktbl[];
extern const int szdeltatktbl;

/* ----------------------------------------------------------------
 * Broken-down intervals for output
 * ----------------------------------------------------------------
 */
typedef struct BrokenDownInterval
{
    int32 tm_usec; /* 0 .. +-999999 */
    int32 tm_sec;
    int32 tm_min;
    int64 tm_hour;
    int32 tm_mday;
    int32 tm_mon; /* 0 .. +-11 */
    int32 tm_year;
} BrokenDownInterval;

/*
 * What the interval decoders accumulate: the whole time part in microseconds, and days,
 * months and years apart (the interval type folds years into months).
 */
typedef struct BrokenDownIntervalInput
{
    int64 tm_usec;
    int32 tm_mday;
    int32 tm_mon;
    int32 tm_year;
} BrokenDownIntervalInput;

/* ----------------------------------------------------------------
 * Calendar and encoders
 * ----------------------------------------------------------------
 */

/* Gregorian date to Julian day and back; the weekday of a Julian day (0 = Sunday). */
int date2j(int year, int month, int day);
void j2date(int jd, int *year, int *month, int *day);
int j2day(int date);
/* The days of a month (1-12) of an astronomical year, February by the leap rule. */
int days_in_month(int year, int month);

/* The text of an infinite date; any other value is an internal error. */
void EncodeSpecialDate(DateADT dt, char *str);
/* Dates, times, timestamps and intervals as text in a style; str holds MAXDATELEN + 1. */
void EncodeDateOnly(struct BrokenDownTime *tm, int style, char *str);
void EncodeTimeOnly(struct BrokenDownTime *tm, fsec_t fsec, bool print_tz, int tz, int style,
                    char *str);
void EncodeDateTime(struct BrokenDownTime *tm, fsec_t fsec, bool print_tz, int tz,
                    const char *tzn, int style, char *str);
void EncodeInterval(BrokenDownInterval *itm, int style, char *str);

/* ----------------------------------------------------------------
 * Keywords, abbreviations and zone offsets
 * ----------------------------------------------------------------
 */

/* The type and value of a word in datetktbl (deltatktbl); TOK_UNKNOWN and 0 when absent. */
int DecodeSpecial(int field, const char *lowtoken, int *val);
int DecodeUnits(int field, const char *lowtoken, int *val);

/*
 * The unit named by a text argument of the truncation and extraction functions, lower-cased
 * and cut to an identifier's length into *lowunits: its type in deltatktbl, or, with
 * with_special and when it is not a unit word, in datetktbl.
 */
int DecodeUnitText(const struct varlena *units, bool with_special, char **lowunits, int *val);

/* Whether both keyword tables are in order with short enough tokens; logs what is wrong. */
bool CheckDateTokenTables(void);
bool CheckDateTokenTable(const char *tablename, const DateToken *base, int nel);

/*
 * The set built from count entries sorted by abbreviation without duplicates, allocated
 * with guc_malloc at level LOG; null when that fails.
 */
AbbrevSetBlock *ConvertTimeZoneAbbrevs(const TzAbbrevEntry *entries, int count);
/* Makes a set current (or none), clearing the abbreviation cache. */
void InstallTimeZoneAbbrevs(AbbrevSetBlock *tbl);
/* Forgets cached abbreviation meanings (the session zone changed). */
void ClearTimeZoneAbbrevCache(void);

/*
 * The meaning of a lower-case abbreviation: TOK_ZONE or TOK_DST_ZONE with *offset in
 * seconds east, TOK_DYN_ZONE with *tz, or TOK_UNKNOWN. PARSE_BAD_ABBREV_ZONE (extra filled)
 * when the abbreviation's configured zone is unknown; 0 otherwise.
 */
int DecodeTimezoneAbbrev(int field, const char *lowtoken, int *ftype, int *offset,
                         struct qz_tz **tz, DateTimeErrorDetail *extra);
/* The length of the longest abbreviation that starts str, or -1. */
int DecodeTimezoneAbbrevPrefix(const char *str, int *offset, struct qz_tz **tz);
/* What DecodeTimezoneName found: a fixed offset (seconds east), a dynamic abbreviation, a zone. */
#define TZNAME_FIXED_OFFSET 0
#define TZNAME_DYNTZ 1
#define TZNAME_ZONE 2
/* One of the TZNAME kinds with its offset or zone; raises when the name is unknown. */
int DecodeTimezoneName(const char *tzname, int *offset, struct qz_tz **tz);
struct qz_tz *DecodeTimezoneNameToTz(const char *tzname);

/* The tz of local fields in a zone (gap: the offset before; overlap: the offset after). */
int DetermineTimeZoneOffset(struct BrokenDownTime *tm, struct qz_tz *tzp);
int DetermineTimeZoneAbbrevOffset(struct BrokenDownTime *tm, const char *abbr,
                                  struct qz_tz *tzp);
int DetermineTimeZoneAbbrevOffsetTS(TimestampTz ts, const char *abbr, struct qz_tz *tzp,
                                    int *isdst);

/* ----------------------------------------------------------------
 * Tokenizer, field parsers and decoders
 * ----------------------------------------------------------------
 */

/* Splits timestr into at most maxfields typed fields copied into workbuf. */
int ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
                  int maxfields, int *numfields);
/*
 * Assigns the fields of a date/time (time-only) input to calendar fields: 0, or 1 for a
 * complete time without a date (DecodeDateTime only), or a negative code. *dtype is DV_DATE,
 * DV_EPOCH, DV_LATE or DV_EARLY (DV_TIME). Without tzp every zone is refused.
 */
int DecodeDateTime(char **field, int *ftype, int nf, int *dtype, struct BrokenDownTime *tm,
                   fsec_t *fsec, int *tzp, DateTimeErrorDetail *extra);
int DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, struct BrokenDownTime *tm,
                   fsec_t *fsec, int *tzp, DateTimeErrorDetail *extra);

/* Reports a nonzero decoding code; returns only when it was recorded in escontext. */
void DateTimeParseError(int dterr, DateTimeErrorDetail *extra, const char *str,
                        const char *datatype, struct Node *escontext);

int ValidateDate(int fmask, bool isjulian, bool is2digits, bool bc, struct BrokenDownTime *tm);
/* True when the time of day is not within 00:00:00 .. 24:00:00. */
bool time_overflows(int hour, int min, int sec, fsec_t fsec);
/* A signed numeric zone ("+05:30", "-0800") as tz. */
int DecodeTimezone(const char *str, int *tzp);

/* The transaction start time in the session zone (cached for the transaction). */
void GetCurrentDateTime(struct BrokenDownTime *tm);
void GetCurrentTimeUsec(struct BrokenDownTime *tm, fsec_t *fsec, int *tzp);

/* Single-field parsers of the decoders; they write terminators into the field text. */
int DecodeDateField(char *str, int fmask, int *tmask, bool *is2digits,
                    struct BrokenDownTime *tm);
int DecodeDigitField(int flen, char *str, bool haveTextMonth, int fmask, int *tmask,
                     struct BrokenDownTime *tm, fsec_t *fsec, bool *is2digits);
int DecodeRunTogetherNumber(int len, char *str, int fmask, int *tmask,
                            struct BrokenDownTime *tm, fsec_t *fsec, bool *is2digits);
int ParseClockTime(char *str, int fmask, int range, int *tmask, int64 *hour, int *min,
                   int *sec, fsec_t *fsec);
int DecodeTimeOfDayField(char *str, int fmask, int range, int *tmask,
                         struct BrokenDownTime *tm, fsec_t *fsec);
int ReadDecimalFraction(const char *cp, double *frac);
int ReadSecondFraction(const char *cp, fsec_t *fsec);

/*
 * The fields of an interval input (traditional and SQL-standard forms) decoded into a
 * zeroed *itm_in: 0 or a negative code. range is the allowed-field mask of the type
 * modifier (INTERVAL_FULL_RANGE for none); it decides the unit of a bare number. *dtype is
 * DV_INTERVAL, or DV_LATE / DV_EARLY for the infinities.
 */
int DecodeInterval(char **field, int *ftype, int nf, int range, int *dtype,
                   BrokenDownIntervalInput *itm_in);
/* An ISO 8601 duration ("P1Y2M3DT4H5M6S", "P0001-02-03T04:05:06") decoded likewise. */
int DecodeISO8601Interval(const char *str, int *dtype, BrokenDownIntervalInput *itm_in);

#endif /* UTILS_DATETIME_H */

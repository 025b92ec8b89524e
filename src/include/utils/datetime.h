/*
 * utils/datetime.h
 *    Date and time input vocabulary: keyword rows, token types and the installed set of
 *    time-zone abbreviations.
 *
 * PLACEHOLDER until the date and time subsystem exists: the row and token types and the
 * conversion of parsed abbreviation-file entries into an abbreviation set.
 */
#ifndef UTILS_DATETIME_H
#define UTILS_DATETIME_H

#include "utils/tzparser.h"

/* Longest stored token, in characters (longer words are cut). */
#define TOKMAXLEN 10

/* Token types of the keyword and abbreviation rows. */
#define TOK_ZONE 5     /* fixed offset, standard time */
#define TOK_DST_ZONE 6 /* fixed offset, daylight-saving time */
#define TOK_DYN_ZONE 7 /* offset depends on the date: resolved through a zone */
#define TOK_UNKNOWN 31

/* One keyword or abbreviation row. */
typedef struct DateToken
{
    char token[TOKMAXLEN + 1]; /* lower case, terminated */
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

/*
 * The set built from count entries sorted by abbreviation without duplicates, allocated
 * with guc_malloc at level LOG; null when that fails.
 */
AbbrevSetBlock *ConvertTimeZoneAbbrevs(const TzAbbrevEntry *entries, int count);

#endif /* UTILS_DATETIME_H */

/*
 * utils/tzparser.h
 *    Time-zone abbreviation files: the sets of abbreviations that date/time input accepts,
 *    read from the "timezonesets" directory of the installation's share directory.
 */
#ifndef UTILS_TZPARSER_H
#define UTILS_TZPARSER_H

/* Longest abbreviation, in characters. */
#define TZ_ABBREV_MAX_LENGTH 10

/* One parsed entry of a file. */
typedef struct TzAbbrevEntry
{
    char *abbreviation;   /* lower-cased once validated */
    char *zone;           /* full zone name, or null for a fixed offset */
    int32 offset_seconds; /* east of Greenwich; 0 for a zone name */
    bool is_daylight;     /* the offset is daylight-saving time */
    int32 line_number;    /* where the entry was read */
    char *file_name;      /* the name as written in the setting or the include */
} TzAbbrevEntry;

struct AbbrevSetBlock;

/*
 * Reads the named abbreviation file with its includes and returns the converted
 * abbreviation table; null after setting the settings check-hook message (and maybe detail
 * and hint) that explains why.
 */
struct AbbrevSetBlock *load_tzoffsets(const char *file_name);

#endif /* UTILS_TZPARSER_H */

/*
 * tzparser.cpp
 *    Reading time-zone abbreviation files: one entry per line (an abbreviation with an
 *    offset in seconds and an optional daylight mark, or with a full zone name), "@INCLUDE"
 *    of another file of the same directory and "@OVERRIDE" of earlier entries.
 *
 * Relies on: the installation's share directory (found from the program's own path), the
 * settings check-hook message strings for every complaint (this runs inside the check hook
 * of timezone_abbreviations, so problems are reported there rather than raised), and the
 * date/time code, which turns the merged list into the stored abbreviation table.
 * Invariants: the working list is sorted by abbreviation (byte order) and holds each
 * abbreviation once; everything but the returned table lives in a working memory context
 * that is deleted before returning.
 */
#include "norvex.h"

#include <cctype>

#include "miscadmin.h"
#include "port/path.h"
#include "storage/fd.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/tzparser.h"

/* Deepest include below the file the setting names. */
#define TZ_MAX_INCLUDE_DEPTH 3

/* Offsets beyond 14 hours either way are refused. */
#define TZ_MAX_OFFSET_SECONDS (14 * 60 * 60)

/* Line buffer; a read that fills it means the line is too long. */
#define TZ_LINE_BUFFER_SIZE 1024

#define TZ_WHITESPACE " \t\n\r"

typedef struct AbbrevList
{
    TzAbbrevEntry *entries; /* sorted by abbreviation */
    int count;
    int capacity;
} AbbrevList;

/* Letters only, as the C library classifies them; an empty name is no name. */
static bool
is_valid_file_name(const char *name)
{
    if (*name == '\0')
        return false;
    for (const char *p = name; *p != '\0'; p++) {
        if (!isalpha((unsigned char) *p))
            return false;
    }
    return true;
}

/*
 * Splits an entry line into entry, which already holds its file name and line number.
 * False after setting the message.
 */
static bool
split_entry_line(char *line, TzAbbrevEntry *entry)
{
    char *save = nullptr;

    char *abbreviation = strtok_r(line, TZ_WHITESPACE, &save);
    if (abbreviation == nullptr) {
        GUC_check_errmsg("missing time zone abbreviation in time zone file \"%s\", line %d",
                         entry->file_name, entry->line_number);
        return false;
    }
    entry->abbreviation = pstrdup(abbreviation);

    char *second = strtok_r(nullptr, TZ_WHITESPACE, &save);
    if (second == nullptr) {
        GUC_check_errmsg("missing time zone offset in time zone file \"%s\", line %d",
                         entry->file_name, entry->line_number);
        return false;
    }

    char *rest;
    if (isdigit((unsigned char) *second) || *second == '+' || *second == '-') {
        char *end;
        errno = 0;
        long offset = strtol(second, &end, 10);
        if (end == second || *end != '\0' || errno == ERANGE || offset < INT32_MIN ||
            offset > INT32_MAX) {
            GUC_check_errmsg("invalid number for time zone offset in time zone file \"%s\", "
                             "line %d",
                             entry->file_name, entry->line_number);
            return false;
        }
        entry->zone = nullptr;
        entry->offset_seconds = (int32) offset;
        rest = strtok_r(nullptr, TZ_WHITESPACE, &save);
        if (rest != nullptr && qz_strcasecmp(rest, "D") == 0) {
            entry->is_daylight = true;
            rest = strtok_r(nullptr, TZ_WHITESPACE, &save);
        } else {
            entry->is_daylight = false;
        }
    } else {
        entry->zone = pstrdup(second);
        entry->offset_seconds = 0;
        entry->is_daylight = false;
        rest = strtok_r(nullptr, TZ_WHITESPACE, &save);
    }

    /* Only a comment may follow; the rest of the line after it is ignored. */
    if (rest != nullptr && rest[0] != '#') {
        GUC_check_errmsg("invalid syntax in time zone file \"%s\", line %d", entry->file_name,
                         entry->line_number);
        return false;
    }
    return true;
}

/* Checks the entry's limits and lower-cases its abbreviation. */
static bool
validate_entry(TzAbbrevEntry *entry)
{
    if (strlen(entry->abbreviation) > TZ_ABBREV_MAX_LENGTH) {
        GUC_check_errmsg("time zone abbreviation \"%s\" is too long (maximum %d characters) in "
                         "time zone file \"%s\", line %d",
                         entry->abbreviation, TZ_ABBREV_MAX_LENGTH, entry->file_name,
                         entry->line_number);
        return false;
    }
    if (entry->offset_seconds < -TZ_MAX_OFFSET_SECONDS ||
        entry->offset_seconds > TZ_MAX_OFFSET_SECONDS) {
        GUC_check_errmsg("time zone offset %d is out of range in time zone file \"%s\", line %d",
                         entry->offset_seconds, entry->file_name, entry->line_number);
        return false;
    }
    for (char *p = entry->abbreviation; *p != '\0'; p++)
        *p = (char) qz_tolower((unsigned char) *p);
    return true;
}

static bool
entries_mean_the_same(const TzAbbrevEntry *a, const TzAbbrevEntry *b)
{
    if (a->zone != nullptr && b->zone != nullptr)
        return strcmp(a->zone, b->zone) == 0;
    if (a->zone == nullptr && b->zone == nullptr)
        return a->offset_seconds == b->offset_seconds && a->is_daylight == b->is_daylight;
    return false;
}

/*
 * Merges entry into the sorted list: an identical entry changes nothing, a conflicting one
 * replaces the old meaning in override mode and is an error otherwise.
 */
static bool
add_entry(AbbrevList *list, const TzAbbrevEntry *entry, bool override)
{
    int low = 0;
    int high = list->count - 1;

    while (low <= high) {
        int middle = low + (high - low) / 2;
        TzAbbrevEntry *existing = &list->entries[middle];
        int comparison = strcmp(entry->abbreviation, existing->abbreviation);

        if (comparison == 0) {
            if (entries_mean_the_same(existing, entry))
                return true;
            if (override) {
                /* The old entry keeps its file and line; only its meaning changes. */
                existing->zone = entry->zone;
                existing->offset_seconds = entry->offset_seconds;
                existing->is_daylight = entry->is_daylight;
                return true;
            }
            GUC_check_errmsg("time zone abbreviation \"%s\" is multiply defined",
                             entry->abbreviation);
            GUC_check_errdetail("Entry in time zone file \"%s\", line %d, conflicts with entry in "
                                "file \"%s\", line %d.",
                                existing->file_name, existing->line_number, entry->file_name,
                                entry->line_number);
            return false;
        }
        if (comparison < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }

    if (list->count >= list->capacity) {
        list->capacity *= 2;
        list->entries = (TzAbbrevEntry *) repalloc(list->entries,
                                                   list->capacity * sizeof(TzAbbrevEntry));
    }
    memmove(&list->entries[low + 1], &list->entries[low],
            (list->count - low) * sizeof(TzAbbrevEntry));
    list->entries[low] = *entry;
    list->count++;
    return true;
}

/* Opens the named file of the abbreviation directory; null after setting any message. */
static FILE *
open_tz_file(const char *name, int depth)
{
    char share_path[MAXQZPATH];
    char file_path[MAXQZPATH];

    get_share_path(my_exec_path, share_path);
    qz_snprintf(file_path, sizeof(file_path), "%s/timezonesets/%s", share_path, name);

    FILE *file = AllocateFile(file_path, "r");
    if (file != nullptr)
        return file;

    /* Tell a missing installation directory apart from a missing file. */
    int saved_errno = errno;
    char directory_path[MAXQZPATH];
    qz_snprintf(directory_path, sizeof(directory_path), "%s/timezonesets", share_path);
    DIR *directory = AllocateDir(directory_path);
    if (directory == nullptr) {
        GUC_check_errmsg("could not open directory \"%s\": %m", directory_path);
        GUC_check_errhint("This may indicate an incomplete NorvexDB installation, or that the "
                          "file \"%s\" has been moved away from its proper location.",
                          my_exec_path);
        return nullptr;
    }
    FreeDir(directory);

    errno = saved_errno;
    /* A missing top-level file is reported by the settings machinery as a bad value. */
    if (errno != ENOENT || depth > 0)
        GUC_check_errmsg("could not read time zone file \"%s\": %m", name);
    return nullptr;
}

static int parse_tz_file(const char *name, int depth, AbbrevList *list);

/* Handles one line; false after setting the message. */
static bool
parse_tz_line(char *line, const char *name, int line_number, int depth, bool *override,
              AbbrevList *list)
{
    while (*line != '\0' && isspace((unsigned char) *line))
        line++;
    if (*line == '\0' || *line == '#')
        return true;

    const size_t include_length = strlen("@INCLUDE");
    if (qz_strncasecmp(line, "@INCLUDE", include_length) == 0 &&
        (line[include_length] == '\0' || isspace((unsigned char) line[include_length]))) {
        char *save = nullptr;
        char *included = strtok_r(line + include_length, TZ_WHITESPACE, &save);
        if (included == nullptr) {
            GUC_check_errmsg("@INCLUDE without file name in time zone file \"%s\", line %d",
                             name, line_number);
            return false;
        }
        return parse_tz_file(included, depth + 1, list) >= 0;
    }

    if (qz_strncasecmp(line, "@OVERRIDE", strlen("@OVERRIDE")) == 0) {
        *override = true;
        return true;
    }

    TzAbbrevEntry entry;
    memset(&entry, 0, sizeof(entry));
    entry.file_name = (char *) name;
    entry.line_number = line_number;
    if (!split_entry_line(line, &entry) || !validate_entry(&entry))
        return false;
    return add_entry(list, &entry, *override);
}

/* Parses one file into list; the new entry count, or -1 after setting the message. */
static int
parse_tz_file(const char *name, int depth, AbbrevList *list)
{
    if (!is_valid_file_name(name)) {
        /* At the top the settings machinery reports the value itself as invalid. */
        if (depth > 0)
            GUC_check_errmsg("invalid time zone file name \"%s\"", name);
        return -1;
    }
    if (depth > TZ_MAX_INCLUDE_DEPTH) {
        GUC_check_errmsg("time zone file recursion limit exceeded in file \"%s\"", name);
        return -1;
    }

    FILE *file = open_tz_file(name, depth);
    if (file == nullptr)
        return -1;

    /* Entries keep pointing at the name, so it must outlive this call. */
    char *file_name = pstrdup(name);
    char line[TZ_LINE_BUFFER_SIZE];
    bool override = false;
    bool ok = true;
    for (int line_number = 1;; line_number++) {
        errno = 0;
        if (fgets(line, sizeof(line), file) == nullptr) {
            if (ferror(file)) {
                GUC_check_errmsg("could not read time zone file \"%s\": %m", file_name);
                ok = false;
            }
            break;
        }
        if (strlen(line) == sizeof(line) - 1) {
            GUC_check_errmsg("line is too long in time zone file \"%s\", line %d", file_name,
                             line_number);
            ok = false;
            break;
        }
        if (!parse_tz_line(line, file_name, line_number, depth, &override, list)) {
            ok = false;
            break;
        }
    }
    FreeFile(file);
    return ok ? list->count : -1;
}

AbbrevSetBlock *
load_tzoffsets(const char *file_name)
{
    MemoryContext working_context = AllocSetContextCreate(CurrentMemoryContext,
                                                          "TZParserMemory", MEMCTX_SIZES_SMALL);
    MemoryContext caller_context = MemoryContextSwitchTo(working_context);

    AbbrevList list;
    list.capacity = 128;
    list.count = 0;
    list.entries = (TzAbbrevEntry *) palloc(list.capacity * sizeof(TzAbbrevEntry));

    AbbrevSetBlock *table = nullptr;
    if (parse_tz_file(file_name, 0, &list) >= 0) {
        table = ConvertTimeZoneAbbrevs(list.entries, list.count);
        if (table == nullptr)
            GUC_check_errmsg("out of memory");
    }

    MemoryContextSwitchTo(caller_context);
    MemoryContextDelete(working_context);
    return table;
}

/*
 * qztz.cpp
 *    Where zones come from: the zone directory under the installation's share directory,
 *    opening a zone file by a name matched without regard to letter case, the per-process
 *    cache of zones by name, fixed-offset zones, the process's session and log zones, and
 *    the walk over every zone file for the zone-name catalogue.
 *
 * Relies on the rules of localtime.cpp, the installation paths, the server's directory
 * handles and dynamic hash tables.
 *
 * Invariants:
 *  - a zone name never leads outside the zone directory: names are relative, and no
 *    component may be empty or begin with "." (so neither "." nor ".." can be one);
 *  - cached zones are never freed or changed, so pointers to them stay valid for the life
 *    of the process; a zone enters the cache only once completely loaded.
 */
#include "norvex.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/file_utils.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "timezone/qztz.h"
#include "utils/hsearch.h"

/* Deepest directory nesting the enumeration follows. */
#define MAX_TZDIR_DEPTH 10

/*
 * The process's zones start as "GMT" (the rules a last-ditch parse of "GMT" gives), so
 * that log lines have a zone before any setting has been read.
 */
static qz_tz boot_gmt_zone = {
    .TZname = "GMT",
    .state = {.typecnt = 1, .charcnt = 4, .chars = "GMT"},
};

qz_tz *session_timezone = &boot_gmt_zone;
qz_tz *log_timezone = &boot_gmt_zone;

/* One entry of the zone cache; the key is the upper-cased name as given. */
typedef struct ZoneCacheEntry
{
    char tznameupper[TZ_STRLEN_MAX + 1];
    qz_tz tz;
} ZoneCacheEntry;

static DynamicHashTable *timezone_cache = nullptr;

struct ZoneEnumeration
{
    int baselen;                            /* length of the zone directory plus "/" */
    int depth;                              /* current level, -1 when finished */
    DIR *dirdesc[MAX_TZDIR_DEPTH];
    char *dirname[MAX_TZDIR_DEPTH];
    qz_tz tz;                               /* the zone last returned */
};

const char *
qz_TZDIR(void)
{
    static char tzdir[MAXQZPATH];
    static bool done = false;

    if (done)
        return tzdir;
    get_share_path(my_exec_path, tzdir);
    strlcat(tzdir, "/timezone", MAXQZPATH);
    done = true;
    return tzdir;
}

/* True for a relative name whose components are all non-empty and not hidden. */
static bool
is_plain_relative_name(const char *name)
{
    const char *component = name;

    for (;;) {
        if (*component == '\0' || *component == '/' || *component == '.')
            return false;
        const char *slash = strchr(component, '/');
        if (slash == nullptr)
            return true;
        component = slash + 1;
    }
}

/*
 * Finds the entry of directory dirname that equals the first namelen characters of name
 * without regard to ASCII case, and copies its true spelling into canonname. Hidden
 * entries are never matched. Read failures are only logged.
 */
static bool
scan_directory_ci(const char *dirname, const char *name, size_t namelen, char *canonname,
                  size_t canonnamelen)
{
    bool found = false;
    DIR *dir = AllocateDir(dirname);
    struct dirent *entry;

    while ((entry = ReadDirExtended(dir, dirname, LOG)) != nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        if (strlen(entry->d_name) == namelen &&
            qz_strncasecmp(entry->d_name, name, namelen) == 0) {
            strlcpy(canonname, entry->d_name, canonnamelen);
            found = true;
            break;
        }
    }
    FreeDir(dir);
    return found;
}

int
qz_open_tzfile(const char *name, char *canonname)
{
    const char *tzdir = qz_TZDIR();
    size_t dirlen = strlen(tzdir);
    char fullname[MAXQZPATH];

    if (dirlen + 1 + strlen(name) >= MAXQZPATH)
        return -1;
    if (!is_plain_relative_name(name))
        return -1;

    if (canonname == nullptr) {
        qz_snprintf(fullname, sizeof(fullname), "%s/%s", tzdir, name);
        int fd = open(fullname, O_RDONLY | O_CLOEXEC, 0);
        if (fd >= 0)
            return fd;
    }

    /* Component by component, taking each one's spelling from the directory. */
    strlcpy(fullname, tzdir, sizeof(fullname));
    size_t fullnamelen = dirlen;
    const char *component = name;
    for (;;) {
        const char *slash = strchr(component, '/');
        size_t componentlen = slash != nullptr ? (size_t) (slash - component) : strlen(component);

        if (!scan_directory_ci(fullname, component, componentlen, fullname + fullnamelen + 1,
                               MAXQZPATH - fullnamelen - 1))
            return -1;
        fullname[fullnamelen++] = '/';
        fullnamelen += strlen(fullname + fullnamelen);
        if (slash == nullptr)
            break;
        component = slash + 1;
    }

    if (canonname != nullptr)
        strlcpy(canonname, fullname + dirlen + 1, TZ_STRLEN_MAX + 1);
    return open(fullname, O_RDONLY | O_CLOEXEC, 0);
}

static bool
init_timezone_hashtable(void)
{
    HashControl control;

    memset(&control, 0, sizeof(control));
    control.key_size = TZ_STRLEN_MAX + 1;
    control.entry_size = sizeof(ZoneCacheEntry);
    timezone_cache = hash_create("Timezones", 4, &control, HASHFLAG_ELEM | HASHFLAG_STRINGS);
    return timezone_cache != nullptr;
}

qz_tz *
qz_tzset(const char *tzname)
{
    char uppername[TZ_STRLEN_MAX + 1];
    char canonname[TZ_STRLEN_MAX + 1];

    if (strlen(tzname) > TZ_STRLEN_MAX)
        return nullptr;
    if (timezone_cache == nullptr && !init_timezone_hashtable())
        return nullptr;

    /* The key is the name upper-cased, so that lookups ignore case like the files do. */
    char *p = uppername;
    while (*tzname != '\0')
        *p++ = (char) qz_ascii_toupper((unsigned char) *tzname++);
    *p = '\0';

    ZoneCacheEntry *entry =
        (ZoneCacheEntry *) hash_search(timezone_cache, uppername, HASHACT_FIND, nullptr);
    if (entry != nullptr)
        return &entry->tz;

    /* Load into scratch first: a zone that fails to load must not enter the cache. */
    ZoneRuleState *state = (ZoneRuleState *) palloc(sizeof(ZoneRuleState));
    if (strcmp(uppername, "GMT") == 0) {
        /* Never from a file, so that GMT works even without the zone files. */
        if (!tzparse(uppername, state, true))
            elog(ERROR, "could not initialize GMT time zone");
        strlcpy(canonname, uppername, sizeof(canonname));
    } else if (tzload(uppername, canonname, state, true) != 0) {
        if (uppername[0] == ':' || !tzparse(uppername, state, false)) {
            pfree(state);
            return nullptr;
        }
        /* A POSIX string is its own canonical name. */
        strlcpy(canonname, uppername, sizeof(canonname));
    }

    entry = (ZoneCacheEntry *) hash_search(timezone_cache, uppername, HASHACT_ENTER, nullptr);
    strlcpy(entry->tz.TZname, canonname, sizeof(entry->tz.TZname));
    memcpy(&entry->tz.state, state, sizeof(ZoneRuleState));
    pfree(state);
    return &entry->tz;
}

qz_tz *
qz_tzset_offset(long gmtoffset)
{
    long absoffset = gmtoffset < 0 ? -gmtoffset : gmtoffset;
    char offsetstr[64];
    char tzname[128];

    qz_snprintf(offsetstr, sizeof(offsetstr), "%02ld", absoffset / 3600);
    absoffset %= 3600;
    if (absoffset != 0) {
        size_t length = strlen(offsetstr);
        qz_snprintf(offsetstr + length, sizeof(offsetstr) - length, ":%02ld", absoffset / 60);
        absoffset %= 60;
        if (absoffset != 0) {
            length = strlen(offsetstr);
            qz_snprintf(offsetstr + length, sizeof(offsetstr) - length, ":%02ld", absoffset);
        }
    }

    /* The abbreviation carries the ISO sign (east positive), the rule the POSIX sign. */
    if (gmtoffset > 0)
        qz_snprintf(tzname, sizeof(tzname), "<-%s>+%s", offsetstr, offsetstr);
    else
        qz_snprintf(tzname, sizeof(tzname), "<+%s>-%s", offsetstr, offsetstr);
    return qz_tzset(tzname);
}

void
qz_timezone_initialize(void)
{
    session_timezone = qz_tzset("GMT");
    log_timezone = session_timezone;
}

ZoneEnumeration *
qz_tzenumerate_start(void)
{
    ZoneEnumeration *dir = (ZoneEnumeration *) palloc0(sizeof(ZoneEnumeration));
    char *startdir = pstrdup(qz_TZDIR());

    dir->baselen = (int) strlen(startdir) + 1;
    dir->depth = 0;
    dir->dirname[0] = startdir;
    dir->dirdesc[0] = AllocateDir(startdir);
    if (dir->dirdesc[0] == nullptr)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open directory \"%s\": %m", startdir));
    return dir;
}

void
qz_tzenumerate_end(ZoneEnumeration *dir)
{
    while (dir->depth >= 0) {
        FreeDir(dir->dirdesc[dir->depth]);
        pfree(dir->dirname[dir->depth]);
        dir->depth--;
    }
    pfree(dir);
}

qz_tz *
qz_tzenumerate_next(ZoneEnumeration *dir)
{
    while (dir->depth >= 0) {
        struct dirent *entry = ReadDir(dir->dirdesc[dir->depth], dir->dirname[dir->depth]);
        char fullname[MAXQZPATH * 2];

        if (entry == nullptr) {
            /* This directory is done: go back up. */
            FreeDir(dir->dirdesc[dir->depth]);
            pfree(dir->dirname[dir->depth]);
            dir->depth--;
            continue;
        }
        if (entry->d_name[0] == '.')
            continue;

        qz_snprintf(fullname, sizeof(fullname), "%s/%s", dir->dirname[dir->depth],
                    entry->d_name);

        if (get_dirent_type(fullname, entry, true, ERROR) == QZFILETYPE_DIR) {
            if (dir->depth >= MAX_TZDIR_DEPTH - 1)
                ereport(ERROR, errmsg_internal("timezone directory stack overflow"));
            dir->depth++;
            dir->dirname[dir->depth] = pstrdup(fullname);
            dir->dirdesc[dir->depth] = AllocateDir(fullname);
            if (dir->dirdesc[dir->depth] == nullptr)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not open directory \"%s\": %m", fullname));
            continue;
        }

        /* Files that are not zone files, or keep leap seconds, are passed over. */
        if (tzload(fullname + dir->baselen, nullptr, &dir->tz.state, true) != 0)
            continue;
        if (!qz_tz_acceptable(&dir->tz))
            continue;

        strlcpy(dir->tz.TZname, fullname + dir->baselen, sizeof(dir->tz.TZname));
        return &dir->tz;
    }
    return nullptr;
}

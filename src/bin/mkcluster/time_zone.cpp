/*
 * time_zone.cpp
 *    The time zone written into a new cluster's configuration: the zone that the TZ
 *    variable names, else the zone the system is set to (/etc/localtime, or /etc/timezone
 *    where that is a copy rather than a link), provided the zone data of the installation
 *    knows it and it has no leap seconds.
 *
 * Zones are read with the time-zone library from the share directory's zone files, the same
 * ones the server will use, so a zone accepted here is one the server can load.
 */
#include "qz_frontend.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/line_input.h"
#include "common/string.h"
#include "mkcluster.h"
#include "timezone/qztz.h"

static char zone_directory[MAXQZPATH];

const char *
qz_TZDIR(void)
{
    return zone_directory;
}

int
qz_open_tzfile(const char *name, char *canonname)
{
    char path[MAXQZPATH];

    if (canonname != nullptr)
        strlcpy(canonname, name, TZ_STRLEN_MAX + 1);
    if (qz_snprintf(path, sizeof(path), "%s/%s", zone_directory, name) >= (int) sizeof(path))
        return -1;
    return open(path, O_RDONLY | O_CLOEXEC, 0);
}

bool
zone_is_usable(const char *name)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) > TZ_STRLEN_MAX)
        return false;

    qz_tz *zone = (qz_tz *) fe_malloc0(sizeof(qz_tz));
    bool loaded;
    if (strcmp(name, "GMT") == 0)
        loaded = tzparse(name, &zone->state, true);
    else if (tzload(name, nullptr, &zone->state, true) == 0)
        loaded = true;
    else
        loaded = name[0] != ':' && tzparse(name, &zone->state, false);

    strlcpy(zone->TZname, name, sizeof(zone->TZname));
    bool usable = loaded && qz_tz_acceptable(zone);
    fe_free(zone);
    return usable;
}

/* The zone name in a path of the system's zone data, the part after "zoneinfo/". */
static const char *
zone_name_in_path(const char *path)
{
    const char *marker = strstr(path, "zoneinfo/");

    return marker != nullptr ? marker + strlen("zoneinfo/") : nullptr;
}

const char *
detect_system_time_zone(void)
{
    static char name[MAXQZPATH];
    char target[MAXQZPATH];

    int length = qzreadlink("/etc/localtime", target, sizeof(target));
    if (length > 0) {
        const char *zone = zone_name_in_path(target);
        if (zone != nullptr) {
            strlcpy(name, zone, sizeof(name));
            return name;
        }
    }

    FILE *stream = qzwin32_fopen("/etc/timezone", "r");
    if (stream == nullptr)
        return nullptr;
    char *line = qz_get_line(stream, nullptr);
    fclose(stream);
    if (line == nullptr)
        return nullptr;
    qz_strip_crlf(line);
    strlcpy(name, line, sizeof(name));
    fe_free(line);
    return name[0] != '\0' ? name : nullptr;
}

const char *
choose_default_time_zone(const char *share_dir)
{
    qz_snprintf(zone_directory, sizeof(zone_directory), "%s/timezone", share_dir);

    const char *environment = getenv("TZ");
    if (zone_is_usable(environment))
        return environment;

    const char *system_zone = detect_system_time_zone();
    if (zone_is_usable(system_zone))
        return system_zone;
    return nullptr;
}

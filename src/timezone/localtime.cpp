/*
 * localtime.cpp
 *    Conversion of time values to broken-down time in a zone.
 *
 * PLACEHOLDER until the time-zone library exists: the session and log zones are "GMT";
 * "GMT" and "UTC" convert as UTC, any other zone name as the process's local zone of the C
 * library.
 */
#include "norvex.h"

#include <ctime>

#include "qztime.h"

static qz_tz gmt_zone = {"GMT"};

qz_tz *session_timezone = &gmt_zone;
qz_tz *log_timezone = &gmt_zone;

static BrokenDownTime broken_down;

void
qz_timezone_initialize(void)
{
    session_timezone = &gmt_zone;
    log_timezone = &gmt_zone;
}

BrokenDownTime *
qz_localtime(const qz_time_t *timep, const qz_tz *tz)
{
    time_t seconds = (time_t) *timep;
    struct tm result;
    bool is_utc = (tz == nullptr || strcmp(tz->TZname, "GMT") == 0 ||
                   strcmp(tz->TZname, "UTC") == 0);

    if ((is_utc ? gmtime_r(&seconds, &result) : localtime_r(&seconds, &result)) == nullptr)
        return nullptr;

    broken_down.tm_sec = result.tm_sec;
    broken_down.tm_min = result.tm_min;
    broken_down.tm_hour = result.tm_hour;
    broken_down.tm_mday = result.tm_mday;
    broken_down.tm_mon = result.tm_mon;
    broken_down.tm_year = result.tm_year;
    broken_down.tm_wday = result.tm_wday;
    broken_down.tm_yday = result.tm_yday;
    broken_down.tm_isdst = result.tm_isdst;
    broken_down.tm_gmtoff = is_utc ? 0 : result.tm_gmtoff;
    broken_down.tm_zone = is_utc ? (tz != nullptr ? tz->TZname : "GMT") : result.tm_zone;
    return &broken_down;
}

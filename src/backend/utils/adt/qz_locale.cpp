/*
 * qz_locale.cpp
 *    Process-wide locale categories: each is set for the rest of the process and published in
 *    its environment variable, so that programs the server starts inherit it.
 */
#include "norvex.h"

#include <clocale>

#include "utils/guc_hooks.h"
#include "utils/qz_locale.h"

char *
qz_perm_setlocale(int category, const char *locale)
{
    const char *envvar;

    switch (category) {
        case LC_COLLATE: envvar = "LC_COLLATE"; break;
        case LC_CTYPE: envvar = "LC_CTYPE"; break;
        case LC_MESSAGES: envvar = "LC_MESSAGES"; break;
        case LC_MONETARY: envvar = "LC_MONETARY"; break;
        case LC_NUMERIC: envvar = "LC_NUMERIC"; break;
        case LC_TIME: envvar = "LC_TIME"; break;
        default:
            elog(FATAL, "unrecognized LC category: %d", category);
            return nullptr;
    }
    char *result = setlocale(category, locale);
    if (result == nullptr)
        return nullptr;
    if (qzwin32_setenv(envvar, result, 1) != 0)
        return nullptr;
    return result;
}

/* PLACEHOLDER until the locale settings are applied: their hooks accept every value. */
bool
check_locale_messages(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_messages(const char *newval, void *extra)
{
}

bool
check_locale_monetary(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_monetary(const char *newval, void *extra)
{
}

bool
check_locale_numeric(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_numeric(const char *newval, void *extra)
{
}

bool
check_locale_time(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_time(const char *newval, void *extra)
{
}

/*
 * PLACEHOLDER until collations exist: there is no database row to take a default collation
 * from, and no provider reports versions, so none is ever compared.
 */
void
init_database_collation(void)
{
}

char *
get_collation_actual_version(char collprovider, const char *collcollate)
{
    return nullptr;
}

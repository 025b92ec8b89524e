/*
 * ts_cache.cpp
 *    The text-search caches and the current text-search configuration.
 *
 * PLACEHOLDER until full-text search exists: the hooks of default_text_search_config, which
 * accept every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_default_text_search_config(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_default_text_search_config(const char *newval, void *extra)
{
}

/*
 * tableamapi.cpp
 *    Table access methods.
 *
 * PLACEHOLDER until the access-method interface exists: the check hook of
 * default_table_access_method, which accepts every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_default_table_access_method(char **newval, void **extra, GucSource source)
{
    return true;
}

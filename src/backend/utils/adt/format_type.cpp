/*
 * format_type.cpp
 *    The names of types as SQL shows them.
 *
 * PLACEHOLDER until the type catalog exists: the name is the one registered with the
 * placeholder catalog rows (utils/lsyscache.h), without schema qualification.
 */
#include "norvex.h"

#include "utils/builtins.h"
#include "utils/lsyscache.h"

char *
format_type_be(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", type_id);
    return pstrdup(row->name);
}

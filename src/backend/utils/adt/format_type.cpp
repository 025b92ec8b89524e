/*
 * format_type.cpp
 *    The SQL names of types.
 *
 * PLACEHOLDER until the type catalog exists: a type registered with the placeholder catalog
 * rows (utils/lsyscache.h) is named by its row's name, without schema qualification; any
 * other type has no name to look up yet and is named by its identifier. No type's maximum
 * size is known yet (the length-limited character types come later), so every
 * variable-length type counts as unbounded.
 */
#include "norvex.h"

#include "utils/builtins.h"
#include "utils/lsyscache.h"

char *
format_type_be(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    if (row != nullptr)
        return pstrdup(row->name);
    return psprintf("%u", type_id);
}

int32
type_maximum_size(Oid type_id, int32 typmod)
{
    return -1;
}

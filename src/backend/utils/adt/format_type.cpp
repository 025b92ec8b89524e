/*
 * format_type.cpp
 *    The SQL names of types.
 *
 * PLACEHOLDER until the type catalog exists: no type has a name to look up yet, so a type
 * is named by its identifier.
 */
#include "norvex.h"

#include "utils/builtins.h"

char *
format_type_be(Oid type_id)
{
    return psprintf("%u", type_id);
}

/*
 * lsyscache.cpp
 *    Small catalog lookups.
 *
 * PLACEHOLDER until the catalog caches exist: no object exists, so each lookup answers as
 * for a missing object.
 */
#include "norvex.h"

#include "utils/lsyscache.h"

char
get_typtype(Oid type_id)
{
    return '\0';
}

Oid
getBaseType(Oid type_id)
{
    elog(ERROR, "cache lookup failed for type %u", type_id);
}

Oid
get_array_type(Oid type_id)
{
    return InvalidOid;
}

Oid
get_element_type(Oid type_id)
{
    return InvalidOid;
}

Oid
get_base_element_type(Oid type_id)
{
    return InvalidOid;
}

Oid
get_range_subtype(Oid range_type)
{
    return InvalidOid;
}

Oid
get_range_multirange(Oid range_type)
{
    return InvalidOid;
}

Oid
get_multirange_range(Oid multirange_type)
{
    return InvalidOid;
}

Oid
get_typcollation(Oid type_id)
{
    return InvalidOid;
}

void
get_typlenbyvalalign(Oid type_id, int16 *length, bool *by_value, char *align)
{
    elog(ERROR, "cache lookup failed for type %u", type_id);
}

Oid
get_opcode(Oid operator_id)
{
    return InvalidOid;
}

char *
get_func_name(Oid function_id)
{
    return nullptr;
}

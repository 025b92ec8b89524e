/*
 * jsonb.cpp
 *    The jsonb type.
 *
 * PLACEHOLDER until the JSON subsystem exists: to_jsonb_is_immutable answers no for every
 * type, the cautious answer (an expression is then never taken for immutable because of a
 * jsonb conversion).
 */
#include "norvex.h"

#include "utils/jsonb.h"

bool
to_jsonb_is_immutable(Oid typoid)
{
    return false;
}

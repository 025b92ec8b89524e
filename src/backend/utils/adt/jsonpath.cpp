/*
 * jsonpath.cpp
 *    The JSON path language type.
 *
 * PLACEHOLDER until the JSON subsystem exists: jspIsMutable answers that every path is
 * mutable, the cautious answer (an expression is then never taken for immutable because of
 * a path).
 */
#include "norvex.h"

#include "utils/jsonpath.h"

bool
jspIsMutable(struct JsonPath *path, struct List *varnames, struct List *varexprs)
{
    return true;
}

/*
 * parse_coerce.cpp
 *    Type coercion rules of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: there is no cast catalog and no domain or
 * polymorphic type to resolve, so a type is binary-coercible only to itself.
 */
#include "norvex.h"

#include "parser/parse_coerce.h"

bool
IsBinaryCoercible(Oid source_type, Oid target_type)
{
    return source_type == target_type;
}

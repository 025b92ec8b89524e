/*
 * parse_coerce.cpp
 *    Type coercion rules of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: there is no cast catalog and no domain or
 * polymorphic type to resolve, so a type is binary-coercible only to itself. The signature
 * checks of routines are complete.
 */
#include "norvex.h"

#include <initializer_list>

#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "parser/parse_coerce.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

bool
IsBinaryCoercible(Oid source_type, Oid target_type)
{
    return source_type == target_type;
}

static bool
has_input_of(const Oid *types, int nargs, std::initializer_list<Oid> wanted)
{
    for (int i = 0; i < nargs; i++)
        for (Oid type : wanted)
            if (types[i] == type)
                return true;
    return false;
}

char *
check_valid_polymorphic_signature(Oid ret_type, const Oid *declared_arg_types, int nargs)
{
    if (ret_type == ANYRANGEOID || ret_type == ANYMULTIRANGEOID) {
        /* Only a range or multirange input tells which range type is meant. */
        if (has_input_of(declared_arg_types, nargs, {ANYRANGEOID, ANYMULTIRANGEOID}))
            return nullptr;
        return psprintf("A result of type %s requires at least one input of type anyrange or "
                        "anymultirange.",
                        format_type_be(ret_type));
    }
    if (ret_type == ANYCOMPATIBLERANGEOID || ret_type == ANYCOMPATIBLEMULTIRANGEOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYCOMPATIBLERANGEOID, ANYCOMPATIBLEMULTIRANGEOID}))
            return nullptr;
        return psprintf("A result of type %s requires at least one input of type "
                        "anycompatiblerange or anycompatiblemultirange.",
                        format_type_be(ret_type));
    }
    if (ret_type == ANYELEMENTOID || ret_type == ANYARRAYOID || ret_type == ANYNONARRAYOID ||
        ret_type == ANYENUMOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYELEMENTOID, ANYARRAYOID, ANYNONARRAYOID, ANYENUMOID, ANYRANGEOID,
                          ANYMULTIRANGEOID}))
            return nullptr;
        return psprintf("A result of type %s requires at least one input of type anyelement, "
                        "anyarray, anynonarray, anyenum, anyrange, or anymultirange.",
                        format_type_be(ret_type));
    }
    if (ret_type == ANYCOMPATIBLEOID || ret_type == ANYCOMPATIBLEARRAYOID ||
        ret_type == ANYCOMPATIBLENONARRAYOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYCOMPATIBLEOID, ANYCOMPATIBLEARRAYOID, ANYCOMPATIBLENONARRAYOID,
                          ANYCOMPATIBLERANGEOID, ANYCOMPATIBLEMULTIRANGEOID}))
            return nullptr;
        return psprintf("A result of type %s requires at least one input of type anycompatible, "
                        "anycompatiblearray, anycompatiblenonarray, anycompatiblerange, or "
                        "anycompatiblemultirange.",
                        format_type_be(ret_type));
    }
    return nullptr;
}

char *
check_valid_internal_signature(Oid ret_type, const Oid *declared_arg_types, int nargs)
{
    if (ret_type != INTERNALOID || has_input_of(declared_arg_types, nargs, {INTERNALOID}))
        return nullptr;
    return pstrdup("A result of type internal requires at least one input of type internal.");
}

/* Stand-in until type coercion is built. */
Node *
coerce_null_to_domain(Oid typid, int32 typmod, Oid collation, int typlen, bool typbyval)
{
    /* A domain's constraints must see the null; refuse rather than leave them unchecked. */
    if (get_typtype(typid) == TYPTYPE_DOMAIN)
        elog(ERROR, "coercion of a null to domain %u is not built yet", typid);
    return (Node *) makeConst(typid, typmod, collation, typlen, (Datum) 0, true, typbyval);
}

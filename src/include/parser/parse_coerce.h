/*
 * parser/parse_coerce.h
 *    Type coercion rules of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the binary-coercibility test, the routine
 * signature checks and a stand-in for typed nulls.
 */
#ifndef PARSER_PARSE_COERCE_H
#define PARSER_PARSE_COERCE_H

/* Whether a value of the source type can be used as the target type without conversion. */
bool IsBinaryCoercible(Oid source_type, Oid target_type);

/*
 * Null when a routine with these input types may have this result type; else the detail
 * text of why not: a polymorphic result needs a polymorphic input to be deduced from, and
 * an internal result needs an internal input.
 */
char *check_valid_polymorphic_signature(Oid ret_type, const Oid *declared_arg_types,
                                        int nargs);
char *check_valid_internal_signature(Oid ret_type, const Oid *declared_arg_types, int nargs);

/*
 * A null constant of the type's base type and typmod, coerced to the type when it is a
 * domain.
 */
struct Node *coerce_null_to_domain(Oid typid, int32 typmod, Oid collation, int typlen,
                                   bool typbyval);

#endif /* PARSER_PARSE_COERCE_H */

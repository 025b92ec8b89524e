/*
 * parser/parse_coerce.h
 *    Type coercion rules of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the binary-coercibility test.
 */
#ifndef PARSER_PARSE_COERCE_H
#define PARSER_PARSE_COERCE_H

/* Whether a value of the source type can be used as the target type without conversion. */
bool IsBinaryCoercible(Oid source_type, Oid target_type);

#endif /* PARSER_PARSE_COERCE_H */

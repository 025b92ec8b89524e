/*
 * parser/parse_collate.h
 *    Collation assignment of analysed expressions: every collatable node gets its result
 *    collation and every function, operator or aggregate call the collation it compares its
 *    inputs under, in one bottom-up pass per independent expression after the expression is
 *    built.
 */
#ifndef PARSER_PARSE_COLLATE_H
#define PARSER_PARSE_COLLATE_H

#include "parser/parse_node.h"

/*
 * How firmly a collation was derived, weakest first: no collatable input; implicit (a
 * column or a collatable value); conflict (two different non-default implicit collations);
 * explicit (a COLLATE clause). The order is what merging compares.
 */
typedef enum CollationStrength
{
    COLLATE_NONE = 0,
    COLLATE_IMPLICIT = 1,
    COLLATE_CONFLICT = 2,
    COLLATE_EXPLICIT = 3,
} CollationStrength;

/* Assigns every expression of the query's own clauses (not its range table or WITH queries). */
void assign_query_collations(ParseState *pstate, Query *query);
/* Assigns each element of the list as an expression of its own. */
void assign_list_collations(ParseState *pstate, List *exprs);
/* Assigns one expression. */
void assign_expr_collations(ParseState *pstate, Node *expr);
/*
 * The collation the expressions share, taken as one expression; 0 when none is collatable,
 * and 0 on conflicting implicit collations when none_ok (else an ERROR).
 */
Oid select_common_collation(ParseState *pstate, List *exprs, bool none_ok);

#endif /* PARSER_PARSE_COLLATE_H */

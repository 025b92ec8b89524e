/*
 * parser/parse_clause.h
 *    Analysis of the clauses of a query: FROM, WHERE-like conditions, and the rest.
 */
#ifndef PARSER_PARSE_CLAUSE_H
#define PARSER_PARSE_CLAUSE_H

#include "parser/parse_node.h"

/* A condition analysed in exprKind and converted to boolean; null stays null. */
Node *transformWhereClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
                           const char *constructName);

#endif /* PARSER_PARSE_CLAUSE_H */

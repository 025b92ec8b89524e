/*
 * parser/parse_expr.h
 *    Expression analysis: the kinds of clause an expression can stand in and their names.
 */
#ifndef PARSER_PARSE_EXPR_H
#define PARSER_PARSE_EXPR_H

#include "parser/parse_node.h"

/* The clause text messages use for an expression kind ("WHERE", "JOIN/ON" ...). */
const char *ParseExprKindName(ParseExprKind exprKind);

#endif /* PARSER_PARSE_EXPR_H */

/*
 * parser/parse_target.h
 *    Target lists: output columns, assignment targets and record expansion.
 */
#ifndef PARSER_PARSE_TARGET_H
#define PARSER_PARSE_TARGET_H

#include "access/tupdesc.h"
#include "parser/parse_node.h"

/*
 * The row descriptor of a Var of type RECORD, found by looking through to what the Var
 * refers to (a sub-select's output, a function's result, a join column ...).
 */
TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup);

#endif /* PARSER_PARSE_TARGET_H */

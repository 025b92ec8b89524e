/*
 * parser/parse_agg.h
 *    Analysis of aggregate and window function calls once the routine is known.
 */
#ifndef PARSER_PARSE_AGG_H
#define PARSER_PARSE_AGG_H

#include "parser/parse_node.h"

/*
 * Completes an Aggref: its arguments as target entries, ORDER BY and DISTINCT as sort
 * clauses, its query level, and the placement check of the current expression kind.
 */
void transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder,
                            bool agg_distinct);
/* Completes a WindowFunc: its window clause reference and the placement check. */
void transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef);

#endif /* PARSER_PARSE_AGG_H */

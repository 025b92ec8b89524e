/*
 * parse_agg.cpp
 *    Analysis of aggregate and window function calls.
 *
 * PLACEHOLDER until aggregate and window function analysis is built: both calls refuse the
 * aggregate or window function with a feature error, so that no half-analysed Aggref or
 * WindowFunc ever leaves analysis.
 */
#include "norvex.h"

#include "parser/parse_agg.h"

void
transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder,
                       bool agg_distinct)
{
    (void) args;
    (void) aggorder;
    (void) agg_distinct;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("aggregate function calls are not supported yet"),
            parser_errposition(pstate, agg->location));
}

void
transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef)
{
    (void) windef;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("window function calls are not supported yet"),
            parser_errposition(pstate, wfunc->location));
}

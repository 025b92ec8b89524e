/*
 * parser/parse_param.h
 *    What a numbered parameter ($n) becomes during analysis, in one of two regimes installed
 *    through the reference hooks of the parse state: fixed types the caller gives for every
 *    parameter, or a growable array of types in which those left open are deduced from how
 *    each parameter is used. Also the final check that every deduced parameter got one type,
 *    and whether a query references external parameters at all.
 */
#ifndef PARSER_PARSE_PARAM_H
#define PARSER_PARSE_PARAM_H

#include "parser/parse_node.h"

/* Every $n must be in 1..numParams with a type other than 0 in paramTypes[n - 1]. */
void setup_parse_fixed_parameters(ParseState *pstate, const Oid *paramTypes, int numParams);
/*
 * *paramTypes (which may be null) and *numParams are the caller's: analysis enlarges them
 * for each higher $n it meets and fills in the types it deduces.
 */
void setup_parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams);
/* ERROR unless every external parameter of the query has the type its slot settled on. */
void check_variable_parameters(ParseState *pstate, Query *query);
/* Whether an external parameter occurs anywhere in the query, subqueries included. */
bool query_contains_extern_params(Query *query);

/* The hooks the setup functions install. */
Node *fixed_paramref_hook(ParseState *pstate, ParamRef *pref);
Node *variable_paramref_hook(ParseState *pstate, ParamRef *pref);
Node *variable_coerce_param_hook(ParseState *pstate, Param *param, Oid targetTypeId,
                                 int32 targetTypeMod, int location);

#endif /* PARSER_PARSE_PARAM_H */

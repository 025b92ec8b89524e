/*
 * parse_enr.cpp
 *    Lookups of ephemeral named relations by name during analysis. The names live in the
 *    query environment that the caller of analysis hands to the parse state; an ephemeral
 *    relation is visible at every query level of the statement.
 */
#include "norvex.h"

#include "parser/parse_enr.h"

bool
name_matches_visible_ENR(ParseState *pstate, const char *refname)
{
    return get_visible_ENR_metadata(pstate->queryEnv, refname) != nullptr;
}

ENRMetadata *
get_visible_ENR(ParseState *pstate, const char *refname)
{
    return get_visible_ENR_metadata(pstate->queryEnv, refname);
}

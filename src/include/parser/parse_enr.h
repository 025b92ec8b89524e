/*
 * parser/parse_enr.h
 *    Ephemeral named relations (such as a trigger's transition tables) as parse analysis
 *    sees them: by name, in the query environment of the statement being analysed.
 */
#ifndef PARSER_PARSE_ENR_H
#define PARSER_PARSE_ENR_H

#include "parser/parse_node.h"
#include "utils/queryenvironment.h"

/* Whether the statement's environment holds a relation of that name. */
bool name_matches_visible_ENR(ParseState *pstate, const char *refname);
/* Its metadata, or null (also when the statement has no environment). */
ENRMetadata *get_visible_ENR(ParseState *pstate, const char *refname);

#endif /* PARSER_PARSE_ENR_H */

/*
 * parser/parse_node.h
 *    The state of parse analysis of one statement.
 *
 * PLACEHOLDER until parse analysis exists: only the statement text (for error positions), the
 * hook through which a caller resolves numbered-parameter references ($n) and the state that
 * hook receives. Error positions themselves are complete (parse_node.cpp).
 */
#ifndef PARSER_PARSE_NODE_H
#define PARSER_PARSE_NODE_H

#include "nodes/nodes.h"
#include "utils/elog.h"

struct ParseState;
struct ParamRef;

/* Resolves a parameter reference to an expression, or null when it names no parameter. */
typedef Node *(*ParseParamRefHook)(struct ParseState *pstate, struct ParamRef *pref);

typedef struct ParseState
{
    const char *p_sourcetext;          /* the statement text, or null when there is none */
    ParseParamRefHook p_paramref_hook; /* resolution of $n references, or null */
    void *p_ref_hook_state;            /* the hook's own state */
} ParseState;

/*
 * Adds to the error being built the 1-based character position of the byte offset location
 * in the statement text; nothing when there is no parse state, no text or no location (-1).
 */
int parser_errposition(const ParseState *pstate, int location);

/*
 * While set up, an error raised by code that knows nothing of the statement (a type's
 * modifier-input function, a lookup deep in the catalogs) gets the position of location,
 * unless it already carries one. Cancel in the reverse order of setting up.
 */
typedef struct ParseCallbackState
{
    const ParseState *pstate;
    int location;
    ErrorContextFrame frame;
} ParseCallbackState;

void setup_parser_errposition_callback(ParseCallbackState *state, const ParseState *pstate,
                                       int location);
void cancel_parser_errposition_callback(ParseCallbackState *state);

#endif /* PARSER_PARSE_NODE_H */

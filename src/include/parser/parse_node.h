/*
 * parser/parse_node.h
 *    The state of parse analysis of one statement.
 *
 * PLACEHOLDER until parse analysis exists: only the hook through which a caller resolves
 * numbered-parameter references ($n) and the state that hook receives.
 */
#ifndef PARSER_PARSE_NODE_H
#define PARSER_PARSE_NODE_H

#include "nodes/nodes.h"

struct ParseState;
struct ParamRef;

/* Resolves a parameter reference to an expression, or null when it names no parameter. */
typedef Node *(*ParseParamRefHook)(struct ParseState *pstate, struct ParamRef *pref);

typedef struct ParseState
{
    ParseParamRefHook p_paramref_hook; /* resolution of $n references, or null */
    void *p_ref_hook_state;            /* the hook's own state */
} ParseState;

#endif /* PARSER_PARSE_NODE_H */

/*
 * parse_node.cpp
 *    Error positions of parse analysis: turning a byte offset into the statement text into
 *    the 1-based character position a client shows, and a context callback that lends that
 *    position to errors raised by code that knows nothing of the statement.
 *
 * Relies on the statement text being in the database encoding, so that the character
 * count of its first location bytes is the position a client counts.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "parser/parse_node.h"

int
parser_errposition(const ParseState *pstate, int location)
{
    if (location < 0 || pstate == nullptr || pstate->p_sourcetext == nullptr)
        return 0;
    int position = qz_mbstrlen_with_len(pstate->p_sourcetext, location) + 1;
    return errposition(position);
}

/* Positions the error only when nothing closer to the fault positioned it already. */
static void
parser_position_callback(void *arg)
{
    ParseCallbackState *state = (ParseCallbackState *) arg;

    if (geterrposition() <= 0)
        parser_errposition(state->pstate, state->location);
}

void
setup_parser_errposition_callback(ParseCallbackState *state, const ParseState *pstate,
                                  int location)
{
    state->pstate = pstate;
    state->location = location;
    state->frame.callback = parser_position_callback;
    state->frame.arg = state;
    state->frame.previous = error_context_stack;
    error_context_stack = &state->frame;
}

void
cancel_parser_errposition_callback(ParseCallbackState *state)
{
    error_context_stack = state->frame.previous;
}

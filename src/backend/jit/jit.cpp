/*
 * jit.cpp
 *    Just-in-time compilation of expressions.
 *
 * PLACEHOLDER until just-in-time compilation exists: nothing is ever compiled, so an error
 * leaves no compilation state to reset and a context holds nothing a provider must release.
 */
#include "norvex.h"

#include "jit/jit.h"

void
jit_reset_after_error(void)
{
}

void
jit_release_context(JitContext *context)
{
    pfree(context);
}

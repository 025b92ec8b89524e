/*
 * jit.cpp
 *    Just-in-time compilation of expressions.
 *
 * PLACEHOLDER until just-in-time compilation exists: nothing is ever compiled, so an error
 * leaves no compilation state to reset.
 */
#include "norvex.h"

#include "jit/jit.h"

void
jit_reset_after_error(void)
{
}

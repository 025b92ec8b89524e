/*
 * prepqual.cpp
 *    Normalisation of conditions into canonical AND/OR form.
 *
 * PLACEHOLDER until the planner's preprocessing exists: canonicalize_qual returns the
 * condition as it is. That is the same condition, only not flattened or factored, which
 * makes later matching of conditions weaker but never wrong.
 */
#include "norvex.h"

#include "nodes/nodes.h"
#include "optimizer/optimizer.h"

Expr *
canonicalize_qual(Expr *qual, bool is_check)
{
    return qual;
}

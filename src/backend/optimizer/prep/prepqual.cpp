/*
 * prepqual.cpp
 *    Normalisation of conditions into canonical AND/OR form.
 *
 * PLACEHOLDER until the planner exists: canonicalize_qual returns the condition as it is,
 * which is equivalent but not normalised (NOT is not pushed down, nested ANDs and ORs are
 * not flattened).
 */
#include "norvex.h"

#include "optimizer/optimizer.h"

Expr *
canonicalize_qual(Expr *qual, bool is_check)
{
    return qual;
}

/*
 * equivclass.cpp
 *    Equivalence classes: sets of expressions known equal, and the clauses derived from them.
 *
 * PLACEHOLDER until equivalence classes are built: no class has derived clauses yet.
 */
#include "norvex.h"

#include "optimizer/paths.h"

RestrictInfo *
find_derived_clause_for_ec_member(PlannerInfo *root, EquivalenceClass *ec, EquivalenceMember *em)
{
    return nullptr;
}

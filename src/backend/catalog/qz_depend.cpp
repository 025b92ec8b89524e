/*
 * qz_depend.cpp
 *    Recording dependencies between objects of a database.
 *
 * PLACEHOLDER until dependency records exist: nothing is recorded, and no extension is
 * ever being created, so no object becomes a member of one.
 */
#include "norvex.h"

#include "catalog/dependency.h"

void
recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                   DependencyType behavior)
{
}

void
recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                           int nreferenced, DependencyType behavior)
{
}

void
recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace)
{
}

void
checkMembershipInCurrentExtension(const ObjectAddress *object)
{
}

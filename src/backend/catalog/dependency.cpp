/*
 * dependency.cpp
 *    Dependencies of expressions and removal of objects with their dependents.
 *
 * PLACEHOLDER until object deletion and expression dependencies exist: an expression
 * records nothing, and removing an object is refused.
 */
#include "norvex.h"

#include "catalog/dependency.h"

void
recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                DependencyType behavior, DependencyType self_behavior,
                                bool reverse_self)
{
}

void
performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags)
{
    elog(ERROR, "object deletion is not available yet");
}

/*
 * qz_shdepend.cpp
 *    Dependencies on objects shared by all databases: owners and the roles named in
 *    privileges.
 *
 * PLACEHOLDER until shared dependencies exist: nothing is recorded.
 */
#include "norvex.h"

#include "catalog/dependency.h"

void
recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
}

void
recordDependencyOnNewAcl(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, Acl *acl)
{
}

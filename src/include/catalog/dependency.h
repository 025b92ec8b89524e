/*
 * catalog/dependency.h
 *    Dependencies between objects: the kinds of dependency, recording them in the
 *    database's and the cluster's dependency catalogs, and removing objects with their
 *    dependents.
 *
 * PLACEHOLDER until dependency records exist: the recording calls store nothing and
 * deletion removes nothing (see qz_depend.cpp, qz_shdepend.cpp and dependency.cpp).
 */
#ifndef CATALOG_DEPENDENCY_H
#define CATALOG_DEPENDENCY_H

#include "catalog/objectaddress.h"
#include "nodes/nodes.h"
#include "utils/acl.h"

/* The one-letter kinds of a dependency row. */
typedef enum DependencyType
{
    DEPENDENCY_NORMAL = 'n',
    DEPENDENCY_AUTO = 'a',
    DEPENDENCY_INTERNAL = 'i',
    DEPENDENCY_PARTITION_PRI = 'P',
    DEPENDENCY_PARTITION_SEC = 'S',
    DEPENDENCY_EXTENSION = 'e',
    DEPENDENCY_AUTO_EXTENSION = 'x',
} DependencyType;

/* RESTRICT or CASCADE (nodes/stmt_nodes.h). */
enum DropBehaviorKind : int32;

/* Flags of performDeletion. */
#define PERFORM_DELETION_INTERNAL 0x0001

/* One dependency of depender on referenced. */
void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyType behavior);
/* Dependencies of depender on each of the referenced objects, of one kind. */
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyType behavior);
/* Membership of a new object in the extension being created, if any. */
void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace);
/* An existing object found by CREATE ... IF NOT EXISTS must belong to that extension. */
void checkMembershipInCurrentExtension(const ObjectAddress *object);
/* Dependencies of an expression whose only range entry is the relation relId. */
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior,
                                     bool reverse_self);
/* Removes the object and, as the behaviour allows, what depends on it. */
void performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags);

/* The owner dependency of a new object. */
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
/* Dependencies on the roles named in a new object's privileges. */
void recordDependencyOnNewAcl(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
                              Acl *acl);

#endif /* CATALOG_DEPENDENCY_H */

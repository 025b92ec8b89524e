/*
 * catalog/dependency.h
 *    Dependency records between catalog objects: the kinds of dependency, the growable set of
 *    object addresses, and recording the dependencies of new objects (qz_depend, and the
 *    owner and privilege dependencies of qz_shdepend).
 *
 * PLACEHOLDER until dependency records exist: see dependency.cpp.
 */
#ifndef CATALOG_DEPENDENCY_H
#define CATALOG_DEPENDENCY_H

#include "catalog/objectaddress.h"

struct List;
struct Node;

/* The one-letter kinds of qz_depend rows. */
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

/* An ordered, growable set of object addresses. */
typedef struct ObjectAddressList ObjectAddressList;

ObjectAddressList *new_object_addresses(void);
void add_exact_object_address(const ObjectAddress *object, ObjectAddressList *addrs);
bool object_address_present(const ObjectAddress *object, const ObjectAddressList *addrs);
void record_object_address_dependencies(const ObjectAddress *depender,
                                        ObjectAddressList *referenced, DependencyType behavior);
void free_object_addresses(ObjectAddressList *addrs);

void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyType behavior);
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyType behavior);
void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace);
void recordDependencyOnExpr(const ObjectAddress *depender, struct Node *expr,
                            struct List *rtable, DependencyType behavior);
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, struct Node *expr,
                                     Oid relId, DependencyType behavior,
                                     DependencyType self_behavior, bool reverse_self);
long deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps);
long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype);

void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);

#endif /* CATALOG_DEPENDENCY_H */

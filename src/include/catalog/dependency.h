/*
 * catalog/dependency.h
 *    Removal of objects with what depends on them.
 *
 * PLACEHOLDER until dependency records exist: the flags of a deletion and the deletion of
 * one object.
 */
#ifndef CATALOG_DEPENDENCY_H
#define CATALOG_DEPENDENCY_H

#include "catalog/objectaddress.h"
#include "nodes/stmt_nodes.h"

/* Flags of performDeletion. */
#define PERFORM_DELETION_INTERNAL 0x0001          /* the system, not the user, drops it */
#define PERFORM_DELETION_CONCURRENTLY 0x0002
#define PERFORM_DELETION_QUIETLY 0x0004           /* no notices about cascaded drops */
#define PERFORM_DELETION_SKIP_ORIGINAL 0x0008     /* drop only the dependents */
#define PERFORM_DELETION_SKIP_EXTENSIONS 0x0010   /* leave objects of extensions alone */
#define PERFORM_DELETION_CONCURRENT_LOCK 0x0020

/* Drops the object and, as the behaviour allows, the objects that depend on it. */
void performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags);

#endif /* CATALOG_DEPENDENCY_H */

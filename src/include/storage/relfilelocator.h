/*
 * storage/relfilelocator.h
 *    Where a relation's storage is: tablespace, database and relation number, and for a
 *    temporary relation also the number of the process that owns it.
 *
 * The shared catalogs have database 0. A relation is temporary exactly when its owning
 * process number is not INVALID_PROC_NUMBER; such files are private to that process and
 * never synced.
 */
#ifndef STORAGE_RELFILELOCATOR_H
#define STORAGE_RELFILELOCATOR_H

#include "common/relpath.h"

typedef struct RelFileLocator
{
    Oid spcOid;              /* tablespace */
    Oid dbOid;               /* database, 0 for shared relations */
    RelFileNumber relNumber; /* the number in the file names */
} RelFileLocator;

typedef struct RelFileLocatorBackend
{
    RelFileLocator locator;
    ProcNumber backend; /* owning process of a temporary relation, else INVALID_PROC_NUMBER */
} RelFileLocatorBackend;

StaticAssertDecl(sizeof(RelFileLocatorBackend) == 16, "used as a 16-byte hash key");

static inline bool
RelFileLocatorEquals(const RelFileLocator &a, const RelFileLocator &b)
{
    return a.relNumber == b.relNumber && a.dbOid == b.dbOid && a.spcOid == b.spcOid;
}

static inline bool
RelFileLocatorBackendIsTemp(const RelFileLocatorBackend &locator)
{
    return locator.backend != INVALID_PROC_NUMBER;
}

/* The path of a fork's first segment file. */
static inline RelPathStr
relpathbackend(const RelFileLocator &locator, ProcNumber backend, ForkNumber fork)
{
    return GetRelationPath(locator.dbOid, locator.spcOid, locator.relNumber, backend, fork);
}

static inline RelPathStr
relpath(const RelFileLocatorBackend &locator, ForkNumber fork)
{
    return relpathbackend(locator.locator, locator.backend, fork);
}

static inline RelPathStr
relpathperm(const RelFileLocator &locator, ForkNumber fork)
{
    return relpathbackend(locator, INVALID_PROC_NUMBER, fork);
}

#endif /* STORAGE_RELFILELOCATOR_H */

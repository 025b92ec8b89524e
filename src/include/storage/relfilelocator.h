/*
 * storage/relfilelocator.h
 *    The identity of a relation's storage: tablespace, database and relation number, three
 *    unsigned 32-bit values in that order (12 bytes, as it appears in stored formats); and,
 *    for a temporary relation, also the number of the process that owns it.
 *
 * A relation is temporary exactly when its owning process number is not
 * INVALID_PROC_NUMBER; such files are private to that process and never synced.
 */
#ifndef STORAGE_RELFILELOCATOR_H
#define STORAGE_RELFILELOCATOR_H

#include "common/relpath.h"

typedef struct RelFileLocator
{
    Oid spcOid;               /* tablespace */
    Oid dbOid;                /* database; 0 for shared relations */
    RelFileNumber relNumber; /* relation number */
} RelFileLocator;

#define RelFileLocatorEquals(locator1, locator2)                                            \
    ((locator1).relNumber == (locator2).relNumber && (locator1).dbOid == (locator2).dbOid && \
     (locator1).spcOid == (locator2).spcOid)

typedef struct RelFileLocatorBackend
{
    RelFileLocator locator;
    ProcNumber backend; /* owning process of a temporary relation, else INVALID_PROC_NUMBER */
} RelFileLocatorBackend;

StaticAssertDecl(sizeof(RelFileLocatorBackend) == 16, "used as a 16-byte hash key");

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

/*
 * storage/relfilelocator.h
 *    The identity of a relation's storage: tablespace, database and relation number, three
 *    unsigned 32-bit values in that order (12 bytes, as it appears in stored formats).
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

#endif /* STORAGE_RELFILELOCATOR_H */

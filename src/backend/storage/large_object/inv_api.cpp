/*
 * inv_api.cpp
 *    Large objects stored in the large-object catalog.
 *
 * PLACEHOLDER until this area is built: no large object can be opened yet.
 */
#include "norvex.h"

#include "storage/large_object.h"

void
AtEOXact_LargeObject(bool isCommit)
{
}

void
AtEOSubXact_LargeObject(bool isCommit, uint32 mySubid, uint32 parentSubid)
{
}

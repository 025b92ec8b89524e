/*
 * alter.cpp
 *    ALTER commands shared by many object kinds.
 *
 * PLACEHOLDER until the object definition commands exist: changing an object's owner
 * refuses.
 */
#include "norvex.h"

#include "commands/alter.h"


void
AlterObjectOwner_internal(Oid catalogId, Oid objectId, Oid new_ownerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of an object is not available yet"));
}

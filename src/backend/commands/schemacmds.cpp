/*
 * schemacmds.cpp
 *    Schema definition commands.
 *
 * PLACEHOLDER until the schema commands exist: changing a schema's owner refuses.
 */
#include "norvex.h"

#include "commands/schemacmds.h"


void
AlterSchemaOwner_oid(Oid schemaoid, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a schema is not available yet"));
}

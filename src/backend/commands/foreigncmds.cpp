/*
 * foreigncmds.cpp
 *    Foreign-data wrapper, foreign server and user mapping commands.
 *
 * PLACEHOLDER until foreign data exists: changing the owner of a foreign server or of a
 * foreign-data wrapper refuses.
 */
#include "norvex.h"

#include "commands/defrem.h"

void
AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a foreign server is not available yet"));
}

void
AlterForeignDataWrapperOwner_oid(Oid fwdId, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a foreign-data wrapper is not available yet"));
}

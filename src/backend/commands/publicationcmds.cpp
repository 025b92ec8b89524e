/*
 * publicationcmds.cpp
 *    Publication commands.
 *
 * PLACEHOLDER until publications exist: changing a publication's owner refuses.
 */
#include "norvex.h"

#include "commands/publicationcmds.h"


void
AlterPublicationOwner_oid(Oid pubid, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a publication is not available yet"));
}

/*
 * publicationcmds.cpp
 *    Publication commands.
 *
 * PLACEHOLDER until publications are built: no command stores a row filter or a column
 * list yet, so none can be invalid for a replica identity, and changing a publication's
 * owner refuses.
 */
#include "norvex.h"

#include "commands/publicationcmds.h"

void
AlterPublicationOwner_oid(Oid pubid, Oid newOwnerId)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("changing the owner of a publication is not available yet"));
}

bool
pub_rf_contains_invalid_column(Oid pubid, struct RelationData *relation, List *ancestors,
                               bool pubviaroot)
{
    return false;
}

bool
pub_contains_invalid_column(Oid pubid, struct RelationData *relation, List *ancestors,
                            bool pubviaroot, char pubgencols_type, bool *invalid_column_list,
                            bool *invalid_gen_col)
{
    *invalid_column_list = false;
    *invalid_gen_col = false;
    return false;
}

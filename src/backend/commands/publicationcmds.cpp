/*
 * publicationcmds.cpp
 *    Publication commands.
 *
 * PLACEHOLDER until publications are built: no command stores a row filter or a column
 * list yet, so none can be invalid for a replica identity.
 */
#include "norvex.h"

#include "commands/publicationcmds.h"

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

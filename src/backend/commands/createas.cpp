/*
 * createas.cpp
 *    CREATE TABLE AS and SELECT INTO: the receiver that fills the new relation.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "commands/createas.h"

DestReceiver *
CreateIntoRelDestReceiver(struct IntoClause *into)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("filling a new relation from a query is not available in this build yet"));
    return nullptr;
}

/*
 * matview.cpp
 *    Materialized views: the receiver that fills the new contents of a view being refreshed.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "commands/matview.h"

DestReceiver *
CreateTransientRelDestReceiver(Oid transient_relid)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("refreshing a materialized view is not available in this build yet"));
    return nullptr;
}

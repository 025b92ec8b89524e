/*
 * explain_dr.cpp
 *    EXPLAIN: the receiver that serialises rows to measure their size.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "commands/explain_dr.h"

DestReceiver *
CreateExplainSerializeDestReceiver(struct ExplainState *es)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("serialising rows for EXPLAIN is not available in this build yet"));
    return nullptr;
}

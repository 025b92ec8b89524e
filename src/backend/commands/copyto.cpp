/*
 * copyto.cpp
 *    COPY TO: the receiver that writes rows out.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "commands/copy.h"

DestReceiver *
CreateCopyDestReceiver(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("COPY TO is not available in this build yet"));
    return nullptr;
}

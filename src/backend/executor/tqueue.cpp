/*
 * tqueue.cpp
 *    Tuple queues of parallel query: the receiver that sends rows to the leader.
 *
 * PLACEHOLDER until its owner exists: the receiver cannot be made yet.
 */
#include "norvex.h"

#include "executor/tqueue.h"

DestReceiver *
CreateTupleQueueDestReceiver(struct shm_mq_handle *handle)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("sending rows through a tuple queue is not available in this build yet"));
    return nullptr;
}

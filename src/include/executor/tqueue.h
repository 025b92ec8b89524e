/*
 * executor/tqueue.h
 *    Tuple queues of parallel query: the receiver that sends rows to the leader.
 *
 * PLACEHOLDER until its owner exists: the receiver's factory, which the destination factory
 * calls.
 */
#ifndef EXECUTOR_TQUEUE_H
#define EXECUTOR_TQUEUE_H

#include "tcop/dest.h"

struct shm_mq_handle;

DestReceiver *CreateTupleQueueDestReceiver(struct shm_mq_handle *handle);

#endif /* EXECUTOR_TQUEUE_H */

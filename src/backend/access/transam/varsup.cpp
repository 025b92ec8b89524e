/*
 * varsup.cpp
 *    The shared transaction-id and object-id counters.
 *
 * PLACEHOLDER until this area is built: the shared transaction counters exist with the
 * values of a fresh cluster (next id 3, latest completed id 2), and nothing assigns ids yet.
 */
#include "norvex.h"

#include "access/transam.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"

TransamVariablesData *TransamVariables = nullptr;

Size
VarsupShmemSize(void)
{
    return sizeof(TransamVariablesData);
}

void
VarsupShmemInit(void)
{
    bool found;

    TransamVariables = (TransamVariablesData *) ShmemInitStruct("TransamVariables",
                                                                sizeof(TransamVariablesData),
                                                                &found);
    if (found)
        return;
    memset(TransamVariables, 0, sizeof(TransamVariablesData));
    TransamVariables->nextXid = FullTransactionIdFromU64(FirstNormalTransactionId);
    TransamVariables->oldestXid = FirstNormalTransactionId;
    TransamVariables->latestCompletedXid = FullTransactionIdFromU64(FrozenTransactionId);
}

FullTransactionId
ReadNextFullTransactionId(void)
{
    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    FullTransactionId next = TransamVariables->nextXid;
    LWLockRelease(XidGenLock);
    return next;
}

/*
 * storage/condition_variable.h
 *    Condition variables: server processes sleep until another reports that a shared
 *    condition may have changed.
 *
 * The caller loops: ConditionVariablePrepareToSleep (optional), test the condition,
 * ConditionVariableSleep while it does not hold, then ConditionVariableCancelSleep. A
 * variable lives in shared memory and holds only a spinlock and a list of the waiting
 * process entries; waiters are woken by setting their latches. Returns of a sleep may be
 * spurious: callers always test their condition again.
 */
#ifndef STORAGE_CONDITION_VARIABLE_H
#define STORAGE_CONDITION_VARIABLE_H

#include "storage/proclist_types.h"
#include "storage/s_lock.h"

typedef struct ConditionVariable
{
    slock_t mutex;
    ProcList wakeup;
} ConditionVariable;

void ConditionVariableInit(ConditionVariable *cv);
void ConditionVariablePrepareToSleep(ConditionVariable *cv);
void ConditionVariableSleep(ConditionVariable *cv, uint32 wait_event_info);
/* True only when the timeout (milliseconds, -1 for none) elapsed. */
bool ConditionVariableTimedSleep(ConditionVariable *cv, long timeout, uint32 wait_event_info);
/* True when the process had been signalled (taken off the list) already. */
bool ConditionVariableCancelSleep(void);
/* Wakes the first waiter, if any. */
void ConditionVariableSignal(ConditionVariable *cv);
/* Wakes every process that was waiting when the call began. */
void ConditionVariableBroadcast(ConditionVariable *cv);

#endif /* STORAGE_CONDITION_VARIABLE_H */

/*
 * condition_variable_test.cpp
 *    Condition variables: the first timed sleep only prepares, preparing on another variable
 *    leaves the first, a signal or cancel with nobody or somebody queued, the timeout, and
 *    between processes: a broadcast wakes every waiter present, a signal one.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "storage/condition_variable.h"
#include "storage/proc.h"
#include "storage/proclist.h"
#include "test_shmem.h"
#include "utils/wait_event.h"

namespace {

constexpr uint32 TEST_WAIT = QZ_WAIT_IPC | 2;

struct SharedVariables
{
    ConditionVariable first;
    ConditionVariable second;
    volatile uint32 go;
    volatile uint32 woken;
};

SharedVariables *
shared_variables(void)
{
    bool found;
    SharedVariables *shared = (SharedVariables *) ShmemInitStruct(
        "condition variable test", sizeof(SharedVariables), &found);
    if (!found) {
        ConditionVariableInit(&shared->first);
        ConditionVariableInit(&shared->second);
        shared->go = 0;
        shared->woken = 0;
    }
    return shared;
}

std::vector<ProcNumber>
waiters_of(ConditionVariable *cv)
{
    std::vector<ProcNumber> list;
    for (ProcNumber procno = cv->wakeup.head; procno != INVALID_PROC_NUMBER;
         procno = GetQZProcByNumber(procno)->cvWaitLink.next)
        list.push_back(procno);
    return list;
}

class ConditionVariableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        shmem_.take_process_entry();
        shared_ = shared_variables();
    }
    void TearDown() override { ConditionVariableCancelSleep(); }

    TestSharedMemory shmem_;
    SharedVariables *shared_ = nullptr;
};

TEST_F(ConditionVariableTest, FirstSleepOnlyPreparesAndOneTargetAtATime)
{
    EXPECT_FALSE(ConditionVariableCancelSleep()) << "nothing prepared";

    EXPECT_FALSE(ConditionVariableTimedSleep(&shared_->first, 10000, TEST_WAIT))
        << "returns at once, so the caller tests its condition again";
    EXPECT_EQ(waiters_of(&shared_->first), std::vector<ProcNumber>{MyProcNumber});

    ConditionVariablePrepareToSleep(&shared_->second);
    EXPECT_TRUE(waiters_of(&shared_->first).empty()) << "the first variable was left";
    EXPECT_EQ(waiters_of(&shared_->second), std::vector<ProcNumber>{MyProcNumber});

    EXPECT_FALSE(ConditionVariableCancelSleep()) << "still queued: not signalled";
    EXPECT_TRUE(waiters_of(&shared_->second).empty());

    ResetLatch(MyLatch);
    ConditionVariableSignal(&shared_->first); /* nobody there: nothing happens */
    EXPECT_FALSE(MyLatch->is_set);
}

TEST_F(ConditionVariableTest, SignalledProcessIsOffTheListAndItsLatchSet)
{
    ConditionVariablePrepareToSleep(&shared_->first);
    ResetLatch(MyLatch);
    ConditionVariableSignal(&shared_->first);
    EXPECT_TRUE(waiters_of(&shared_->first).empty());
    EXPECT_TRUE(MyLatch->is_set);

    /* The sleep sees it was signalled, queues itself again and returns. */
    EXPECT_FALSE(ConditionVariableTimedSleep(&shared_->first, 10000, TEST_WAIT));
    EXPECT_EQ(waiters_of(&shared_->first), std::vector<ProcNumber>{MyProcNumber});

    ConditionVariableSignal(&shared_->first);
    EXPECT_TRUE(ConditionVariableCancelSleep()) << "signalled before the cancel";
}

TEST_F(ConditionVariableTest, TimedSleepWithoutSignalReportsTheTimeout)
{
    ConditionVariablePrepareToSleep(&shared_->first);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ConditionVariableTimedSleep(&shared_->first, 100, TEST_WAIT));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_EQ(waiters_of(&shared_->first), std::vector<ProcNumber>{MyProcNumber});
}

/* A waiter loop as callers write it: prepare, test, sleep until the condition holds. */
int
wait_for_go(SharedVariables *shared, ForkedChild &parent)
{
    become_forked_server_process();
    ConditionVariablePrepareToSleep(&shared->first);
    parent.send((uint64) MyProcNumber);
    while (__atomic_load_n(&shared->go, __ATOMIC_SEQ_CST) == 0)
        ConditionVariableSleep(&shared->first, TEST_WAIT);
    ConditionVariableCancelSleep();
    __atomic_fetch_add(&shared->woken, 1, __ATOMIC_SEQ_CST);
    return 0;
}

TEST_F(ConditionVariableTest, BroadcastWakesEveryWaiterPresent)
{
    for (int waiters : {1, 4}) {
        SCOPED_TRACE(waiters);
        SharedVariables *shared = shared_;
        shared->go = 0;
        shared->woken = 0;
        std::vector<std::unique_ptr<ForkedChild>> children;
        for (int i = 0; i < waiters; i++) {
            children.push_back(std::make_unique<ForkedChild>(
                [shared](ForkedChild &parent) { return wait_for_go(shared, parent); }));
            children.back()->receive();
        }
        EXPECT_EQ(waiters_of(&shared->first).size(), (size_t) waiters);

        __atomic_store_n(&shared->go, 1, __ATOMIC_SEQ_CST);
        ConditionVariableBroadcast(&shared->first);
        for (auto &child : children)
            EXPECT_EQ(child->wait(), 0);
        EXPECT_EQ(shared->woken, (uint32) waiters);
        EXPECT_TRUE(waiters_of(&shared->first).empty());
    }
}

TEST_F(ConditionVariableTest, SignalWakesTheFirstWaiterOnly)
{
    SharedVariables *shared = shared_;
    std::vector<std::unique_ptr<ForkedChild>> children;
    std::vector<ProcNumber> numbers;
    for (int i = 0; i < 2; i++) {
        children.push_back(std::make_unique<ForkedChild>([shared](ForkedChild &parent) {
            become_forked_server_process();
            ConditionVariablePrepareToSleep(&shared->first);
            parent.send((uint64) MyProcNumber);
            /* Each sleep return is one wake-up; the test tells when to stop. */
            while (__atomic_load_n(&shared->go, __ATOMIC_SEQ_CST) == 0) {
                ConditionVariableSleep(&shared->first, TEST_WAIT);
                __atomic_fetch_add(&shared->woken, 1, __ATOMIC_SEQ_CST);
            }
            ConditionVariableCancelSleep();
            return 0;
        }));
        numbers.push_back((ProcNumber) children.back()->receive());
    }
    EXPECT_EQ(waiters_of(&shared->first), numbers);

    ConditionVariableSignal(&shared->first);
    /* The first woke and queued itself again behind the second. */
    for (int i = 0; i < 5000 && shared->woken == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(shared->woken, 1u);
    for (int i = 0; i < 5000 && waiters_of(&shared->first).size() < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(waiters_of(&shared->first), (std::vector<ProcNumber>{numbers[1], numbers[0]}));

    __atomic_store_n(&shared->go, 1, __ATOMIC_SEQ_CST);
    ConditionVariableBroadcast(&shared->first);
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0);
}

} // namespace

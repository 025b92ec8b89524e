/*
 * lwlock_test.cpp
 *    Lightweight locks: the 200-lock limit, release of a lock not held, what a process
 *    holds, tranche names and module tranches, and between processes: who a release wakes
 *    (a table of queues), waits on a variable, and processes counting under one lock.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/proclist.h"
#include "test_shmem.h"
#include "utils/wait_event.h"

namespace {

/* Locks of the test's own, in process memory (no waiting on them). */
class LocalLocks : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < COUNT; i++)
            LWLockInitialize(&locks_[i].lock, LWTRANCHE_BUFFER_CONTENT);
        holdoff_before_ = InterruptHoldoffCount;
    }
    void TearDown() override
    {
        /* As error recovery does: the hold-offs of the acquisitions end with the error. */
        LWLockReleaseAll();
        InterruptHoldoffCount = holdoff_before_;
    }

    static constexpr int COUNT = MAX_HELD_LWLOCKS + 1;
    LWLockPadded locks_[COUNT];
    uint32 holdoff_before_ = 0;
};

TEST_F(LocalLocks, TwoHundredAndFirstLockIsRefusedAndTheOthersStayHeld)
{
    for (int i = 0; i < MAX_HELD_LWLOCKS; i++)
        EXPECT_TRUE(LWLockAcquire(&locks_[i].lock, i % 2 ? LWMODE_SHARED : LWMODE_EXCLUSIVE));
    EXPECT_EQ(InterruptHoldoffCount, holdoff_before_ + MAX_HELD_LWLOCKS);

    ErrorData *error = capture_error([&] {
        /* capture_error releases what is held: look before it does. */
        QZ_TRY();
        {
            LWLockAcquire(&locks_[MAX_HELD_LWLOCKS].lock, LWMODE_EXCLUSIVE);
        }
        QZ_CATCH();
        {
            for (int i = 0; i < MAX_HELD_LWLOCKS; i++)
                EXPECT_TRUE(LWLockHeldByMeInMode(&locks_[i].lock,
                                                 i % 2 ? LWMODE_SHARED : LWMODE_EXCLUSIVE));
            EXPECT_EQ(locks_[MAX_HELD_LWLOCKS].lock.state, LWSTATE_RELEASE_OK);
            qz_re_throw();
        }
        QZ_END_TRY();
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too many LWLocks taken");
    FreeErrorData(error);

    /* Error recovery released every lock, newest first. */
    for (int i = 0; i < COUNT; i++) {
        EXPECT_FALSE(LWLockHeldByMe(&locks_[i].lock));
        EXPECT_EQ(locks_[i].lock.state, LWSTATE_RELEASE_OK) << i;
    }
}

TEST_F(LocalLocks, ReleaseOfALockNotHeldNamesItsTranche)
{
    LWLockAcquire(&locks_[0].lock, LWMODE_SHARED);
    ErrorData *error = capture_error([&] { LWLockRelease(&locks_[1].lock); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "lock BufferContent is not held");
    FreeErrorData(error);
    EXPECT_EQ(locks_[1].lock.state, LWSTATE_RELEASE_OK) << "nothing was subtracted";
}

TEST_F(LocalLocks, ModesCountsAndConditionalAcquisition)
{
    LWLock *lock = &locks_[0].lock;

    EXPECT_TRUE(LWLockAcquire(lock, LWMODE_SHARED));
    EXPECT_TRUE(LWLockAcquire(lock, LWMODE_SHARED));
    EXPECT_EQ(lock->state & LWSTATE_LOCK_MASK, 2u);
    uint32 holdoff = InterruptHoldoffCount;
    EXPECT_FALSE(LWLockConditionalAcquire(lock, LWMODE_EXCLUSIVE));
    EXPECT_EQ(InterruptHoldoffCount, holdoff) << "a refusal resumes interrupts";

    /* Shared holders only: a wait for the variable returns at once. */
    uint64 variable = 7;
    uint64 seen = 0;
    EXPECT_TRUE(LWLockWaitForVar(lock, &variable, 7, &seen));
    EXPECT_EQ(InterruptHoldoffCount, holdoff);

    LWLockRelease(lock);
    LWLockRelease(lock);
    EXPECT_EQ(InterruptHoldoffCount, holdoff_before_) << "each release resumes once";
    EXPECT_TRUE(LWLockConditionalAcquire(lock, LWMODE_EXCLUSIVE));
    EXPECT_EQ(lock->state & LWSTATE_LOCK_MASK, LWSTATE_EXCLUSIVE);
    EXPECT_TRUE(LWLockHeldByMeInMode(lock, LWMODE_EXCLUSIVE));
    EXPECT_FALSE(LWLockHeldByMeInMode(lock, LWMODE_SHARED));

    /* Given away: no longer ours, released later without the bookkeeping. */
    LWLockDisown(lock);
    EXPECT_FALSE(LWLockHeldByMe(lock));
    EXPECT_EQ(InterruptHoldoffCount, holdoff_before_) << "disowning resumes interrupts";
    LWLockReleaseDisowned(lock, LWMODE_EXCLUSIVE);
    EXPECT_EQ(lock->state, LWSTATE_RELEASE_OK);
}

TEST_F(LocalLocks, HeldLocksByStrideAndInOrder)
{
    /* Locks 4 and 7 of an array of 128-byte slots; a pointer inside a slot is no lock. */
    LWLockAcquire(&locks_[4].lock, LWMODE_EXCLUSIVE);
    LWLockAcquire(&locks_[7].lock, LWMODE_SHARED);
    EXPECT_TRUE(LWLockAnyHeldByMe(&locks_[0].lock, 5, sizeof(LWLockPadded)));
    EXPECT_FALSE(LWLockAnyHeldByMe(&locks_[0].lock, 4, sizeof(LWLockPadded)));
    EXPECT_TRUE(LWLockAnyHeldByMe(&locks_[5].lock, 3, sizeof(LWLockPadded)));
    EXPECT_FALSE(LWLockAnyHeldByMe((LWLock *) ((char *) &locks_[3].lock + 64), 4,
                                   sizeof(LWLockPadded)));

    std::vector<std::pair<LWLock *, LWLockMode>> seen;
    ForEachLWLockHeldByMe(
        [](LWLock *lock, LWLockMode mode, void *arg) {
            ((std::vector<std::pair<LWLock *, LWLockMode>> *) arg)->push_back({lock, mode});
        },
        &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, &locks_[4].lock);
    EXPECT_EQ(seen[0].second, LWMODE_EXCLUSIVE);
    EXPECT_EQ(seen[1].first, &locks_[7].lock);
}

TEST(LWLockNames, BuiltInAndRegisteredTranches)
{
    struct Case
    {
        uint16 id;
        const char *name;
    };
    const Case cases[] = {
        {1, "ShmemIndex"},   {4, "ProcArray"},         {53, "AioWorkerSubmissionQueue"},
        {66, "BufferMapping"}, {76, "SharedTidBitmap"}, {94, "AioUringCompletion"},
        {97, "extension"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(GetLWLockIdentifier(QZ_WAIT_LWLOCK, c.id), c.name) << c.id;

    LWLockRegisterTranche(120, "far away");
    EXPECT_STREQ(GetLWLockIdentifier(QZ_WAIT_LWLOCK, 120), "far away");
    EXPECT_STREQ(GetLWLockIdentifier(QZ_WAIT_LWLOCK, 119), "extension");
    LWLockRegisterTranche(3, "ignored below the module ids");
    EXPECT_STREQ(GetLWLockIdentifier(QZ_WAIT_LWLOCK, 3), "XidGen");
}

void
request_two_tranches(void)
{
    RequestNamedLWLockTranche("first module", 2);
    RequestNamedLWLockTranche("second module", 3);
}

TEST(LWLockNames, ModuleTranchesFollowTheFixedLocksInRequestOrder)
{
    /* Requests stay for the process's life: a child of its own makes them. */
    ForkedChild child([](ForkedChild &parent) {
        shmem_request_hook = request_two_tranches;
        process_shmem_requests();
        TestSharedMemory shmem;

        if (NamedLWLockTrancheRequests != 2)
            return 1;
        if (NamedLWLockTrancheArray[0].trancheId != 95 ||
            strcmp(NamedLWLockTrancheArray[0].trancheName, "first module") != 0 ||
            NamedLWLockTrancheArray[1].trancheId != 96)
            return 2;
        const int expected[] = {95, 95, 96, 96, 96};
        for (int i = 0; i < 5; i++)
            if (MainLWLockArray[NUM_FIXED_LWLOCKS + i].lock.tranche != expected[i])
                return 3;
        if ((char *) NamedLWLockTrancheArray !=
            (char *) &MainLWLockArray[NUM_FIXED_LWLOCKS + 5])
            return 4;
        if (GetNamedLWLockTranche("second module") != &MainLWLockArray[216])
            return 5;
        if (strcmp(GetLWLockIdentifier(QZ_WAIT_LWLOCK, 96), "second module") != 0)
            return 6;
        if (LWLockNewTrancheId() != 97)
            return 7;
        ErrorData *error = capture_error([] { GetNamedLWLockTranche("third module"); });
        if (error == nullptr || strcmp(error->message, "requested tranche is not registered") != 0)
            return 8;
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST(LWLockNamesDeathTest, RequestOutsideTheHookEndsTheProcess)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            RequestNamedLWLockTranche("late", 1);
        },
        testing::ExitedWithCode(1),
        "FATAL:  cannot request additional LWLocks outside shmem_request_hook");
}

/* ----------------------------------------------------------------
 * Between processes
 * ----------------------------------------------------------------
 */

struct SharedArea
{
    LWLock lock;
    uint64 variable;
    uint64 counter;
};

SharedArea *
shared_area(void)
{
    bool found;
    SharedArea *area = (SharedArea *) ShmemInitStruct("lwlock test", sizeof(SharedArea), &found);
    if (!found) {
        LWLockInitialize(&area->lock, LWTRANCHE_BUFFER_CONTENT);
        area->variable = 0;
        area->counter = 0;
    }
    return area;
}

template <typename Condition>
bool
eventually(Condition condition)
{
    for (int i = 0; i < 10000 && !condition(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

bool
is_queued(ProcNumber procno)
{
    return eventually([procno] {
        return __atomic_load_n(&GetQZProcByNumber(procno)->lwWaitState, __ATOMIC_SEQ_CST) ==
               LWWAIT_WAITING;
    });
}

/* How a waiting process asks for the lock. */
enum class Ask
{
    SHARED,
    EXCLUSIVE,
    OR_WAIT, /* LWLockAcquireOrWait, exclusive */
};

/* Reports: 1 acquired, 2 waited until free without taking it. */
constexpr uint64 ACQUIRED = 1;
constexpr uint64 WAITED = 2;

std::unique_ptr<ForkedChild>
start_waiter(SharedArea *area, Ask ask)
{
    return std::make_unique<ForkedChild>([area, ask](ForkedChild &parent) {
        become_forked_server_process();
        parent.send((uint64) MyProcNumber);
        parent.receive(); /* queue now */
        bool acquired;
        if (ask == Ask::OR_WAIT)
            acquired = LWLockAcquireOrWait(&area->lock, LWMODE_EXCLUSIVE);
        else {
            LWLockAcquire(&area->lock, ask == Ask::SHARED ? LWMODE_SHARED : LWMODE_EXCLUSIVE);
            acquired = true;
        }
        parent.send(acquired ? ACQUIRED : WAITED);
        if (acquired) {
            parent.receive(); /* release now */
            LWLockRelease(&area->lock);
        }
        return 0;
    });
}

std::vector<ProcNumber>
queue_of(LWLock *lock)
{
    std::vector<ProcNumber> queue;
    for (ProcNumber procno = lock->waiters.head; procno != INVALID_PROC_NUMBER;
         procno = GetQZProcByNumber(procno)->lwWaitLink.next)
        queue.push_back(procno);
    return queue;
}

/*
 * Waiters queue in order behind an exclusive holder; its release wakes the waiters of the
 * table and leaves the others queued.
 */
TEST(LWLockWaits, ReleaseWakesTheFrontOfTheQueue)
{
    struct Case
    {
        const char *name;
        std::vector<Ask> waiters;            /* in the order they queue */
        std::vector<int> queue;              /* the queue's order, by waiter index */
        std::vector<uint64> on_release;      /* per waiter: ACQUIRED, WAITED or 0 (still queued) */
    };
    const Case cases[] = {
        {"shared waiters pass a queued exclusive one",
         {Ask::SHARED, Ask::SHARED, Ask::EXCLUSIVE, Ask::SHARED},
         {0, 1, 2, 3},
         {ACQUIRED, ACQUIRED, 0, ACQUIRED}},
        {"an exclusive waiter at the head is woken alone",
         {Ask::EXCLUSIVE, Ask::SHARED, Ask::SHARED},
         {0, 1, 2},
         {ACQUIRED, 0, 0}},
        {"a wait-until-free waiter goes to the head and does not take the lock",
         {Ask::SHARED, Ask::OR_WAIT},
         {1, 0},
         {ACQUIRED, WAITED}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSharedMemory shmem;
        SharedArea *area = shared_area();

        std::vector<std::unique_ptr<ForkedChild>> children;
        std::vector<ProcNumber> procnos;
        for (Ask ask : c.waiters) {
            children.push_back(start_waiter(area, ask));
            procnos.push_back((ProcNumber) children.back()->receive());
        }

        LWLockAcquire(&area->lock, LWMODE_EXCLUSIVE);
        for (size_t i = 0; i < children.size(); i++) {
            children[i]->send(1);
            ASSERT_TRUE(is_queued(procnos[i])) << "waiter " << i;
        }
        std::vector<ProcNumber> expected_queue;
        for (int index : c.queue)
            expected_queue.push_back(procnos[index]);
        EXPECT_EQ(queue_of(&area->lock), expected_queue);

        LWLockRelease(&area->lock);
        for (size_t i = 0; i < children.size(); i++) {
            if (c.on_release[i] != 0) {
                ASSERT_TRUE(children[i]->ready_within(10000)) << "waiter " << i;
                EXPECT_EQ(children[i]->receive(), c.on_release[i]) << "waiter " << i;
            }
        }
        for (size_t i = 0; i < children.size(); i++) {
            if (c.on_release[i] == 0) {
                EXPECT_FALSE(children[i]->ready_within(200)) << "waiter " << i;
                EXPECT_EQ(GetQZProcByNumber(procnos[i])->lwWaitState, LWWAIT_WAITING)
                    << "waiter " << i << " stays queued";
            }
        }

        /* The holders let go; the rest then get the lock in turn. */
        std::vector<bool> reported(children.size());
        for (size_t i = 0; i < children.size(); i++) {
            reported[i] = c.on_release[i] != 0;
            if (c.on_release[i] == ACQUIRED)
                children[i]->send(1);
        }
        for (size_t i = 0; i < children.size(); i++) {
            if (!reported[i]) {
                ASSERT_TRUE(children[i]->ready_within(10000)) << "waiter " << i;
                EXPECT_EQ(children[i]->receive(), ACQUIRED);
                children[i]->send(1);
            }
        }
        for (auto &child : children)
            EXPECT_EQ(child->wait(), 0);
        EXPECT_EQ(area->lock.state & (LWSTATE_LOCK_MASK | LWSTATE_HAS_WAITERS), 0u);
        EXPECT_TRUE(proclist_is_empty(&area->lock.waiters));
    }
}

TEST(LWLockWaits, WaitForVariableEndsWhenItMovesOrTheLockIsFree)
{
    TestSharedMemory shmem;
    SharedArea *area = shared_area();

    ForkedChild child([area](ForkedChild &parent) {
        become_forked_server_process();
        parent.send((uint64) MyProcNumber);
        uint64 seen = 0;
        parent.receive();
        bool is_free = LWLockWaitForVar(&area->lock, &area->variable, 0, &seen);
        parent.send(is_free ? 1 : 2);
        parent.send(seen);
        parent.receive();
        is_free = LWLockWaitForVar(&area->lock, &area->variable, 5, &seen);
        parent.send(is_free ? 1 : 2);
        return LWLockHeldByMe(&area->lock) ? 1 : 0;
    });
    ProcNumber procno = (ProcNumber) child.receive();

    LWLockAcquire(&area->lock, LWMODE_EXCLUSIVE);
    child.send(1);
    ASSERT_TRUE(is_queued(procno));
    LWLockUpdateVar(&area->lock, &area->variable, 5);
    EXPECT_EQ(child.receive(), 2u) << "the value moved while the lock is held";
    EXPECT_EQ(child.receive(), 5u);

    child.send(1);
    ASSERT_TRUE(is_queued(procno));
    LWLockReleaseClearVar(&area->lock, &area->variable, 0);
    EXPECT_EQ(child.receive(), 1u) << "the lock became free";
    EXPECT_EQ(child.wait(), 0) << "and the waiter never took it";
    EXPECT_EQ(area->variable, 0u);
}

/* Processes (the test's too) increment one counter under one lock and lose nothing. */
TEST(LWLockWaits, ProcessesCountingUnderTheLockLoseNothing)
{
    constexpr int PROCESSES = 4;
    constexpr int INCREMENTS = 20000;
    TestSharedMemory shmem;
    shmem.take_process_entry();
    SharedArea *area = shared_area();

    auto work = [area] {
        for (int i = 0; i < INCREMENTS; i++) {
            LWLockAcquire(&area->lock, LWMODE_EXCLUSIVE);
            area->counter = area->counter + 1;
            LWLockRelease(&area->lock);
            if (i % 16 == 0) {
                /* Readers in between, so that shared and exclusive waiters mix. */
                LWLockAcquire(&area->lock, LWMODE_SHARED);
                LWLockRelease(&area->lock);
            }
        }
    };
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int process = 0; process < PROCESSES; process++) {
        children.push_back(std::make_unique<ForkedChild>([&](ForkedChild &parent) {
            become_forked_server_process();
            parent.receive();
            work();
            return 0;
        }));
    }
    for (auto &child : children)
        child->send(1);
    work();
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0);

    EXPECT_EQ(area->counter, (uint64) (PROCESSES + 1) * INCREMENTS);
    EXPECT_EQ(area->lock.state & (LWSTATE_LOCK_MASK | LWSTATE_HAS_WAITERS), 0u);
}

} // namespace

/*
 * proc_test.cpp
 *    Process entries: which entry each kind of process takes, the refusal when its kind's
 *    list is empty (whatever other lists hold), the return of entries at exit with the
 *    shared spin estimate, auxiliary entries, lock groups whose leader leaves first, and
 *    waking a process by number.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "storage/proc.h"
#include "storage/spin.h"
#include "test_shmem.h"
#include "utils/wait_event.h"

namespace {

TestShmemSettings
small_settings(void)
{
    TestShmemSettings settings;
    settings.max_connections = 3;
    settings.autovacuum_worker_slots = 1;
    settings.max_worker_processes = 2;
    settings.max_wal_senders = 1;
    settings.max_prepared_transactions = 2;
    return settings;
}

/* A forked process of a kind that takes its entry, says which, and keeps it until told. */
std::unique_ptr<ForkedChild>
start_holder(BackendType type)
{
    return std::make_unique<ForkedChild>([type](ForkedChild &parent) {
        become_forked_server_process(type);
        parent.send((uint64) MyProcNumber);
        parent.receive();
        return 0;
    });
}

int
free_client_entries(void)
{
    int count = 0;
    HaveNFreeProcs(1000, &count);
    return count;
}

TEST(ProcEntries, EachKindTakesFromItsOwnRange)
{
    TestSharedMemory shmem(small_settings());
    /* 3 clients, 1 + 2 autovacuum and slot sync, 2 background workers, 1 log sender. */
    ASSERT_EQ(MaxBackends, 9);
    EXPECT_EQ(ProcGlobal->allProcCount, 9u + NUM_AUXILIARY_PROCS);
    EXPECT_EQ(AuxiliaryProcs, &ProcGlobal->allProcs[9]);
    EXPECT_EQ(PreparedXactProcs, &ProcGlobal->allProcs[9 + NUM_AUXILIARY_PROCS]);

    struct Case
    {
        BackendType type;
        ProcNumber first;
        ProcNumber end;
    };
    const Case cases[] = {
        {B_BACKEND, 0, 3},         {B_AUTOVAC_LAUNCHER, 3, 6}, {B_AUTOVAC_WORKER, 3, 6},
        {B_SLOTSYNC_WORKER, 3, 6}, {B_BG_WORKER, 6, 8},        {B_WAL_SENDER, 8, 9},
    };
    for (const Case &c : cases) {
        auto holder = start_holder(c.type);
        ProcNumber number = (ProcNumber) holder->receive();
        EXPECT_GE(number, c.first) << GetBackendTypeDesc(c.type);
        EXPECT_LT(number, c.end) << GetBackendTypeDesc(c.type);

        QZPROC *proc = GetQZProcByNumber(number);
        EXPECT_NE(proc->pid, 0);
        EXPECT_EQ(proc->vxid.procNumber, number);
        EXPECT_EQ(proc->regularBackend, c.type == B_BACKEND);
        EXPECT_EQ((proc->statusFlags & PROC_IS_AUTOVACUUM) != 0, c.type == B_AUTOVAC_WORKER);
        EXPECT_EQ(proc->latch.owner_pid, proc->pid);

        holder->send(1);
        EXPECT_EQ(holder->wait(), 0);
        EXPECT_EQ(proc->pid, 0) << "given back at exit";
        EXPECT_EQ(proc->vxid.procNumber, INVALID_PROC_NUMBER);
        EXPECT_EQ(proc->latch.owner_pid, 0);
    }
}

TEST(ProcEntries, FullClientListRefusesAlthoughOthersAreFree)
{
    TestSharedMemory shmem(small_settings());
    std::vector<std::unique_ptr<ForkedChild>> holders;
    for (int i = 0; i < 3; i++) {
        holders.push_back(start_holder(B_BACKEND));
        holders.back()->receive();
    }
    EXPECT_EQ(free_client_entries(), 0);
    int found = -1;
    EXPECT_FALSE(HaveNFreeProcs(1, &found));
    EXPECT_EQ(found, 0);

    EXPECT_EXIT(become_forked_server_process(B_BACKEND), testing::ExitedWithCode(1),
                "FATAL:  sorry, too many clients already");
    EXPECT_EXIT(
        {
            become_forked_server_process(B_AUTOVAC_WORKER);
            _exit(MyProcNumber >= 3 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "")
        << "autovacuum entries are still free";

    /* The log senders' list holds one entry. */
    auto sender = start_holder(B_WAL_SENDER);
    sender->receive();
    EXPECT_EXIT(become_forked_server_process(B_WAL_SENDER), testing::ExitedWithCode(1),
                "FATAL:  number of requested standby connections exceeds "
                "\"max_wal_senders\" \\(currently 1\\)");
    sender->send(1);
    EXPECT_EQ(sender->wait(), 0);

    for (auto &holder : holders) {
        holder->send(1);
        EXPECT_EQ(holder->wait(), 0);
    }
    EXPECT_EQ(free_client_entries(), 3) << "every entry is back on its list";
}

TEST(ProcEntries, TakingASecondEntryIsAnErrorAndEntriesFoldTheSpinEstimate)
{
    TestSharedMemory shmem(small_settings());
    shmem.take_process_entry();
    ErrorData *error = capture_error([] { InitProcess(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "you already exist");
    FreeErrorData(error);

    /* A process leaving with 1000 spins per delay moves the average from 100 to 156. */
    ForkedChild child([](ForkedChild &parent) {
        become_forked_server_process();
        if (spins_per_delay != ProcGlobal->sharedSpinsPerDelay)
            return 1;
        spins_per_delay = 1000;
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(ProcGlobal->sharedSpinsPerDelay, 156);
}

TEST(ProcEntries, AuxiliaryEntriesAreClaimedByPid)
{
    TestSharedMemory shmem(small_settings());
    ForkedChild child([](ForkedChild &parent) {
        MyProcPid = getpid();
        on_exit_reset();
        prepare_process_for_waits();
        InitAuxiliaryProcess();
        parent.send((uint64) MyProcNumber);
        parent.receive();
        return 0;
    });
    ProcNumber number = (ProcNumber) child.receive();
    QZPROC *proc = GetQZProcByNumber(number);
    EXPECT_EQ(proc, &AuxiliaryProcs[0]);
    EXPECT_EQ(AuxiliaryPidGetProc(proc->pid), proc);
    EXPECT_EQ(AuxiliaryPidGetProc(0), nullptr);
    EXPECT_EQ(proc->vxid.procNumber, INVALID_PROC_NUMBER);
    child.send(1);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(proc->pid, 0);

    /* With every auxiliary entry taken, the next auxiliary process ends. */
    for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
        AuxiliaryProcs[i].pid = 1000000 + i;
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_exit_reset();
            prepare_process_for_waits();
            InitAuxiliaryProcess();
        },
        testing::ExitedWithCode(1), "FATAL:  all AuxiliaryProcs are in use");
    for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
        AuxiliaryProcs[i].pid = 0;
}

/*
 * A leader that leaves while a member runs keeps its entry until the member leaves; the
 * entry then comes back first, and joining its old leader by the old pid fails.
 */
TEST(ProcEntries, LockGroupLeaderLeavingFirstKeepsItsEntry)
{
    TestSharedMemory shmem(small_settings());

    ForkedChild leader([](ForkedChild &parent) {
        become_forked_server_process();
        BecomeLockGroupLeader();
        BecomeLockGroupLeader(); /* a second time changes nothing */
        parent.send((uint64) MyProcNumber);
        parent.send((uint64) MyProcPid);
        parent.receive();
        return 0;
    });
    ProcNumber leader_number = (ProcNumber) leader.receive();
    int leader_pid = (int) leader.receive();
    QZPROC *leader_proc = GetQZProcByNumber(leader_number);

    ForkedChild member([=](ForkedChild &parent) {
        become_forked_server_process();
        bool joined = BecomeLockGroupMember(leader_proc, leader_pid);
        parent.send(joined && MyProc->groupLeader == leader_proc ? 1 : 0);
        parent.receive();
        return 0;
    });
    EXPECT_EQ(member.receive(), 1u);
    EXPECT_EQ(free_client_entries(), 1);

    leader.send(1);
    EXPECT_EQ(leader.wait(), 0);
    EXPECT_EQ(leader_proc->pid, 0);
    EXPECT_EQ(free_client_entries(), 1) << "the leader's entry waits for its member";

    member.send(1);
    EXPECT_EQ(member.wait(), 0);
    EXPECT_EQ(free_client_entries(), 3);
    EXPECT_EQ(leader_proc->groupLeader, nullptr);

    /* The returned leader entry is at the head: the next process gets it. */
    auto recycler = start_holder(B_BACKEND);
    EXPECT_EQ((ProcNumber) recycler->receive(), leader_number);
    ForkedChild late_member([=](ForkedChild &parent) {
        become_forked_server_process();
        return BecomeLockGroupMember(leader_proc, leader_pid) ? 1 : 0;
    });
    EXPECT_EQ(late_member.wait(), 0) << "the entry was recycled for another process";
    recycler->send(1);
    EXPECT_EQ(recycler->wait(), 0);
}

TEST(ProcEntries, SignalByNumberSetsTheLatch)
{
    TestSharedMemory shmem(small_settings());
    shmem.take_process_entry();

    ForkedChild sleeper([](ForkedChild &parent) {
        become_forked_server_process();
        parent.send((uint64) MyProcNumber);
        ProcWaitForSignal(QZ_WAIT_IPC | 1);
        return 0;
    });
    ProcNumber number = (ProcNumber) sleeper.receive();
    ProcSendSignal(number);
    EXPECT_EQ(sleeper.wait(), 0);

    ProcNumber prepared = GetNumberFromQZProc(PreparedXactProcs);
    for (ProcNumber bad : {prepared, (ProcNumber) -1, prepared + 1}) {
        ErrorData *error = capture_error([bad] { ProcSendSignal(bad); });
        ASSERT_NE(error, nullptr) << bad;
        EXPECT_STREQ(error->message, "procNumber out of range");
        FreeErrorData(error);
    }
}

} // namespace

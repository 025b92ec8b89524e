/*
 * test_shmem.h
 *    A main shared-memory segment for server-side tests, created as the overhold creates it
 *    (every area in its fixed order, process entries with their semaphores and latches),
 *    with small settings, in a temporary directory of its own; and a process entry for the
 *    test process and for the processes it forks.
 *
 * The log's shared recovery state is set to done: the segment stands for a running server.
 * A test that uses lightweight locks between processes, latches, condition variables or
 * process entries holds a TestSharedMemory for its duration. Processes forked from the test
 * process (ForkedChild, death tests) take an entry of their own with
 * become_forked_server_process. The destructor runs the shared-memory exit path (the
 * entry goes back, the segment is unmapped) and forgets the segment's structures, so the
 * next test starts from nothing. Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_SHMEM_H
#define TEST_SHMEM_H

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/dirutils.h"
#include "access/xlog.h"
#include "access/xlogctl.h"
#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/buf_internals.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "overhold/overhold.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/qz_shmem.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "scratch_root.h"

/* The settings that size the segment. */
struct TestShmemSettings
{
    int max_connections = 10;
    int autovacuum_worker_slots = 2;
    int max_worker_processes = 2;
    int max_wal_senders = 1;
    int max_prepared_transactions = 0;
};

/* Gives this process the signal emulation, a local latch and the latch's wait set. */
inline void
prepare_process_for_waits(void)
{
    qzwin32_signal_initialize();
    InitProcessLocalLatch();
    InitializeLatchWaitSet();
}

/*
 * In a process forked from a test process that has a segment: takes over its own identity,
 * forgets its parent's callbacks and entry, and takes an entry of the given kind.
 */
inline void
become_forked_server_process(BackendType type = B_BACKEND)
{
    MyProcPid = getpid();
    on_exit_reset();
    MyProc = nullptr;
    MyProcNumber = INVALID_PROC_NUMBER;
    prepare_process_for_waits();
    MyBackendType = type;
    InitProcess();
}

class TestSharedMemory
{
public:
    explicit TestSharedMemory(const TestShmemSettings &settings = TestShmemSettings())
    {
        /* The segment sets settings of its own (huge_pages_status); they must exist. */
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();

        saved_ = {MaxConnections, autovacuum_worker_slots, max_worker_processes,
                  max_wal_senders, max_prepared_xacts};
        saved_max_backends_ = MaxBackends;
        saved_backend_type_ = MyBackendType;

        MaxConnections = settings.max_connections;
        autovacuum_worker_slots = settings.autovacuum_worker_slots;
        max_worker_processes = settings.max_worker_processes;
        max_wal_senders = settings.max_wal_senders;
        max_prepared_xacts = settings.max_prepared_transactions;
        MaxBackends = 0;
        InitializeMaxBackends();
        /*
         * The child slots are process-wide and freed by the next segment's set-up: they must
         * not live in a test's own context, which may be gone (and its memory reused) by then.
         */
        MemoryContext caller_context = MemoryContextSwitchTo(TopMemoryContext);
        InitOverholdChildSlots();
        MemoryContextSwitchTo(caller_context);
        InitializeFastPathLocks();

        char pattern[256];
        make_scratch_dir_into("qz_test_shmem_", pattern, sizeof(pattern));
        directory_ = pattern;
        char *saved_data_dir = DataDir;
        DataDir = (char *) directory_.c_str();
        CreateSharedMemoryAndSemaphores();
        DataDir = saved_data_dir;
        /* The segment stands for a running server unless the test runs start-up itself. */
        XLogCtl->recovery_state = RECOVERY_STATE_DONE;
    }

    ~TestSharedMemory()
    {
        /* The entry goes back and the segment is unmapped, by the exit path itself. */
        shmem_exit(0);
        on_exit_reset();
        MainLWLockArray = nullptr;
        ProcGlobal = nullptr;
        AuxiliaryProcs = nullptr;
        PreparedXactProcs = nullptr;
        ProcStructLock = nullptr;
        ShmemLock = nullptr;
        BufferDescriptors = nullptr;
        qzaio_ctl = nullptr;

        MaxConnections = saved_.max_connections;
        autovacuum_worker_slots = saved_.autovacuum_worker_slots;
        max_worker_processes = saved_.max_worker_processes;
        max_wal_senders = saved_.max_wal_senders;
        max_prepared_xacts = saved_.max_prepared_transactions;
        MaxBackends = saved_max_backends_;
        MyBackendType = saved_backend_type_;
        rmtree(directory_.c_str(), true);
    }

    TestSharedMemory(const TestSharedMemory &) = delete;
    TestSharedMemory &operator=(const TestSharedMemory &) = delete;

    /* Takes a process entry of the given kind in the test process itself. */
    void take_process_entry(BackendType type = B_BACKEND)
    {
        if (qzwin32_signal_event < 0)
            qzwin32_signal_initialize();
        InitProcessLocalLatch();
        InitializeLatchWaitSet();
        MyBackendType = type;
        InitProcess();
    }

    const std::string &directory() const { return directory_; }

private:
    TestShmemSettings saved_;
    int saved_max_backends_;
    BackendType saved_backend_type_;
    std::string directory_;
};

#endif /* TEST_SHMEM_H */

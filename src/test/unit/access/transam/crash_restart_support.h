/*
 * crash_restart_support.h
 *    A scratch cluster run inside the test process, crashed and started again: the data
 *    directory is bootstrapped with a first checkpoint, restart() starts a server on it
 *    (control file, fresh main segment, start-up with recovery, a session), and crash()
 *    drops the main segment with nothing on disk but the log and whatever start-up itself
 *    wrote. Data pages changed since the last start never reach their files, so whatever
 *    the next start finds was rebuilt from the log.
 *
 * After restart() the test is a session in database 5 with no transaction open; buffers it
 * pins belong to the owner start-up ran under. Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef CRASH_RESTART_SUPPORT_H
#define CRASH_RESTART_SUPPORT_H

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "../../storage/storage_test_support.h"
#include "../xact_test_support.h"

class CrashRestartTest : public ::testing::Test
{
protected:
    static constexpr Oid kCrashDatabase = 5;

    void SetUp() override
    {
        wal_ = std::make_unique<TestWal>();
        workdir_ = std::make_unique<ScratchWorkDir>();
        saved_data_dir_ = DataDir;
        DataDir = (char *) workdir_->path().c_str();
        for (const char *dir : {"global", "qz_wal", "qz_xact", "qz_subtrans", "qz_commit_ts",
                                "qz_multixact", "qz_multixact/offsets", "qz_multixact/members",
                                "qz_tblspc", "qz_snapshots", "base", "base/5"})
            ASSERT_EQ(mkdir(dir, 0700), 0);
        init_storage_access_once();
        saved_nbuffers_ = NBuffers;
        NBuffers = 64;
        io_max_concurrency = -1;
        create_segment();
        static bool sync_ready = false;
        if (!sync_ready) {
            InitSync();
            sync_ready = true;
        }
        if (AuxProcessResourceOwner == nullptr)
            AuxProcessResourceOwner = ResourceOwnerCreate(nullptr, "AuxiliaryProcess");
        saved_owner_ = CurrentResourceOwner;
        BootStrapXLOG(0);
        /* No archive unless a test names one. */
        SetConfigOption("restore_command", "", QZC_SIGHUP, QZC_S_ARGV);
    }

    void TearDown() override
    {
        AbortOutOfAnyTransaction();
        LWLockReleaseAll();
        CurrentResourceOwner = saved_owner_;
        MemoryContextSwitchTo(TopMemoryContext);
        smgrdestroyall();
        shmem_.reset();
        DataDir = saved_data_dir_;
        workdir_.reset();
        wal_.reset();
        NBuffers = saved_nbuffers_;
        MyDatabaseId = InvalidOid;
        InRecovery = false;
    }

    void create_segment()
    {
        TestShmemSettings settings;
        settings.max_connections = 20;
        shmem_ = std::make_unique<TestSharedMemory>(settings);
        shmem_->take_process_entry();
        XLogCtl->recovery_state = RECOVERY_STATE_CRASH;
    }

    /* A new server on the directory: control file, fresh segment, start-up, a session. */
    void restart()
    {
        smgrdestroyall();
        shmem_.reset();
        LocalProcessControlFile(false);
        create_segment();
        qzaio_init_backend();
        InitBufferManagerAccess();
        /* As in a server process: start-up itself may log (a changed wal_level, say). */
        InitXLogInsert();
        StartupXLOG();
        MyDatabaseId = kCrashDatabase;
        MyProc->databaseId = kCrashDatabase;
        InitProcessPhase2();
        InitLockManagerAccess();
        static bool portals_ready = false;
        if (!portals_ready) {
            EnablePortalManager();
            portals_ready = true;
        }
        /* Buffers the test pins belong to the owner start-up ran under. */
        CurrentResourceOwner = AuxProcessResourceOwner;
        MemoryContextSwitchTo(TopMemoryContext);
    }

    /*
     * The process dies: the log is on disk, nothing else that lived in the segment is. A
     * transaction still open gets no abort record on disk.
     */
    XLogRecPtr crash()
    {
        XLogRecPtr end = GetXLogInsertRecPtr();
        XLogFlush(end);
        AbortOutOfAnyTransaction();
        LWLockReleaseAll();
        smgrdestroyall();
        shmem_.reset();
        return end;
    }

    /* Starts again and returns what start-up reported at LOG and above. */
    std::vector<std::string> restart_and_report()
    {
        ReportCapture capture;
        restart();
        return capture.at_least(LOG);
    }

    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestSharedMemory> shmem_;
    char *saved_data_dir_ = nullptr;
    ResourceOwner saved_owner_ = nullptr;
    int saved_nbuffers_ = 0;
};

#endif /* CRASH_RESTART_SUPPORT_H */

/*
 * xact_test_support.h
 *    A process that can run real transactions in a test: a fresh main segment, a process
 *    entry in the process array, lock-manager access, and (optionally) the write-ahead log
 *    and the status logs started in a scratch data directory, so that transactions may take
 *    ids and write commit records.
 *
 * The destructor aborts whatever transaction is left open, then tears the segment down.
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_XACT_TEST_SUPPORT_H
#define TEST_XACT_TEST_SUPPORT_H

#include <sys/stat.h>

#include <functional>
#include <memory>

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/sync.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "../storage/storage_test_support.h"

/* Ids whose status one commit-log page holds (two bits each). */
constexpr uint64 kIdsPerCommitLogPage = BLCKSZ * 4;

/*
 * One statement as the command loop runs it: start, body, commit; an ERROR in the body or in
 * the commit aborts the transaction as the loop's handler does, and a copy of it is returned
 * (null when the statement succeeded).
 */
inline ErrorData *
run_statement(const std::function<void()> &body)
{
    ErrorData *error = nullptr;
    QZ_TRY();
    {
        StartTransactionCommand();
        body();
        CommitTransactionCommand();
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(TopMemoryContext);
        error = CopyErrorData();
        FlushErrorState();
        AbortCurrentTransaction();
    }
    QZ_END_TRY();
    MemoryContextSwitchTo(TopMemoryContext);
    return error;
}

/* Portals live as long as the process, as session start-up makes them: once per program. */
inline void
ensure_portal_manager(void)
{
    static bool portals_ready = false;
    if (!portals_ready) {
        EnablePortalManager();
        portals_ready = true;
    }
}

class TransactionSession
{
public:
    /* With logging, ids may be assigned and commit records written. */
    explicit TransactionSession(bool with_log = false)
    {
        if (with_log)
            wal_ = std::make_unique<TestWal>();
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        InitProcessPhase2();
        InitLockManagerAccess();
        ensure_portal_manager();
        if (with_log) {
            workdir_ = std::make_unique<ScratchWorkDir>();
            for (const char *dir : {"qz_xact", "qz_subtrans", "qz_commit_ts", "qz_multixact",
                                    "qz_multixact/offsets", "qz_multixact/members",
                                    "qz_snapshots"})
                mkdir(dir, 0700);
            wal_->start();
            static bool sync_ready = false;
            if (!sync_ready) {
                InitSync();
                sync_ready = true;
            }
            /*
             * Each session starts its ids at a fresh commit-log page: the status of an id is
             * cached in the process, so a later session must not reuse an earlier one's ids.
             */
            static uint64 sessions = 0;
            uint64 first = ++sessions * kIdsPerCommitLogPage;
            TransamVariables->nextFullXid.value = first;
            TransamVariables->latestCompletedFullXid.value = first - 1;
            /* Wrap-around limits far away, as start-up computes them. */
            SetTransactionIdLimit(FirstNormalTransactionId, 1);
        } else {
            /*
             * Without a log nothing may be logged for standbys (AccessExclusiveLocks,
             * invalidations of transactions without an id): as a cluster at minimal level.
             */
            wal_level = WAL_LEVEL_MINIMAL;
        }
        MemoryContextSwitchTo(TopMemoryContext);
    }

    ~TransactionSession()
    {
        AbortOutOfAnyTransaction();
        wal_level = saved_wal_level_;
        LWLockReleaseAll();
        TransactionXmin = FirstNormalTransactionId;
        MemoryContextSwitchTo(TopMemoryContext);
        workdir_.reset();
        shmem_.reset();
        wal_.reset();
    }

    TransactionSession(const TransactionSession &) = delete;
    TransactionSession &operator=(const TransactionSession &) = delete;

private:
    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<TestSharedMemory> shmem_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    int saved_wal_level_ = wal_level;
};

#endif /* TEST_XACT_TEST_SUPPORT_H */

/*
 * status_log_fixture.h
 *    A fixture for the tests of the status logs: a fresh main segment (which creates the
 *    commit log, subtransaction map, commit timestamps and multixact caches), a process
 *    entry, a scratch data directory holding the logs' directories, and the write-ahead log
 *    started in it as start-up starts it (the status logs log their page zeroing and
 *    truncation). Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef STATUS_LOG_FIXTURE_H
#define STATUS_LOG_FIXTURE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "access/clog.h"
#include "access/transam.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "utils/snapmgr.h"
#include "../../storage/storage_test_support.h"

/* A transaction's status in the commit log, without its log position. */
inline XidStatus
commit_log_status_of(TransactionId xid)
{
    XLogRecPtr lsn;
    return TransactionIdGetStatus(xid, &lsn);
}

class StatusLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        wal_ = std::make_unique<TestWal>();
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        workdir_ = std::make_unique<ScratchWorkDir>();
        for (const char *dir : {"qz_xact", "qz_subtrans", "qz_commit_ts", "qz_multixact",
                                "qz_multixact/offsets", "qz_multixact/members"})
            ASSERT_EQ(mkdir(dir, 0700), 0);
        wal_->start();
        /* Sync requests are kept in this process, as in a standalone server. */
        static bool sync_ready = false;
        if (!sync_ready) {
            InitSync();
            sync_ready = true;
        }
        TransamVariables->nextFullXid.value = FirstNormalTransactionId;
        TransactionXmin = FirstNormalTransactionId;
    }

    void TearDown() override
    {
        LWLockReleaseAll();
        InRecovery = false;
        IsUnderOverhold = false;
        TransactionXmin = FirstNormalTransactionId;
        workdir_.reset();
        shmem_.reset();
        wal_.reset();
    }

    /* The bytes of a file of the scratch directory (empty when it is missing). */
    static std::vector<unsigned char> file_bytes(const std::string &path)
    {
        std::vector<unsigned char> bytes;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return bytes;
        unsigned char buffer[8192];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        close(fd);
        return bytes;
    }

    static void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
    {
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
        close(fd);
    }

    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<TestSharedMemory> shmem_;
    std::unique_ptr<ScratchWorkDir> workdir_;
};

#endif /* STATUS_LOG_FIXTURE_H */
